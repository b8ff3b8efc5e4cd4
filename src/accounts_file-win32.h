// What a run holds, on Windows, of the accounts file it found and of the temporary file
// beside it (accounts_file.h).
#ifndef QUORVEXCFG_ACCOUNTS_FILE_WIN32_H
#define QUORVEXCFG_ACCOUNTS_FILE_WIN32_H

#include <string>

#include "handle-win32.h"

struct found_file {
  std::wstring path;   // as given
  unique_handle file;  // none when there is no file
  unique_handle lock;  // on "<path>.lock" beside the file, for a change
};

// One never finished is removed when it goes.
struct temporary_file {
  unique_handle file;
  std::wstring path;  // none once it has taken the list's place
  std::string name;   // the same, as standard error calls it
  temporary_file() = default;
  temporary_file(const temporary_file&) = delete;
  temporary_file& operator=(const temporary_file&) = delete;
  ~temporary_file();
};

#endif
