// End to end: --password-stdin, the password read from a pipe (on every system) and typed at
// a real pseudo-terminal (POSIX), judged by what is stored, what the run leaves of its input,
// what the terminal shows and the terminal's mode afterwards.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <thread>

#include "expected_output.h"
#include "password_input.h"
#include "test_support.h"
#ifndef _WIN32
#include "descriptor-posix.h"
#endif

namespace {

using std::chrono::milliseconds;

const std::vector<plain_account> listed = {{"mail.example.org", 110, "alice", "secret", 20}};
const std::vector<std::string> add_reading = {"add", "--password-stdin", "h", "1", "u"};

class password_test : public scratch_test {
 protected:
  void SetUp() override {
    scratch_test::SetUp();
    if (HasFatalFailure()) return;
    write_file(accounts(), encode_accounts(listed));
    before = read_file(accounts());
  }
  std::vector<plain_account> stored() { return decode_accounts(read_file(accounts())); }
  // The list with the account that add_reading adds.
  static std::vector<plain_account> added_with(const std::string& password) {
    std::vector<plain_account> accounts = listed;
    accounts.push_back({"h", 1, "u", password, 0});
    return accounts;
  }
  std::string before;
};

// A line piped in, and what becomes of it.
struct piped_case {
  const char* name;
  std::string input;
  std::optional<std::string> stored;  // the password added, or none where refused
  std::string output = "";            // the refusal
  std::string left = "";              // what the run must leave of its input
  std::vector<std::string> args = add_reading;
  milliseconds pause{0};  // a slow pipe: a byte at a time, this apart
};
void PrintTo(const piped_case& c, std::ostream* out) {
  *out << c.name;
}

class piped_cases : public password_test, public ::testing::WithParamInterface<piped_case> {};

TEST_P(piped_cases, store_the_first_line_or_refuse_it_and_read_no_further) {
  const piped_case& c = GetParam();
  run_options piped;
  piped.input = c.input;
  piped.input_pause = c.pause;
  piped.capture_errors = true;
  const run_result result = run_tool(dir, c.args, piped);
  EXPECT_EQ(result.input_left, c.left);
  EXPECT_EQ(result.errors, "");
  if (c.stored) {
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(stored(), added_with(*c.stored));
  } else {
    EXPECT_EQ(result.output, console_text(c.output));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(read_file(accounts()), before);
  }
  EXPECT_EQ(entries_but_the_lock(), std::vector<std::string>{"accounts"});
}

const std::string long_line(5000, 'x');

// What a pipe gives is stored as its bytes on POSIX. On Windows it is taken as bytes of the
// ANSI code page (1252 in the suite), which would read UTF-8 as other characters: bytes above
// 127 are refused there, and a byte-order mark always.
#ifdef _WIN32
constexpr bool any_byte_is_stored = false;
#else
constexpr bool any_byte_is_stored = true;
#endif
std::optional<std::string> on_posix(const std::string& password) {
  return any_byte_is_stored ? std::optional<std::string>(password) : std::nullopt;
}

INSTANTIATE_TEST_SUITE_P(
    lines, piped_cases,
    ::testing::Values(
        piped_case{"line_end", "pw\n", "pw"}, piped_case{"cr_lf", "pw\r\n", "pw"},
        piped_case{"no_line_end", "pw", "pw"}, piped_case{"empty_line", "\n", ""},
        piped_case{"empty_cr_lf_line", "\r\n", ""},
        piped_case{"nothing", "", std::nullopt, expected_message::no_password},
        piped_case{"a_cr_inside_is_kept", "p\rw\n", "p\rw"},
        piped_case{"a_cr_at_the_end_without_a_line_end_is_kept", "pw\r", "pw\r"},
        piped_case{"blanks_are_kept", " p w \t\n", " p w \t"},
        piped_case{"49_bytes", std::string(49, 'p') + "\n", std::string(49, 'p')},
        piped_case{"49_bytes_and_cr_lf", std::string(49, 'p') + "\r\n", std::string(49, 'p')},
        piped_case{"50_bytes", std::string(50, 'p') + "\n", std::nullopt,
                   expected_message::password_too_long},
        piped_case{"zero_byte", std::string("p\0w\n", 4), std::nullopt,
                   expected_message::unsupported_characters},
        piped_case{"zero_byte_alone", std::string("\0", 1), std::nullopt,
                   expected_message::unsupported_characters},
        piped_case{"second_line_is_not_read", "pw\nsecond\n", "pw", "", "second\n"},
        piped_case{"a_long_line_is_read_to_its_end_and_no_further", long_line + "\nnext\n",
                   std::nullopt, expected_message::password_too_long, "next\n"},
        piped_case{"slow_pipe", "pw\nnext", "pw", "", "next", add_reading, milliseconds(150)},
        piped_case{"slow_pipe_without_line_end", "pw", "pw", "", "", add_reading,
                   milliseconds(150)},
        piped_case{"utf8", "gr\xc3\xbc\xc3\x9f\n", on_posix("gr\xc3\xbc\xc3\x9f"),
                   expected_message::unsupported_characters},
        piped_case{"code_page_byte", "caf\xe9\n", on_posix("caf\xe9"),
                   expected_message::unsupported_characters},
        piped_case{"byte_128", "p\x80w\n", on_posix("p\x80w"),
                   expected_message::unsupported_characters},
        piped_case{"byte_order_mark", "\xef\xbb\xbfpw\r\n", on_posix("\xef\xbb\xbfpw"),
                   expected_message::unsupported_characters},
        // Where a value before the password is refused, the run goes on as it always has:
        // the input is not read.
        piped_case{"port_refused_first_and_nothing_read",
                   "pw\n",
                   std::nullopt,
                   expected_message::unvalid_port,
                   "pw\n",
                   {"add", "--password-stdin", "h", "x", "u"}},
        // Until --password-stdin, this stored a server of that name.
        piped_case{"the_old_form_that_began_with_the_option",
                   "pw\n",
                   std::nullopt,
                   expected_message::unvalid_port,
                   "pw\n",
                   {"add", "--password-stdin", "110", "u", "p"}},
        piped_case{"limit_refused_first_and_nothing_read",
                   "pw\n",
                   std::nullopt,
                   expected_message::unvalid_limit,
                   "pw\n",
                   {"add", "--password-stdin", "h", "1", "u", "y"}},
        piped_case{"server_too_long_and_nothing_read",
                   "pw\n",
                   std::nullopt,
                   expected_message::server_too_long,
                   "pw\n",
                   {"add", "--password-stdin", std::string(50, 's'), "1", "u"}},
        piped_case{"user_too_long_and_nothing_read",
                   "pw\n",
                   std::nullopt,
                   expected_message::user_too_long,
                   "pw\n",
                   {"add", "--password-stdin", "h", "1", std::string(50, 'u')}},
        // Unsupported characters come after the password in the order: it is read.
        piped_case{"a_server_that_cannot_be_stored_after_the_password_is_read",
                   "pw\nnext\n",
                   std::nullopt,
                   expected_message::unsupported_characters,
                   "next\n",
                   {"add", "--password-stdin", "h\xd6", "1", "u"}},
        piped_case{"password_without_a_user",
                   "pw\n",
                   std::nullopt,
                   expected_message::password_needs_user,
                   "",
                   {"add", "--password-stdin", "h", "1", ""}},
        piped_case{"change_not_listed",
                   "pw\n",
                   std::nullopt,
                   expected_message::not_present,
                   "",
                   {"change", "--password-stdin", "h", "1", "u"}},
        piped_case{"change_with_nothing",
                   "",
                   std::nullopt,
                   expected_message::no_password,
                   "",
                   {"change", "--password-stdin", "mail.example.org", "110", "alice"}}),
    case_name{});

// add says "Account already present" with exit status 0: the table's refusals are status 1.
TEST_F(password_test, an_account_already_present_is_told_with_status_0) {
  run_options piped;
  piped.input = "pw\n";
  const run_result result =
      run_tool(dir, {"add", "--password-stdin", "MAIL.example.org", "110", "Alice"}, piped);
  EXPECT_EQ(result.output, console_text(expected_message::already_present));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(read_file(accounts()), before);
}

TEST_F(password_test, change_takes_the_piped_password_and_keeps_the_listed_limit) {
  run_options piped;
  piped.input = "new pass\r\nnext\r\n";
  const run_result result =
      run_tool(dir, {"change", "--password-stdin", "MAIL.example.org", "110", "alice"}, piped);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.input_left, "next\r\n");
  EXPECT_EQ(stored(),
            (std::vector<plain_account>{{"MAIL.example.org", 110, "alice", "new pass", 20}}));
}

