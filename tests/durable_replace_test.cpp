#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "durable_replace-win32.h"
#include "test_support.h"

namespace {

// An open file renamed over another, in a way that Wine knows too (FileRenameInfo, without
// the flags of Windows 10 that the tool's own call takes).
bool rename_by_handle(HANDLE file, const std::wstring& path) {
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + path.size() * sizeof(WCHAR));
  auto* const information = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  information->ReplaceIfExists = TRUE;
  information->RootDirectory = nullptr;
  information->FileNameLength = static_cast<DWORD>(path.size() * sizeof(WCHAR));
  std::copy(path.begin(), path.end(), information->FileName);
  information->FileName[path.size()] = L'\0';
  return SetFileInformationByHandle(file, FileRenameInfo, information,
                                    static_cast<DWORD>(buffer.size())) != 0;
}

// The system's disk, with each call noted as it is made, and one of them made to fail as a
// full disk would.
struct recording_disk {
  std::string failing;              // the call that fails, or none
  bool renames_open_files = false;  // as NTFS on Windows 10 1809 and later, unlike Wine
  HANDLE temporary = nullptr;       // the new file's handle, told apart from others
  std::vector<std::string> calls;

  bool fails(const std::string& call) {
    calls.push_back(call);
    if (call != failing) return false;
    SetLastError(ERROR_DISK_FULL);
    return true;
  }
  bool flush(HANDLE file) {
    if (fails(file == temporary ? "flush the new file" : "flush another file")) return false;
    return system_disk::flush(file);
  }
  bool replace_open_file(HANDLE file, const std::wstring& path) {
    if (fails(file == temporary ? "rename the open new file" : "rename another file")) {
      return false;
    }
    return renames_open_files ? rename_by_handle(file, path)
                              : system_disk::replace_open_file(file, path);
  }
  DWORD move_into_place(const std::wstring& from, const std::wstring& to) {
    if (fails("move the closed new file")) return ERROR_DISK_FULL;
    return system_disk::move_into_place(from, to);
  }
};

class durable_replace_test : public scratch_test {};

// The new file is on disk before it takes the list's name, by either way of renaming it;
// where a step fails the old list stays whole, the new file goes, and the reason names the
// file that the step failed on.
TEST_F(durable_replace_test, the_new_file_is_flushed_before_any_name_stands_for_it) {
  const std::string rename_open = "rename the open new file";
  const std::string move = "move the closed new file";
  const std::string flush = "flush the new file";
  const struct {
    const char* name;
    bool renames_open_files;
    std::string failing;
    std::vector<std::string> calls;
    const char* stored;  // in the list after
    // The file that why names, as the list's path and what follows it, where the step failed.
    const char* failed_on;
  } cases[] = {
      {"moved", false, "", {flush, rename_open, move}, "new", nullptr},
      {"renamed while open", true, "", {flush, rename_open}, "new", nullptr},
      {"flush failed", false, flush, {flush}, "old", ".tmp"},
      {"flush failed where open files are renamed", true, flush, {flush}, "old", ".tmp"},
      {"move failed", false, move, {flush, rename_open, move}, "old", ""},
  };
  for (const auto& c : cases) {
    write_file(accounts(), "old");
    recording_disk disk{c.failing, c.renames_open_files, nullptr, {}};
    bool finished = false;
    reason why;
    {
      accounts_file file;
      ASSERT_EQ(open_accounts(accounts().string().c_str(), write_lock::always, {}, file),
                open_result::opened);
      replacement out;
      ASSERT_TRUE(begin_replacement(file, out) && write_replacement(out, "new")) << c.name;
      disk.temporary = out.temporary->file.get();
      finished = put_in_place(disk, file, out);
      why = out.why;
    }
    EXPECT_EQ(disk.calls, c.calls) << c.name;
    EXPECT_EQ(finished, c.failed_on == nullptr) << c.name;
    if (c.failed_on != nullptr) {
      EXPECT_EQ(why.subject, accounts().string() + c.failed_on) << c.name;
      EXPECT_EQ(why.system_error, system_error_code{ERROR_DISK_FULL}) << c.name;
    }
    EXPECT_EQ(read_file(accounts()), c.stored) << c.name;
    EXPECT_EQ(entries_but_the_lock(), std::vector<std::string>{"accounts"}) << c.name;
  }
}

}  // namespace
