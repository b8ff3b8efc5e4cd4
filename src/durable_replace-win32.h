// Putting the new list in the old one's place on Windows, in the order that makes it last:
// its bytes on disk before any name stands for it. The calls are a disk's: the system's own
// (system_disk), or in the tests one that records them and makes them fail.
#ifndef QUORVEXCFG_DURABLE_REPLACE_WIN32_H
#define QUORVEXCFG_DURABLE_REPLACE_WIN32_H

#include <windows.h>

#include <string>

#include "accounts_file-win32.h"
#include "accounts_file.h"

struct system_disk {
  // The file's bytes on disk (FlushFileBuffers).
  static bool flush(HANDLE file);
  // The open temporary file renamed over the list at path, even where others hold the list
  // open; false where the system cannot (older Windows, FAT, Wine).
  static bool replace_open_file(HANDLE temporary, const std::wstring& path);
  // The closed temporary file moved over the list, written through: the error, if it failed.
  static DWORD move_into_place(const std::wstring& from, const std::wstring& to);
};

template <class disk>
bool put_in_place(disk& on, accounts_file& file, replacement& out) {
  found_file& held = *file.found;
  temporary_file& temporary = *out.temporary;
  // This run's own reading handle goes first, whatever the system's rules for sharing.
  held.file = unique_handle();
  if (!on.flush(temporary.file.get())) return failed(out.why, temporary.name);
  const bool replaced = on.replace_open_file(temporary.file.get(), held.path);
  if (!temporary.file.close_now() && !replaced) return failed(out.why, temporary.name);
  if (!replaced) {
    const DWORD error = on.move_into_place(temporary.path, held.path);
    if (error != ERROR_SUCCESS) {
      out.why = {file.name, {}, error};
      return false;
    }
  }
  temporary.path.clear();
  return true;
}

#endif
