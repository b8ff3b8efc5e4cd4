// Putting a new accounts file in place of the old one on Windows: a temporary file beside
// it, flushed to disk, then moved over it. Windows keeps no Unix permission bits: a new file
// takes the folder's access rights.

// rand_s, the C library's call on the system's random numbers.
#define _CRT_RAND_S
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "accounts_file-win32.h"
#include "accounts_file.h"
#include "durable_replace-win32.h"
#include "file_kind-win32.h"
#include "wide_path-win32.h"

// Closed first: a file open without delete sharing cannot be removed.
temporary_file::~temporary_file() {
  file = unique_handle();
  if (!path.empty()) DeleteFileW(path.c_str());
}

replacement::replacement() = default;
replacement::~replacement() = default;

namespace {

bool is_taken(DWORD error) {
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// Why "<name>.tmp" could not be removed or made that something in its place may explain: a
// folder, a read-only file, one that another program holds open, or one that is waiting
// to go until another program lets go of it.
bool may_be_in_the_way(DWORD error) {
  return is_taken(error) || error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

constexpr std::wstring_view hex_digits = L"0123456789abcdef";

// Where "<name>.tmp" is taken by something that cannot be removed, the new file gets a name
// of its own: this, then 16 random hexadecimal digits.
std::wstring other_names_start(const std::wstring& path) {
  return path + L".tmp-";
}

bool is_other_name(std::wstring_view entry, std::wstring_view start) {
  if (entry.size() != start.size() + 16 || !entry.starts_with(start)) return false;
  return entry.find_first_not_of(hex_digits, start.size()) == std::wstring_view::npos;
}

// Empty when the system gives no random numbers.
std::wstring random_other_name(const std::wstring& path) {
  std::wstring out = other_names_start(path);
  for (int half = 0; half < 2; ++half) {
    unsigned int random = 0;
    if (rand_s(&random) != 0) return {};
    for (int digit = 0; digit < 8; ++digit, random >>= 4) out += hex_digits[random & 15];
  }
  return out;
}

// The folder part of a path, with its last separator: what the names found there follow.
std::wstring folder_of(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/:");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// Only the holder of the write lock writes a new file, so a temporary file under another
// name is a killed run's, and goes; one that cannot be removed stays, as do folders and
// reparse points.
void remove_left_over_names(const std::wstring& path) {
  const std::wstring start = other_names_start(path);
  const std::wstring folder = folder_of(path);
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileExW((start + L"*").c_str(), FindExInfoBasic, &entry,
                                         FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = folder + entry.cFileName;
    if (is_other_name(name, start) && is_plain_file(entry.dwFileAttributes)) {
      DeleteFileW(name.c_str());
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
}

// A killed run's "<name>.tmp" goes (a link left there is removed, not followed): no error
// where it is gone or was never there.
DWORD clear_the_way(const std::wstring& temporary) {
  if (DeleteFileW(temporary.c_str())) return ERROR_SUCCESS;
  const DWORD error = GetLastError();
  return is_missing(error) ? ERROR_SUCCESS : error;
}

// Made only where nothing stands, with delete access for the rename and no sharing, so that
// nobody else writes into it or holds it while it is written: the error when it cannot be.
DWORD create_temporary(const std::wstring& name, temporary_file& out) {
  out.file =
      unique_handle(CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return out.file.is_open() ? ERROR_SUCCESS : GetLastError();
}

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
  return path.substr(folder_of(path).size());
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
// before it counts as failed; the old file stays whole either way. The error it failed with,
// if it did.
DWORD move_into_place(const std::wstring& from, const std::wstring& to) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return ERROR_SUCCESS;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return error;
    if (std::chrono::steady_clock::now() >= deadline) return error;
    Sleep(10);
  }
}

// What standard error calls a file beside the list: the list's name as given, then the rest
// of the file's path, which is ASCII.
std::string name_beside(const accounts_file& file, const std::wstring& path) {
  std::string name = file.name;
  for (const wchar_t c : std::wstring_view(path).substr(file.found->path.size())) {
    name += static_cast<char>(c);
  }
  return name;
}

}  // namespace

// The new file as "<name>.tmp", or where that is in the way, under a name of its own.
bool begin_replacement(accounts_file& file, replacement& out) {
  const std::wstring& path = file.found->path;
  remove_left_over_names(path);
  auto made = std::make_unique<temporary_file>();
  std::wstring temporary = path + L".tmp";
  DWORD error = clear_the_way(temporary);
  if (error == ERROR_SUCCESS) error = create_temporary(temporary, *made);
  if (may_be_in_the_way(error)) {
    error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && is_taken(error); ++attempt) {
      temporary = random_other_name(path);
      if (temporary.empty()) {
        out.why = {file.name + ".tmp-", "the system gave no random numbers"};
        return false;
      }
      error = create_temporary(temporary, *made);
    }
  }
  made->name = name_beside(file, temporary);
  if (error != ERROR_SUCCESS) {
    out.why = {made->name, {}, error};
    return false;
  }
  made->path = std::move(temporary);
  out.temporary = std::move(made);
  return true;
}

bool write_replacement(replacement& out, std::string_view bytes) {
  const temporary_file& temporary = *out.temporary;
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 1u << 30 ? 1u << 30 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(temporary.file.get(), bytes.data(), chunk, &written, nullptr)) {
      return failed(out.why, temporary.name);
    }
    if (written == 0) {
      out.why = {temporary.name, "nothing more could be written"};
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

bool system_disk::flush(HANDLE file) {
  return FlushFileBuffers(file) != 0;
}

bool system_disk::replace_open_file(HANDLE temporary, const std::wstring& path) {
  return ::replace_open_file(temporary, name_in_folder(path));
}

DWORD system_disk::move_into_place(const std::wstring& from, const std::wstring& to) {
  return ::move_into_place(from, to);
}

bool finish_replacement(accounts_file& file, replacement& out) {
  system_disk disk;
  return put_in_place(disk, file, out);
}
