#include <windows.h>

#include <string>

#include "save.h"

write_lock::~write_lock() {
  if (handle != -1) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

namespace {

// The C library's fopen takes the same narrow names, in the ANSI code page.
std::wstring wide(const std::string& path) {
  const int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  if (length <= 0) return {};
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, out.data(), length);
  out.pop_back();
  return out;
}

bool write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 1u << 30 ? 1u << 30 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// A program that has the file open to read it (a show, or the companion filter) keeps
// Windows from replacing it. Readers are brief, so the rename is tried again for a while
// before it counts as failed; the old file stays whole either way.
bool move_into_place(const std::wstring& from, const std::wstring& to) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Sleep(10);
  }
}

}  // namespace

// Windows keeps no Unix permission bits: a new file takes the directory's access rights.
// Symbolic links are not followed here; the file named "accounts" is the one replaced.
bool replace_file(const char* path, std::string_view bytes) {
  const std::wstring target = wide(path);
  if (target.empty()) return false;
  const std::wstring temporary = target + L".tmp";
  const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool written = write_all(file, bytes) && FlushFileBuffers(file);
  written = CloseHandle(file) && written;
  if (!written || !move_into_place(temporary, target)) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

lock_result lock_for_writing(const char* path, std::chrono::milliseconds patience,
                             write_lock& lock) {
  const std::wstring name = wide(std::string(path) + ".lock");
  const HANDLE file =
      CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lock_result::failed;
  lock.handle = reinterpret_cast<std::intptr_t>(file);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    OVERLAPPED whole_file{};
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                   &whole_file)) {
      return lock_result::held;
    }
    if (GetLastError() != ERROR_LOCK_VIOLATION) return lock_result::failed;
    if (std::chrono::steady_clock::now() >= deadline) return lock_result::busy;
    Sleep(10);
  }
}
