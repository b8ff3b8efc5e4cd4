#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string>

#include "save.h"

namespace {

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that path finally names, so that a symbolic link stays a link. Empty when the
// links cannot be followed (a loop, or one that cannot be read).
std::string follow_links(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::array<char, 4096> target;
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return errno == EINVAL || errno == ENOENT ? path : std::string();
    if (static_cast<std::size_t>(length) == target.size()) return {};
    std::string next(target.data(), static_cast<std::size_t>(length));
    path = next.front() == '/' || path.find('/') == std::string::npos
               ? next
               : directory_of(path) + "/" + next;
  }
  return {};
}

// The new file gets the old one's permission bits; a first file stays owner-only as
// mkstemp made it.
bool copy_mode(const std::string& from, int fd) {
  struct stat old_file;
  if (stat(from.c_str(), &old_file) != 0) return errno == ENOENT;
  return fchmod(fd, old_file.st_mode & 07777) == 0;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Makes the rename itself durable. A file system that cannot flush a directory says
// EINVAL; there is nothing more to do there.
bool sync_directory(const std::string& directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0 || errno == EINVAL;
  return close(fd) == 0 && synced;
}

}  // namespace

bool replace_file(const char* path, std::string_view bytes) {
  const std::string target = follow_links(path);
  if (target.empty()) return false;
  std::string temporary = target + ".tmp-XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  bool written = copy_mode(target, fd) && write_all(fd, bytes) && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  if (!written || std::rename(temporary.c_str(), target.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return sync_directory(directory_of(target));
}
