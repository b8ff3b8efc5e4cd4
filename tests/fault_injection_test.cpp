// End to end under strace: every file and descriptor call that add, remove and show make
// is made to fail in turn, one occurrence at a time, and every outcome must be one that the
// README promises. The calls come from a trace of a clean run, so a call added later is
// covered without a change here.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string_view>

#include "test_support.h"

namespace {

const char* const strace = "/usr/bin/strace";

struct traced_call {
  std::string name;
  int occurrence = 0;  // 1 for the first call of that name
  std::string line;    // with descriptors shown as the paths they stand for
};

std::vector<traced_call> parse_trace(const std::string& text) {
  static const std::regex call(R"(^\d+ +([a-z0-9_]+)\()");
  std::vector<traced_call> calls;
  std::map<std::string, int> seen;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, call)) continue;
    const std::string name = match[1];
    calls.push_back({name, ++seen[name], line});
  }
  return calls;
}

// The errors each call is made to fail with: an I/O error for every call, and the errors
// that a full disk and a denied permission give where they are likely.
std::vector<std::string> errors_for(const std::string& name) {
  std::vector<std::string> errors = {"EIO"};
  if (name == "write" || name == "fsync") errors.push_back("ENOSPC");
  if (name == "openat" || name.starts_with("rename")) errors.push_back("EACCES");
  return errors;
}

bool is_rename(const std::string& name) {
  return name.starts_with("rename");
}

const std::vector<plain_account> listed = {
    {"mail.example.org", 110, "alice", "secret", 20},
    {"pop.example.net", 995, "bob", "hunter2", 0},
};

struct command_case {
  const char* name;
  std::vector<std::string> args;
  std::vector<plain_account> after;  // the list a successful run leaves
};
void PrintTo(const command_case& c, std::ostream* out) {
  *out << c.name;
}

class fault_test : public scratch_test {
 protected:
  void SetUp() override {
    scratch_test::SetUp();
    if (HasFatalFailure()) return;
    if (!fs::exists(strace)) GTEST_SKIP() << "needs strace";
    // A dynamically linked tool would fail in the loader, before any of its own calls.
    if (!QUORVEXCFG_IS_STATIC) GTEST_SKIP() << "needs the statically linked tool";
    work = dir / "work";
    fs::create_directory(work);
  }

  // A fresh folder holding only the old list.
  void reset() {
    fs::remove_all(work);
    fs::create_directory(work);
    write_file(work / "accounts", old_bytes);
  }

  run_result run_under_strace(const std::vector<std::string>& args,
                              const std::vector<std::string>& strace_args) {
    run_options options;
    options.wrapper = {strace, "-f", "-qq"};
    options.wrapper.insert(options.wrapper.end(), strace_args.begin(), strace_args.end());
    options.time_limit = std::chrono::seconds(30);
    return run_tool(work, args, options);
  }

  std::vector<traced_call> trace_clean(const std::vector<std::string>& args) {
    reset();
    const fs::path trace = dir / "trace";
    const run_result result =
        run_under_strace(args, {"-y", "-e", "trace=%file,%desc", "-o", trace.string()});
    EXPECT_EQ(result.exit_status, 0) << result.output;
    return parse_trace(read_file(trace));
  }

  run_result run_failing(const std::vector<std::string>& args, const traced_call& call,
                         const std::string& error) {
    reset();
    const std::string inject =
        "inject=" + call.name + ":error=" + error + ":when=" + std::to_string(call.occurrence);
    return run_under_strace(args, {"-o", "/dev/null", "-e", "trace=%file,%desc", "-e", inject});
  }

  fs::path work;
  const std::string old_bytes = encode_accounts(listed);
};

class fault_cases : public fault_test, public ::testing::WithParamInterface<command_case> {};

// Once the new file has taken the old one's place, only a flush of the folder that fails is
// still reported: the new list is then in place but may not survive a power cut.
bool fails_after_the_rename(const std::vector<traced_call>& calls, const traced_call& failed) {
  bool renamed = false;
  for (const traced_call& call : calls) {
    if (is_rename(call.name)) renamed = true;
    if (call.name == failed.name && call.occurrence == failed.occurrence) {
      return renamed && call.name == "fsync";
    }
  }
  return false;
}

// show lists everything, or stops with exit status 1: where stdout failed, after what got
// through; where reading failed, after the accounts read so far and the message.
bool is_promised_listing(const run_result& result, const std::string& whole) {
  const std::string unread = "Cannot read accounts\n\n";
  if (result.exit_status == 0) return result.output == whole;
  if (result.exit_status != 1) return false;
  std::string_view listed_part = result.output;
  if (listed_part.ends_with(unread)) listed_part.remove_suffix(unread.size());
  return whole.starts_with(listed_part);
}

