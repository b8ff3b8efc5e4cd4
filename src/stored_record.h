// A record as the accounts file stores it, and what can be read from it without a file:
// its layout, its names restored, and whether it is a given account. The companion mail
// filter reads the same bytes, so every one of them is an interface.
#ifndef QUORVEXCFG_STORED_RECORD_H
#define QUORVEXCFG_STORED_RECORD_H

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// A text field holds up to 49 characters, a zero byte, and bytes of no meaning after it.
constexpr std::size_t text_field_size = 50;
using text_field = std::array<char, text_field_size>;

// Stored record: server, port (little-endian), user, password, limit (little-endian).
constexpr std::size_t record_size = 158;
constexpr std::size_t port_offset = 50;
constexpr std::size_t user_offset = 54;
constexpr std::size_t password_offset = 104;
constexpr std::size_t limit_offset = 154;

// Added to every character of server and user when scrambling. Any value from 1 to 128
// keeps characters 1 to 127 clear of zero; every reader of the file uses this same one.
constexpr unsigned char text_offset = 42;

// A list of records is the file's bytes, one after another.
using stored_record = std::array<char, record_size>;
static_assert(sizeof(stored_record) == record_size);

// Eight bytes at a time: the scans below run several times for every record.
constexpr std::uint64_t low7_of_each_byte = 0x7F7F7F7F7F7F7F7FULL;
constexpr std::uint64_t one_in_each_byte = 0x0101010101010101ULL;

// The eight bytes from bytes on, as one word.
inline std::uint64_t word_at(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

// The high bit of each zero byte of word, and of no other.
constexpr std::uint64_t zero_bytes(std::uint64_t word) {
  return ~(((word & low7_of_each_byte) + low7_of_each_byte) | word | low7_of_each_byte);
}

// The index of the field's first byte that is zero or equals also; 50 when it has none.
inline std::size_t first_zero_or(const char* field, unsigned char also) {
  constexpr std::size_t whole_words = text_field_size / 8 * 8;
  for (std::size_t at = 0; at < whole_words; at += 8) {
    const std::uint64_t word = word_at(field + at);
    const std::uint64_t found = zero_bytes(word) | zero_bytes(word ^ (one_in_each_byte * also));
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

// A signed 32-bit integer in its four little-endian bytes. Inline, and spelled out so that
// the compiler makes it one load: add compares every listed port.
inline std::int32_t stored_integer(const char* bytes) {
  const auto byte = [bytes](std::size_t i) {
    return std::uint32_t{static_cast<unsigned char>(bytes[i])};
  };
  return static_cast<std::int32_t>(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
}
void store_integer(std::int32_t value, char* bytes);

inline std::int32_t stored_port(const stored_record& record) {
  return stored_integer(record.data() + port_offset);
}
inline std::int32_t stored_limit(const stored_record& record) {
  return stored_integer(record.data() + limit_offset);
}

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

// Where a name of a stored record begins, to be restored.
inline const char* stored_server(const stored_record& record) {
  return record.data();
}
inline const char* stored_user(const stored_record& record) {
  return record.data() + user_offset;
}

// A letter from A to Z as its lower case; every other byte as it is.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether a and b are equal but for the case of A to Z, as add compares names.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// Whether the record's restored names are server and user but for the case of A to Z.
bool has_names_ignoring_case(const stored_record& listed, std::string_view server,
                             std::string_view user);

// Whether the record is the account with this server, port and user: the port equal, and
// the restored names equal but for the case of A to Z, as add counts an account as listed.
// The port first, in the caller's own code: most listed accounts differ in it, or in the
// lengths of the names.
inline bool is_same_account(const stored_record& listed, std::string_view server, std::int32_t port,
                            std::string_view user) {
  return stored_port(listed) == port && has_names_ignoring_case(listed, server, user);
}

#endif
