#include "command_line.h"

#include <algorithm>
#include <initializer_list>

const char* const usage =
    "Usage: quorvexcfg add SERVER PORT USER PASSWORD [LIMIT]\n"
    "       quorvexcfg remove SERVER USER\n"
    "       quorvexcfg show\n"
    "\n"
    "The LIMIT value is useful if you have a big number of messages in your mailbox. \n"
    "It's the number of emails to check. 0 means no limit.\n"
    "If one or more SPAM email are found, the quorvex checks an additional number of "
    "messages equal to half of the limit, \n"
    "starting from the first after the last deleted one.\n";

namespace {

// The values after the command word, taken one at a time in the order they were given.
struct values_left {
  std::span<char* const> arguments;
  std::size_t next;

  std::size_t count() const { return arguments.size() - next; }
  program_argument take() {
    const std::size_t at = next++;
    return {at, arguments[at]};
  }
};

// Takes the next value into each of fields, in order; false, taking none, when there are
// fewer left than fields.
bool take(values_left& values, std::initializer_list<program_argument*> fields) {
  if (values.count() < fields.size()) return false;
  for (program_argument* field : fields) *field = values.take();
  return true;
}

// add SERVER PORT USER PASSWORD [LIMIT]. LIMIT counts only as the fifth value: with more
// values than that, no limit is given.
command_line parse_add(values_left values) {
  command_line line;
  program_argument password{};
  if (!take(values, {&line.server, &line.port, &line.user, &password})) return line;
  line.chosen = command::add;
  line.password = password;
  if (values.count() == 1) line.limit = values.take();
  return line;
}

// remove SERVER USER; more values are not looked at.
command_line parse_remove(values_left values) {
  command_line line;
  if (take(values, {&line.server, &line.user})) line.chosen = command::remove;
  return line;
}

command_line only(command chosen) {
  command_line line;
  line.chosen = chosen;
  return line;
}

bool is_c_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

command_line parse_command_line(std::span<char* const> arguments) {
  if (arguments.size() < 2) return {};
  const std::string_view word = arguments[1];
  const values_left values{arguments, 2};
  if (word == "--help") return only(command::help);
  if (word == "--version") return only(command::version);
  if (word == "show") return only(command::show);
  if (word == "add") return parse_add(values);
  if (word == "remove") return parse_remove(values);
  return {};
}

std::optional<std::int32_t> parse_number(std::string_view text) {
  while (!text.empty() && is_c_space(text.front())) text.remove_prefix(1);
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  const std::int64_t bound = negative ? std::int64_t{INT32_MAX} + 1 : INT32_MAX;
  std::int64_t magnitude = 0;
  std::size_t digits = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    magnitude = std::min(bound, magnitude * 10 + (text[digits] - '0'));
  }
  if (digits == 0) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}
