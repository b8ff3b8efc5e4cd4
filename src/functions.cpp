#include "functions.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <system_error>

#include "memory.h"
#include "save.h"

namespace {

struct file_closer {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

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

std::int32_t decode_integer(const char* bytes, std::size_t available) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(available, 4); ++i) {
    value |= std::uint32_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  }
  return static_cast<std::int32_t>(value);
}

void encode_integer(std::int32_t value, char* bytes) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

// A stored record, or the file's last fragment: one that ends inside or before the limit
// still counts, the limit keeping the bytes present and zero for the missing high bytes.
email_data decode_record(const char* bytes, std::size_t available) {
  email_data record;
  std::memcpy(record.server.data(), bytes, text_field_size);
  record.port = decode_integer(bytes + port_offset, 4);
  std::memcpy(record.user.data(), bytes + user_offset, text_field_size);
  std::memcpy(record.password.data(), bytes + password_offset, text_field_size);
  record.limit = decode_integer(bytes + limit_offset, available - limit_offset);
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

// Reads come in chunks of up to 1,600 records: few calls, little memory.
constexpr std::size_t largest_chunk = 1600 * record_size;

// Room for the whole list up front, so that loading never holds two copies of it. Returns
// the chunk size to read with: no larger than the file, so a short list touches little
// memory, and never less than one record, so that reading always moves on.
std::size_t prepare_for_file(const char* path, std::vector<email_data>& list) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return largest_chunk;
  list.reserve(size / record_size + 1);
  advise_huge_pages(list.data(), list.capacity() * sizeof(email_data));
  return std::clamp<std::uintmax_t>(size + 1, record_size, largest_chunk);
}

// Splits the stream into records as they arrive. Returns the bytes left over at the end.
std::size_t read_records(std::FILE* file, std::vector<email_data>& list, std::span<char> chunk) {
  std::size_t held = 0;
  for (;;) {
    const std::size_t wanted = chunk.size() - held;
    const std::size_t got = std::fread(chunk.data() + held, 1, wanted, file);
    held += got;
    std::size_t used = 0;
    for (; held - used >= record_size; used += record_size) {
      list.push_back(decode_record(chunk.data() + used, record_size));
    }
    std::memmove(chunk.data(), chunk.data() + used, held - used);
    held -= used;
    if (got < wanted) return held;
  }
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

store_result read_data_from_file(const char* path, std::vector<email_data>& list) {
  list.clear();
  const file_handle file{std::fopen(path, "rb")};
  if (!file) return errno == ENOENT ? store_result::missing : store_result::failed;
  const std::size_t chunk_size = prepare_for_file(path, list);
  // Large reads straight into the chunk; the stream's own buffer would only add a copy.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  const auto chunk = std::make_unique_for_overwrite<char[]>(chunk_size);
  const std::size_t left_over = read_records(file.get(), list, {chunk.get(), chunk_size});
  if (std::ferror(file.get())) return store_result::failed;
  if (left_over >= limit_offset) list.push_back(decode_record(chunk.get(), left_over));
  return store_result::ok;
}

store_result write_data_to_file(const char* path, const std::vector<email_data>& list) {
  const std::size_t size = list.size() * record_size;
  const auto bytes = std::make_unique_for_overwrite<char[]>(size);
  advise_huge_pages(bytes.get(), size);
  filler_cache filler;
  for (std::size_t i = 0; i < list.size(); ++i) {
    email_data scrambled = list[i];
    obfuscate_data(scrambled, filler.for_now());
    encode_record(scrambled, bytes.get() + i * record_size);
  }
  return replace_file(path, {bytes.get(), size}) ? store_result::ok : store_result::failed;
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
