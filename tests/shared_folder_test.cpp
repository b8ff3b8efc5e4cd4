// End to end, as root acting as several users: a folder shared with others must not let
// them point the tool at another file, read the passwords it writes, or shut anyone out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "expected_output.h"
#include "other_users.h"
#include "test_support.h"

namespace {

using namespace other_users;

const std::vector<plain_account> listed = {{"mail.example.org", 110, "alice", "secret", 20}};
const plain_account added = {"h", 1, "u", "p", 0};
const std::vector<std::string> add_args = {"add", "h", "1", "u", "p"};
// change writes its new list as add does: the same owner and access.
const std::vector<std::string> change_args = {"change", "mail.example.org", "110", "alice", "new"};

class shared_folder_test : public other_users_test {
 protected:
  void SetUp() override {
    other_users_test::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    work = dir / "work";
    fs::create_directory(work);
  }

  run_result run_as(long user, const std::vector<std::string>& args,
                    const std::vector<long>& groups = {}) {
    return run_in(work, user, args, groups);
  }

  // A list of the user's own in a folder only they may enter.
  fs::path private_list(long owner) {
    const fs::path folder = dir / "private";
    fs::create_directory(folder);
    own(folder, owner, owner, 0700);
    const fs::path notes = folder / "notes";
    write_file(notes, encode_accounts(listed));
    own(notes, owner, owner, 0600);
    return notes;
  }

  fs::path work;  // the shared folder, where the tool runs
};

struct link_case {
  const char* name;
  long folder_owner;
  mode_t folder_mode;
  long link_owner;
  long runner;
  bool target_exists;  // the link leads to a list, or to a name with nothing there yet
  bool followed;
  long link_group = -1;  // where it is not the owner's number
};
void PrintTo(const link_case& c, std::ostream* out) {
  *out << c.name;
}

class link_cases : public shared_folder_test, public ::testing::WithParamInterface<link_case> {};

// accounts -> ../private/notes, a list of the runner's own that the link's maker cannot read,
// or -> ../private/new, where nothing is yet.
TEST_P(link_cases, are_followed_only_when_nobody_else_can_have_planted_them) {
  const link_case& c = GetParam();
  own(work, c.folder_owner, team, c.folder_mode);
  const fs::path notes = private_list(c.runner);
  const std::string before = read_file(notes);
  const fs::path target = c.target_exists ? notes : notes.parent_path() / "new";
  make_link("../private/" + target.filename().string(), work / "accounts", c.link_owner);
  if (c.link_group >= 0) own(work / "accounts", c.link_owner, c.link_group, 0);

  const run_result shown = run_as(c.runner, {"show"});
  const run_result result = run_as(c.runner, add_args, {team});
  std::vector<std::string> left = {"notes"};
  if (c.followed) {
    EXPECT_EQ(shown.output, c.target_exists ? listing(listed) : "");
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exit_status, 0);
    std::vector<plain_account> expected = c.target_exists ? listed : std::vector<plain_account>{};
    expected.push_back(added);
    EXPECT_EQ(decode_accounts(read_file(target)), expected);
    if (!c.target_exists) left = {"new", "notes"};
  } else {
    const std::string why = expected_line("accounts", expected_reason::link_not_followed);
    EXPECT_EQ(shown.output, expected_message::cannot_read);
    EXPECT_EQ(shown.errors, why);
    EXPECT_EQ(result.output, expected_message::cannot_read);
    EXPECT_EQ(result.errors, why);
    EXPECT_EQ(result.exit_status, 1);
  }
  if (!c.followed || !c.target_exists) {
    EXPECT_EQ(read_file(notes), before);
  }
  EXPECT_EQ(names_in(notes.parent_path()), left);
  EXPECT_EQ(names_in(work), std::vector<std::string>{"accounts"});
}

