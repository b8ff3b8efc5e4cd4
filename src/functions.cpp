#include "functions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <span>

#include "accounts_file.h"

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

// Fills the field after its terminator, returning how many filler bytes it took.
std::size_t fill_after_text(char* field, std::size_t length, const char* filler) {
  if (length + 1 >= text_field_size) return 0;
  const std::size_t count = text_field_size - length - 1;
  std::memcpy(field + length + 1, filler, count);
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
  server_length = first_zero_or(server, 0);
  user_length = first_zero_or(user, 0);
  password_length = first_zero_or(password, 0);
  if (first_zero_or(server, text_offset) != server_length) return false;
  if (first_zero_or(user, text_offset) != user_length) return false;
  for (std::size_t i = 0, j = 0; user_length > 0 && i < password_length; ++i) {
    if (static_cast<unsigned char>(password[i] - user[j]) ==
        static_cast<unsigned char>(-text_offset)) {
      return false;
    }
    if (++j == user_length) j = 0;
  }
  return true;
}

// Reads and writes go in chunks of up to 3,200 records (500 KB): few calls, little memory,
// and a chunk small enough to stay in the cache while it is listed or copied.
constexpr std::size_t largest_chunk = 3200 * record_size;

// Records a read may fill: no more than the file holds, so that a short list is read with
// one small read, and never less than one, so that reading always moves on.
std::size_t chunk_records_for(const accounts_file& file) {
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(file.size / record_size + 1, 1, largest_chunk / record_size));
}

// Hands out the whole records read so far, keeping a part record for the next chunk. At the
// end of the file a last fragment that reaches into the limit is completed and counts; the
// chunk has a record's room beyond what a read fills, for that.
read_step read_chunk(record_reader& reader, std::span<stored_record>& records) {
  if (!reader.chunk) {
    reader.room = chunk_records_for(reader.file);
    reader.chunk = std::make_unique_for_overwrite<stored_record[]>(reader.room + 1);
  }
  char* const bytes = reader.chunk[0].data();
  const std::size_t handed_bytes = reader.handed * record_size;
  std::memmove(bytes, bytes + handed_bytes, reader.held - handed_bytes);
  reader.held -= handed_bytes;
  const std::span<char> space{bytes + reader.held, reader.room * record_size - reader.held};
  const std::ptrdiff_t got = read_accounts(reader.file, reader.offset, space);
  if (got < 0) return read_step::failed;
  reader.offset += static_cast<std::uint64_t>(got);
  reader.held += static_cast<std::size_t>(got);
  reader.ended = static_cast<std::size_t>(got) < space.size();
  reader.handed = reader.held / record_size;
  const std::size_t fragment = reader.held % record_size;
  if (reader.ended && fragment >= limit_offset) {
    std::memset(bytes + reader.held, 0, record_size - fragment);
    ++reader.handed;
  }
  records = {reader.chunk.get(), reader.handed};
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

// One copy of the list into a new file, as it goes.
struct list_copy {
  const record_fates& fate;
  const email_data* account;
  account_place place;
  bool writing;           // the new file can still be written
  bool given_up = false;  // a record's fate was give_up
  bool placed = false;    // the account has taken a record's place
  filler_cache filler;
};

// The account as it is written in place of listed, scrambled now.
stored_record in_place_of(const stored_record& listed, list_copy& copy) {
  stored_record changed = scramble_record(*copy.account, copy.filler.for_now());
  if (copy.place == account_place::in_place_keeping_limit) {
    std::memcpy(changed.data() + limit_offset, listed.data() + limit_offset, 4);
  }
  return changed;
}

// Moves the records that go into the new file to the front of records, each scrambled again
// (or the account in the place it takes) when the new file is being written, and returns
// how many they are; none once a record's fate is give_up.
std::optional<std::size_t> keep_records(std::span<stored_record> records, list_copy& copy) {
  // Held apart from copy, which the records' bytes could otherwise change for the compiler.
  const bool in_place = copy.place != account_place::last;
  const bool writing = copy.writing;
  bool placed = copy.placed;
  std::size_t kept = 0;
  for (stored_record& record : records) {
    // Once the account has taken its place, nothing is left for the rest of the list to do.
    const record_fate chosen = placed ? record_fate::keep : copy.fate(record);
    if (chosen == record_fate::give_up) return std::nullopt;
    if (chosen == record_fate::leave_out) continue;
    const bool replaced = chosen == record_fate::replace && in_place;
    placed = placed || replaced;
    if (!writing) continue;
    if (replaced) {
      record = in_place_of(record, copy);
    } else {
      rescramble_record(record, copy.filler.for_now());
    }
    if (&records[kept] != &record) records[kept] = record;
    ++kept;
  }
  copy.placed = placed;
  return kept;
}

bool write_records(replacement& out, std::span<const stored_record> records) {
  return write_replacement(
      out, {reinterpret_cast<const char*>(records.data()), records.size() * record_size});
}

}  // namespace