// Nothing to read is told before anything about the file; the password's own refusals come
// in their place, after the file is read.
TEST_F(password_test, no_password_comes_before_the_file_and_too_long_after_it) {
  fs::remove(accounts());
  fs::create_directory(accounts());
  run_options nothing;
  nothing.input = "";
  nothing.capture_errors = true;
  const run_result unread = run_tool(dir, add_reading, nothing);
  EXPECT_EQ(unread.output, console_text(expected_message::no_password));
  EXPECT_EQ(unread.errors, "");  // input that ended is no failure of the system's
  EXPECT_EQ(unread.exit_status, 1);
  run_options too_long = nothing;
  too_long.input = std::string(50, 'p') + "\n";
  const run_result refused = run_tool(dir, add_reading, too_long);
  EXPECT_EQ(refused.output, console_text(expected_message::cannot_read));
  EXPECT_EQ(refused.errors, console_text(expected_line("accounts", expected_reason::not_regular)));
  EXPECT_EQ(refused.exit_status, 1);
}

#ifndef _WIN32
// Input that cannot be read is no password either, and standard error says why.
TEST_F(password_test, input_that_cannot_be_read_is_told_on_standard_error) {
  run_options folder;
  folder.input_path = dir.string();
  folder.capture_errors = true;
  const run_result result = run_tool(dir, add_reading, folder);
  EXPECT_EQ(result.output, expected_message::no_password);
  EXPECT_EQ(result.errors, "quorvexcfg: standard input: Is a directory\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(read_file(accounts()), before);
}

// A typed password leaves nothing behind in the memory it held once it goes. The memory is
// read as the system holds it (/proc/self/mem), not through the object that has gone.
TEST(typed_password, is_cleared_when_it_goes) {
  const descriptor memory(open("/proc/self/mem", O_RDONLY | O_CLOEXEC));
  if (!memory.is_open()) GTEST_SKIP() << "needs /proc/self/mem";
  std::optional<typed_password> held;
  held.emplace();
  const std::string_view secret = "TopSecret1";
  std::copy(secret.begin(), secret.end(), held->bytes.begin());
  held->length = secret.size();
  const auto at = reinterpret_cast<std::uintptr_t>(held->bytes.data());
  std::array<char, typed_password::room> seen{};
  ASSERT_EQ(pread(memory.get(), seen.data(), seen.size(), static_cast<off_t>(at)),
            static_cast<ssize_t>(seen.size()));
  ASSERT_EQ(std::string_view(seen.data(), secret.size()), secret);  // the reading sees it
  held.reset();
  ASSERT_EQ(pread(memory.get(), seen.data(), seen.size(), static_cast<off_t>(at)),
            static_cast<ssize_t>(seen.size()));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), '\0'), static_cast<std::ptrdiff_t>(seen.size()));
}

