// End to end under strace: every file and descriptor call that add, remove and show make
// is made to fail in turn, one occurrence at a time, and every outcome must be one that the
// manual pages promise. The calls come from a trace of a clean run, so a call added later is
// covered without a change here.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string_view>

#include "expected_output.h"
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
// that a full disk, a denied permission and a file system that cannot flush give where
// they are likely.
std::vector<std::string> errors_for(const traced_call& call) {
  const std::string& name = call.name;
  std::vector<std::string> errors = {"EIO"};
  if (name == "write" || name == "fsync") errors.push_back("ENOSPC");
  if (name == "fsync") errors.push_back("EINVAL");
  if (name == "openat" || name.starts_with("rename")) errors.push_back("EACCES");
  // A file system that cannot make a file without a name (NFS, CIFS, vfat).
  if (call.line.find("O_TMPFILE") != std::string::npos) errors.push_back("EOPNOTSUPP");
  // One that keeps no hard links (vfat, exFAT, CIFS without POSIX extensions).
  if (name == "linkat") errors.push_back("EPERM");
  return errors;
}

bool is_rename(const std::string& name) {
  return name.starts_with("rename");
}

const std::vector<plain_account> listed = {
    {"mail.example.org", 110, "alice", "secret", 20},
    {"pop.example.net", 995, "bob", "hunter2", 0},
};

// What a run whose one call failed must end with.
enum class outcome {
  as_clean,                    // as the run without the failure: the failure is rightly gone past
  as_clean_leaving_temporary,  // the same, with the temporary file left for the next run
  unreadable,                  // "Cannot read accounts", the old list kept
  unwritable,                  // "Cannot write accounts", the old list kept
  unwritable_in_place,         // "Cannot write accounts" with the new list in place, not flushed
  output_lost,                 // exit status 1, stdout's text lost and told of, the list as clean
  // As where the list cannot be kept as it is: the list here may be read by others (0644),
  // so a change that would write it is refused ("Cannot write accounts", the old list kept)
  // rather than made owner-only; a run that writes no list goes on as clean.
  refused_as_readable,
  refused_off_the_way,  // the same where the walk from "/" failed: the place is not vouched for
  no_password,          // "No password given", standard error saying why, the list kept
};

// What the end of a run whose one call failed is, as quorvexcfg(1) and quorvexcfg-security(7)
// promise it.
enum class list_left {
  old,       // byte for byte, or no file or an empty one where there was no list
  as_clean,  // the accounts the run without the failure leaves
};
enum class folder_left {
  as_before,           // only what was there at the start
  as_clean,            // what the run without the failure leaves
  with_the_temporary,  // that and the temporary file, for the next run to remove
};
struct promised_end {
  std::string output;
  int status;
  list_left list;
  folder_left folder;
  std::string errors = "";  // the line on standard error, where there is one
};

// What the C library calls each error injected, as standard error gives it.
std::string system_words(const std::string& error) {
  static const std::map<std::string, std::string> words = {
      {"EIO", "Input/output error"},
      {"ENOSPC", "No space left on device"},
      {"EINVAL", "Invalid argument"},
      {"EACCES", "Permission denied"},
      {"EOPNOTSUPP", "Operation not supported"},
  };
  return words.at(error);
}

// What the file that standard error names is called there: the list, its folder, or the new
// file under its name of its own, its digits hidden (with_random_names_hidden).
const char* const the_list = "accounts";
const char* const the_folder = ".";
const char* const the_new_file = "accounts.tmp-*";
const char* const the_output = "standard output";
const char* const nothing = nullptr;  // a run that goes on says nothing

