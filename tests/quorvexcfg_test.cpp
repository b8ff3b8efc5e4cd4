// End to end: the real binary, run in a fresh directory, judged by its stdout, its exit
// status and the bytes it leaves in "accounts".
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include "handle-win32.h"
#else
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <optional>
#include <regex>
#include <sstream>

#include "expected_output.h"
#include "test_support.h"

namespace {

const std::string usage_text(expected_usage_output);
#ifdef _WIN32
const std::string null_device = "NUL";
#else
const std::string null_device = "/dev/null";
#endif
const std::string help_text = usage_text + std::string(expected_help_more);

// The last one has both ends of A to Z, and the characters just before A and just past Z,
// which do not fold ('@' and '[' against '`' and '{').
const std::vector<plain_account> listed = {
    {"mail.example.org", 110, "alice", "secret", 20},
    {"pop.example.net", 995, "Bob", "hunter2", 0},
    {"zz.example.org", 143, "Az@[", "pw", 1},
};

class tool_test : public scratch_test {
 protected:
  run_result run(const std::vector<std::string>& args, const run_options& options = {}) {
    return run_tool(dir, args, options);
  }
  // The run's stdout and exit status, and its standard error, which says nothing unless the
  // command line was wrong.
  void expect_run(const std::vector<std::string>& args, const std::string& output, int status,
                  const std::string& errors = "") {
    run_options options;
    options.capture_errors = true;
    const run_result result = run(args, options);
    EXPECT_EQ(result.output, console_text(output));
    EXPECT_EQ(result.exit_status, status);
    EXPECT_EQ(result.errors, console_text(errors));
  }
  std::vector<plain_account> stored() { return decode_accounts(read_file(accounts())); }
};

TEST_F(tool_test, a_new_user_adds_lists_and_removes_accounts) {
  expect_run({"add", "mail.example.org", "110", "alice", "secret", "20"}, "", 0);
  expect_run({"add", "MAIL.example.org", "110", "Alice", "x"}, expected_message::already_present,
             0);
  expect_run({"add", "mail.example.org", "995", "alice", "secret"}, "", 0);
  const std::vector<plain_account> expected = {
      {"mail.example.org", 110, "alice", "secret", 20},
      {"mail.example.org", 995, "alice", "secret", 0},
  };
  EXPECT_EQ(stored(), expected);
  expect_run({"show"}, listing(expected), 0);
  expect_run({"remove", "mail.example.org", "alice"}, "", 0);
  expect_run({"show"}, "", 0);
  EXPECT_EQ(read_file(accounts()), "");
}

struct usage_case {
  const char* name;
  std::vector<std::string> args;
  std::string errors;  // the line on standard error that says what was wrong
};
void PrintTo(const usage_case& c, std::ostream* out) {
  *out << c.name;
}

class usage_cases : public tool_test, public ::testing::WithParamInterface<usage_case> {};

// The usage text stays as scripts quote it (and names no change); standard error says what
// was wrong, in one line.
TEST_P(usage_cases, print_the_usage_text_and_change_nothing) {
  write_file(accounts(), encode_accounts(listed));
  const std::string before = read_file(accounts());
  expect_run(GetParam().args, usage_text, 1, "quorvexcfg: " + GetParam().errors + "\n");
  EXPECT_EQ(read_file(accounts()), before);
}

INSTANTIATE_TEST_SUITE_P(
    command_lines, usage_cases,
    ::testing::Values(
        usage_case{"no_arguments", {}, "no command given"},
        usage_case{"other_word", {"list"}, "unknown command 'list'"},
        usage_case{"misspelt_show", {"shwo"}, "unknown command 'shwo'"},
        usage_case{"upper_case_show", {"SHOW"}, "unknown command 'SHOW'"},
        usage_case{"capitalised_add", {"Add", "h", "1", "u", "p"}, "unknown command 'Add'"},
        usage_case{"empty_word", {""}, "unknown command ''"},
        usage_case{"word_with_control_characters",
                   {"sh\x1b[2Jow\nx\x7f\xc3\xa9"},
                   "unknown command 'sh\\x1b[2Jow\\x0ax\\x7f\\xc3\\xa9'"},
        usage_case{"add_alone", {"add"}, "add needs SERVER, PORT, USER and PASSWORD"},
        usage_case{"add_with_three_values",
                   {"add", "h", "1", "u"},
                   "add needs SERVER, PORT, USER and PASSWORD"},
        usage_case{"add_reading_the_password_with_two_values",
                   {"add", "--password-stdin", "h", "1"},
                   "add --password-stdin needs SERVER, PORT and USER"},
        usage_case{"remove_alone", {"remove"}, "remove needs SERVER and USER"},
        usage_case{"remove_with_one_value", {"remove", "h"}, "remove needs SERVER and USER"},
        usage_case{"change_with_three_values",
                   {"change", "h", "1", "u"},
                   "change needs SERVER, PORT, USER and PASSWORD"},
        usage_case{"change_with_more_values_than_a_limit",
                   {"change", "h", "1", "u", "p", "5", "x"},
                   "change takes nothing after LIMIT"},
        usage_case{"change_reading_the_password_with_two_values",
                   {"change", "--password-stdin", "h", "1"},
                   "change --password-stdin needs SERVER, PORT and USER"},
        usage_case{"change_reading_the_password_with_more_values_than_a_limit",
                   {"change", "--password-stdin", "h", "1", "u", "5", "x"},
                   "change --password-stdin takes nothing after LIMIT"},
        usage_case{"word_with_suffix", {"shows"}, "unknown command 'shows'"},
        usage_case{"short_help_option", {"-h"}, "unknown option '-h'"},
        usage_case{"help_option_in_capitals", {"--HELP"}, "unknown option '--HELP'"},
        usage_case{"help_option_with_one_dash", {"-help"}, "unknown option '-help'"},
        usage_case{"version_option_with_a_value", {"--version=1"}, "unknown option '--version=1'"},
        usage_case{"other_option", {"--bogus"}, "unknown option '--bogus'"},
        usage_case{"check_with_a_value", {"check", "accounts.bak"}, "check takes no values"},
        usage_case{"folder_option_alone", {"-C"}, "-C needs a folder"},
        usage_case{"json_option_alone", {"--json"}, "unknown option '--json'"},
        usage_case{"a_folder_and_no_command", {"-C", "."}, "no command given"},
        usage_case{"the_password_option_alone",
                   {"--password-stdin"},
                   "unknown option '--password-stdin'"}),
    case_name{});

// Where standard error and stdout are one (2>&1, as in out=$(quorvexcfg ... 2>&1)), the usage
// text or the message comes first, as scripts that look at the start of it expect.
TEST_F(tool_test, the_line_on_standard_error_follows_what_stdout_was_given) {
  run_options together;
  together.errors_to_stdout = true;
  const run_result usage = run({"shwo"}, together);
  EXPECT_EQ(usage.output, console_text(usage_text + "quorvexcfg: unknown command 'shwo'\n"));
  EXPECT_EQ(usage.exit_status, 1);
  fs::create_directory(accounts());
  const run_result refused = run({"show"}, together);
  EXPECT_EQ(refused.output, console_text(expected_message::cannot_read +
                                         expected_line("accounts", expected_reason::not_regular)));
  EXPECT_EQ(refused.exit_status, 1);
}

// A standard error that cannot be written (closed, as 2>&- leaves it; open for reading only,
// as 2</dev/null; a full device) changes neither stdout nor the exit status.
TEST_F(tool_test, a_standard_error_that_cannot_be_written_changes_nothing) {
  std::vector<run_options> unwritable(1);
  unwritable[0].stderr_path = null_device;
  unwritable[0].stderr_read_only = true;
#ifndef _WIN32
  unwritable.resize(3);
  unwritable[1].close_stderr = true;
  unwritable[2].stderr_path = "/dev/full";
#endif
  for (run_options options : unwritable) {
    const std::string where = options.close_stderr ? "closed" : options.stderr_path;
    const run_result usage = run({"shwo"}, options);
    EXPECT_EQ(usage.output, console_text(usage_text)) << where;
    EXPECT_EQ(usage.exit_status, 1) << where;
#ifndef _WIN32
    // Standard input a folder: nothing can be read, which standard error would say.
    options.input_path = dir.string();
    const run_result unread = run({"add", "--password-stdin", "h", "1", "u"}, options);
    EXPECT_EQ(unread.output, expected_message::no_password) << where;
    EXPECT_EQ(unread.exit_status, 1) << where;
#endif
  }
  EXPECT_TRUE(entries().empty());
  // A list that cannot be read, which standard error would say why of.
  fs::create_directory(accounts());
  for (const run_options& options : unwritable) {
    const std::string where = options.close_stderr ? "closed" : options.stderr_path;
    const run_result refused = run({"show"}, options);
    EXPECT_EQ(refused.output, console_text(expected_message::cannot_read)) << where;
    EXPECT_EQ(refused.exit_status, 1) << where;
  }
}

// As GNU tools do, and as packagers' tools such as help2man expect: the usage text or one
// line with the version, exit status 0, and no file looked at.
TEST_F(tool_test, help_and_version_options_answer_without_looking_at_the_file) {
  fs::create_directory(accounts());
  expect_run({"--help"}, help_text, 0);
  expect_run({"--help", "show"}, help_text, 0);
  expect_run({"--version"}, "quorvexcfg " QUORVEXCFG_VERSION "\n", 0);
  EXPECT_TRUE(std::regex_match(QUORVEXCFG_VERSION, std::regex(R"(\d+\.\d+\.\d+)")));
  EXPECT_EQ(entries(), std::vector<std::string>{"accounts"});
}

TEST_F(tool_test, usage_with_no_file_creates_none) {
  expect_run({}, usage_text, 1, "quorvexcfg: no command given\n");
  EXPECT_TRUE(entries().empty());
}

TEST_F(tool_test, show_without_a_file_prints_nothing_and_creates_nothing) {
  expect_run({"show"}, "", 0);
  EXPECT_TRUE(entries().empty());
}

TEST_F(tool_test, show_lists_accounts_in_file_order_without_passwords) {
  write_file(accounts(), encode_accounts(listed));
  expect_run({"show"}, listing(listed), 0);
  expect_run({"show", "extra", "values"}, listing(listed), 0);
}

// A broken field with no zero byte is shown as its 50 bytes and no more.
TEST_F(tool_test, show_prints_at_most_the_50_bytes_of_a_field) {
  write_file(accounts(), encode_with_full_names(listed[0], 's', 'u'));
  const run_result result = run({"show"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, console_text("Server: " + std::string(50, 's') + "\nPort: 110\nUser: " +
                                        std::string(50, 'u') + "\nLimit: 20\n\n"));
}

// A last fragment that reaches into the limit counts as an account, its limit made of the
// bytes there; a shorter one is no account.
TEST_F(tool_test, show_lists_a_last_fragment_with_the_limit_bytes_it_has) {
  const std::string bytes = encode_accounts({listed[0], {"h", 110, "u", "p", 0x12345678}});
  write_file(accounts(), bytes.substr(0, record_size + 156));
  expect_run({"show"}, listing({listed[0], {"h", 110, "u", "p", 0x5678}}), 0);
  write_file(accounts(), bytes.substr(0, record_size + 153));
  expect_run({"show"}, listing({listed[0]}), 0);
}

struct add_case {
  const char* name;
  std::vector<std::string> values;
  plain_account stored;
  std::string warnings = "";  // on standard error, for values stored as given
};
void PrintTo(const add_case& c, std::ostream* out) {
  *out << c.name;
}

class add_cases : public tool_test, public ::testing::WithParamInterface<add_case> {};

TEST_P(add_cases, append_the_account_as_parsed) {
  write_file(accounts(), encode_accounts(listed));
  std::vector<std::string> args = {"add"};
  args.insert(args.end(), GetParam().values.begin(), GetParam().values.end());
  expect_run(args, "", 0, GetParam().warnings);
  std::vector<plain_account> expected = listed;
  expected.push_back(GetParam().stored);
  EXPECT_EQ(stored(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    values, add_cases,
    ::testing::Values(
        add_case{"four_values", {"h", "110", "u", "p"}, {"h", 110, "u", "p", 0}},
        add_case{"with_limit", {"h", "110", "u", "p", "30"}, {"h", 110, "u", "p", 30}},
        add_case{"limit_ignored_after_six_values",
                 {"h", "110", "u", "p", "7", "more"},
                 {"h", 110, "u", "p", 0}},
        add_case{"number_with_trailing_text",
                 {"h", "110x", "u", "p", "5y"},
                 {"h", 110, "u", "p", 5},
                 "quorvexcfg: warning: port '110x' has text after the number; stored as 110\n"
                 "quorvexcfg: warning: limit '5y' has text after the number; stored as 5\n"},
        add_case{"white_space_and_signs",
                 {"h", " \t+25", "u", "p", "-1"},
                 {"h", 25, "u", "p", -1},
                 "quorvexcfg: warning: limit -1 is negative; stored as given\n"},
        add_case{"every_white_space_that_the_c_library_skips",
                 {"h", "\n\v\f\r 7", "u", "p", "\t\r\n\v\f9"},
                 {"h", 7, "u", "p", 9}},
        add_case{"numbers_beyond_32_bits_held_at_the_bound",
                 {"h", "99999999999", "u", "p", "-99999999999"},
                 {"h", 2147483647, "u", "p", -2147483647 - 1},
                 "quorvexcfg: warning: port 99999999999 does not fit 32 bits and is outside "
                 "1-65535; stored as 2147483647\n"
                 "quorvexcfg: warning: limit -99999999999 does not fit 32 bits and is negative; "
                 "stored as -2147483648\n"},
        add_case{"same_server_and_user_on_another_port",
                 {"mail.example.org", "995", "alice", "secret"},
                 {"mail.example.org", 995, "alice", "secret", 0}},
        add_case{"a_listed_server_that_begins_the_new_one",
                 {"mail.example.org.uk", "110", "alice", "pw"},
                 {"mail.example.org.uk", 110, "alice", "pw", 0}},
        add_case{"a_server_that_begins_a_listed_one",
                 {"mail.example", "110", "alice", "pw"},
                 {"mail.example", 110, "alice", "pw", 0}},
        add_case{"a_listed_user_that_begins_the_new_one",
                 {"mail.example.org", "110", "alice2", "pw"},
                 {"mail.example.org", 110, "alice2", "pw", 0}},
        add_case{"the_character_before_a_does_not_fold",
                 {"zz.example.org", "143", "Az`[", "pw"},
                 {"zz.example.org", 143, "Az`[", "pw", 0}},
        add_case{"the_character_past_z_does_not_fold",
                 {"zz.example.org", "143", "Az@{", "pw"},
                 {"zz.example.org", 143, "Az@{", "pw", 0}},
        add_case{"longest_fields",
                 {std::string(49, 's'), "1", std::string(49, 'u'), std::string(49, 'p')},
                 {std::string(49, 's'), 1, std::string(49, 'u'), std::string(49, 'p'), 0}},
        add_case{"empty_user_and_password",
                 {"h", "1", "", ""},
                 {"h", 1, "", "", 0},
                 "quorvexcfg: warning: user is empty; stored as given\n"},
        add_case{"utf8_that_reads_back",
                 {"m\xc3\xa9l", "1", "j\xc3\xbcrgen", "gr\xc3\xbc\xc3\x9f"},
                 {"m\xc3\xa9l", 1, "j\xc3\xbcrgen", "gr\xc3\xbc\xc3\x9f", 0}},
        // Scrambled, 10 and 26 are bytes that a text-mode stream would change.
        add_case{"bytes_a_text_stream_would_change",
                 {"\xe0\xf0", "10", "\xe0", "\x2a", "26"},
                 {"\xe0\xf0", 10, "\xe0", "\x2a", 26}}),
    case_name{});

// Scrambled, this account is full of bytes 0A and 1A, which a text-mode stream would turn
// into CR LF or take for the end of the file; the account after it must survive that.
TEST_F(tool_test, bytes_a_text_stream_would_change_go_through_add_and_show) {
  const std::vector<plain_account> expected = {{"\xe0\xf0", 10, "\xe0", "\x2a", 26},
                                               {"after.example", 110, "u", "p", 0}};
  expect_run({"add", "\xe0\xf0", "10", "\xe0", "\x2a", "26"}, "", 0);
  expect_run({"add", "after.example", "110", "u", "p"}, "", 0);
  const std::string bytes = read_file(accounts());
  EXPECT_EQ(bytes.size(), 2 * record_size);
  EXPECT_EQ(bytes.substr(0, 2), "\x0a\x1a");
  EXPECT_EQ(decode_accounts(bytes), expected);
  expect_run({"show"}, listing(expected), 0);
}

// The whole file, filler and all, is what the documented scheme gives for the second in
// which it was written: the filler of every record drawn afresh after srand(second).
TEST_F(tool_test, add_and_remove_write_exactly_the_documented_bytes) {
  const std::vector<plain_account> accounts = {
      {"mail.example.org", 110, "alice", "secret", 20},
      {std::string(49, 's'), -1, std::string(49, 'u'), std::string(49, 'p'), 7},
      {"h", 0, "", "", 0},
      {"pop.example.net", 995, "ab", "a password longer than its user name", -5},
  };
  for (int attempt = 0; attempt < 5; ++attempt) {
    write_file(this->accounts(), encode_accounts(accounts));
    const auto before = static_cast<unsigned>(std::time(nullptr));
    expect_run({"add", "new.example", "143", "carol", "pw", "3"}, "", 0);
    const auto after = static_cast<unsigned>(std::time(nullptr));
    if (before != after) continue;  // written across two seconds: try again
    std::vector<plain_account> expected = accounts;
    expected.push_back({"new.example", 143, "carol", "pw", 3});
    EXPECT_EQ(read_file(this->accounts()), encode_accounts_in_second(expected, before));
    expect_run({"remove", "new.example", "carol"}, "", 0);
    if (static_cast<unsigned>(std::time(nullptr)) != before) continue;
    EXPECT_EQ(read_file(this->accounts()), encode_accounts_in_second(accounts, before));
    return;
  }
  FAIL() << "every attempt crossed a second";
}

// The passwords are in it: nobody but its owner may read a file the tool makes, whatever
// mask the run starts with.
TEST_F(tool_test, every_file_it_creates_is_for_its_owner_only_whatever_the_umask) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps no Unix permission bits";
#else
  for (const long mask : {0000, 0022, 0002, 0277}) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"add", "h", "1", "u", "p"}, {"remove", "h", "u"}}) {
      fs::remove(accounts());
      run_options masked;
      masked.file_mode_mask = mask;
      EXPECT_EQ(run(args, masked).exit_status, 0);
      struct stat status;
      ASSERT_EQ(stat(accounts().c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, 0600u) << args[0] << " with umask " << mask;
    }
  }
#endif
}

