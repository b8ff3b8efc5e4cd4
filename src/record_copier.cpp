#include "record_copier.h"

#include <cstring>
#include <ctime>
#include <optional>
#include <span>

#include "accounts_file.h"
#include "record_reader.h"
#include "scrambling.h"

namespace {

// The filler for records scrambled now. The seed is the time in whole seconds, so every
// record of one second draws the same bytes: they are drawn once per second. A chunk's
// records are scrambled within the same few microseconds, so the time is read once a chunk.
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
stored_record in_place_of(const stored_record& listed, const list_copy& copy,
                          const filler_bytes& filler) {
  stored_record changed = scramble_record(*copy.account, filler);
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
  const filler_bytes& filler = copy.filler.for_now();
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
      record = in_place_of(record, copy, filler);
    } else {
      rescramble_record(record, filler);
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
