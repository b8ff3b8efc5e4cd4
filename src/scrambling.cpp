#include "scrambling.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

std::size_t field_length(const text_field& field) {
  return field_text(field).size();
}

unsigned char byte_at(const text_field& field, std::size_t i) {
  return static_cast<unsigned char>(field[i]);
}

// Adds amount to every character of the text. It runs over all 50 bytes, a few vector
// steps, and then puts the terminator back: the bytes after it carry no meaning.
void add_to_text(text_field& field, std::size_t length, unsigned char amount) {
  for (char& c : field) c = static_cast<char>(static_cast<unsigned char>(c) + amount);
  if (length < text_field_size) field[length] = '\0';
}

// Adds (or, with sign -1, subtracts) the plain user name to the password, reusing the
// name from its first character. user holds the name plus name_shift in every byte, so
// restoring can read the stored name before it is itself restored.
//
// An empty name has nothing to cycle through, so the password is left as it is both ways;
// that keeps such a record (only a broken file has one) stable through a load and store.
//
// The name is copied first so that the compiler knows the two cannot overlap, and each pass
// over it becomes a vector loop.
void mix_password(text_field& password, std::size_t password_length, const text_field& user,
                  std::size_t user_length, unsigned char name_shift, int sign) {
  if (user_length == 0) return;
  const text_field name = user;
  for (std::size_t start = 0; start < password_length; start += user_length) {
    const std::size_t count = std::min(user_length, password_length - start);
    for (std::size_t k = 0; k < count; ++k) {
      const auto plain = static_cast<unsigned char>(byte_at(name, k) - name_shift);
      password[start + k] = static_cast<char>(byte_at(password, start + k) + sign * plain);
    }
  }
}

// Copies the first and the last width bytes of count (from width to twice width).
template <std::size_t width>
void copy_ends(char* to, const char* from, std::size_t count) {
  std::memcpy(to, from, width);
  std::memcpy(to + count - width, from + count - width, width);
}

// Copies count bytes, at most 64, between places that do not overlap. A copy whose length is
// known only when it runs is a call, or a loop a word at a time; two fixed copies that
// overlap are a few moves.
inline void copy_short(char* to, const char* from, std::size_t count) {
  if (count >= 32) {
    copy_ends<32>(to, from, count);
  } else if (count >= 16) {
    copy_ends<16>(to, from, count);
  } else if (count >= 8) {
    copy_ends<8>(to, from, count);
  } else if (count >= 4) {
    copy_ends<4>(to, from, count);
  } else if (count >= 2) {
    copy_ends<2>(to, from, count);
  } else if (count == 1) {
    *to = *from;
  }
}

// Fills the field after its terminator, returning how many filler bytes it took.
std::size_t fill_after_text(char* field, std::size_t length, const char* filler) {
  if (length + 1 >= text_field_size) return 0;
  const std::size_t count = text_field_size - length - 1;
  copy_short(field + length + 1, filler, count);
  return count;
}

// Fills user, password and server after their terminators, in that order, as scrambling
// does: the filler is the one part of a stored record that scrambling draws afresh.
void fill_record(char* server, std::size_t server_length, char* user, std::size_t user_length,
                 char* password, std::size_t password_length, const filler_bytes& filler) {
  std::size_t taken = fill_after_text(user, user_length, filler.data());
  taken += fill_after_text(password, password_length, filler.data() + taken);
  fill_after_text(server, server_length, filler.data() + taken);
}

// The bits of a word's first count bytes (up to 8), as word_at reads them.
constexpr std::uint64_t first_bytes(std::size_t count) {
  if (count >= 8) return ~std::uint64_t{0};
  return std::endian::native == std::endian::little ? (std::uint64_t{1} << (8 * count)) - 1
                                                    : ~(~std::uint64_t{0} >> (8 * count));
}

// Each byte of word plus amount (below 128), as bytes add: no carry from one to the next.
constexpr std::uint64_t add_to_bytes(std::uint64_t word, unsigned char amount) {
  return ((word & low7_of_each_byte) + one_in_each_byte * amount) ^ (word & ~low7_of_each_byte);
}

// Whether restoring the stored password makes one of its bytes zero: the byte is the plain
// user byte it was mixed with, the stored one less the text offset. Eight bytes a step,
// against the name from its first byte each time it starts again; a password whose last
// step would read past the record is looked at a byte at a time.
bool restores_a_zero(const stored_record& record, std::size_t password_length,
                     std::size_t user_length) {
  const char* const user = record.data() + user_offset;
  const char* const password = record.data() + password_offset;
  if (user_length == 0) return false;
  if (password_offset + password_length + 7 > record_size) {
    for (std::size_t i = 0, j = 0; i < password_length; ++i) {
      if (static_cast<unsigned char>(password[i] + text_offset) ==
          static_cast<unsigned char>(user[j])) {
        return true;
      }
      if (++j == user_length) j = 0;
    }
    return false;
  }
  std::uint64_t zeros = 0;
  for (std::size_t start = 0; start < password_length; start += user_length) {
    const std::size_t count = std::min(user_length, password_length - start);
    for (std::size_t k = 0; k < count; k += 8) {
      const std::uint64_t unmixed =
          add_to_bytes(word_at(password + start + k), text_offset) ^ word_at(user + k);
      zeros |= zero_bytes(unmixed) & first_bytes(count - k);
    }
  }
  return zeros != 0;
}