// Where there is no file, add and remove make an empty one to hold the lock (on Windows, a
// lock file beside it); a refused add has nothing to lock and leaves neither.
TEST_F(tool_test, a_refused_add_without_a_file_leaves_no_file) {
  expect_run({"add", "h", "x", "u", "p"}, expected_message::unvalid_port, 1);
  expect_run({"add", "h", "1", "", "p"}, expected_message::password_needs_user, 1);
  EXPECT_EQ(entries(), std::vector<std::string>{});
}

TEST_F(tool_test, add_creates_the_file_when_there_is_none) {
  expect_run({"add", "h", "1", "u", "p"}, "", 0);
  EXPECT_EQ(stored(), (std::vector<plain_account>{{"h", 1, "u", "p", 0}}));
  EXPECT_EQ(entries_but_the_lock(), std::vector<std::string>{"accounts"});
}

struct refusal_case {
  const char* name;
  std::vector<std::string> args;
  std::string output;
  int status;
};
void PrintTo(const refusal_case& c, std::ostream* out) {
  *out << c.name;
}

class refusal_cases : public tool_test, public ::testing::WithParamInterface<refusal_case> {};

TEST_P(refusal_cases, leave_the_file_byte_for_byte) {
  write_file(accounts(), encode_accounts(listed));
  const std::string before = read_file(accounts());
  expect_run(GetParam().args, GetParam().output, GetParam().status);
  EXPECT_EQ(read_file(accounts()), before);
  EXPECT_EQ(entries_but_the_lock(), std::vector<std::string>{"accounts"});
}

