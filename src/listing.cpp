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

// A text field goes out whole, a fixed copy the compiler makes in a few moves; only its
// text counts. The block has room for that at its longest.
char* put_field(char* out, const text_field& field) {
  std::memcpy(out, field.data(), text_field_size);
  return out + field_text(field).size();
}

char* put_number(char* out, std::int32_t number) {
  return std::to_chars(out, out + 11, number).ptr;
}

// The block of one account, as "Server: %s\nPort: %d\nUser: %s\nLimit: %d\n\n" gives it.
char* put_account(char* out, const email_data& account) {
  out = put(out, "Server: ");
  out = put_field(out, account.server);
  out = put(out, "\nPort: ");
  out = put_number(out, account.port);
  out = put(out, "\nUser: ");
  out = put_field(out, account.user);
  out = put(out, "\nLimit: ");
  out = put_number(out, account.limit);
  return put(out, "\n\n");
}

}  // namespace

void write_listing(const std::vector<email_data>& list, std::FILE* out) {
  std::array<char, block_size + longest_block> block;
  char* end = block.data();
  for (const email_data& account : list) {
    end = put_account(end, account);
    if (end >= block.data() + block_size) {
      std::fwrite(block.data(), 1, static_cast<std::size_t>(end - block.data()), out);
      end = block.data();
    }
  }
  std::fwrite(block.data(), 1, static_cast<std::size_t>(end - block.data()), out);
}
