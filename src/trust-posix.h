// Who could have put a name where a walk found it, and so which links are followed and who
// owns and may read the new list (quorvexcfg-security(7)). Pure decisions over the statuses that
// the walk and the open file gave: no system call here, so that each is tested as a table.
//
// S stands for a set of users of the form {member, root}. A folder can be changed only by S
// when it belongs to root or the member and gives write to nobody else; an entry could only
// have been placed by S when it belongs to one of them and every folder of the walk before it
// can be changed only by S, or is a sticky folder of theirs whose next folder, entered by
// name, on the same device, belongs to the runner or root and can be changed only by S. The
// overflow user (an owner that a user namespace does not map) is in no S.
#ifndef QUORVEXCFG_TRUST_POSIX_H
#define QUORVEXCFG_TRUST_POSIX_H

#include <sys/types.h>

#include <optional>
#include <span>
#include <vector>

#include "acl-posix.h"
#include "refusal.h"

// A folder that a walk passed through, as fstat showed it.
struct walked_folder {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  dev_t device = 0;
  // Reached by a name in the folder before it, so that it is that folder's entry; not by
  // "..", nor as the first folder, nor where a link started the walk again at "/".
  bool entered_by_name = false;
  // False where the path from "/" to it is not known (getcwd failed, a name on its path was
  // a link, or the path led elsewhere): nothing from here on counts as placed by anyone.
  bool path_known = true;
};
using walk_trail = std::vector<walked_folder>;

// The user running the tool. Root is effective user ID 0, in any user namespace, or a runner
// whose effective capabilities override file permissions or owners.
struct runner_ids {
  uid_t user = 0;
  gid_t group = 0;               // the effective group
  std::vector<gid_t> groups;     // the supplementary groups
  uid_t overflow = 65534;        // the owner shown for those a user namespace does not map
  bool overrides_files = false;  // CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_CHOWN
};

// Whether folder can be changed only by {member, root}: it belongs to one of them and gives
// write to nobody else.
bool changed_only_by(const walked_folder& folder, uid_t member, const runner_ids& runner);

// Whether a link found in the last folder of walk may be followed: it could only have been
// placed by {the runner, root}.
bool may_follow_link(std::span<const walked_folder> walk, uid_t link_owner,
                     const runner_ids& runner);

// Why a link is not followed: the runner's own group may write a folder on the way, or only
// that it could have been placed by someone else.
refusal why_link_not_followed(std::span<const walked_folder> walk, const runner_ids& runner);

// The old list, as its open descriptor shows it.
struct old_list {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  acl_reading access;  // its access ACL
};

// Whether a user is in a group, as far as the run can tell.
enum class membership { member, not_member, unknown };

// Everything the decisions look at: the walk from "/" to the folder that holds the list (that
// folder last), the old list if there is one, the folder's default ACL, and whether the old
// list's owner is in its group (looked up only where a folder's default ACL may share it).
struct list_facts {
  runner_ids runner;
  walk_trail walk;
  std::optional<old_list> old;
  acl_reading folder_default;
  membership old_owner_in_group = membership::unknown;
};

// Who owns the new list, the first case that applies.
enum class owner_rule {
  old_owner,     // (o1) run by root, the old file could only have been placed by {its owner, root}
  folder_owner,  // (o2) run by root, no old file, in a user's folder vouched for as theirs
  refused,       // (o3) run by root, a list or folder of another user that nothing vouches for
  runner,        // (o4) everything else
};

// Who may read it, the first case that applies.
enum class access_rule {
  kept,              // (a) the old file's group, bits and access ACL, exactly
  shared_by_folder,  // (b) what the folder's default ACL gives a file created with mode 0660
  refused,           // (c) a list that others may read, which neither (a) nor (b) would keep so
  owner_only,        // (d) 0600, no ACL
};

// What the new list (and a placeholder) gets, and how, from the moment it exists.
struct new_list_plan {
  owner_rule owner_by = owner_rule::runner;  // read by the tests alone: which case applied
  access_rule access_by = access_rule::owner_only;
  refusal refused = refusal::none;  // why nothing may be written, or none
  // The owner and group to give it; none keeps what creating it gave.
  std::optional<uid_t> owner;
  std::optional<gid_t> group;
  // Under (b) the file gets as access what the folder's default ACL, as read, gives a file
  // made with mode 0660, and no chmod, which would change its mask; otherwise it gets mode,
  // and access or no ACL at all.
  mode_t mode = 0600;
  std::optional<acl> access;
  // The widest bits it may show once all is set: a file system that keeps no permission bits
  // shows more, and the list is then not written.
  mode_t widest_mode = 0600;
};

// The owner and the access as the two decisions give them, with the reason for a refusal.
new_list_plan plan_new_list(const list_facts& facts);

// Whether the decisions may ask if the old list's owner is in its group: only where a folder's
// default ACL may share the list with a new owner.
bool asks_old_owner_s_membership(const list_facts& facts);

// Whether the runner may remove an entry of entry_owner from folder: in a sticky folder only
// the entry's owner, the folder's and root may, so a scan for killed runs' files passes over
// the rest without opening them.
bool may_remove_entry(const walked_folder& folder, uid_t entry_owner, const runner_ids& runner);

// Whether a new file may be written under plan, given the bits it showed as made for its owner
// alone (made; none looked at where plan lets nobody else in) and those it shows once its
// access is set (shown), or why not: a file system that shows more than was set keeps no
// permission bits, and one that gave the new file bits of its own may have given the old list
// its bits too, which then prove nothing of what its owner chose.
refusal refusal_of_shown_bits(mode_t made, mode_t shown, const new_list_plan& plan);

#endif