const std::string too_long(50, 'x');

INSTANTIATE_TEST_SUITE_P(
    add, refusal_cases,
    ::testing::Values(
        refusal_case{
            "port_not_a_number", {"add", "h", "abc", "u", "p"}, expected_message::unvalid_port, 1},
        refusal_case{"port_empty", {"add", "h", "", "u", "p"}, expected_message::unvalid_port, 1},
        refusal_case{"port_blank", {"add", "h", "  ", "u", "p"}, expected_message::unvalid_port, 1},
        refusal_case{
            "port_only_a_sign", {"add", "h", "-", "u", "p"}, expected_message::unvalid_port, 1},
        refusal_case{"port_reported_before_limit",
                     {"add", "h", "abc", "u", "p", "abc"},
                     expected_message::unvalid_port,
                     1},
        refusal_case{"limit_not_a_number",
                     {"add", "h", "1", "u", "p", "abc"},
                     expected_message::unvalid_limit,
                     1},
        refusal_case{"limit_reported_before_length",
                     {"add", too_long, "1", "u", "p", "x"},
                     expected_message::unvalid_limit,
                     1},
        refusal_case{"server_too_long",
                     {"add", too_long, "1", too_long, too_long},
                     expected_message::server_too_long,
                     1},
        refusal_case{"user_too_long",
                     {"add", "h", "1", too_long, too_long},
                     expected_message::user_too_long,
                     1},
        refusal_case{"password_too_long",
                     {"add", "h", "1", "u", too_long},
                     expected_message::password_too_long,
                     1},
        refusal_case{"password_without_user",
                     {"add", "h", "1", "", "p"},
                     expected_message::password_needs_user,
                     1},
        refusal_case{"password_too_long_before_needing_a_user",
                     {"add", "h", "1", "", too_long},
                     expected_message::password_too_long,
                     1},
        refusal_case{"server_byte_that_scrambles_to_zero",
                     {"add", "h\xd6", "1", "u", "p"},
                     expected_message::unsupported_characters,
                     1},
        refusal_case{"password_byte_that_mixes_to_zero",
                     {"add", "h", "1", "A", "\xbf"},
                     expected_message::unsupported_characters,
                     1},
        refusal_case{"same_account_in_other_case",
                     {"add", "MAIL.EXAMPLE.ORG", "110", "ALICE", "new password", "99"},
                     expected_message::already_present,
                     0},
        refusal_case{"same_account_with_every_letter_folded",
                     {"add", "ZZ.EXAMPLE.ORG", "143", "aZ@[", "new"},
                     expected_message::already_present,
                     0},
        // 'a' + 0x9F is 256: the password would scramble to a zero byte.
        refusal_case{"unsupported_characters_before_already_present",
                     {"add", "mail.example.org", "110", "alice", "\x9f"},
                     expected_message::unsupported_characters,
                     1},
        refusal_case{"same_account_with_trailing_port_text",
                     {"add", "pop.example.net", "995abc", "bob", "x"},
                     expected_message::already_present,
                     0}),
    case_name{});

// change gives the first listed account that add would call the same (the same port, the
// names equal but for the case of A to Z) its new values in its place, the names as now
// typed; a LIMIT not given keeps the listed one. Every refusal leaves the file byte for byte.
const std::vector<plain_account> to_change = {
    {"mail.example.org", 110, "alice", "secret", 20},
    {"pop.example.net", 995, "bob", "hunter2", 7},
    {"zz.example.org", 143, "Az@[", "pw", 1},
};

std::vector<plain_account> with_changed(std::vector<plain_account> accounts, std::size_t at,
                                        const plain_account& changed) {
  accounts[at] = changed;
  return accounts;
}

struct change_case {
  const char* name;
  std::vector<plain_account> before;
  std::vector<std::string> values;   // after the command word
  std::vector<plain_account> after;  // where the change is made
  std::string output;                // where it is refused
  std::string warnings = "";         // on standard error, for values stored as given
};
void PrintTo(const change_case& c, std::ostream* out) {
  *out << c.name;
}

class change_cases : public tool_test, public ::testing::WithParamInterface<change_case> {};

TEST_P(change_cases, change_the_first_account_add_would_call_the_same_in_its_place) {
  const change_case& c = GetParam();
  write_file(accounts(), encode_accounts(c.before));
  const std::string before = read_file(accounts());
  std::vector<std::string> args = {"change"};
  args.insert(args.end(), c.values.begin(), c.values.end());
  if (c.output.empty()) {
    expect_run(args, "", 0, c.warnings);
    EXPECT_EQ(stored(), c.after);
  } else {
    expect_run(args, c.output, 1);
    EXPECT_EQ(read_file(accounts()), before);
  }
  EXPECT_EQ(entries_but_the_lock(), std::vector<std::string>{"accounts"});
}

const plain_account listed_again{"Mail.Example.org", 110, "Alice", "other", 5};

INSTANTIATE_TEST_SUITE_P(
    lists, change_cases,
    ::testing::Values(
        change_case{"first_account_limit_replaced",
                    to_change,
                    {"mail.example.org", "110", "alice", "new", "30"},
                    with_changed(to_change, 0, {"mail.example.org", 110, "alice", "new", 30}),
                    ""},
        change_case{"middle_account_limit_kept",
                    to_change,
                    {"pop.example.net", "995", "bob", "new"},
                    with_changed(to_change, 1, {"pop.example.net", 995, "bob", "new", 7}),
                    ""},
        change_case{"last_account_limit_replaced_by_zero",
                    to_change,
                    {"zz.example.org", "143", "Az@[", "new", "0"},
                    with_changed(to_change, 2, {"zz.example.org", 143, "Az@[", "new", 0}),
                    ""},
        change_case{"only_account",
                    {to_change[1]},
                    {"pop.example.net", "995", "bob", "new", "-1"},
                    {{"pop.example.net", 995, "bob", "new", -1}},
                    "",
                    "quorvexcfg: warning: limit -1 is negative; stored as given\n"},
        change_case{"names_mended_to_the_case_now_typed",
                    to_change,
                    {"MAIL.Example.ORG", "110", "ALICE", "new"},
                    with_changed(to_change, 0, {"MAIL.Example.ORG", 110, "ALICE", "new", 20}),
                    ""},
        change_case{"every_letter_folded",
                    to_change,
                    {"ZZ.EXAMPLE.ORG", "143", "aZ@[", "new"},
                    with_changed(to_change, 2, {"ZZ.EXAMPLE.ORG", 143, "aZ@[", "new", 1}),
                    ""},
        change_case{"the_numbers_read_as_add_reads_them",
                    to_change,
                    {"pop.example.net", " +995x", "bob", "", " 12y"},
                    with_changed(to_change, 1, {"pop.example.net", 995, "bob", "", 12}),
                    "",
                    "quorvexcfg: warning: port ' +995x' has text after the number; stored as 995\n"
                    "quorvexcfg: warning: limit ' 12y' has text after the number; stored as 12\n"},
        change_case{"only_the_first_of_two_that_add_would_call_the_same",
                    {to_change[0], to_change[1], listed_again},
                    {"mail.example.org", "110", "alice", "new"},
                    {{"mail.example.org", 110, "alice", "new", 20}, to_change[1], listed_again},
                    ""},
        change_case{"not_listed_on_another_port",
                    to_change,
                    {"mail.example.org", "995", "alice", "new"},
                    {},
                    expected_message::not_present},
        change_case{"not_listed_with_another_user",
                    to_change,
                    {"mail.example.org", "110", "alicia", "new"},
                    {},
                    expected_message::not_present},
        change_case{"the_character_before_a_does_not_fold",
                    to_change,
                    {"zz.example.org", "143", "Az`[", "new"},
                    {},
                    expected_message::not_present},
        change_case{"not_listed_in_an_empty_list",
                    {},
                    {"h", "1", "u", "p"},
                    {},
                    expected_message::not_present},
        change_case{"port_refused_first",
                    to_change,
                    {"mail.example.org", "x", "alice", "new", "y"},
                    {},
                    expected_message::unvalid_port},
        change_case{"limit_refused",
                    to_change,
                    {"mail.example.org", "110", "alice", "new", "y"},
                    {},
                    expected_message::unvalid_limit},
        change_case{"password_too_long",
                    to_change,
                    {"mail.example.org", "110", "alice", std::string(50, 'p')},
                    {},
                    expected_message::password_too_long},
        change_case{"password_needs_a_user_name",
                    to_change,
                    {"mail.example.org", "110", "", "new"},
                    {},
                    expected_message::password_needs_user},
        // 'a' + 0x9F is 256: the password would scramble to a zero byte.
        change_case{"unsupported_characters_before_not_present",
                    to_change,
                    {"nowhere.example", "110", "alice", "\x9f"},
                    {},
                    expected_message::unsupported_characters}),
    case_name{});

