// The new file's owner, ACL and bits, set through its descriptor.
#include "new_access-posix.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include "acl_attributes-posix.h"

namespace {

bool is_shared_by_folder(const new_list_plan& plan) {
  return plan.access_by == access_rule::shared_by_folder;
}

// Whatever the folder gave the file as it was made goes, even where the folder gave nothing
// when the run looked: its owner may have given it a default ACL since. It is looked for
// first, as removing an ACL that is not there still costs ext4 a journalled change.
bool set_acl(int fd, const new_list_plan& plan, bool& changed) {
  changed = changed || plan.access;
  if (plan.access) return set_access_acl(fd, *plan.access);
  if (read_acl(fd, access_acl_attribute).found == acl_reading::state::none) return true;
  changed = true;
  return remove_access_acl(fd);
}

// A file that has the owner and group to give it already (as made) is left as it is: some
// file systems (exfat-fuse) refuse every chown, even one that changes nothing.
bool set_owner(int fd, const new_list_plan& plan, const struct stat& made, bool& changed) {
  if (plan.owner.value_or(made.st_uid) == made.st_uid &&
      plan.group.value_or(made.st_gid) == made.st_gid) {
    return true;
  }
  changed = true;
  return fchown(fd, plan.owner.value_or(static_cast<uid_t>(-1)),
                plan.group.value_or(static_cast<gid_t>(-1))) == 0;
}

// Under (b) no chmod, which would change the planned ACL's mask. A file made with the planned
// bits, and changed in nothing since, is left as it is: a chmod that changes nothing still
// costs ext4 a journalled change. Some file systems have no permission bits to set and say so
// (ENOSYS): what they show instead is judged next.
bool set_mode(int fd, const new_list_plan& plan, const std::optional<struct stat>& made,
              bool& changed) {
  if (is_shared_by_folder(plan) || (made && !changed && (made->st_mode & 07777) == plan.mode)) {
    return true;
  }
  changed = true;
  return fchmod(fd, plan.mode) == 0 || errno == ENOSYS;
}

// The owner and group go first, so that the group the file was born in never gets in; the ACL
// before the mode, as a chmod while an inherited named entry is there would widen its mask.
// The file is looked at as made where its owner or group is to change, where others are to
// read it (bits that it shows then, the file system gave it), and where its bits alone are
// to be set, which it may have already; where nothing changed after, that look is the last.
bool set_access(int fd, const new_list_plan& plan, std::optional<struct stat>& made,
                struct stat& status) {
  if (plan.owner || plan.group || (plan.widest_mode & 077) != 0 ||
      (!plan.access && !is_shared_by_folder(plan))) {
    if (fstat(fd, &made.emplace()) != 0) return false;
  }
  bool changed = false;
  if ((made && !set_owner(fd, plan, *made, changed)) || !set_acl(fd, plan, changed) ||
      !set_mode(fd, plan, made, changed)) {
    return false;
  }
  if (made && !changed) {
    status = *made;
    return true;
  }
  return fstat(fd, &status) == 0;
}

}  // namespace

bool give_access(int fd, std::string_view name, const new_list_plan& plan, struct stat& status,
                 reason& why) {
  std::optional<struct stat> made;
  if (!set_access(fd, plan, made, status)) {
    why = failed_call(name);
    return false;
  }
  const refusal refused = refusal_of_shown_bits(made ? made->st_mode : 0, status.st_mode, plan);
  if (refused == refusal::none) return true;
  why = refusal_reason(name, refused);
  return false;
}

bool restore_special_bits(int fd, const new_list_plan& plan) {
  if (is_shared_by_folder(plan) || (plan.mode & (S_ISUID | S_ISGID)) == 0) return true;
  return fchmod(fd, plan.mode) == 0;
}
