// A whole list loaded from or stored at a path, the way the tool reads and writes it: for the
// tests, the fuzz targets and the benchmarks.
#ifndef QUORVEXCFG_STORED_LIST_H
#define QUORVEXCFG_STORED_LIST_H

#include <fstream>
#include <vector>

#include "accounts_file.h"
#include "record_copier.h"
#include "record_reader.h"
#include "scrambling.h"

// The file's records as stored; a last fragment that counts is completed with zero bytes. A
// missing file loads as an empty list.
inline bool load_stored(const char* path, std::vector<stored_record>& list) {
  accounts_file file;
  const open_result opened = open_accounts(path, write_lock::none, {}, file);
  list.clear();
  if (opened != open_result::opened && opened != open_result::missing) return false;
  return read_in_chunks(file, [&list](std::span<stored_record> records) {
    list.insert(list.end(), records.begin(), records.end());
  });
}

// The file's records restored.
inline bool load_list(const char* path, std::vector<email_data>& list) {
  std::vector<stored_record> stored;
  list.clear();
  if (!load_stored(path, stored)) return false;
  for (const stored_record& record : stored) list.push_back(restore_record(record));
  return true;
}

// The file rewritten as add and remove rewrite it, every record kept.
inline bool rewrite_list(const char* path) {
  accounts_file file;
  const open_result opened = open_accounts(path, write_lock::always, {}, file);
  if (opened != open_result::opened && opened != open_result::missing) return false;
  const auto keep = [](const stored_record&) { return record_fate::keep; };
  return write_data_to_file(file, keep, nullptr) == store_result::ok;
}

// list stored: its records scrambled into the file, which is then rewritten as the tool
// rewrites it, so that what is on disk in the end comes from the tool's own writing.
inline bool store_list(const char* path, const std::vector<email_data>& list) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const email_data& account : list) {
      out.write(scramble_record(account, {}).data(), record_size);
    }
    if (!out.flush()) return false;
  }
  return rewrite_list(path);
}

#endif
