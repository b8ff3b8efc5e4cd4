// Text as UTF-8 strictly defines it, for what scripts are handed (show --json) and what check
// calls text. A name is stored as bytes, in no character set of its own.
#ifndef QUORVEXCFG_UTF8_H
#define QUORVEXCFG_UTF8_H

#include <cstddef>
#include <string_view>

// One character at the start of some bytes.
struct utf8_character {
  char32_t code_point;
  std::size_t length;  // 0 where the first byte begins no valid character
};

// The character that text, which is not empty, begins with: a shortest form of a code point
// of at most U+10FFFF that is no surrogate, complete in text. Anything else is no character.
utf8_character first_character(std::string_view text);

// A control character: C0, DEL or C1, which shows as no text.
constexpr bool is_control_character(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// Whether name is text in UTF-8: valid, and no control character in it.
bool is_utf8_text(std::string_view name);

#endif
