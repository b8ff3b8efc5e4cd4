// Which file a run uses, the write lock, and reading the file, on Windows. No link is
// followed: a reparse point (a symbolic link, a junction, a mount point) in the file's place
// is refused, as is anything else but a plain file, and files are opened as themselves.
#include <windows.h>

#include "accounts_file.h"
#include "wide_path-win32.h"

namespace {

bool is_missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool is_plain_file(DWORD attributes) {
  constexpr DWORD not_plain =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  return (attributes & not_plain) == 0;
}

// Whether an open handle is a plain file on disk: what was found by name may have been
// swapped since.
bool is_plain_file(HANDLE handle, BY_HANDLE_FILE_INFORMATION& information) {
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

// An exclusive hold on "<path>.lock"; the system drops it when the process ends, so a
// killed run never blocks the next one.
open_result lock_beside(const std::wstring& path, std::chrono::milliseconds patience,
                        accounts_file& file) {
  const std::wstring name = path + L".lock";
  file.lock = unique_handle(CreateFileW(
      name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  const HANDLE lock = file.lock.get();
  BY_HANDLE_FILE_INFORMATION information;
  if (!file.lock.is_open() || !is_plain_file(lock, information)) return open_result::unlockable;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    OVERLAPPED whole_file{};
    if (LockFileEx(lock, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                   &whole_file)) {
      return open_result::opened;
    }
    if (GetLastError() != ERROR_LOCK_VIOLATION) return open_result::unlockable;
    if (std::chrono::steady_clock::now() >= deadline) return open_result::busy;
    Sleep(10);
  }
}

// Shared for writing and deleting, so that a reader never keeps another run from putting a
// new file in its place where the system allows that.
open_result open_to_read(const std::wstring& path, accounts_file& file) {
  file.file = unique_handle(CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.file.is_open()) {
    return is_missing(GetLastError()) ? open_result::missing : open_result::refused;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!is_plain_file(file.file.get(), information)) return open_result::refused;
  file.size = std::uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow;
  return open_result::opened;
}

}  // namespace

open_result open_accounts(const char* path, file_use use, std::chrono::milliseconds patience,
                          accounts_file& file) {
  file.opened_path = path;
  file.opened_for = use;
  file.deadline = std::chrono::steady_clock::now() + patience;
  file.path = wide_path(path);
  if (file.path.empty()) return open_result::refused;
  const open_result found = look_at(file.path);
  if (found == open_result::refused) return open_result::refused;
  if (use == file_use::change ||
      (use == file_use::change_existing && found == open_result::opened)) {
    const open_result locked = lock_beside(file.path, patience, file);
    if (locked != open_result::opened) return locked;
  }
  return open_to_read(file.path, file);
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
