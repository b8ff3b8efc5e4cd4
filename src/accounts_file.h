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

// The file as one run found it. Handles are the system's own, -1 for none.
struct accounts_file {
  std::intptr_t folder = -1;  // the folder that finally holds the file (POSIX only)
  std::intptr_t file = -1;    // the file, open for reading; -1 when there is none
  std::intptr_t lock = -1;    // the lock file beside it (Windows only)
  std::string name;           // the file's name in that folder (on Windows, its path)
  std::uint64_t size = 0;     // its size when it was opened, so that a reader can make room
  // The file's folder is the one the run started in, not one that a link leads to (POSIX
  // only): only there may a list be shared with the folder's group.
  bool in_start_folder = false;
  // Made empty by this run to hold the lock where there was no file (POSIX only); it goes
  // again at the end unless a new file took its place.
  bool placeholder = false;
  accounts_file() = default;
  accounts_file(const accounts_file&) = delete;
  accounts_file& operator=(const accounts_file&) = delete;
  ~accounts_file();
};

enum class open_result {
  opened,      // the file is open for reading
  missing,     // there is no file: an empty list
  refused,     // not a file the list may come from, or one that cannot be opened
  busy,        // held by another run or program for all the time allowed
  unlockable,  // the write lock cannot be taken
};

enum class file_use {
  read,    // show: no lock
  change,  // add and remove: the write lock, held until the run ends
  // An add whose values will be refused: the write lock where there is a file, so that the
  // refusal comes in its place after the lock and the read; where there is none, nothing is
  // made to hold a lock, as nothing can be read.
  change_existing,
};

// Finds the file that path names and opens it without blocking, whatever is in its place.
// For a change it also takes the write lock. A file replaced or held by someone else
// meanwhile is tried again for up to patience: then busy.
open_result open_accounts(const char* path, file_use use, std::chrono::milliseconds patience,
                          accounts_file& file);

// Fills buffer from the file, from offset on, as far as it goes: the bytes read, fewer only
// at the end of the file, or -1 when reading fails.
std::ptrdiff_t read_accounts(const accounts_file& file, std::uint64_t offset,
                             std::span<char> buffer);

// A new file being written beside the old one. One that is never finished is removed.
struct replacement {
  std::intptr_t file = -1;  // the temporary file, open for writing
  std::intptr_t folder = -1;
  std::string temporary;  // its name; empty once it has taken the old file's place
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