INSTANTIATE_TEST_SUITE_P(
    owners, link_cases,
    ::testing::Values(
        link_case{"another_user_s_in_a_sticky_folder_run_by_root", root, 01777, stranger, root,
                  true, false},
        link_case{"another_user_s_in_a_sticky_folder", root, 01777, stranger, victim, true, false},
        link_case{"a_group_member_s_in_one_s_own_group_folder", victim, 02770, stranger, victim,
                  true, false},
        // A sticky bit does not help a link in it: others may still move theirs in.
        link_case{"one_s_own_in_a_sticky_folder", root, 01777, victim, victim, true, false},
        link_case{"root_s_in_a_sticky_folder", root, 01777, root, victim, true, false},
        link_case{"one_s_own_in_a_group_folder", victim, 02770, victim, victim, true, false},
        link_case{"one_s_own_in_one_s_own_folder", victim, 0755, victim, victim, true, true},
        link_case{"one_s_own_to_a_list_yet_to_be_made", victim, 0700, victim, victim, false, true},
        link_case{"root_s_in_root_s_folder", root, 0755, root, victim, true, true},
        // A link is judged by its owner, never by its group.
        link_case{"another_user_s_of_root_s_group_in_one_s_own_folder", victim, 0755, member,
                  victim, true, false, root},
        link_case{"another_user_s_whose_group_number_is_the_runner_s_user_number", victim, 0755,
                  member, victim, true, false, victim},
        link_case{"one_s_own_of_another_group_in_one_s_own_folder", victim, 0755, victim, victim,
                  true, true, member},
        // The folder's owner may put any file there, but not decide where root writes.
        link_case{"the_folder_owner_s_run_by_root", admin, 0755, admin, root, true, false},
        link_case{"the_folder_owner_s_to_a_list_yet_to_be_made_run_by_root", admin, 0755, admin,
                  root, false, false}),
    case_name{});

// Only the runner or root can make a name where the walk vouches for it, so a second name given
// elsewhere (with ln, where protected_hardlinks is 0 anyone may; the test, as root, may
// whatever the setting) lends nobody anything and refuses nothing: a link of one's own is
// followed, and one's own list keeps its bits.
TEST_F(shared_folder_test, a_second_name_given_elsewhere_refuses_nothing) {
  own(work, victim, victim, 0755);
  const fs::path notes = private_list(victim);
  const fs::path sticky = dir / "sticky";
  fs::create_directory(sticky);
  own(sticky, root, root, 01777);
  make_link("../private/notes", work / "accounts", victim);
  for (const fs::path& name : {work / "accounts", notes}) {
    const fs::path second = sticky / name.filename();
    ASSERT_EQ(linkat(AT_FDCWD, name.c_str(), AT_FDCWD, second.c_str(), 0), 0);
    ASSERT_EQ(status_of(name).st_nlink, 2u);
  }
  own(notes, victim, victim, 0640);
  EXPECT_EQ(run_as(victim, {"show"}).output, listing(listed));
  const run_result result = run_as(victim, add_args);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exit_status, 0);
  std::vector<plain_account> expected = listed;
  expected.push_back(added);
  EXPECT_EQ(decode_accounts(read_file(notes)), expected);
  EXPECT_EQ(status_of(notes).st_mode & 07777, 0640u);
  EXPECT_EQ(decode_accounts(read_file(sticky / "notes")), listed);
}

// A group member swaps a folder on the way to a list that a user of the group reaches
// through a link of their own: the member's own folder and file, or her link, stand where
// the user's were. The user's next add must not write anything she can read, nor write
// through her link: a file of hers that the user may read is one that others may read, and
// is refused rather than written.
TEST_F(shared_folder_test, a_folder_swapped_on_the_way_by_a_group_member_lends_her_nothing) {
  const fs::path shared = dir / "team";
  fs::create_directories(shared / "quorvex");
  own(shared, victim, team, 02770);
  own(shared / "quorvex", victim, victim, 0700);
  write_file(shared / "quorvex" / "accounts", encode_accounts(listed));
  own(shared / "quorvex" / "accounts", victim, victim, 0600);
  own(work, victim, victim, 0700);
  make_link("../team/quorvex/accounts", work / "accounts", victim);
  const fs::path notes = dir / "private" / "notes";

  // What the member does, made by the test in her name.
  fs::rename(shared / "quorvex", shared / ".aside");
  fs::create_directory(shared / "quorvex");
  own(shared / "quorvex", member, team, 02775);
  write_file(shared / "quorvex" / "accounts", "");
  own(shared / "quorvex" / "accounts", member, team, 0664);

  run_options masked;
  masked.program = tool.string();
  masked.user = victim;
  masked.groups = {team};
  masked.file_mode_mask = 077;
  masked.capture_errors = true;
  const std::vector<std::string> args = {"add", "pop.example", "995", "alice", "NEWSECRET"};
  const run_result refused = run_tool(work, args, masked);
  EXPECT_EQ(refused.output, expected_message::cannot_write);
  EXPECT_EQ(refused.errors, expected_line("accounts", expected_reason::place_not_vouched));
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(read_file(shared / "quorvex" / "accounts"), "");
  EXPECT_EQ(status_of(shared / "quorvex" / "accounts").st_uid, static_cast<uid_t>(member));
  EXPECT_EQ(names_in(shared / "quorvex"), std::vector<std::string>{"accounts"});

  // Hers for her alone: the user cannot read it, and nothing is written either.
  own(shared / "quorvex" / "accounts", member, team, 0600);
  const run_result unreadable = run_tool(work, args, masked);
  EXPECT_EQ(unreadable.output, expected_message::cannot_read);
  EXPECT_EQ(unreadable.errors, expected_line("accounts", "Permission denied"));
  EXPECT_EQ(unreadable.exit_status, 1);
  EXPECT_EQ(read_file(shared / "quorvex" / "accounts"), "");
  EXPECT_EQ(names_in(shared / "quorvex"), std::vector<std::string>{"accounts"});

  // Her link to a list of the user's own instead.
  private_list(victim);
  const std::string before = read_file(notes);
  fs::remove(shared / "quorvex" / "accounts");
  make_link("../../private/notes", shared / "quorvex" / "accounts", member);
  const run_result through = run_tool(work, {"add", "pop.example", "995", "bob", "X"}, masked);
  EXPECT_EQ(through.output, expected_message::cannot_read);
  EXPECT_EQ(through.errors, expected_line("accounts", expected_reason::link_not_followed));
  EXPECT_EQ(through.exit_status, 1);
  EXPECT_EQ(read_file(notes), before);
}

