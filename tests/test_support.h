// Helpers shared by the tests: scratch directories, whole files, and runs of the real tool.
#ifndef QUORVEXCFG_TEST_SUPPORT_H
#define QUORVEXCFG_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "email_data.h"

namespace fs = std::filesystem;

// Names a parameterised case by its `name` member.
struct case_name {
  template <class T>
  std::string operator()(const ::testing::TestParamInfo<T>& case_info) const {
    return case_info.param.name;
  }
};

// A new, empty directory under the system's temporary folder whose name no other run can
// take, named after name; empty when it cannot be made.
fs::path make_scratch_directory(const std::string& name);

// The first folder above path that other users may not pass through (POSIX), or none: the
// tests that act as other users need every one open.
fs::path closed_to_others(const fs::path& path);

// Why the tests in scratch directories cannot pass as the user running them, or empty where
// they can: as the overflow user (POSIX), whom the tool trusts with nothing of its own, a
// scratch directory of theirs vouches for nothing, so they skip, saying so.
std::string why_scratch_tests_cannot_pass();

// Sets the file mode mask that the tests make their files and folders under, and that the
// runs of the tool they start inherit unless a test sets its own: 022 on POSIX, whatever the
// developer's. Under 002 every folder a test makes could be written by its group, which the
// tool rightly takes for others', and the list would be refused.
void use_the_usual_file_mode_mask();

// Every test in such a fixture starts in a fresh, empty directory of its own.
class scratch_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  fs::path accounts() const { return dir / "accounts"; }
  // The names in the directory, sorted: shows a left-over temporary file.
  std::vector<std::string> entries() const;
  // The same without the lock file that add and remove keep beside the list on Windows.
  // Elsewhere the file itself is locked, and a lock file is one too many.
  std::vector<std::string> entries_but_the_lock() const;
  fs::path dir;
};

// Which of the calls named call in a trace of strace's is the first whose line holds text,
// counted from 1; 0 where none does.
int occurrence_in_trace(const std::string& trace, const std::string& call, const std::string& text);

// Whether a name is one that a run gives its temporary file: "accounts.tmp-" and 16
// lower-case hexadecimal digits (on Windows, "accounts.tmp").
bool is_temporary_name(const std::string& name);

// text with the 16 random digits of each name that a run gave its own file beside the list
// ("accounts.tmp-" and 16 hexadecimal digits) shown as "*": "accounts.tmp-*".
std::string with_random_names_hidden(const std::string& text);

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& folder);

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& bytes);

// A field's text, up to its first zero byte.
std::string field_string(const text_field& field);
// The characters from first on, count of them.
std::string all_characters_from(int first, int count);

email_data make_account(std::string_view server, std::int32_t port, std::string_view user,
                        std::string_view password, std::int32_t limit);

// An account as plain values, for the reference coder below.
struct plain_account {
  std::string server;
  std::int32_t port = 0;
  std::string user;
  std::string password;
  std::int32_t limit = 0;
  bool operator==(const plain_account&) const = default;
};
std::ostream& operator<<(std::ostream& out, const plain_account& account);

// The accounts file as quorvexcfg-accounts(5) describes it, written afresh from that text alone so
// that the tool's own code is checked against the documented format, not against itself. Filler
// counts up from 32. An account with a password and an empty user name, which the tool never
// stores, fails the test that asks for it.
std::string encode_accounts(const std::vector<plain_account>& accounts);
// The same with the tool's own filler: for every record, srand(second), then one rand()
// % 94 + 32 per filler byte.
std::string encode_accounts_in_second(const std::vector<plain_account>& accounts, unsigned second);
std::vector<plain_account> decode_accounts(const std::string& bytes);

// The stored bytes of one account as a broken file may hold it, its server and user fields
// full with no zero byte: they restore to 50 times server_letter and user_letter.
std::string encode_with_full_names(const plain_account& account, char server_letter,
                                   char user_letter);

// A list of count accounts: host0.example to host<count-1>.example, port 110, user "user",
// password "pw", and the number as the limit.
std::vector<plain_account> numbered_accounts(int count);

// The records that a file's bytes hold, whole ones only.
std::vector<stored_record> records_of(const std::string& stored);

// What write puts in a file, read back whole; the file must show no write error.
std::string written_by(const std::function<void(std::FILE*)>& write);

// The listing that show prints for the accounts, as quorvexcfg(1) gives it.
std::string listing(const std::vector<plain_account>& accounts);

// Text as the tool's stdout carries it: the C library turns line ends into CR LF on Windows.
std::string console_text(const std::string& text);