// Text as a terminal shows it: each line end as CR LF.
std::string on_terminal(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\n') shown += '\r';
    shown += c;
  }
  return shown;
}

// A pseudo-terminal as a user's: the tool is started in a session of its own with the
// terminal as its controlling one, and the test types into it and reads what it shows.
class prompt_test : public password_test {
 protected:
  running_tool start(const std::vector<std::string>& args, run_options options = {}) {
    options.controlling_terminal = true;
    options.time_limit = std::chrono::seconds(30);
    running_tool tool = start_tool(dir, args, options);
    // A second hold on the terminal, so that its mode can be read once the run has ended.
    terminal = dup(static_cast<int>(tool.output));
    return tool;
  }
  void TearDown() override {
    if (terminal >= 0) close(terminal);
    password_test::TearDown();
  }

  // Reads what the terminal shows until it has shown text, for up to ten seconds.
  bool wait_for(const running_tool& tool, const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shown.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= until) return false;
      pollfd readable{static_cast<int>(tool.output), POLLIN, 0};
      if (poll(&readable, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t got = read(static_cast<int>(tool.output), buffer, sizeof buffer);
      if (got <= 0) return false;
      shown.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }
  void type(const running_tool& tool, std::string_view keys) {
    ASSERT_EQ(write(static_cast<int>(tool.output), keys.data(), keys.size()),
              static_cast<ssize_t>(keys.size()));
  }
  // Types these lines at the two prompts, each once it shows.
  void answer(const running_tool& tool, std::string_view first, std::string_view second) {
    ASSERT_TRUE(wait_for(tool, "Password: ")) << shown;
    type(tool, first);
    ASSERT_TRUE(wait_for(tool, "Retype password: ")) << shown;
    type(tool, second);
  }
  run_result finish(running_tool& tool) {
    run_result result = finish_tool(tool);
    shown += result.output;
    return result;
  }
  // Whether the terminal echoes what is typed, as `stty -a` shows it (echo or -echo).
  bool echoes() const {
    termios mode{};
    EXPECT_EQ(tcgetattr(terminal, &mode), 0);
    return (mode.c_lflag & ECHO) != 0;
  }

  int terminal = -1;
  std::string shown;  // all that the terminal has shown
};

// The password is typed twice, neither shown; the prompts go to the terminal, not stdout,
// which here is the terminal too: it shows the prompts and line ends, and nothing else.
TEST_F(prompt_test, the_password_typed_twice_is_stored_and_never_shown) {
  running_tool tool = start(add_reading);
  ASSERT_NO_FATAL_FAILURE(answer(tool, "TopSecret1\r", "TopSecret1\r"));
  const run_result result = finish(tool);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(shown, "Password: \r\nRetype password: \r\n");
  EXPECT_TRUE(echoes());
  EXPECT_EQ(stored(), added_with("TopSecret1"));
}

TEST_F(prompt_test, prompts_go_to_the_terminal_when_stdout_is_a_pipe) {
  // The tool's stdout is the terminal here; a wrapper sends it into a file instead.
  const fs::path out = dir / "out";
  run_options into_file;
  into_file.wrapper = {"/bin/sh", "-c", "\"$@\" > " + out.string(), "sh"};
  running_tool tool = start(add_reading, into_file);
  ASSERT_NO_FATAL_FAILURE(answer(tool, "pw\r", "other\r"));
  const run_result result = finish(tool);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(read_file(out), expected_message::passwords_differ);
  EXPECT_EQ(shown, "Password: \r\nRetype password: \r\n");
  EXPECT_TRUE(echoes());
  EXPECT_EQ(read_file(accounts()), before);
}

// Two lines that differ, and input that ends at a prompt (Ctrl-D): nothing is stored, and the
// terminal echoes again.
TEST_F(prompt_test, a_mismatch_or_the_end_of_input_stores_nothing_and_echo_comes_back) {
  const struct {
    std::vector<std::string> keys;
    std::string output;
  } cases[] = {
      {{"one\r", "two\r"}, expected_message::passwords_differ},
      {{"one\r", "\x04"}, expected_message::passwords_differ},
      {{"\x04"}, expected_message::no_password},
  };
  for (const auto& c : cases) {
    shown.clear();
    running_tool tool = start(add_reading);
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      ASSERT_TRUE(wait_for(tool, i == 0 ? "Password: " : "Retype password: ")) << shown;
      type(tool, c.keys[i]);
    }
    const run_result result = finish(tool);
    EXPECT_EQ(result.exit_status, 1) << c.output;
    EXPECT_TRUE(shown.ends_with(on_terminal(c.output))) << shown;
    EXPECT_EQ(shown.find("one"), std::string::npos) << shown;
    EXPECT_TRUE(echoes()) << c.output;
    close(terminal);
    terminal = -1;
    EXPECT_EQ(read_file(accounts()), before);
  }
}