TEST_P(fault_cases, every_failed_call_ends_as_the_readme_promises) {
  const command_case& command = GetParam();
  const std::vector<traced_call> calls = trace_clean(command.args);
  const std::set<std::string> messages = {"Cannot read accounts\n\n", "Cannot write accounts\n\n",
                                          "Accounts file is busy\n\n"};
  const std::string whole_listing = listing(listed);
  int tried = 0;
  for (const traced_call& call : calls) {
    if (call.name == "execve") continue;  // strace starting the tool
    for (const std::string& error : errors_for(call.name)) {
      ++tried;
      const run_result result = run_failing(command.args, call, error);
      const std::string bytes = read_file(work / "accounts");
      const std::string where = call.line + " failing with " + error + ": \"" + result.output +
                                "\", status " + std::to_string(result.exit_status);
      EXPECT_EQ(names_in(work), std::vector<std::string>{"accounts"}) << where;
      if (command.args[0] == "show") {
        EXPECT_TRUE(is_promised_listing(result, whole_listing)) << where;
        EXPECT_EQ(bytes, old_bytes) << where;
      } else if (result.exit_status == 0) {
        EXPECT_EQ(result.output, "") << where;
        EXPECT_EQ(decode_accounts(bytes), command.after) << where;
      } else {
        EXPECT_EQ(result.exit_status, 1) << where;
        EXPECT_TRUE(messages.contains(result.output)) << where;
        if (fails_after_the_rename(calls, call) && result.output == "Cannot write accounts\n\n") {
          EXPECT_EQ(decode_accounts(bytes), command.after) << where;
        } else {
          EXPECT_EQ(bytes, old_bytes) << where;
        }
      }
    }
  }
  EXPECT_GT(tried, 10) << "the clean trace found almost no calls to fail";
}

INSTANTIATE_TEST_SUITE_P(
    commands, fault_cases,
    ::testing::Values(command_case{"add",
                                   {"add", "new.example", "143", "carol", "pw", "3"},
                                   {listed[0], listed[1], {"new.example", 143, "carol", "pw", 3}}},
                      command_case{"remove", {"remove", "mail.example.org", "alice"}, {listed[1]}},
                      command_case{"show", {"show"}, listed}),
    case_name{});

// show lists as it reads, so a read that fails part way through comes after the accounts
// read so far. The list here takes two chunks; the read that starts the second one fails.
TEST_F(fault_test, a_read_error_part_way_through_show_follows_what_was_listed) {
  std::vector<plain_account> accounts;
  for (int i = 0; i < 5000; ++i) {
    accounts.push_back({"host" + std::to_string(i) + ".example", 110, "user", "pw", i});
  }
  write_file(work / "accounts", encode_accounts(accounts));
  const fs::path trace = dir / "trace";
  ASSERT_EQ(
      run_under_strace({"show"}, {"-y", "-e", "trace=%desc", "-o", trace.string()}).exit_status, 0);
  std::vector<traced_call> reads;
  for (const traced_call& call : parse_trace(read_file(trace))) {
    if (call.name.find("read") != std::string::npos &&
        call.line.find("/accounts>") != std::string::npos) {
      reads.push_back(call);
    }
  }
  ASSERT_GE(reads.size(), 2u) << "the list fits one read: make it longer";
  const std::string inject =
      "inject=" + reads[1].name + ":error=EIO:when=" + std::to_string(reads[1].occurrence);
  const run_result result =
      run_under_strace({"show"}, {"-o", "/dev/null", "-e", "trace=%desc", "-e", inject});
  EXPECT_EQ(result.exit_status, 1);
  ASSERT_TRUE(result.output.ends_with("Cannot read accounts\n\n")) << result.output.substr(0, 200);
  const std::string listed_part = result.output.substr(
      0, result.output.size() - std::string("Cannot read accounts\n\n").size());
  EXPECT_FALSE(listed_part.empty());
  EXPECT_TRUE(listing(accounts).starts_with(listed_part));
  EXPECT_LT(listed_part.size(), listing(accounts).size());
}

// A crash at any moment must leave the old list or the new one: the new file is all on disk
// before the rename, and the rename is on disk before the run says it is done.
TEST_F(fault_test, the_durable_steps_come_in_order) {
  for (const auto& args : {std::vector<std::string>{"add", "new.example", "143", "carol", "pw"},
                           std::vector<std::string>{"remove", "mail.example.org", "alice"}}) {
    const std::vector<traced_call> calls = trace_clean(args);
    std::ptrdiff_t last_write = -1, file_sync = -1, rename = -1, folder_sync = -1;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const traced_call& call = calls[i];
      const bool on_temporary = call.line.find("accounts.tmp>") != std::string::npos;
      const auto at = static_cast<std::ptrdiff_t>(i);
      if (call.name == "write" && on_temporary) last_write = at;
      if (call.name == "fsync" && on_temporary) file_sync = at;
      if (is_rename(call.name)) rename = at;
      if (call.name == "fsync" && !on_temporary && rename >= 0) folder_sync = at;
    }
    EXPECT_GE(last_write, 0) << args[0];
    EXPECT_GT(file_sync, last_write) << args[0];
    EXPECT_GT(rename, file_sync) << args[0];
    EXPECT_GT(folder_sync, rename) << args[0];
  }
}

}  // namespace
