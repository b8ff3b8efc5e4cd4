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
  would_narrow,
  group_may_write,  // a folder of the runner's own that only their own group makes others'
  not_in_group,
  sticky_folder,
  no_permission_bits,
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
    case refusal::would_narrow:
      return "others may read the list, and the new one would be its owner's alone: to share "
             "a list, give its folder a default ACL (setfacl -d -m g::rwx)";
    case refusal::not_in_group:
      return "others may read the list through its group, which the new one cannot keep, as "
             "you are not in it";
    case refusal::sticky_folder:
      return "in a sticky folder only the list's owner and the folder's owner may replace "
             "the list";
    case refusal::no_permission_bits:
      return "the file system shows the new list open to more than was set, so it is not "
             "written";
  }
  return {};
}

// The reason a refusal of subject gives, for standard error.
inline reason refusal_reason(std::string_view subject, refusal why) {
  return {std::string(subject), std::string(refusal_words(why))};
}

#endif
