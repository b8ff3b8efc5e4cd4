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

#include "failure_reason.h"

#ifdef _WIN32
#include "handle-win32.h"
#else
#include <sys/stat.h>

#include "descriptor-posix.h"
#include "trust-posix.h"

// An empty file that a run made where there was no file, to hold the write lock on. It holds
// what it needs to go again when the run ends, still under the lock: its folder, its name
// and the file itself; and it goes only while the name still stands for it and it is still
// empty, so that a list put there by anyone else stays. It goes when the placeholder that
// holds it goes or is assigned another; a move hands it over, and the one moved from holds
// none. In a folder that others may change it stays (new_list_plan::placeholder_stays).
struct placeholder {
  descriptor folder;  // none where it stays
  std::string name;
  descriptor file;  // none once it is not this run's to remove
  placeholder() = default;
  placeholder(placeholder&& other) noexcept;
  placeholder& operator=(placeholder&& other) noexcept;
  ~placeholder();
};
#endif

// Whether open_accounts takes the write lock, held until the accounts_file goes. On POSIX
// the lock is on the file itself, so where there is none an empty placeholder is made to
// hold it, and goes again; on Windows it is on the lock file beside it.
enum class write_lock {
  none,            // the file is only read
  if_file_exists,  // taken only where there is a file: where there is none, nothing is made
  always,          // taken in any case
};

// The time allowed for the file: how long in all, as a busy file's reason tells it, and when
// it runs out.
struct time_allowed {
  std::chrono::milliseconds patience{};
  std::chrono::steady_clock::time_point deadline{};
};

// The accounts file as one run found it. The possible states of an accounts_file are:
//  - none: as made, and after open_accounts refused the file; nothing is held;
//  - missing: there is no file (on POSIX its folder is held, for a change to create the
//    file in; none where a folder on the way is missing);
//  - placeholder held (POSIX, add and remove only): there was no file, so the run made an
//    empty one, with the owner and access the new list is to have, and holds the write lock
//    on it, until the accounts_file goes;
//  - opened: the file is open for reading, without the lock (show);
//  - locked: the file is open and the write lock held (add and remove), until the
//    accounts_file goes, which lets both go. On POSIX, who will own and may read the new list
//    is decided by then (plan), and may refuse it.
// Where opening or reading it fails, why says what failed and why, for standard error.
// Assigning an accounts_file lets go of what it held, as its end does; a move hands the
// file, the lock and the placeholder over, and the one moved from holds none of them.
struct accounts_file {
  std::uint64_t size = 0;  // the file's size, so that a reader can make room
  reason why;              // of the failure opening, reading or replacing it last reported
  // What it was opened with, so that a change can open it again (reopen_accounts).
  const char* opened_path = nullptr;
  write_lock opened_with = write_lock::none;
  time_allowed time;
#ifdef _WIN32
  std::string name;    // the path as given, as standard error names it
  std::wstring path;   // as given
  unique_handle file;  // none when there is no file
  unique_handle lock;  // on "<path>.lock" beside the file, for a change
#else
  descriptor folder;        // that finally holds the file, links followed
  std::string folder_name;  // the name it was entered by ("."), as standard error calls it
  std::string name;         // the file's name in that folder
  descriptor file;          // none when there is no file; the lock is on it
  struct stat status {};    // of file, once the lock is held
  placeholder made;         // held while it is this run's own
  // For a change: what decides who owns and may read the new list, and what it gave.
  walk_trail walk;  // from "/" to folder
  runner_ids runner;
  descriptor listing;  // folder, opened to read its ACL and names and to flush it, or none
  new_list_plan plan;
#endif
};

enum class open_result {
  opened,      // the file is open for reading
  missing,     // there is no file: an empty list
  refused,     // not a file the list may come from, or one that cannot be opened
  busy,        // held by another run or program for all the time allowed
  unlockable,  // the write lock cannot be taken
};