// What was typed before the prompt showed (here while a shell waits before it starts the
// tool) was echoed, and is no part of the answer: the password is what is typed after it.
TEST_F(prompt_test, what_was_typed_before_the_prompt_is_not_the_password) {
  run_options late;
  late.wrapper = {"/bin/sh", "-c", "echo starting; sleep 0.5; exec \"$@\"", "sh"};
  running_tool tool = start(add_reading, late);
  ASSERT_TRUE(wait_for(tool, "starting\r\n")) << shown;
  type(tool, "early\r");
  ASSERT_NO_FATAL_FAILURE(answer(tool, "pw\r", "pw\r"));
  const run_result result = finish(tool);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(shown, "starting\r\nearly\r\nPassword: \r\nRetype password: \r\n");
  EXPECT_TRUE(echoes());
  EXPECT_EQ(stored(), added_with("pw"));
}

// Ctrl-C at either prompt, and a kill (SIGTERM, SIGHUP) while it waits: the run ends as the
// signal ends it, with the terminal as it was. SIGKILL cannot be caught: the terminal is left
// without echo, which quorvexcfg(1) tells to mend with `stty sane` (and which shows that this test
// would see a terminal left so).
TEST_F(prompt_test, every_way_out_puts_echo_back_but_sigkill) {
  const struct {
    const char* name;
    const char* prompt;
    int signal;         // sent with kill, or 0 where typed
    const char* typed;  // Ctrl-C
    bool echo_after;
  } cases[] = {
      {"ctrl_c_at_the_first_prompt", "Password: ", 0, "\x03", true},
      {"ctrl_c_at_the_second_prompt", "Retype password: ", 0, "\x03", true},
      {"sigterm", "Password: ", SIGTERM, "", true},
      {"sighup", "Retype password: ", SIGHUP, "", true},
      {"sigquit", "Password: ", SIGQUIT, "", true},
      {"sigkill", "Password: ", SIGKILL, "", false},
  };
  for (const auto& c : cases) {
    shown.clear();
    running_tool tool = start(add_reading);
    ASSERT_TRUE(wait_for(tool, "Password: ")) << c.name;
    if (std::string_view(c.prompt) != "Password: ") {
      type(tool, "pw\r");
      ASSERT_TRUE(wait_for(tool, c.prompt)) << c.name;
    }
    if (c.signal != 0) {
      kill(static_cast<pid_t>(tool.process), c.signal);
    } else {
      type(tool, c.typed);
    }
    const run_result result = finish(tool);
    EXPECT_EQ(result.exit_status, 128 + (c.signal != 0 ? c.signal : SIGINT)) << c.name;
    EXPECT_EQ(echoes(), c.echo_after) << c.name;
    close(terminal);
    terminal = -1;
    EXPECT_EQ(read_file(accounts()), before) << c.name;
  }
}