// subject is the file that standard error names, where the failure is told; error the one
// injected.
promised_end promise(outcome failing, const char* subject, const std::string& error,
                     const run_result& clean, bool writes_a_readable_list) {
  const std::string told = subject != nullptr ? expected_line(subject, system_words(error)) : "";
  switch (failing) {
    case outcome::as_clean:
      return {clean.output, clean.exit_status, list_left::as_clean, folder_left::as_clean};
    case outcome::as_clean_leaving_temporary:
      return {clean.output, clean.exit_status, list_left::as_clean,
              folder_left::with_the_temporary};
    case outcome::unreadable:
      // The lists here are one chunk, so show has listed nothing before a read that fails.
      return {expected_message::cannot_read, 1, list_left::old, folder_left::as_before, told};
    case outcome::unwritable:
      return {expected_message::cannot_write, 1, list_left::old, folder_left::as_before, told};
    case outcome::refused_as_readable:
    case outcome::refused_off_the_way:
      if (writes_a_readable_list) {
        return {expected_message::cannot_write, 1, list_left::old, folder_left::as_before,
                expected_line(subject, failing == outcome::refused_as_readable
                                           ? expected_reason::would_narrow
                                           : expected_reason::place_not_vouched)};
      }
      return {clean.output, clean.exit_status, list_left::as_clean, folder_left::as_clean};
    case outcome::unwritable_in_place:
      return {expected_message::cannot_write, 1, list_left::as_clean, folder_left::as_clean, told};
    case outcome::no_password:
      return {expected_message::no_password, 1, list_left::old, folder_left::as_before, told};
    case outcome::output_lost:
      break;
  }
  return {"", 1, list_left::as_clean, folder_left::as_clean, told};
}

// The steps of a run, each begun by one call: looking the file up, opening it, holding the
// lock, writing the new file (from making it on), and the rename. A call is in the step of
// the last that came before it.
int step_of(const std::vector<std::string>& lines, std::size_t at) {
  static const std::regex begins[] = {
      std::regex(R"(openat\(\d+<[^>]*>, "accounts", [^)]*O_PATH)"), std::regex(R"(^\d+ +flock\()"),
      std::regex(R"(openat\(\d+<[^>]*>, "\.", O_RDWR\|O_CLOEXEC\|O_TMPFILE)"),
      std::regex(R"(^\d+ +rename)")};
  int step = 0;
  for (std::size_t i = 0; i < at; ++i) {
    if (step < 4 && std::regex_search(lines[i], begins[step])) ++step;
  }
  return step;
}

enum step { looking_up, opening, locked, writing, renamed, any_step };

// What failing a call must give, and the file that standard error then names (in the
// system's words for the error); nothing where the run goes on, or says nothing there. A rule
// that lets the run go on says why that is right.
struct rule {
  std::string call;  // a pattern of the traced line; {work} stands for the work folder
  step in_step;
  outcome failing;
  const char* subject;
  const char* why = "";
  const char* only_error = nullptr;
};

// The files the run makes are made without a name, which strace shows as such.
#define OWN_FILE R"(<{work}/#\d+>\(deleted\))"

