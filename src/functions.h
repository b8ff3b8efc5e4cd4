// The account, the scrambling of its text fields, and the accounts file read and copied a
// chunk at a time (the record's layout is stored_record.h; the file on disk,
// accounts_file.h). The companion mail filter reads the same file, so every byte is an
// interface.
#ifndef QUORVEXCFG_FUNCTIONS_H
#define QUORVEXCFG_FUNCTIONS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "stored_record.h"

struct accounts_file;

// One mailbox account; the fields are in the order of the stored record.
struct email_data {
  text_field server;
  std::int32_t port;
  text_field user;
  text_field password;
  std::int32_t limit;
};

void init_email_data(email_data& record);

// A record draws at most 49 filler bytes for each of its three text fields.
constexpr std::size_t max_filler = 3 * (text_field_size - 1);
using filler_bytes = std::array<char, max_filler>;

// The filler that srand(seed) followed by one rand() per byte gives: rand() % 94 + 32.
filler_bytes draw_filler(unsigned seed);

// Scrambles the three text fields in place, taking filler bytes from the start of filler.
void obfuscate_data(email_data& record, const filler_bytes& filler);

// Restores the three text fields in place.
void unobfuscate_data(email_data& record);

// True when the record's scrambled form reads back as it is: no scrambled character
// becomes a zero byte. Only characters outside 1 to 127 can fail this.
bool survives_scrambling(const email_data& record);

email_data restore_record(const stored_record& record);
stored_record scramble_record(const email_data& account, const filler_bytes& filler);

// Gives record what scramble_record(restore_record(record), filler) gives, in place. A
// record whose fields read back at the lengths they are stored at (all but broken ones)
// keeps its stored text and takes the filler anew, which is all that scrambling it again
// would change; the rest are restored and scrambled again.
void rescramble_record(stored_record& record, const filler_bytes& filler);

// The reader: a file's records a chunk at a time, as they are stored, so that a list of any
// length takes little memory. Each reader starts at the beginning of the file, and a read
// that fails leaves its reason in it.
struct record_reader {
  explicit record_reader(accounts_file& from) : file(from) {}
  accounts_file& file;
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
  failed,  // reading failed
};

// The next records of the file as they are stored. At the end of the file, a last fragment
// long enough to count as a record (one that reaches into the limit) comes completed with
// zero bytes, which is what its limit reads them as. The records stay valid, and may be
// changed, until the next call. A missing file has none. Memory that runs out is
// std::bad_alloc, for the edge of the run.
read_step read_data_from_file(record_reader& reader, std::span<stored_record>& records);

// The one loop of every reader of the list: hands each chunk of the file's records to use,
// as read_data_from_file gives them, from the first to the last. False when reading fails
// (the file's why says why); the chunks before have been handed out. use may change the
// records it is given.
template <class chunk_use>
bool read_in_chunks(accounts_file& file, chunk_use&& use) {
  record_reader reader{file};
  for (;;) {
    std::span<stored_record> records;
    const read_step step = read_data_from_file(reader, records);
    if (step == read_step::failed) return false;
    use(records);
    if (step == read_step::end) return true;
  }
}

// What becomes of a listed record as the list is copied into a new file.
enum class record_fate {
  keep,       // copied, scrambled again
  leave_out,  // not copied
  replace,    // the first such record gives its place to the account that is written
  give_up,    // no new file after all
};
using record_fates = std::function<record_fate(const stored_record&)>;

// Where the copier writes the account it is given.
enum class account_place {
  last,                    // after the last record kept
  in_place,                // in place of the first listed record whose fate is replace
  in_place_keeping_limit,  // the same, with that record's limit
};

enum class store_result {
  ok,
  given_up,    // a record's fate was give_up: the old file is kept, nothing of a new one
  not_found,   // no record gave its place to the account: the old file is kept, as given up
  unreadable,  // the old file could not be read
  unwritable,  // the new file could not be written
  busy,        // other programs kept putting new lists in place for all the time allowed
};

// The copier: puts a new file in place of the old one, made of the old file's records whose
// fate is keep, each scrambled again (rescramble_record), and of the account, if there is
// one, scrambled, where place says: after them, or in place of the first record whose fate is
// replace (replace counts only there; every record after that one is kept, its fate not
// asked). The old file is read a chunk at a time as the new one is written, so that a list
// of any length takes little memory. A record whose fate is give_up ends the copy, and so
// does a list in which the account found no place: the old file is kept. The old file is
// always read to its end, even once the new one cannot be written or is given up, so that a
// file that cannot be read is told first and a record that gives up is found in any case.
// The file layer puts it in place (replace_accounts), and starts the copy over on a list
// that another program put in place meanwhile. The file must be open for a change, with the
// write lock held. Where the
// result is a failure, the file's why says what failed and why. Memory that runs out is
// std::bad_alloc, as for reading.
store_result write_data_to_file(accounts_file& file, const record_fates& fate,
                                const email_data* account,
                                account_place place = account_place::last);

#endif
