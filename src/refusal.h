// Why a run refused a file it found, or refused to write a new list: a value that travels up
// to the command line, which says "Cannot read accounts" or "Cannot write accounts" on
// standard output whatever the reason. Each comment gives the words a person needs.
#ifndef QUORVEXCFG_REFUSAL_H
#define QUORVEXCFG_REFUSAL_H

enum class refusal {
  none,
  // "a link that someone else could have placed is not followed: run this where the list is"
  link_not_followed,
  // "run this as the user who owns the list"
  run_as_list_owner,
  // "run this as the user who owns the folder"
  run_as_folder_owner,
  // "a readable list would be narrowed: give the folder a default ACL"
  would_narrow,
  // "the folder may be written by your group: chmod g-w"
  group_may_write,
  // "the list's group cannot be kept: you are not in it"
  not_in_group,
  // "in a sticky group folder only the owners may replace the list"
  sticky_folder,
  // "the file system does not keep the list private"
  no_permission_bits,
};

#endif