const std::vector<rule> rules = {
    {R"(readlink\("/proc/self/exe")", any_step, outcome::as_clean, nothing,
     "the C library's start-up, which does without it"},
    {R"(openat\(AT_FDCWD<{work}>, "/dev/tty", )", any_step, outcome::as_clean, nothing,
     "a session's terminal that cannot be told from none is kept from the user all the same"},
    {R"(openat\(AT_FDCWD<{work}>, "\.", .*O_PATH)", looking_up, outcome::unreadable, the_folder},
    {R"(newfstatat\(\d+<{work}>, "")", looking_up, outcome::unreadable, the_folder},
    // The walk from "/" to the start folder, along getcwd's path.
    {R"(getcwd\(|openat\(AT_FDCWD<{work}>, "/", |newfstatat\(\d+</>, "")", looking_up,
     outcome::refused_off_the_way, the_list,
     "where the path from / cannot be walked, nothing in the start folder counts as placed by "
     "anyone"},
    {R"(openat\(\d+<(?!{work}>)[^>]*>, "[^"]*", O_RDONLY\|O_NOFOLLOW\|O_CLOEXEC\|O_PATH\))",
     looking_up, outcome::refused_off_the_way, the_list, "the same walk, a folder on the way"},
    {R"(newfstatat\(\d+<(?!{work}>)[^>]*>, ""|newfstatat\(\d+<[^>]*>, "[^"]+", .*AT_SYMLINK_NOFOLLOW)",
     looking_up, outcome::refused_off_the_way, the_list, "the same walk, a folder's status"},
    {R"(openat\(\d+<{work}>, "accounts", .*O_PATH)", looking_up, outcome::unreadable, the_list},
    {R"(newfstatat\(\d+<{work}/accounts>, "")", opening, outcome::unreadable, the_list},
    {R"(openat\(AT_FDCWD<{work}>, "/proc/self/fd/\d+", O_RDWR)", opening, outcome::as_clean,
     nothing, "a list that may not be written is locked through a descriptor open for reading",
     "EACCES"},
    {R"(openat\(AT_FDCWD<{work}>, "/proc/self/fd/\d+")", opening, outcome::unreadable, the_list},
    {R"((openat|read)\(.*/proc/sys/kernel/overflowuid)", any_step, outcome::as_clean, nothing,
     "the overflow user is then taken to be 65534, as it is here"},
    {R"(flock\()", opening, outcome::unwritable, the_list},
    {R"(newfstatat\(\d+<{work}>, "accounts", )", locked, outcome::as_clean, nothing,
     "the check that the name still stands for the locked file takes an answer it cannot "
     "have for a moved file, and the run looks again"},
    {R"(newfstatat\(\d+<{work}/accounts>, "")", locked, outcome::as_clean, nothing,
     "the same check, on the locked file"},
    {R"(openat\(\d+<{work}>, "\.", O_RDONLY\|O_CLOEXEC\|O_DIRECTORY\))", any_step,
     outcome::as_clean, nothing,
     "the folder opened to be read: without it its default ACL is read through /proc, no "
     "killed run's file is looked for, and the rename counts as flushed, as in a folder that "
     "may be written but not read"},
    {R"(fgetxattr\(\d+<{work}>, "system.posix_acl_default")", any_step, outcome::as_clean, nothing,
     "a default ACL that cannot be read is not known: the folder shares nothing, and whatever "
     "it may give a new file is taken away from it"},
    {R"(fgetxattr\(\d+<{work}/accounts>, "system.posix_acl_access")", locked,
     outcome::refused_as_readable, the_list, "an access ACL that cannot be read is not known"},
    {R"(fgetxattr\(\d+)" OWN_FILE R"(, "system.posix_acl_access")", any_step, outcome::as_clean,
     nothing,
     "looking for an ACL that the folder gave the new file: one that cannot be looked for is "
     "removed all the same"},
    {R"(getdents64\(\d+<{work}>)", locked, outcome::as_clean, nothing,
     "listing the folder for killed runs' files: one that cannot be listed keeps them"},
    {R"(openat\(\d+<{work}>, "\.", .*O_TMPFILE)", any_step, outcome::as_clean, nothing,
     "a file system that cannot make a file without a name: it is made under a name of its "
     "own",
     "EOPNOTSUPP"},
    // The placeholder, where there is no list, is made before the lock is held; the new file
    // once it is (the call that makes it begins the step of writing).
    {R"(openat\(\d+<{work}>, "\.", .*O_TMPFILE)", opening, outcome::unwritable, the_list},
    {R"(openat\(\d+<{work}>, "\.", .*O_TMPFILE)", locked, outcome::unwritable, the_new_file},
    {R"(^\d+ +linkat\()", any_step, outcome::as_clean, nothing,
     "a file made without a name that cannot be linked is made again under a name of its own"},
    {R"(pread64\()", any_step, outcome::unreadable, the_list},
    {R"((flock|fremovexattr|fchown|fchmod|newfstatat|write|fsync)\(\d+)" OWN_FILE, writing,
     outcome::unwritable, the_new_file},
    {R"(newfstatat\(\d+<{work}>, "accounts(\.tmp-[0-9a-f]{16})?", )", writing, outcome::as_clean,
     nothing,
     "the check before the rename, that both names still stand for the run's files, takes an "
     "answer it cannot have for a list put in place meanwhile: the change starts over"},
    {R"(rename)", writing, outcome::unwritable, the_list},
    {R"(fsync\(\d+<{work}>\))", renamed, outcome::as_clean, nothing,
     "a file system that cannot flush folders at all", "EINVAL"},
    {R"(fsync\(\d+<{work}>\))", renamed, outcome::unwritable_in_place, the_folder},
    {R"((newfstatat\(\d+<{work}>, "accounts", |newfstatat\(\d+)" OWN_FILE R"(, ""))", renamed,
     outcome::as_clean, nothing,
     "whether the placeholder is still this run's own and may go: an answer it cannot have "
     "keeps it, and here the new list has taken its place"},
    {R"(close\()", any_step, outcome::as_clean, nothing,
     "closing a descriptor that was only looked up with, read from, listed or flushed, or "
     "the new list's once it is in place and flushed"},
    {R"(ioctl\(1<.*TCGETS)", any_step, outcome::as_clean, nothing,
     "whether stdout is a terminal, or how the C library buffers it: an answer it cannot "
     "have is taken for none, and stdout is a pipe here"},
    {R"(newfstatat\(1<)", any_step, outcome::as_clean, nothing, "how the C library buffers stdout"},
    {R"(write\(1<)", any_step, outcome::output_lost, the_output},
    {R"(ioctl\(0<.*TCGETS)", any_step, outcome::as_clean, nothing,
     "whether standard input is a terminal: an answer it cannot have is taken for none, and "
     "it is a pipe here"},
    {R"(read\(0<)", any_step, outcome::no_password, "standard input"},
    {R"(ioctl\(2<.*TCGETS)", any_step, outcome::as_clean, nothing,
     "whether standard error is a terminal, to be kept from the user's other processes: an "
     "answer it cannot have is taken for none, and it is a file here"},
};

