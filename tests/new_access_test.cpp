#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "acl_attributes-posix.h"
#include "acl_text.h"
#include "descriptor-posix.h"
#include "expected_output.h"
#include "new_access-posix.h"
#include "test_support.h"

namespace {

class new_access_test : public scratch_test {
 protected:
  // A file made in folder as the run makes it, with this mode.
  descriptor made_in(const fs::path& folder, mode_t mode) {
    return descriptor(open((folder / "new").c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode));
  }
  static std::string acl_text_of(int fd) {
    const acl_reading read = read_acl(fd, access_acl_attribute);
    return read.found == acl_reading::state::present ? text_of(read.entries) : "none";
  }
};

// An ACL that the folder's default gave the file is taken away before the mode is set (the
// plan need not know of it: the folder may have got it after the run looked): the file ends
// with the planned bits and no entry of the folder's.
TEST_F(new_access_test, takes_away_what_the_folder_gave_then_sets_the_mode) {
  fs::create_directory(dir / "folder");
  if (!set_acl(dir, {"-d", "-m", "u:4203:rwx", "folder"})) {
    GTEST_SKIP() << "needs setfacl and ACLs on TMPDIR's file system";
  }
  const descriptor file = made_in(dir / "folder", 0600);
  ASSERT_TRUE(file.is_open());
  ASSERT_NE(acl_text_of(file.get()), "none");
  new_list_plan plan;
  plan.mode = 0640;
  plan.widest_mode = 0640;
  struct stat status;
  reason why;
  ASSERT_TRUE(give_access(file.get(), "new", plan, status, why));
  EXPECT_EQ(acl_text_of(file.get()), "none");
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// A kept list's ACL is copied as it is; a list shared by the folder gets the ACL planned from
// what the folder gave when the run looked, whatever the folder gives now, and no chmod.
TEST_F(new_access_test, copies_a_kept_acl_and_sets_a_shared_list_s_as_planned) {
  fs::create_directory(dir / "folder");
  if (!set_acl(dir, {"-d", "-m", "g::rwx,u:4203:r-x", "folder"})) {
    GTEST_SKIP() << "needs setfacl and ACLs on TMPDIR's file system";
  }
  const std::string kept = "u::rw-,u:4202:r--,g::---,m::r--,o::---";
  {
    const descriptor file = made_in(dir / "folder", 0600);
    new_list_plan plan;
    plan.mode = 0640;
    plan.access = acl_of(kept);
    plan.widest_mode = 0640;
    struct stat status;
    reason why;
    ASSERT_TRUE(give_access(file.get(), "new", plan, status, why));
    EXPECT_EQ(acl_text_of(file.get()), kept);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
  }
  fs::remove(dir / "folder" / "new");
  const descriptor shared = made_in(dir / "folder", 0600);
  const std::string planned = "u::rw-,u:4202:r--,g::---,m::r--,o::---";
  new_list_plan plan;
  plan.access_by = access_rule::shared_by_folder;
  plan.access = acl_of(planned);
  plan.widest_mode = 0640;
  struct stat status;
  reason why;
  ASSERT_TRUE(give_access(shared.get(), "new", plan, status, why));
  EXPECT_EQ(acl_text_of(shared.get()), planned);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// A file system that keeps no permission bits shows more than it was given: the file is
// refused, saying so, whether it is others' bits or the group's that are wider. Stood in for
// here by a plan whose widest bits are narrower than its own.
TEST_F(new_access_test, a_file_that_shows_more_than_planned_is_refused) {
  const struct {
    mode_t mode, widest;
  } rows[] = {{0644, 0600}, {0640, 0600}, {0660, 0640}, {0602, 0600}};
  for (const auto& row : rows) {
    const descriptor file = made_in(dir, 0600);
    new_list_plan plan;
    plan.mode = row.mode;
    plan.widest_mode = row.widest;
    struct stat status;
    reason why;
    EXPECT_FALSE(give_access(file.get(), "new", plan, status, why)) << std::oct << row.mode;
    EXPECT_EQ(why.subject, "new") << std::oct << row.mode;
    EXPECT_EQ(why.words, expected_reason::no_permission_bits) << std::oct << row.mode;
    fs::remove(dir / "new");
  }
}

// A write by anyone but root clears set-user-ID; once the data is written it is set again.
TEST_F(new_access_test, special_bits_are_set_again_after_the_data) {
  const descriptor file = made_in(dir, 0600);
  new_list_plan plan;
  plan.mode = 04600;
  plan.widest_mode = 0600;
  struct stat status;
  reason why;
  ASSERT_TRUE(give_access(file.get(), "new", plan, status, why));
  ASSERT_EQ(write(file.get(), "data", 4), 4);
  ASSERT_TRUE(restore_special_bits(file.get(), plan));
  ASSERT_EQ(fstat(file.get(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 04600u);
}

}  // namespace
