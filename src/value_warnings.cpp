/*
 * Words what is odd about ports, limits and empty names, and leaves the values themselves as they
 * are. One range test, odd_number, serves two paths: odd_stored gives it a number already held,
 * while typed_number_warning first reads the typed text and may add oddities of the reading. Both
 * return nothing where there is nothing to say, and value_warnings collects the rest in the order
 * server, port, user, limit.
 */
#include "value_warnings.h"

#include "command_line.h"
#include "diagnostic.h"

namespace {

constexpr std::int32_t lowest_port = 1;
constexpr std::int32_t highest_port = 65535;

enum class number_kind { port, limit };

// What is odd about the number itself, whatever text it came from.
std::optional<std::string_view> odd_number(number_kind kind, std::int32_t value) {
  // Both ends are valid: 1 and 65535 pass, 0 and 65536 do not.
  if (kind == number_kind::port && (value < lowest_port || value > highest_port)) {
    return "is outside 1-65535";
  }
  if (kind == number_kind::limit && value < 0) return "is negative";
  return std::nullopt;
}

std::string_view name_of(number_kind kind) {
  return kind == number_kind::port ? "port" : "limit";
}

std::optional<std::string> odd_stored(number_kind kind, std::int32_t value) {
  const std::optional<std::string_view> odd = odd_number(kind, value);
  if (!odd) return std::nullopt;
  return std::string(name_of(kind)) + " " + std::to_string(value) + " " + std::string(*odd);
}

// A number typed as a sign and digits is shown as it is, anything else quoted.
std::string shown(std::string_view typed) {
  // Empty text is quoted, or the warning would show a gap; only the characters are checked, not
  // their order.
  const bool plain = !typed.empty() && typed.find_first_not_of("+-0123456789") == typed.npos;
  return plain ? std::string(typed) : quoted(typed);
}

std::optional<std::string> typed_number_warning(number_kind kind, std::string_view typed) {
  const std::optional<number_read> read = read_number(typed);
  // Text that yields no number gets no warning here.
  if (!read) return std::nullopt;
  std::vector<std::string_view> odd;
  if (read->text_after) odd.push_back("has text after the number");
  if (read->beyond_32_bits) odd.push_back("does not fit 32 bits");
  // Tests the number as read, so one input can gather several oddities, joined below by "and".
  if (const auto value_odd = odd_number(kind, read->value)) odd.push_back(*value_odd);
  if (odd.empty()) return std::nullopt;
  std::string line = "warning: " + std::string(name_of(kind)) + " " + shown(typed);
  for (std::size_t i = 0; i < odd.size(); ++i) line.append(i == 0 ? " " : " and ").append(odd[i]);
  const std::string stored = std::to_string(read->value);
  // Compares text, not value: limit "-5" ends "stored as given", but "-05" read as -5 ends "stored
  // as -5".
  return line + "; stored as " + (stored == typed ? "given" : stored);
}

}  // namespace

std::optional<std::string> odd_port(std::int32_t port) {
  return odd_stored(number_kind::port, port);
}

std::optional<std::string> odd_limit(std::int32_t limit) {
  return odd_stored(number_kind::limit, limit);
}

std::optional<std::string> odd_name(std::string_view field, std::string_view name) {
  if (!name.empty()) return std::nullopt;
  return std::string(field) + " is empty";
}

std::vector<std::string> value_warnings(const typed_values& values) {
  std::vector<std::string> warnings;
  const auto add = [&warnings](std::optional<std::string> warning) {
    if (warning) warnings.push_back(std::move(*warning));
  };
  const auto name_warning = [](std::string_view field, std::string_view name) {
    const std::optional<std::string> odd = odd_name(field, name);
    return odd ? std::optional<std::string>("warning: " + *odd + "; stored as given")
               : std::nullopt;
  };
  add(name_warning("server", values.server));
  add(typed_number_warning(number_kind::port, values.port));
  add(name_warning("user", values.user));
  if (values.limit) add(typed_number_warning(number_kind::limit, *values.limit));
  return warnings;
}
