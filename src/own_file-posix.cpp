// Files of the run's own, made so that nobody else can have chosen their name, opened them
// before their access was set, or taken their lock first. Three jobs, in this order:
//  1. names of its own: a new file, locked and given its access, under a name nobody chose;
//  2. placing the placeholder: such a file given the list's name where there is none;
//  3. sweeping leftovers: what killed runs left under such names, removed.
#include "own_file-posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "new_access-posix.h"
#include "same_file-posix.h"

// 1. Names of its own.

namespace {

constexpr std::string_view hex_digits = "0123456789abcdef";
constexpr int name_attempts = 100;

// Gives name a name of the run's own for the list; false where the system gives no random
// numbers.
bool draw_name(const std::string& list_name, std::string& name, reason& why) {
  std::array<std::uint8_t, 8> random{};
  if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
    return failed(why, list_name);
  }
  name = list_name + ".tmp-";
  for (const std::uint8_t byte : random) {
    name += hex_digits[byte >> 4];
    name += hex_digits[byte & 15];
  }
  return true;
}

// For the owner alone until its access is set: never what the folder would give it.
constexpr mode_t creation_mode = 0600;

// name is what standard error calls the file.
bool lock_and_set(own_file& out, std::string_view name, const new_list_plan& plan, reason& why) {
  if (flock(out.file.get(), LOCK_EX | LOCK_NB) != 0) return failed(why, name);
  return give_access(out.file.get(), name, plan, out.status, why);
}

// Gives a file made without a name its first name: by its descriptor, which needs no lookup
// through /proc, and through /proc where the system refuses that (before Linux 6.10, a
// runner without CAP_DAC_READ_SEARCH). False with EEXIST where something has that name.
bool link_unnamed(int fd, int folder, const char* name) {
  if (linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0) return true;
  if (errno != ENOENT) return false;
  const std::string itself = path_through_proc(fd);
  return linkat(AT_FDCWD, itself.c_str(), folder, name, AT_SYMLINK_FOLLOW) == 0;
}

// Tries name, then random names until one is free: false when none could be had, or the
// attempt failed for another reason than the name being taken (why says which).
template <class attempt_with>
bool with_own_name(const std::string& list_name, std::string& name, reason& why,
                   attempt_with attempt) {
  for (int tried = 0; tried < name_attempts; ++tried) {
    if (tried > 0 && !draw_name(list_name, name, why)) return false;
    if (attempt(name)) return true;
    why = failed_call(name);
    if (why.system_error != EEXIST) return false;
  }
  return false;
}

// name is what standard error calls it: the name it is to have.
bool make_unnamed(int folder, std::string_view name, const new_list_plan& plan, own_file& out,
                  reason& why) {
  out.file = descriptor(openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, creation_mode));
  if (!out.file.is_open()) return failed(why, name);
  return lock_and_set(out, name, plan, why);
}

// A new file of the run's own under this name, which fails where anything has it.
descriptor create_new(int folder, const char* name) {
  const int flags = O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC;
  return descriptor(openat(folder, name, flags, creation_mode));
}

// A file of the run's own that it gives up goes, while its name still stands for it.
void remove_made(int folder, const std::string& name, const descriptor& file) {
  struct stat made_status;
  if (fstat(file.get(), &made_status) == 0) remove_if_still(folder, name, made_status);
}

// While it lives, calls on files act as the given user and group (as before for those not
// given, or where the system does not allow the change): a file made then is born theirs.
struct acting_as {
  acting_as(std::optional<uid_t> user, std::optional<gid_t> group)
      : previous_group(group ? setfsgid(*group) : -1), previous_user(user ? setfsuid(*user) : -1) {}
  acting_as(const acting_as&) = delete;
  acting_as& operator=(const acting_as&) = delete;
  ~acting_as() {
    if (previous_user >= 0) setfsuid(static_cast<uid_t>(previous_user));
    if (previous_group >= 0) setfsgid(static_cast<gid_t>(previous_group));
  }
  int previous_group;
  int previous_user;
};