// Where the new file is given up (the account is already listed), making, closing and
// removing it are not part of any change.
const std::vector<rule> giving_up_rules = {
    {R"(openat\(\d+<{work}>, "\.", .*O_TMPFILE|^\d+ +linkat\()", any_step, outcome::as_clean,
     nothing, "the new file that cannot be made would be given up all the same"},
    {R"((flock|fremovexattr|fchown|fchmod|newfstatat)\(\d+)" OWN_FILE, writing, outcome::as_clean,
     nothing, "the same"},
    {R"(newfstatat\(\d+<{work}>, "accounts\.tmp-[0-9a-f]{16}", )", writing,
     outcome::as_clean_leaving_temporary, nothing,
     "whether the given-up file still has its name, to remove it: without an answer it "
     "stays, and the next run that writes removes it"},
    {R"(unlinkat\(\d+<{work}>, "accounts\.tmp-[0-9a-f]{16}")", writing,
     outcome::as_clean_leaving_temporary, nothing,
     "removing the temporary file that is given up; the next run that writes removes it"},
};

// Where change finds no account to change, the new file has been written up to the end of the
// list by then, and is given up.
std::vector<rule> with_the_records_before_written(std::vector<rule> table) {
  table.insert(table.begin(),
               {R"(write\(\d+)" OWN_FILE, writing, outcome::as_clean, nothing,
                "writing the new file that is given up once no account is found to change"});
  return table;
}

// Where there is no list, the placeholder is made locked and given its access before it has a
// name: failing any of that leaves nothing.
const std::vector<rule> placeholder_rules = {
    {R"((flock|fremovexattr|fchmod|newfstatat)\(\d+)" OWN_FILE, locked, outcome::unwritable,
     the_list},
    {R"(flock\()", opening, outcome::unwritable, the_list},
    {R"(fcntl\(\d+<{work}[^,]*, F_DUPFD_CLOEXEC)", locked, outcome::as_clean, nothing,
     "keeping what the placeholder needs to go again: without it the empty placeholder would "
     "stay, as after a killed run, and here the new list takes its place anyway"},
};

