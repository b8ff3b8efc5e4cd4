#include "record_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "accounts_file.h"

namespace {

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
}  // namespace

read_step read_data_from_file(record_reader& reader, std::span<stored_record>& records) {
  records = {};
  if (reader.ended) return read_step::end;
  return read_chunk(reader, records);
}
