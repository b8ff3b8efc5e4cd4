// End to end under strace: a run is held at one of its calls (strace's delay injection) while
// the test swaps or plants a file, as another user or program could at that moment, and the
// outcome must be the one quorvexcfg-security(7) promises.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "acl_attributes-posix.h"
#include "descriptor-posix.h"
#include "expected_output.h"
#include "test_support.h"

namespace {

const char* const strace = "/usr/bin/strace";

const std::vector<plain_account> listed = {{"mail.example.org", 110, "alice", "secret", 20}};
const std::vector<plain_account> backup = {{"backup.example", 995, "bob", "hunter2", 0},
                                           {"other.example", 143, "carol", "pw", 3}};
const std::vector<std::string> add_args = {"add", "h", "1", "u", "p"};
const std::vector<std::string> change_args = {"change", "MAIL.example.org", "110", "alice", "new"};
// The list another program puts in place: the account to change is in it too.
const std::vector<plain_account> put_in_place = {{"backup.example", 995, "bob", "hunter2", 0},
                                                 {"mail.example.org", 110, "alice", "older", 5}};
// A name that a killed run's temporary file may have.
const char* const left_over = "accounts.tmp-0123456789abcdef";

std::vector<plain_account> listed_and_added() {
  std::vector<plain_account> accounts = listed;
  accounts.push_back({"h", 1, "u", "p", 0});
  return accounts;
}

// The occurrence-th call of that name on a path of the work folder (any path where there is
// none), held for two seconds once it has returned. strace matches the path of a call on a
// descriptor only where the file is there when the run starts.
struct held_call {
  const char* path;
  const char* call;
  int occurrence;
  int microseconds = 2'000'000;
  bool before = false;  // held before the call is made, not once it has returned
};

class race_test : public scratch_test {
 protected:
  void SetUp() override {
    scratch_test::SetUp();
    if (HasFatalFailure()) return;
    if (!fs::exists(strace)) GTEST_SKIP() << "needs strace";
    // LeakSanitizer cannot look at a process that strace traces, and would fail the run;
    // every other check of a sanitized build stays.
    const char* options = std::getenv("ASAN_OPTIONS");
    saved_options = options ? options : "";
    setenv("ASAN_OPTIONS", (saved_options + ":detect_leaks=0").c_str(), 1);
    work = dir / "work";
    fs::create_directory(work);
  }

  void TearDown() override {
    setenv("ASAN_OPTIONS", saved_options.c_str(), 1);
    scratch_test::TearDown();
  }

  // Runs args with the call held, and once it is (strace writes its line, marked DELAYED,
  // before it holds the run), does what another user or program would do meanwhile. strace
  // matches a call's path as it is written, so paths are the work folder's names.
  run_result run_holding(const std::vector<std::string>& args, const held_call& held,
                         const std::function<void()>& meanwhile, run_options options = {},
                         const std::vector<std::string>& more_strace_args = {}) {
    const fs::path trace = dir / "trace";
    options.wrapper = holding(held, trace, options.user);
    options.wrapper.insert(options.wrapper.end(), more_strace_args.begin(), more_strace_args.end());
    options.time_limit = std::chrono::seconds(30);
    running_tool run = start_tool(work, args, options);
    if (wait_until_held(trace)) {
      meanwhile();
    } else {
      ADD_FAILURE() << "the run never reached " << held.call << ":\n" << read_file(trace);
    }
    return finish_tool(run);
  }

  // strace holding the run at that call, and writing its trace (for a run as user, theirs).
  std::vector<std::string> holding(const held_call& held, const fs::path& trace, long user = -1) {
    write_file(trace, "");
    if (user >= 0) {
      EXPECT_EQ(chown(trace.c_str(), static_cast<uid_t>(user), 0), 0);
    }
    std::vector<std::string> wrapper = {
        strace,
        "-f",
        "-qq",
        "-o",
        trace.string(),
        "-e",
        std::string("trace=") + held.call,
        "-e",
        std::string("inject=") + held.call + (held.before ? ":delay_enter=" : ":delay_exit=") +
            std::to_string(held.microseconds) + ":when=" + std::to_string(held.occurrence)};
    if (held.path != nullptr) wrapper.insert(wrapper.end(), {"-P", held.path});
    return wrapper;
  }

