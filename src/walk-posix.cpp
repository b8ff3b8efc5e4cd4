// The walk from "/" to the file a path names. In a folder that others can change a name proves
// nothing, so the walk notes every folder it passes through, and a link is followed only
// where nobody but the runner or root could have put it (quorvexcfg-security(7)).
#include "walk-posix.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "same_file-posix.h"

namespace {

constexpr int most_links = 40;

descriptor look_up(int folder, const char* name) {
  return descriptor(openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

descriptor open_root() {
  return descriptor(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

walked_folder walked(const struct stat& status, bool by_name) {
  return {status.st_uid, status.st_gid, status.st_mode, status.st_dev, by_name, true};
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

// False where it cannot be read, or is too long for a path (ENAMETOOLONG). Read straight into
// target: a buffer on the stack would be touched at every walk, link or none.
bool read_link(int link, std::string& target) {
  target.resize(4096);
  const ssize_t length = readlinkat(link, "", target.data(), target.size());
  if (length < 0) return false;
  if (length == 0 || static_cast<std::size_t>(length) == target.size()) {
    errno = ENAMETOOLONG;
    return false;
  }
  target.resize(static_cast<std::size_t>(length));
  return true;
}

// The folders from "/" to the start folder, a name at a time along the path getcwd gives,
// following no link; the last name is only looked at, as it must be the start folder, which
// is open already. Where that fails, or leads to another folder, only the start folder, with
// its path not known: a member who may rename folders on the way could have swapped it.
walk_trail trail_to_start(const struct stat& start) {
  walk_trail trail;
  // On the heap: on the stack, its probes would touch every page of it at every walk.
  const auto path = std::make_unique_for_overwrite<char[]>(PATH_MAX);
  if (getcwd(path.get(), PATH_MAX) != nullptr && path[0] == '/') {
    descriptor folder = open_root();
    struct stat status {};
    bool found = folder.get() >= 0 && fstat(folder.get(), &status) == 0;
    if (found) trail.push_back(walked(status, false));
    std::vector<std::string> names;
    push_names(names, path.get());
    std::erase(names, ".");  // "/" alone, the one path getcwd ends with a slash
    for (; found && names.size() > 1; names.pop_back()) {
      folder = look_up(folder.get(), names.back().c_str());
      found = folder.get() >= 0 && fstat(folder.get(), &status) == 0 && S_ISDIR(status.st_mode);
      if (found) trail.push_back(walked(status, true));
    }
    if (found && names.size() == 1) {
      found = fstatat(folder.get(), names.back().c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
      if (found) trail.push_back(walked(status, true));
    }
    if (found && is_same_file(status, start)) return trail;
  }
  walked_folder unknown = walked(start, false);
  unknown.path_known = false;
  return {unknown};
}

struct walk_state {
  walked_place& at;
  struct stat start {};
  bool from_root = false;  // whether at.walk begins at "/"
  int links = 0;
  std::vector<std::string> pending;
};

// Makes at.walk begin at "/": for a relative path, the folders to the start folder first.
void complete_walk(walk_state& state) {
  if (state.from_root) return;
  walk_trail trail = trail_to_start(state.start);
  trail.insert(trail.end(), state.at.walk.begin(), state.at.walk.end());
  state.at.walk = std::move(trail);
  state.from_root = true;
}

// The walk goes on from folder, which standard error calls name.
void enter_folder(walked_place& at, descriptor folder, std::string_view name) {
  at.folder = std::move(folder);
  at.folder_name = std::string(name);  // not assigned a literal: GCC 12 warns wrongly
}

bool refuse(walked_place& at, std::string_view words) {
  at.why = {at.name, std::string(words)};
  return false;
}

// Takes the walk into a link: its names go in front, and an absolute one starts again from
// the root. The link was opened itself, so what is read is the link that was judged.
bool follow(walk_state& state, const descriptor& link, const struct stat& status) {
  walked_place& at = state.at;
  if (++state.links > most_links) return refuse(at, "too many links on the way");
  complete_walk(state);
  if (!at.runner) at.runner = running_user();
  if (!may_follow_link(at.walk, status.st_uid, *at.runner)) {
    at.why = refusal_reason(at.name, why_link_not_followed(at.walk, *at.runner));
    return false;
  }
  std::string target;
  if (!read_link(link.get(), target)) return failed(at.why, at.name);
  if (target.starts_with('/')) {
    enter_folder(at, open_root(), "/");
    struct stat root;
    if (at.folder.get() < 0 || fstat(at.folder.get(), &root) != 0) {
      return failed(at.why, "/");
    }
    at.walk.push_back(walked(root, false));
  }
  push_names(state.pending, target);
  return true;
}

// Whether the effective capabilities let the runner past files' permissions or owners.
bool overrides_files() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> data{};
  if (syscall(SYS_capget, &header, data.data()) != 0) return false;
  constexpr std::uint32_t over_files =
      1U << CAP_CHOWN | 1U << CAP_DAC_OVERRIDE | 1U << CAP_DAC_READ_SEARCH | 1U << CAP_FOWNER;
  return (data[0].effective & over_files) != 0;
}

uid_t overflow_user() {
  descriptor file(open("/proc/sys/kernel/overflowuid", O_RDONLY | O_CLOEXEC));
  std::array<char, 16> text{};
  const ssize_t got = file.get() >= 0 ? read(file.get(), text.data(), text.size()) : -1;
  uid_t user = 65534;
  if (got > 0) std::from_chars(text.data(), text.data() + got, user);
  return user;
}

}  // namespace

runner_ids running_user() {
  runner_ids who;
  who.user = geteuid();
  who.group = getegid();
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    who.groups.resize(static_cast<std::size_t>(count));
    const int got = getgroups(count, who.groups.data());
    who.groups.resize(static_cast<std::size_t>(std::max(got, 0)));
  }
  who.overflow = overflow_user();
  who.overrides_files = overrides_files();
  return who;
}

walk_end walk_path(const char* path, gathered folders, walked_place& at) {
  walk_state state{at, {}, false, 0, {}};
  push_names(state.pending, path);
  state.from_root = path[0] == '/';
  const char* const start = state.from_root ? "/" : ".";
  enter_folder(at, descriptor(open(start, O_PATH | O_DIRECTORY | O_CLOEXEC)), start);
  if (at.folder.get() < 0 || fstat(at.folder.get(), &state.start) != 0) {
    failed(at.why, start);
    return walk_end::refused;
  }
  at.start_status = state.start;
  if (state.from_root) at.walk.push_back(walked(state.start, false));
  if (folders == gathered::all) complete_walk(state);
  while (!state.pending.empty()) {
    at.name = std::move(state.pending.back());
    state.pending.pop_back();
    descriptor next = look_up(at.folder.get(), at.name.c_str());
    struct stat status;
    if (next.get() < 0) {
      const bool missing = errno == ENOENT;
      if (!missing || !state.pending.empty()) failed(at.why, at.name);
      if (!missing) return walk_end::refused;
      if (!state.pending.empty()) at.folder = descriptor();  // a folder on the way is missing
      return walk_end::missing;
    }
    if (fstat(next.get(), &status) != 0) {
      failed(at.why, at.name);
      return walk_end::refused;
    }
    if (S_ISLNK(status.st_mode)) {
      if (!follow(state, next, status)) return walk_end::refused;
    } else if (state.pending.empty()) {
      at.file = std::move(next);
      at.file_status = status;
      if (S_ISREG(status.st_mode)) return walk_end::file;
      refuse(at, "not a regular file");
      return walk_end::refused;
    } else if (S_ISDIR(status.st_mode)) {
      enter_folder(at, std::move(next), at.name);
      // ".." is judged as the folder it leads to; "." is the folder it is in.
      if (at.name != ".") at.walk.push_back(walked(status, at.name != ".."));
    } else {
      refuse(at, "not a folder");
      return walk_end::refused;
    }
  }
  at.why = {path, "not a file"};  // the path named only the folder it started from
  return walk_end::refused;
}