TEST_F(shared_folder_test, a_chain_of_links_stops_at_the_first_that_another_user_made) {
  own(work, victim, victim, 0700);
  const fs::path notes = private_list(victim);
  const std::string before = read_file(notes);
  const fs::path hops = dir / "hops";
  fs::create_directory(hops);
  own(hops, root, root, 01777);
  make_link("../private/notes", hops / "next", stranger);
  make_link("../hops/next", work / "accounts", victim);
  const run_result result = run_as(victim, add_args);
  EXPECT_EQ(result.output, expected_message::cannot_read);
  EXPECT_EQ(result.errors, expected_line("next", expected_reason::link_not_followed));
  EXPECT_EQ(read_file(notes), before);
}

// In a folder others may write, a file that anyone may read may have been planted (or
// renamed in) to read what is written into it: it lends its bits to nobody, and is not
// quietly made private either. The change is refused, and the file left as it was.
TEST_F(shared_folder_test, a_planted_readable_file_is_refused_not_written) {
  own(work, admin, admin, 0777);
  write_file(work / "accounts", encode_accounts(listed));
  own(work / "accounts", stranger, stranger, 0666);
  const std::string before = read_file(work / "accounts");
  // Root is told to run as the list's owner; another user that others may read it.
  for (const auto& [runner, why] : {std::pair{root, expected_reason::run_as_list_owner},
                                    std::pair{victim, expected_reason::would_narrow}}) {
    const run_result result = run_as(runner, add_args);
    EXPECT_EQ(result.output, expected_message::cannot_write) << "run by " << runner;
    EXPECT_EQ(result.errors, expected_line("accounts", why)) << "run by " << runner;
    EXPECT_EQ(result.exit_status, 1) << "run by " << runner;
    EXPECT_EQ(read_file(work / "accounts"), before) << "run by " << runner;
    const struct stat status = status_of(work / "accounts");
    EXPECT_EQ(status.st_uid, static_cast<uid_t>(stranger));
    EXPECT_EQ(status.st_mode & 07777, 0666u);
    EXPECT_EQ(names_in(work), std::vector<std::string>{"accounts"});
  }
}

TEST_F(shared_folder_test, root_leaves_a_user_s_list_theirs) {
  own(work, victim, victim, 0700);
  write_file(work / "accounts", encode_accounts(listed));
  own(work / "accounts", victim, team, 0640);
  for (const auto& args : {add_args, std::vector<std::string>{"remove", "h", "u"}}) {
    EXPECT_EQ(run_as(root, args).exit_status, 0) << args[0];
    const struct stat status = status_of(work / "accounts");
    EXPECT_EQ(status.st_uid, static_cast<uid_t>(victim)) << args[0];
    EXPECT_EQ(status.st_gid, static_cast<gid_t>(team)) << args[0];
    EXPECT_EQ(status.st_mode & 07777, 0640u) << args[0];
  }
  EXPECT_EQ(names_in(work), std::vector<std::string>{"accounts"});
  EXPECT_NE(run_as(victim, {"show"}).output.find("alice"), std::string::npos);
  EXPECT_EQ(run_as(victim, add_args, {team}).exit_status, 0);
}

struct kept_mode_case {
  const char* name;
  mode_t mode;
};
void PrintTo(const kept_mode_case& c, std::ostream* out) {
  *out << c.name;
}

class kept_modes : public shared_folder_test,
                   public ::testing::WithParamInterface<std::tuple<kept_mode_case, long>> {};