struct run_options {
  std::string program = QUORVEXCFG_PATH;  // the build of the tool to run
  std::string stdout_path;                // instead of capturing: where stdout goes
  long file_size_limit = -1;              // bytes a run may write to one file, or no limit
  std::vector<std::string> wrapper;       // a program that runs the tool, with its arguments
  // Windows only: the arguments are UTF-8 text that the tool gets as typed, in wide
  // characters, as from a shell; otherwise they are bytes of the ANSI code page.
  bool typed_as_text = false;
  // Windows only: the whole command line after the program's name, as a shell hands it
  // over (UTF-8), instead of the arguments quoted one by one.
  std::string command_line_tail;
  // Standard input: a pipe that holds these bytes and then ends, or where there are none the
  // null device, so that no run waits at the terminal the tests were started from.
  std::optional<std::string> input;
  std::chrono::milliseconds input_pause{0};  // then the bytes come one at a time, this apart
  bool capture_errors = false;               // standard error kept in run_result::errors
  std::string stderr_path;                   // standard error opened there instead
  bool stderr_read_only = false;             // opened for reading only, as 2</dev/null
  bool errors_to_stdout = false;             // standard error where stdout goes, as 2>&1
  // Windows only: standard input, or standard output (then not captured), the console that
  // the tests run in, instead of a pipe.
  bool console_input = false;
  bool console_output = false;
  // The rest is for POSIX only.
  long user = -1;  // run as this user, with group and groups, instead of oneself
  long group = -1;
  std::vector<long> groups;
  bool close_stdout = false;  // start the tool with descriptor 1 closed
  bool close_stderr = false;  // and descriptor 2
  std::string input_path;     // standard input opened from there instead
  // A session of its own whose controlling terminal is a new pseudo-terminal, in the mode a
  // user's terminal starts in, as standard input, output and error: output is then the
  // terminal's other side, read for what it shows and written to for what is typed.
  bool controlling_terminal = false;
  bool stdout_terminal = false;             // stdout a pseudo-terminal, raw, read like a pipe
  std::vector<std::string> environment;     // NAME=VALUE for the run, over the test's own
  bool reader_gone = false;                 // stdout a pipe whose reading end is closed
  long memory_limit = -1;                   // bytes of address space, or no limit
  bool allow_core_files = false;            // raise the core-file size limit as far as it goes
  long core_file_limit = -1;                // bytes of core file, soft and hard, or as it is
  long file_mode_mask = -1;                 // the umask to start with, or the parent's
  std::chrono::milliseconds time_limit{0};  // kill a run that takes longer, or none
};

struct run_result {
  int exit_status = -1;
  std::string output;
  std::string errors;      // with capture_errors
  std::string input_left;  // with input: what the run did not read of it
};

// A run of the built quorvexcfg that has been started and not yet waited for.
struct running_tool {
  std::intptr_t process = -1;
  std::intptr_t output = -1;                         // the read end of its captured stdout
  std::chrono::steady_clock::time_point deadline{};  // when to kill it, if ever
  std::intptr_t input = -1;   // the read end of its stdin pipe, for what it leaves
  std::intptr_t errors = -1;  // the file that keeps its standard error
};

// Starts quorvexcfg with args in dir; stdout is captured unless redirected.
running_tool start_tool(const fs::path& dir, const std::vector<std::string>& args,
                        const run_options& options = {});
// Collects the output and waits for the end; a run killed by a signal gets 128 + its number,
// one killed for taking too long 128 + SIGKILL.
run_result finish_tool(running_tool& tool);
// Ends the run at once, as a crash or power cut would, leaving it to be finished.
void kill_tool(running_tool& tool);

// The process of the tool itself where a wrapper (strace) runs it: the wrapper's child, once
// it has one, or -1 after a few seconds without.
long wrapped_process(const running_tool& tool);

run_result run_tool(const fs::path& dir, const std::vector<std::string>& args,
                    const run_options& options = {});

#ifndef _WIN32
// What a user, with these groups, reads of a file: cat run as them. None where they may not.
std::optional<std::string> read_as(long user, const std::vector<long>& groups,
                                   const fs::path& path);

// The setting (for run_options::environment) that turns LeakSanitizer off for a run that
// strace traces: it cannot look at such a process, and would say so on standard error.
std::string without_leak_check();

// setfacl with these arguments, run in dir: false where it fails or is not installed.
bool set_acl(const fs::path& dir, const std::vector<std::string>& args);
inline constexpr const char* setfacl_path = "/usr/bin/setfacl";
#endif

#endif
