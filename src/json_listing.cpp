#include "json_listing.h"

#include <array>
#include <charconv>

#include "utf8.h"

namespace {

constexpr std::size_t block_size = 64 * 1024;

void put_escape(std::string& out, char32_t unit) {
  static constexpr char hex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 0xF];
}

// A character that needs no escape, or its short escape, or none.
bool put_plain(std::string& out, char32_t c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return true;
    case '\\':
      out += "\\\\";
      return true;
    case '\b':
      out += "\\b";
      return true;
    case '\f':
      out += "\\f";
      return true;
    case '\n':
      out += "\\n";
      return true;
    case '\r':
      out += "\\r";
      return true;
    case '\t':
      out += "\\t";
      return true;
    default:
      break;
  }
  if (c < 0x20 || c >= 0x7F) return false;
  out += static_cast<char>(c);
  return true;
}

void put_character(std::string& out, char32_t c) {
  if (put_plain(out, c)) return;
  if (c < 0x10000) return put_escape(out, c);
  const char32_t above = c - 0x10000;
  put_escape(out, 0xD800 + (above >> 10));
  put_escape(out, 0xDC00 + (above & 0x3FF));
}

void put_json_string(std::string& out, std::string_view name) {
  out += '"';
  while (!name.empty()) {
    const utf8_character c = first_character(name);
    if (c.length == 0) {
      put_escape(out, 0xDC00 + static_cast<unsigned char>(name.front()));
      name.remove_prefix(1);
    } else {
      put_character(out, c.code_point);
      name.remove_prefix(c.length);
    }
  }
  out += '"';
}

void put_number(std::string& out, std::int32_t number) {
  std::array<char, 11> digits;
  const char* const end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
  out.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

std::string_view restored_name(const char* stored, text_field& name) {
  return {name.data(), restore_text(stored, name.data())};
}

void put_account(std::string& out, const stored_record& record) {
  text_field name;
  out += "{\"server\":";
  put_json_string(out, restored_name(stored_server(record), name));
  out += ",\"port\":";
  put_number(out, stored_port(record));
  out += ",\"user\":";
  put_json_string(out, restored_name(stored_user(record), name));
  out += ",\"limit\":";
  put_number(out, stored_limit(record));
  out += "}\n";
}

}  // namespace

void write_json_listing(std::span<const stored_record> records, std::FILE* out) {
  std::string block;
  block.reserve(block_size + 1024);
  for (const stored_record& record : records) {
    put_account(block, record);
    if (block.size() >= block_size) {
      std::fwrite(block.data(), 1, block.size(), out);
      block.clear();
    }
  }
  std::fwrite(block.data(), 1, block.size(), out);
}

std::string json_string(std::string_view name) {
  std::string out;
  put_json_string(out, name);
  return out;
}