// Finds the file that path names and opens it without blocking, whatever is in its place,
// taking the write lock as asked. A file replaced or held by someone else meanwhile is tried
// again until the time allowed runs out: then busy.
open_result open_accounts_within(const char* path, write_lock lock, time_allowed time,
                                 accounts_file& file);

// The same, for up to patience from now.
inline open_result open_accounts(const char* path, write_lock lock,
                                 std::chrono::milliseconds patience, accounts_file& file) {
  return open_accounts_within(path, lock, {patience, std::chrono::steady_clock::now() + patience},
                              file);
}

// Who kept a file busy, on every system: a run (or another program) that held its lock, or
// new files that kept being put in its place, each of which is waited for again.
constexpr std::string_view held_by_a_run = "held by another run";
constexpr std::string_view replaced_meanwhile = "other runs kept putting new files in its place";

// What a file that stayed busy for all the time allowed is told with: "held by another run
// for 10 s".
inline std::string busy_words(std::string_view holder, std::chrono::milliseconds patience) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(patience).count();
  return std::string(holder) + " for " + std::to_string(seconds) + " s";
}

// Opens the file again as it was opened, with what is left of the time allowed: for a change
// that must start over on a new list that another program put in place meanwhile.
// Once that time has run out, busy: new lists that keep coming are waited for no longer.
inline open_result reopen_accounts(accounts_file& file) {
  const char* const path = file.opened_path;
  const write_lock lock = file.opened_with;
  const time_allowed time = file.time;
  std::string name = std::move(file.name);
  file = accounts_file{};
  if (std::chrono::steady_clock::now() >= time.deadline) {
    file.why = {std::move(name), busy_words(replaced_meanwhile, time.patience)};
    return open_result::busy;
  }
  return open_accounts_within(path, lock, time, file);
}

// Fills buffer from the file, from offset on, as far as it goes: the bytes read, fewer only
// at the end of the file, or -1 when reading fails (why says why).
std::ptrdiff_t read_accounts(accounts_file& file, std::uint64_t offset, std::span<char> buffer);

// A new file being written beside the old one. The possible states of a replacement are:
//  - none: as made, and when no temporary file could be made;
//  - begun: the temporary file is made and open for writing; one never finished is removed
//    when the replacement goes;
//  - finished: the temporary file has taken the old file's place (its name is then empty);
//  - overtaken (POSIX): not finished, as another program put a new list in place meanwhile,
//    which the change must start over on.
// Where making, writing or finishing it fails, why says what failed and why.
struct replacement {
  bool overtaken = false;
  reason why;
#ifdef _WIN32
  unique_handle file;  // the temporary file
  std::wstring temporary;
  std::string temporary_name;  // the same, as standard error calls it
#else
  descriptor file;  // the temporary file, locked until the replacement goes
  // The accounts file's folder, which it is made in: a descriptor borrowed from the
  // accounts_file, which closes it and so must outlive the replacement.
  int folder = -1;
  std::string temporary;  // its name in that folder
  struct stat status {};  // of the temporary file
#endif
  replacement() = default;
  replacement(const replacement&) = delete;
  replacement& operator=(const replacement&) = delete;
  ~replacement();
};

// Creates a temporary file beside the file, never through a link, with the owner and access
// that the new list is to have from the start (POSIX: locked, and under a name of its own,
// "<name>.tmp-" and 16 random hexadecimal digits; killed runs' such files go first). False
// where none can be made, or (POSIX) where who may read the new list refuses it.
bool begin_replacement(accounts_file& file, replacement& out);
bool write_replacement(replacement& out, std::string_view bytes);
// Flushes the new file to disk and renames it over the old one. False when the old file
// stays (overtaken where another program put a new list in place meanwhile), or (the one
// case in which it does not) when the folder cannot be flushed after.
bool finish_replacement(accounts_file& file, replacement& out);

#endif
