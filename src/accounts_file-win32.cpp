// Which file a run uses, the write lock, and reading the file, on Windows. No link is
// followed: a reparse point (a symbolic link, a junction, a mount point) in the file's place
// is refused, as is anything else but a plain file, and files are opened as themselves.
#include "accounts_file-win32.h"

#include <windows.h>

#include "accounts_file.h"
#include "file_kind-win32.h"
#include "wide_path-win32.h"

namespace {

constexpr const char* not_regular = "not a regular file";

// Whether an open handle is a plain file on disk: what was found by name may have been
// swapped since. Where it is not, why says so of the file that standard error calls name.
bool is_open_plain_file(HANDLE handle, const std::string& name,
                        BY_HANDLE_FILE_INFORMATION& information, reason& why) {
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    why = {name, not_regular};
    return false;
  }
  if (!GetFileInformationByHandle(handle, &information)) {
    why = failed_call(name);
    return false;
  }
  if (is_plain_file(information.dwFileAttributes)) return true;
  why = {name, not_regular};
  return false;
}

// What is in the file's place, found before anything is created or locked.
open_result look_at(accounts_file& file) {
  const DWORD attributes = GetFileAttributesW(file.found->path.c_str());
  const DWORD error = GetLastError();
  switch (kind_by_attributes(attributes, error)) {
    case file_kind::none:
      return open_result::missing;
    case file_kind::plain_file:
      return open_result::opened;
    case file_kind::other:
      file.why = {file.name, not_regular};
      break;
    case file_kind::unknown:
      file.why = {file.name, {}, error};
      break;
  }
  return open_result::refused;
}

using deadline = std::chrono::steady_clock::time_point;

// Who keeps a file open without sharing it, for the time allowed.
std::string held_open(const accounts_file& file) {
  return busy_words("another program held it open", file.opened.time.patience);
}

// How a file is opened: CreateFileW's access, sharing, disposition and flags.
struct open_request {
  DWORD access;
  DWORD sharing;
  DWORD disposition;
  DWORD flags;
};

// The lock file is shared for reading and writing, so that every run can open it to wait.
constexpr open_request lock_request{GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT};

// The list is shared for writing and deleting, so that a reader never keeps another run
// from putting a new file in its place where the system allows that.
constexpr open_request read_request{
    GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
    FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT};

// Opens path, tried again while another program holds it open without sharing it (an
// editor, a backup, a scanner) until the deadline. error is why it failed, if it did.
unique_handle open_when_shared(const std::wstring& path, const open_request& request,
                               deadline until, DWORD& error) {
  for (;;) {
    unique_handle file(CreateFileW(path.c_str(), request.access, request.sharing, nullptr,
                                   request.disposition, request.flags, nullptr));
    error = file.is_open() ? ERROR_SUCCESS : GetLastError();
    if (error != ERROR_SHARING_VIOLATION || std::chrono::steady_clock::now() >= until) {
      return file;
    }
    Sleep(10);
  }
}

// An exclusive hold on "<path>.lock"; the system drops it when the process ends, so a
// killed run never blocks the next one. Anything but a plain file there is unlockable.
open_result lock_beside(accounts_file& file) {
  found_file& held = *file.found;
  const time_allowed& time = file.opened.time;
  const std::string name = file.name + ".lock";
  DWORD error;
  held.lock = open_when_shared(held.path + L".lock", lock_request, time.deadline, error);
  if (error == ERROR_SHARING_VIOLATION) {
    file.why = {name, held_open(file)};
    return open_result::busy;
  }
  if (!held.lock.is_open()) {
    file.why = {name, {}, error};
    return open_result::unlockable;
  }
  const HANDLE lock = held.lock.get();
  BY_HANDLE_FILE_INFORMATION information;
  if (!is_open_plain_file(lock, name, information, file.why)) return open_result::unlockable;
  for (;;) {
    OVERLAPPED whole_file{};
    if (LockFileEx(lock, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                   &whole_file)) {
      return open_result::opened;
    }
    if (GetLastError() != ERROR_LOCK_VIOLATION) {
      file.why = failed_call(name);
      return open_result::unlockable;
    }
    if (std::chrono::steady_clock::now() >= time.deadline) {
      file.why = {name, busy_words(held_by_a_run, time.patience)};
      return open_result::busy;
    }
    Sleep(10);
  }
}

// The list opened to be read, and its size; only a plain file is read.
open_result open_to_read(accounts_file& file) {
  found_file& held = *file.found;
  DWORD error;
  held.file = open_when_shared(held.path, read_request, file.opened.time.deadline, error);
  if (!held.file.is_open()) {
    if (is_missing(error)) return open_result::missing;
    const bool busy = error == ERROR_SHARING_VIOLATION;
    file.why = busy ? reason{file.name, held_open(file)} : reason{file.name, {}, error};
    return busy ? open_result::busy : open_result::refused;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!is_open_plain_file(held.file.get(), file.name, information, file.why)) {
    return open_result::refused;
  }
  file.size = std::uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow;
  return open_result::opened;
}

}  // namespace

accounts_file::accounts_file() = default;
accounts_file::accounts_file(accounts_file&&) noexcept = default;
accounts_file& accounts_file::operator=(accounts_file&&) noexcept = default;
accounts_file::~accounts_file() = default;

open_result open_accounts_within(const char* path, write_lock lock, time_allowed time,
                                 accounts_file& file) {
  file.opened = {path, lock, time};
  file.found = std::make_unique<found_file>();
  file.found->path = wide_path(path);
  if (file.found->path.empty()) {
    file.why = failed_call(path);
    return open_result::refused;
  }
  file.name = path;
  const open_result found = look_at(file);
  if (found == open_result::refused) return open_result::refused;
  if (lock == write_lock::always ||
      (lock == write_lock::if_file_exists && found == open_result::opened)) {
    const open_result locked = lock_beside(file);
    if (locked != open_result::opened) return locked;
  }
  return open_to_read(file);
}

std::ptrdiff_t read_accounts(accounts_file& file, std::uint64_t offset, std::span<char> buffer) {
  std::size_t got = 0;
  const HANDLE handle = file.found ? file.found->file.get() : nullptr;
  while (handle != nullptr && got < buffer.size()) {
    const std::size_t left = buffer.size() - got;
    const DWORD wanted = left > 1u << 30 ? 1u << 30 : static_cast<DWORD>(left);
    const std::uint64_t at = offset + got;
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD now = 0;
    if (!ReadFile(handle, buffer.data() + got, wanted, &now, &position)) {
      if (GetLastError() == ERROR_HANDLE_EOF) return static_cast<std::ptrdiff_t>(got);
      file.why = failed_call(file.name);
      return -1;
    }
    if (now == 0) break;
    got += now;
  }
  return static_cast<std::ptrdiff_t>(got);
}
