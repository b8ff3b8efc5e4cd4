// Putting a new accounts file in place of the old one so that no crash, failure or second
// run can leave it half written: a temporary file beside it, flushed to disk, renamed over
// it, and the folder flushed so that the rename lasts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "accounts_file.h"

replacement::~replacement() {
  if (file >= 0) close(static_cast<int>(file));
  if (!temporary.empty()) unlinkat(static_cast<int>(folder), temporary.c_str(), 0);
}

namespace {

// A temporary file left by a killed run is stale, as only the holder of the write lock
// writes one; it is removed. A link in its place is not: nothing is created through one.
bool clear_the_way(int folder, const char* name) {
  struct stat status;
  if (fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  return !S_ISLNK(status.st_mode) && unlinkat(folder, name, 0) == 0;
}

// The new file keeps the old one's permission bits and group when the old file belongs to
// the user running the tool or to the folder's owner, and root keeps its owner too, so that
// root never takes a user's list away from them. Any other file may have been planted by
// someone who wants to read the passwords, so the new one is then owner-only, as is a first
// file and one whose group cannot be kept.
bool set_owner_and_bits(const accounts_file& old, int fd) {
  struct stat file;
  struct stat holder;
  if (old.file < 0 || old.placeholder) return fchmod(fd, 0600) == 0;
  if (fstat(static_cast<int>(old.file), &file) != 0) return false;
  if (fstat(static_cast<int>(old.folder), &holder) != 0) return false;
  const uid_t user = geteuid();
  if (file.st_uid != user && file.st_uid != holder.st_uid) return fchmod(fd, 0600) == 0;
  const uid_t owner = user == 0 ? file.st_uid : static_cast<uid_t>(-1);
  if (fchown(fd, owner, file.st_gid) != 0) return errno == EPERM && fchmod(fd, 0600) == 0;
  return fchmod(fd, file.st_mode & 07777) == 0;
}

// Makes the rename last. The new file is in place by now and nothing can undo that, so only
// a flush that fails for real counts. A folder that cannot be opened for it (one that may be
// written but not read) is like a file system that cannot flush folders at all.
bool flush_folder(int folder) {
  const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  const bool flushed = fsync(fd) == 0 || errno == EINVAL;
  close(fd);
  return flushed;
}

}  // namespace

bool begin_replacement(const accounts_file& file, replacement& out) {
  if (file.folder < 0) return false;
  const int folder = static_cast<int>(file.folder);
  const std::string temporary = file.name + ".tmp";
  if (!clear_the_way(folder, temporary.c_str())) return false;
  // O_EXCL never follows a link, not even one planted since the check above.
  out.file =
      openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out.file < 0) return false;
  out.folder = file.folder;
  out.temporary = temporary;
  return set_owner_and_bits(file, static_cast<int>(out.file));
}

bool write_replacement(replacement& out, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(static_cast<int>(out.file), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool finish_replacement(accounts_file& file, replacement& out) {
  const int fd = static_cast<int>(out.file);
  out.file = -1;
  const bool synced = fsync(fd) == 0;
  if (close(fd) != 0 || !synced) return false;
  const int folder = static_cast<int>(file.folder);
  if (renameat(folder, out.temporary.c_str(), folder, file.name.c_str()) != 0) return false;
  out.temporary.clear();
  return flush_folder(folder);
}
