// A whole list loaded from or stored at a path, as one run of the tool does it: for the
// tests, the fuzz targets and the benchmarks.
#ifndef QUORVEXCFG_STORED_LIST_H
#define QUORVEXCFG_STORED_LIST_H

#include <vector>

#include "accounts_file.h"
#include "functions.h"

// A missing file loads as an empty list.
inline bool load_list(const char* path, std::vector<email_data>& list) {
  accounts_file file;
  const open_result opened = open_accounts(path, file_use::read, {}, file);
  list.clear();
  if (opened != open_result::opened && opened != open_result::missing) return false;
  return read_data_from_file(file, list) == store_result::ok;
}

inline bool store_list(const char* path, const std::vector<email_data>& list) {
  accounts_file file;
  const open_result opened = open_accounts(path, file_use::change, {}, file);
  if (opened != open_result::opened && opened != open_result::missing) return false;
  return write_data_to_file(file, list) == store_result::ok;
}

#endif
