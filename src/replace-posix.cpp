// Putting a new accounts file in place of the old one so that no crash, failure or second
// run can leave it half written: a temporary file beside it, flushed to disk, renamed over
// it, and the folder flushed so that the rename lasts.
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "accounts_file.h"
#include "descriptor-posix.h"

replacement::~replacement() {
  if (!temporary.empty()) unlinkat(folder, temporary.c_str(), 0);
}

namespace {

constexpr std::string_view hex_digits = "0123456789abcdef";

// Where "<name>.tmp" is taken by something that cannot be removed, the new file gets a name
// of its own: this, then 16 random hexadecimal digits.
std::string other_names_start(const std::string& name) {
  return name + ".tmp-";
}

bool is_other_name(std::string_view entry, std::string_view start) {
  if (entry.size() != start.size() + 16 || !entry.starts_with(start)) return false;
  return entry.find_first_not_of(hex_digits, start.size()) == std::string_view::npos;
}

std::string random_other_name(const std::string& name) {
  std::array<std::uint8_t, 8> random{};
  if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) return {};
  std::string out = other_names_start(name);
  for (const std::uint8_t byte : random) {
    out += hex_digits[byte >> 4];
    out += hex_digits[byte & 15];
  }
  return out;
}

// Only the holder of the write lock writes a new file, so a temporary file under another
// name is a killed run's, and goes; one that cannot be removed stays, as do folders and
// links. A folder that cannot be listed keeps them all.
void remove_left_over_names(int folder, const std::string& name) {
  const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* const entries = fdopendir(listing);
  if (entries == nullptr) {
    close(listing);
    return;
  }
  const std::string start = other_names_start(name);
  while (const dirent* entry = readdir(entries)) {
    struct stat status;
    if (is_other_name(entry->d_name, start) &&
        fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode)) {
      unlinkat(folder, entry->d_name, 0);
    }
  }
  closedir(entries);
}

enum class way { clear, blocked, failed };

// A regular file at "<name>.tmp" is a killed run's, and goes. Anything else there, or a
// file that may not be removed (another user's in a sticky folder), is left as it is.
way clear_the_way(int folder, const char* name) {
  struct stat status;
  if (fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? way::clear : way::failed;
  }
  if (!S_ISREG(status.st_mode)) return way::blocked;
  return unlinkat(folder, name, 0) == 0 ? way::clear : way::blocked;
}

// The new file as "<name>.tmp", or where that is in the way, under a name of its own. Made
// only where nothing is in its place (O_EXCL, which follows no link, not even one planted
// since the check), so that nothing is ever written through something planted.
bool create_temporary(int folder, const std::string& name, replacement& out) {
  std::string temporary = name + ".tmp";
  const way at_tmp = clear_the_way(folder, temporary.c_str());
  if (at_tmp == way::failed) return false;
  if (at_tmp == way::blocked) temporary = random_other_name(name);
  for (int attempt = 0; attempt < 100 && !temporary.empty(); ++attempt) {
    out.file = descriptor(create_owner_only(folder, temporary.c_str(), O_WRONLY));
    if (out.file.is_open()) {
      out.temporary = std::move(temporary);
      return true;
    }
    if (errno != EEXIST) return false;
    temporary = random_other_name(name);
  }
  return false;
}

// Who may read the new list: the old file's owner, group and bits where nobody else can
// have put that file there, else the runner's alone (the four cases of README, Security).
// It comes once the data is written, as a write by anyone but root clears the set-user-ID
// and set-group-ID bits.
bool set_owner_and_bits(const accounts_file& old, int fd) {
  struct stat file;
  struct stat holder;
  if (!old.file.is_open() || old.made.file.is_open()) return fchmod(fd, 0600) == 0;
  if (fstat(old.file.get(), &file) != 0) return false;
  if (fstat(old.folder.get(), &holder) != 0) return false;
  const uid_t user = geteuid();
  const bool root = user == 0;
  const bool in_start_folder =
      holder.st_dev == old.start_folder.st_dev && holder.st_ino == old.start_folder.st_ino;
  const uid_t keep_owner = root ? file.st_uid : static_cast<uid_t>(-1);
  mode_t bits;
  gid_t group;
  if (file.st_uid == user ||
      (root && holder.st_uid == file.st_uid && (holder.st_mode & (S_IWGRP | S_IWOTH)) == 0)) {
    bits = file.st_mode & 07777;
    group = file.st_gid;
  } else if (in_start_folder && (holder.st_mode & S_IWGRP) != 0 && file.st_uid == holder.st_uid &&
             file.st_gid == holder.st_gid) {
    bits = file.st_mode & 0770;
    group = holder.st_gid;
  } else {
    return fchmod(fd, 0600) == 0;
  }
  if (fchown(fd, keep_owner, group) != 0) return !root && errno == EPERM && fchmod(fd, 0600) == 0;
  return fchmod(fd, bits) == 0;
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
  if (!file.folder.is_open()) return false;
  out.folder = file.folder.get();
  remove_left_over_names(out.folder, file.name);
  return create_temporary(out.folder, file.name, out);
}

bool write_replacement(replacement& out, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(out.file.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool finish_replacement(accounts_file& file, replacement& out) {
  const bool ready = set_owner_and_bits(file, out.file.get()) && fsync(out.file.get()) == 0;
  if (!out.file.close_now() || !ready) return false;
  if (renameat(out.folder, out.temporary.c_str(), out.folder, file.name.c_str()) != 0) {
    return false;
  }
  out.temporary.clear();
  return flush_folder(out.folder);
}
