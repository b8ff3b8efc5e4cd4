#include "accounts_file.h"

#include <gtest/gtest.h>

#include "expected_output.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>

#include "accounts_file-win32.h"
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "accounts_file-posix.h"
#endif

namespace {

class accounts_file_test : public scratch_test {
 protected:
  open_result open(write_lock lock, accounts_file& file) {
    return open_accounts(accounts().string().c_str(), lock, {}, file);
  }
  // One whole replacement, as a store makes it.
  bool replace(const std::string& bytes) {
    accounts_file file;
    const open_result opened = open(write_lock::always, file);
    if (opened != open_result::opened && opened != open_result::missing) return false;
    replacement out;
    return begin_replacement(file, out) && write_replacement(out, bytes) &&
           finish_replacement(file, out);
  }
  std::string read_all(accounts_file& file) {
    std::string bytes(file.size + 10, '\0');
    const std::ptrdiff_t got = read_accounts(file, 0, {bytes.data(), bytes.size()});
    EXPECT_GE(got, 0);
    bytes.resize(static_cast<std::size_t>(std::max<std::ptrdiff_t>(got, 0)));
    return bytes;
  }
};

TEST_F(accounts_file_test, opens_a_file_to_read_and_says_when_there_is_none) {
  accounts_file none;
  EXPECT_EQ(open(write_lock::none, none), open_result::missing);
  EXPECT_EQ(none.size, 0u);
  write_file(accounts(), "some bytes");
  accounts_file file;
  ASSERT_EQ(open(write_lock::none, file), open_result::opened);
  EXPECT_EQ(file.size, 10u);
  EXPECT_EQ(read_all(file), "some bytes");
  EXPECT_EQ(entries(), std::vector<std::string>{"accounts"});
}

TEST_F(accounts_file_test, a_folder_in_the_file_s_place_is_refused_for_either_use) {
  fs::create_directory(accounts());
  for (const write_lock lock : {write_lock::none, write_lock::always}) {
    accounts_file file;
    EXPECT_EQ(open(lock, file), open_result::refused);
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"accounts"});
}

TEST_F(accounts_file_test, the_write_lock_shuts_out_a_second_change_but_no_reader) {
  write_file(accounts(), "old");
  accounts_file held;
  ASSERT_EQ(open(write_lock::always, held), open_result::opened);
  accounts_file second;
  EXPECT_EQ(open(write_lock::always, second), open_result::busy);
  accounts_file reader;
  EXPECT_EQ(open(write_lock::none, reader), open_result::opened);
}

TEST_F(accounts_file_test, replacing_creates_the_file_and_leaves_nothing_else) {
  ASSERT_TRUE(replace("first"));
  EXPECT_EQ(read_file(accounts()), "first");
  ASSERT_TRUE(replace("second, longer"));
  ASSERT_TRUE(replace(""));
  EXPECT_EQ(read_file(accounts()), "");
  EXPECT_EQ(entries_but_the_lock(), std::vector<std::string>{"accounts"});
}