// Where there is no list there is nothing to change: nothing is made, not even a lock.
TEST_F(tool_test, change_without_a_file_makes_none) {
  expect_run({"change", "h", "1", "u", "p"}, expected_message::not_present, 1);
  expect_run({"change", "h", "x", "u", "p"}, expected_message::unvalid_port, 1);
  EXPECT_EQ(entries(), std::vector<std::string>{});
}

// Every record but the one changed is copied as add copies it, broken ones too (names with
// no zero byte, a name byte that restores to zero): written in the same second, the two
// files differ in the changed record and the added one alone, and the changed record is
// what the documented scheme gives for its new values.
TEST_F(tool_test, change_copies_every_other_record_as_add_does) {
  std::string broken = encode_accounts({to_change[2]});
  broken[user_offset + 1] = 0x2a;
  const std::string list =
      encode_with_full_names(to_change[1], 's', 'u') + encode_accounts({to_change[0]}) + broken;
  const fs::path added_to = dir / "added";
  for (int attempt = 0; attempt < 5; ++attempt) {
    fs::remove_all(added_to);
    fs::create_directory(added_to);
    write_file(accounts(), list);
    write_file(added_to / "accounts", list);
    const auto second = static_cast<unsigned>(std::time(nullptr));
    expect_run({"change", "mail.example.org", "110", "alice", "new", "3"}, "", 0);
    const run_result added = run_tool(added_to, {"add", "h", "1", "u", "p"});
    if (static_cast<unsigned>(std::time(nullptr)) != second) continue;
    ASSERT_EQ(added.exit_status, 0);
    const std::string changed = read_file(accounts());
    const std::string added_bytes = read_file(added_to / "accounts");
    ASSERT_EQ(changed.size(), 3 * record_size);
    ASSERT_EQ(added_bytes.size(), 4 * record_size);
    EXPECT_EQ(changed.substr(0, record_size), added_bytes.substr(0, record_size));
    EXPECT_EQ(changed.substr(record_size, record_size),
              encode_accounts_in_second({{"mail.example.org", 110, "alice", "new", 3}}, second));
    EXPECT_EQ(changed.substr(2 * record_size), added_bytes.substr(2 * record_size, record_size));
    return;
  }
  FAIL() << "every attempt crossed a second";
}

// add looks for the account as it copies the list, but what it finds does not depend on
// whether a new file can be written: only a change is stopped. No list can be written under
// a file-size limit of 100 bytes (which leaves room for the line on standard error); Windows
// has no such limit, but there a reader that shares the list with no one who would delete it
// keeps the new file from taking its place.
TEST_F(tool_test, an_account_already_present_is_told_when_no_new_file_can_be_written) {
  write_file(accounts(), encode_accounts(listed));
  const std::string before = read_file(accounts());
  run_options options;
#ifdef _WIN32
  const unique_handle reader(CreateFileW(accounts().wstring().c_str(), GENERIC_READ,
                                         FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(reader.is_open());
  const char* const written_to = "accounts";
  const char* const what_failed = "Access denied";  // as Wine says it
#else
  options.file_size_limit = 100;
  const char* const written_to = "accounts.tmp-*";
  const char* const what_failed = "File too large";
#endif
  options.capture_errors = true;
  const run_result present = run({"add", "ZZ.example.org", "143", "az@[", "x"}, options);
  EXPECT_EQ(present.output, console_text(expected_message::already_present));
  EXPECT_EQ(present.errors, "");
  EXPECT_EQ(present.exit_status, 0);
  const run_result added = run({"add", "new.example", "1", "u", "p"}, options);
  EXPECT_EQ(added.output, console_text(expected_message::cannot_write));
  EXPECT_EQ(with_random_names_hidden(added.errors),
            console_text(expected_line(written_to, what_failed)));
  EXPECT_EQ(added.exit_status, 1);
  EXPECT_EQ(read_file(accounts()), before);
  EXPECT_EQ(entries_but_the_lock(), std::vector<std::string>{"accounts"});
}

// What may stand where the temporary file goes that no run can remove, made in the test's
// own folder: false where it cannot be made.
struct in_the_temporary_s_way {
  const char* name;
  bool (*make)(const fs::path& at, const fs::path& elsewhere);
};

#ifdef _WIN32
bool make_read_only_file(const fs::path& at, const fs::path&) {
  write_file(at, "in the way");
  return SetFileAttributesW(at.wstring().c_str(), FILE_ATTRIBUTE_READONLY) != 0;
}

// So that the scratch folder can go.
void make_removable(const fs::path& at) {
  SetFileAttributesW(at.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
}
#else
void make_removable(const fs::path&) {}
#endif

const in_the_temporary_s_way kinds_in_the_temporary_s_way[] = {
    {"folder", [](const fs::path& at, const fs::path&) { return fs::create_directory(at); }},
#ifdef _WIN32
    {"read_only_file", make_read_only_file},
#else
    {"fifo", [](const fs::path& at, const fs::path&) { return mkfifo(at.c_str(), 0600) == 0; }},
    {"link",
     [](const fs::path& at, const fs::path& to) { return symlink(to.c_str(), at.c_str()) == 0; }},
#endif
};

// Whatever stands where the temporary file goes and is no file of a killed run's is left as
// it is, and nothing is written through it: the new list takes a name of its own. A killed
// run may leave that in turn, and the next change removes it (a name that only looks like
// one stays: a digit more or less, or one that is no lowercase hexadecimal digit, in either
// half of the digits).
TEST_F(tool_test, anything_where_the_temporary_file_goes_is_left_alone) {
  const fs::path elsewhere = dir / "elsewhere";
  std::vector<std::string> look_alike = {"accounts.tmp-1",
                                         "accounts.tmp-0123456789abcdef0",
                                         "accounts.tmp-0123456789abcdef01",
                                         "accounts.tmp-0123456789abcde",
                                         "accounts.tmp-0123456789abcdeg",
                                         "accounts.tmp-g123456789abcdef",
                                         "accounts.tmp-0123456x89abcdef",
                                         "accounts.tmp-01234567x9abcdef"};
#ifndef _WIN32
  // On Windows this name is the left-over one's, which differs from it in case alone.
  look_alike.push_back("accounts.tmp-0123456789ABCDEF");
#endif
  for (const auto& kind : kinds_in_the_temporary_s_way) {
    write_file(accounts(), encode_accounts(listed));
    write_file(dir / "accounts.tmp-0123456789abcdef", "left over");
    for (const std::string& name : look_alike) write_file(dir / name, "not a temporary file");
    const fs::path at = dir / "accounts.tmp";
    ASSERT_TRUE(kind.make(at, elsewhere)) << kind.name;
    const fs::file_type type = fs::symlink_status(at).type();
    const std::string bytes = type == fs::file_type::regular ? read_file(at) : "";
    expect_run({"add", "h", "1", "u", "p"}, "", 0);
    std::vector<plain_account> expected = listed;
    expected.push_back({"h", 1, "u", "p", 0});
    EXPECT_EQ(stored(), expected) << kind.name;
    expect_run({"remove", "h", "u"}, "", 0);
    EXPECT_EQ(stored(), listed) << kind.name;
    EXPECT_EQ(fs::symlink_status(at).type(), type) << kind.name;
    if (type == fs::file_type::regular) {
      EXPECT_EQ(read_file(at), bytes) << kind.name;
    }
    EXPECT_FALSE(fs::exists(elsewhere)) << kind.name;
    std::vector<std::string> left = {"accounts", "accounts.tmp"};
    left.insert(left.end(), look_alike.begin(), look_alike.end());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(entries_but_the_lock(), left) << kind.name;
    for (const std::string& name : look_alike) {
      EXPECT_EQ(read_file(dir / name), "not a temporary file") << kind.name << " " << name;
    }
    make_removable(at);
    fs::remove(at);
  }
}

#ifndef _WIN32
// Under a name like a killed run's file, anything but a regular file is left as it is, and
// nothing there is opened in a way that could block: a FIFO does not hold the run.
TEST_F(tool_test, what_is_no_file_under_a_killed_run_s_name_is_left_alone) {
  const fs::path elsewhere = dir / "elsewhere";
  const std::string name = "accounts.tmp-fedcba9876543210";
  run_options limited;
  limited.time_limit = std::chrono::seconds(10);
  for (const auto& kind : kinds_in_the_temporary_s_way) {
    write_file(accounts(), encode_accounts(listed));
    ASSERT_TRUE(kind.make(dir / name, elsewhere)) << kind.name;
    const fs::file_type type = fs::symlink_status(dir / name).type();
    const run_result result = run({"add", "h", "1", "u", "p"}, limited);
    EXPECT_EQ(result.output, "") << kind.name;
    EXPECT_EQ(result.exit_status, 0) << kind.name;
    std::vector<plain_account> expected = listed;
    expected.push_back({"h", 1, "u", "p", 0});
    EXPECT_EQ(stored(), expected) << kind.name;
    EXPECT_EQ(fs::symlink_status(dir / name).type(), type) << kind.name;
    EXPECT_FALSE(fs::exists(elsewhere)) << kind.name;
    EXPECT_EQ(entries(), (std::vector<std::string>{"accounts", name})) << kind.name;
    fs::remove(dir / name);
  }
}
#endif

#ifdef _WIN32
// A killed run's accounts.tmp that another program holds open (a scanner, say) cannot go at
// once: held without delete sharing it stays, held with it it goes once let go. Either way
// the new list takes a name of its own meanwhile, and the next change finds the way clear.
TEST_F(tool_test, a_left_over_temporary_file_that_another_program_holds_stops_nothing) {
  std::vector<plain_account> with_new = listed;
  with_new.push_back({"h", 1, "u", "p", 0});
  for (const DWORD sharing : {DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_DELETE}}) {
    write_file(accounts(), encode_accounts(listed));
    write_file(dir / "accounts.tmp", "left over");
    {
      const unique_handle scanner(CreateFileW((dir / "accounts.tmp").wstring().c_str(),
                                              GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0,
                                              nullptr));
      ASSERT_TRUE(scanner.is_open());
      expect_run({"add", "h", "1", "u", "p"}, "", 0);
      EXPECT_EQ(stored(), with_new) << "sharing " << sharing;
    }
    expect_run({"remove", "h", "u"}, "", 0);
    EXPECT_EQ(stored(), listed) << "sharing " << sharing;
    EXPECT_EQ(entries_but_the_lock(), std::vector<std::string>{"accounts"})
        << "sharing " << sharing;
  }
}

// The lock is a file beside the list: a folder in its place cannot be locked, so every
// change is "Cannot write accounts" (a refused add too, where there is a list to lock),
// and show, which takes no lock, still lists.
TEST_F(tool_test, a_folder_where_the_lock_goes_stops_every_change_but_not_show) {
  fs::create_directory(dir / "accounts.lock");
  // What the system (Wine, here) says of a folder opened as a file.
  const std::string why = expected_line("accounts.lock", "Access denied");
  expect_run({"add", "h", "1", "u", "p"}, expected_message::cannot_write, 1, why);
  expect_run({"remove", "h", "u"}, expected_message::cannot_write, 1, why);
  EXPECT_EQ(entries(), std::vector<std::string>{"accounts.lock"});
  write_file(accounts(), encode_accounts(listed));
  const std::string before = read_file(accounts());
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"add", "h", "1", "u", "p"}, {"add", "h", "x", "u", "p"}, {"remove", "h", "u"}}) {
    expect_run(args, expected_message::cannot_write, 1, why);
    EXPECT_EQ(read_file(accounts()), before) << testing::PrintToString(args);
  }
  expect_run({"show"}, listing(listed), 0);
  EXPECT_TRUE(fs::is_directory(dir / "accounts.lock"));
  EXPECT_EQ(entries(), (std::vector<std::string>{"accounts", "accounts.lock"}));
}
#endif