// A list of one's own keeps the bits its owner gave it, the special ones too (a write by
// anyone but root clears set-user-ID and set-group-ID, so they are set after it), and its
// group, for add, change and remove alike.
TEST_P(kept_modes, one_s_own_list_keeps_every_bit_and_its_group) {
  const auto& [c, runner] = GetParam();
  own(work, runner, runner, 0700);
  write_file(work / "accounts", encode_accounts(listed));
  own(work / "accounts", runner, team, c.mode);
  for (const auto& args : {add_args, std::vector<std::string>{"change", "h", "1", "u", "q"},
                           std::vector<std::string>{"remove", "h", "u"}}) {
    const run_result result = run_as(runner, args, {team});
    EXPECT_EQ(result.exit_status, 0) << args[0] << ": " << result.output;
    const struct stat status = status_of(work / "accounts");
    EXPECT_EQ(status.st_mode & 07777, c.mode) << args[0];
    EXPECT_EQ(status.st_uid, static_cast<uid_t>(runner)) << args[0];
    EXPECT_EQ(status.st_gid, static_cast<gid_t>(team)) << args[0];
  }
  EXPECT_EQ(decode_accounts(read_file(work / "accounts")), listed);
}

INSTANTIATE_TEST_SUITE_P(
    modes, kept_modes,
    ::testing::Combine(
        ::testing::Values(kept_mode_case{"owner_only", 0600}, kept_mode_case{"group_reads", 0640},
                          kept_mode_case{"group_writes", 0660}, kept_mode_case{"others_read", 0644},
                          kept_mode_case{"read_only", 0400}, kept_mode_case{"set_user_id", 04600},
                          kept_mode_case{"set_group_id", 02660}, kept_mode_case{"sticky", 01600},
                          kept_mode_case{"all_special_bits", 07770}),
        ::testing::Values(root, victim)),
    [](const ::testing::TestParamInfo<std::tuple<kept_mode_case, long>>& case_info) {
      return std::string(std::get<0>(case_info.param).name) +
             (std::get<1>(case_info.param) == root ? "_run_by_root" : "_run_by_its_owner");
    });

// Root in a folder that only the list's owner may write keeps the list theirs: owner,
// group and bits. Where that cannot be done, the run fails, and the old list stays theirs,
// as it was.
TEST_F(shared_folder_test, root_keeps_a_user_s_list_theirs_or_changes_nothing) {
  const char* const strace = "/usr/bin/strace";
  if (!fs::exists(strace)) GTEST_SKIP() << "needs strace";
  own(work, victim, victim, 0755);
  write_file(work / "accounts", encode_accounts(listed));
  own(work / "accounts", victim, team, 02640);
  const std::string before = read_file(work / "accounts");
  const std::pair<const char*, const char*> failures[] = {
      {"fchown:error=EPERM", "Operation not permitted"},
      {"fchown:error=EIO", "Input/output error"},
      {"fchmod:error=EPERM", "Operation not permitted"},
      {"fchmod:error=EIO", "Input/output error"}};
  for (const auto& [failure, why] : failures) {
    run_options failing;
    failing.program = tool.string();
    failing.capture_errors = true;
    failing.environment = {without_leak_check()};
    failing.wrapper = {strace,
                       "-f",
                       "-qq",
                       "-o",
                       "/dev/null",
                       "-e",
                       "trace=fchown,fchmod",
                       "-e",
                       std::string("inject=") + failure};
    const run_result result = run_tool(work, add_args, failing);
    EXPECT_EQ(result.output, expected_message::cannot_write) << failure;
    EXPECT_EQ(with_random_names_hidden(result.errors), expected_line("accounts.tmp-*", why))
        << failure;
    EXPECT_EQ(result.exit_status, 1) << failure;
    EXPECT_EQ(read_file(work / "accounts"), before) << failure;
    const struct stat status = status_of(work / "accounts");
    EXPECT_EQ(status.st_uid, static_cast<uid_t>(victim)) << failure;
    EXPECT_EQ(status.st_gid, static_cast<gid_t>(team)) << failure;
    EXPECT_EQ(status.st_mode & 07777, 02640u) << failure;
    EXPECT_EQ(names_in(work), std::vector<std::string>{"accounts"}) << failure;
  }
  EXPECT_EQ(run_as(root, add_args).exit_status, 0);
  const struct stat status = status_of(work / "accounts");
  EXPECT_EQ(status.st_uid, static_cast<uid_t>(victim));
  EXPECT_EQ(status.st_gid, static_cast<gid_t>(team));
  EXPECT_EQ(status.st_mode & 07777, 02640u);
}