// Made as its owner-to-be, so that a root run killed (or another run locking it) before the
// chown never leaves in a user's folder a file of root's that she cannot open or remove.
// Where she may not write there, the runner makes it.
descriptor create_as_planned_owner(int folder, const char* name, const new_list_plan& plan) {
  {
    const acting_as owner_to_be(plan.owner, plan.group);
    descriptor made = create_new(folder, name);
    if (made.is_open() || errno != EACCES) return made;
  }
  return create_new(folder, name);
}

bool make_named(int folder, const std::string& list_name, const new_list_plan& plan, own_file& out,
                reason& why) {
  std::string name;
  if (!draw_name(list_name, name, why)) return false;
  const bool made = with_own_name(list_name, name, why, [&](const std::string& attempt) {
    out.file = create_as_planned_owner(folder, attempt.c_str(), plan);
    return out.file.is_open();
  });
  if (!made) return false;
  if (lock_and_set(out, name, plan, why)) {
    out.name = std::move(name);
    return true;
  }
  remove_made(folder, name, out.file);
  return false;
}

}  // namespace

// Made without a name and linked to one once all is set, so that nobody can open it before.
// A file that is to be named is called by its name from the start, on standard error; the
// placeholder by the list's.
bool make_own_file(int folder, const std::string& list_name, const new_list_plan& plan,
                   own_name naming, own_file& out, reason& why) {
  const bool named = naming == own_name::given;
  std::string name = list_name;
  if (named && !draw_name(list_name, name, why)) return false;
  if (make_unnamed(folder, name, plan, out, why)) {
    if (!named) return true;
    if (with_own_name(list_name, name, why, [&](const std::string& attempt) {
          return link_unnamed(out.file.get(), folder, attempt.c_str());
        })) {
      out.name = std::move(name);
      return true;
    }
    if (why.system_error == EEXIST) return false;
  } else if (out.file.is_open() || (why.system_error != EOPNOTSUPP && why.system_error != EISDIR)) {
    return false;  // made, but its lock or access could not be set; or it cannot be made
  }
  out = own_file{};
  return make_named(folder, list_name, plan, out, why);
}

// 2. Placing the placeholder.

