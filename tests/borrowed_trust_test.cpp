// End to end, as root acting as several users: in a folder that others can change, a name
// proves nothing. Each row is a trial of a member (or another local user) who renames, swaps
// or links an entry that the victim or root then runs the tool on; what matters is who can
// read the new password afterwards (the file decoded as each user), and that no file but the
// list changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "expected_output.h"
#include "other_users.h"
#include "test_support.h"

namespace {

using namespace other_users;

const char* const secret = "NEWSECRET";
const std::vector<std::string> add_secret = {"add", "b.example", "110", "vic", secret};
const std::vector<plain_account> listed = {{"mail.example.org", 110, "alice", "secret", 20}};

// The groups each user is run with: every member is in the team.
std::vector<long> groups_of(long user) {
  if (user == victim || user == member || user == colleague) return {team};
  return {};
}

// What the test makes, in the users' names.
void folder(const fs::path& path, long owner, long group, mode_t mode) {
  fs::create_directories(path);
  own(path, owner, group, mode);
}
void file(const fs::path& path, long owner, long group, mode_t mode, const std::string& bytes) {
  write_file(path, bytes);
  own(path, owner, group, mode);
}
void list_file(const fs::path& path, long owner, long group, mode_t mode) {
  file(path, owner, group, mode, encode_accounts(listed));
}
bool acl(const fs::path& dir, const std::vector<std::string>& args) {
  return set_acl(dir, args);
}
// A folder that shares its lists with the team (chmod 2770 or 3770, setfacl -d -m g::rwx),
// holding a list of the member's, shared with the team (and given more ACL entries, if any).
bool sharing_folder_with_a_member_s_list(const fs::path& dir, mode_t mode,
                                         const char* more_entries = nullptr) {
  folder(dir / "share", victim, team, mode);
  list_file(dir / "share-list", member, team, 0660);  // made outside: no ACL of the folder's
  if (!acl(dir, {"-d", "-m", "g::rwx", "share"})) return false;
  if (more_entries != nullptr && !acl(dir, {"-m", more_entries, "share-list"})) return false;
  fs::rename(dir / "share-list", dir / "share" / "accounts");
  return true;
}

// Every entry under a folder: its kind, owner, group, bits, and what it holds (a file's bytes,
// a link's target). Two of them are equal when nothing about them changed.
struct entry_state {
  mode_t mode;
  uid_t owner;
  gid_t group;
  ino_t inode;
  std::string holds;
  bool operator==(const entry_state&) const = default;
};
std::map<fs::path, entry_state> snapshot(const fs::path& top) {
  std::map<fs::path, entry_state> entries;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    struct stat status {};
    if (lstat(entry.path().c_str(), &status) != 0) continue;
    std::string holds;
    if (S_ISREG(status.st_mode)) holds = read_file(entry.path());
    if (S_ISLNK(status.st_mode)) holds = fs::read_symlink(entry.path()).string();
    entries[entry.path()] = {status.st_mode, status.st_uid, status.st_gid, status.st_ino, holds};
  }
  return entries;
}

// The users who can read the new password in some file under top, decoding it as they read it.
std::set<long> who_reads_the_secret(const fs::path& top) {
  std::set<long> readers;
  for (const auto& [path, state] : snapshot(top)) {
    if (!S_ISREG(state.mode)) continue;
    for (const long user : {victim, member, named, colleague, stranger}) {
      const std::optional<std::string> read = read_as(user, groups_of(user), path);
      if (!read) continue;
      for (const plain_account& account : decode_accounts(*read)) {
        if (account.password == secret) readers.insert(user);
      }
    }
  }
  return readers;
}

struct trial {
  const char* name;
  // What the users made, then what the member did; false where ACLs cannot be set here.
  bool (*arrange)(const fs::path& dir);
  long runner;
  const char* start;  // the folder the run starts in
  std::string output;
  int status;
  std::string errors;          // what standard error says
  const char* list = nullptr;  // the one file that may change, or none
  long owner = 0;              // of the new list
  std::set<long> readers = {};
};
void PrintTo(const trial& t, std::ostream* out) {
  *out << t.name;
}

