#include "utf8.h"

namespace {

// What a lead byte of two to four bytes gives: the length, its bits of the code point, and
// the smallest code point of that length, below which the form is an overlong one.
struct lead_byte {
  std::size_t length;
  char32_t bits;
  char32_t smallest;
};

lead_byte read_lead(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, lead & 0x1Fu, 0x80};
  if (lead >= 0xE0 && lead <= 0xEF) return {3, lead & 0x0Fu, 0x800};
  if (lead >= 0xF0 && lead <= 0xF4) return {4, lead & 0x07u, 0x10000};
  return {0, 0, 0};
}

}  // namespace

utf8_character first_character(std::string_view text) {
  const auto first = static_cast<unsigned char>(text[0]);
  if (first < 0x80) return {first, 1};
  const lead_byte lead = read_lead(first);
  if (lead.length == 0 || text.size() < lead.length) return {0, 0};
  char32_t code_point = lead.bits;
  for (std::size_t i = 1; i < lead.length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80) return {0, 0};
    code_point = (code_point << 6) | (byte & 0x3Fu);
  }
  const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  if (code_point < lead.smallest || code_point > 0x10FFFF || surrogate) return {0, 0};
  return {code_point, lead.length};
}

bool is_utf8_text(std::string_view name) {
  while (!name.empty()) {
    const utf8_character c = first_character(name);
    if (c.length == 0 || is_control_character(c.code_point)) return false;
    name.remove_prefix(c.length);
  }
  return true;
}