// In a sticky folder anyone may put a file, so root cannot tell a user's list from one
// planted for it: it neither takes the list over nor writes into it, and says to run as the
// list's owner.
TEST_F(shared_folder_test, root_refuses_a_user_s_list_in_a_sticky_folder) {
  own(work, root, root, 01777);
  write_file(work / "accounts", encode_accounts(listed));
  own(work / "accounts", victim, victim, 0600);
  const std::string before = read_file(work / "accounts");
  const run_result result = run_as(root, add_args);
  EXPECT_EQ(result.output, expected_message::cannot_write);
  EXPECT_EQ(result.errors, expected_line("accounts", expected_reason::run_as_list_owner));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(read_file(work / "accounts"), before);
  const struct stat status = status_of(work / "accounts");
  EXPECT_EQ(status.st_uid, static_cast<uid_t>(victim));
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(names_in(work), std::vector<std::string>{"accounts"});
  const run_result as_owner = run_as(victim, add_args);
  EXPECT_EQ(as_owner.exit_status, 0) << as_owner.output;
}

// A group shares a list by its folder: chmod 2770 and a default ACL that gives the group
// what new files get (setfacl -d -m g::rwx), once, and chmod 660 once for a list already
// there. Then every member may change it, whoever wrote it last, and it stays theirs to read.
class sharing_folder_test : public shared_folder_test {
 protected:
  void SetUp() override {
    shared_folder_test::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    own(work, victim, team, 02770);
    if (!set_acl(dir, {"-d", "-m", "g::rwx", "work"})) {
      GTEST_SKIP() << "needs setfacl and ACLs on TMPDIR's file system (apt-get install -y acl)";
    }
  }
};

TEST_F(sharing_folder_test, every_member_may_change_a_list_it_shares) {
  constexpr long other_member = colleague;
  write_file(work / "accounts", encode_accounts(listed));
  own(work / "accounts", victim, team, 0660);
  std::vector<plain_account> expected = listed;
  for (const long runner : {member, other_member, victim, member}) {
    std::string server = "host";
    server += std::to_string(expected.size());
    const run_result result = run_as(runner, {"add", server, "1", "u", "p"}, {team});
    EXPECT_EQ(result.output, "") << runner;
    EXPECT_EQ(result.exit_status, 0) << runner;
    expected.push_back({server, 1, "u", "p", 0});
    const struct stat status = status_of(work / "accounts");
    EXPECT_EQ(status.st_uid, static_cast<uid_t>(runner));
    EXPECT_EQ(status.st_gid, static_cast<gid_t>(team));
    EXPECT_EQ(status.st_mode & 07777, 0660u);
    for (const long reader : {member, other_member, victim}) {
      const std::optional<std::string> read = read_as(reader, {team}, work / "accounts");
      ASSERT_TRUE(read) << reader << " after " << runner;
      EXPECT_EQ(decode_accounts(*read), expected) << reader << " after " << runner;
    }
    EXPECT_FALSE(read_as(stranger, {}, work / "accounts"));
  }
  EXPECT_EQ(names_in(work), std::vector<std::string>{"accounts"});
}

// A first list there is shared from the start, with no chmod.
TEST_F(sharing_folder_test, a_first_list_is_shared_from_the_start) {
  const run_result result = run_as(member, add_args, {team});
  EXPECT_EQ(result.exit_status, 0) << result.output;
  const struct stat status = status_of(work / "accounts");
  EXPECT_EQ(status.st_gid, static_cast<gid_t>(team));
  EXPECT_EQ(status.st_mode & 07777, 0660u);
  const std::optional<std::string> read = read_as(victim, {team}, work / "accounts");
  ASSERT_TRUE(read);
  EXPECT_EQ(decode_accounts(*read), std::vector<plain_account>{added});
}

// A list its owner keeps to themselves stays so in a sharing folder; chmod 660 shares it.
TEST_F(sharing_folder_test, an_owner_only_list_stays_owner_only_until_chmod_660) {
  write_file(work / "accounts", encode_accounts(listed));
  own(work / "accounts", member, team, 0600);
  const run_result shown = run_as(victim, {"show"}, {team});
  EXPECT_EQ(shown.output, expected_message::cannot_read);
  EXPECT_EQ(shown.errors, expected_line("accounts", "Permission denied"));
  EXPECT_EQ(run_as(member, add_args, {team}).exit_status, 0);
  EXPECT_EQ(status_of(work / "accounts").st_mode & 07777, 0600u);
  EXPECT_FALSE(read_as(victim, {team}, work / "accounts"));
  own(work / "accounts", member, team, 0660);  // chmod 660 accounts, by the member
  EXPECT_EQ(run_as(victim, {"add", "h2", "2", "u", "p"}, {team}).exit_status, 0);
  const struct stat status = status_of(work / "accounts");
  EXPECT_EQ(status.st_uid, static_cast<uid_t>(victim));
  EXPECT_EQ(status.st_mode & 07777, 0660u);
  const std::optional<std::string> read = read_as(member, {team}, work / "accounts");
  ASSERT_TRUE(read);
  EXPECT_EQ(decode_accounts(*read).size(), 3u);
}

