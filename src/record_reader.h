// Reading the accounts file's records as they are stored.
#ifndef QUORVEXCFG_RECORD_READER_H
#define QUORVEXCFG_RECORD_READER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "stored_record.h"

struct accounts_file;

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

#endif
