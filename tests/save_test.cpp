/*
 * Checks that replace_file swaps in the new bytes whole, or fails and leaves the directory as it
 * was. The tests work on real files in the fixture's directory, mostly through replace(), which
 * aims at the accounts() path, and then compare contents, permission bits or the list of entries.
 * Those that need Unix modes, symbolic links or resource limits skip themselves on Windows.
 */
#include "save.h"

#include <gtest/gtest.h>

#include "test_support.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

class replace_file_test : public scratch_test {
 protected:
  bool replace(const std::string& bytes) {
    return replace_file(accounts().string().c_str(), bytes);
  }
};

TEST_F(replace_file_test, creates_the_file_and_leaves_nothing_else) {
  ASSERT_TRUE(replace("first"));
  EXPECT_EQ(read_file(accounts()), "first");
  ASSERT_TRUE(replace("second, longer"));
  // Going from longer bytes to none shows that no tail of the old contents survives.
  ASSERT_TRUE(replace(""));
  EXPECT_EQ(read_file(accounts()), "");
  EXPECT_EQ(entries(), std::vector<std::string>{"accounts"});
}

TEST_F(replace_file_test, fails_without_a_trace_when_the_directory_is_missing) {
  const fs::path elsewhere = dir / "missing" / "accounts";
  EXPECT_FALSE(replace_file(elsewhere.string().c_str(), "bytes"));
  EXPECT_TRUE(entries().empty());
}

#ifndef _WIN32
mode_t mode_of(const fs::path& path) {
  struct stat status;
  EXPECT_EQ(stat(path.c_str(), &status), 0);
  return status.st_mode & 07777;
}

#endif
TEST_F(replace_file_test, a_new_file_is_for_its_owner_only) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps no Unix permission bits";
#else
  // With nothing masked, 0600 has to come from replace_file itself; a mask of 077 would turn even
  // a 0666 creation into 0600. The mask is put back before the assertion, which returns from the
  // test when it fails.
  const mode_t old_mask = umask(0);
  const bool replaced = replace("secret");
  umask(old_mask);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(mode_of(accounts()), 0600u);
#endif
}

TEST_F(replace_file_test, an_existing_file_keeps_its_permission_bits) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps no Unix permission bits";
#else
  write_file(accounts(), "old");
  // 0640 differs from the 0600 of a new file, so losing the old mode would show.
  ASSERT_EQ(chmod(accounts().c_str(), 0640), 0);
  ASSERT_TRUE(replace("new"));
  EXPECT_EQ(mode_of(accounts()), 0640u);
#endif
}

TEST_F(replace_file_test, a_symbolic_link_stays_a_link_to_the_file_it_names) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links are not followed on Windows";
#else
  fs::create_directory(dir / "real");
  write_file(dir / "real" / "store", "old");
  // The target is relative, so it resolves from the link's own directory, not the working
  // directory.
  fs::create_symlink("real/store", accounts());
  ASSERT_TRUE(replace("new"));
  EXPECT_TRUE(fs::is_symlink(accounts()));
  EXPECT_EQ(read_file(dir / "real" / "store"), "new");
  EXPECT_EQ(fs::read_symlink(accounts()), "real/store");
#endif
}

TEST_F(replace_file_test, a_link_loop_is_a_failure) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links are not followed on Windows";
#else
  fs::create_symlink("accounts", accounts());
  EXPECT_FALSE(replace("new"));
  EXPECT_EQ(entries(), std::vector<std::string>{"accounts"});
#endif
}
#ifndef _WIN32

// The write runs in a child that may write 100 bytes to any file; the old file must
// survive the failure whole, with no temporary file beside it.
#endif
TEST_F(replace_file_test, a_write_cut_short_keeps_the_old_file) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file-size limit (rlimit)";
#else
  write_file(accounts(), "old contents");
  const pid_t child = fork();
  if (child == 0) {
    // Ignored, the signal no longer kills the child at the limit: the write fails with EFBIG, and
    // replace can return false.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    // _exit skips the exit handlers inherited from the test process; status 1 means that replace
    // reported the failure.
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

}  // namespace