#ifdef _WIN32
// What a Windows user types reaches the tool in the ANSI code page, which the suite sets to
// 1252 (LC_ALL=C.UTF-8 for Wine). What it holds is stored as its bytes, as the companion
// filter, an ANSI program too, reads them; what it cannot hold would reach the tool changed
// ("best fit": l for the l with a stroke, ? for an emoji) and is refused.
struct typed_value {
  const char* name;
  std::string typed;                     // UTF-8, as the user types it
  std::optional<std::string> as_stored;  // its bytes in code page 1252, if it has them
};
void PrintTo(const typed_value& c, std::ostream* out) {
  *out << c.name;
}

const typed_value typed_values[] = {
    {"ascii", "plain-text", "plain-text"},
    {"e_acute_and_u_umlaut", "m\u00e9l-j\u00fc", "m\xe9l-j\xfc"},
    {"euro_sign_and_sharp_s", "\u20acuro-\u00df", "\x80uro-\xdf"},
    {"l_with_stroke", "pa\u0142s", std::nullopt},
    {"cyrillic", "\u0434\u043e\u043c", std::nullopt},
    {"emoji", "pw\U0001f600", std::nullopt},
};

enum class typed_field { server, user, password };
void PrintTo(typed_field field, std::ostream* out) {
  *out << (field == typed_field::server ? "server"
           : field == typed_field::user ? "user"
                                        : "password");
}

class typed_cases : public tool_test,
                    public ::testing::WithParamInterface<std::tuple<typed_value, typed_field>> {};

