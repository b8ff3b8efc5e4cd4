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
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "accounts_file.h"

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
  given_up,    // a record's fate was give_up: the old file is kept, nothing of a new one
  unreadable,  // the old file could not be read, or there is not enough memory for it
  unwritable,  // the new file could not be written
};

// The index of the field's first byte that is zero or equals also; 50 when it has none. It
// runs several times for every record, so it looks at eight bytes a step.
inline std::size_t first_zero_or(const char* field, unsigned char also) {
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  // The high bit of each zero byte of word, and of no other.
  const auto zero_bytes = [](std::uint64_t word) {
    return ~(((word & low7) + low7) | word | low7);
  };
  constexpr std::size_t whole_words = text_field_size / 8 * 8;
  for (std::size_t at = 0; at < whole_words; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, field + at, 8);
    const std::uint64_t found = zero_bytes(word) | zero_bytes(word ^ (ones * also));
    if (found != 0) {
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(found)
                                                                 : std::countl_zero(found);
      return at + static_cast<std::size_t>(bit / 8);
    }
  }
  std::size_t length = whole_words;
  while (length < text_field_size && field[length] != '\0' &&
         static_cast<unsigned char>(field[length]) != also) {
    ++length;
  }
  return length;
}

// The characters before the field's first zero byte; all 50 when it has none.
inline std::string_view field_text(const text_field& field) {
  return {field.data(), first_zero_or(field.data(), 0)};
}

void init_email_data(email_data& record);

// A record as the file stores it. A list of them is the file's bytes, one after another.
using stored_record = std::array<char, record_size>;
static_assert(sizeof(stored_record) == record_size);

// Reads a file's records a chunk at a time, as they are stored, so that a list of any length
// takes little memory. Each reader starts at the beginning of the file.
struct record_reader {
  explicit record_reader(const accounts_file& from) : file(from) {}
  const accounts_file& file;
  std::unique_ptr<stored_record[]> chunk;  // the records handed out last, then a part record
  std::size_t room = 0;                    // records that a read may fill in chunk
  std::size_t held = 0;                    // bytes in chunk
  std::size_t handed = 0;                  // records of them handed out last
  std::uint64_t offset = 0;                // in the file, of the next byte to read
  bool ended = false;
};

enum class read_step {
  more,    // the file goes on
  end,     // the last records are out
  failed,  // reading failed, or there is not enough memory for it
};

// The next records of the file as they are stored. At the end of the file, a last fragment
// long enough to count as a record (one that reaches into the limit) comes completed with
// zero bytes, which is what its limit reads them as. The records stay valid, and may be
// changed, until the next call. A missing file has none.
read_step read_data_from_file(record_reader& reader, std::span<stored_record>& records);

// A little-endian integer of the bytes present; missing high bytes count as zero.
std::int32_t stored_integer(const char* bytes, std::size_t available);

// The length of the text that a stored server or user field restores to: up to its first
// byte that is zero, or the text offset, which restores to zero.
inline std::size_t restored_length(const char* stored) {
  return first_zero_or(stored, text_offset);
}

// Writes what restoring a stored server or user field gives, up to the first zero byte
// that it then holds, and returns that length. out must have room for a whole field.
std::size_t restore_text(const char* stored, char* out);

// The server and user of a stored record, restored; the password is left as it is stored.
struct account_names {
  text_field server;
  std::size_t server_length;
  text_field user;
  std::size_t user_length;
  std::string_view server_text() const { return {server.data(), server_length}; }
  std::string_view user_text() const { return {user.data(), user_length}; }
};
account_names restore_names(const stored_record& record);

email_data restore_record(const stored_record& record);
stored_record scramble_record(const email_data& account, const filler_bytes& filler);

// Gives record what scramble_record(restore_record(record), filler) gives, in place. A
// record whose fields read back at the lengths they are stored at (all but broken ones)
// keeps its stored text and takes the filler anew, which is all that scrambling it again
// would change; the rest are restored and scrambled again.
void rescramble_record(stored_record& record, const filler_bytes& filler);

// What becomes of a listed record as the list is copied into a new file.
enum class record_fate {
  keep,       // copied, scrambled again
  leave_out,  // not copied
  give_up,    // no new file after all
};
using record_fates = std::function<record_fate(const stored_record&)>;

// Puts a new file in place of the old one, made of the old file's records whose fate is
// keep, each scrambled again (rescramble_record), and then added, if there is one. The old
// file is read a chunk at a time as the new one is written, so that a list of any length
// takes little memory. A record whose fate is give_up ends the copy: the old file is
// kept. The old file is always read to its end, even once the new one cannot be written or
// is given up, so that a file that cannot be read is told first and a record that gives up
// is found in any case. The file must be open for a change, with the write lock held.
store_result write_data_to_file(accounts_file& file, const record_fates& fate,
                                const stored_record* added);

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
