// Whether a name in a folder still stands for a file the run holds, and removing it only then.
#ifndef QUORVEXCFG_SAME_FILE_POSIX_H
#define QUORVEXCFG_SAME_FILE_POSIX_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

inline bool is_same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether name in folder, not followed if a link, stands for the file whose status this is.
inline bool still_names(int folder, const std::string& name, const struct stat& status) {
  struct stat now;
  return fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && is_same_file(now, status);
}

// Removes name from folder while it still stands for that file, so that whatever someone
// else put under the name stays (a moment remains between the two, which no call closes).
inline void remove_if_still(int folder, const std::string& name, const struct stat& status) {
  if (still_names(folder, name, status)) unlinkat(folder, name.c_str(), 0);
}

#endif