TEST_P(typed_cases, are_stored_as_their_code_page_bytes_or_refused) {
  ASSERT_EQ(GetACP(), 1252u) << "the Windows suite runs Wine with LC_ALL=C.UTF-8";
  const auto& [value, field] = GetParam();
  write_file(accounts(), encode_accounts(listed));
  const std::string before = read_file(accounts());
  std::vector<std::string> args = {"add", "h", "1", "u", "p"};
  args[field == typed_field::server ? 1 : field == typed_field::user ? 3 : 4] = value.typed;
  run_options typed;
  typed.typed_as_text = true;
  const run_result result = run(args, typed);
  if (!value.as_stored) {
    EXPECT_EQ(result.output, console_text(expected_message::unsupported_characters));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(read_file(accounts()), before);
    return;
  }
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exit_status, 0);
  plain_account added{"h", 1, "u", "p", 0};
  (field == typed_field::server ? added.server
   : field == typed_field::user ? added.user
                                : added.password) = *value.as_stored;
  std::vector<plain_account> expected = listed;
  expected.push_back(added);
  EXPECT_EQ(stored(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    windows, typed_cases,
    ::testing::Combine(::testing::ValuesIn(typed_values),
                       ::testing::Values(typed_field::server, typed_field::user,
                                         typed_field::password)),
    [](const ::testing::TestParamInfo<std::tuple<typed_value, typed_field>>& case_info) {
      const typed_field field = std::get<1>(case_info.param);
      return std::string(std::get<0>(case_info.param).name) + "_in_" +
             (field == typed_field::server ? "server"
              : field == typed_field::user ? "user"
                                           : "password");
    });

// A name the code page cannot hold reaches remove changed too; it is no listed name, so it
// matches nothing, not the name it was changed into. One that it holds matches as stored.
TEST_F(tool_test, remove_matches_no_listed_name_with_what_the_code_page_cannot_hold) {
  const std::vector<plain_account> names = {{"pals", 1, "u", "p", 0},
                                            {"m\xe9l", 2, "j\xfc", "p", 0}};
  write_file(accounts(), encode_accounts(names));
  run_options typed;
  typed.typed_as_text = true;
  const run_result unheld = run({"remove", "pa\u0142s", "u"}, typed);
  EXPECT_EQ(unheld.output, "");
  EXPECT_EQ(unheld.exit_status, 0);
  EXPECT_EQ(stored(), names);
  const run_result held = run({"remove", "m\u00e9l", "j\u00fc"}, typed);
  EXPECT_EQ(held.output, "");
  EXPECT_EQ(held.exit_status, 0);
  EXPECT_EQ(stored(), std::vector<plain_account>{names[0]});
}

// Ö is 0xD6 in code page 1252, which scrambles to zero in a server or user name (+ 42), and
// is stored in a password (mixed with 'u', 0x75).
TEST_F(tool_test, an_o_umlaut_is_refused_in_a_name_and_stored_in_a_password) {
  run_options typed;
  typed.typed_as_text = true;
  for (const auto& args : std::vector<std::vector<std::string>>{{"add", "\u00d6", "1", "u", "p"},
                                                                {"add", "h", "1", "\u00d6", "p"}}) {
    const run_result result = run(args, typed);
    EXPECT_EQ(result.output, console_text(expected_message::unsupported_characters));
    EXPECT_EQ(result.exit_status, 1);
  }
  EXPECT_EQ(run({"add", "h", "1", "u", "\u00d6"}, typed).exit_status, 0);
  EXPECT_EQ(stored(), (std::vector<plain_account>{{"h", 1, "u", "\xd6", 0}}));
}

// The examples of the Windows README: each password, the line for cmd.exe, the line for a
// batch file where it differs, and the line for PowerShell, after the account they add.
struct quoting_example {
  std::string password;
  std::string in_cmd;
  std::string in_batch;
  std::string in_powershell;
};

std::vector<quoting_example> windows_readme_examples() {
  const std::string account = "quorvexcfg add mail.example.org 110 alice ";
  std::vector<quoting_example> examples;
  std::istringstream text(read_file(QUORVEXCFG_WINDOWS_README));
  for (std::string line; std::getline(text, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("Password: ")) {
      examples.push_back({line.substr(10), "", "", ""});
    } else if (!examples.empty() && line.starts_with("  cmd.exe:     " + account)) {
      examples.back().in_cmd = line.substr(15 + account.size());
    } else if (!examples.empty() && line.starts_with("  batch file:  " + account)) {
      examples.back().in_batch = line.substr(15 + account.size());
    } else if (!examples.empty() && line.starts_with("  PowerShell:  " + account + "--% ")) {
      examples.back().in_powershell = line.substr(15 + account.size() + 4);
    }
  }
  return examples;
}

// As doc/testing.md says they were checked: the cmd.exe line through Wine's cmd.exe (/s keeps
// the line between its outer quotes as it is), the batch file's line in a batch file that
// Wine's cmd.exe runs, the PowerShell line as PowerShell hands it over after --%, and each
// then split into arguments by the C runtime.
TEST_F(tool_test, the_windows_readme_s_quoting_examples_store_the_password_given) {
  const std::vector<quoting_example> examples = windows_readme_examples();
  ASSERT_GE(examples.size(), 10u);
  std::string tool = QUORVEXCFG_PATH;
  std::replace(tool.begin(), tool.end(), '/', '\\');
  const std::string add = "\"" + tool + "\" add mail.example.org 110 alice ";
  const fs::path batch_file = dir / "example.bat";
  run_options in_batch;
  in_batch.program = "cmd.exe";
  in_batch.command_line_tail = "/c \"" + batch_file.string() + "\"";
  int batch_lines = 0;
  for (const quoting_example& example : examples) {
    ASSERT_FALSE(example.in_cmd.empty() || example.in_powershell.empty()) << example.password;
    run_options in_cmd;
    in_cmd.program = "cmd.exe";
    in_cmd.command_line_tail = "/s /c \"" + add + example.in_cmd + "\"";
    run_options in_powershell;
    in_powershell.command_line_tail = "add mail.example.org 110 alice " + example.in_powershell;
    std::vector<run_options> ways = {in_cmd, in_powershell};
    if (!example.in_batch.empty()) {
      ++batch_lines;
      // The prompt's line in a batch file loses its lone %: what the batch line is for.
      write_file(batch_file, "@" + add + example.in_cmd + "\r\n");
      fs::remove(accounts());
      EXPECT_EQ(run({}, in_batch).exit_status, 0);
      std::string without_percent = example.password;
      std::erase(without_percent, '%');
      EXPECT_EQ(
          stored(),
          (std::vector<plain_account>{{"mail.example.org", 110, "alice", without_percent, 0}}))
          << "the cmd.exe line in a batch file";
      write_file(batch_file, "@" + add + example.in_batch + "\r\n");
      ways.push_back(in_batch);
    }
    for (const run_options& options : ways) {
      fs::remove(accounts());
      const run_result result = run({}, options);
      EXPECT_EQ(result.output, "") << example.password << " through " << options.program;
      EXPECT_EQ(result.exit_status, 0) << example.password << " through " << options.program;
      EXPECT_EQ(
          stored(),
          (std::vector<plain_account>{{"mail.example.org", 110, "alice", example.password, 0}}))
          << options.program << ": " << options.command_line_tail;
    }
  }
  EXPECT_GE(batch_lines, 1) << "no example for a batch file";
}

// The Windows README's lines that give the password in a file, pw.txt, for cmd.exe: each run
// through Wine's cmd.exe stores the file's first line as it is, signs and blanks and all.
TEST_F(tool_test, the_windows_readme_s_password_file_lines_store_the_first_line) {
  std::vector<std::string> lines;
  std::istringstream text(read_file(QUORVEXCFG_WINDOWS_README));
  for (std::string line; std::getline(text, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("  cmd.exe:     ") && line.find("--password-stdin") != std::string::npos) {
      lines.push_back(line.substr(15));
    }
  }
  ASSERT_EQ(lines.size(), 2u);
  std::string tool = QUORVEXCFG_PATH;
  std::replace(tool.begin(), tool.end(), '/', '\\');
  const std::string password = "a \"b\" 50%off ^&|";
  for (std::string line : lines) {
    const std::size_t at = line.find("quorvexcfg ");
    ASSERT_NE(at, std::string::npos) << line;
    line.replace(at, std::string("quorvexcfg").size(), "\"" + tool + "\"");
    // add starts from no list, change from one that lists the account.
    const bool changing = line.find(" change ") != std::string::npos;
    fs::remove(accounts());
    if (changing) {
      write_file(accounts(), encode_accounts({{"mail.example.org", 110, "alice", "old", 20}}));
    }
    write_file(dir / "pw.txt", password + "\r\nsecond line\r\n");
    run_options in_cmd;
    in_cmd.program = "cmd.exe";
    in_cmd.command_line_tail = "/s /c \"" + line + "\"";
    const run_result result = run({}, in_cmd);
    EXPECT_EQ(result.output, "") << line;
    EXPECT_EQ(result.exit_status, 0) << line;
    const std::vector<plain_account> expected = {
        {"mail.example.org", 110, "alice", password, changing ? 20 : 0}};
    EXPECT_EQ(stored(), expected) << line;
  }
}

// A symbolic link, a junction or a mount point in the file's place is not followed: for
// every command it is "Cannot read accounts", and the file it leads to stays as it is.
TEST_F(tool_test, a_reparse_point_in_the_file_s_place_is_refused) {
  write_file(dir / "elsewhere", encode_accounts(listed));
  const std::string before = read_file(dir / "elsewhere");
  CreateSymbolicLinkW(accounts().wstring().c_str(), L"elsewhere",
                      SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const DWORD attributes = GetFileAttributesW(accounts().wstring().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    GTEST_SKIP() << "no reparse point could be made here: Wine 8 makes none "
                    "(CreateSymbolicLinkW makes nothing, FSCTL_SET_REPARSE_POINT is not "
                    "supported), and shows a Unix link to a file as a plain file";
  }
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"show"}, {"add", "h", "1", "u", "p"}, {"remove", "h", "u"}}) {
    expect_run(args, expected_message::cannot_read, 1);
  }
  EXPECT_EQ(read_file(dir / "elsewhere"), before);
}
#endif

// A broken record whose stored name holds the byte 0x2A, which restores to zero: its name
// is what restoring gives, up to that zero, and add compares the new account with that.
TEST_F(tool_test, a_broken_name_is_compared_as_it_restores) {
  for (const std::size_t at : {std::size_t{3}, user_offset + 5}) {
    std::string bytes = encode_accounts({{"abcXdef", 110, "aliceYb", "pw", 0}});
    bytes[at] = 0x2a;
    write_file(accounts(), bytes);
    const std::string before = read_file(accounts());
    const std::string server = at == 3 ? "abc" : "abcXdef";
    const std::string user = at == 3 ? "aliceYb" : "alice";
    expect_run({"add", server, "110", user, "other"}, expected_message::already_present, 0);
    EXPECT_EQ(read_file(accounts()), before);
  }
}

TEST_F(tool_test, remove_drops_the_server_and_user_on_every_port) {
  std::vector<plain_account> accounts = listed;
  accounts.push_back({"mail.example.org", 995, "alice", "other", 1});
  accounts.push_back({"mail.example.org", 143, "alicia", "kept", 2});
  write_file(this->accounts(), encode_accounts(accounts));
  expect_run({"remove", "mail.example.org", "alice", "ignored"}, "", 0);
  EXPECT_EQ(stored(), (std::vector<plain_account>{listed[1], listed[2], accounts[4]}));
}