// Every signal whose default action ends a process, sent while the prompt waits: the run ends
// as that signal ends it, with echo back and nothing stored. SIGPIPE and SIGXFSZ, which the
// run ignores for its writes, end it too, as nothing at the prompt writes where they come from.
struct ending_signal {
  int number;
};
void PrintTo(const ending_signal& s, std::ostream* out) {
  *out << s.number;
}
std::string signal_name(const ::testing::TestParamInfo<ending_signal>& info) {
  const int number = info.param.number;
  if (number >= SIGRTMIN) return "RTMIN_plus_" + std::to_string(number - SIGRTMIN);
  return sigabbrev_np(number);
}
std::vector<ending_signal> signals_that_end_a_process() {
  std::vector<ending_signal> signals;
  for (const int number :
       {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
        SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
        SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS}) {
    signals.push_back({number});
  }
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) signals.push_back({number});
  return signals;
}

class prompt_signal_test : public prompt_test,
                           public ::testing::WithParamInterface<ending_signal> {};

TEST_P(prompt_signal_test, ends_the_run_as_the_signal_does_with_echo_back) {
  const int number = GetParam().number;
  running_tool tool = start(add_reading);
  ASSERT_TRUE(wait_for(tool, "Password: ")) << shown;
  ASSERT_FALSE(echoes());
  ASSERT_EQ(kill(static_cast<pid_t>(tool.process), number), 0);
  const run_result result = finish(tool);
  EXPECT_EQ(result.exit_status, 128 + number);
  EXPECT_TRUE(echoes());
  EXPECT_EQ(shown, "Password: ");
  EXPECT_EQ(read_file(accounts()), before);
  EXPECT_EQ(entries_but_the_lock(), std::vector<std::string>{"accounts"});  // no core file
}

INSTANTIATE_TEST_SUITE_P(signals, prompt_signal_test,
                         ::testing::ValuesIn(signals_that_end_a_process()), signal_name);

// Once the prompt is done, the run ignores SIGXFSZ again: a write over the file-size limit
// fails and is told, instead of ending the run with a temporary file left behind.
TEST_F(prompt_test, after_the_prompt_a_write_over_the_size_limit_fails_and_is_told) {
  run_options limited;
  limited.file_size_limit = 200;
  running_tool tool = start(add_reading, limited);
  ASSERT_NO_FATAL_FAILURE(answer(tool, "pw\r", "pw\r"));
  const run_result result = finish(tool);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(with_random_names_hidden(shown),
            "Password: \r\nRetype password: \r\n" +
                on_terminal(expected_message::cannot_write +
                            expected_line("accounts.tmp-*", "File too large")));
  EXPECT_TRUE(echoes());
  EXPECT_EQ(read_file(accounts()), before);
  EXPECT_EQ(entries_but_the_lock(), std::vector<std::string>{"accounts"});
}

