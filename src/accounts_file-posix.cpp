// Which file a run may use, the write lock on it, and reading it. The folder may be shared
// with others, so only what nobody else can have planted decides which file is used
// (quorvexcfg-security(7)): the path is walked a name at a time (walk-posix.h), and only the file
// found is read. For a change, what the walk saw and what the file shows decide who will own
// and may read the new list (trust-posix.h), before anything is made.
#include "accounts_file-posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "accounts_file.h"
#include "acl_attributes-posix.h"
#include "descriptor-posix.h"
#include "membership-posix.h"
#include "own_file-posix.h"
#include "same_file-posix.h"
#include "walk-posix.h"

namespace {

enum class find_result {
  file,                // a regular file
  missing,             // nothing by that name
  refused,             // anything else, or a link that is not followed
  replaced_meanwhile,  // the name stood for another file by the time it was opened
  leased,              // another program holds a lease on the file and has been asked to let go
};

bool is_change(write_lock lock) {
  return lock != write_lock::none;
}

// The located file itself, opened again through /proc, so that what stands under its name by
// now does not matter. Without /proc the name is opened (by_name), and the caller checks
// that it is still the same file.
descriptor open_located(const walked_place& at, int access, bool& by_name) {
  const std::string itself = path_through_proc(at.file.get());
  const int flags = access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  descriptor file(open(itself.c_str(), flags));
  by_name = file.get() < 0 && errno == ENOENT;
  if (!by_name) return file;
  return descriptor(openat(at.folder.get(), at.name.c_str(), flags | O_NOFOLLOW));
}

// A change locks through a descriptor open for writing wherever the runner may write the
// file: on NFS, flock is carried out with POSIX locks, and an exclusive one needs it.
descriptor open_for(const walked_place& at, write_lock lock, bool& by_name) {
  if (!is_change(lock)) return open_located(at, O_RDONLY, by_name);
  descriptor file = open_located(at, O_RDWR, by_name);
  const bool may_not_write =
      errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY;
  if (file.get() < 0 && may_not_write) return open_located(at, O_RDONLY, by_name);
  return file;
}

// Opens the located file to be read. A lease held by another program makes the open fail
// at once (it is non-blocking), and asks the holder to let go.
find_result open_to_read(const walked_place& at, write_lock lock, descriptor& file,
                         std::uint64_t& size, reason& why) {
  bool by_name = false;
  file = open_for(at, lock, by_name);
  if (file.get() < 0) {
    if (errno == EWOULDBLOCK) return find_result::leased;
    if (errno == ENOENT || errno == ELOOP) return find_result::replaced_meanwhile;
    why = failed_call(at.name);
    return find_result::refused;
  }
  // Opened through /proc, it is the very file whose status the walk took a moment ago.
  struct stat opened = at.file_status;
  if (by_name && fstat(file.get(), &opened) != 0) {
    why = failed_call(at.name);
    return find_result::refused;
  }
  size = static_cast<std::uint64_t>(opened.st_size);
  return is_same_file(opened, at.file_status) ? find_result::file : find_result::replaced_meanwhile;
}

find_result find_once(const char* path, write_lock lock, accounts_file& out) {
  walked_place at;
  const walk_end end = walk_path(path, is_change(lock) ? gathered::all : gathered::for_links, at);
  out.why = at.why;
  if (end == walk_end::refused) return find_result::refused;
  find_result kind = end == walk_end::file ? find_result::file : find_result::missing;
  descriptor file;
  if (kind == find_result::file) kind = open_to_read(at, lock, file, out.size, out.why);
  if (kind == find_result::file || kind == find_result::missing) {
    found_file& held = *out.found;
    held.folder = std::move(at.folder);
    held.folder_name = std::move(at.folder_name);
    held.file = std::move(file);
    out.name = std::move(at.name);
    held.walk = std::move(at.walk);
    if (is_change(lock)) held.runner = at.runner ? std::move(*at.runner) : running_user();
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
                    struct stat& opened) {
  struct stat now;
  return fstatat(folder.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         fstat(file.get(), &opened) == 0 && is_same_file(now, opened);
}

bool still_in_place(accounts_file& file) {
  found_file& held = *file.found;
  const bool in_place = still_in_place(held.folder, file.name, held.file, held.status);
  file.size = static_cast<std::uint64_t>(held.status.st_size);
  return in_place;
}

// Decides who will own and may read the new list, from the walk, the old file (none where
// the run made the placeholder), and the folder's default ACL.
void plan_change(found_file& held) {
  held.readable_folder =
      descriptor(openat(held.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  list_facts facts{
      held.runner, held.walk, std::nullopt,
      read_folder_acl(held.readable_folder.get(), held.folder.get(), default_acl_attribute)};
  if (held.file.is_open()) {
    facts.old = old_list{held.status.st_uid, held.status.st_gid, held.status.st_mode,
                         read_acl(held.file.get(), access_acl_attribute)};
  }
  if (asks_old_owner_s_membership(facts)) {
    facts.old_owner_in_group = group_membership(facts.old->owner, facts.old->group);
  }
  held.plan = plan_new_list(facts);
}

// Only while the lock is held does the placeholder become this run's to remove: no other run
// can then be about to put its new file in that place.
void keep_for_removal(accounts_file& file) {
  found_file& held = *file.found;
  if (!placeholder_stays(held.walk, held.runner)) {
    held.made_placeholder.folder = held.folder.duplicate();
  }
  held.made_placeholder.name = file.name;
  held.made_placeholder.file = held.file.duplicate();
}

enum class lock_step { held, replaced_meanwhile, busy, failed };

// Where there is no file, an empty one is made to hold the lock: the file that the run is
// about to write does not exist yet, and a folder lock would need a folder that may be read.
// It is made locked, and with the owner and access that the new list will have, so that
// whoever will read the list can open it and wait for the lock, and a killed run leaves an
// empty list that they can use. Nothing is made where the new list could not be written.
lock_step make_placeholder(accounts_file& file) {
  found_file& held = *file.found;
  plan_change(held);
  if (held.plan.refused != refusal::none) {
    file.why = refusal_reason(file.name, held.plan.refused);
    return lock_step::failed;
  }
  own_file made;
  switch (place_own_file(held.folder.get(), file.name, held.plan, made, file.why)) {
    case placing::placed:
      break;
    case placing::taken:
      return lock_step::replaced_meanwhile;
    case placing::failed:
      return lock_step::failed;
  }
  held.file = std::move(made.file);
  held.status = made.status;
  keep_for_removal(file);
  return lock_step::held;
}

// Locks the file itself, so that whoever may read the list can take the lock and no lock
// file is ever left behind.
lock_step lock_found(accounts_file& file) {
  const found_file& held = *file.found;
  if (!held.folder.is_open()) return lock_step::failed;  // a folder on the way is missing
  if (!held.file.is_open()) return make_placeholder(file);
  while (flock(held.file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      file.why = failed_call(file.name);
      return lock_step::failed;
    }
    if (std::chrono::steady_clock::now() >= file.opened.time.deadline) {
      file.why = {file.name, busy_words(held_by_a_run, file.opened.time.patience)};
      return lock_step::busy;
    }
    pause_briefly();
  }
  return still_in_place(file) ? lock_step::held : lock_step::replaced_meanwhile;
}

// One try at finding the file as it was asked for, holding nothing yet.
accounts_file attempt_at(const opening& how) {
  accounts_file attempt;
  attempt.opened = how;
  attempt.found = std::make_unique<found_file>();
  return attempt;
}

bool takes_the_lock(write_lock lock, const accounts_file& file) {
  return lock == write_lock::always ||
         (lock == write_lock::if_file_exists && file.found->file.is_open());
}

}  // namespace

// Where anyone but the runner and root may change the folder, one of them may rename a list
// over the placeholder between the check that it is still the run's and its removal, which
// no call can make one step: there it stays, empty and usable.
bool placeholder_stays(std::span<const walked_folder> walk, const runner_ids& runner) {
  return walk.empty() || !changed_only_by(walk.back(), runner.user, runner);
}

accounts_file::accounts_file() = default;
accounts_file::accounts_file(accounts_file&&) noexcept = default;
accounts_file& accounts_file::operator=(accounts_file&&) noexcept = default;
accounts_file::~accounts_file() = default;

placeholder::~placeholder() {
  struct stat status;
  if (folder.is_open() && file.is_open() && still_in_place(folder, name, file, status) &&
      status.st_size == 0) {
    unlinkat(folder.get(), name.c_str(), 0);
  }
}

// Each new file that another run puts in place while this one looks is waiting too, as is a
// lease; all of it within the time allowed. A file that stays busy is told by what kept it
// so: new files put in its place, where more than one was (each then held in turn), else the
// lease or the lock: one new file after a long hold is the hold's doing.
open_result open_accounts_within(const char* path, write_lock lock, time_allowed time,
                                 accounts_file& file) {
  file.opened = {path, lock, time};
  int replaced_meanwhile = 0;  // times
  bool leased = false;
  do {
    accounts_file now = attempt_at(file.opened);
    const find_result kind = find_once(path, lock, now);
    if (kind == find_result::refused) {
      file.why = std::move(now.why);
      return open_result::refused;
    }
    if (kind == find_result::replaced_meanwhile) ++replaced_meanwhile;
    leased = leased || kind == find_result::leased;
    if (kind == find_result::leased) pause_briefly();
    if (kind == find_result::replaced_meanwhile || kind == find_result::leased) continue;
    if (takes_the_lock(lock, now)) {
      const bool existing = now.found->file.is_open();
      const lock_step step = lock_found(now);
      if (step == lock_step::replaced_meanwhile) {
        ++replaced_meanwhile;
        continue;
      }
      if (step == lock_step::busy && replaced_meanwhile > 1) break;
      if (step == lock_step::busy || step == lock_step::failed) {
        file.why = std::move(now.why);
        return step == lock_step::busy ? open_result::busy : open_result::unlockable;
      }
      // A locked list is one that a change may replace: who will own and may read the new
      // one is decided now, whatever the run then does.
      if (existing) plan_change(*now.found);
    }
    const bool missing = !now.found->file.is_open() || now.found->made_placeholder.file.is_open();
    file = std::move(now);
    return missing ? open_result::missing : open_result::opened;
  } while (std::chrono::steady_clock::now() < time.deadline);
  const std::string_view kept_busy_by = replaced_meanwhile > 1 ? kept_replaced
                                        : leased ? "another program held a lease on it"
                                                 : held_by_a_run;
  file.why = {path, busy_words(kept_busy_by, time.patience)};
  return open_result::busy;
}

std::ptrdiff_t read_accounts(accounts_file& file, std::uint64_t offset, std::span<char> buffer) {
  std::size_t got = 0;
  const int fd = file.found ? file.found->file.get() : -1;
  while (fd >= 0 && got < buffer.size()) {
    const ssize_t now =
        pread(fd, buffer.data() + got, buffer.size() - got, static_cast<off_t>(offset + got));
    if (now < 0 && errno == EINTR) continue;
    if (now < 0) {
      file.why = failed_call(file.name);
      return -1;
    }
    if (now == 0) break;
    got += static_cast<std::size_t>(now);
    // Short at the size the file had when it was opened or locked, the read has met the end:
    // another would only say so. Short before it, as some file systems read, it goes on.
    if (got < buffer.size() && offset + got >= file.size) break;
  }
  return static_cast<std::ptrdiff_t>(got);
}
