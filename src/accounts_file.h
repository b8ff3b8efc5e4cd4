// The accounts file on disk: which file a run may use, the write lock, reading the file, and
// putting a new one in its place whole. Each system has its own implementation.
#ifndef QUORVEXCFG_ACCOUNTS_FILE_H
#define QUORVEXCFG_ACCOUNTS_FILE_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#ifdef _WIN32
#include "handle-win32.h"
#else
#include "descriptor-posix.h"

// An empty file that a run made where there was no file, to hold the write lock on. It holds
// what it needs to go again when the run ends, still under the lock: its folder, its name
// and the file itself; and it goes only while the name still stands for it and it is still
// empty, so that a list put there by anyone else stays. It goes when the placeholder that
// holds it goes or is assigned another; a move hands it over, and the one moved from holds
// none.
struct placeholder {
  descriptor folder;
  std::string name;
  descriptor file;  // none once it is not this run's to remove
  placeholder() = default;
  placeholder(placeholder&& other) noexcept;
  placeholder& operator=(placeholder&& other) noexcept;
  ~placeholder();
};
#endif

// The accounts file as one run found it. The possible states of an accounts_file are:
//  - none: as made, and after open_accounts refused the file; nothing is held;
//  - missing: there is no file (on POSIX its folder is held, for a change to create the
//    file in; none where a folder on the way is missing);
//  - placeholder held (POSIX, add and remove only): there was no file, so the run made an
//    empty one and holds the write lock on it, until the accounts_file goes;
//  - opened: the file is open for reading, without the lock (show);
//  - locked: the file is open and the write lock held (add and remove), until the
//    accounts_file goes, which lets both go.
// Assigning an accounts_file lets go of what it held, as its end does; a move hands the
// file, the lock and the placeholder over, and the one moved from holds none of them.
struct accounts_file {
  std::uint64_t size = 0;  // the file's size, so that a reader can make room
#ifdef _WIN32
  std::wstring path;   // as given
  unique_handle file;  // none when there is no file
  unique_handle lock;  // on "<path>.lock" beside the file, for a change
#else
  descriptor folder;  // that finally holds the file, links followed
  std::string name;   // the file's name in that folder
  descriptor file;    // none when there is no file; the lock is on it
  placeholder made;   // held while it is this run's own
  // The folder the run started in: only there, not in one a link leads to, may a list be
  // shared with the folder's group.
  struct stat start_folder {};
#endif
};

enum class open_result {
  opened,      // the file is open for reading
  missing,     // there is no file: an empty list
  refused,     // not a file the list may come from, or one that cannot be opened
  busy,        // held by another run or program for all the time allowed
  unlockable,  // the write lock cannot be taken
};

// Whether open_accounts takes the write lock, held until the accounts_file goes. On POSIX
// the lock is on the file itself, so where there is none an empty placeholder is made to
// hold it, and goes again; on Windows it is on the lock file beside it.
enum class write_lock {
  none,            // the file is only read
  if_file_exists,  // taken only where there is a file: where there is none, nothing is made
  always,          // taken in any case
};

// Finds the file that path names and opens it without blocking, whatever is in its place,
// taking the write lock as asked. A file replaced or held by someone else meanwhile is tried
// again for up to patience: then busy.
open_result open_accounts(const char* path, write_lock lock, std::chrono::milliseconds patience,
                          accounts_file& file);

// Fills buffer from the file, from offset on, as far as it goes: the bytes read, fewer only
// at the end of the file, or -1 when reading fails.
std::ptrdiff_t read_accounts(const accounts_file& file, std::uint64_t offset,
                             std::span<char> buffer);

// A new file being written beside the old one. The possible states of a replacement are:
//  - none: as made, and when no temporary file could be made;
//  - begun: the temporary file is made and open for writing; one never finished is removed
//    when the replacement goes;
//  - finished: the temporary file has taken the old file's place (its name is then empty).
struct replacement {
#ifdef _WIN32
  unique_handle file;  // the temporary file
  std::wstring temporary;
#else
  descriptor file;  // the temporary file
  // The accounts file's folder, which it is made in: a descriptor borrowed from the
  // accounts_file, which closes it and so must outlive the replacement.
  int folder = -1;
  std::string temporary;  // its name in that folder
#endif
  replacement() = default;
  replacement(const replacement&) = delete;
  replacement& operator=(const replacement&) = delete;
  ~replacement();
};

// Creates a temporary file beside the file, owner-only from the start and never through a
// link: "<name>.tmp", or a name of its own where something that cannot be removed is there.
bool begin_replacement(const accounts_file& file, replacement& out);
bool write_replacement(replacement& out, std::string_view bytes);
// Flushes the new file to disk and renames it over the old one. False when the old file
// stays, or (the one case in which it does not) when the folder cannot be flushed after.
bool finish_replacement(accounts_file& file, replacement& out);

#endif