// A signal that whoever started the run ignores (nohup ignores SIGHUP) stays ignored while
// the prompt waits: the run goes on, and stores what is then typed.
TEST_F(prompt_test, a_signal_ignored_by_whoever_started_the_run_stays_ignored) {
  run_options ignoring;
  ignoring.wrapper = {"/bin/sh", "-c", "trap '' HUP; exec \"$@\"", "sh"};
  running_tool tool = start(add_reading, ignoring);
  ASSERT_TRUE(wait_for(tool, "Password: ")) << shown;
  ASSERT_EQ(kill(static_cast<pid_t>(tool.process), SIGHUP), 0);
  type(tool, "pw\r");
  ASSERT_TRUE(wait_for(tool, "Retype password: ")) << shown;
  type(tool, "pw\r");
  EXPECT_EQ(finish(tool).exit_status, 0);
  EXPECT_TRUE(echoes());
  EXPECT_EQ(stored(), added_with("pw"));
}

// The tool run from a shell that then reads a line from the terminal, for up to seconds, and
// shows it: what the run left there for the shell.
run_options in_a_shell_that_reads_on(int seconds) {
  run_options in_shell;
  in_shell.wrapper = {"/bin/bash", "-c",
                      "\"$@\"; echo \"status $?\"; IFS= read -r -t " + std::to_string(seconds) +
                          " left; echo \"left [$left]\"",
                      "bash"};
  return in_shell;
}