// Standard error says that nothing was removed, and names an account that differs only in
// case: the first one listed.
TEST_F(tool_test, remove_matches_case_exactly_and_rewrites_the_file_anyway) {
  std::vector<plain_account> accounts = listed;
  accounts.push_back({"MAIL.EXAMPLE.ORG", 995, "ALICE", "pw", 0});
  write_file(this->accounts(), encode_accounts(accounts));
  const std::string before = read_file(this->accounts());
  const std::string nothing_removed = "quorvexcfg: warning: nothing removed: no account has ";
  const std::string differ =
      " are listed, which differ only in case, and remove compares case exactly\n";
  const std::vector<std::pair<std::vector<std::string>, std::string>> removals = {
      {{"remove", "MAIL.example.org", "alice"},
       nothing_removed + "server 'MAIL.example.org' and user 'alice'; server " +
           "'mail.example.org' and user 'alice'" + differ},
      {{"remove", "mail.example.org", "Alice"},
       nothing_removed + "server 'mail.example.org' and user 'Alice'; server " +
           "'mail.example.org' and user 'alice'" + differ},
      {{"remove", "ZZ.example.org", "az@["},
       nothing_removed + "server 'ZZ.example.org' and user 'az@['; server 'zz.example.org' " +
           "and user 'Az@['" + differ},
      // Case only: '@' is no '`', nor '[' a '{'.
      {{"remove", "zz.example.org", "Az`{"},
       nothing_removed + "server 'zz.example.org' and user 'Az`{'\n"},
      {{"remove", "mail.example.org\n", "alice"},
       nothing_removed + "server 'mail.example.org\\x0a' and user 'alice'\n"},
      {{"remove", too_long, too_long},
       nothing_removed + "server '" + too_long + "' and user '" + too_long + "'\n"}};
  for (const auto& [args, errors] : removals) {
    expect_run(args, "", 0, errors);
    EXPECT_EQ(stored(), accounts);
  }
  // Rewritten: fresh filler comes from the clock, so the file's bytes are new.
  EXPECT_EQ(read_file(this->accounts()).size(), before.size());
}

TEST_F(tool_test, remove_without_a_file_creates_an_empty_one) {
  expect_run({"remove", "h", "u"}, "", 0,
             "quorvexcfg: warning: nothing removed: no account has server 'h' and user 'u'\n");
  EXPECT_EQ(entries_but_the_lock(), std::vector<std::string>{"accounts"});
  EXPECT_EQ(read_file(accounts()), "");
}

// What may stand in the file's place instead of a regular file, made in the test's own
// folder; false where it cannot be made here.
struct in_the_way {
  const char* name;
  bool (*make)(const fs::path& at);
  bool through_link;                               // accounts is a link of one's own to it, thing
  std::string why = expected_reason::not_regular;  // as standard error gives it
};
void PrintTo(const in_the_way& c, std::ostream* out) {
  *out << c.name;
}

bool make_folder(const fs::path& at) {
  return fs::create_directory(at);
}

#ifndef _WIN32
bool make_fifo(const fs::path& at) {
  return mkfifo(at.c_str(), 0600) == 0;
}

bool make_socket(const fs::path& at) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (at.native().size() >= sizeof address.sun_path) return false;
  at.native().copy(address.sun_path, at.native().size());
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

// Device nodes need root; these are the system's null and zero devices, the second an
// endless file.
bool make_null_device(const fs::path& at) {
  return mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

bool make_zero_device(const fs::path& at) {
  return mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
}

bool make_link_loop(const fs::path& at) {
  return symlink(at.filename().c_str(), at.c_str()) == 0;
}
#endif

const in_the_way kinds_in_the_way[] = {
    {"folder", make_folder, false},
#ifndef _WIN32
    {"folder_through_a_link", make_folder, true},
    {"fifo", make_fifo, false},
    {"fifo_through_a_link", make_fifo, true},
    {"socket", make_socket, false},
    {"device", make_null_device, false},
    {"device_through_a_link", make_null_device, true},
    {"endless_device_through_a_link", make_zero_device, true},
    {"link_loop", make_link_loop, false, "too many links on the way"},
#endif
};

struct command_case {
  const char* name;
  std::vector<std::string> args;
};
void PrintTo(const command_case& c, std::ostream* out) {
  *out << c.name;
}

const command_case changing_and_reading_commands[] = {
    {"show", {"show"}},
    {"add", {"add", "h", "1", "u", "p"}},
    {"add_with_a_bad_port", {"add", "h", "x", "u", "p"}},
    {"remove", {"remove", "h", "u"}},
};

class in_the_way_cases
    : public tool_test,
      public ::testing::WithParamInterface<std::tuple<in_the_way, command_case>> {};

// Refused at once, without an open that could block on a FIFO or read an endless device,
// and before anything is created or locked.
TEST_P(in_the_way_cases, are_refused_at_once_and_left_alone) {
  const auto& [kind, command] = GetParam();
  const fs::path target = kind.through_link ? dir / "thing" : accounts();
  if (!kind.make(target)) GTEST_SKIP() << "cannot make a " << kind.name << " here (needs root?)";
  if (kind.through_link) fs::create_symlink("thing", accounts());
  const std::vector<std::string> before = entries();
  const fs::file_type type = fs::symlink_status(target).type();
  run_options options;
  options.capture_errors = true;
#ifndef _WIN32
  options.time_limit = std::chrono::seconds(10);
#endif
  const run_result result = run(command.args, options);
  EXPECT_EQ(result.output, console_text(expected_message::cannot_read));
  EXPECT_EQ(result.errors,
            console_text(expected_line(kind.through_link ? "thing" : "accounts", kind.why)));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(entries(), before);
  EXPECT_EQ(fs::symlink_status(target).type(), type);
}

INSTANTIATE_TEST_SUITE_P(
    kinds, in_the_way_cases,
    ::testing::Combine(::testing::ValuesIn(kinds_in_the_way),
                       ::testing::ValuesIn(changing_and_reading_commands)),
    [](const ::testing::TestParamInfo<std::tuple<in_the_way, command_case>>& case_info) {
      return std::string(std::get<0>(case_info.param).name) + "_" +
             std::get<1>(case_info.param).name;
    });

TEST_F(tool_test, an_unreadable_file_still_gets_the_usage_text_without_a_command) {
  fs::create_directory(accounts());
  expect_run({"list"}, usage_text, 1, "quorvexcfg: unknown command 'list'\n");
}

TEST_F(tool_test, a_write_that_fails_is_reported_and_keeps_the_old_file) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file-size limit (rlimit)";
#else
  write_file(accounts(), encode_accounts(listed));
  const std::string before = read_file(accounts());
  run_options limited;
  limited.file_size_limit = 200;
  limited.capture_errors = true;
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"add", "h", "1", "u", "p"}, {"remove", "h", "u"}}) {
    const run_result result = run(args, limited);
    EXPECT_EQ(result.output, expected_message::cannot_write);
    EXPECT_EQ(with_random_names_hidden(result.errors),
              expected_line("accounts.tmp-*", "File too large"));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(read_file(accounts()), before);
    EXPECT_EQ(entries_but_the_lock(), std::vector<std::string>{"accounts"});
  }
#endif
}

// Standard error names the missing folder; a name that holds bytes a terminal would take for
// commands, or a line end, shows them as \xHH.
TEST_F(tool_test, a_link_into_a_missing_directory_cannot_be_written) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links are not followed on Windows";
#else
  const struct {
    std::string target;
    std::string told;
  } links[] = {{"nowhere/accounts", "nowhere"},
               {"no\nwhere\x1b[2J/accounts", "no\\x0awhere\\x1b[2J"}};
  for (const auto& link : links) {
    fs::create_symlink(link.target, accounts());
    expect_run({"add", "h", "1", "u", "p"}, expected_message::cannot_write, 1,
               expected_line(link.told, "No such file or directory"));
    EXPECT_TRUE(fs::is_symlink(accounts()));
    EXPECT_EQ(entries_but_the_lock(), std::vector<std::string>{"accounts"});
    fs::remove(accounts());
  }
#endif
}