// Whether each text field of a stored record reads back at the length it is stored at, so
// that scrambling the restored record gives back the stored text: no server or user byte is
// the text offset (it would restore to a zero), and no password byte is the plain user byte
// it was mixed with. Restoring mixes with the name at its stored length, which is then its
// restored length too. The lengths found are the stored ones.
bool keeps_its_lengths(const stored_record& record, std::size_t& server_length,
                       std::size_t& user_length, std::size_t& password_length) {
  const char* const server = record.data();
  const char* const user = record.data() + user_offset;
  const char* const password = record.data() + password_offset;
  // One scan each for server and user: the first byte that is zero or the text offset ends
  // the text only where it is the zero.
  server_length = first_zero_or(server, text_offset);
  if (server_length < text_field_size && server[server_length] != '\0') return false;
  user_length = first_zero_or(user, text_offset);
  if (user_length < text_field_size && user[user_length] != '\0') return false;
  password_length = first_zero_or(password, 0);
  return !restores_a_zero(record, password_length, user_length);
}
}  // namespace

email_data restore_record(const stored_record& record) {
  email_data account;
  std::memcpy(account.server.data(), record.data(), text_field_size);
  account.port = stored_port(record);
  std::memcpy(account.user.data(), record.data() + user_offset, text_field_size);
  std::memcpy(account.password.data(), record.data() + password_offset, text_field_size);
  account.limit = stored_limit(record);
  unobfuscate_data(account);
  return account;
}

stored_record scramble_record(const email_data& account, const filler_bytes& filler) {
  email_data scrambled = account;
  obfuscate_data(scrambled, filler);
  stored_record record;
  std::memcpy(record.data(), scrambled.server.data(), text_field_size);
  store_integer(scrambled.port, record.data() + port_offset);
  std::memcpy(record.data() + user_offset, scrambled.user.data(), text_field_size);
  std::memcpy(record.data() + password_offset, scrambled.password.data(), text_field_size);
  store_integer(scrambled.limit, record.data() + limit_offset);
  return record;
}

namespace {
// Out of line: inlined, its two whole records on the stack cost every kept record the
// setting up of a large frame, which only broken records need.
[[gnu::noinline]] void scramble_restored(stored_record& record, const filler_bytes& filler) {
  record = scramble_record(restore_record(record), filler);
}
}  // namespace

void rescramble_record(stored_record& record, const filler_bytes& filler) {
  std::size_t server_length, user_length, password_length;
  if (!keeps_its_lengths(record, server_length, user_length, password_length)) {
    scramble_restored(record, filler);
    return;
  }
  fill_record(record.data(), server_length, record.data() + user_offset, user_length,
              record.data() + password_offset, password_length, filler);
}

filler_bytes draw_filler(unsigned seed) {
  filler_bytes filler;
  std::srand(seed);
  for (char& byte : filler) byte = static_cast<char>(std::rand() % 94 + 32);
  return filler;
}

void obfuscate_data(email_data& record, const filler_bytes& filler) {
  const std::size_t password_length = field_length(record.password);
  const std::size_t user_length = field_length(record.user);
  const std::size_t server_length = field_length(record.server);
  mix_password(record.password, password_length, record.user, user_length, 0, +1);
  add_to_text(record.user, user_length, text_offset);
  add_to_text(record.server, server_length, text_offset);
  fill_record(record.server.data(), server_length, record.user.data(), user_length,
              record.password.data(), password_length, filler);
}

void unobfuscate_data(email_data& record) {
  const std::size_t password_length = field_length(record.password);
  const std::size_t user_length = field_length(record.user);
  const std::size_t server_length = field_length(record.server);
  mix_password(record.password, password_length, record.user, user_length, text_offset, -1);
  add_to_text(record.user, user_length, static_cast<unsigned char>(-text_offset));
  add_to_text(record.server, server_length, static_cast<unsigned char>(-text_offset));
}

bool survives_scrambling(const email_data& record) {
  email_data scrambled = record;
  obfuscate_data(scrambled, filler_bytes{});
  return field_length(scrambled.server) == field_length(record.server) &&
         field_length(scrambled.user) == field_length(record.user) &&
         field_length(scrambled.password) == field_length(record.password);
}
