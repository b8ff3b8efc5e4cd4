// Which file a run uses, the write lock, and reading the file, on Windows. No link is
// followed: a reparse point (a symbolic link, a junction, a mount point) in the file's place
// is refused, as is anything else but a plain file, and files are opened as themselves.
#include <windows.h>

#include "accounts_file.h"
#include "file_kind-win32.h"
#include "wide_path-win32.h"

namespace {

// Whether an open handle is a plain file on disk: what was found by name may have been
// swapped since.
bool is_open_plain_file(HANDLE handle, BY_HANDLE_FILE_INFORMATION& information) {
  return GetFileType(handle) == FILE_TYPE_DISK &&
         GetFileInformationByHandle(handle, &information) &&
         is_plain_file(information.dwFileAttributes);
}

// What is in the file's place, found before anything is created or locked.
open_result look_at(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return is_missing(GetLastError()) ? open_result::missing : open_result::refused;
  }
  return is_plain_file(attributes) ? open_result::opened : open_result::refused;
}

using deadline = std::chrono::steady_clock::time_point;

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
open_result lock_beside(const std::wstring& path, deadline until, accounts_file& file) {
  DWORD error;
  file.lock = open_when_shared(path + L".lock", lock_request, until, error);
  if (error == ERROR_SHARING_VIOLATION) return open_result::busy;
  const HANDLE lock = file.lock.get();
  BY_HANDLE_FILE_INFORMATION information;
  if (!file.lock.is_open() || !is_open_plain_file(lock, information)) {
    return open_result::unlockable;
  }
  for (;;) {
    OVERLAPPED whole_file{};
    if (LockFileEx(lock, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                   &whole_file)) {
      return open_result::opened;
    }
    if (GetLastError() != ERROR_LOCK_VIOLATION) return open_result::unlockable;
    if (std::chrono::steady_clock::now() >= until) return open_result::busy;
    Sleep(10);
  }
}

// The list opened to be read, and its size; only a plain file is read.
open_result open_to_read(const std::wstring& path, deadline until, accounts_file& file) {
  DWORD error;
  file.file = open_when_shared(path, read_request, until, error);
  if (!file.file.is_open()) {
    if (error == ERROR_SHARING_VIOLATION) return open_result::busy;
    return is_missing(error) ? open_result::missing : open_result::refused;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!is_open_plain_file(file.file.get(), information)) return open_result::refused;
  file.size = std::uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow;
  return open_result::opened;
}

}  // namespace

open_result open_accounts(const char* path, write_lock lock, std::chrono::milliseconds patience,
                          accounts_file& file) {
  const deadline until = std::chrono::steady_clock::now() + patience;
  file.opened_path = path;
  file.opened_with = lock;
  file.deadline = until;
  file.path = wide_path(path);
  if (file.path.empty()) return open_result::refused;
  const open_result found = look_at(file.path);
  if (found == open_result::refused) return open_result::refused;
  if (lock == write_lock::always ||
      (lock == write_lock::if_file_exists && found == open_result::opened)) {
    const open_result locked = lock_beside(file.path, until, file);
    if (locked != open_result::opened) return locked;
  }
  return open_to_read(file.path, until, file);
}

std::ptrdiff_t read_accounts(const accounts_file& file, std::uint64_t offset,
                             std::span<char> buffer) {
  std::size_t got = 0;
  while (file.file.is_open() && got < buffer.size()) {
    const std::size_t left = buffer.size() - got;
    const DWORD wanted = left > 1u << 30 ? 1u << 30 : static_cast<DWORD>(left);
    const std::uint64_t at = offset + got;
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD now = 0;
    if (!ReadFile(file.file.get(), buffer.data() + got, wanted, &now, &position)) {
      return GetLastError() == ERROR_HANDLE_EOF ? static_cast<std::ptrdiff_t>(got) : -1;
    }
    if (now == 0) break;
    got += now;
  }
  return static_cast<std::ptrdiff_t>(got);
}
