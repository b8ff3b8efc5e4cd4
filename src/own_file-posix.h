// Files of this run's own beside the list: the placeholder and the new list as it is written.
#ifndef QUORVEXCFG_OWN_FILE_POSIX_H
#define QUORVEXCFG_OWN_FILE_POSIX_H

#include <sys/stat.h>

#include <chrono>
#include <string>

#include "descriptor-posix.h"
#include "failure_reason.h"
#include "trust-posix.h"

struct own_file {
  descriptor file;        // open for reading and writing, and locked
  std::string name;       // in its folder; empty while it has none
  struct stat status {};  // as it is once its access is set
};

// Makes a file in folder, locked and with plan's access before it has a name where the
// system allows that (else under its name at once, for its owner alone, then locked and given
// the rest), named as naming says. False when it cannot be made, why saying what failed (the
// file by its name, or the list's where it has none) and why.
enum class own_name {
  given,      // "<list>.tmp-" and 16 random hexadecimal digits
  not_given,  // none, where the system can make it so: the caller gives it the list's
};
bool make_own_file(int folder, const std::string& list_name, const new_list_plan& plan,
                   own_name naming, own_file& out, reason& why);

// The placeholder: made as above and given the list's own name, where nothing is yet. Where
// the file system keeps no hard links, its own name is renamed to the list's without
// replacing anything, or where that cannot be done either, it is made under the list's name
// at once and given its access a moment later.
enum class placing { placed, taken, failed };
placing place_own_file(int folder, const std::string& list_name, const new_list_plan& plan,
                       own_file& out, reason& why);

// Removes the files that killed runs left under such names in the folder (readable_folder is
// it, opened to be read; none keeps them all; list_folder its status as the walk saw it),
// each only while its lock can be taken, its name still stands for it and the runner may
// remove it; anything else stays, and nothing opened can block. The scan takes about a second
// at most, less where the deadline comes first, and the run goes on without it.
void remove_left_over_files(int readable_folder, int folder, const std::string& list_name,
                            const walked_folder& list_folder, const runner_ids& runner,
                            std::chrono::steady_clock::time_point deadline);

#endif
