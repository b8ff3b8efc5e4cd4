/*
 * Tests the decisions about replacing an accounts list: who is to own the new file, who may read
 * it, and when to refuse. The facts are given as plain values (who runs, the folders from "/"
 * down, the old list, the folder's default ACL), so no files or other users are needed. Small
 * builders make those values, shared constants name the common walks, and tables pair them with
 * the expected outcome. Further tests look at the plan's details, and at the related questions of
 * following links, removing entries and judging the mode bits that a new file shows.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "accounts_file-posix.h"
#include "acl_text.h"
#include "test_support.h"
#include "trust-posix.h"

namespace {

// The ids serve only as values to compare. The ACL texts below write them as numbers, so u:4202 is
// mal and u:4203 is bob; whoever changes a constant has to change those texts too. 4301 is a user
// with no constant, who appears in ACLs alone.
constexpr uid_t root = 0;
constexpr uid_t vic = 4201;
constexpr uid_t mal = 4202;
constexpr uid_t bob = 4203;
constexpr uid_t overflow = 65534;
constexpr gid_t team = 4400;
constexpr gid_t staff = 50;

// Known to have no ACL, which is not the same as unknown_acl: a 0640 list of the runner's in a
// private home is kept with this one and refused with the other.
acl_reading no_acl() {
  return {acl_reading::state::none, {}};
}
acl_reading unknown_acl() {
  return {acl_reading::state::unknown, {}};
}
// The text holds short entries parted by commas, such as "u::rw-,g::r--,o::---", which acl_of
// turns into an acl.
acl_reading an_acl(const std::string& text) {
  return {acl_reading::state::present, acl_of(text)};
}

// The folders of a walk: the first is "/", each after it an entry of the one before.
walked_folder slash(uid_t owner = root) {
  // Device 1 is also what in() uses by default, so a walk stays on one device unless a case says
  // otherwise. Of the two flags at the end in() sets both, while "/" has one unset, as no name
  // leads to it. The owner can be changed for the cases where root's folders show the overflow
  // user.
  return {owner, static_cast<gid_t>(owner), 0755, 1, false, true};
}
// The general builder: mode takes the special bits too, so 02770 is a set-group-ID folder and
// 01777 a sticky one. A device other than 1 stands for a folder on another file system than the
// one above it.
walked_folder in(uid_t owner, gid_t group, mode_t mode, dev_t device = 1) {
  return {owner, group, mode, device, true, true};
}
// A folder that root owns, with group root; at its default mode nobody else may write in it.
walked_folder roots(mode_t mode = 0755) {
  return in(root, root, mode);
}
// The group gets the same number as the user, which makes it the user's private group. With the
// default 0700 the group has no rights, so it matters only where a case passes a wider mode.
walked_folder own(uid_t owner, mode_t mode = 0700) {
  return in(owner, static_cast<gid_t>(owner), mode);
}

// Where the path from "/" is not known: only the folder itself.
walk_trail unknown_path(walked_folder start) {
  // start is a copy, so the caller's folder is not changed. The trail holds this one folder and no
  // "/", and the cases then expect a readable list to be refused, even though the folder itself is
  // private to the runner.
  start.path_known = false;
  start.entered_by_name = false;
  return {start};
}

// A folder reached from "/" whose own place on the way is not known (its name there could
// not be confirmed), though every folder before it is.
walked_folder place_unknown(walked_folder folder) {
  // Unlike unknown_path this leaves entered_by_name as it was and is used for the last folder of a
  // full walk, to show that known folders above do not make up for it.
  folder.path_known = false;
  return folder;
}

// The main group has the user's own number; being in the team has to be passed in groups. The last
// value tells the rules which id stands for owners that are not mapped.
runner_ids run_by(uid_t user, std::vector<gid_t> groups = {}) {
  return {user, static_cast<gid_t>(user), std::move(groups), overflow};
}

// A runner whose effective capabilities override file permissions (setpriv --ambient-caps).
runner_ids capable(uid_t user) {
  // The user id stays an ordinary one, so the cases that use this show that the flag alone brings
  // in the rules for root.
  runner_ids runner = run_by(user);
  runner.overrides_files = true;
  return runner;
}

// With no ACL given, the mode bits alone say who may read the list.
old_list list(uid_t owner, gid_t group, mode_t mode, acl_reading access = no_acl()) {
  return {owner, group, mode, std::move(access)};
}

// The sharing recipe: chmod 2770 DIR, setfacl -d -m g::rwx DIR.
const char* const group_shares = "u::rwx,g::rwx,o::---";

// One row holds the facts in the order the rules need them, then the three expected results. old
// is empty where there is no list yet. The last member has a default, so a row that leaves it out
// says that the old list's owner is in its group; only rows about that question set it.
struct decision_case {
  const char* name;
  runner_ids runner;
  walk_trail walk;
  std::optional<old_list> old;
  acl_reading folder_default;
  owner_rule owner;
  access_rule access;
  refusal why;
  // Whether the old list's owner is in its group: the rows' owners are in the team.
  membership old_owner_in_group = membership::member;
};
// GoogleTest prints a failing parameter with this; without it the struct would come out as raw
// bytes.
void PrintTo(const decision_case& c, std::ostream* out) {
  *out << c.name;
}

class decisions : public ::testing::TestWithParam<decision_case> {};

TEST_P(decisions, give_the_first_case_that_applies) {
  const decision_case& c = GetParam();
  // The braces fill the request member by member, so the order here has to follow that of the
  // request type.
  const new_list_plan plan =
      plan_new_list({c.runner, c.walk, c.old, c.folder_default, c.old_owner_in_group});
  // EXPECT rather than ASSERT, so that a wrong row shows all three results at once; together they
  // tell which rule was taken.
  EXPECT_EQ(plan.owner_by, c.owner);
  EXPECT_EQ(plan.access_by, c.access);
  EXPECT_EQ(plan.refused, c.why);
}

// The basic place that is vouched for: root's folders down to one that only vic may enter. The
// runner's own 0640 list is kept here.
const walk_trail home_of_vic = {slash(), roots(), own(vic)};
// Others may read and enter but not write, which does not weaken the place: run by root, vic's
// list here is kept and stays vic's.
const walk_trail home_of_vic_open = {slash(), roots(), own(vic, 0755)};
// The set-group-ID bit gives new files the group team, so a default ACL that grants the group
// something grants it to the team. With group_shares and mal's 0660 list the expected rule is
// shared_by_folder.
const walk_trail group_folder = {slash(), roots(), in(vic, team, 02770)};
// The same folder without the 02000 bit. A new file would not get the team as its group, so the
// list that is shared in group_folder is refused here with not_set_group_id.
const walk_trail plain_group_folder = {slash(), roots(), in(vic, team, 0770)};
// 03770 adds the sticky bit, under which a member may not replace another's file. bob is refused
// over mal's list, while mal as the list's owner and vic as the folder's owner get the shared
// result.
const walk_trail sticky_group_folder = {slash(), roots(), in(vic, team, 03770)};
// The walk ends in the sticky folder itself, where anyone may make files. A private list of the
// runner's becomes owner_only here, and a readable one is refused.
const walk_trail sticky = {slash(), roots(01777)};
// One step further than sticky, into a folder only vic may change. The sticky bit keeps others
// from renaming that folder, so vic's 0640 list in it is kept.
const walk_trail own_in_sticky = {slash(), roots(01777), own(vic)};
// The counterpart for root: a readable list of root's is refused directly in the sticky folder but
// kept in this 0700 folder below it.
const walk_trail roots_in_sticky = {slash(), roots(01777), roots(0700)};
// Anyone may make such a folder first and give it a default ACL of their choice, so root with no
// old list is refused here instead of writing a list for mal.
const walk_trail mals_in_sticky = {slash(), roots(01777), own(mal, 0755)};
// Two team folders, one in the other. Members of the outer one can swap the inner one, so sharing
// is refused with place_not_vouched although the last folder is the same as in group_folder.
const walk_trail team_in_team = {slash(), roots(), in(vic, team, 02770), in(vic, team, 02770)};
// The last folder is vic's alone, but any team member could rename it and put another in its
// place; the whole walk counts, not just its end.
const walk_trail private_in_team = {slash(), roots(), in(vic, team, 02770), own(vic)};
// The group has vic's own number yet may write, and the rules do not take it for harmless. The
// reason group_may_write sets this apart from the cases with a foreign group.
const walk_trail private_group_home = {slash(), roots(), in(vic, vic, 0775)};

// Many rows come in pairs that differ in one fact, so a change of a rule shows which fact it
// touched. For vic in the sticky folder, mode 0600 gives owner_only, as no reader loses anything,
// while 0644 is refused with would_narrow, as a private new list would shut out those who read the
// old one. In the rows access_rule::refused goes together with a reason other than none, and
// owner_rule::refused brings access_rule::refused with it. The overflow user's rows show that such
// an owner vouches for nothing, even when running as that user.
const decision_case decision_table[] = {
    // (a) kept: one's own list where nobody else could have put it.
    {"own_private_list_run_by_its_owner", run_by(vic), home_of_vic, list(vic, vic, 0600), no_acl(),
     owner_rule::runner, access_rule::kept, refusal::none},
    {"own_readable_list_run_by_its_owner", run_by(vic), home_of_vic, list(vic, vic, 0644), no_acl(),
     owner_rule::runner, access_rule::kept, refusal::none},
    {"own_list_with_a_named_grant", run_by(vic), home_of_vic,
     list(vic, vic, 0640, an_acl("u::rw-,u:4203:r--,g::---,m::r--,o::---")), no_acl(),
     owner_rule::runner, access_rule::kept, refusal::none},
    {"own_list_in_a_folder_whose_default_acl_names_an_outsider", run_by(vic), home_of_vic,
     list(vic, vic, 0640), an_acl("u::rwx,u:4202:rwx,g::r-x,m::rwx,o::r-x"), owner_rule::runner,
     access_rule::kept, refusal::none},
    {"root_s_list_in_the_runner_s_folder", run_by(vic), home_of_vic, list(root, root, 0644),
     no_acl(), owner_rule::runner, access_rule::refused, refusal::not_in_group},
    {"own_list_in_one_s_own_folder_in_a_sticky_folder", run_by(vic), own_in_sticky,
     list(vic, vic, 0640), no_acl(), owner_rule::runner, access_rule::kept, refusal::none},
    // The old group only where the runner is in it.
    {"own_private_list_of_a_group_one_is_not_in", run_by(vic), home_of_vic, list(vic, staff, 0600),
     no_acl(), owner_rule::runner, access_rule::owner_only, refusal::none},
    {"own_readable_list_of_a_group_one_is_not_in", run_by(vic), home_of_vic, list(vic, staff, 0640),
     no_acl(), owner_rule::runner, access_rule::refused, refusal::not_in_group},
    {"own_readable_list_of_a_group_one_is_in", run_by(vic, {staff}), home_of_vic,
     list(vic, staff, 0640), no_acl(), owner_rule::runner, access_rule::kept, refusal::none},
    // An ACL that cannot be read is not known: (c) or (d).
    {"own_readable_list_whose_acl_is_not_known", run_by(vic), home_of_vic,
     list(vic, vic, 0640, unknown_acl()), no_acl(), owner_rule::runner, access_rule::refused,
     refusal::would_narrow},
    {"own_private_list_whose_acl_is_not_known", run_by(vic), home_of_vic,
     list(vic, vic, 0600, unknown_acl()), no_acl(), owner_rule::runner, access_rule::owner_only,
     refusal::none},
    // Folders that others may write, and sticky ones, vouch for nothing in them.
    {"own_readable_list_in_a_group_writable_folder", run_by(vic, {team}), plain_group_folder,
     list(vic, vic, 0664), no_acl(), owner_rule::runner, access_rule::refused,
     refusal::would_narrow},
    {"own_private_list_in_a_group_writable_folder", run_by(vic, {team}), plain_group_folder,
     list(vic, vic, 0600), no_acl(), owner_rule::runner, access_rule::owner_only, refusal::none},
    {"own_readable_list_in_an_others_writable_folder",
     run_by(vic),
     {slash(), own(vic, 0777)},
     list(vic, vic, 0644),
     no_acl(),
     owner_rule::runner,
     access_rule::refused,
     refusal::would_narrow},
    {"own_readable_list_in_a_sticky_folder", run_by(vic), sticky, list(vic, vic, 0644), no_acl(),
     owner_rule::runner, access_rule::refused, refusal::would_narrow},
    {"own_private_list_in_a_sticky_folder", run_by(vic), sticky, list(vic, vic, 0600), no_acl(),
     owner_rule::runner, access_rule::owner_only, refusal::none},
    {"a_stranger_s_readable_file_in_an_open_folder",
     run_by(vic),
     {slash(), roots(0777)},
     list(overflow, overflow, 0666),
     no_acl(),
     owner_rule::runner,
     access_rule::refused,
     refusal::would_narrow},
    {"own_list_in_a_folder_made_first_by_a_squatter_in_a_sticky_folder",
     run_by(vic),
     {slash(), roots(01777), own(mal, 0777), own(vic)},
     list(vic, vic, 0640),
     no_acl(),
     owner_rule::runner,
     access_rule::refused,
     refusal::place_not_vouched},
    {"own_list_in_one_s_folder_in_a_sticky_folder_on_another_device",
     run_by(vic),
     {slash(), roots(01777), in(vic, vic, 0700, 2)},
     list(vic, vic, 0640),
     no_acl(),
     owner_rule::runner,
     access_rule::refused,
     refusal::place_not_vouched},
    {"own_list_in_a_private_folder_inside_a_group_folder", run_by(vic, {team}), private_in_team,
     list(vic, vic, 0640), no_acl(), owner_rule::runner, access_rule::refused,
     refusal::place_not_vouched},
    // A private group that may write (umask 002) counts as others: chmod g-w mends it.
    {"own_readable_list_in_a_folder_of_one_s_private_group", run_by(vic), private_group_home,
     list(vic, vic, 0664), no_acl(), owner_rule::runner, access_rule::refused,
     refusal::group_may_write},
    {"own_readable_list_below_a_folder_of_one_s_private_group",
     run_by(vic),
     {slash(), roots(), in(vic, vic, 0775), own(vic, 0755)},
     list(vic, vic, 0644),
     no_acl(),
     owner_rule::runner,
     access_rule::refused,
     refusal::group_may_write},
    {"own_list_below_a_folder_of_a_group_one_is_not_in", run_by(vic), private_in_team,
     list(vic, vic, 0640), no_acl(), owner_rule::runner, access_rule::refused,
     refusal::place_not_vouched},
    {"own_list_where_the_path_from_the_root_is_not_known", run_by(vic), unknown_path(own(vic)),
     list(vic, vic, 0640), no_acl(), owner_rule::runner, access_rule::refused,
     refusal::place_not_vouched},
    {"own_private_list_where_the_path_from_the_root_is_not_known", run_by(vic),
     unknown_path(own(vic)), list(vic, vic, 0600), no_acl(), owner_rule::runner,
     access_rule::owner_only, refusal::none},
    // (b) shared by the folder's default ACL.
    {"a_member_s_shared_list_in_a_sharing_folder", run_by(bob, {team}), group_folder,
     list(mal, team, 0660), an_acl(group_shares), owner_rule::runner, access_rule::shared_by_folder,
     refusal::none},
    {"a_first_list_in_a_sharing_folder", run_by(bob, {team}), group_folder, std::nullopt,
     an_acl(group_shares), owner_rule::runner, access_rule::shared_by_folder, refusal::none},
    {"a_first_list_in_a_sharing_folder_whose_own_place_is_not_known",
     run_by(bob, {team}),
     {slash(), roots(), place_unknown(in(vic, team, 02770))},
     std::nullopt,
     an_acl(group_shares),
     owner_rule::runner,
     access_rule::owner_only,
     refusal::none},
    // A sticky step vouches only for a folder that nobody else may change: a group folder in
    // /tmp is no place vouched for.
    {"a_first_list_in_a_sharing_folder_in_a_sticky_folder",
     run_by(vic, {team}),
     {slash(), roots(01777), in(vic, team, 02770)},
     std::nullopt,
     an_acl(group_shares),
     owner_rule::runner,
     access_rule::owner_only,
     refusal::none},
    {"a_shared_list_in_a_group_folder_without_a_default_acl", run_by(bob, {team}), group_folder,
     list(mal, team, 0660), no_acl(), owner_rule::runner, access_rule::refused,
     refusal::would_narrow},
    {"an_owner_only_list_in_a_sharing_folder", run_by(vic, {team}), group_folder,
     list(vic, team, 0600), an_acl(group_shares), owner_rule::runner, access_rule::owner_only,
     refusal::none},
    // Its owner reads a shared list through its group only where the run can tell they are in
    // it: a service account named in the folder's ACL, outside the group, is not.
    {"a_service_account_s_shared_list_in_a_sharing_folder", run_by(bob, {team}), group_folder,
     list(mal, team, 0660), an_acl(group_shares), owner_rule::runner, access_rule::refused,
     refusal::owner_not_in_group, membership::not_member},
    {"a_shared_list_of_an_owner_the_run_cannot_place_in_its_group", run_by(bob, {team}),
     group_folder, list(mal, team, 0660), an_acl(group_shares), owner_rule::runner,
     access_rule::refused, refusal::owner_group_unknown, membership::unknown},
    {"a_service_account_s_shared_list_where_the_folder_names_it", run_by(bob, {team}), group_folder,
     list(mal, team, 0660), an_acl("u::rwx,u:4202:rwx,g::rwx,m::rwx,o::---"), owner_rule::runner,
     access_rule::shared_by_folder, refusal::none, membership::not_member},
    {"root_on_a_service_account_s_shared_list_in_a_sharing_folder", run_by(root), group_folder,
     list(mal, team, 0660), an_acl(group_shares), owner_rule::refused, access_rule::refused,
     refusal::run_as_list_owner, membership::not_member},
    {"a_shared_list_with_a_named_grant_the_folder_does_not_give", run_by(bob, {team}), group_folder,
     list(mal, team, 0660, an_acl("u::rw-,u:4301:r--,g::rw-,m::rw-,o::---")), an_acl(group_shares),
     owner_rule::runner, access_rule::refused, refusal::readers_left_out},
    {"a_shared_list_with_a_named_grant_the_folder_gives_too", run_by(bob, {team}), group_folder,
     list(mal, team, 0660, an_acl("u::rw-,u:4301:r--,g::rw-,m::rw-,o::---")),
     an_acl("u::rwx,u:4301:r-x,g::rwx,m::rwx,o::---"), owner_rule::runner,
     access_rule::shared_by_folder, refusal::none},
    {"a_list_others_may_read_is_not_shared_by_a_folder", run_by(bob, {team}), group_folder,
     list(mal, team, 0664), an_acl(group_shares), owner_rule::runner, access_rule::refused,
     refusal::readers_left_out},
    {"a_list_of_another_group_in_a_sharing_folder", run_by(bob, {team}), group_folder,
     list(mal, staff, 0660), an_acl(group_shares), owner_rule::runner, access_rule::refused,
     refusal::readers_left_out},
    {"a_sharing_folder_that_is_not_set_group_id_gives_its_group_nothing",
     run_by(vic),
     {slash(), roots(), own(vic, 0755)},
     std::nullopt,
     an_acl("u::rwx,g::---,u:4203:rwx,m::rwx,o::---"),
     owner_rule::runner,
     access_rule::shared_by_folder,
     refusal::none},
    {"a_folder_that_is_not_set_group_id_and_gives_its_group_read",
     run_by(vic),
     {slash(), roots(), own(vic, 0755)},
     std::nullopt,
     an_acl(group_shares),
     owner_rule::runner,
     access_rule::owner_only,
     refusal::none},
    {"a_shared_list_in_a_folder_that_is_not_set_group_id", run_by(bob, {team}), plain_group_folder,
     list(mal, team, 0660), an_acl(group_shares), owner_rule::runner, access_rule::refused,
     refusal::not_set_group_id},
    {"a_shared_list_whose_acl_cannot_be_read_in_a_sharing_folder", run_by(bob, {team}),
     group_folder, list(mal, team, 0660, unknown_acl()), an_acl(group_shares), owner_rule::runner,
     access_rule::refused, refusal::list_acl_unknown},
    {"a_sharing_folder_inside_a_group_folder", run_by(bob, {team}), team_in_team,
     list(mal, team, 0660), an_acl(group_shares), owner_rule::runner, access_rule::refused,
     refusal::place_not_vouched},
    {"a_sharing_folder_in_a_sticky_folder",
     run_by(bob, {team}),
     {slash(), roots(01777), in(vic, team, 02770)},
     list(mal, team, 0660),
     an_acl(group_shares),
     owner_rule::runner,
     access_rule::refused,
     refusal::place_not_vouched},
    {"a_sharing_folder_of_the_attacker_s_swapped_into_a_group_folder",
     run_by(vic, {team}),
     {slash(), roots(), in(vic, team, 02770), in(mal, team, 02770)},
     std::nullopt,
     an_acl("u::rwx,u:4202:rwx,g::---,m::rwx,o::---"),
     owner_rule::runner,
     access_rule::owner_only,
     refusal::none},
    {"a_folder_whose_default_acl_cannot_be_read", run_by(bob, {team}), group_folder,
     list(mal, team, 0660), unknown_acl(), owner_rule::runner, access_rule::refused,
     refusal::folder_acl_unknown},
    {"a_sticky_sharing_folder_run_by_another_member", run_by(bob, {team}), sticky_group_folder,
     list(mal, team, 0660), an_acl(group_shares), owner_rule::runner, access_rule::refused,
     refusal::sticky_folder},
    {"a_sticky_sharing_folder_run_by_the_list_s_owner", run_by(mal, {team}), sticky_group_folder,
     list(mal, team, 0660), an_acl(group_shares), owner_rule::runner, access_rule::shared_by_folder,
     refusal::none},
    {"a_sticky_sharing_folder_run_by_its_owner", run_by(vic, {team}), sticky_group_folder,
     list(mal, team, 0660), an_acl(group_shares), owner_rule::runner, access_rule::shared_by_folder,
     refusal::none},
    // Run by root: (o1) to (o4).
    {"root_on_a_user_s_list_in_her_folder", run_by(root), home_of_vic_open, list(vic, team, 0640),
     no_acl(), owner_rule::old_owner, access_rule::kept, refusal::none},
    {"root_with_no_list_in_a_user_s_folder", run_by(root), home_of_vic_open, std::nullopt, no_acl(),
     owner_rule::folder_owner, access_rule::owner_only, refusal::none},
    {"root_with_no_list_in_a_user_s_folder_whose_own_place_is_not_known",
     run_by(root),
     {slash(), roots(), place_unknown(own(vic, 0755))},
     std::nullopt,
     no_acl(),
     owner_rule::refused,
     access_rule::refused,
     refusal::run_as_folder_owner},
    {"root_with_no_list_in_a_user_s_group_writable_folder",
     run_by(root),
     {slash(), roots(), in(vic, team, 0775)},
     std::nullopt,
     no_acl(),
     owner_rule::refused,
     access_rule::refused,
     refusal::run_as_folder_owner},
    {"root_with_no_list_in_a_user_s_folder_in_a_sticky_folder", run_by(root), own_in_sticky,
     std::nullopt, no_acl(), owner_rule::refused, access_rule::refused,
     refusal::run_as_folder_owner},
    {"root_with_no_list_in_a_folder_a_member_made_first_with_a_default_acl", run_by(root),
     mals_in_sticky, std::nullopt, an_acl("u::rwx,u:4202:rwx,g::---,m::rwx,o::---"),
     owner_rule::refused, access_rule::refused, refusal::run_as_folder_owner},
    {"root_on_a_user_s_list_in_a_sticky_folder", run_by(root), sticky, list(vic, vic, 0600),
     no_acl(), owner_rule::refused, access_rule::refused, refusal::run_as_list_owner},
    {"root_on_a_user_s_list_in_a_group_folder", run_by(root), plain_group_folder,
     list(mal, team, 0660), no_acl(), owner_rule::refused, access_rule::refused,
     refusal::run_as_list_owner},
    {"root_on_a_user_s_list_in_a_folder_swapped_in_by_a_member",
     run_by(root),
     {slash(), roots(), in(vic, team, 02770), own(mal, 0755)},
     list(mal, mal, 0644),
     no_acl(),
     owner_rule::refused,
     access_rule::refused,
     refusal::run_as_list_owner},
    {"root_on_its_own_readable_list_in_a_sticky_folder", run_by(root), sticky,
     list(root, root, 0644), no_acl(), owner_rule::runner, access_rule::refused,
     refusal::would_narrow},
    {"root_on_its_own_private_list_in_a_sticky_folder", run_by(root), sticky,
     list(root, root, 0600), no_acl(), owner_rule::runner, access_rule::owner_only, refusal::none},
    {"root_on_its_own_list_in_its_folder_in_a_sticky_folder", run_by(root), roots_in_sticky,
     list(root, root, 0644), no_acl(), owner_rule::old_owner, access_rule::kept, refusal::none},
    {"root_on_a_member_s_list_in_a_sharing_folder", run_by(root), group_folder,
     list(mal, team, 0660), an_acl(group_shares), owner_rule::runner, access_rule::shared_by_folder,
     refusal::none},
    {"root_with_no_list_in_a_sharing_folder_of_a_user", run_by(root), group_folder, std::nullopt,
     an_acl(group_shares), owner_rule::runner, access_rule::shared_by_folder, refusal::none},
    {"root_with_no_list_in_a_sharing_folder_under_a_user_s_home",
     run_by(root),
     {slash(), roots(), own(vic, 0755), in(vic, team, 02750)},
     std::nullopt,
     an_acl(group_shares),
     owner_rule::folder_owner,
     access_rule::owner_only,
     refusal::none},
    {"root_on_a_user_s_list_whose_acl_is_not_known", run_by(root), home_of_vic_open,
     list(vic, vic, 0640, unknown_acl()), no_acl(), owner_rule::old_owner, access_rule::refused,
     refusal::would_narrow},
    // A runner whose capabilities override file permissions counts as root.
    {"capabilities_over_files_on_a_user_s_list_in_her_folder", capable(mal), home_of_vic_open,
     list(vic, vic, 0600), no_acl(), owner_rule::old_owner, access_rule::kept, refusal::none},
    {"capabilities_over_files_with_no_list_in_a_user_s_folder", capable(mal), home_of_vic_open,
     std::nullopt, no_acl(), owner_rule::folder_owner, access_rule::owner_only, refusal::none},
    {"capabilities_over_files_on_a_user_s_list_in_a_sticky_folder", capable(mal), sticky,
     list(vic, vic, 0600), no_acl(), owner_rule::refused, access_rule::refused,
     refusal::capable_run_as_list_owner},
    {"capabilities_over_files_with_no_list_in_a_user_s_sticky_folder", capable(mal),
     walk_trail{slash(), roots(01777), own(vic, 0755)}, std::nullopt, no_acl(), owner_rule::refused,
     access_rule::refused, refusal::capable_run_as_folder_owner},
    {"capabilities_over_files_on_one_s_own_list_in_a_sticky_folder", capable(mal), sticky,
     list(mal, mal, 0600), no_acl(), owner_rule::runner, access_rule::owner_only, refusal::none},
    // The overflow user, as an unmapped owner shows under unshare -r, is in no S.
    {"in_a_user_namespace_root_s_folders_show_the_overflow_owner",
     run_by(root),
     {slash(overflow), in(overflow, overflow, 0755), own(root)},
     list(root, root, 0644),
     no_acl(),
     owner_rule::runner,
     access_rule::refused,
     refusal::owners_not_mapped},
    {"in_a_user_namespace_a_private_list_stays_private",
     run_by(root),
     {slash(overflow), in(overflow, overflow, 0755), own(root)},
     list(root, root, 0600),
     no_acl(),
     owner_rule::runner,
     access_rule::owner_only,
     refusal::none},
    {"a_list_of_the_overflow_user_run_as_that_user",
     run_by(overflow),
     {slash(), roots(), own(overflow)},
     list(overflow, overflow, 0644),
     no_acl(),
     owner_rule::runner,
     access_rule::refused,
     refusal::owners_not_mapped},
    {"a_folder_of_the_overflow_user_run_by_root",
     run_by(root),
     {slash(), roots(), own(overflow, 0755)},
     std::nullopt,
     no_acl(),
     owner_rule::refused,
     access_rule::refused,
     refusal::run_as_folder_owner},
};

// case_name turns each row's name into the end of the test's name, so names have to be unique
// within the table and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(table, decisions, ::testing::ValuesIn(decision_table), case_name{});

// For tests in which it does not matter whether the old owner is in the group: the answer is fixed
// to member.
new_list_plan plan_for(const runner_ids& runner, const walk_trail& walk,
                       const std::optional<old_list>& old, const acl_reading& folder_default) {
  return plan_new_list({runner, walk, old, folder_default, membership::member});
}

// What the plan tells the calls that carry it out.
TEST(new_list_plan, a_kept_list_keeps_group_bits_and_acl) {
  // The named reader is bob, whereas the folder's default ACL below names mal, so the comparison
  // of plan.access shows which of the two was carried over.
  const acl grant = acl_of("u::rw-,u:4203:r--,g::---,m::r--,o::---");
  const new_list_plan plan = plan_for(run_by(vic, {team}), home_of_vic,
                                      list(vic, team, 02640, {acl_reading::state::present, grant}),
                                      an_acl("u::rwx,u:4202:rwx,g::r-x,m::rwx,o::r-x"));
  // An empty owner means that the file stays with the runner who makes it, and vic already is the
  // owner.
  EXPECT_FALSE(plan.owner);
  EXPECT_EQ(plan.group, team);
  // The mode keeps the set-group-ID bit of the old list, while widest_mode below holds only the
  // permission bits: 02640 gives 0640.
  EXPECT_EQ(plan.mode, 02640u);
  EXPECT_EQ(plan.access, grant);
  EXPECT_NE(plan.access_by, access_rule::shared_by_folder);
  EXPECT_EQ(plan.widest_mode, 0640u);
  const new_list_plan plain = plan_for(run_by(vic), home_of_vic, list(vic, vic, 0644), no_acl());
  // With no ACL on the old list there is none to set, so the member is empty and the mode bits say
  // it all.
  EXPECT_FALSE(plain.access);
}

TEST(new_list_plan, root_gives_a_user_s_list_and_first_list_to_that_user) {
  // The old list's group is team, not vic's own, so the group in the plan can only have come from
  // the list.
  const new_list_plan kept =
      plan_for(run_by(root), home_of_vic_open, list(vic, team, 0640), no_acl());
  EXPECT_EQ(kept.owner, vic);
  EXPECT_EQ(kept.group, team);
  EXPECT_EQ(kept.mode, 0640u);
  walk_trail walk = home_of_vic_open;
  // The folder's group is made to differ from its owner's number; otherwise taking the owner's id
  // for the group would go unseen.
  walk.back().group = staff;
  const new_list_plan first = plan_for(run_by(root), walk, std::nullopt, no_acl());
  EXPECT_EQ(first.owner, vic);
  EXPECT_EQ(first.group, staff);
  // A first list for another user starts private, though the folder itself is 0755: the folder's
  // mode bits do not widen it.
  EXPECT_EQ(first.mode, 0600u);
  EXPECT_FALSE(first.access);
}

// What the folder's default ACL gave a file made with mode 0660 when the run looked, and the
// set-group-ID folder's group: the run sets them itself, so that the folder's owner changing
// either meanwhile gives nobody more.
TEST(new_list_plan, a_list_shared_by_its_folder_gets_what_the_folder_gave_when_looked_at) {
  // bob replaces a list that mal owned. The new file becomes bob's, hence the empty owner below,
  // and mal goes on reading it through the team.
  const new_list_plan by_member =
      plan_for(run_by(bob, {team}), group_folder, list(mal, team, 0660), an_acl(group_shares));
  EXPECT_EQ(by_member.access_by, access_rule::shared_by_folder);
  EXPECT_FALSE(by_member.owner);
  EXPECT_EQ(by_member.group, team);
  // The default entries are cut down by the mode 0660: rwx and 6 leave rw- for the owner and for
  // the group, and others get nothing. No execute right reaches the file.
  EXPECT_EQ(by_member.access, acl_of("u::rw-,g::rw-,o::---"));
  EXPECT_EQ(by_member.widest_mode, 0660u);
  // This folder is not set-group-ID and its default ACL gives the group nothing, so sharing rests
  // on the named entry for bob alone.
  const new_list_plan named =
      plan_for(run_by(vic), {slash(), roots(), own(vic, 0755)}, std::nullopt,
               an_acl("u::rwx,g::---,u:4203:r-x,m::r-x,o::---"));
  EXPECT_EQ(named.access_by, access_rule::shared_by_folder);
  // Without the set-group-ID bit the folder hands on no group, so the plan sets none.
  EXPECT_FALSE(named.group);
  // Where an ACL has a mask, the group digit of the mode limits the mask and not the entries: r-x
  // and 6 leave r--, and bob's own entry stays r-x. The mask then cuts him down to reading.
  EXPECT_EQ(named.access, acl_of("u::rw-,g::---,u:4203:r-x,m::r--,o::---"));
  // The group digit shows the mask, so the bits are 6 for the owner, 4 for the mask r-- and 0 for
  // others, although the group entry itself grants nothing.
  EXPECT_EQ(named.widest_mode, 0640u);
}

TEST(new_list_plan, an_owner_only_list_is_the_runner_s_0600_with_no_acl) {
  // The folder would share with the team, but the old list was private to vic, so the plan must
  // not open it up.
  const new_list_plan plan =
      plan_for(run_by(vic, {team}), group_folder, list(vic, team, 0600), an_acl(group_shares));
  EXPECT_EQ(plan.access_by, access_rule::owner_only);
  EXPECT_FALSE(plan.owner);
  // The old list had the group team; it is not carried over, since with 0600 the group has no
  // rights anyway.
  EXPECT_FALSE(plan.group);
  EXPECT_EQ(plan.mode, 0600u);
  // An ACL that the folder's default puts on the new file must not stay, and the plan gives none
  // to set in its stead.
  EXPECT_FALSE(plan.access);
  EXPECT_EQ(plan.widest_mode, 0600u);
}

// A placeholder that a run gives up goes only from a folder that nobody but the runner and
// root may change: anyone else may have renamed a list over it by the moment it would go.
TEST(placeholder_stays, where_others_may_change_the_folder) {
  struct placeholder_case {
    const char* name;
    runner_ids runner;
    walk_trail walk;
    // True where the placeholder has to be left lying.
    bool stays;
  };
  // Being run by root is not enough: in vic's home vic can still change things, so the placeholder
  // stays. The sticky folder above one's own does no harm, while a private group that may write
  // does, and so does running as the overflow user even in a 0700 folder of that user's.
  const placeholder_case table[] = {
      {"one_s_own_folder", run_by(vic), home_of_vic, false},
      {"one_s_own_folder_others_may_read", run_by(vic), home_of_vic_open, false},
      {"one_s_own_folder_in_a_sticky_folder", run_by(vic), own_in_sticky, false},
      {"root_s_own_folder", run_by(root), roots_in_sticky, false},
      {"a_group_folder", run_by(vic, {team}), group_folder, true},
      {"a_sticky_group_folder", run_by(vic, {team}), sticky_group_folder, true},
      {"a_sticky_folder", run_by(vic), sticky, true},
      {"a_folder_one_s_private_group_may_write", run_by(vic), private_group_home, true},
      {"a_user_s_folder_run_by_root", run_by(root), home_of_vic, true},
      {"one_s_own_folder_as_the_overflow_user",
       run_by(overflow),
       {slash(), roots(), own(overflow)},
       true},
  };
  for (const placeholder_case& c : table) {
    // The loop is one single test, so the name is added to the message to tell which row failed.
    EXPECT_EQ(placeholder_stays(c.walk, c.runner), c.stays) << c.name;
  }
}

// The facts are the walk to the link's folder, the link's owner and the runner; what the link
// points to plays no part. why is compared only where followed is false, and the other rows carry
// none.
struct link_case {
  const char* name;
  runner_ids runner;
  walk_trail walk;  // to the folder that holds the link
  uid_t link_owner;
  bool followed;
  refusal why;
};
void PrintTo(const link_case& c, std::ostream* out) {
  *out << c.name;
}

class links : public ::testing::TestWithParam<link_case> {};

TEST_P(links, are_followed_only_where_nobody_else_could_have_placed_them) {
  const link_case& c = GetParam();
  EXPECT_EQ(may_follow_link(c.walk, c.link_owner, c.runner), c.followed);
  // The reason is asked for only after a refusal. It gets the walk and the runner but not the
  // link's owner, so it tells what is wrong with the place and otherwise falls to
  // link_not_followed.
  if (!c.followed) {
    EXPECT_EQ(why_link_not_followed(c.walk, c.runner), c.why);
  }
}

// Two things have to hold for a link to be followed: it belongs to the runner or to root, and its
// folder is one that nobody else could have changed. So root's link is followed in vic's home but
// not in the sticky folder, and mal's link not even in vic's home. For root a link of vic's does
// not count, though vic owns the folder. Where the runner's private group may write, the reason is
// group_may_write; where owners cannot be mapped it can be owners_not_mapped.
const link_case link_table[] = {
    {"one_s_own_in_one_s_own_folder", run_by(vic), home_of_vic, vic, true, refusal::none},
    {"root_s_in_one_s_own_folder", run_by(vic), home_of_vic, root, true, refusal::none},
    {"another_user_s_in_one_s_own_folder", run_by(vic), home_of_vic, mal, false,
     refusal::link_not_followed},
    {"one_s_own_in_a_sticky_folder", run_by(vic), sticky, vic, false, refusal::link_not_followed},
    {"root_s_in_a_sticky_folder", run_by(vic), sticky, root, false, refusal::link_not_followed},
    {"one_s_own_in_one_s_own_folder_in_a_sticky_folder", run_by(vic), own_in_sticky, vic, true,
     refusal::none},
    {"one_s_own_in_a_squatter_s_folder_in_a_sticky_folder",
     run_by(vic),
     {slash(), roots(01777), own(mal, 0755)},
     vic,
     false,
     refusal::link_not_followed},
    {"one_s_own_in_a_group_folder", run_by(vic, {team}), group_folder, vic, false,
     refusal::link_not_followed},
    {"one_s_own_below_a_group_folder_one_is_in", run_by(vic, {team}), private_in_team, vic, false,
     refusal::link_not_followed},
    {"one_s_own_in_a_folder_of_one_s_private_group", run_by(vic), private_group_home, vic, false,
     refusal::group_may_write},
    {"one_s_own_in_a_folder_of_one_s_private_group_in_a_sticky_folder",
     run_by(vic),
     {slash(), roots(01777), in(vic, vic, 0775)},
     vic,
     false,
     refusal::group_may_write},
    {"the_folder_owner_s_run_by_root", run_by(root), home_of_vic_open, vic, false,
     refusal::link_not_followed},
    {"root_s_own_in_its_folder_run_by_root", run_by(root), roots_in_sticky, root, true,
     refusal::none},
    {"one_s_own_where_the_path_is_not_known", run_by(vic), unknown_path(own(vic)), vic, false,
     refusal::link_not_followed},
    {"root_s_where_root_s_folders_show_the_overflow_owner",
     run_by(root),
     {slash(overflow), own(root)},
     root,
     false,
     refusal::owners_not_mapped},
    {"the_overflow_user_s_own_run_as_that_user",
     run_by(overflow),
     {slash(), roots(), own(overflow)},
     overflow,
     false,
     refusal::owners_not_mapped},
    // Neither is the sticky step into a folder of the overflow user's taken as into one of
    // the runner's: root's link there counts for nothing either.
    {"root_s_in_the_overflow_user_s_folder_in_a_sticky_folder_run_as_that_user",
     run_by(overflow),
     {slash(), roots(01777), own(overflow)},
     root,
     false,
     refusal::link_not_followed},
};

// The prefix is the same as for the decisions, but the suite's name follows it, so the full names
// do not clash.
INSTANTIATE_TEST_SUITE_P(table, links, ::testing::ValuesIn(link_table), case_name{});

// ".." is judged as the folder it leads to, and the sticky step counts only into a folder
// entered by name: back out of one's folder into a sticky one, nothing there is vouched for.
TEST(links, the_sticky_step_counts_only_into_a_folder_by_its_name) {
  // A copy that is made longer step by step: "/", the sticky folder, vic's folder, back up, and
  // into vic's folder again.
  walk_trail walk = own_in_sticky;
  walked_folder back = roots(01777);
  // The way back by ".." leads to a folder whose name was not looked up, which is what this flag
  // records.
  back.entered_by_name = false;
  walk.push_back(back);
  walk.push_back(own(vic));
  // The last step enters vic's folder by its name out of the sticky one, so the place is vouched
  // for again despite the detour.
  EXPECT_TRUE(may_follow_link(walk, vic, run_by(vic)));
  // Only this flag changes; owner, mode and the steps before it stay, so the different answer
  // comes from it alone.
  walk.back().entered_by_name = false;
  EXPECT_FALSE(may_follow_link(walk, vic, run_by(vic)));
}

// Which killed runs' names a scan may look into: in a sticky folder, only the runner's own, or
// any where the runner owns the folder or is root; elsewhere any.
TEST(left_over_names, are_looked_into_only_where_the_runner_may_remove_them) {
  // One folder is enough here, without the walk to it: the question is only what the sticky bit
  // lets the runner remove.
  struct removal_case {
    const char* name;
    runner_ids runner;
    walked_folder folder;
    uid_t entry_owner;
    bool removable;
  };
  // In the sticky rows the entry's owner, the folder's owner and the runner are varied in turn.
  // vic may not remove mal's entry from mal's folder, but may from a folder that vic owns. Root's
  // entries get no exception for an ordinary runner. Without the sticky bit the entry's owner does
  // not matter.
  const removal_case table[] = {
      {"one_s_own_in_a_sticky_folder", run_by(vic), roots(01777), vic, true},
      {"a_stranger_s_in_a_sticky_folder", run_by(vic), roots(01777), overflow, false},
      {"root_s_in_a_sticky_folder", run_by(vic), roots(01777), root, false},
      {"the_folder_owner_s_in_her_sticky_folder", run_by(vic), in(mal, team, 03770), mal, false},
      {"a_member_s_in_one_s_own_sticky_folder", run_by(vic, {team}), in(vic, team, 03770), mal,
       true},
      {"a_stranger_s_in_a_sticky_folder_run_by_root", run_by(root), roots(01777), overflow, true},
      {"a_stranger_s_in_a_folder_that_is_not_sticky", run_by(vic), roots(0777), overflow, true},
      {"a_member_s_in_a_group_folder", run_by(vic, {team}), in(mal, team, 02770), mal, true},
  };
  for (const removal_case& c : table) {
    EXPECT_EQ(may_remove_entry(c.folder, c.entry_owner, c.runner), c.removable) << c.name;
  }
}

// What a new file shows decides whether it is written: bits beyond the plan, or bits that the
// file system gave it as it was made for its owner alone (exfat or vfat mounted with a umask),
// which the old list's bits, kept or shared, may be too.
TEST(shown_bits, refuse_a_list_whose_bits_the_file_system_chose) {
  // Modes are given as permission bits only; the loop adds the file type. planned is the most the
  // plan allows, made is what the file system showed for a file created with 0600, and shown is
  // what it showed after the access was set.
  struct shown_case {
    const char* name;
    mode_t planned;  // widest_mode
    mode_t made;     // as made 0600; 0 where not looked at
    mode_t shown;    // once its access is set
    refusal why;
  };
  // Planned 0600 and shown 0640 has the bit 040 too many and gives no_permission_bits. Planned,
  // made and shown 0755 matches the plan, yet is refused with bits_of_file_system: a file made
  // with 0600 that shows rights for group and others got them from the mount, and the old list's
  // bits may have come the same way. An execute bit for the owner alone, as in 0700, opens the
  // file to nobody else and is let through.
  const shown_case table[] = {
      {"owner_only_as_planned", 0600, 0, 0600, refusal::none},
      {"owner_only_shown_wider", 0600, 0, 0755, refusal::no_permission_bits},
      {"owner_only_group_read_shown", 0600, 0, 0640, refusal::no_permission_bits},
      {"kept_readable_as_made_and_set", 0644, 0600, 0644, refusal::none},
      {"kept_readable_made_with_the_file_system_s_bits", 0755, 0755, 0755,
       refusal::bits_of_file_system},
      {"kept_readable_made_group_readable", 0640, 0640, 0640, refusal::bits_of_file_system},
      {"kept_private_made_with_the_owner_s_execute_bit", 0700, 0700, 0700, refusal::none},
      {"kept_readable_made_with_the_owner_s_execute_bit", 0644, 0700, 0644, refusal::none},
      {"shared_by_the_folder_shown_wider", 0660, 0600, 0664, refusal::no_permission_bits},
  };
  for (const shown_case& c : table) {
    // The plan is otherwise left at its defaults, so the expected reasons rest on widest_mode and
    // the two modes alone.
    new_list_plan plan;
    plan.widest_mode = c.planned;
    // The modes are passed as stat reports them, with the type of a regular file among the bits,
    // so the check has to leave the type out when it compares.
    EXPECT_EQ(refusal_of_shown_bits(S_IFREG | c.made, S_IFREG | c.shown, plan), c.why) << c.name;
  }
}

}  // namespace