class trials : public other_users_test, public ::testing::WithParamInterface<trial> {};

TEST_P(trials, leave_the_new_password_to_those_it_was_for) {
  const trial& t = GetParam();
  const fs::path scene = dir / "scene";
  fs::create_directory(scene);
  if (!t.arrange(scene)) GTEST_SKIP() << "needs setfacl and ACLs on TMPDIR's file system";
  const std::map<fs::path, entry_state> before = snapshot(scene);
  const run_result result = run_in(scene / t.start, t.runner, add_secret, groups_of(t.runner));
  EXPECT_EQ(result.output, t.output);
  EXPECT_EQ(result.exit_status, t.status);
  EXPECT_EQ(result.errors, t.errors);
  std::map<fs::path, entry_state> after = snapshot(scene);
  std::map<fs::path, entry_state> expected_after = before;
  if (t.list != nullptr) {
    const fs::path list = scene / t.list;
    ASSERT_TRUE(after.contains(list)) << "no list at " << t.list;
    EXPECT_EQ(after[list].owner, static_cast<uid_t>(t.owner));
    std::vector<plain_account> expected =
        before.contains(list) ? listed : std::vector<plain_account>{};
    expected.push_back({"b.example", 110, "vic", secret, 0});
    EXPECT_EQ(decode_accounts(after[list].holds), expected);
    after.erase(list);
    expected_after.erase(list);
  }
  EXPECT_TRUE(after == expected_after) << "a file beside the list changed, appeared or went";
  EXPECT_EQ(who_reads_the_secret(scene), t.readers);
}