void init_email_data(email_data& record) {
  record.server.fill(0);
  record.port = 0;
  record.user.fill(0);
  record.password.fill(0);
  record.limit = 0;
}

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

void rescramble_record(stored_record& record, const filler_bytes& filler) {
  std::size_t server_length, user_length, password_length;
  if (!keeps_its_lengths(record, server_length, user_length, password_length)) {
    record = scramble_record(restore_record(record), filler);
    return;
  }
  fill_record(record.data(), server_length, record.data() + user_offset, user_length,
              record.data() + password_offset, password_length, filler);
}

read_step read_data_from_file(record_reader& reader, std::span<stored_record>& records) {
  records = {};
  if (reader.ended) return read_step::end;
  return read_chunk(reader, records);
}

namespace {

// What write_data_to_file was asked for, and what a copy that keeps the old list came to.
struct copy_job {
  accounts_file& file;
  const record_fates& fate;
  const email_data* account;
  account_place place;
  store_result kept = store_result::ok;
};

// Why a copy that has read the list keeps the old one; ok where the new one is written.
store_result why_kept(bool read, const list_copy& copy) {
  if (!read) return store_result::unreadable;
  if (copy.given_up) return store_result::given_up;
  const bool in_place = copy.place != account_place::last;
  if (copy.account && in_place && !copy.placed) return store_result::not_found;
  return store_result::ok;
}

// One copy of the list into the replacement it is handed.
list_written copy_list(copy_job& job, replacement& out, bool begun) {
  list_copy copy{job.fate, job.account, job.place, begun, false, false, {}};
  const bool read = read_in_chunks(job.file, [&](std::span<stored_record> records) {
    if (copy.given_up) return;
    const std::optional<std::size_t> kept = keep_records(records, copy);
    copy.given_up = !kept;
    copy.writing = copy.writing && kept && write_records(out, records.first(*kept));
  });
  job.kept = why_kept(read, copy);
  if (job.kept != store_result::ok) return list_written::abandoned;
  if (job.account && job.place == account_place::last) {
    const stored_record last = scramble_record(*job.account, copy.filler.for_now());
    copy.writing = copy.writing && write_records(out, {&last, 1});
  }
  return copy.writing ? list_written::whole : list_written::failed;
}

}  // namespace

store_result write_data_to_file(accounts_file& file, const record_fates& fate,
                                const email_data* account, account_place place) {
  copy_job job{file, fate, account, place};
  const replace_result replaced = replace_accounts(
      file, [&job](replacement& out, bool begun) { return copy_list(job, out, begun); });
  switch (replaced) {
    case replace_result::replaced:
      return store_result::ok;
    case replace_result::abandoned:
      return job.kept;
    case replace_result::unreadable:
      return store_result::unreadable;
    case replace_result::busy:
      return store_result::busy;
    case replace_result::gone:
      return store_result::not_found;  // no account is there to take the place of
    case replace_result::unwritable:
      break;
  }
  return store_result::unwritable;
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
