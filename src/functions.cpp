#include "functions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "huge_pages.h"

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
// restoring can read the stored name before it is itself restored. An empty name has
// nothing to cycle through, so the password is left as it is both ways; that keeps such a
// record stable through a load and store. The name is copied first so that the compiler
// knows the two cannot overlap, and each pass over it becomes a vector loop.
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

// Fills the field after its terminator, returning how many filler bytes it took.
std::size_t fill_after_text(text_field& field, std::size_t length, const char* filler) {
  std::size_t taken = 0;
  for (std::size_t i = length + 1; i < text_field_size; ++i) field[i] = filler[taken++];
  return taken;
}

}  // namespace

std::int32_t stored_integer(const char* bytes, std::size_t available) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(available, 4); ++i) {
    value |= std::uint32_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  }
  return static_cast<std::int32_t>(value);
}

namespace {

void encode_integer(std::int32_t value, char* bytes) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

// A stored record, or the file's last fragment: one that ends inside or before the limit
// still counts, the limit keeping the bytes present and zero for the missing high bytes.
email_data decode_record(const char* bytes, std::size_t available) {
  email_data record;
  std::memcpy(record.server.data(), bytes, text_field_size);
  record.port = stored_integer(bytes + port_offset, 4);
  std::memcpy(record.user.data(), bytes + user_offset, text_field_size);
  std::memcpy(record.password.data(), bytes + password_offset, text_field_size);
  record.limit = stored_integer(bytes + limit_offset, available - limit_offset);
  unobfuscate_data(record);
  return record;
}

void encode_record(const email_data& scrambled, char* bytes) {
  std::memcpy(bytes, scrambled.server.data(), text_field_size);
  encode_integer(scrambled.port, bytes + port_offset);
  std::memcpy(bytes + user_offset, scrambled.user.data(), text_field_size);
  std::memcpy(bytes + password_offset, scrambled.password.data(), text_field_size);
  encode_integer(scrambled.limit, bytes + limit_offset);
}

// Reads and writes go in chunks of up to 1,600 records: few calls, little memory.
constexpr std::size_t largest_chunk = 1600 * record_size;

// No larger than the file, so that a short list is read with one small read, and never less
// than one record, so that reading always moves on.
std::size_t chunk_size_for(const accounts_file& file) {
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(file.size + 1, record_size, largest_chunk));
}

// Hands out the whole records read so far, keeping a part record for the next chunk; at
// the end of the file a last fragment that reaches into the limit counts as a record.
read_step read_chunk(record_reader& reader, std::span<const char>& records) {
  if (!reader.chunk) {
    reader.size = chunk_size_for(reader.file);
    reader.chunk = std::make_unique_for_overwrite<char[]>(reader.size);
  }
  char* const bytes = reader.chunk.get();
  std::memmove(bytes, bytes + reader.handed, reader.held - reader.handed);
  reader.held -= reader.handed;
  const std::span<char> room{bytes + reader.held, reader.size - reader.held};
  const std::ptrdiff_t got = read_accounts(reader.file, room);
  if (got < 0) return read_step::failed;
  reader.held += static_cast<std::size_t>(got);
  reader.ended = static_cast<std::size_t>(got) < room.size();
  std::size_t whole = reader.held / record_size * record_size;
  if (reader.ended && reader.held - whole >= limit_offset) whole = reader.held;
  reader.handed = whole;
  records = {bytes, whole};
  return reader.ended ? read_step::end : read_step::more;
}

// The filler for records scrambled now. The seed is the time in whole seconds, so every
// record of one second draws the same bytes: they are drawn once per second.
struct filler_cache {
  bool drawn = false;
  unsigned seed = 0;
  filler_bytes bytes{};

  const filler_bytes& for_now() {
    const auto now = static_cast<unsigned>(std::time(nullptr));
    if (!drawn || now != seed) {
      bytes = draw_filler(now);
      seed = now;
      drawn = true;
    }
    return bytes;
  }
};

}  // namespace

void init_email_data(email_data& record) {
  record.server.fill(0);
  record.port = 0;
  record.user.fill(0);
  record.password.fill(0);
  record.limit = 0;
}

read_step read_stored_records(record_reader& reader, std::span<const char>& records) {
  records = {};
  if (reader.ended) return read_step::end;
  try {
    return read_chunk(reader, records);
  } catch (const std::bad_alloc&) {
    return read_step::failed;
  }
}

std::size_t restore_text(const char* stored, char* out) {
  for (std::size_t i = 0; i < text_field_size; ++i) {
    out[i] = static_cast<char>(static_cast<unsigned char>(stored[i]) - text_offset);
  }
  return first_zero_or(stored, text_offset);
}

store_result read_data_from_file(accounts_file& file, std::vector<email_data>& list) {
  list.clear();
  try {
    // Room for the whole list up front, so that loading never holds two copies of it.
    list.reserve(static_cast<std::size_t>(file.size / record_size + 1));
    advise_huge_pages(list.data(), list.capacity() * sizeof(email_data));
    record_reader reader{file};
    for (;;) {
      std::span<const char> records;
      const read_step step = read_stored_records(reader, records);
      if (step == read_step::failed) return store_result::failed;
      for (std::size_t at = 0; at < records.size(); at += record_size) {
        list.push_back(
            decode_record(records.data() + at, std::min(record_size, records.size() - at)));
      }
      if (step == read_step::end) return store_result::ok;
    }
  } catch (const std::bad_alloc&) {
    return store_result::failed;
  }
}

store_result write_data_to_file(accounts_file& file, const std::vector<email_data>& list) {
  try {
    replacement out;
    if (!begin_replacement(file, out)) return store_result::failed;
    const std::size_t per_chunk = std::min(largest_chunk / record_size, list.size());
    const auto chunk = std::make_unique_for_overwrite<char[]>(per_chunk * record_size);
    filler_cache filler;
    for (std::size_t first = 0; first < list.size(); first += per_chunk) {
      const std::size_t count = std::min(per_chunk, list.size() - first);
      for (std::size_t i = 0; i < count; ++i) {
        email_data scrambled = list[first + i];
        obfuscate_data(scrambled, filler.for_now());
        encode_record(scrambled, chunk.get() + i * record_size);
      }
      if (!write_replacement(out, {chunk.get(), count * record_size})) return store_result::failed;
    }
    return finish_replacement(file, out) ? store_result::ok : store_result::failed;
  } catch (const std::bad_alloc&) {
    return store_result::failed;
  }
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
  std::size_t taken = fill_after_text(record.user, user_length, filler.data());
  taken += fill_after_text(record.password, password_length, filler.data() + taken);
  fill_after_text(record.server, server_length, filler.data() + taken);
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
