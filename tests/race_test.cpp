// End to end under strace: a run is held at one of its calls (strace's delay injection) while
// the test swaps or plants a file, as another user or program could at that moment, and the
// outcome must be the one README promises.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

#include "expected_output.h"
#include "test_support.h"

namespace {

const char* const strace = "/usr/bin/strace";

const std::vector<plain_account> listed = {{"mail.example.org", 110, "alice", "secret", 20}};
const std::vector<plain_account> backup = {{"backup.example", 995, "bob", "hunter2", 0},
                                           {"other.example", 143, "carol", "pw", 3}};
const std::vector<std::string> add_args = {"add", "h", "1", "u", "p"};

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
    write_file(trace, "");
    if (options.user >= 0) {
      EXPECT_EQ(chown(trace.c_str(), static_cast<uid_t>(options.user), 0), 0);
    }
    options.wrapper = {strace,
                       "-f",
                       "-qq",
                       "-o",
                       trace.string(),
                       "-e",
                       std::string("trace=") + held.call,
                       "-e",
                       std::string("inject=") + held.call +
                           ":delay_exit=2000000:when=" + std::to_string(held.occurrence)};
    if (held.path != nullptr) options.wrapper.insert(options.wrapper.end(), {"-P", held.path});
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

  static bool wait_until_held(const fs::path& trace) {
    for (int wait = 0; wait < 1000; ++wait) {
      if (read_file(trace).find("(DELAYED)") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  fs::path work;
  std::string saved_options;
};

struct race_case {
  const char* name;
  std::vector<std::string> args;
  void (*set_up)(const fs::path& work);
  held_call held;
  void (*meanwhile)(const fs::path& work);
  std::string output;
  int status;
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
  const run_result result = run_holding(
      c.args, c.held, [&] { c.meanwhile(work); }, {}, c.failure);
  EXPECT_EQ(result.output, c.output);
  EXPECT_EQ(result.exit_status, c.status);
  c.check(work);
}

void a_list(const fs::path& work) {
  write_file(work / "accounts", encode_accounts(listed));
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
     the_moved_list_is_whole_and_the_thing_left_alone,
     {}},
    {"fifo_put_in_place_between_the_walk_and_the_open_for_add",
     add_args,
     a_list,
     {"accounts", "openat", 1},
     [](const fs::path& work) { list_moved_aside_for(work, make_fifo); },
     expected_message::cannot_read,
     1,
     the_moved_list_is_whole_and_the_thing_left_alone,
     {}},
    {"device_put_in_place_between_the_walk_and_the_open_for_show",
     {"show"},
     a_list,
     {"accounts", "openat", 1},
     [](const fs::path& work) { list_moved_aside_for(work, make_zero_device); },
     "Server: mail.example.org\nPort: 110\nUser: alice\nLimit: 20\n\n",
     0,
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
     the_moved_list_is_whole_and_the_thing_left_alone,
     {},
     true},
    // The placeholder is made where there was no file, and a list is renamed into its place
    // before the lock is taken: the run takes the lock again, on the list, and adds to it.
    {"a_list_renamed_into_place_as_the_placeholder_is_made",
     add_args,
     nothing,
     {"accounts", "openat", 2},
     [](const fs::path& work) {
       write_file(work.parent_path() / "incoming", encode_accounts(listed));
       fs::rename(work.parent_path() / "incoming", work / "accounts");
     },
     "",
     0,
     [](const fs::path& work) {
       the_list_and_the_new_account(work);
       EXPECT_EQ(names_in(work), std::vector<std::string>{"accounts"});
     },
     {}},
    // A killed run's temporary file is removed, and a link planted in its place at once:
    // nothing is written through it, and the list takes a name of its own.
    {"a_link_planted_where_the_temporary_file_goes_once_the_stale_one_is_gone",
     add_args,
     [](const fs::path& work) {
       a_list(work);
       write_file(work / "accounts.tmp", "a killed run's");
     },
     {"accounts.tmp", "unlinkat", 1},
     [](const fs::path& work) { fs::create_symlink("../elsewhere", work / "accounts.tmp"); },
     "",
     0,
     [](const fs::path& work) {
       the_list_and_the_new_account(work);
       EXPECT_TRUE(fs::is_symlink(work / "accounts.tmp"));
       EXPECT_FALSE(fs::exists(work.parent_path() / "elsewhere"));
       EXPECT_EQ(names_in(work), (std::vector<std::string>{"accounts", "accounts.tmp"}));
     },
     {}},
    // A program writes a list into the placeholder (as cp does into a file that exists)
    // while the run that made it holds the lock, and the run then fails to write its new
    // file: the list stays.
    {"another_program_fills_the_placeholder_of_a_run_that_fails",
     add_args,
     nothing,
     {nullptr, "flock", 1},
     [](const fs::path& work) {
       std::ofstream into(work / "accounts", std::ios::binary | std::ios::in);
       const std::string bytes = encode_accounts(backup);
       into.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
     },
     expected_message::cannot_write,
     1,
     [](const fs::path& work) {
       EXPECT_EQ(decode_accounts(read_file(work / "accounts")), backup);
       EXPECT_EQ(names_in(work), std::vector<std::string>{"accounts"});
     },
     {"-e", "trace=flock,write", "-e", "inject=write:error=ENOSPC:when=1"}},
};

INSTANTIATE_TEST_SUITE_P(swaps, race_cases, ::testing::ValuesIn(race_table), case_name{});

// Where there is no file, an add whose values are refused has nothing to read, so it makes
// nothing to hold a lock: a list that another program puts there meanwhile is never its to
// remove.
TEST_F(race_test, a_refused_add_where_there_is_no_file_makes_nothing) {
  const fs::path trace = dir / "trace";
  run_options traced;
  traced.wrapper = {strace, "-f", "-qq", "-o", trace.string(), "-e", "trace=%file"};
  for (const auto& args : {std::vector<std::string>{"add", "h", "x", "u", "p"},
                           std::vector<std::string>{"add", "h", "1", "", "p"}}) {
    const run_result result = run_tool(work, args, traced);
    EXPECT_EQ(result.exit_status, 1) << args[2];
    EXPECT_EQ(read_file(trace).find("O_CREAT"), std::string::npos) << read_file(trace);
  }
  EXPECT_TRUE(names_in(work).empty());
}

// The placeholder that holds the lock where there is no file is its owner's to read and
// write whatever the umask, both while the run holds it and after the run is killed; then
// it is an empty list that every command takes as one.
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
    masked.wrapper = {strace,        "-f",           "-qq",
                      "-o",          trace.string(), "-e",
                      "trace=flock", "-e",           "inject=flock:delay_exit=2000000"};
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

// Whether another user may open a file for reading: cat run as them, as the tool is run.
bool can_read_as(long user, long group, const fs::path& path) {
  run_options as_user;
  as_user.program = "/bin/cat";
  as_user.user = user;
  as_user.group = group;
  as_user.groups = {group};
  return run_tool(path.parent_path(), {path.string()}, as_user).exit_status == 0;
}

// A list shared with a group ends up readable by the group, but the temporary file is its
// writer's alone from the moment it is made until the list is written and its bits are set:
// another member who opens it meanwhile is refused.
TEST_F(race_test, another_member_cannot_open_the_temporary_file_before_its_bits_are_set) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as other users";
  if (const fs::path closed = closed_to_others(dir); !closed.empty()) {
    GTEST_SKIP() << closed << " is closed to the other users this test acts as";
  }
  constexpr long owner = 4201, writer = 4202, reader = 4203, team = 4400;
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(chown(work.c_str(), owner, team), 0);
  ASSERT_EQ(chmod(work.c_str(), 02770), 0);
  a_list(work);
  ASSERT_EQ(chown((work / "accounts").c_str(), owner, team), 0);
  ASSERT_EQ(chmod((work / "accounts").c_str(), 0660), 0);
  const fs::path tool = dir / "quorvexcfg";
  fs::copy_file(QUORVEXCFG_PATH, tool);
  ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
  run_options as_writer;
  as_writer.program = tool.string();
  as_writer.user = writer;
  as_writer.groups = {team};
  as_writer.group = team;
  bool read_early = true;
  const run_result result = run_holding(
      add_args, {"accounts.tmp", "openat", 1},
      [&] { read_early = can_read_as(reader, team, work / "accounts.tmp"); }, as_writer);
  EXPECT_FALSE(read_early);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exit_status, 0);
  the_list_and_the_new_account(work);
  EXPECT_TRUE(can_read_as(reader, team, work / "accounts"));
}

}  // namespace