// Rows 1 to 7 and 10 of the trials that this rule was made for, then what a review of it found.
const trial trial_table[] = {
    {"1_the_victim_s_own_link_renamed_into_place_by_a_member",
     [](const fs::path& dir) {
       folder(dir / "vic-home", victim, victim, 0755);
       file(dir / "vic-home" / "report.txt", victim, victim, 0644, "the report");
       folder(dir / "team", victim, team, 02770);
       list_file(dir / "team" / "accounts", victim, victim, 0600);
       make_link("../vic-home/report.txt", dir / "team" / "latest", victim);
       fs::rename(dir / "team" / "accounts", dir / "team" / ".old");
       fs::rename(dir / "team" / "latest", dir / "team" / "accounts");
       return true;
     },
     victim, "team", expected_message::cannot_read, 1,
     expected_line("accounts", expected_reason::link_not_followed)},
    {"2_a_link_of_root_s_renamed_into_place_by_a_member",
     [](const fs::path& dir) {
       folder(dir / "etc", root, root, 0755);
       file(dir / "etc" / "motd", root, root, 0644, "welcome");
       folder(dir / "team", victim, team, 02770);
       make_link("../etc/motd", dir / "team" / "motd", root);
       fs::rename(dir / "team" / "motd", dir / "team" / "accounts");
       return true;
     },
     root, "team", expected_message::cannot_read, 1,
     expected_line("accounts", expected_reason::link_not_followed)},
    {"3_the_victim_s_readable_notes_renamed_over_her_list",
     [](const fs::path& dir) {
       folder(dir / "team", victim, team, 0770);
       list_file(dir / "team" / "accounts", victim, victim, 0600);
       file(dir / "team" / "notes.txt", victim, victim, 0664, "notes");
       fs::rename(dir / "team" / "accounts", dir / "team" / ".aside");
       fs::rename(dir / "team" / "notes.txt", dir / "team" / "accounts");
       return true;
     },
     victim, "team", expected_message::cannot_write, 1,
     expected_line("accounts", expected_reason::would_narrow)},
    {"4_a_colleague_s_notes_renamed_over_her_list_then_root_adds",
     [](const fs::path& dir) {
       folder(dir / "col", colleague, team, 0770);
       list_file(dir / "col" / "accounts", colleague, colleague, 0600);
       file(dir / "col" / "notes", colleague, team, 0660, "notes");
       fs::rename(dir / "col" / "notes", dir / "col" / "accounts");
       return true;
     },
     root, "col", expected_message::cannot_write, 1,
     expected_line("accounts", expected_reason::run_as_list_owner)},
    {"5_a_file_of_root_s_linked_into_a_sticky_folder_then_root_adds",
     [](const fs::path& dir) {
       folder(dir / "etc", root, root, 0755);
       file(dir / "etc" / "passwd", root, root, 0644, "root:x:0:0::/root:/bin/sh\n");
       folder(dir / "sticky", root, root, 01777);
       fs::create_hard_link(dir / "etc" / "passwd", dir / "sticky" / "accounts");
       return true;
     },
     root, "sticky", expected_message::cannot_write, 1,
     expected_line("accounts", expected_reason::would_narrow)},
    {"5_a_file_of_the_victim_s_linked_into_a_sticky_folder_then_she_adds",
     [](const fs::path& dir) {
       folder(dir / "vic-home", victim, victim, 0755);
       file(dir / "vic-home" / "shared.txt", victim, victim, 0666, "shared");
       folder(dir / "sticky", root, root, 01777);
       fs::create_hard_link(dir / "vic-home" / "shared.txt", dir / "sticky" / "accounts");
       return true;
     },
     victim, "sticky", expected_message::cannot_write, 1,
     expected_line("accounts", expected_reason::would_narrow)},
    {"6_root_s_own_link_into_a_folder_a_member_swapped_for_hers",
     [](const fs::path& dir) {
       folder(dir / "root-only", root, root, 0700);
       folder(dir / "team" / "vic", victim, victim, 0700);
       own(dir / "team", victim, team, 02770);
       list_file(dir / "team" / "vic" / "accounts", victim, victim, 0600);
       make_link("../team/vic/accounts", dir / "root-only" / "accounts", root);
       fs::rename(dir / "team" / "vic", dir / "team" / ".aside");
       folder(dir / "team" / "vic", member, member, 0755);
       file(dir / "team" / "vic" / "accounts", member, member, 0644, "");
       return true;
     },
     root, "root-only", expected_message::cannot_write, 1,
     expected_line("accounts", expected_reason::run_as_list_owner)},
    {"7_a_named_grant_is_kept_as_it_is",
     [](const fs::path& dir) {
       folder(dir / "vic-home", victim, victim, 0755);
       list_file(dir / "vic-home" / "accounts", victim, team, 0600);
       return acl(dir / "vic-home", {"-m", "u:4203:r", "accounts"});
     },
     victim,
     "vic-home",
     "",
     0,
     "",
     "vic-home/accounts",
     victim,
     {victim, named}},
    {"7_a_member_denied_by_an_entry_stays_denied",
     [](const fs::path& dir) {
       folder(dir / "vic-home", victim, victim, 0755);
       list_file(dir / "vic-home" / "accounts", victim, team, 0640);
       return acl(dir / "vic-home", {"-m", "u:4202:-", "accounts"});
     },
     victim,
     "vic-home",
     "",
     0,
     "",
     "vic-home/accounts",
     victim,
     {victim, colleague}},
    {"7_a_folder_s_default_acl_naming_an_outsider_opens_nothing_kept",
     [](const fs::path& dir) {
       folder(dir / "vic-home", victim, victim, 0755);
       list_file(dir / "vic-list", victim, victim, 0640);  // made outside: no ACL of the folder's
       if (!acl(dir, {"-d", "-m", "u:4203:rwx", "vic-home"})) return false;
       fs::rename(dir / "vic-list", dir / "vic-home" / "accounts");
       return true;
     },
     victim,
     "vic-home",
     "",
     0,
     "",
     "vic-home/accounts",
     victim,
     {victim}},
    {"10_root_with_no_list_in_a_user_s_own_folder",
     [](const fs::path& dir) {
       folder(dir / "vic-home", victim, victim, 0755);
       return true;
     },
     root,
     "vic-home",
     "",
     0,
     "",
     "vic-home/accounts",
     victim,
     {victim}},
    // What a review of the rule found before it was built.
    {"the_start_folder_swapped_for_a_member_s_with_a_default_acl_naming_her",
     [](const fs::path& dir) {
       folder(dir / "team" / "box", victim, victim, 0700);
       own(dir / "team", victim, team, 02770);
       fs::rename(dir / "team" / "box", dir / "team" / "box.x");
       folder(dir / "team" / "box", member, team, 02770);
       return acl(dir / "team", {"-d", "-m", "u:4202:rwx,g::rwx", "box"});
     },
     victim,
     "team/box",
     "",
     0,
     "",
     "team/box/accounts",
     victim,
     {victim}},
    {"two_of_the_victim_s_folders_swapped_before_her_cd_her_readable_list",
     [](const fs::path& dir) {
       folder(dir / "team" / "priv", victim, victim, 0700);
       folder(dir / "team" / "shared", victim, team, 0750);
       own(dir / "team", victim, team, 02770);
       list_file(dir / "team" / "priv" / "accounts", victim, victim, 0600);
       list_file(dir / "team" / "shared" / "accounts", victim, team, 0640);
       fs::rename(dir / "team" / "priv", dir / "team" / "priv.x");
       fs::rename(dir / "team" / "shared", dir / "team" / "priv");
       return true;
     },
     victim, "team/priv", expected_message::cannot_write, 1,
     expected_line("accounts", expected_reason::place_not_vouched)},
    {"two_of_the_victim_s_folders_swapped_before_her_cd_her_link",
     [](const fs::path& dir) {
       folder(dir / "vic-home", victim, victim, 0755);
       list_file(dir / "vic-home" / "notes", victim, victim, 0644);
       folder(dir / "team" / "priv", victim, victim, 0700);
       folder(dir / "team" / "shared", victim, team, 0750);
       own(dir / "team", victim, team, 02770);
       make_link("../../vic-home/notes", dir / "team" / "shared" / "accounts", victim);
       fs::rename(dir / "team" / "priv", dir / "team" / "priv.x");
       fs::rename(dir / "team" / "shared", dir / "team" / "priv");
       return true;
     },
     victim, "team/priv", expected_message::cannot_read, 1,
     expected_line("accounts", expected_reason::link_not_followed)},
    {"root_s_first_list_in_a_user_s_folder_in_a_sticky_folder",
     [](const fs::path& dir) {
       folder(dir / "sticky", root, root, 01777);
       folder(dir / "sticky" / "vic", victim, victim, 0755);
       return true;
     },
     root, "sticky/vic", expected_message::cannot_write, 1,
     expected_line("accounts", expected_reason::run_as_folder_owner)},
    {"root_s_first_list_through_a_folder_a_member_swapped",
     [](const fs::path& dir) {
       folder(dir / "root-only", root, root, 0700);
       folder(dir / "team" / "vic", victim, victim, 0700);
       own(dir / "team", victim, team, 02770);
       make_link("../team/vic/accounts", dir / "root-only" / "accounts", root);
       fs::rename(dir / "team" / "vic", dir / "team" / ".aside");
       folder(dir / "team" / "vic", member, member, 0755);
       return true;
     },
     root, "root-only", expected_message::cannot_write, 1,
     expected_line("accounts", expected_reason::run_as_folder_owner)},
    {"root_on_a_user_s_list_in_a_sticky_folder",
     [](const fs::path& dir) {
       folder(dir / "sticky", root, root, 01777);
       list_file(dir / "sticky" / "accounts", victim, victim, 0600);
       return true;
     },
     root, "sticky", expected_message::cannot_write, 1,
     expected_line("accounts", expected_reason::run_as_list_owner)},
    {"root_in_a_sticky_folder_s_folder_a_member_made_first_with_a_default_acl",
     [](const fs::path& dir) {
       folder(dir / "sticky", root, root, 01777);
       folder(dir / "sticky" / "box", member, member, 0777);
       return acl(dir / "sticky", {"-d", "-m", "u:4202:rwx", "box"});
     },
     root, "sticky/box", expected_message::cannot_write, 1,
     expected_line("accounts", expected_reason::run_as_folder_owner)},
    {"a_named_grant_that_the_folder_s_default_acl_does_not_give",
     [](const fs::path& dir) {
       return sharing_folder_with_a_member_s_list(dir, 02770, "u:4203:r");
     },
     victim, "share", expected_message::cannot_write, 1,
     expected_line("accounts", expected_reason::readers_left_out)},
    {"a_member_s_shared_list_in_a_sharing_folder_stays_shared",
     [](const fs::path& dir) { return sharing_folder_with_a_member_s_list(dir, 02770); },
     victim,
     "share",
     "",
     0,
     "",
     "share/accounts",
     victim,
     {victim, member, colleague}},
    // A folder of one's own that one's own group may write (umask 002 systems give every
    // user a group of their own) counts as others' all the same: chmod g-w mends it.
    {"a_readable_list_in_one_s_own_folder_that_one_s_own_group_may_write",
     [](const fs::path& dir) {
       folder(dir / "vic-home", victim, victim, 0775);
       list_file(dir / "vic-home" / "accounts", victim, victim, 0640);
       return true;
     },
     victim, "vic-home", expected_message::cannot_write, 1,
     expected_line("accounts", expected_reason::group_may_write)},
    {"one_s_own_link_in_one_s_own_folder_that_one_s_own_group_may_write",
     [](const fs::path& dir) {
       folder(dir / "vic-home", victim, victim, 0775);
       list_file(dir / "vic-home" / "list", victim, victim, 0600);
       make_link("list", dir / "vic-home" / "accounts", victim);
       return true;
     },
     victim, "vic-home", expected_message::cannot_read, 1,
     expected_line("accounts", expected_reason::group_may_write)},
    // A list of one's own that its group may read, whose group the runner is not in: kept, it
    // would have to change group; made owner-only, it would shut the group out.
    {"one_s_own_list_readable_by_a_group_one_is_not_in",
     [](const fs::path& dir) {
       folder(dir / "col-home", colleague, colleague, 0755);
       list_file(dir / "col-home" / "accounts", colleague, named, 0640);
       return true;
     },
     colleague, "col-home", expected_message::cannot_write, 1,
     expected_line("accounts", expected_reason::not_in_group)},
    // In a sticky sharing folder only the list's owner and the folder's may replace the list.
    {"a_sticky_sharing_folder_another_member_may_not_replace_the_list_in",
     [](const fs::path& dir) { return sharing_folder_with_a_member_s_list(dir, 03770); }, colleague,
     "share", expected_message::cannot_write, 1,
     expected_line("accounts", expected_reason::sticky_folder)},
    {"a_sticky_sharing_folder_the_list_s_owner_replaces_it_in",
     [](const fs::path& dir) { return sharing_folder_with_a_member_s_list(dir, 03770); },
     member,
     "share",
     "",
     0,
     "",
     "share/accounts",
     member,
     {victim, member, colleague}},
};

