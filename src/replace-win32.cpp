// Putting a new accounts file in place of the old one on Windows: a temporary file beside
// it, flushed to disk, then moved over it. Windows keeps no Unix permission bits: a new file
// takes the folder's access rights.
#include <windows.h>

#include "accounts_file.h"
#include "wide_path-win32.h"

replacement::~replacement() {
  if (file != -1) CloseHandle(handle_of(file));
  if (!temporary.empty()) DeleteFileW(wide_path(temporary).c_str());
}

namespace {

// A program that has the file open to read it (the companion filter, say) keeps Windows from
// replacing it. Readers are brief, so the move is tried again for a while before it counts
// as failed; the old file stays whole either way.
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

bool begin_replacement(const accounts_file& file, replacement& out) {
  const std::string temporary = file.name + ".tmp";
  const HANDLE handle = CreateFileW(wide_path(temporary).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  out.file = reinterpret_cast<std::intptr_t>(handle);
  out.temporary = temporary;
  return true;
}

bool write_replacement(replacement& out, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 1u << 30 ? 1u << 30 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(handle_of(out.file), bytes.data(), chunk, &written, nullptr) || written == 0) {
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

bool finish_replacement(accounts_file& file, replacement& out) {
  const HANDLE handle = handle_of(out.file);
  out.file = -1;
  const bool flushed = FlushFileBuffers(handle);
  if (!CloseHandle(handle) || !flushed) return false;
  // This run's own reading handle goes first, whatever the system's rules for sharing.
  if (file.file != -1) CloseHandle(handle_of(file.file));
  file.file = -1;
  if (!move_into_place(wide_path(out.temporary), wide_path(file.name))) return false;
  out.temporary.clear();
  return true;
}
