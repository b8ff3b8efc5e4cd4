// The account record, the accounts file and the scrambling of its text fields.
// The companion mail filter reads the same file, so every byte here is an interface.
#ifndef QUORVEXCFG_FUNCTIONS_H
#define QUORVEXCFG_FUNCTIONS_H

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

// A text field holds up to 49 characters, a zero byte, and bytes of no meaning after it.
constexpr std::size_t text_field_size = 50;
using text_field = std::array<char, text_field_size>;

// One mailbox account; the fields are in the order of the stored record.
struct email_data {
  text_field server;
  std::int32_t port;
  text_field user;
  text_field password;
  std::int32_t limit;
};

// Stored record: server, port (little-endian), user, password, limit (little-endian).
constexpr std::size_t record_size = 158;
constexpr std::size_t port_offset = 50;
constexpr std::size_t user_offset = 54;
constexpr std::size_t password_offset = 104;
constexpr std::size_t limit_offset = 154;

// Added to every character of server and user when scrambling. Any value from 1 to 128
// keeps characters 1 to 127 clear of zero; every reader of the file uses this same one.
constexpr unsigned char text_offset = 42;

// A record draws at most 49 filler bytes for each of its three text fields.
constexpr std::size_t max_filler = 3 * (text_field_size - 1);
using filler_bytes = std::array<char, max_filler>;

enum class store_result {
  ok,
  missing,  // no such file: an empty list, not an error
  failed,   // cannot be opened, read or written
};

// The characters before the field's first zero byte; all 50 when it has none. It runs
// several times for every record, so it looks at eight bytes a step.
inline std::string_view field_text(const text_field& field) {
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
  constexpr std::size_t whole_words = text_field_size / 8 * 8;
  for (std::size_t at = 0; at < whole_words; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, field.data() + at, 8);
    // The high bit of each zero byte, and of no other.
    const std::uint64_t zeros = ~(((word & low7) + low7) | word | low7);
    if (zeros != 0) {
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(zeros)
                                                                 : std::countl_zero(zeros);
      return {field.data(), at + static_cast<std::size_t>(bit / 8)};
    }
  }
  std::size_t length = whole_words;
  while (length < text_field_size && field[length] != '\0') ++length;
  return {field.data(), length};
}

void init_email_data(email_data& record);

// Loads the whole file into list, in file order.
store_result read_data_from_file(const char* path, std::vector<email_data>& list);

// Replaces the file with the scrambled records of list. On failure the old file is kept.
store_result write_data_to_file(const char* path, const std::vector<email_data>& list);

// The filler that srand(seed) followed by one rand() per byte gives: rand() % 94 + 32.
filler_bytes draw_filler(unsigned seed);

// Scrambles the three text fields in place, taking filler bytes from the start of filler.
void obfuscate_data(email_data& record, const filler_bytes& filler);

// Restores the three text fields in place.
void unobfuscate_data(email_data& record);

// True when the record's scrambled form reads back as it is: no scrambled character
// becomes a zero byte. Only characters outside 1 to 127 can fail this.
bool survives_scrambling(const email_data& record);

#endif
