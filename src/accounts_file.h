// The accounts file on disk, on every system: which file a run may use, the write lock,
// reading it, and putting a new one in its place whole. Each system keeps its own part in
// accounts_file-posix.h or accounts_file-win32.h.
//
// Calling sequence:
//   accounts_file file;
//   open_accounts(path, lock, patience, file);  opened or missing, else why not (file.why)
//   read_accounts(file, offset, buffer);        as often as the reader needs (record_reader)
//   replace_accounts(file, write);              a change, with the write lock held:
//       begin_replacement(file, out);           a temporary file beside the list
//       write(out, begun);                      write_replacement(out, bytes), as often
//       finish_replacement(file, out);          in the list's place, or replaced_meanwhile:
//       reopen_accounts(file);                  then the new list is opened, and written again
//   and the file, its lock and its placeholder go with the accounts_file.
#ifndef QUORVEXCFG_ACCOUNTS_FILE_H
#define QUORVEXCFG_ACCOUNTS_FILE_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "failure_reason.h"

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

// What a file was opened with, so that a change can open it again.
struct opening {
  const char* path = nullptr;
  write_lock lock = write_lock::none;
  time_allowed time;
};

// What each system holds of the file it found (its handles, and on POSIX what decides who
// owns and may read a new list), and of a temporary file beside it.
struct found_file;
struct temporary_file;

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
//    is decided by then, and may refuse it.
// Where opening or reading it fails, why says what failed and why, for standard error.
// Assigning an accounts_file lets go of what it held, as its end does; a move hands the
// file, the lock and the placeholder over, and the one moved from holds none of them.
struct accounts_file {
  std::uint64_t size = 0;  // the file's size, so that a reader can make room
  reason why;              // of the failure opening, reading or replacing it last reported
  std::string name;        // as standard error calls it (POSIX: its name in its folder)
  opening opened;
  std::unique_ptr<found_file> found;  // none as made, and where the file was refused

  accounts_file();
  accounts_file(accounts_file&&) noexcept;
  accounts_file& operator=(accounts_file&&) noexcept;
  ~accounts_file();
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

// Opens the file again as it was opened, with what is left of the time allowed: for a change
// that must start over on a new list that another program put in place meanwhile.
// Once that time has run out, busy: new lists that keep coming are waited for no longer.
open_result reopen_accounts(accounts_file& file);

// Who kept a file busy, on every system: a run (or another program) that held its lock, or
// new files that kept being put in its place, each of which is waited for again.
constexpr std::string_view held_by_a_run = "held by another run";
constexpr std::string_view kept_replaced = "other runs kept putting new files in its place";

// What a file that stayed busy for all the time allowed is told with: "held by another run
// for 10 s".
inline std::string busy_words(std::string_view kept_busy_by, std::chrono::milliseconds patience) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(patience).count();
  return std::string(kept_busy_by) + " for " + std::to_string(seconds) + " s";
}

// Fills buffer from the file, from offset on, as far as it goes: the bytes read, fewer only
// at the end of the file, or -1 when reading fails (why says why).
std::ptrdiff_t read_accounts(accounts_file& file, std::uint64_t offset, std::span<char> buffer);

// A new file being written beside the old one. The possible states of a replacement are:
//  - none: as made, and when no temporary file could be made;
//  - begun: the temporary file is made and open for writing; one never finished is removed
//    when the replacement goes;
//  - finished: the temporary file has taken the old file's place (and has no name of its
//    own to remove);
//  - replaced meanwhile (POSIX): not finished, as another program put a new list in place
//    meanwhile, which the change must start over on.
// Where making, writing or finishing it fails, why says what failed and why.
struct replacement {
  bool replaced_meanwhile = false;
  reason why;
  std::unique_ptr<temporary_file> temporary;  // none unless begun

  replacement();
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
// stays (replaced_meanwhile where another program put a new list in place meanwhile), or
// (the one case in which it does not) when the folder cannot be flushed after.
bool finish_replacement(accounts_file& file, replacement& out);

// What a writer did with the replacement it was handed.
enum class list_written {
  whole,      // the new list is written: it is to take the old one's place
  failed,     // it could not be begun or written; the replacement's why says why
  abandoned,  // the writer keeps the old list, for reasons of its own
};
// Writes the new list into out, which begun says was made: one that was not is written no
// more, though the writer may still read the old list to its end.
using list_writer = std::function<list_written(replacement& out, bool begun)>;

enum class replace_result {
  replaced,    // the new list is in place
  abandoned,   // the writer kept the old list
  unwritable,  // the new list could not be made, written or put in place, or locked again
  unreadable,  // the list put in place meanwhile is not one the list may come from
  busy,        // other programs kept putting new lists in place for all the time allowed
  gone,        // the list, opened only if it existed, went meanwhile: nothing is there to change
};

// Puts a new list, as write writes it, in place of the file, which must be open for a change
// with the write lock held. Where another program put a new list in place meanwhile, the
// file is opened again (reopen_accounts) and write goes again on that list, so that no change
// is made to a list that is no longer there. Where the result is a failure, the file's why
// says what failed and why.
replace_result replace_accounts(accounts_file& file, const list_writer& write);

#endif