#ifdef _WIN32
// While the new file is written no other program opens it, to read, write or delete it:
// nobody reads half a list, nor holds the file where it is to take the old one's place.
TEST_F(accounts_file_test, the_new_file_is_open_to_no_one_else_while_it_is_written) {
  write_file(accounts(), "old");
  accounts_file file;
  ASSERT_EQ(open(write_lock::always, file), open_result::opened);
  replacement out;
  ASSERT_TRUE(begin_replacement(file, out) && write_replacement(out, "new"));
  for (const DWORD access : {DWORD{GENERIC_READ}, DWORD{GENERIC_WRITE}, DWORD{DELETE}}) {
    const HANDLE other = CreateFileW(out.temporary->path.c_str(), access,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    const DWORD error = GetLastError();
    EXPECT_EQ(other, INVALID_HANDLE_VALUE) << "access " << access;
    EXPECT_EQ(error, DWORD{ERROR_SHARING_VIOLATION}) << "access " << access;
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  }
  ASSERT_TRUE(finish_replacement(file, out));
  EXPECT_EQ(read_file(accounts()), "new");
  EXPECT_EQ(entries_but_the_lock(), std::vector<std::string>{"accounts"});
}
#endif

// A run that waited for the lock while another put a new file in place must change the new
// file, not the one it first found.
TEST_F(accounts_file_test, a_change_waits_for_the_lock_and_then_uses_the_new_file) {
  write_file(accounts(), "old");
  accounts_file waiting;
  {
    accounts_file first;
    ASSERT_EQ(open(write_lock::always, first), open_result::opened);
    replacement out;
    ASSERT_TRUE(begin_replacement(first, out) && write_replacement(out, "new") &&
                finish_replacement(first, out));
  }
  ASSERT_EQ(open_accounts(accounts().string().c_str(), write_lock::always,
                          std::chrono::milliseconds(100), waiting),
            open_result::opened);
  EXPECT_EQ(read_all(waiting), "new");
}

// Where there is no file, a change makes an empty one to hold the lock on (POSIX); on
// Windows the lock is on the lock file beside it, which stays.
std::vector<std::string> made_for_the_lock() {
#ifdef _WIN32
  return {};
#else
  return {"accounts"};
#endif
}

// However an accounts_file's value is let go of, the lock and the placeholder go with it at
// once, while the accounts_file that held them may live on.
TEST_F(accounts_file_test, a_value_let_go_of_frees_its_lock_and_removes_its_placeholder_at_once) {
  const struct {
    const char* name;
    void (*let_go)(accounts_file& held, accounts_file& other);
  } ways[] = {
      {"assigned a new value", [](accounts_file& held, accounts_file&) { held = accounts_file(); }},
      {"assigned another",
       [](accounts_file& held, accounts_file& other) { held = std::move(other); }},
      {"moved into one that goes",
       [](accounts_file& held, accounts_file&) { const accounts_file taken(std::move(held)); }},
      {"moved into another that is assigned a new value",
       [](accounts_file& held, accounts_file& other) {
         other = std::move(held);
         other = accounts_file();
       }},
  };
  for (const auto& way : ways) {
    accounts_file other;
    accounts_file held;
    ASSERT_EQ(open(write_lock::always, held), open_result::missing) << way.name;
    ASSERT_EQ(entries_but_the_lock(), made_for_the_lock()) << way.name;
    way.let_go(held, other);
    EXPECT_EQ(entries_but_the_lock(), std::vector<std::string>{}) << way.name;
    accounts_file next;
    EXPECT_EQ(open(write_lock::always, next), open_result::missing) << way.name;
  }
}

// A move hands the lock and the placeholder over whole: the value moved from has nothing to
// let go of, and they stay until the one they were moved into goes.
TEST_F(accounts_file_test, a_moved_value_keeps_its_lock_and_placeholder_in_its_new_place) {
  accounts_file taken;
  {
    accounts_file held;
    ASSERT_EQ(open(write_lock::always, held), open_result::missing);
    taken = std::move(held);
    held = accounts_file();
  }
  EXPECT_EQ(entries_but_the_lock(), made_for_the_lock());
  accounts_file second;
  EXPECT_EQ(open(write_lock::always, second), open_result::busy);
  taken = accounts_file();
  EXPECT_EQ(entries_but_the_lock(), std::vector<std::string>{});
  accounts_file third;
  EXPECT_EQ(open(write_lock::always, third), open_result::missing);
}

#ifndef _WIN32
mode_t mode_of(const fs::path& path) {
  struct stat status;
  EXPECT_EQ(lstat(path.c_str(), &status), 0);
  return status.st_mode & 07777;
}
#endif

TEST_F(accounts_file_test, a_new_file_is_for_its_owner_only_whatever_the_umask) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps no Unix permission bits";
#else
  for (const mode_t mask : std::initializer_list<mode_t>{0000, 0022, 0077, 0277}) {
    fs::remove(accounts());
    const mode_t old_mask = umask(mask);
    const bool replaced = replace("secret");
    umask(old_mask);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(mode_of(accounts()), 0600u) << "umask " << mask;
  }
#endif
}

TEST_F(accounts_file_test, an_existing_file_of_one_s_own_keeps_its_permission_bits) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps no Unix permission bits";
#else
  write_file(accounts(), "old");
  ASSERT_EQ(chmod(accounts().c_str(), 0640), 0);
  ASSERT_TRUE(replace("new"));
  EXPECT_EQ(mode_of(accounts()), 0640u);
#endif
}

TEST_F(accounts_file_test, a_symbolic_link_stays_a_link_to_the_file_it_names) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links are not followed on Windows";
#else
  fs::create_directory(dir / "real");
  write_file(dir / "real" / "store", "old");
  fs::create_symlink("real/store", accounts());
  ASSERT_TRUE(replace("new"));
  EXPECT_TRUE(fs::is_symlink(accounts()));
  EXPECT_EQ(read_file(dir / "real" / "store"), "new");
  EXPECT_EQ(fs::read_symlink(accounts()), "real/store");
  EXPECT_EQ(entries(), (std::vector<std::string>{"accounts", "real"}));
#endif
}

// Links of one's own are followed however they are written: relative, absolute, through
// other links, and through "." and "..".
TEST_F(accounts_file_test, links_of_one_s_own_are_followed_as_the_system_follows_them) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links are not followed on Windows";
#else
  fs::create_directories(dir / "a" / "b");
  write_file(dir / "a" / "b" / "store", "found");
  fs::create_symlink("a/./b", dir / "to_b");
  fs::create_symlink(dir / "to_b" / ".." / "b" / "store", dir / "absolute");
  fs::create_symlink("absolute", accounts());
  accounts_file file;
  ASSERT_EQ(open(write_lock::none, file), open_result::opened);
  EXPECT_EQ(read_all(file), "found");
#endif
}

