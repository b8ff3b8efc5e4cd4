#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "expected_output.h"
#include "test_support.h"
#include "walk-posix.h"

namespace {

mode_t mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status.st_mode;
}

// The walk runs in the folder the process is in, so a test moves there and back.
class walk_test : public scratch_test {
 protected:
  void SetUp() override {
    scratch_test::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(getcwd(home.data(), home.size()), nullptr);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(home.data()), 0);
    scratch_test::TearDown();
  }
  std::array<char, PATH_MAX> home{};
};

// The walk of a relative path begins at "/" and follows getcwd's path, a folder for each
// name, each the entry of the one before; the last is the folder holding the file.
TEST_F(walk_test, gathers_every_folder_from_the_root_to_the_file) {
  fs::create_directories(dir / "a" / "b");
  ASSERT_EQ(chmod((dir / "a").c_str(), 02750), 0);
  write_file(dir / "a" / "b" / "accounts", "x");
  ASSERT_EQ(chdir((dir / "a").c_str()), 0);
  walked_place at;
  ASSERT_EQ(walk_path("b/accounts", gathered::all, at), walk_end::file);
  EXPECT_EQ(at.name, "accounts");
  const std::size_t depth = static_cast<std::size_t>(std::distance(dir.begin(), dir.end()));
  ASSERT_EQ(at.walk.size(), depth + 2);  // "/", each name of dir, a and b
  EXPECT_FALSE(at.walk.front().entered_by_name);
  EXPECT_EQ(at.walk.front().mode, mode_of("/"));
  for (std::size_t i = 1; i < at.walk.size(); ++i) {
    EXPECT_TRUE(at.walk[i].entered_by_name) << i;
    EXPECT_TRUE(at.walk[i].path_known) << i;
  }
  EXPECT_EQ(at.walk[at.walk.size() - 2].mode, mode_of(dir / "a"));
  EXPECT_EQ(at.walk.back().mode, mode_of(dir / "a" / "b"));
  EXPECT_EQ(at.walk.back().owner, geteuid());
  EXPECT_FALSE(at.runner);  // no link asked who runs it
}

// Run in "/" itself, the walk is "/" alone.
TEST_F(walk_test, in_the_root_folder_is_the_root_folder_alone) {
  ASSERT_EQ(chdir("/"), 0);
  walked_place at;
  ASSERT_EQ(walk_path("no-such-name-here-at-all", gathered::all, at), walk_end::missing);
  ASSERT_EQ(at.walk.size(), 1u);
  EXPECT_TRUE(at.walk[0].path_known);
  EXPECT_EQ(at.walk[0].mode, mode_of("/"));
}

// Without a link, and not asked for the whole walk, nothing is looked at above the start.
TEST_F(walk_test, looks_above_the_start_folder_only_when_asked_or_at_a_link) {
  write_file(dir / "accounts", "x");
  ASSERT_EQ(chdir(dir.c_str()), 0);
  walked_place at;
  ASSERT_EQ(walk_path("accounts", gathered::for_links, at), walk_end::file);
  EXPECT_TRUE(at.walk.empty());
}

// ".." is the folder it leads to, not an entry of the one before; an absolute link starts
// again at "/".
TEST_F(walk_test, marks_the_folders_not_entered_by_a_name) {
  fs::create_directories(dir / "a" / "b");
  write_file(dir / "a" / "list", "x");
  fs::create_symlink("../list", dir / "a" / "b" / "relative");
  fs::create_symlink(dir / "a" / "b" / "relative", dir / "a" / "accounts");
  ASSERT_EQ(chdir((dir / "a").c_str()), 0);
  walked_place at;
  ASSERT_EQ(walk_path("accounts", gathered::for_links, at), walk_end::file);
  ASSERT_TRUE(at.runner);
  EXPECT_EQ(at.runner->user, geteuid());
  const std::size_t depth = static_cast<std::size_t>(std::distance(dir.begin(), dir.end()));
  // To a, again from "/" to b, then back to a by "..".
  ASSERT_EQ(at.walk.size(), (depth + 1) + (depth + 2) + 1);
  EXPECT_FALSE(at.walk[depth + 1].entered_by_name);  // "/" again
  EXPECT_TRUE(at.walk[depth + 2].entered_by_name);
  EXPECT_FALSE(at.walk.back().entered_by_name);  // ".."
  EXPECT_EQ(at.walk.back().mode, mode_of(dir / "a"));
}

