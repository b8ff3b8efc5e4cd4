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

// What stands at a name, by the attributes that the system gave for it, or where it gave
// none (INVALID_FILE_ATTRIBUTES) the error it gave instead.
enum class file_kind {
  none,        // nothing, nor a folder on the way
  plain_file,  // a file to open as itself
  other,       // a folder, a reparse point or a device
  unknown,     // the name could not be looked at
};

inline file_kind kind_by_attributes(DWORD attributes, DWORD error) {
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return is_missing(error) ? file_kind::none : file_kind::unknown;
  }
  return is_plain_file(attributes) ? file_kind::plain_file : file_kind::other;
}

#endif
