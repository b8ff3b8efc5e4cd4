// For the tests that act as other users, as root may: users and a group that need not exist
// (the system takes the numbers as they are), files made in their names, and the tool run as
// them.
#ifndef QUORVEXCFG_OTHER_USERS_H
#define QUORVEXCFG_OTHER_USERS_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

namespace other_users {

constexpr long root = 0;
constexpr long victim = 4201;
constexpr long member = 4202;
constexpr long named = 4203;      // named in an ACL, in no group of these
constexpr long colleague = 4204;  // another member of the team
constexpr long admin = 4300;
constexpr long stranger = 65534;
constexpr long team = 4400;

inline struct stat status_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

inline void own(const fs::path& path, long owner, long group, mode_t mode) {
  ASSERT_EQ(lchown(path.c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(group)), 0);
  if (!fs::is_symlink(path)) {
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }
}

inline void make_link(const std::string& target, const fs::path& at, long owner) {
  fs::create_symlink(target, at);
  own(at, owner, owner, 0);
}

// A scratch folder open to every user, with a copy of the tool they may all run: the build
// tree may be private.
class other_users_test : public scratch_test {
 protected:
  void SetUp() override {
    scratch_test::SetUp();
    if (HasFatalFailure()) return;
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as other users";
    if (const fs::path closed = closed_to_others(dir); !closed.empty()) {
      GTEST_SKIP() << closed << " is closed to the other users these tests act as";
    }
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    tool = dir / "quorvexcfg";
    fs::copy_file(QUORVEXCFG_PATH, tool);
    ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
  }

  run_result run_in(const fs::path& folder, long user, const std::vector<std::string>& args,
                    const std::vector<long>& groups = {}) {
    run_options options;
    options.program = tool.string();
    options.user = user;
    options.groups = groups;
    options.capture_errors = true;
    options.time_limit = std::chrono::seconds(30);
    return run_tool(folder, args, options);
  }

  fs::path tool;
};

}  // namespace other_users

#endif
