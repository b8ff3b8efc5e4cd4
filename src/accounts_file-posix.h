// What a run holds, on POSIX, of the accounts file it found and of the temporary file beside
// it (accounts_file.h): the folder and the file, the placeholder, and what decides who owns
// and may read a new list.
#ifndef QUORVEXCFG_ACCOUNTS_FILE_POSIX_H
#define QUORVEXCFG_ACCOUNTS_FILE_POSIX_H

#include <sys/stat.h>

#include <span>
#include <string>

#include "descriptor-posix.h"
#include "trust-posix.h"

// An empty file that a run made where there was no file, to hold the write lock on. It holds
// what it needs to go again when the run ends, still under the lock: its folder, its name
// and the file itself; and it goes only while the name still stands for it and it is still
// empty, so that a list put there by anyone else stays.
struct placeholder {
  descriptor folder;  // none where it stays
  std::string name;
  descriptor file;  // none once it is not this run's to remove
  placeholder() = default;
  placeholder(const placeholder&) = delete;
  placeholder& operator=(const placeholder&) = delete;
  ~placeholder();
};

// Whether a placeholder that the run gives up stays where it is, rather than go.
bool placeholder_stays(std::span<const walked_folder> walk, const runner_ids& runner);

struct found_file {
  descriptor folder;             // that finally holds the file, links followed
  std::string folder_name;       // the name it was entered by ("."), as standard error calls it
  descriptor file;               // none when there is no file; the lock is on it
  struct stat status {};         // of file, once the lock is held
  placeholder made_placeholder;  // held while it is this run's own
  // For a change: what decides who owns and may read the new list, and what it gave.
  walk_trail walk;  // from "/" to folder
  runner_ids runner;
  descriptor readable_folder;  // folder, opened to read its ACL and names and to flush it
  new_list_plan plan;
};

// One that never took the list's place goes, while its lock is still held, and only while its
// name still stands for it.
struct temporary_file {
  descriptor file;  // locked until the replacement goes
  // The accounts file's folder, which it is made in: a descriptor borrowed from the
  // found_file, which closes it and so must outlive the replacement.
  int folder = -1;
  std::string name;       // in that folder; none once it has taken the list's place
  struct stat status {};  // of file
  temporary_file() = default;
  temporary_file(const temporary_file&) = delete;
  temporary_file& operator=(const temporary_file&) = delete;
  ~temporary_file();
};

#endif