std::string with_work_folder(std::string pattern, const std::string& work) {
  const std::string escaped =
      std::regex_replace(work, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
  for (std::size_t at; (at = pattern.find("{work}")) != std::string::npos;) {
    pattern.replace(at, 6, escaped);
  }
  return pattern;
}

const rule* rule_for(const std::vector<rule>& table, const std::string& line, int in_step,
                     const std::string& error, const std::string& work) {
  for (const rule& r : table) {
    if (r.in_step != any_step && r.in_step != in_step) continue;
    if (r.only_error != nullptr && error != r.only_error) continue;
    if (std::regex_search(line, std::regex(with_work_folder(r.call, work)))) return &r;
  }
  return nullptr;
}

struct command_case {
  const char* name;
  std::vector<std::string> args;
  bool list_at_start;
  std::vector<rule> first_rules;       // tried before the common ones
  bool writes_a_readable_list;         // the old list, which others may read, is rewritten
  std::optional<std::string> input{};  // standard input, for --password-stdin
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
    work = fs::canonical(work);
  }

  // A fresh folder holding only the old list, or nothing.
  void reset(bool list = true) {
    fs::remove_all(work);
    fs::create_directory(work);
    if (list) {
      write_file(work / "accounts", old_bytes);
      fs::permissions(work / "accounts",
                      fs::perms(0644));  // others may read it, whatever the umask
    }
  }

  run_result run_under_strace(const std::vector<std::string>& args,
                              const std::vector<std::string>& strace_args,
                              const std::optional<std::string>& input = std::nullopt) {
    run_options options;
    options.input = input;
    options.capture_errors = true;
    options.wrapper = {strace, "-f", "-qq"};
    options.wrapper.insert(options.wrapper.end(), strace_args.begin(), strace_args.end());
    options.time_limit = std::chrono::seconds(30);
    return run_tool(work, args, options);
  }

  std::vector<traced_call> trace_clean(const command_case& command, run_result& result) {
    reset(command.list_at_start);
    const fs::path trace = dir / "trace";
    result = run_under_strace(command.args, {"-y", "-e", "trace=%file,%desc", "-o", trace.string()},
                              command.input);
    return parse_trace(read_file(trace));
  }

  std::vector<traced_call> trace_clean(const std::vector<std::string>& args) {
    run_result ignored;
    return trace_clean({"", args, true, {}, false}, ignored);
  }

  run_result run_failing(const command_case& command, const traced_call& call,
                         const std::string& error) {
    reset(command.list_at_start);
    const std::string inject =
        "inject=" + call.name + ":error=" + error + ":when=" + std::to_string(call.occurrence);
    return run_under_strace(
        command.args, {"-o", "/dev/null", "-e", "trace=%file,%desc", "-e", inject}, command.input);
  }

  fs::path work;
  const std::string old_bytes = encode_accounts(listed);
};

class fault_cases : public fault_test, public ::testing::WithParamInterface<command_case> {};

TEST_P(fault_cases, every_failed_call_ends_as_the_manual_promises) {
  const command_case& command = GetParam();
  run_result clean;
  const std::vector<traced_call> calls = trace_clean(command, clean);
  ASSERT_EQ(clean.errors, "") << "a clean run says nothing on standard error";
  const std::string clean_bytes = read_file(work / "accounts");
  const std::vector<std::string> clean_entries = names_in(work);
  std::vector<std::string> lines;
  for (const traced_call& call : calls) lines.push_back(call.line);
  std::vector<rule> table = command.first_rules;
  table.insert(table.end(), rules.begin(), rules.end());
  const std::vector<std::string> no_entries =
      command.list_at_start ? std::vector<std::string>{"accounts"} : std::vector<std::string>{};
  int tried = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const traced_call& call = calls[i];
    if (call.name == "execve") continue;  // strace starting the tool
    for (const std::string& error : errors_for(call)) {
      const rule* expected = rule_for(table, call.line, step_of(lines, i), error, work.string());
      if (expected == nullptr) {
        ADD_FAILURE() << "no rule says what failing this call with " << error << " must give:\n"
                      << call.line;
        continue;
      }
      ++tried;
      const run_result result = run_failing(command, call, error);
      const std::string bytes = read_file(work / "accounts");
      const std::string where = call.line + " failing with " + error + ": \"" + result.output +
                                "\", status " + std::to_string(result.exit_status);
      const promised_end promised = promise(expected->failing, expected->subject, error, clean,
                                            command.writes_a_readable_list);
      EXPECT_EQ(result.output, promised.output) << where;
      EXPECT_EQ(result.exit_status, promised.status) << where;
      EXPECT_EQ(with_random_names_hidden(result.errors), promised.errors) << where;
      if (promised.list == list_left::old) {
        EXPECT_EQ(bytes, command.list_at_start ? old_bytes : "") << where;
      } else {
        EXPECT_EQ(decode_accounts(bytes), decode_accounts(clean_bytes)) << where;
      }
      std::vector<std::string> names = clean_entries;
      if (promised.folder == folder_left::as_before) names = no_entries;
      std::vector<std::string> now = names_in(work);
      if (promised.folder == folder_left::with_the_temporary) {
        ASSERT_EQ(now.size(), 2u) << where;
        EXPECT_TRUE(is_temporary_name(now[1])) << where;
        now.pop_back();
      }
      EXPECT_EQ(now, names) << where;
    }
  }
  EXPECT_GT(tried, 10) << "the clean trace found almost no calls to fail";
}

