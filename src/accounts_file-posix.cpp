// Which file a run may use, the write lock on it, and reading it. The folder may be shared
// with others, so only what nobody else can have planted decides which file is used
// (README, Security): the path is walked a name at a time, and only the file found is read.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "accounts_file.h"
#include "descriptor-posix.h"

namespace {

constexpr int most_links = 40;

enum class found {
  file,     // a regular file
  missing,  // nothing by that name
  refused,  // anything else, or a link that is not followed
  changed,  // the name stood for another file by the time it was opened
  leased,   // another program holds a lease on the file and has been asked to let go
};

// Where a walk ended: the folder that holds the last name, and what the name stands for,
// opened for lookups only (no read, and no side effect, whatever it is).
struct place {
  descriptor folder;  // none when a folder on the way is missing
  std::string name;
  descriptor file;  // held open so that its inode cannot be reused while it is compared
  struct stat file_status {};
  struct stat start_status {};  // of the folder the walk started in
};

descriptor look_up(int folder, const char* name) {
  return descriptor(openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

descriptor root_or_here(std::string_view path) {
  return descriptor(open(path.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

bool is_same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A link is followed only when nobody but the user running the tool or root can have made
// it, and it has no second name that someone else may have given it elsewhere.
bool may_follow(const struct stat& link) {
  return (link.st_uid == geteuid() || link.st_uid == 0) && link.st_nlink == 1;
}

// Puts the names of path in front of those still to walk, which are kept last first. A
// path that ends in a slash names a folder, as though it ended in "/.".
void push_names(std::vector<std::string>& pending, std::string_view path) {
  std::vector<std::string> names;
  for (std::size_t start = 0; start < path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) names.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (path.ends_with('/')) names.emplace_back(".");
  pending.insert(pending.end(), names.rbegin(), names.rend());
}

bool read_link(int link, std::string& target) {
  std::array<char, 4096> text;
  const ssize_t length = readlinkat(link, "", text.data(), text.size());
  if (length <= 0 || static_cast<std::size_t>(length) == text.size()) return false;
  target.assign(text.data(), static_cast<std::size_t>(length));
  return true;
}

// Takes the walk into a link: its names go in front, and an absolute one starts again from
// the root. The link was opened itself, so what is read is the link that was checked.
bool follow(place& at, const descriptor& link, const struct stat& status, int& links,
            std::vector<std::string>& pending) {
  std::string target;
  if (++links > most_links || !may_follow(status)) return false;
  if (!read_link(link.get(), target)) return false;
  if (target.starts_with('/')) at.folder = root_or_here(target);
  push_names(pending, target);
  return at.folder.get() >= 0;
}

// Walks path to the name it finally stands for.
found locate(const char* path, place& at) {
  std::vector<std::string> pending;
  push_names(pending, path);
  at.folder = root_or_here(path);
  if (at.folder.get() < 0 || fstat(at.folder.get(), &at.start_status) != 0) return found::refused;
  for (int links = 0; !pending.empty();) {
    at.name = std::move(pending.back());
    pending.pop_back();
    descriptor next = look_up(at.folder.get(), at.name.c_str());
    struct stat status;
    if (next.get() < 0) {
      if (errno != ENOENT) return found::refused;
      if (!pending.empty()) at.folder = descriptor();
      return found::missing;
    }
    if (fstat(next.get(), &status) != 0) return found::refused;
    if (S_ISLNK(status.st_mode)) {
      if (!follow(at, next, status, links, pending)) return found::refused;
    } else if (pending.empty()) {
      at.file = std::move(next);
      at.file_status = status;
      return S_ISREG(status.st_mode) ? found::file : found::refused;
    } else if (S_ISDIR(status.st_mode)) {
      at.folder = std::move(next);
    } else {
      return found::refused;
    }
  }
  return found::refused;  // the path named only the folder it started from
}

// The located file itself, opened again through /proc to be read, so that what stands under
// its name by now does not matter. Without /proc the name is opened, and the caller checks
// that it is still the same file.
descriptor open_located(const place& at) {
  const std::string itself = "/proc/self/fd/" + std::to_string(at.file.get());
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  descriptor file(open(itself.c_str(), flags));
  if (file.get() >= 0 || errno != ENOENT) return file;
  return descriptor(openat(at.folder.get(), at.name.c_str(), flags | O_NOFOLLOW));
}

// Opens the located file to be read. A lease held by another program makes the open fail
// at once (it is non-blocking), and asks the holder to let go.
found open_to_read(const place& at, descriptor& file, std::uint64_t& size) {
  file = open_located(at);
  if (file.get() < 0) {
    if (errno == EWOULDBLOCK) return found::leased;
    return errno == ENOENT || errno == ELOOP ? found::changed : found::refused;
  }
  struct stat opened;
  if (fstat(file.get(), &opened) != 0) return found::refused;
  size = static_cast<std::uint64_t>(opened.st_size);
  return is_same_file(opened, at.file_status) ? found::file : found::changed;
}

found find_once(const char* path, accounts_file& out) {
  place at;
  found kind = locate(path, at);
  descriptor file;
  if (kind == found::file) kind = open_to_read(at, file, out.size);
  if (kind == found::file || kind == found::missing) {
    out.start_folder = at.start_status;
    out.folder = std::move(at.folder);
    out.file = std::move(file);
    out.name = std::move(at.name);
  }
  return kind;
}

void pause_briefly() {
  const timespec pause{0, 10'000'000};
  nanosleep(&pause, nullptr);
}

// The name must still stand for the open file: once the lock is held, since another run may
// have put a new file in place while this one waited, and before a placeholder goes. The
// size is taken anew, as it may have changed meanwhile.
bool still_in_place(const descriptor& folder, const std::string& name, const descriptor& file,
                    std::uint64_t& size) {
  struct stat now;
  struct stat opened;
  if (fstatat(folder.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      fstat(file.get(), &opened) != 0) {
    return false;
  }
  size = static_cast<std::uint64_t>(opened.st_size);
  return is_same_file(now, opened);
}

bool still_in_place(accounts_file& file) {
  return still_in_place(file.folder, file.name, file.file, file.size);
}

// Where there is no file, an empty one is made to hold the lock: the file that the run is
// about to write does not exist yet, and a folder lock would need a folder that may be read.
// Others see an empty list in it, as they would see in no file at all.
bool make_placeholder(accounts_file& file) {
  file.file = descriptor(create_owner_only(file.folder.get(), file.name.c_str(), O_RDONLY));
  return file.file.is_open();
}

// Only while the lock is held does the placeholder become this run's to remove: no other run
// can then be about to put its new file in that place.
void keep_for_removal(accounts_file& file) {
  file.made.folder = file.folder.duplicate();
  file.made.name = file.name;
  file.made.file = file.file.duplicate();
}

enum class lock_step { held, moved, busy, failed };

// Locks the file itself, so that whoever may read the list can take the lock and no lock
// file is ever left behind.
lock_step lock_found(accounts_file& file, std::chrono::steady_clock::time_point deadline) {
  if (!file.folder.is_open()) return lock_step::failed;  // a folder on the way is missing
  const bool creating = !file.file.is_open();
  if (creating && !make_placeholder(file)) {
    return errno == EEXIST ? lock_step::moved : lock_step::failed;
  }
  while (flock(file.file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return lock_step::failed;
    if (std::chrono::steady_clock::now() >= deadline) return lock_step::busy;
    pause_briefly();
  }
  if (creating) keep_for_removal(file);
  return still_in_place(file) ? lock_step::held : lock_step::moved;
}

bool takes_the_lock(write_lock lock, const accounts_file& file) {
  return lock == write_lock::always || (lock == write_lock::if_file_exists && file.file.is_open());
}

}  // namespace

placeholder::placeholder(placeholder&& other) noexcept
    : folder(std::move(other.folder)),
      name(std::exchange(other.name, {})),
      file(std::move(other.file)) {}

placeholder& placeholder::operator=(placeholder&& other) noexcept {
  if (this != &other) {
    placeholder gone(std::move(*this));
    folder = std::move(other.folder);
    name = std::exchange(other.name, {});
    file = std::move(other.file);
  }
  return *this;
}

placeholder::~placeholder() {
  std::uint64_t size = 0;
  if (file.is_open() && still_in_place(folder, name, file, size) && size == 0) {
    unlinkat(folder.get(), name.c_str(), 0);
  }
}

// Each new file that another run puts in place while this one looks is waiting too, as is a
// lease; all of it within patience.
open_result open_accounts(const char* path, write_lock lock, std::chrono::milliseconds patience,
                          accounts_file& file) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  do {
    accounts_file now;
    const found kind = find_once(path, now);
    if (kind == found::refused) return open_result::refused;
    if (kind == found::leased) pause_briefly();
    if (kind == found::changed || kind == found::leased) continue;
    if (takes_the_lock(lock, now)) {
      const lock_step step = lock_found(now, deadline);
      if (step == lock_step::moved) continue;
      if (step == lock_step::busy) return open_result::busy;
      if (step == lock_step::failed) return open_result::unlockable;
    }
    const bool missing = !now.file.is_open() || now.made.file.is_open();
    file = std::move(now);
    return missing ? open_result::missing : open_result::opened;
  } while (std::chrono::steady_clock::now() < deadline);
  return open_result::busy;
}

std::ptrdiff_t read_accounts(const accounts_file& file, std::uint64_t offset,
                             std::span<char> buffer) {
  std::size_t got = 0;
  while (file.file.is_open() && got < buffer.size()) {
    const ssize_t now = pread(file.file.get(), buffer.data() + got, buffer.size() - got,
                              static_cast<off_t>(offset + got));
    if (now < 0 && errno == EINTR) continue;
    if (now < 0) return -1;
    if (now == 0) break;
    got += static_cast<std::size_t>(now);
  }
  return static_cast<std::ptrdiff_t>(got);
}