// Where getcwd cannot give the path (here it is longer than PATH_MAX), only the start folder
// is known, and not where it is: nothing in it counts as placed by anyone, and a link of
// one's own there is not followed.
TEST_F(walk_test, where_getcwd_fails_only_the_start_folder_is_known_and_not_its_place) {
  // Folders held open from the scratch folder down, as the paths are too long to name.
  std::vector<descriptor> levels;
  levels.emplace_back(open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  const std::string name(200, 'd');
  for (int level = 0; level < 25; ++level) {
    ASSERT_EQ(mkdirat(levels.back().get(), name.c_str(), 0700), 0);
    levels.emplace_back(
        openat(levels.back().get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  ASSERT_EQ(fchdir(levels.back().get()), 0);
  std::array<char, PATH_MAX> path;
  ASSERT_EQ(getcwd(path.data(), path.size()), nullptr);
  write_file("list", "x");
  ASSERT_EQ(symlink("list", "accounts"), 0);
  walked_place at;
  EXPECT_EQ(walk_path("list", gathered::all, at), walk_end::file);
  ASSERT_EQ(at.walk.size(), 1u);
  EXPECT_FALSE(at.walk[0].path_known);
  walked_place through_link;
  EXPECT_EQ(walk_path("accounts", gathered::for_links, through_link), walk_end::refused);
  EXPECT_EQ(through_link.why.subject, "accounts");
  EXPECT_EQ(through_link.why.words, expected_reason::link_not_followed);
  ASSERT_EQ(chdir(home.data()), 0);
  EXPECT_EQ(unlinkat(levels.back().get(), "list", 0), 0);
  EXPECT_EQ(unlinkat(levels.back().get(), "accounts", 0), 0);
  for (std::size_t level = levels.size() - 1; level > 0; --level) {
    EXPECT_EQ(unlinkat(levels[level - 1].get(), name.c_str(), AT_REMOVEDIR), 0);
  }
}

// A file system mounted over the start folder's path once the run is in it: the path now
// leads to another folder, though one with the same inode number (every tmpfs's root has
// 1), on another device. Only the start folder is known, and not its place.
TEST_F(walk_test, where_the_path_leads_to_another_file_system_s_folder_its_place_is_not_known) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount a tmpfs";
  const fs::path start = dir / "start";
  fs::create_directory(start);
  struct mounted {
    const fs::path& at;
    int count = 0;
    ~mounted() {
      while (count-- > 0) umount2(at.c_str(), MNT_DETACH);
    }
  } mounts{start};
  const auto mount_over_start = [&] {
    const bool done =
        mount("quorvexcfg-test", start.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
    if (done) ++mounts.count;
    return done;
  };
  if (!mount_over_start()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  ASSERT_EQ(chdir(start.c_str()), 0);
  ASSERT_TRUE(mount_over_start()) << std::strerror(errno);
  struct stat here {
  }, there{};
  ASSERT_EQ(stat(".", &here), 0);
  ASSERT_EQ(stat(start.c_str(), &there), 0);
  ASSERT_NE(here.st_dev, there.st_dev);
  if (here.st_ino != there.st_ino) GTEST_SKIP() << "the two tmpfs roots differ in inode number";
  write_file("list", "x");
  walked_place at;
  EXPECT_EQ(walk_path("list", gathered::all, at), walk_end::file);
  ASSERT_EQ(at.walk.size(), 1u);
  EXPECT_FALSE(at.walk[0].path_known);
  EXPECT_EQ(at.walk[0].device, here.st_dev);
  ASSERT_EQ(chdir(home.data()), 0);
}

TEST(running_user, is_the_effective_user_and_groups_and_the_overflow_user) {
  const runner_ids who = running_user();
  EXPECT_EQ(who.user, geteuid());
  EXPECT_EQ(who.group, getegid());
  EXPECT_EQ(static_cast<int>(who.groups.size()), getgroups(0, nullptr));
  EXPECT_EQ(who.overflow, 65534u);  // Debian's setting
}

}  // namespace