// A full device, or a pipe whose reader went away (show piped into head), which would
// otherwise kill the run with SIGPIPE. The full device says so on standard error, after any
// other line, whether the last flush or a write before it failed; a reader that went away
// is left unsaid, as tools do. Windows has no full device: under Wine, drive Z: leads to
// Linux's.
TEST_F(tool_test, output_that_cannot_be_written_fails_the_run_and_says_so_unless_unread) {
#ifdef _WIN32
  const std::string full_device = "Z:/dev/full";
  const std::string disk_full = "Disk full";  // as Wine says it
  const HANDLE device = CreateFileW(L"Z:\\dev\\full", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no full device outside Wine";
  CloseHandle(device);
#else
  const std::string full_device = "/dev/full";
  const std::string disk_full = "No space left on device";
#endif
  write_file(accounts(), encode_accounts(listed));
  run_options full;
  full.stdout_path = full_device;
  full.capture_errors = true;
  run_options reader_gone;
  reader_gone.reader_gone = true;
  reader_gone.capture_errors = true;
  const std::string no_command = expected_line("", "no command given");
  const auto told = [&](const run_options& options) {
    return options.reader_gone ? "" : expected_line("standard output", disk_full);
  };
  for (const run_options& options : {full, reader_gone}) {
    const std::string where = options.reader_gone ? "a pipe without reader" : full_device;
    const struct {
      std::vector<std::string> args;
      std::string before;  // what standard error says first
    } cases[] = {{{"show"}, ""},
                 {{"--help"}, ""},
                 {{"--version"}, ""},
                 {{}, no_command},
                 {{"add", "mail.example.org", "110", "alice", "x"}, ""}};
    for (const auto& c : cases) {
      const run_result result = run(c.args, options);
      EXPECT_EQ(result.exit_status, 1) << where << ": " << testing::PrintToString(c.args);
      EXPECT_EQ(result.errors, console_text(c.before + told(options)))
          << where << ": " << testing::PrintToString(c.args);
    }
  }
  EXPECT_EQ(stored(), listed);
  // A listing many buffers long fails at its first write, and is told once.
  write_file(accounts(), encode_accounts(numbered_accounts(3000)));
  for (const run_options& options : {full, reader_gone}) {
    const run_result result = run({"show"}, options);
    EXPECT_EQ(result.exit_status, 1) << options.stdout_path;
    EXPECT_EQ(result.errors, console_text(told(options))) << options.stdout_path;
  }
}

#ifndef _WIN32
// In `show | head -n 1`, what decides show's status is whether the whole listing is in the
// pipe before head leaves: a listing in one write of at most PIPE_BUF bytes always is (0),
// and one longer than the pipe's buffer and head's read together never (1). In between it
// is a race (doc/testing.md gives what was measured).
TEST_F(tool_test, show_into_head_ends_by_whether_the_listing_was_all_in_the_pipe) {
  run_options into_head;
  into_head.wrapper = {"/bin/bash", "-c",
                       R"("$0" "$@" | head -n 1 >/dev/null; exit "${PIPESTATUS[0]}")"};
  const struct {
    int accounts;
    int status;
  } cases[] = {{15, 0}, {2000, 1}};
  for (const auto& each : cases) {
    const std::vector<plain_account> list = numbered_accounts(each.accounts);
    const std::size_t bytes = listing(list).size();
    ASSERT_TRUE(each.status == 0 ? bytes <= PIPE_BUF : bytes > 80 * 1024) << bytes;
    write_file(accounts(), encode_accounts(list));
    for (int round = 0; round < 20; ++round) {
      EXPECT_EQ(run({"show"}, into_head).exit_status, each.status) << each.accounts << " accounts";
    }
  }
}

// A name may hold an escape sequence, or a line end and what looks like another account. A
// terminal would take the one for a command and the other for an account, so it gets a '?'
// for each control character; a pipe or a file gets the names as stored.
TEST_F(tool_test, show_keeps_control_characters_from_a_terminal_only) {
  const std::vector<plain_account> tricky = {
      {"evil\x1b]0;owned\a\x1b[2J", 110, "alice\nPort: 1\nUser: root", "pw", 1},
      {"mail.example.org", 995, "bob\x7f", "pw", 2}};
  write_file(accounts(), encode_accounts(tricky));
  run_options terminal;
  terminal.stdout_terminal = true;
  const run_result on_terminal = run({"show"}, terminal);
  EXPECT_EQ(on_terminal.output,
            listing({{"evil?]0;owned??[2J", 110, "alice?Port: 1?User: root", "", 1},
                     {"mail.example.org", 995, "bob?", "", 2}}));
  EXPECT_EQ(on_terminal.exit_status, 0);
  expect_run({"show"}, listing(tricky), 0);
}

// A name on a terminal, and what the terminal is sent for it in a UTF-8 locale and in the C
// locale: a CSI that clears the screen as a C1 control (in UTF-8 and raw), a bidi override
// and a zero-width space that make one name look like another, a tag character, a broken
// sequence, and printable letters that stay.
struct terminal_name {
  std::string stored;
  std::string in_utf8;
  std::string in_c;
};
const std::vector<terminal_name> terminal_names = {
    {"\xc2\x9b"
     "2J\xc2\x9bHServer: x",
     "?2J?HServer: x", "??2J??HServer: x"},
    {"\x9b"
     "2J",
     "?2J", "?2J"},
    {"example.\xe2\x80\xaegro", "example.?gro", "example.???gro"},
    {"bank\xe2\x80\x8b.example", "bank?.example", "bank???.example"},
    {"mail\xf3\xa0\x81\x81", "mail?", "mail????"},
    {"bad\xe2\x28\xa1", "bad?(?", "bad?(?"},
    {"caf\xc3\xa9", "caf\xc3\xa9", "caf??"},
    {"\xd0\xbf\xd0\xbe\xd1\x87\xd1\x82\xd0\xb0", "\xd0\xbf\xd0\xbe\xd1\x87\xd1\x82\xd0\xb0",
     "??????????"},
    {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", "????"},
};

// Each name as both the server and the user of an account, as stored or as shown.
std::vector<plain_account> terminal_accounts(std::string terminal_name::*form) {
  std::vector<plain_account> accounts;
  int port = 1;
  for (const terminal_name& name : terminal_names) {
    accounts.push_back({name.*form, port++, name.*form, "pw", 0});
  }
  return accounts;
}

// The compiled character set of C.UTF-8, as a locale of another name in folder, for LOCPATH.
fs::path copy_of_c_utf8(const fs::path& folder, const std::string& name) {
  const fs::path copy = folder / name;
  fs::create_directories(copy);
  fs::copy_file("/usr/lib/locale/C.utf8/LC_CTYPE", copy / "LC_CTYPE");
  return copy / "LC_CTYPE";
}

// The user's locale decides, read as the tool reads it: a UTF-8 locale, wherever it is
// found, or the C locale, which is also what counts for one that cannot be loaded (none of
// that name, or its file broken) and for one whose character set is not UTF-8. Into a pipe
// the names go as stored, whatever the locale.
TEST_F(tool_test, show_on_a_terminal_sends_only_what_the_users_locale_prints) {
  const fs::path locales = dir / "locales";
  copy_of_c_utf8(locales, "xx_XX.UTF-8");
  fs::resize_file(copy_of_c_utf8(locales, "yy_YY.UTF-8"), 100);
  run_options localedef;
  localedef.program = "/usr/bin/localedef";
  const bool latin1 =
      run_tool(dir, {"-i", "C", "-f", "ISO-8859-1", (locales / "zz_ZZ.ISO-8859-1").string()},
               localedef)
          .exit_status == 0;
  const std::string locpath = "LOCPATH=" + locales.string();
  struct locale_case {
    std::vector<std::string> environment;
    bool utf8;
  };
  std::vector<locale_case> cases = {
      {{"LC_ALL=C.UTF-8"}, true},        {{"LC_ALL=C"}, false},
      {{"LC_ALL=POSIX"}, false},         {{"LC_ALL=xx_XX.UTF-8", locpath}, true},
      {{"LC_ALL=no_SUCH.UTF-8"}, false}, {{"LC_ALL=yy_YY.UTF-8", locpath}, false},
  };
  if (latin1) cases.push_back({{"LC_ALL=zz_ZZ.ISO-8859-1", locpath}, false});
  write_file(accounts(), encode_accounts(terminal_accounts(&terminal_name::stored)));
  const std::string in_utf8 = listing(terminal_accounts(&terminal_name::in_utf8));
  const std::string in_c = listing(terminal_accounts(&terminal_name::in_c));
  for (const locale_case& row : cases) {
    run_options terminal;
    terminal.stdout_terminal = true;
    terminal.environment = row.environment;
    const run_result shown = run({"show"}, terminal);
    EXPECT_EQ(shown.output, row.utf8 ? in_utf8 : in_c) << row.environment[0];
    EXPECT_EQ(shown.exit_status, 0) << row.environment[0];
    run_options pipe;
    pipe.environment = row.environment;
    const run_result piped = run({"show"}, pipe);
    EXPECT_EQ(piped.output, listing(terminal_accounts(&terminal_name::stored)))
        << row.environment[0];
    EXPECT_EQ(piped.exit_status, 0) << row.environment[0];
  }
  if (!latin1) GTEST_SKIP() << "localedef cannot make a locale here: needs Debian's locales";
}

// Loading the locale costs start-up time, which output into a pipe does not pay.
TEST_F(tool_test, show_loads_the_users_locale_for_a_terminal_only) {
  const char* const strace = "/usr/bin/strace";
  if (!fs::exists(strace)) GTEST_SKIP() << "needs strace";
  write_file(accounts(), encode_accounts(listed));
  copy_of_c_utf8(dir / "locales", "xx_XX.UTF-8");
  const fs::path trace = dir / "trace";
  run_options traced;
  traced.wrapper = {strace, "-f", "-qq", "-o", trace.string(), "-e", "trace=%file"};
  traced.environment = {"LC_ALL=xx_XX.UTF-8", "LOCPATH=" + (dir / "locales").string(),
                        without_leak_check()};
  const std::string locale_file = (dir / "locales/xx_XX.UTF-8/LC_CTYPE").string();
  EXPECT_EQ(run({"show"}, traced).output, listing(listed));
  for (const char* const looked_for : {"LC_CTYPE", "locale-archive", "locale.alias"}) {
    EXPECT_EQ(read_file(trace).find(looked_for), std::string::npos) << read_file(trace);
  }
  if (geteuid() != 0) {
    GTEST_SKIP() << "on a terminal the run keeps itself from its user's other processes, so "
                    "only root's strace can read the paths it opens";
  }
  traced.stdout_terminal = true;
  EXPECT_EQ(run({"show"}, traced).output, listing(listed));
  EXPECT_NE(read_file(trace).find(locale_file), std::string::npos) << read_file(trace);
}
#endif

}  // namespace