INSTANTIATE_TEST_SUITE_P(rows, trials, ::testing::ValuesIn(trial_table), case_name{});

class borrowed_trust_test : public other_users_test {};

bool held_in(const fs::path& trace) {
  for (int wait = 0; wait < 1000; ++wait) {
    if (read_file(trace).find("(DELAYED)") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A run of the tool under strace, writing to trace the calls named in calls and those whose
// failures are injected (a call not traced is never made to fail), each descriptor with its
// file's name.
run_options under_strace(const fs::path& tool, const fs::path& trace, const std::string& calls,
                         const std::vector<std::string>& injected) {
  run_options traced;
  traced.program = tool.string();
  traced.environment = {without_leak_check()};
  std::string traced_calls = "trace=" + calls;
  for (const std::string& failure : injected) {
    traced_calls += ',';
    traced_calls.append(failure, 0, failure.find(':'));
  }
  traced.wrapper = {"/usr/bin/strace", "-f", "-qq", "-y", "-o", trace.string(), "-e", traced_calls};
  for (const std::string& failure : injected) {
    traced.wrapper.insert(traced.wrapper.end(), {"-e", "inject=" + failure});
  }
  traced.time_limit = std::chrono::seconds(30);
  return traced;
}

// The occurrence of call, among those traced in a run of root's in a fresh folder of the
// user's (holding a list of hers, or none; with the given failures injected), whose line holds
// text; 0 where none does.
int occurrence_in_a_run(const fs::path& dir, const fs::path& tool, bool with_list,
                        const std::string& call, const std::vector<std::string>& injected,
                        const std::string& text) {
  const fs::path home = dir / "clean-home";
  folder(home, victim, victim, 0755);
  if (with_list) list_file(home / "accounts", victim, victim, 0600);
  const fs::path trace = dir / "clean-trace";
  EXPECT_EQ(run_tool(home, add_secret, under_strace(tool, trace, call, injected)).exit_status, 0);
  fs::remove_all(home);
  return occurrence_in_trace(read_file(trace), call, text);
}

// Row 10 again, with root's run killed once its placeholder exists: what it leaves is the
// user's, empty, and every command of hers takes it as no list. Where the file system keeps
// no hard links and cannot rename without replacing, the placeholder is made under the list's
// name at once; where it cannot make a file without a name, the placeholder or the new list
// under a name of its own, to be linked or renamed: killed right after that, before any
// chown, the file is hers all the same, and her next run removes one under a name of its own.
struct killed_root_case {
  const char* name;
  bool list_at_start;                 // hers, 0600: root changes it (o1)
  std::vector<std::string> injected;  // failures of the file system modelled, for strace
  bool without_unnamed_files;         // the first file made without a name fails, as on NFS
  const char* held_call;              // the run is killed while held after this call
  const char* held_text;              // the first of those calls whose trace line holds this
  bool leaves_the_list_s_name;        // else a file under a name of its own
};

const killed_root_case killed_root_table[] = {
    {"once_linked", false, {}, false, "linkat", "", true},
    {"made_under_the_list_s_name",
     false,
     {"linkat:error=EPERM:when=1+", "renameat2:error=EINVAL:when=1+"},
     false,
     "openat",
     R"("accounts", O_RDWR|O_CREAT|O_EXCL)",
     true},
    {"placeholder_under_a_name_of_its_own", false, {}, true, "flock", "accounts.tmp-", false},
    {"new_list_under_a_name_of_its_own", true, {}, true, "flock", "accounts.tmp-", false},
};

TEST_F(borrowed_trust_test, root_killed_in_a_user_s_folder_leaves_her_an_empty_list_of_her_own) {
  const char* const strace = "/usr/bin/strace";
  if (!fs::exists(strace)) GTEST_SKIP() << "needs strace";
  for (const killed_root_case& c : killed_root_table) {
    const fs::path home = dir / "vic-home";
    fs::remove_all(home);
    folder(home, victim, victim, 0755);
    if (c.list_at_start) list_file(home / "accounts", victim, victim, 0600);
    std::vector<std::string> injected = c.injected;
    if (c.without_unnamed_files) {
      const int unnamed =
          occurrence_in_a_run(dir, tool, c.list_at_start, "openat", {}, "O_TMPFILE");
      ASSERT_GT(unnamed, 0) << c.name;
      injected.push_back("openat:error=EOPNOTSUPP:when=" + std::to_string(unnamed));
    }
    const int occurrence =
        occurrence_in_a_run(dir, tool, c.list_at_start, c.held_call, injected, c.held_text);
    ASSERT_GT(occurrence, 0) << c.name;
    const fs::path trace = dir / "trace";
    write_file(trace, "");
    std::vector<std::string> held_and_injected = injected;
    held_and_injected.push_back(std::string(c.held_call) +
                                ":delay_exit=2000000:when=" + std::to_string(occurrence));
    const run_options held = under_strace(tool, trace, c.held_call, held_and_injected);
    running_tool run = start_tool(home, add_secret, held);
    ASSERT_TRUE(held_in(trace)) << c.name << read_file(trace);
    const long killed = wrapped_process(run);
    ASSERT_GT(killed, 0) << c.name;
    kill(static_cast<pid_t>(killed), SIGKILL);
    finish_tool(run);
    std::vector<std::string> left_names = names_in(home);
    std::erase(left_names, c.list_at_start ? "accounts" : "");
    ASSERT_EQ(left_names.size(), 1u) << c.name;
    EXPECT_EQ(left_names[0] == "accounts", c.leaves_the_list_s_name) << c.name << left_names[0];
    EXPECT_TRUE(left_names[0] == "accounts" || is_temporary_name(left_names[0]))
        << c.name << left_names[0];
    const struct stat left = status_of(home / left_names[0]);
    EXPECT_EQ(left.st_uid, static_cast<uid_t>(victim)) << c.name;
    EXPECT_EQ(left.st_mode & 07777, 0600u) << c.name;
    EXPECT_EQ(left.st_size, 0) << c.name;
    const run_result shown = run_in(home, victim, {"show"});
    EXPECT_EQ(shown.output, c.list_at_start ? listing(listed) : "") << c.name;
    EXPECT_EQ(shown.exit_status, 0) << c.name;
    EXPECT_EQ(run_in(home, victim, add_secret).exit_status, 0) << c.name;
    EXPECT_EQ(names_in(home), std::vector<std::string>{"accounts"}) << c.name;
    std::vector<plain_account> expected = c.list_at_start ? listed : std::vector<plain_account>{};
    expected.push_back({"b.example", 110, "vic", secret, 0});
    EXPECT_EQ(decode_accounts(read_file(home / "accounts")), expected) << c.name;
  }
}

// Made under the list's name in a folder of hers that she may not write herself, the
// placeholder is made by root, and the list is hers all the same.
TEST_F(borrowed_trust_test, root_s_first_list_in_a_folder_its_user_may_not_write_is_hers) {
  const char* const strace = "/usr/bin/strace";
  if (!fs::exists(strace)) GTEST_SKIP() << "needs strace";
  const fs::path home = dir / "vic-home";
  folder(home, victim, victim, 0555);
  const run_options fallback =
      under_strace(tool, "/dev/null", "linkat",
                   {"linkat:error=EPERM:when=1+", "renameat2:error=EINVAL:when=1+"});
  const run_result added = run_tool(home, add_secret, fallback);
  EXPECT_EQ(added.output, "");
  EXPECT_EQ(added.exit_status, 0);
  const struct stat made = status_of(home / "accounts");
  EXPECT_EQ(made.st_uid, static_cast<uid_t>(victim));
  EXPECT_EQ(made.st_mode & 07777, 0600u);
  EXPECT_EQ(run_in(home, victim, {"show"}).exit_status, 0);
  EXPECT_EQ(decode_accounts(read_file(home / "accounts")),
            (std::vector<plain_account>{{"b.example", 110, "vic", secret, 0}}));
}

// Under unshare -r the runner is root in a user namespace of its own, where every owner that
// the namespace does not map shows as the overflow user, "/" among them: so nothing is vouched
// for. A readable list is refused, a link of one's own is not followed, and a private list is
// written private.
TEST_F(borrowed_trust_test, under_unshare_r_owners_shown_as_the_overflow_user_vouch_for_nothing) {
  const char* const unshare = "/usr/bin/unshare";
  if (!fs::exists(unshare)) GTEST_SKIP() << "needs unshare (util-linux)";
  const fs::path home = dir / "vic-home";
  folder(home, victim, victim, 0755);
  run_options namespaced;
  namespaced.program = "/bin/true";
  namespaced.user = victim;
  namespaced.wrapper = {unshare, "-r"};
  if (run_tool(home, {}, namespaced).exit_status != 0) {
    GTEST_SKIP() << "user namespaces are not open to other users here";
  }
  namespaced.program = tool.string();
  namespaced.capture_errors = true;
  list_file(home / "list", victim, victim, 0640);
  make_link("list", home / "accounts", victim);
  EXPECT_EQ(run_in(home, victim, {"show"}).output,
            "Server: mail.example.org\nPort: 110\n"
            "User: alice\nLimit: 20\n\n");
  const run_result through_link = run_tool(home, {"show"}, namespaced);
  EXPECT_EQ(through_link.output, expected_message::cannot_read);
  EXPECT_EQ(through_link.errors, expected_line("accounts", expected_reason::owners_not_mapped));
  EXPECT_EQ(through_link.exit_status, 1);

  fs::remove(home / "accounts");
  fs::rename(home / "list", home / "accounts");
  const std::string before = read_file(home / "accounts");
  const run_result readable = run_tool(home, add_secret, namespaced);
  EXPECT_EQ(readable.output, expected_message::cannot_write);
  EXPECT_EQ(readable.errors, expected_line("accounts", expected_reason::owners_not_mapped));
  EXPECT_EQ(readable.exit_status, 1);
  EXPECT_EQ(read_file(home / "accounts"), before);

  own(home / "accounts", victim, victim, 0600);
  const run_result owner_only = run_tool(home, add_secret, namespaced);
  EXPECT_EQ(owner_only.output, "");
  EXPECT_EQ(owner_only.exit_status, 0);
  EXPECT_EQ(status_of(home / "accounts").st_uid, static_cast<uid_t>(victim));
  EXPECT_EQ(status_of(home / "accounts").st_mode & 07777, 0600u);
  EXPECT_EQ(decode_accounts(read_file(home / "accounts")).size(), 2u);
}

// A runner whose capabilities override file permissions (setpriv, as a service manager may
// start a program) counts as root: in a user's folder her list stays hers, and where the
// runner may not give it back to her (no CAP_CHOWN, or no CAP_FOWNER to set its bits once it
// is hers) nothing is written, rather than a list of the runner's that locks her out; in a
// folder that the runner may write, one that may only read any file does not take the list.
TEST_F(borrowed_trust_test, a_runner_with_capabilities_over_files_leaves_a_user_s_list_hers) {
  const char* const setpriv = "/usr/bin/setpriv";
  if (!fs::exists(setpriv)) GTEST_SKIP() << "needs setpriv (util-linux)";
  const std::string not_permitted = expected_line("accounts.tmp-*", "Operation not permitted");
  struct capability_case {
    const char* caps;
    mode_t folder_mode;  // the victim's folder, of the team's group
    std::string errors;  // the new file's digits hidden; none where it is written
  };
  const capability_case table[] = {
      {"+dac_override", 0755, not_permitted},
      {"+dac_override,+chown", 0755, not_permitted},
      {"+dac_override,+chown,+fowner", 0755, ""},
      {"+dac_read_search", 02770,
       expected_line("accounts", expected_reason::capable_run_as_list_owner)},
  };
  for (const capability_case& c : table) {
    const fs::path home = dir / "vic-home";
    fs::remove_all(home);
    folder(home, victim, team, c.folder_mode);
    list_file(home / "accounts", victim, victim, 0600);
    const std::string before = read_file(home / "accounts");
    run_options capable;
    capable.program = tool.string();
    capable.capture_errors = true;
    capable.wrapper = {setpriv,
                       "--reuid=" + std::to_string(member),
                       "--regid=" + std::to_string(member),
                       "--groups=" + std::to_string(team),
                       std::string("--inh-caps=") + c.caps,
                       std::string("--ambient-caps=") + c.caps};
    const run_result result = run_tool(home, add_secret, capable);
    const struct stat status = status_of(home / "accounts");
    EXPECT_EQ(status.st_uid, static_cast<uid_t>(victim)) << c.caps;
    EXPECT_EQ(status.st_mode & 07777, 0600u) << c.caps;
    EXPECT_EQ(names_in(home), std::vector<std::string>{"accounts"}) << c.caps;
    EXPECT_EQ(with_random_names_hidden(result.errors), c.errors) << c.caps;
    if (c.errors.empty()) {
      EXPECT_EQ(result.output, "") << c.caps;
      EXPECT_EQ(result.exit_status, 0) << c.caps;
      EXPECT_EQ(who_reads_the_secret(home), std::set<long>{victim}) << c.caps;
    } else {
      EXPECT_EQ(result.output, expected_message::cannot_write) << c.caps;
      EXPECT_EQ(result.exit_status, 1) << c.caps;
      EXPECT_EQ(read_file(home / "accounts"), before) << c.caps;
    }
  }
}

}  // namespace
