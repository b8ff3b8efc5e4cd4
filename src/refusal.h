// Why a run refused a file it found, or refused to write a new list: the decisions' own value
// (trust-posix.h), which the command line tells as "Cannot read accounts" or "Cannot write
// accounts" on standard output whatever it is, and in the words below on standard error.
#ifndef QUORVEXCFG_REFUSAL_H
#define QUORVEXCFG_REFUSAL_H

#include <string>
#include <string_view>

#include "failure_reason.h"

enum class refusal {
  none,
  link_not_followed,
  run_as_list_owner,
  run_as_folder_owner,
  capable_run_as_list_owner,  // the same, said to a runner bound as root by its capabilities
  capable_run_as_folder_owner,
  would_narrow,        // where the folder has no default ACL
  place_not_vouched,   // others may change a folder on the way, or its path is not known
  folder_acl_unknown,  // the folder's default ACL cannot be read
  not_set_group_id,    // the default ACL gives the group, which would be the runner's primary
  list_acl_unknown,
  readers_left_out,     // someone reads the list whom the folder's default ACL leaves out
  owners_not_mapped,    // the overflow user's folder on the way (a user namespace)
  owner_not_in_group,   // the old list's owner, outside its group, would be left out
  owner_group_unknown,  // whether the old list's owner is in its group cannot be told
  group_may_write,      // a folder of the runner's own that only their own group makes others'
  not_in_group,
  sticky_folder,
  no_permission_bits,
  bits_of_file_system,  // new files get bits that the run did not give them
};

// What a person is told of a refusal, saying what to do where something can be done.
constexpr std::string_view refusal_words(refusal why) {
  switch (why) {
    case refusal::none:
      break;
    case refusal::link_not_followed:
      return "a link that someone else could have put here is not followed: run quorvexcfg "
             "where the list is";
    case refusal::group_may_write:
      return "your own group may write a folder on the way, which makes what is in it "
             "others' too: chmod g-w that folder";
    case refusal::run_as_list_owner:
      return "root does not take over a list of another user's that it cannot vouch for: run "
             "this as that user, on a terminal of its own (runuser --pty -u USER -- "
             "quorvexcfg ...)";
    case refusal::run_as_folder_owner:
      return "root leaves no list in a folder of another user's that it cannot vouch for: "
             "run this as that user, on a terminal of its own (runuser --pty -u USER -- "
             "quorvexcfg ...)";
    case refusal::capable_run_as_list_owner:
      return "capabilities over files bind you as root, and root does not take over a list of "
             "another user's that it cannot vouch for: run this as that user, on a terminal of "
             "its own (runuser --pty -u USER -- quorvexcfg ...)";
    case refusal::capable_run_as_folder_owner:
      return "capabilities over files bind you as root, and root leaves no list in a folder of "
             "another user's that it cannot vouch for: run this as that user, on a terminal of "
             "its own (runuser --pty -u USER -- quorvexcfg ...)";
    case refusal::would_narrow:
      return "others may read the list, and the new one would be its owner's alone: to share "
             "a list, give its folder a default ACL (setfacl -d -m g::rwx)";
    case refusal::place_not_vouched:
      return "others may read the list, and others may change a folder on the way to it (or "
             "its path is not known), so no folder there can share it";
    case refusal::folder_acl_unknown:
      return "others may read the list, and its folder's default ACL cannot be read";
    case refusal::not_set_group_id:
      return "others may read the list, and its folder's default ACL gives new files' group "
             "access, which would be your own group: chmod g+s the folder";
    case refusal::list_acl_unknown:
      return "others may read the list, and its ACL cannot be read, so who does is not known";
    case refusal::readers_left_out:
      return "others may read the list whom its folder's default ACL would not let read the "
             "new one: name them in it (setfacl -d -m)";
    case refusal::owners_not_mapped:
      return "a folder on the way shows the overflow user as its owner, as a user namespace "
             "shows owners it does not map, which vouches for nobody";
    case refusal::owner_not_in_group:
      return "the list's owner reads it, and would not read the new one, as they are not in "
             "its group: name them in the folder's default ACL (setfacl -d -m u:NAME:rwx)";
    case refusal::owner_group_unknown:
      return "the list's owner reads it, and whether they are in its group cannot be told "
             "(not both in /etc/passwd and /etc/group): name them in the folder's default ACL "
             "(setfacl -d -m u:NAME:rwx)";
    case refusal::not_in_group:
      return "others may read the list through its group, which the new one cannot keep, as "
             "you are not in it";
    case refusal::sticky_folder:
      return "in a sticky folder only the list's owner and the folder's owner may replace "
             "the list";
    case refusal::no_permission_bits:
      return "the file system shows the new list open to more than was set, so it is not "
             "written";
    case refusal::bits_of_file_system:
      return "the file system gives new files bits of its own, so the list's bits may be its "
             "too, not its owner's: a list that others could read is not written";
  }
  return {};
}

// The reason a refusal of subject gives, for standard error.
inline reason refusal_reason(std::string_view subject, refusal why) {
  return {std::string(subject), std::string(refusal_words(why))};
}

#endif
