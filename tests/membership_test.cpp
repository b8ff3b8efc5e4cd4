#include <gtest/gtest.h>

#include "membership-posix.h"

namespace {

const char* const passwd =
    "root:x:0:0:root:/root:/bin/bash\n"
    "+nis:x:4100:4100::/:/bin/sh\n"
    "vic:x:4201:4201:Vic:/home/vic:/bin/sh\n"
    "svc:x:4203:4400::/srv:/usr/sbin/nologin\n"
    "mal:x:42020:4202::/home/mal:/bin/sh\n"
    "broken\n"
    "col:x:4204:4204::/home/col:/bin/sh";  // no line end at the end
const char* const groups =
    "root:x:0:\n"
    "team:x:4400:vic,col\n"
    "staff:x:50:colleague,vicky\n"
    "empty:x:4500:\n";

struct membership_case {
  const char* name;
  uid_t user;
  gid_t group;
  membership is;
};

TEST(membership, is_told_by_the_primary_group_or_the_group_s_members) {
  const membership_case table[] = {
      {"a_member_by_the_group_s_list", 4201, 4400, membership::member},
      {"a_member_on_the_last_line_without_a_line_end", 4204, 4400, membership::member},
      {"a_member_by_the_primary_group_alone", 4203, 4400, membership::member},
      {"root_by_its_primary_group", 0, 0, membership::member},
      {"not_a_member_where_both_are_listed", 4201, 4500, membership::not_member},
      {"a_name_that_only_begins_like_a_member_s", 4201, 50, membership::not_member},
      {"a_user_the_file_does_not_list", 4202, 4400, membership::unknown},
      {"a_user_of_an_old_nis_line", 4100, 4100, membership::unknown},
      {"a_group_the_file_does_not_list", 4201, 4600, membership::unknown},
  };
  for (const membership_case& c : table) {
    EXPECT_EQ(membership_in(passwd, groups, c.user, c.group), c.is) << c.name;
  }
  EXPECT_EQ(membership_in("", groups, 4201, 4400), membership::unknown);
  EXPECT_EQ(membership_in(passwd, "", 4201, 4400), membership::unknown);
}

}  // namespace
