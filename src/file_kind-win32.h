// What Windows says of a name: nothing there, or what kind of entry stands there.
#ifndef QUORVEXCFG_FILE_KIND_WIN32_H
#define QUORVEXCFG_FILE_KIND_WIN32_H

#include <windows.h>

inline bool is_missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Neither a folder, a reparse point (a symbolic link, a junction, a mount point) nor a device.
inline bool is_plain_file(DWORD attributes) {
  constexpr DWORD not_plain =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  return (attributes & not_plain) == 0;
}

#endif