TEST_F(accounts_file_test, what_a_link_cannot_lead_to_is_refused_or_missing) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links are not followed on Windows";
#else
  write_file(dir / "plain", "x");
  const struct {
    const char* target;
    open_result read;
  } cases[] = {
      {"accounts", open_result::refused},          // a loop
      {"plain/", open_result::refused},            // a file taken for a folder
      {"plain/accounts", open_result::refused},    // the same
      {".", open_result::refused},                 // a folder
      {"nowhere", open_result::missing},           // a file yet to be made
      {"nowhere/accounts", open_result::missing},  // in a folder that is missing
  };
  for (const auto& c : cases) {
    fs::remove(accounts());
    fs::create_symlink(c.target, accounts());
    accounts_file reader;
    EXPECT_EQ(open(write_lock::none, reader), c.read) << c.target;
    accounts_file changer;
    const open_result expected =
        std::string_view(c.target) == "nowhere/accounts" ? open_result::unlockable : c.read;
    EXPECT_EQ(open(write_lock::always, changer), expected) << c.target;
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"accounts", "plain"}));
#endif
}

// Links are followed at most 40 deep, as the system follows them: "accounts" and 39 more
// still lead to the list; one more is too many.
TEST_F(accounts_file_test, a_chain_of_40_links_is_followed_and_one_of_41_is_not) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links are not followed on Windows";
#else
  write_file(dir / "list", "found");
  for (const int links : {40, 41}) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().filename() != "list") fs::remove(entry.path(), ignored);
    }
    for (int hop = 1; hop < links; ++hop) {
      const std::string next = hop + 1 < links ? "hop" + std::to_string(hop + 1) : "list";
      fs::create_symlink(next, dir / ("hop" + std::to_string(hop)));
    }
    fs::create_symlink(links > 1 ? "hop1" : "list", accounts());
    accounts_file file;
    const open_result opened = open(write_lock::none, file);
    if (links == 40) {
      ASSERT_EQ(opened, open_result::opened);
      EXPECT_EQ(read_all(file), "found");
    } else {
      EXPECT_EQ(opened, open_result::refused);
    }
  }
#endif
}

// The write runs in a child that may write 100 bytes to any file; the old file must
// survive the failure whole, with no temporary file beside it.
TEST_F(accounts_file_test, a_write_cut_short_keeps_the_old_file) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file-size limit (rlimit)";
#else
  write_file(accounts(), "old contents");
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(replace(std::string(1000, 'x')) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(read_file(accounts()), "old contents");
  EXPECT_EQ(entries(), std::vector<std::string>{"accounts"});
#endif
}

#ifndef _WIN32
// A change that who may read the new list refuses is opened all the same, so that its list is
// read and its account can be found present, but nothing is made for it, and the reason is
// kept for the command line. Here a list that others may read, in a folder inside one that
// others may write, could have been planted or renamed in, the folder itself swapped.
TEST_F(accounts_file_test, a_refused_change_says_why_and_makes_nothing) {
  const fs::path open_to_all = dir / "open";
  const fs::path inner = open_to_all / "inner";
  fs::create_directories(inner);
  ASSERT_EQ(chmod(open_to_all.c_str(), 0777), 0);
  const fs::path list = inner / "accounts";
  write_file(list, "x");
  ASSERT_EQ(chmod(list.c_str(), 0644), 0);
  accounts_file reader;
  ASSERT_EQ(open_accounts(list.c_str(), write_lock::none, {}, reader), open_result::opened);
  accounts_file file;
  ASSERT_EQ(open_accounts(list.c_str(), write_lock::always, {}, file), open_result::opened);
  EXPECT_EQ(file.found->plan.refused, refusal::place_not_vouched);
  replacement out;
  EXPECT_FALSE(begin_replacement(file, out));
  EXPECT_EQ(out.why.subject, "accounts");
  EXPECT_EQ(out.why.words, expected_reason::place_not_vouched);
  EXPECT_EQ(names_in(inner), std::vector<std::string>{"accounts"});
  EXPECT_EQ(read_file(list), "x");
}

// A link of one's own in a folder that others may write is not followed, and says why: where
// it is the runner's own primary group that may write it, chmod g-w mends it.
TEST_F(accounts_file_test, a_link_that_is_not_followed_says_why) {
  write_file(dir / "list", "x");
  fs::create_symlink("list", accounts());
  const struct {
    mode_t folder;
    const std::string& why;
  } cases[] = {{0777, expected_reason::link_not_followed},
               {0775, expected_reason::group_may_write}};
  for (const auto& c : cases) {
    ASSERT_EQ(chown(dir.c_str(), geteuid(), getegid()), 0);
    ASSERT_EQ(chmod(dir.c_str(), c.folder), 0);
    for (const write_lock lock : {write_lock::none, write_lock::always}) {
      accounts_file file;
      EXPECT_EQ(open(lock, file), open_result::refused) << c.folder;
      EXPECT_EQ(file.why.subject, "accounts") << c.folder;
      EXPECT_EQ(file.why.words, c.why) << c.folder;
    }
  }
  ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
  accounts_file file;
  EXPECT_EQ(open(write_lock::none, file), open_result::opened);
  EXPECT_EQ(entries(), (std::vector<std::string>{"accounts", "list"}));
}
#endif

}  // namespace
