// The walk from "/" to the file a path names, one name at a time from open folders, following
// only links that nobody else could have placed, and gathering the status of every folder on
// the way for the decisions of trust-posix.h.
#ifndef QUORVEXCFG_WALK_POSIX_H
#define QUORVEXCFG_WALK_POSIX_H

#include <sys/stat.h>

#include <optional>
#include <string>

#include "descriptor-posix.h"
#include "failure_reason.h"
#include "trust-posix.h"

// Where a walk ended: the folder that holds the last name, and what the name stands for,
// opened for lookups only (no read, and no side effect, whatever it is).
struct walked_place {
  descriptor folder;        // none when a folder on the way is missing
  std::string folder_name;  // the name it was entered by: "." for the start folder, or "/"
  std::string name;
  descriptor file;  // held open so that its inode cannot be reused while it is compared
  struct stat file_status {};
  // The folders from "/" to folder, the last being folder. A walk that was not asked for it
  // and met no link has only those after the start folder.
  walk_trail walk;
  std::optional<runner_ids> runner;  // once a link or the caller needed it
  // Why the walk was refused, or why the folder is missing: what failed, on which name.
  reason why;
  struct stat start_status {};  // of the folder the walk started in
};

enum class walk_end {
  file,     // a regular file
  missing,  // nothing by that name (or a folder on the way is missing)
  refused,  // anything else, or a link that is not followed, or a call that failed
};

// Which folders a walk gathers for the decisions.
enum class gathered {
  for_links,  // from "/" only where a link needs them: enough to read the list
  all,        // from "/" in any case, for a change (a relative path along getcwd's path)
};

// Walks path to the name it finally stands for.
walk_end walk_path(const char* path, gathered folders, walked_place& at);

// Who runs the tool: effective user and group, the other groups, and the overflow user.
runner_ids running_user();

#endif
