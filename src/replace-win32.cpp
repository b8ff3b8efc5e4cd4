// Putting a new accounts file in place of the old one on Windows: a temporary file beside
// it, flushed to disk, then moved over it. Windows keeps no Unix permission bits: a new file
// takes the folder's access rights.
#include <windows.h>

#include <cstring>
#include <vector>

#include "accounts_file.h"
#include "wide_path-win32.h"

// Closed first: a file open without delete sharing cannot be removed.
replacement::~replacement() {
  file = unique_handle();
  if (!temporary.empty()) DeleteFileW(temporary.c_str());
}

namespace {

// FileRenameInfoEx and its flags, which older headers name only for newer targets.
constexpr auto rename_information_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD replace_if_exists = 0x1;
constexpr DWORD posix_semantics = 0x2;

// FILE_RENAME_INFO with its flags, laid out as the system reads it.
struct rename_information {
  DWORD flags;
  HANDLE root_directory;
  DWORD name_length;  // in bytes, without the terminator
  WCHAR name[1];
};

// The name in its folder: the new file is renamed within the folder it was made in.
std::wstring name_in_folder(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Replaces the old file even while others hold it open, as a rename does on POSIX: Windows
// 10 1809 and later, on NTFS. Elsewhere (older Windows, FAT, Wine) the call fails.
bool replace_open_file(HANDLE temporary, const std::wstring& name) {
  std::vector<char> buffer(sizeof(rename_information) + name.size() * sizeof(WCHAR));
  auto* const information = reinterpret_cast<rename_information*>(buffer.data());
  information->flags = replace_if_exists | posix_semantics;
  information->root_directory = nullptr;
  information->name_length = static_cast<DWORD>(name.size() * sizeof(WCHAR));
  std::memcpy(information->name, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
  return SetFileInformationByHandle(temporary, rename_information_ex, information,
                                    static_cast<DWORD>(buffer.size()));
}

// Without that, Windows will not replace a file that another program has open to read it
// (the companion filter, say). Readers are brief, so the move is tried again for a while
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

// A killed run's temporary file goes first. The new one is made only where nothing stands
// (a link left there is removed, not followed), with delete access for the rename.
bool begin_replacement(accounts_file& file, replacement& out) {
  const std::wstring temporary = file.path + L".tmp";
  DeleteFileW(temporary.c_str());
  out.file =
      unique_handle(CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!out.file.is_open()) return false;
  out.temporary = temporary;
  return true;
}

bool write_replacement(replacement& out, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 1u << 30 ? 1u << 30 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(out.file.get(), bytes.data(), chunk, &written, nullptr) || written == 0) {
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

bool finish_replacement(accounts_file& file, replacement& out) {
  // This run's own reading handle goes first, whatever the system's rules for sharing.
  file.file = unique_handle();
  if (!FlushFileBuffers(out.file.get())) return false;
  const bool replaced = replace_open_file(out.file.get(), name_in_folder(file.path));
  if (!out.file.close_now() && !replaced) return false;
  if (!replaced && !move_into_place(out.temporary, file.path)) return false;
  out.temporary.clear();
  return true;
}
