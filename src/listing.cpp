#include "listing.h"

#include <array>
#include <charconv>
#include <cstring>
#include <span>
#include <string_view>

namespace {

// "Server: " + 50 + "\nPort: " + 11 + "\nUser: " + 50 + "\nLimit: " + 11 + "\n\n"
constexpr std::size_t longest_block = 154;
constexpr std::size_t block_size = 64 * 1024;

char* put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* put_number(char* out, std::int32_t number) {
  return std::to_chars(out, out + 11, number).ptr;
}

// A restored name, put at out. A restored field goes out whole, a fixed copy; only its text
// counts, and the block has room for it at its longest.
char* put_name(char* out, const char* stored, listing_form form) {
  const std::size_t length = restore_text(stored, out);
  if (form == listing_form::for_terminal) {
    for (char& c : std::span(out, length)) {
      if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    }
  }
  return out + length;
}

// The block of one stored account, as "Server: %s\nPort: %d\nUser: %s\nLimit: %d\n\n" gives
// it for the restored record.
char* put_account(char* out, const stored_record& record, listing_form form) {
  out = put(out, "Server: ");
  out = put_name(out, stored_server(record), form);
  out = put(out, "\nPort: ");
  out = put_number(out, stored_port(record));
  out = put(out, "\nUser: ");
  out = put_name(out, stored_user(record), form);
  out = put(out, "\nLimit: ");
  out = put_number(out, stored_limit(record));
  return put(out, "\n\n");
}

}  // namespace

void write_listing(std::span<const stored_record> records, listing_form form, std::FILE* out) {
  std::array<char, block_size + longest_block> block;
  char* end = block.data();
  for (const stored_record& record : records) {
    end = put_account(end, record, form);
    if (end >= block.data() + block_size) {
      std::fwrite(block.data(), 1, static_cast<std::size_t>(end - block.data()), out);
      end = block.data();
    }
  }
  std::fwrite(block.data(), 1, static_cast<std::size_t>(end - block.data()), out);
}