// Shared by chmod 660 alone, in a group folder without a default ACL: the next change is
// refused rather than making the list owner-only, which the filter, reading as another
// member, could no longer read.
// A service account outside the team, named on the sharing folder so that it may reach its
// list there (0660, the team's group): a member's add by the folder's default ACL would make
// the list the member's, g::rw, and so lock the service account out. It is refused, and
// standard error says why: the account is listed as outside the group, or not listed at all
// (a directory service's user), so the run cannot tell. The account's list stays as it was,
// readable by it.
TEST_F(sharing_folder_test, a_service_account_outside_the_group_keeps_its_list) {
  constexpr long unlisted = 4500;
  const struct {
    long account;
    const std::string& why;
  } table[] = {{named, expected_reason::owner_not_in_group},
               {unlisted, expected_reason::owner_group_unknown}};
  for (const auto& c : table) {
    ASSERT_TRUE(set_acl(dir, {"-m", "u:" + std::to_string(c.account) + ":rwx", "work"}));
    write_file(dir / "list", encode_accounts(listed));  // made outside: no ACL of the folder's
    own(dir / "list", c.account, team, 0660);
    fs::rename(dir / "list", work / "accounts");
    const std::string before = read_file(work / "accounts");
    const run_result result = run_as(member, add_args, {team});
    EXPECT_EQ(result.output, expected_message::cannot_write) << c.account;
    EXPECT_EQ(result.errors, expected_line("accounts", c.why)) << c.account;
    EXPECT_EQ(result.exit_status, 1) << c.account;
    EXPECT_EQ(read_as(c.account, {}, work / "accounts"), before) << c.account;
    EXPECT_EQ(status_of(work / "accounts").st_uid, static_cast<uid_t>(c.account));
    EXPECT_EQ(names_in(work), std::vector<std::string>{"accounts"}) << c.account;
    fs::remove(work / "accounts");
  }
}

TEST_F(shared_folder_test, a_list_shared_by_chmod_660_alone_is_refused_not_narrowed) {
  own(work, victim, team, 02770);
  write_file(work / "accounts", encode_accounts(listed));
  own(work / "accounts", victim, team, 0660);
  const std::string before = read_file(work / "accounts");
  for (const long runner : {member, victim}) {
    for (const auto& args : {add_args, change_args}) {
      const run_result result = run_as(runner, args, {team});
      EXPECT_EQ(result.output, expected_message::cannot_write) << runner << " " << args[0];
      EXPECT_EQ(result.errors, expected_line("accounts", expected_reason::would_narrow))
          << runner << " " << args[0];
      EXPECT_EQ(result.exit_status, 1) << runner << " " << args[0];
      EXPECT_EQ(read_file(work / "accounts"), before) << runner << " " << args[0];
      EXPECT_EQ(status_of(work / "accounts").st_mode & 07777, 0660u) << runner << " " << args[0];
    }
  }
  EXPECT_EQ(names_in(work), std::vector<std::string>{"accounts"});
}

// In a folder the runner may not write and that holds no list, a refused add has nothing to
// lock: it says why it is refused, as anywhere, and makes no file; an add that is not refused
// cannot write there.
TEST_F(shared_folder_test, a_refused_add_where_the_runner_may_not_write_says_why) {
  own(work, victim, victim, 0755);
  const struct {
    std::vector<std::string> args;
    std::string output;
    std::string errors;
  } rows[] = {
      {{"add", "s", "x", "u", "p"}, expected_message::unvalid_port, ""},
      {{"add", "s", "1", "", "p"}, expected_message::password_needs_user, ""},
      {{"add", "s", "1", "u", "p", "y"}, expected_message::unvalid_limit, ""},
      {{"add", "s", "1", "u", "p"},
       expected_message::cannot_write,
       expected_line("accounts", "Permission denied")},
  };
  for (const auto& row : rows) {
    const run_result result = run_as(member, row.args);
    EXPECT_EQ(result.output, row.output) << testing::PrintToString(row.args);
    EXPECT_EQ(result.errors, row.errors) << testing::PrintToString(row.args);
    EXPECT_EQ(result.exit_status, 1) << testing::PrintToString(row.args);
    EXPECT_EQ(names_in(work), std::vector<std::string>{}) << testing::PrintToString(row.args);
  }
}