// What is typed ahead past the second line is dropped, not left for the shell to run: the
// shell that started the tool reads nothing after it.
TEST_F(prompt_test, nothing_typed_ahead_is_left_for_the_shell) {
  running_tool tool = start(add_reading, in_a_shell_that_reads_on(2));
  ASSERT_TRUE(wait_for(tool, "Password: ")) << shown;
  type(tool, "pw\rpw\recho ran\r");
  ASSERT_TRUE(wait_for(tool, "status 0")) << shown;
  const run_result result = finish(tool);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_NE(shown.find("left []"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("echo ran"), std::string::npos) << shown;
  EXPECT_EQ(stored(), added_with("pw"));
}

// A password half typed when a signal ends the run (timeout(1) sends SIGTERM) is not left
// for the shell, which would show it once echo is back, run it and keep it in its history.
TEST_F(prompt_test, a_signal_that_ends_the_run_leaves_nothing_typed_for_the_shell) {
  for (const int number : {SIGTERM, SIGALRM}) {
    shown.clear();
    running_tool tool = start(add_reading, in_a_shell_that_reads_on(5));
    ASSERT_TRUE(wait_for(tool, "Password: ")) << shown;
    type(tool, "half");
    // Echo is off: nothing shows when the terminal has taken the keys.
    std::this_thread::sleep_for(milliseconds(200));
    const long process = wrapped_process(tool);
    ASSERT_GT(process, 0);
    ASSERT_EQ(kill(static_cast<pid_t>(process), number), 0);
    ASSERT_TRUE(wait_for(tool, "status " + std::to_string(128 + number))) << shown;
    type(tool, "\r");
    ASSERT_TRUE(wait_for(tool, "]")) << shown;
    finish(tool);
    EXPECT_NE(shown.find("left []"), std::string::npos) << sigabbrev_np(number) << ": " << shown;
    EXPECT_EQ(shown.find("half"), std::string::npos) << sigabbrev_np(number) << ": " << shown;
    EXPECT_EQ(read_file(accounts()), before);
    close(terminal);
    terminal = -1;
  }
}

// Ctrl-Z at the prompt stops the run with the terminal as it was, for the shell; fg brings
// it back with echo off again, and the password is then typed as before. bash with job
// control (set -m) runs the tool as a job of its own, as an interactive shell does.
TEST_F(prompt_test, ctrl_z_gives_echo_back_while_stopped_and_fg_takes_it_away_again) {
  run_options in_shell;
  in_shell.wrapper = {"/bin/bash", "-c",
                      "set -m; \"$@\"; echo \"stopped $?\"; stty -a | grep -ow -- '-\\?echo'; "
                      "fg >/dev/null; echo \"ended $?\"",
                      "bash"};
  running_tool tool = start(add_reading, in_shell);
  ASSERT_TRUE(wait_for(tool, "Password: ")) << shown;
  EXPECT_FALSE(echoes());
  type(tool, "\x1a");
  ASSERT_TRUE(wait_for(tool, "stopped 148")) << shown;
  ASSERT_TRUE(wait_for(tool, "echo\r\n")) << shown;
  EXPECT_EQ(shown.find("-echo"), std::string::npos) << shown;
  // Once continued, the run turns echo off again before it reads on.
  for (int wait = 0; wait < 500 && echoes(); ++wait) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_FALSE(echoes());
  type(tool, "pw\r");
  ASSERT_TRUE(wait_for(tool, "Retype password: ")) << shown;
  type(tool, "pw\r");
  ASSERT_TRUE(wait_for(tool, "ended 0")) << shown;
  const run_result result = finish(tool);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(shown.find("pw"), std::string::npos) << shown;
  EXPECT_TRUE(echoes());
  EXPECT_EQ(stored(), added_with("pw"));
}

// The file is neither held nor locked while a person types: another run's add goes through
// meanwhile, and both accounts are listed in the end.
TEST_F(prompt_test, the_lock_is_not_held_while_the_prompt_waits) {
  running_tool tool = start(add_reading);
  ASSERT_TRUE(wait_for(tool, "Password: ")) << shown;
  const auto started = std::chrono::steady_clock::now();
  const run_result other = run_tool(dir, {"add", "other.example", "2", "v", "q"});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(other.output, "");
  EXPECT_EQ(other.exit_status, 0);
  type(tool, "pw\r");
  ASSERT_TRUE(wait_for(tool, "Retype password: ")) << shown;
  type(tool, "pw\r");
  EXPECT_EQ(finish(tool).exit_status, 0);
  std::vector<plain_account> expected = listed;
  expected.push_back({"other.example", 2, "v", "q", 0});
  expected.push_back({"h", 1, "u", "pw", 0});
  EXPECT_EQ(stored(), expected);
}

// As root is advised to change a user's list: runuser, with a terminal of its own that it
// relays to root's, leaves it to the program, which asks there, as that user, and writes the
// list as theirs.
TEST_F(prompt_test, runuser_asks_at_the_terminal_for_the_user) {
  const char* const runuser = "/usr/sbin/runuser";
  if (geteuid() != 0 || !fs::exists(runuser)) GTEST_SKIP() << "needs root and runuser";
  if (const fs::path closed = closed_to_others(dir); !closed.empty()) {
    GTEST_SKIP() << closed << " is closed to the user this test acts as";
  }
  // Debian's daemon, a user of its own (nobody's files are the overflow user's, which the
  // tool trusts for no one).
  constexpr uid_t daemon_user = 1;
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  const fs::path tool = dir / "quorvexcfg";
  fs::copy_file(QUORVEXCFG_PATH, tool);
  const fs::path home = dir / "home";
  fs::create_directory(home);
  write_file(home / "accounts", before);
  ASSERT_EQ(chmod((home / "accounts").c_str(), 0600), 0);
  ASSERT_EQ(chown(home.c_str(), daemon_user, daemon_user), 0);
  ASSERT_EQ(chown((home / "accounts").c_str(), daemon_user, daemon_user), 0);
  run_options as_user;
  as_user.program = tool.string();
  as_user.wrapper = {"/bin/sh", "-c", "cd home && exec \"$@\"", "sh", runuser, "--pty", "-u",
                     "daemon",  "--"};
  running_tool run = start(add_reading, as_user);
  ASSERT_NO_FATAL_FAILURE(answer(run, "TopSecret1\r", "TopSecret1\r"));
  EXPECT_EQ(finish(run).exit_status, 0);
  EXPECT_EQ(shown, "Password: \r\nRetype password: \r\n");
  EXPECT_TRUE(echoes());
  EXPECT_EQ(decode_accounts(read_file(home / "accounts")), added_with("TopSecret1"));
  struct stat status {};
  ASSERT_EQ(stat((home / "accounts").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, daemon_user);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
}

// What a process of a user gets of another process of theirs, pid: whether it may attach
// to it, copy its descriptor 0 (pidfd_getfd) and see where that descriptor leads through
// /proc, each as the error it met ("ok" where it got it). A run started as a user from root's
// terminal holds root's terminal there.
std::string what_the_user_gets_of(long user, pid_t pid) {
  int report[2];
  if (pipe(report) != 0) return "no pipe";
  const pid_t prober = fork();
  if (prober == 0) {
    close(report[0]);
    const gid_t group = static_cast<gid_t>(user);
    if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(static_cast<uid_t>(user)) != 0) {
      _exit(1);
    }
    const auto outcome = [](bool got) { return got ? std::string("ok") : strerrorname_np(errno); };
    std::string got = "attach " + outcome(ptrace(PTRACE_SEIZE, pid, 0, 0) == 0);
    const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    const int copy = process < 0 ? -1 : static_cast<int>(syscall(SYS_pidfd_getfd, process, 0, 0));
    got += ", take 0 " + outcome(copy >= 0);
    const std::string fd0 = "/proc/" + std::to_string(pid) + "/fd/0";
    char target[64];
    got += ", look at 0 " + outcome(readlink(fd0.c_str(), target, sizeof target) >= 0);
    if (write(report[1], got.data(), got.size()) < 0) _exit(1);
    _exit(0);
  }
  close(report[1]);
  std::string got;
  char buffer[256];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) {
    got.append(buffer, static_cast<std::size_t>(n));
  }
  close(report[0]);
  int status = 0;
  waitpid(prober, &status, 0);
  return got;
}