INSTANTIATE_TEST_SUITE_P(
    commands, fault_cases,
    ::testing::Values(
        command_case{"add", {"add", "new.example", "143", "carol", "pw", "3"}, true, {}, true},
        command_case{"add_without_a_list",
                     {"add", "new.example", "143", "carol", "pw"},
                     false,
                     placeholder_rules,
                     false},
        command_case{"add_already_present",
                     {"add", "MAIL.example.org", "110", "Alice", "x"},
                     true,
                     giving_up_rules,
                     false},
        command_case{"refused_add", {"add", "new.example", "x", "carol", "pw"}, true, {}, false},
        command_case{"add_reading_the_password",
                     {"add", "--password-stdin", "new.example", "143", "carol", "3"},
                     true,
                     {},
                     true,
                     "pw\n"},
        command_case{
            "change", {"change", "MAIL.example.org", "110", "Alice", "new", "3"}, true, {}, true},
        command_case{"change_reading_the_password",
                     {"change", "--password-stdin", "pop.example.net", "995", "bob"},
                     true,
                     {},
                     true,
                     "new\r\n"},
        command_case{"change_not_present",
                     {"change", "new.example", "143", "carol", "pw"},
                     true,
                     with_the_records_before_written(giving_up_rules),
                     false},
        command_case{"change_without_a_list",
                     {"change", "new.example", "143", "carol", "pw"},
                     false,
                     {},
                     false},
        command_case{
            "refused_change", {"change", "new.example", "x", "carol", "pw"}, true, {}, false},
        command_case{"remove", {"remove", "mail.example.org", "alice"}, true, {}, true},
        command_case{"show", {"show"}, true, {}, false}),
    case_name{});

// show lists as it reads, so a read that fails part way through comes after the accounts
// read so far. The list here takes two chunks; the read that starts the second one fails.
TEST_F(fault_test, a_read_error_part_way_through_show_follows_what_was_listed) {
  std::vector<plain_account> accounts = numbered_accounts(5000);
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
  EXPECT_EQ(result.errors, expected_line("accounts", "Input/output error"));
  ASSERT_TRUE(result.output.ends_with(expected_message::cannot_read))
      << result.output.substr(0, 200);
  const std::string listed_part = result.output.substr(
      0, result.output.size() - std::string(expected_message::cannot_read).size());
  EXPECT_FALSE(listed_part.empty());
  EXPECT_TRUE(listing(accounts).starts_with(listed_part));
  EXPECT_LT(listed_part.size(), listing(accounts).size());
}

// add reads the whole list even once it has met the account in the first chunk, so that a
// file that cannot be read is told as such: a read that fails in the third chunk is
// "Cannot read accounts", not "Account already present".
TEST_F(fault_test, a_read_error_after_the_account_was_met_is_told) {
  std::vector<plain_account> accounts = numbered_accounts(7000);
  write_file(work / "accounts", encode_accounts(accounts));
  const std::string before = read_file(work / "accounts");
  const std::vector<std::string> args = {"add", "host0.example", "110", "user", "x"};
  const fs::path trace = dir / "trace";
  const run_result clean =
      run_under_strace(args, {"-y", "-e", "trace=pread64", "-o", trace.string()});
  ASSERT_EQ(clean.output, expected_message::already_present);
  ASSERT_GE(parse_trace(read_file(trace)).size(), 3u) << "the list is fewer than three chunks";
  const run_result result = run_under_strace(
      args, {"-o", "/dev/null", "-e", "trace=pread64", "-e", "inject=pread64:error=EIO:when=3"});
  EXPECT_EQ(result.output, expected_message::cannot_read);
  EXPECT_EQ(result.errors, expected_line("accounts", "Input/output error"));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(read_file(work / "accounts"), before);
  EXPECT_EQ(names_in(work), std::vector<std::string>{"accounts"});
}

