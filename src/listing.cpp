#include "listing.h"

#include <array>
#include <charconv>
#include <cstring>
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

// The block of one stored account, as "Server: %s\nPort: %d\nUser: %s\nLimit: %d\n\n" gives
// it for the restored record. A restored field goes out whole, a fixed copy; only its text
// counts, and the block has room for it at its longest.
char* put_account(char* out, const stored_record& record) {
  out = put(out, "Server: ");
  out += restore_text(record.data(), out);
  out = put(out, "\nPort: ");
  out = put_number(out, stored_integer(record.data() + port_offset, 4));
  out = put(out, "\nUser: ");
  out += restore_text(record.data() + user_offset, out);
  out = put(out, "\nLimit: ");
  out = put_number(out, stored_integer(record.data() + limit_offset, 4));
  return put(out, "\n\n");
}

}  // namespace

void write_listing(std::span<const stored_record> records, std::FILE* out) {
  std::array<char, block_size + longest_block> block;
  char* end = block.data();
  for (const stored_record& record : records) {
    end = put_account(end, record);
    if (end >= block.data() + block_size) {
      std::fwrite(block.data(), 1, static_cast<std::size_t>(end - block.data()), out);
      end = block.data();
    }
  }
  std::fwrite(block.data(), 1, static_cast<std::size_t>(end - block.data()), out);
}