  static bool wait_until_held(const fs::path& trace) {
    for (int wait = 0; wait < 1000; ++wait) {
      if (read_file(trace).find("(DELAYED)") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // For a test that acts as other users: as root, in a scratch folder they may all pass
  // through, with a copy of the tool they may run (the build tree may be private). Skips where
  // it cannot.
  void open_to_other_users() {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as other users";
    if (const fs::path closed = closed_to_others(dir); !closed.empty()) {
      GTEST_SKIP() << closed << " is closed to the other users this test acts as";
    }
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    tool_copy = dir / "quorvexcfg";
    fs::copy_file(QUORVEXCFG_PATH, tool_copy);
    ASSERT_EQ(chmod(tool_copy.c_str(), 0755), 0);
  }

  fs::path work;
  fs::path tool_copy;  // once open_to_other_users made it
  std::string saved_options;
};

// Standard error without what strace says there of the paths it was given.
std::string the_tool_s_own(const std::string& errors) {
  static const std::regex strace_line("(^|\n)/usr/bin/strace: [^\n]*\n");
  return std::regex_replace(errors, strace_line, "$1");
}

struct race_case {
  const char* name;
  std::vector<std::string> args;
  void (*set_up)(const fs::path& work);
  held_call held;
  void (*meanwhile)(const fs::path& work);
  std::string output;
  int status;
  std::string errors;  // what standard error says, the new file's random digits hidden
  void (*check)(const fs::path& work);
  std::vector<std::string> failure;  // strace arguments that make a later call fail, if any
  bool needs_root = false;           // to make a device node
};
void PrintTo(const race_case& c, std::ostream* out) {
  *out << c.name;
}

class race_cases : public race_test, public ::testing::WithParamInterface<race_case> {};

TEST_P(race_cases, end_as_promised) {
  const race_case& c = GetParam();
  if (c.needs_root && geteuid() != 0) GTEST_SKIP() << "needs root, to make a device node";
  c.set_up(work);
  run_options telling;
  telling.capture_errors = true;
  const run_result result = run_holding(
      c.args, c.held, [&] { c.meanwhile(work); }, telling, c.failure);
  EXPECT_EQ(result.output, c.output);
  EXPECT_EQ(result.exit_status, c.status);
  EXPECT_EQ(with_random_names_hidden(the_tool_s_own(result.errors)), c.errors);
  c.check(work);
}

void a_list(const fs::path& work) {
  write_file(work / "accounts", encode_accounts(listed));
}

// The list, and beside it a killed run's temporary file.
void a_list_and_a_left_over(const fs::path& work) {
  a_list(work);
  write_file(work / left_over, "a killed run's");
}

// A link planted where a killed run's file was is left alone, and nothing is written
// through it.
void the_link_left_alone(const fs::path& work) {
  EXPECT_TRUE(fs::is_symlink(work / left_over));
  EXPECT_FALSE(fs::exists(work.parent_path() / "elsewhere"));
  EXPECT_EQ(names_in(work), (std::vector<std::string>{"accounts", left_over}));
}

void nothing(const fs::path&) {}

// What was the list moved aside, and the name given to something else.
void list_moved_aside_for(const fs::path& work, bool (*make)(const fs::path&)) {
  fs::rename(work / "accounts", work / "moved");
  ASSERT_TRUE(make(work / "accounts"));
}

bool make_fifo(const fs::path& at) {
  return mkfifo(at.c_str(), 0600) == 0;
}

// An endless device: read, it would never end.
bool make_zero_device(const fs::path& at) {
  return mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
}

void the_moved_list_is_whole_and_the_thing_left_alone(const fs::path& work) {
  EXPECT_EQ(decode_accounts(read_file(work / "moved")), listed);
  EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(work / "accounts")));
  EXPECT_EQ(names_in(work), (std::vector<std::string>{"accounts", "moved"}));
}

void the_list_and_the_new_account(const fs::path& work) {
  EXPECT_EQ(decode_accounts(read_file(work / "accounts")), listed_and_added());
}

void the_list_changed(const fs::path& work) {
  EXPECT_EQ(decode_accounts(read_file(work / "accounts")),
            (std::vector<plain_account>{{"MAIL.example.org", 110, "alice", "new", 20}}));
}

const race_case race_table[] = {
    // The walk found the list; whatever stands under its name by the time it is opened is
    // not opened: show lists the file it found, and a change, which must find the file still
    // in place once it holds the lock, looks again and refuses what is there now.
    {"fifo_put_in_place_between_the_walk_and_the_open_for_show",
     {"show"},
     a_list,
     {"accounts", "openat", 1},
     [](const fs::path& work) { list_moved_aside_for(work, make_fifo); },
     "Server: mail.example.org\nPort: 110\nUser: alice\nLimit: 20\n\n",
     0,
     "",
     the_moved_list_is_whole_and_the_thing_left_alone,
     {}},
    {"fifo_put_in_place_between_the_walk_and_the_open_for_add",
     add_args,
     a_list,
     {"accounts", "openat", 1},
     [](const fs::path& work) { list_moved_aside_for(work, make_fifo); },
     expected_message::cannot_read,
     1,
     expected_line("accounts", expected_reason::not_regular),
     the_moved_list_is_whole_and_the_thing_left_alone,
     {}},
    {"device_put_in_place_between_the_walk_and_the_open_for_show",
     {"show"},
     a_list,
     {"accounts", "openat", 1},
     [](const fs::path& work) { list_moved_aside_for(work, make_zero_device); },
     "Server: mail.example.org\nPort: 110\nUser: alice\nLimit: 20\n\n",
     0,
     "",
     the_moved_list_is_whole_and_the_thing_left_alone,
     {},
     true},
    {"device_put_in_place_between_the_walk_and_the_open_for_remove",
     {"remove", "h", "u"},
     a_list,
     {"accounts", "openat", 1},
     [](const fs::path& work) { list_moved_aside_for(work, make_zero_device); },
     expected_message::cannot_read,
     1,
     expected_line("accounts", expected_reason::not_regular),
     the_moved_list_is_whole_and_the_thing_left_alone,
     {},
     true},
    {"fifo_put_in_place_between_the_walk_and_the_open_for_change",
     change_args,
     a_list,
     {"accounts", "openat", 1},
     [](const fs::path& work) { list_moved_aside_for(work, make_fifo); },
     expected_message::cannot_read,
     1,
     expected_line("accounts", expected_reason::not_regular),
     the_moved_list_is_whole_and_the_thing_left_alone,
     {}},
    // Another program renames a new list into place while change takes the lock on the old
    // one: the run finds the name no longer stands for what it locked, and changes the new
    // list, its limit kept.
    {"a_new_list_renamed_into_place_as_change_takes_the_lock",
     change_args,
     a_list,
     {nullptr, "flock", 1},
     [](const fs::path& work) {
       write_file(work.parent_path() / "incoming", encode_accounts(put_in_place));
       fs::rename(work.parent_path() / "incoming", work / "accounts");
     },
     "",
     0,
     "",
     [](const fs::path& work) {
       EXPECT_EQ(decode_accounts(read_file(work / "accounts")),
                 (std::vector<plain_account>{put_in_place[0],
                                             {"MAIL.example.org", 110, "alice", "new", 5}}));
       EXPECT_EQ(names_in(work), std::vector<std::string>{"accounts"});
     },
     {}},
    // The placeholder is made where there was no file (locked, before it has its name), and a
    // list is renamed into its place before it is given the name: the run takes the lock
    // again, on the list, and adds to it.
    {"a_list_renamed_into_place_as_the_placeholder_is_made",
     add_args,
     nothing,
     {nullptr, "flock", 1},
     [](const fs::path& work) {
       write_file(work.parent_path() / "incoming", encode_accounts(listed));
       fs::rename(work.parent_path() / "incoming", work / "accounts");
     },
     "",
     0,
     "",
     [](const fs::path& work) {
       the_list_and_the_new_account(work);
       EXPECT_EQ(names_in(work), std::vector<std::string>{"accounts"});
     },
     {}},
    // A killed run's temporary file is removed (its lock could be taken), and a link planted
    // in its place at once: it is left alone, and nothing is written through it, as the new
    // file takes a name of its own.
    {"a_link_planted_where_a_killed_run_s_temporary_file_was",
     add_args,
     a_list_and_a_left_over,
     {left_over, "unlinkat", 1},
     [](const fs::path& work) { fs::create_symlink("../elsewhere", work / left_over); },
     "",
     0,
     "",
     [](const fs::path& work) {
       the_list_and_the_new_account(work);
       the_link_left_alone(work);
     },
     {}},
    // Just before a killed run's file is removed, its name is checked again against the file
    // locked: a file that another program puts under that name meanwhile stays.
    {"a_file_renamed_over_a_killed_run_s_temporary_file_before_it_goes",
     add_args,
     a_list_and_a_left_over,
     {nullptr, "flock", 2},
     [](const fs::path& work) {
       write_file(work.parent_path() / "another", "another program's");
       fs::rename(work.parent_path() / "another", work / left_over);
     },
     "",
     0,
     "",
     [](const fs::path& work) {
       the_list_and_the_new_account(work);
       EXPECT_EQ(read_file(work / left_over), "another program's");
       EXPECT_EQ(names_in(work), (std::vector<std::string>{"accounts", left_over}));
     },
     {}},
    {"a_link_planted_where_a_killed_run_s_temporary_file_was_for_change",
     change_args,
     a_list_and_a_left_over,
     {left_over, "unlinkat", 1},
     [](const fs::path& work) { fs::create_symlink("../elsewhere", work / left_over); },
     "",
     0,
     "",
     [](const fs::path& work) {
       the_list_changed(work);
       the_link_left_alone(work);
     },
     {}},
    // A program writes a list into the placeholder (as cp does into a file that exists)
    // while the run that made it holds the lock, and the run then fails to write its new
    // file: the list stays.
    {"another_program_fills_the_placeholder_of_a_run_that_fails",
     add_args,
     nothing,
     {nullptr, "linkat", 1},
     [](const fs::path& work) {
       std::ofstream into(work / "accounts", std::ios::binary | std::ios::in);
       const std::string bytes = encode_accounts(backup);
       into.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
     },
     expected_message::cannot_write,
     1,
     expected_line("accounts.tmp-*", "No space left on device"),
     [](const fs::path& work) {
       EXPECT_EQ(decode_accounts(read_file(work / "accounts")), backup);
       EXPECT_EQ(names_in(work), std::vector<std::string>{"accounts"});
     },
     {"-e", "trace=linkat,write", "-e", "inject=write:error=ENOSPC:when=1"}},
};

INSTANTIATE_TEST_SUITE_P(swaps, race_cases, ::testing::ValuesIn(race_table), case_name{});

// Where there is no file, an add whose values are refused has nothing to read, so it makes
// nothing to hold a lock: a list that another program puts there meanwhile is never its to
// remove. Nor does a change, which has nothing to change there.
TEST_F(race_test, a_refused_add_or_a_change_where_there_is_no_file_makes_nothing) {
  const fs::path trace = dir / "trace";
  run_options traced;
  traced.wrapper = {strace, "-f", "-qq", "-o", trace.string(), "-e", "trace=%file"};
  for (const auto& args : {std::vector<std::string>{"add", "h", "x", "u", "p"},
                           std::vector<std::string>{"add", "h", "1", "", "p"},
                           std::vector<std::string>{"change", "h", "1", "u", "p"},
                           std::vector<std::string>{"change", "h", "x", "u", "p"}}) {
    const run_result result = run_tool(work, args, traced);
    EXPECT_EQ(result.exit_status, 1) << args[2];
    EXPECT_EQ(read_file(trace).find("O_CREAT"), std::string::npos) << read_file(trace);
  }
  EXPECT_TRUE(names_in(work).empty());
}

// The placeholder that holds the lock where there is no file is its owner's to read and
// write whatever the umask, from the moment it has its name (it is made locked, without
// one) and after the run is killed; then it is an empty list that every command takes as
// one.
TEST_F(race_test, the_placeholder_is_owner_only_and_a_killed_run_leaves_it_usable) {
  for (const long mask : {022, 0777}) {
    fs::remove_all(work);
    fs::create_directory(work);
    run_options masked;
    masked.file_mode_mask = mask;
    masked.time_limit = std::chrono::seconds(30);
    // strace starts with the tool's umask, under which a trace it made would be mode 000,
    // unreadable but to root; made beforehand, the trace keeps its bits.
    const fs::path trace = dir / "trace";
    write_file(trace, "");
    masked.wrapper = {strace,         "-f",           "-qq",
                      "-o",           trace.string(), "-e",
                      "trace=linkat", "-e",           "inject=linkat:delay_exit=2000000"};
    running_tool run = start_tool(work, add_args, masked);
    ASSERT_TRUE(wait_until_held(trace)) << "umask " << mask;
    struct stat status {};
    ASSERT_EQ(lstat((work / "accounts").c_str(), &status), 0) << "umask " << mask;
    EXPECT_EQ(status.st_mode & 07777, 0600u) << "umask " << mask;
    EXPECT_EQ(status.st_size, 0) << "umask " << mask;
    const long tool = wrapped_process(run);
    ASSERT_GT(tool, 0);
    kill(static_cast<pid_t>(tool), SIGKILL);
    finish_tool(run);
    ASSERT_EQ(lstat((work / "accounts").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u) << "umask " << mask;
    EXPECT_EQ(names_in(work), std::vector<std::string>{"accounts"});
    run_options plain;
    plain.file_mode_mask = mask;
    const run_result shown = run_tool(work, {"show"}, plain);
    EXPECT_EQ(shown.output, "");
    EXPECT_EQ(shown.exit_status, 0);
    EXPECT_EQ(run_tool(work, add_args, plain).exit_status, 0);
    EXPECT_EQ(decode_accounts(read_file(work / "accounts")),
              (std::vector<plain_account>{{"h", 1, "u", "p", 0}}));
  }
}

// The filler is drawn from the second in which each chunk is scrambled and written, as a run
// that scrambled every record when it wrote it would draw it: held a second and more after
// its first chunk, a run writes the next with another second's filler.
TEST_F(race_test, each_chunk_written_takes_the_filler_of_its_own_second) {
  std::vector<plain_account> accounts = numbered_accounts(3300);
  write_file(work / "accounts", encode_accounts(accounts));
  const auto first_second = static_cast<unsigned>(std::time(nullptr));
  const run_result result = run_holding({"remove", "none", "none"}, {nullptr, "write", 1}, [] {});
  const auto last_second = static_cast<unsigned>(std::time(nullptr));
  ASSERT_EQ(result.exit_status, 0) << result.output;
  const std::string bytes = read_file(work / "accounts");
  ASSERT_EQ(bytes.size(), accounts.size() * record_size);
  // The second whose filler a record has, or 0.
  const auto second_of = [&](std::size_t record) {
    for (unsigned second = first_second; second <= last_second; ++second) {
      if (bytes.substr(record * record_size, record_size) ==
          encode_accounts_in_second({accounts[record]}, second)) {
        return second;
      }
    }
    return 0u;
  };
  const unsigned first_chunk = second_of(0);
  const unsigned second_chunk = second_of(3200);
  EXPECT_NE(first_chunk, 0u);
  EXPECT_GT(second_chunk, first_chunk);
  EXPECT_EQ(second_of(3199), first_chunk);
  EXPECT_EQ(second_of(3299), second_chunk);
}

// A folder whose default ACL names a reader, and a list of the writer's own that she may not
// read, kept so (0640, no ACL): a file made there inherits her entry, so there must be no
// moment at which she can open the new file. The run is held after each call from the one
// that makes the new file on, and meanwhile she tries to open every name in the folder.
TEST_F(race_test, a_reader_named_by_the_folder_never_opens_a_list_kept_from_her) {
  open_to_other_users();
  if (IsSkipped() || HasFatalFailure()) return;
  constexpr long writer = 4202, reader = 4203;
  ASSERT_EQ(chown(work.c_str(), writer, writer), 0);
  ASSERT_EQ(chmod(work.c_str(), 0755), 0);
  if (!set_acl(dir, {"-d", "-m", "u:4203:rwx", "work"})) {
    GTEST_SKIP() << "needs setfacl and ACLs on TMPDIR's file system (apt-get install -y acl)";
  }
  run_options as_writer;
  as_writer.program = tool_copy.string();
  as_writer.user = writer;
  const auto reset = [&] {
    for (const std::string& name : names_in(work)) fs::remove(work / name);
    // Made outside and moved in, so that it has no ACL of the folder's.
    a_list(dir);
    fs::rename(dir / "accounts", work / "accounts");
    ASSERT_EQ(chown((work / "accounts").c_str(), writer, writer), 0);
    ASSERT_EQ(chmod((work / "accounts").c_str(), 0640), 0);
  };
  reset();
  const fs::path trace = dir / "clean-trace";
  write_file(trace, "");
  ASSERT_EQ(chown(trace.c_str(), writer, 0), 0);
  run_options traced = as_writer;
  traced.wrapper = {strace, "-f", "-qq", "-o", trace.string(), "-e", "trace=%file,%desc"};
  ASSERT_EQ(run_tool(work, add_args, traced).exit_status, 0);
  // Each call from the one that makes the new file on, by its name and occurrence.
  std::vector<std::pair<std::string, int>> calls;
  std::map<std::string, int> seen;
  bool made = false;
  static const std::regex call_line(R"(^\d+ +([a-z0-9_]+)\()");
  std::istringstream lines(read_file(trace));
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, call_line)) continue;
    const std::string call = match[1];
    const int occurrence = ++seen[call];
    made = made || line.find("O_TMPFILE") != std::string::npos ||
           line.find("O_CREAT") != std::string::npos;
    if (made && call != "exit_group") calls.emplace_back(call, occurrence);
  }
  ASSERT_GT(calls.size(), 5u) << read_file(trace);
  for (const auto& [call, occurrence] : calls) {
    reset();
    std::vector<std::string> opened;
    const run_result result = run_holding(
        add_args, {nullptr, call.c_str(), occurrence, 300'000},
        [&] {
          for (const std::string& name : names_in(work)) {
            if (read_as(reader, {}, work / name)) opened.push_back(name);
          }
        },
        as_writer);
    const std::string where = call + " #" + std::to_string(occurrence);
    EXPECT_TRUE(opened.empty()) << "held after " << where << ", she opened " << opened[0];
    EXPECT_EQ(result.exit_status, 0) << where << ": " << result.output;
    the_list_and_the_new_account(work);
    struct stat status {};
    ASSERT_EQ(lstat((work / "accounts").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u) << where;
  }
  EXPECT_FALSE(read_as(reader, {}, work / "accounts"));
}

// What the folder says of new files can change after the run has read it (its owner's setfacl
// or chmod, while the run scans leftovers; she may stretch that with files under leftover
// names): the new list must get no more than the plan made from what the folder showed. A
// named entry that the folder gave its files meanwhile must not stay on an owner-only list (a
// later chmod g+r of the list would make it good); a default ACL or a set-group-ID bit taken
// away must not leave the runner's primary group, which may be everyone's, what the umask or
// the ACL's group entry gives. Held after the run reads the folder's default ACL.
struct folder_race_case {
  const char* name;
  bool (*set_up)(const fs::path& dir);  // the folder dir/work as the run finds it
  bool (*meanwhile)(const fs::path& dir);
  bool list_at_start;
  bool needs_root = false;  // to give the folder a group the runner's files do not get
};

const folder_race_case folder_race_table[] = {
    {"named_entry_given_to_a_private_list_s_folder", [](const fs::path&) { return true; },
     [](const fs::path& dir) {
       return set_acl(dir, {"-d", "-m", "u:65534:rw", "work"});
     },
     true},
    {"sharing_acl_taken_away_before_the_first_list",
     [](const fs::path& dir) {
       return set_acl(dir, {"-d", "-m", "u:65534:rw,g::---,o::---", "work"});
     },
     [](const fs::path& dir) {
       return set_acl(dir, {"-k", "work"});
     },
     false},
    {"set_group_id_taken_away_from_a_sharing_folder",
     [](const fs::path& dir) {
       return chown((dir / "work").c_str(), static_cast<uid_t>(-1), 65534) == 0 &&
              chmod((dir / "work").c_str(), 02750) == 0 &&
              set_acl(dir, {"-d", "-m", "g::rwx", "work"});
     },
     [](const fs::path& dir) { return chmod((dir / "work").c_str(), 0750) == 0; }, false, true},
};

// What the owning group (within the mask) and others may do with the file, from its ACL
// where it has one.
std::pair<unsigned, unsigned> group_and_others_access(const fs::path& file) {
  const descriptor open_file(open(file.c_str(), O_RDONLY | O_CLOEXEC));
  const acl_reading read = read_acl(open_file.get(), access_acl_attribute);
  struct stat status {};
  EXPECT_EQ(fstat(open_file.get(), &status), 0);
  if (read.found != acl_reading::state::present) {
    return {(status.st_mode >> 3) & 7, status.st_mode & 7};
  }
  unsigned group = 0, others = 0, mask = 7;
  for (const acl_entry& entry : read.entries) {
    if (entry.tag == ACL_GROUP_OBJ) group = entry.perm;
    if (entry.tag == ACL_MASK) mask = entry.perm;
    if (entry.tag == ACL_OTHER) others = entry.perm;
  }
  return {group & mask, others};
}

bool has_access_acl(const fs::path& file) {
  const descriptor open_file(open(file.c_str(), O_RDONLY | O_CLOEXEC));
  return read_acl(open_file.get(), access_acl_attribute).found == acl_reading::state::present;
}

TEST_F(race_test, what_a_folder_says_changed_after_the_run_read_it_gives_nobody_more) {
  if (!set_acl(dir, {"-k", "work"})) {
    GTEST_SKIP() << "needs setfacl and ACLs on TMPDIR's file system (apt-get install -y acl)";
  }
  for (const folder_race_case& c : folder_race_table) {
    if (c.needs_root && geteuid() != 0) continue;
    fs::remove_all(work);
    fs::create_directory(work);
    ASSERT_TRUE(c.set_up(dir)) << c.name;
    struct stat folder {};
    ASSERT_EQ(stat(work.c_str(), &folder), 0);
    if (c.list_at_start) {
      a_list(work);
      ASSERT_EQ(chmod((work / "accounts").c_str(), 0600), 0);
    } else {
      // Left alone, the folder shares the first list; only where TMPDIR's place is vouched
      // for (quorvexcfg-security(7)) can the row show anything.
      ASSERT_EQ(run_tool(work, add_args).exit_status, 0) << c.name;
      if (!has_access_acl(work / "accounts") &&
          group_and_others_access(work / "accounts").first == 0) {
        GTEST_SKIP() << "TMPDIR's place is not vouched for, so no folder there shares a list";
      }
      fs::remove(work / "accounts");
    }
    bool changed = false;
    const run_result result =
        run_holding(add_args, {nullptr, "fgetxattr", 1}, [&] { changed = c.meanwhile(dir); });
    ASSERT_TRUE(changed) << c.name;
    EXPECT_EQ(result.output, "") << c.name;
    EXPECT_EQ(result.exit_status, 0) << c.name;
    const std::vector<plain_account> expected =
        c.list_at_start ? listed_and_added() : std::vector<plain_account>{{"h", 1, "u", "p", 0}};
    EXPECT_EQ(decode_accounts(read_file(work / "accounts")), expected) << c.name;
    // Others never; the group only where it is the one the set-group-ID folder gave.
    struct stat list {};
    ASSERT_EQ(stat((work / "accounts").c_str(), &list), 0);
    const auto [group, others] = group_and_others_access(work / "accounts");
    EXPECT_EQ(others, 0u) << c.name;
    const bool folder_s_group = (folder.st_mode & S_ISGID) != 0 && list.st_gid == folder.st_gid;
    EXPECT_TRUE(group == 0 || folder_s_group)
        << c.name << ": group " << list.st_gid << " may " << group;
    if (c.list_at_start) {
      EXPECT_FALSE(has_access_acl(work / "accounts"))
          << c.name << ": an owner-only list keeps an entry of the folder's";
    }
  }
}

// Where the file system makes no unnamed files (NFS, CIFS; strace's EOPNOTSUPP here), the new
// list is made under a name that anyone who may list the folder sees. In a sharing folder
// whose set-group-ID bit its owner took away after the run read it, that file is born in the
// runner's primary group, which may be everyone's: it must never let that group in, not even
// for the moment before the run gives it the folder's group, or a reader who opened it then
// keeps a descriptor that reads the password once it is written. Held at that chown.
TEST_F(race_test, a_named_new_file_never_lets_the_runner_s_primary_group_in_before_its_own) {
  open_to_other_users();
  if (IsSkipped() || HasFatalFailure()) return;
  constexpr long writer = 4311, team = 4312, shared_primary = 4313, reader = 4314;
  ASSERT_EQ(chown(work.c_str(), 0, team), 0);
  ASSERT_EQ(chmod(work.c_str(), 02775), 0);
  if (!set_acl(dir, {"-d", "-m", "g::rwx", "work"})) {
    GTEST_SKIP() << "needs setfacl and ACLs on TMPDIR's file system (apt-get install -y acl)";
  }
  run_options as_writer;
  as_writer.program = tool_copy.string();
  as_writer.user = writer;
  as_writer.group = shared_primary;
  as_writer.groups = {team};
  const auto reset = [&] {
    for (const std::string& name : names_in(work)) fs::remove(work / name);
    ASSERT_EQ(chmod(work.c_str(), 02775), 0);
    ASSERT_EQ(run_tool(work, {"add", "mail.example.org", "110", "alice", "secret", "20"}, as_writer)
                  .exit_status,
              0);
  };
  reset();
  struct stat shared {};
  ASSERT_EQ(stat((work / "accounts").c_str(), &shared), 0);
  if (shared.st_gid != team || (shared.st_mode & 060) != 060) {
    GTEST_SKIP() << "TMPDIR's place is not vouched for, so no folder there shares a list";
  }
  // Which openat makes the new file without a name, in a run left alone.
  const fs::path trace = dir / "clean-trace";
  write_file(trace, "");
  ASSERT_EQ(chown(trace.c_str(), writer, 0), 0);
  run_options traced = as_writer;
  traced.wrapper = {strace, "-f", "-qq", "-o", trace.string(), "-e", "trace=openat"};
  ASSERT_EQ(run_tool(work, add_args, traced).exit_status, 0);
  const int unnamed = occurrence_in_trace(read_file(trace), "openat", "O_TMPFILE");
  ASSERT_GT(unnamed, 0) << read_file(trace);
  reset();
  run_options reading;
  reading.program = "/bin/sh";
  reading.user = reader;
  reading.group = shared_primary;
  reading.time_limit = std::chrono::seconds(20);
  std::optional<running_tool> reader_run;
  const run_result result = run_holding(
      add_args, {nullptr, "fgetxattr", 1, 500'000},
      [&] {
        ASSERT_EQ(chmod(work.c_str(), 0775), 0);
        // The second hold: the named file, its ACL set, before its chown.
        for (int wait = 0; wait < 300 && !reader_run; ++wait) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          for (const std::string& name : names_in(work)) {
            if (is_temporary_name(name)) {
              reader_run = start_tool(
                  work, {"-c", "exec 3<\"$0\" || exit 1; sleep 3; cat <&3", name}, reading);
            }
          }
        }
      },
      as_writer,
      {"-e", "trace=fgetxattr,openat,fchown", "-e",
       "inject=openat:error=EOPNOTSUPP:when=" + std::to_string(unnamed), "-e",
       "inject=fchown:delay_enter=1500000:when=1"});
  ASSERT_TRUE(reader_run) << "no named new file appeared";
  EXPECT_EQ(result.exit_status, 0) << result.output;
  const run_result read = finish_tool(*reader_run);
  EXPECT_TRUE(read.output.empty()) << "the reader's descriptor, opened before the chown, reads "
                                   << decode_accounts(read.output).size() << " accounts";
  EXPECT_FALSE(read_as(reader, {}, work / "accounts"));
}

// A run under strace in which every call of that name takes this much longer.
run_options every_call_slowed(const std::string& call, int microseconds) {
  run_options slowed;
  slowed.wrapper = {strace,
                    "-f",
                    "-qq",
                    "-o",
                    "/dev/null",
                    "-e",
                    "trace=" + call,
                    "-e",
                    "inject=" + call + ":delay_exit=" + std::to_string(microseconds) + ":when=1+"};
  slowed.time_limit = std::chrono::seconds(60);
  return slowed;
}

// Which occurrence of its name the first call whose traced line has this text is, in a run
// of args on the list as it stands (the list is put back as it was).
int occurrence_in_a_clean_run(const fs::path& dir, const fs::path& work,
                              const std::vector<std::string>& args, const std::string& call,
                              const std::string& text) {
  const std::string before = read_file(work / "accounts");
  const fs::path trace = dir / "clean-trace";
  run_options traced;
  traced.wrapper = {strace, "-f", "-qq", "-o", trace.string(), "-e", "trace=" + call};
  EXPECT_EQ(run_tool(work, args, traced).exit_status, 0);
  write_file(work / "accounts", before);
  return occurrence_in_trace(read_file(trace), call, text);
}

std::vector<plain_account> numbered_as(const char* name, int count) {
  std::vector<plain_account> accounts;
  for (int i = 0; i < count; ++i) {
    accounts.push_back({name + std::to_string(i) + ".example", 995, "user", "pw", i});
  }
  return accounts;
}

// Another program puts a list in place (mv backup accounts) while a run is held after its new
// file's flush, and a second run changes that list, writing slowly. The held run must not
// write over it with its copy of the old list: it starts over on the list now in place. No
// run says it stored an account it did not, no reader ever sees a list cut short or the old
// one back, and the held run's temporary file, locked, is never removed by the second run.
TEST_F(race_test, a_list_put_in_place_while_a_run_is_held_is_not_written_over) {
  const std::vector<plain_account> old_list = numbered_as("old", 12'000);
  const std::vector<plain_account> backup_list = numbered_as("backup", 12'000);
  write_file(work / "accounts", encode_accounts(old_list));
  write_file(dir / "backup", encode_accounts(backup_list));
  const plain_account first{"first.example", 1, "u", "p", 0};
  const plain_account third{"third.example", 3, "u", "p", 0};
  std::vector<plain_account> after_third = backup_list;
  after_third.push_back(third);
  std::vector<plain_account> after_both = after_third;
  after_both.push_back(first);
  const std::vector<std::vector<plain_account>> whole_lists = {old_list, backup_list, after_third,
                                                               after_both};

  std::atomic<bool> reading{true};
  std::string seen_wrong;
  std::thread reader([&] {
    while (reading) {
      const std::string bytes = read_file(work / "accounts");
      const std::vector<plain_account> now = decode_accounts(bytes);
      const bool whole =
          bytes.size() % record_size == 0 &&
          std::find(whole_lists.begin(), whole_lists.end(), now) != whole_lists.end();
      if (!whole && seen_wrong.empty()) {
        seen_wrong = std::to_string(bytes.size() / record_size) + " records";
      }
    }
  });
  const fs::path first_trace = dir / "first-trace";
  run_options held;
  held.wrapper = holding({nullptr, "fsync", 1, 4'000'000}, first_trace);
  held.time_limit = std::chrono::seconds(60);
  running_tool first_run =
      start_tool(work, {"add", first.server, "1", first.user, first.password}, held);
  ASSERT_TRUE(wait_until_held(first_trace)) << read_file(first_trace);
  std::string first_temporary;
  for (const std::string& name : names_in(work)) {
    if (is_temporary_name(name)) first_temporary = name;
  }
  ASSERT_FALSE(first_temporary.empty()) << "the held run's file has no name of its own";

  fs::rename(dir / "backup", work / "accounts");
  const fs::path third_trace = dir / "third-trace";
  run_options slow;
  write_file(third_trace, "");
  slow.wrapper = {strace,
                  "-f",
                  "-qq",
                  "-o",
                  third_trace.string(),
                  "-e",
                  "trace=write",
                  "-e",
                  "inject=write:delay_exit=300000:when=1+"};
  slow.time_limit = std::chrono::seconds(60);
  running_tool third_run =
      start_tool(work, {"add", third.server, "3", third.user, third.password}, slow);
  // Once the second run writes, it has looked for killed runs' files: the held one's stays.
  ASSERT_TRUE(wait_until_held(third_trace)) << read_file(third_trace);
  EXPECT_TRUE(fs::exists(work / first_temporary));

  const run_result third_result = finish_tool(third_run);
  const run_result first_result = finish_tool(first_run);
  reading = false;
  reader.join();
  EXPECT_EQ(third_result.output, "");
  EXPECT_EQ(third_result.exit_status, 0);
  EXPECT_EQ(first_result.output, "");
  EXPECT_EQ(first_result.exit_status, 0);
  EXPECT_EQ(decode_accounts(read_file(work / "accounts")), after_both);
  EXPECT_EQ(seen_wrong, "") << "a reader saw a list that was never whole";
  EXPECT_EQ(names_in(work), std::vector<std::string>{"accounts"});
}

// Another program that keeps putting new lists in place while a run copies the list: each
// time the run finds, just before its rename, that the list it copied is gone, it starts
// over; once the time allowed runs out it says the file is busy and writes nothing.
TEST_F(race_test, a_list_replaced_under_every_copy_is_busy_in_the_end) {
  a_list(work);
  std::atomic<bool> replacing{true};
  std::thread other_program([&] {
    for (int round = 0; replacing; ++round) {
      const fs::path incoming = dir / ("incoming" + std::to_string(round % 2));
      write_file(incoming, encode_accounts(backup));
      fs::rename(incoming, work / "accounts");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  // Each flush of the new file takes longer than the other program takes to put a list in.
  run_options slowed = every_call_slowed("fsync", 100'000);
  slowed.capture_errors = true;
  const auto started = std::chrono::steady_clock::now();
  const run_result result = run_tool(work, add_args, slowed);
  const auto took = std::chrono::steady_clock::now() - started;
  replacing = false;
  other_program.join();
  EXPECT_EQ(result.output, expected_message::busy);
  EXPECT_EQ(result.errors, expected_line("accounts", expected_reason::replaced_meanwhile));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_GE(took, std::chrono::seconds(10));
  EXPECT_LT(took, std::chrono::seconds(13));
  EXPECT_EQ(decode_accounts(read_file(work / "accounts")), backup);
  EXPECT_EQ(names_in(work), std::vector<std::string>{"accounts"});
}

// The temporary file's name taken away while the run writes (by another program; where the
// system cannot make a file without a name, another run's scan may do it too, in the moment
// between making the file under its name and locking it): the check before the rename finds
// it gone, and the run starts over instead of failing or losing the change. Held once the file
// has its name: made without one, after it is linked; made under it, after it is locked.
TEST_F(race_test, a_temporary_file_whose_name_is_taken_away_makes_the_run_start_over) {
  for (const bool unnamed_files : {true, false}) {
    for (const std::string& name : names_in(work)) fs::remove(work / name);
    a_list(work);
    std::vector<std::string> strace_args;
    held_call held{nullptr, "linkat", 1};
    if (!unnamed_files) {
      const int unnamed = occurrence_in_a_clean_run(dir, work, add_args, "openat", "O_TMPFILE");
      ASSERT_GT(unnamed, 0);
      strace_args = {"-e", "trace=flock,openat", "-e",
                     "inject=openat:error=EOPNOTSUPP:when=" + std::to_string(unnamed)};
      held = {nullptr, "flock", 2};
    }
    std::vector<std::string> taken;
    const run_result result = run_holding(
        add_args, held,
        [&] {
          for (const std::string& name : names_in(work)) {
            if (is_temporary_name(name)) taken.push_back(name);
          }
          for (const std::string& name : taken) fs::remove(work / name);
        },
        {}, strace_args);
    EXPECT_EQ(taken.size(), 1u) << unnamed_files;
    EXPECT_EQ(result.output, "") << unnamed_files;
    EXPECT_EQ(result.exit_status, 0) << unnamed_files;
    the_list_and_the_new_account(work);
    EXPECT_EQ(names_in(work), std::vector<std::string>{"accounts"}) << unnamed_files;
  }
}

// A file system that keeps no hard links (vfat, exFAT, CIFS without POSIX extensions: link()
// answers EPERM there) takes a change of a list all the same, the temporary file made under
// its name, and a first list too: the placeholder made under a name of its own is renamed to
// the list's without replacing anything, or where the file system cannot rename so either (a
// FUSE one), made under the list's name at once. exfat-fuse refuses every chown, even one that
// changes nothing: where the file has the owner and group to give already, none is made.
struct without_links_case {
  const char* name;
  std::vector<std::string> refused;  // the calls that fail: strace's CALL:error=ERROR:when=N
  bool list_at_start;
  bool made_under_the_list_s_name;  // the placeholder, there being no other way
};

const char* const no_links = "linkat:error=EPERM:when=1+";
const char* const no_noreplace_rename = "renameat2:error=EINVAL:when=1+";
const char* const no_chown = "fchown:error=EPERM:when=1+";

const without_links_case without_links_table[] = {
    {"no_links_a_list", {no_links}, true, false},
    {"no_links_no_list", {no_links}, false, false},
    {"no_links_nor_noreplace_rename_a_list", {no_links, no_noreplace_rename}, true, false},
    {"no_links_nor_noreplace_rename_no_list", {no_links, no_noreplace_rename}, false, true},
    {"as_exfat_fuse_a_list", {no_links, no_noreplace_rename, no_chown}, true, false},
    {"as_exfat_fuse_no_list", {no_links, no_noreplace_rename, no_chown}, false, true},
};

// strace making these calls fail, and writing the calls named in traced (those among them) to
// trace.
run_options refusing(const std::vector<std::string>& refused, const fs::path& trace = "/dev/null",
                     const std::string& traced = "all") {
  run_options options;
  options.wrapper = {strace, "-f", "-qq", "-o", trace.string(), "-e", "trace=" + traced};
  for (const std::string& call : refused) {
    options.wrapper.insert(options.wrapper.end(), {"-e", "inject=" + call});
  }
  options.time_limit = std::chrono::seconds(30);
  return options;
}

TEST_F(race_test, a_file_system_without_hard_links_takes_a_first_list_and_a_change) {
  for (const without_links_case& c : without_links_table) {
    for (const std::string& name : names_in(work)) fs::remove(work / name);
    if (c.list_at_start) {
      a_list(work);
      ASSERT_EQ(chmod((work / "accounts").c_str(), 0640), 0);
    }
    const fs::path trace = dir / "trace";
    const run_result result = run_tool(work, add_args, refusing(c.refused, trace));
    const bool made_under_the_list_s_name =
        read_file(trace).find(R"("accounts", O_RDWR|O_CREAT|O_EXCL)") != std::string::npos;
    EXPECT_EQ(made_under_the_list_s_name, c.made_under_the_list_s_name) << c.name;
    EXPECT_EQ(result.output, "") << c.name;
    EXPECT_EQ(result.exit_status, 0) << c.name;
    const std::vector<plain_account> expected =
        c.list_at_start ? listed_and_added() : std::vector<plain_account>{{"h", 1, "u", "p", 0}};
    EXPECT_EQ(decode_accounts(read_file(work / "accounts")), expected) << c.name;
    EXPECT_EQ(names_in(work), std::vector<std::string>{"accounts"}) << c.name;
    struct stat status {};
    ASSERT_EQ(lstat((work / "accounts").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.list_at_start ? 0640u : 0600u) << c.name;
  }
}

// Where neither can be had, the placeholder is made under the list's name at once; one that
// cannot then be given its access goes again, and nothing is left.
TEST_F(race_test, a_placeholder_made_under_the_list_s_name_that_cannot_be_given_its_access_goes) {
  const std::vector<std::string> refused = {no_links, no_noreplace_rename};
  const fs::path trace = dir / "trace";
  ASSERT_EQ(run_tool(work, add_args, refusing(refused, trace, "openat,newfstatat,linkat,renameat2"))
                .exit_status,
            0);
  // The look at the file that giving it its access begins with, the first after its making
  // under the list's name, counted from the first.
  int occurrence = 0;
  bool made = false;
  std::istringstream lines(read_file(trace));
  for (std::string line; std::getline(lines, line) && !made;) {
    if (line.find(" newfstatat(") != std::string::npos) ++occurrence;
    made = line.find(R"("accounts", O_RDWR|O_CREAT|O_EXCL)") != std::string::npos;
  }
  ASSERT_TRUE(made) << read_file(trace);
  fs::remove(work / "accounts");
  std::vector<std::string> failing = refused;
  failing.push_back("newfstatat:error=EIO:when=" + std::to_string(occurrence + 1));
  const run_result result = run_tool(work, add_args, refusing(failing));
  EXPECT_EQ(result.output, expected_message::cannot_write);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(names_in(work), std::vector<std::string>{});
}

// A run that made the placeholder and then fails (its new file's first write: a full disk)
// removes it only from a folder that nobody but the runner and root may change: the check
// that the name still stands for it and the unlink are two calls, between which anyone who
// may write the folder could rename a list over it (mv backup accounts). Elsewhere it stays,
// empty and owner-only, as a killed run's does, and the list's name is never unlinked.
TEST_F(race_test, a_failed_run_s_placeholder_goes_only_where_nobody_else_may_change_the_folder) {
  const fs::path trace = dir / "trace";
  for (const auto& [mode, stays] : {std::pair{0755, false}, {0777, true}, {01777, true}}) {
    for (const std::string& name : names_in(work)) fs::remove(work / name);
    ASSERT_EQ(chmod(work.c_str(), static_cast<mode_t>(mode)), 0);
    const run_result result =
        run_tool(work, add_args, refusing({"write:error=ENOSPC:when=1"}, trace, "write,unlinkat"));
    EXPECT_EQ(result.output, expected_message::cannot_write) << mode;
    EXPECT_EQ(result.exit_status, 1) << mode;
    const bool unlinked = read_file(trace).find(R"(, "accounts", 0))") != std::string::npos;
    EXPECT_EQ(unlinked, !stays) << mode << "\n" << read_file(trace);
    if (!stays) {
      EXPECT_EQ(names_in(work), std::vector<std::string>{}) << mode;
      continue;
    }
    EXPECT_EQ(names_in(work), std::vector<std::string>{"accounts"}) << mode;
    struct stat status {};
    ASSERT_EQ(lstat((work / "accounts").c_str(), &status), 0);
    EXPECT_EQ(status.st_size, 0) << mode;
    EXPECT_EQ(status.st_mode & 07777, 0600u) << mode;
    EXPECT_EQ(status.st_uid, geteuid()) << mode;
    const run_result shown = run_tool(work, {"show"});
    EXPECT_EQ(shown.output, "") << mode;
    EXPECT_EQ(shown.exit_status, 0) << mode;
  }
}

// Where the list's group is not the one a new file gets, the chown that gives it is made, and
// a file system that refuses it fails the run, the old list kept: a chown is left out only
// where it would change nothing.
TEST_F(race_test, a_chown_that_would_change_the_group_is_made_and_its_refusal_fails_the_run) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give the list another user's group";
  a_list(work);
  ASSERT_EQ(chown((work / "accounts").c_str(), 0, 4599), 0);
  ASSERT_EQ(chmod((work / "accounts").c_str(), 0640), 0);
  const std::string before = read_file(work / "accounts");
  const run_result refused = run_tool(work, add_args, refusing({no_chown}));
  EXPECT_EQ(refused.output, expected_message::cannot_write);
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(read_file(work / "accounts"), before);
  EXPECT_EQ(names_in(work), std::vector<std::string>{"accounts"});
  const run_result result = run_tool(work, add_args);
  EXPECT_EQ(result.exit_status, 0) << result.output;
  struct stat status {};
  ASSERT_EQ(lstat((work / "accounts").c_str(), &status), 0);
  EXPECT_EQ(status.st_gid, 4599u);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// Empty files under count names like killed runs' files, of owner (or the test's own).
void make_left_over_names(const fs::path& work, int count, long owner = -1) {
  for (int i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "accounts.tmp-%016x", i);
    const int fd = open((work / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    if (owner >= 0) {
      ASSERT_EQ(fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(owner)), 0);
    }
    close(fd);
  }
}

// A stranger may put any number of names like a killed run's file beside the list. Looking
// at them takes about a second of the time allowed at most, and the run goes on: here every
// open is made a millisecond slower, so that looking at 20,000 would take far longer.
TEST_F(race_test, many_left_over_names_do_not_hold_a_run_past_its_patience) {
  a_list(work);
  constexpr int left_overs = 20'000;
  ASSERT_NO_FATAL_FAILURE(make_left_over_names(work, left_overs));
  const run_options slowed = every_call_slowed("openat", 1'000);
  const auto started = std::chrono::steady_clock::now();
  const run_result result = run_tool(work, add_args, slowed);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exit_status, 0);
  the_list_and_the_new_account(work);
  EXPECT_LT(took, std::chrono::seconds(4)) << "a second for the scan, and the list written";
  const std::size_t left = names_in(work).size() - 1;
  EXPECT_GT(left, 0u) << "the scan went through them all: make each step slower";
  EXPECT_LT(left, static_cast<std::size_t>(left_overs)) << "the scan removed none";
  // Without the delay the next run removes the rest, none being locked.
  EXPECT_EQ(run_tool(work, {"remove", "h", "u"}).exit_status, 0);
  EXPECT_EQ(names_in(work), std::vector<std::string>{"accounts"});
}

// A stranger's names like a killed run's file in a sticky folder, which the runner may not
// remove: each is looked at by name and passed over, never opened, so that with every open a
// millisecond slower the run still ends well inside its patience, and two runs started
// together both get their turn rather than one holding the lock while it looks.
TEST_F(race_test, a_stranger_s_left_over_names_in_a_sticky_folder_are_passed_over) {
  open_to_other_users();
  if (IsSkipped() || HasFatalFailure()) return;
  constexpr long vic = 4201, stranger = 65534;
  ASSERT_EQ(chmod(work.c_str(), 01777), 0);
  a_list(work);
  ASSERT_EQ(chown((work / "accounts").c_str(), vic, vic), 0);
  ASSERT_EQ(chmod((work / "accounts").c_str(), 0600), 0);
  constexpr int left_overs = 20'000;
  ASSERT_NO_FATAL_FAILURE(make_left_over_names(work, left_overs, stranger));
  run_options slowed = every_call_slowed("openat", 1'000);
  slowed.program = tool_copy.string();
  slowed.user = vic;
  slowed.capture_errors = true;
  const fs::path trace = dir / "trace";
  write_file(trace, "");
  ASSERT_EQ(chown(trace.c_str(), vic, vic), 0);
  run_options traced = slowed;
  traced.wrapper[4] = trace.string();  // strace's -o
  const auto started = std::chrono::steady_clock::now();
  const run_result alone = run_tool(work, add_args, traced);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(alone.output, "");
  EXPECT_EQ(alone.errors, "");
  EXPECT_EQ(alone.exit_status, 0);
  EXPECT_LT(took, std::chrono::seconds(4)) << "10 seconds allowed";
  EXPECT_EQ(read_file(trace).find("accounts.tmp-0000"), std::string::npos)
      << "a stranger's name was opened";
  running_tool first = start_tool(work, {"add", "first.example", "1", "u", "p"}, slowed);
  running_tool second = start_tool(work, {"add", "second.example", "1", "u", "p"}, slowed);
  for (running_tool* run : {&first, &second}) {
    const run_result together = finish_tool(*run);
    EXPECT_EQ(together.output, "");
    EXPECT_EQ(together.errors, "");
    EXPECT_EQ(together.exit_status, 0);
  }
  std::vector<plain_account> expected = listed_and_added();
  expected.push_back({"first.example", 1, "u", "p", 0});
  expected.push_back({"second.example", 1, "u", "p", 0});
  std::vector<plain_account> stored = decode_accounts(read_file(work / "accounts"));
  const auto by_server = [](const plain_account& a, const plain_account& b) {
    return a.server < b.server;
  };
  std::sort(stored.begin(), stored.end(), by_server);
  std::sort(expected.begin(), expected.end(), by_server);
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(names_in(work).size(), static_cast<std::size_t>(left_overs) + 1);
}

// A run that waited nearly all its patience for a lock, and then found that the holder had put
// a new list in place, was held by that run: one new file is not "other runs kept putting new
// files in its place". Each of its tries for the lock is made two seconds long, so that the
// one made just after the holder lets go ends past the deadline.
TEST_F(race_test, a_file_held_long_then_replaced_once_is_told_as_held) {
  a_list(work);
  const descriptor held(open((work / "accounts").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(held.is_open());
  ASSERT_EQ(flock(held.get(), LOCK_EX), 0);
  run_options slowed = every_call_slowed("flock", 2'000'000);
  slowed.capture_errors = true;
  const auto started = std::chrono::steady_clock::now();
  running_tool run = start_tool(work, add_args, slowed);
  std::this_thread::sleep_until(started + std::chrono::seconds(7));
  write_file(dir / "incoming", encode_accounts(backup));
  fs::rename(dir / "incoming", work / "accounts");
  ASSERT_EQ(flock(held.get(), LOCK_UN), 0);
  const run_result result = finish_tool(run);
  EXPECT_EQ(result.output, expected_message::busy);
  EXPECT_EQ(the_tool_s_own(result.errors),
            expected_line("accounts", expected_reason::held_by_a_run));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(decode_accounts(read_file(work / "accounts")), backup);
}

}  // namespace