// A list whose named grant is kept on the new list (an ACL of its own, set on the new file
// before it has a name): where the ACL cannot be set, the new list would shut the named
// reader out, so it is not written, and the old list stays as it was, grant and all.
TEST_F(fault_test, a_named_grant_that_cannot_be_set_on_the_new_list_writes_none) {
  write_file(work / "accounts", old_bytes);
  fs::permissions(work / "accounts", fs::perms(0640));
  if (!set_acl(work, {"-m", "u:4203:r", "accounts"})) {
    GTEST_SKIP() << "needs setfacl and ACLs on TMPDIR's file system (apt-get install -y acl)";
  }
  const std::vector<std::string> args = {"add", "new.example", "143", "carol", "pw"};
  const fs::path trace = dir / "trace";
  ASSERT_EQ(
      run_under_strace(args, {"-y", "-e", "trace=fsetxattr", "-o", trace.string()}).exit_status, 0);
  const std::vector<traced_call> set = parse_trace(read_file(trace));
  ASSERT_EQ(set.size(), 1u) << read_file(trace);
  EXPECT_NE(set[0].line.find("\"system.posix_acl_access\""), std::string::npos) << set[0].line;
  reset();
  fs::permissions(work / "accounts", fs::perms(0640));
  ASSERT_TRUE(set_acl(work, {"-m", "u:4203:r", "accounts"}));
  const run_result result = run_under_strace(
      args, {"-o", "/dev/null", "-e", "trace=fsetxattr", "-e", "inject=fsetxattr:error=EIO"});
  EXPECT_EQ(result.output, expected_message::cannot_write);
  EXPECT_EQ(with_random_names_hidden(result.errors),
            expected_line("accounts.tmp-*", "Input/output error"));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(read_file(work / "accounts"), old_bytes);
  EXPECT_EQ(names_in(work), std::vector<std::string>{"accounts"});
}

// A file made without a name is linked by its descriptor; where the system refuses that (as
// before Linux 6.10 for a runner without CAP_DAC_READ_SEARCH), through /proc, still without a
// name of its own before its access is set.
TEST_F(fault_test, a_file_made_without_a_name_is_linked_through_proc_where_its_descriptor_is_not) {
  reset();
  const fs::path trace = dir / "trace";
  const run_result result =
      run_under_strace({"add", "new.example", "143", "carol", "pw"},
                       {"-e", "trace=linkat,openat", "-e", "inject=linkat:error=ENOENT:when=1",
                        "-o", trace.string()});
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  std::vector<plain_account> expected = listed;
  expected.push_back({"new.example", 143, "carol", "pw", 0});
  EXPECT_EQ(decode_accounts(read_file(work / "accounts")), expected);
  EXPECT_EQ(names_in(work), std::vector<std::string>{"accounts"});
  std::vector<std::string> links, named_files;
  for (const traced_call& call : parse_trace(read_file(trace))) {
    if (call.name == "linkat") links.push_back(call.line);
    if (call.line.find("O_EXCL") != std::string::npos) named_files.push_back(call.line);
  }
  ASSERT_EQ(links.size(), 2u) << read_file(trace);
  EXPECT_NE(links[0].find("\"accounts.tmp-"), std::string::npos) << links[0];
  EXPECT_NE(links[0].find("AT_EMPTY_PATH"), std::string::npos) << links[0];
  EXPECT_NE(links[1].find("\"/proc/self/fd/"), std::string::npos) << links[1];
  EXPECT_NE(links[1].find("= 0"), std::string::npos) << links[1];
  EXPECT_EQ(named_files, std::vector<std::string>{}) << "made again under a name of its own";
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
      static const std::regex own_file(R"(<[^>]*/#\d+>\(deleted\))");
      const bool on_temporary = std::regex_search(call.line, own_file);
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