// Beside the list, a link planted where the tool might once have kept its lock must not be
// written through, and one planted where the temporary file goes is left alone: the new
// list is written under another name of its own.
TEST_F(shared_folder_test, links_planted_beside_the_list_are_never_written_through) {
  own(work, root, root, 01777);
  const fs::path forbidden = dir / "root-only";
  fs::create_directory(forbidden);
  own(forbidden, root, root, 0700);
  write_file(work / "accounts", encode_accounts(listed));
  own(work / "accounts", root, root, 0600);
  std::vector<plain_account> expected = listed;
  expected.push_back(added);

  make_link("../root-only/lock", work / "accounts.lock", stranger);
  make_link("../root-only/temporary", work / "accounts.tmp", stranger);
  const run_result result = run_as(root, add_args);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(decode_accounts(read_file(work / "accounts")), expected);
  EXPECT_TRUE(fs::is_symlink(work / "accounts.lock"));
  EXPECT_TRUE(fs::is_symlink(work / "accounts.tmp"));
  EXPECT_TRUE(names_in(forbidden).empty());
  EXPECT_EQ(names_in(work),
            (std::vector<std::string>{"accounts", "accounts.lock", "accounts.tmp"}));
}

// In a sticky folder nobody may remove another user's file, so a stranger's accounts.tmp
// would stop every change for good; the new list takes another name of its own instead,
// and a run killed meanwhile leaves at most that one, which the next run removes.
TEST_F(shared_folder_test, a_stranger_s_file_where_the_temporary_file_goes_stops_nothing) {
  own(work, root, root, 01777);
  write_file(work / "accounts", encode_accounts(listed));
  own(work / "accounts", victim, victim, 0600);
  write_file(work / "accounts.tmp", "the stranger's");
  own(work / "accounts.tmp", stranger, stranger, 0644);
  // What a killed run of the victim's left under a name of its own, and what is not one.
  const std::vector<std::string> others = {"accounts.tmp-0123456789abcdef",
                                           "accounts.tmp-0123456789ABCDEF", "accounts.tmp-1"};
  for (const std::string& name : others) {
    write_file(work / name, "left over");
    own(work / name, victim, victim, 0600);
  }
  std::vector<plain_account> expected = listed;
  for (const auto& args : {add_args, std::vector<std::string>{"add", "h2", "2", "u", "p"}}) {
    const run_result result = run_as(victim, args);
    EXPECT_EQ(result.output, "") << args[1];
    EXPECT_EQ(result.exit_status, 0) << args[1];
    expected.push_back({args[1], std::stoi(args[2]), "u", "p", 0});
  }
  EXPECT_EQ(decode_accounts(read_file(work / "accounts")), expected);
  EXPECT_EQ(read_file(work / "accounts.tmp"), "the stranger's");
  EXPECT_EQ(names_in(work),
            (std::vector<std::string>{"accounts", "accounts.tmp", "accounts.tmp-0123456789ABCDEF",
                                      "accounts.tmp-1"}));
}

// A folder that may be written and searched but not read cannot be opened to flush it after
// the rename; the change is made all the same, and so is a first file.
TEST_F(shared_folder_test, a_folder_that_cannot_be_read_still_takes_every_change) {
  own(work, victim, victim, 0300);
  EXPECT_EQ(run_as(victim, {"add", "mail.example.org", "110", "alice", "secret", "20"}).output, "");
  EXPECT_EQ(decode_accounts(read_file(work / "accounts")), listed);
  for (const auto& args : {add_args, std::vector<std::string>{"remove", "h", "u"}}) {
    const run_result result = run_as(victim, args);
    EXPECT_EQ(result.output, "") << args[0];
    EXPECT_EQ(result.exit_status, 0) << args[0];
  }
  EXPECT_EQ(decode_accounts(read_file(work / "accounts")), listed);
  EXPECT_EQ(names_in(work), std::vector<std::string>{"accounts"});
}

// A program of the system's, run as root in dir: its standard output, or none where it failed.
std::optional<std::string> system_tool(const fs::path& dir, const std::string& program,
                                       const std::vector<std::string>& args) {
  run_options options;
  options.program = program;
  options.time_limit = std::chrono::seconds(30);
  const run_result result = run_tool(dir, args, options);
  if (result.exit_status != 0) return std::nullopt;
  return result.output;
}

// An exFAT file system of its own on a loop device, mounted through exfat-fuse for the victim
// with the bits that its umask gives every file, whatever was set; let go of at the end.
struct exfat_mount {
  fs::path dir;
  std::string device;
  fs::path at;
  bool mounted = false;