namespace {

// Whether a link failed because the file system keeps no hard links (vfat, exFAT, CIFS
// without POSIX extensions), rather than for this file or this moment.
bool keeps_no_links(system_error_code error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

// Whether a rename that would replace nothing failed because the file system cannot rename
// so (FUSE file systems that do not say they can, and older kernels).
bool renames_only_over(system_error_code error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Where neither a link nor such a rename can give the placeholder the list's name, it is made
// under that name at once, which fails where one appeared meanwhile: for its owner alone,
// locked, then given the rest, a moment after it has its name. One that another run locked
// first is that run's now; one that cannot be given its access goes.
placing make_under_list_name(int folder, const std::string& list_name, const new_list_plan& plan,
                             own_file& out, reason& why) {
  out.file = create_as_planned_owner(folder, list_name.c_str(), plan);
  if (!out.file.is_open()) {
    why = failed_call(list_name);
    return why.system_error == EEXIST ? placing::taken : placing::failed;
  }
  if (flock(out.file.get(), LOCK_EX | LOCK_NB) != 0) {
    why = failed_call(list_name);
    if (why.system_error == EWOULDBLOCK) return placing::taken;
  } else if (give_access(out.file.get(), list_name, plan, out.status, why)) {
    out.name = list_name;
    return placing::placed;
  }
  remove_made(folder, list_name, out.file);
  return placing::failed;
}

}  // namespace

placing place_own_file(int folder, const std::string& list_name, const new_list_plan& plan,
                       own_file& out, reason& why) {
  if (!make_own_file(folder, list_name, plan, own_name::not_given, out, why)) {
    return placing::failed;
  }
  if (out.name.empty()) {
    if (link_unnamed(out.file.get(), folder, list_name.c_str())) {
      out.name = list_name;
      return placing::placed;
    }
    if (errno == EEXIST) return placing::taken;
    out = own_file{};
    if (!make_own_file(folder, list_name, plan, own_name::given, out, why)) return placing::failed;
  }
  // Made under a name of its own: linked to the list's name, which fails where one appeared
  // meanwhile, and the other name taken away again; where the file system keeps no links,
  // renamed to it without replacing anything.
  if (linkat(folder, out.name.c_str(), folder, list_name.c_str(), 0) == 0) {
    remove_if_still(folder, out.name, out.status);
    out.name = list_name;
    return placing::placed;
  }
  why = failed_call(list_name);
  if (!keeps_no_links(why.system_error)) {
    remove_if_still(folder, out.name, out.status);
    return why.system_error == EEXIST ? placing::taken : placing::failed;
  }
  if (renameat2(folder, out.name.c_str(), folder, list_name.c_str(), RENAME_NOREPLACE) == 0) {
    out.name = list_name;
    return placing::placed;
  }
  why = failed_call(list_name);
  remove_if_still(folder, out.name, out.status);
  if (why.system_error == EEXIST) return placing::taken;
  if (!renames_only_over(why.system_error)) return placing::failed;
  out = own_file{};
  return make_under_list_name(folder, list_name, plan, out, why);
}

// 3. Sweeping leftovers.

namespace {

// The share of the patience that looking for killed runs' files may take: what is left over
// is left for a later run.
constexpr std::chrono::seconds left_over_scan{1};

bool is_own_file_name(std::string_view entry, const std::string& list_name) {
  const std::size_t start = list_name.size() + 5;  // after "<list>.tmp-"
  if (entry.size() != start + 16 || !entry.starts_with(list_name) ||
      entry.substr(list_name.size(), 5) != ".tmp-") {
    return false;
  }
  return entry.find_first_not_of(hex_digits, start) == std::string_view::npos;
}

// Opened as the list is: looked up without following a link, regular files only, opened
// again through /proc without blocking, for writing where it may be (NFS locks need it).
descriptor open_left_over(int folder, const char* name) {
  const descriptor probe(openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat status;
  if (!probe.is_open() || fstat(probe.get(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  const std::string itself = path_through_proc(probe.get());
  const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  descriptor file(open(itself.c_str(), O_RDWR | flags));
  if (!file.is_open()) file = descriptor(open(itself.c_str(), O_RDONLY | flags));
  return file;
}

// Looked at by name first: one the runner may not remove is never opened.
void remove_if_left_over(int folder, const char* name, const walked_folder& list_folder,
                         const runner_ids& runner) {
  struct stat named;
  if (fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
      !may_remove_entry(list_folder, named.st_uid, runner)) {
    return;
  }
  const descriptor file = open_left_over(folder, name);
  struct stat locked;
  if (!file.is_open() || flock(file.get(), LOCK_EX | LOCK_NB) != 0 ||
      fstat(file.get(), &locked) != 0) {
    return;
  }
  remove_if_still(folder, name, locked);
}

}  // namespace

void remove_left_over_files(int readable_folder, int folder, const std::string& list_name,
                            const walked_folder& list_folder, const runner_ids& runner,
                            std::chrono::steady_clock::time_point deadline) {
  if (readable_folder < 0) return;
  deadline = std::min(deadline, std::chrono::steady_clock::now() + left_over_scan);
  // On the heap, where only what the system writes is touched: on the stack, its probes would
  // touch every page of it, at every run.
  constexpr std::size_t entries_size = 16384;
  const auto entries = std::make_unique_for_overwrite<char[]>(entries_size);
  while (std::chrono::steady_clock::now() < deadline) {
    const ssize_t got = getdents64(readable_folder, entries.get(), entries_size);
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries.get() + at);
      at += entry->d_reclen;
      if (!is_own_file_name(entry->d_name, list_name)) continue;
      if (std::chrono::steady_clock::now() >= deadline) return;
      remove_if_left_over(folder, entry->d_name, list_folder, runner);
    }
  }
}
