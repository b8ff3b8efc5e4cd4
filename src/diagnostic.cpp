/*
 * Builds the whole line in memory, then hands it to standard error in one call. Only the subject
 * is escaped here; the reason's words go out as they stand, so text from outside must pass through
 * quoted or escaped before it is put into them.
 */
#include "diagnostic.h"

#include <cstdio>
#include <new>

namespace {

constexpr std::string_view program_name = "quorvexcfg";

}  // namespace

void tell(const reason& why) {
  std::fflush(stdout);
  std::string line;
  try {
    line.append(program_name).append(": ");
    if (!why.subject.empty()) line.append(escaped(why.subject)).append(": ");
    // A system error wins over words when both are set.
    line.append(why.system_error != 0 ? system_message(why.system_error) : why.words);
    line += '\n';
  } catch (const std::bad_alloc&) {
    return;  // the line is for people, and the run's own outcome stands
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string escaped(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    // Where char is signed, a byte such as 0xe9 would be negative and index before hex; unsigned,
    // it gives 14 and 9, written \xe9.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      out.append("\\x").append(1, hex[byte >> 4]).append(1, hex[byte & 0xf]);
    }
  }
  return out;
}

std::string quoted(std::string_view text) {
  std::string out = "'";
  out.append(escaped(text)).append("'");
  return out;
}
