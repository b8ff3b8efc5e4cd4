#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string>

#include "save.h"

write_lock::~write_lock() {
  if (handle >= 0) close(static_cast<int>(handle));
}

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

// A killed run may have left the temporary file; it is only ever written under the lock,
// so whatever is there is stale.
int create_temporary(const std::string& temporary) {
  if (unlink(temporary.c_str()) != 0 && errno != ENOENT) return -1;
  return open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

// The new file gets the old one's permission bits; a first file stays owner-only.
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
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0 || errno == EINVAL;
  return close(fd) == 0 && synced;
}

void pause_briefly() {
  const timespec pause{0, 10'000'000};
  nanosleep(&pause, nullptr);
}

}  // namespace

bool replace_file(const char* path, std::string_view bytes) {
  const std::string target = follow_links(path);
  if (target.empty()) return false;
  const std::string temporary = target + ".tmp";
  const int fd = create_temporary(temporary);
  if (fd < 0) return false;
  bool written = copy_mode(target, fd) && write_all(fd, bytes) && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  if (!written || std::rename(temporary.c_str(), target.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return sync_directory(directory_of(target));
}

lock_result lock_for_writing(const char* path, std::chrono::milliseconds patience,
                             write_lock& lock) {
  const std::string target = follow_links(path);
  if (target.empty()) return lock_result::failed;
  const int fd = open((target + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return lock_result::failed;
  lock.handle = fd;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return lock_result::failed;
    if (std::chrono::steady_clock::now() >= deadline) return lock_result::busy;
    pause_briefly();
  }
  return lock_result::held;
}