  // Why it cannot be had here, or empty.
  std::string make(const fs::path& scratch) {
    dir = scratch;
    at = dir / "exfat";
    for (const char* tool :
         {"/usr/sbin/losetup", "/usr/sbin/mkfs.exfat", "/sbin/mount.exfat-fuse"}) {
      if (!fs::exists(tool)) {
        return std::string("needs ") + tool + " (apt-get install -y exfat-fuse exfatprogs)";
      }
    }
    const fs::path image = dir / "exfat.img";
    write_file(image, "");
    fs::resize_file(image, 8 << 20);
    if (!system_tool(dir, "/usr/sbin/mkfs.exfat", {image.string()})) return "mkfs.exfat failed";
    const std::optional<std::string> loop =
        system_tool(dir, "/usr/sbin/losetup", {"-f", "--show", image.string()});
    if (!loop || loop->empty()) return "no loop device can be had here";
    device = loop->substr(0, loop->find('\n'));
    fs::create_directory(at);
    return "";
  }

  // Mounted anew with this umask.
  std::string mount_with(const char* mask) {
    unmount();
    const std::string options = "uid=" + std::to_string(other_users::victim) +
                                ",gid=" + std::to_string(other_users::victim) + ",umask=" + mask;
    if (!system_tool(dir, "/sbin/mount.exfat-fuse", {"-o", options, device, at.string()})) {
      return "exfat-fuse cannot mount here (no /dev/fuse?)";
    }
    mounted = true;
    return "";
  }

  // umount returns before the file system's process has let go of the device: a mount
  // made meanwhile would meet it still in use.
  void unmount() {
    if (!mounted) return;
    system_tool(dir, "/usr/bin/umount", {at.string()});
    mounted = false;
    for (int wait = 0; wait < 500 && device_in_use(); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  bool device_in_use() const {
    std::error_code error;
    for (const auto& process : fs::directory_iterator("/proc", error)) {
      // Read by hand: a process that ends meanwhile fails the read, which a stream throws for.
      std::string line;
      const int file = open((process.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
      if (file < 0) continue;
      char buffer[4096];
      for (ssize_t got; (got = read(file, buffer, sizeof buffer)) > 0;) {
        line.append(buffer, static_cast<std::size_t>(got));
      }
      close(file);
      std::replace(line.begin(), line.end(), '\0', ' ');
      if (line.find("exfat") != std::string::npos && line.find(device + ' ') != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  ~exfat_mount() {
    unmount();
    if (!device.empty()) system_tool(dir, "/usr/sbin/losetup", {"-d", device});
  }
};

// exFAT keeps no permission bits: exfat-fuse shows every file with those its umask gives. The
// victim's list, 0700 under umask=077, shows 0755 once mounted with umask=022; those bits are
// the mount's, not hers, so her change is refused rather than written where anyone may read
// it, as a first list there is.
TEST_F(shared_folder_test, bits_that_the_file_system_gives_every_file_are_not_kept) {
  exfat_mount exfat;
  if (const std::string why = exfat.make(dir); !why.empty()) GTEST_SKIP() << why;
  if (const std::string why = exfat.mount_with("077"); !why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(run_in(exfat.at, victim, add_args).exit_status, 0);
  EXPECT_EQ(status_of(exfat.at / "accounts").st_mode & 07777, 0700u);
  EXPECT_EQ(run_in(exfat.at, victim, {"change", "h", "1", "u", "new"}).exit_status, 0);
  const std::string before = read_file(exfat.at / "accounts");

  ASSERT_EQ(exfat.mount_with("022"), "");
  ASSERT_EQ(status_of(exfat.at / "accounts").st_mode & 07777, 0755u);
  const run_result refused = run_in(exfat.at, victim, {"change", "h", "1", "u", "newer"});
  EXPECT_EQ(refused.output, expected_message::cannot_write);
  EXPECT_EQ(with_random_names_hidden(refused.errors),
            expected_line("accounts.tmp-*", expected_reason::bits_of_file_system));
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(read_file(exfat.at / "accounts"), before);
  EXPECT_EQ(names_in(exfat.at), std::vector<std::string>{"accounts"});

  fs::remove(exfat.at / "accounts");
  const run_result first = run_in(exfat.at, victim, add_args);
  EXPECT_EQ(first.output, expected_message::cannot_write);
  EXPECT_EQ(with_random_names_hidden(first.errors),
            expected_line("accounts.tmp-*", expected_reason::no_permission_bits));
  EXPECT_EQ(first.exit_status, 1);
  EXPECT_EQ(names_in(exfat.at), std::vector<std::string>{});
}

}  // namespace
