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

// The users above as the system's files list them, with the team's members: the tool reads
// /etc/passwd and /etc/group to tell whether a list's owner is in its group.
inline const char* const listed_users =
    "root:x:0:0:root:/root:/bin/sh\n"
    "vic:x:4201:4201::/nonexistent:/bin/sh\n"
    "mal:x:4202:4202::/nonexistent:/bin/sh\n"
    "svc:x:4203:4203::/nonexistent:/bin/sh\n"
    "col:x:4204:4204::/nonexistent:/bin/sh\n"
    "admin:x:4300:4300::/nonexistent:/bin/sh\n"
    "nobody:x:65534:65534::/nonexistent:/bin/sh\n";
inline const char* const listed_groups =
    "root:x:0:\nvic:x:4201:\nmal:x:4202:\nsvc:x:4203:\ncol:x:4204:\nadmin:x:4300:\n"
    "team:x:4400:vic,mal,col\nnogroup:x:65534:\n";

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
    write_file(dir / "passwd", listed_users);
    write_file(dir / "group", listed_groups);
    run_options probe;
    probe.program = "/bin/true";
    probe.wrapper = listed_as(root, {});
    if (run_tool(dir, {}, probe).exit_status != 0) {
      GTEST_SKIP() << "needs unshare, mount and setpriv (util-linux, mount) and mount "
                      "namespaces, to list the users in /etc/passwd and /etc/group for a run";
    }
  }

  // Runs as user with groups, where /etc/passwd and /etc/group list the users above, bound
  // over the system's in a mount namespace of the run's own.
  std::vector<std::string> listed_as(long user, const std::vector<long>& groups) const {
    std::string group_list;
    for (const long group : groups) {
      if (!group_list.empty()) group_list += ',';
      group_list += std::to_string(group);
    }
    return {"/usr/bin/unshare",
            "-m",
            "/bin/sh",
            "-c",
            R"(mount --bind "$1" /etc/passwd && mount --bind "$2" /etc/group && shift 2 &&)"
            R"( exec "$@")",
            "sh",
            (dir / "passwd").string(),
            (dir / "group").string(),
            "/usr/bin/setpriv",
            "--reuid=" + std::to_string(user),
            "--regid=" + std::to_string(user),
            groups.empty() ? "--clear-groups" : "--groups=" + group_list};
  }

  run_result run_in(const fs::path& folder, long user, const std::vector<std::string>& args,
                    const std::vector<long>& groups = {}) {
    run_options options;
    options.program = tool.string();
    options.wrapper = listed_as(user, groups);
    options.capture_errors = true;
    options.time_limit = std::chrono::seconds(30);
    return run_tool(folder, args, options);
  }

  fs::path tool;
};

}  // namespace other_users

#endif