// On a terminal the run keeps itself from processes of its own user: while it asks for the
// password, and while it waits for another run's lock, none of them may attach to it or take
// its terminal, which root's `runuser -u USER` would otherwise hand them. A process of the
// same user that does not keep itself so (sleep) shows that they could.
TEST_F(prompt_test, a_process_of_the_same_user_cannot_take_its_terminal) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as a user";
  constexpr long user = 4201;
  ASSERT_EQ(chown(dir.c_str(), user, user), 0);
  ASSERT_EQ(chown(accounts().c_str(), user, user), 0);
  ASSERT_EQ(chmod(accounts().c_str(), 0600), 0);
  if (const fs::path closed = closed_to_others(dir); !closed.empty()) {
    GTEST_SKIP() << closed << " is closed to the user this test acts as";
  }
  run_options as_user;
  as_user.user = user;
  as_user.program = "/bin/sleep";
  running_tool sleeper = start({"5"}, as_user);
  const fs::path name = "/proc/" + std::to_string(sleeper.process) + "/comm";
  for (int wait = 0; wait < 500 && read_file(name) != "sleep\n"; ++wait) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  const std::string dumpable = what_the_user_gets_of(user, static_cast<pid_t>(sleeper.process));
  kill_tool(sleeper);
  finish_tool(sleeper);
  close(terminal);
  terminal = -1;
  if (dumpable != "attach ok, take 0 ok, look at 0 ok") {
    GTEST_SKIP() << "this system keeps even a dumpable process from its user: " << dumpable;
  }
  const std::string kept = "attach EPERM, take 0 EPERM, look at 0 EACCES";
  as_user.program = QUORVEXCFG_PATH;
  {
    shown.clear();
    running_tool run = start(add_reading, as_user);
    ASSERT_TRUE(wait_for(run, "Password: ")) << shown;
    EXPECT_EQ(what_the_user_gets_of(user, static_cast<pid_t>(run.process)), kept) << "prompt";
    type(run, "\x03");
    EXPECT_EQ(finish(run).exit_status, 128 + SIGINT);
    close(terminal);
    terminal = -1;
  }
  // Waiting for the lock, with the terminal as every standard descriptor, as standard error
  // alone, or as none of them but still the session's (root's `echo pw | runuser ... | cat`):
  // /dev/tty opens it for whoever acts as the run.
  for (const char* const redirected :
       {"", "</dev/null >/dev/null", "</dev/null >/dev/null 2>/dev/null"}) {
    const int held = open(accounts().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    run_options waiting = as_user;
    waiting.wrapper = {"/bin/sh", "-c", std::string("exec \"$@\" ") + redirected, "sh"};
    running_tool run = start({"add", "h", "1", "u", "p"}, waiting);
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(what_the_user_gets_of(user, static_cast<pid_t>(run.process)), kept) << redirected;
    close(held);
    EXPECT_EQ(finish(run).exit_status, 0) << redirected;
    close(terminal);
    terminal = -1;
    EXPECT_EQ(stored(), added_with("p")) << redirected;
    write_file(accounts(), before);
  }
}

// Where a value before the password is refused, nothing is asked.
TEST_F(prompt_test, a_refused_port_asks_nothing) {
  running_tool tool = start({"add", "--password-stdin", "h", "x", "u"});
  const run_result result = finish(tool);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(shown, on_terminal(expected_message::unvalid_port));
  EXPECT_TRUE(echoes());
}
#endif

}  // namespace
