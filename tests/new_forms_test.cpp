// End to end: check, show --json and -C DIR, judged by stdout, standard error, the exit
// status and the files left.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "other_users.h"
#endif

#include <climits>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>

#include "expected_output.h"
#include "test_support.h"

namespace {

class forms_test : public scratch_test {
 protected:
  run_result run(const std::vector<std::string>& args, const fs::path& in = {}) {
    run_options options;
    options.capture_errors = true;
    return run_tool(in.empty() ? dir : in, args, options);
  }
};

std::string stored_bytes(const std::vector<plain_account>& accounts) {
  return encode_accounts(accounts);
}

// A sound list with a change made to its stored bytes.
std::string damaged(const std::vector<plain_account>& accounts,
                    const std::function<void(std::string&)>& change) {
  std::string bytes = encode_accounts(accounts);
  change(bytes);
  return bytes;
}

const std::vector<plain_account> sound = {
    {"mail.example.org", 110, "alice", "secret", 20},
    {"pop.example.net", 995, "Bob", "hunter2", 0},
    {"mail.example.org", 995, "alice", "secret", 0},
};

struct check_case {
  const char* name;
  std::optional<std::string> stored;  // none: no file
  std::string report;
  int status;
};
void PrintTo(const check_case& c, std::ostream* out) {
  *out << c.name;
}

class check_cases : public forms_test, public ::testing::WithParamInterface<check_case> {};

// check only reads: the file stays byte for byte, and nothing is made beside it, not even a
// lock file.
TEST_P(check_cases, report_what_the_filter_will_meet_and_change_nothing) {
  const check_case& c = GetParam();
  if (c.stored) write_file(accounts(), *c.stored);
  const run_result result = run({"check"});
  EXPECT_EQ(result.output, console_text(c.report));
  EXPECT_EQ(result.exit_status, c.status);
  EXPECT_EQ(result.errors, "");
  if (c.stored) {
    EXPECT_EQ(read_file(accounts()), *c.stored);
    EXPECT_EQ(entries(), std::vector<std::string>{"accounts"});
  } else {
    EXPECT_TRUE(entries().empty());
  }
}

const std::string dropped = expected_fragment::dropped + "\n";
const std::string completed = expected_fragment::completed + "\n";

INSTANTIATE_TEST_SUITE_P(
    files, check_cases,
    ::testing::Values(
        check_case{"missing", std::nullopt, "Records: 0\nNothing wrong\n", 0},
        check_case{"empty", "", "Records: 0\nNothing wrong\n", 0},
        check_case{"sound", stored_bytes(sound), "Records: 3\nNothing wrong\n", 0},
        check_case{"a_fragment_that_is_dropped", stored_bytes(sound) + std::string(100, 'x'),
                   "Records: 3\nFragment: the last 100" + dropped, 1},
        check_case{"a_fragment_that_reaches_into_the_limit",
                   stored_bytes(sound) + stored_bytes(sound).substr(0, 156),
                   "Records: 4\nRecord 4: the same account as record 1\nFragment: the last 156" +
                       completed,
                   1},
        check_case{"a_fragment_alone", stored_bytes(sound).substr(0, 157),
                   "Records: 1\nFragment: the last 157" + completed, 1},
        check_case{"fields_without_terminator",
                   stored_bytes(sound) + encode_with_full_names({"", 143, "", "", 1}, 's', 'u'),
                   "Records: 4\n"
                   "Record 4: server has no terminator: read as all 50 bytes\n"
                   "Record 4: user has no terminator: read as all 50 bytes\n",
                   1},
        check_case{"a_password_without_terminator",
                   damaged(sound, [](std::string& b) { b.replace(158 + 104, 50, 50, '!'); }),
                   "Records: 3\nRecord 2: password has no terminator: read as all 50 bytes\n", 1},
        check_case{"accounts_that_differ_only_in_case",
                   stored_bytes({sound[0],
                                 sound[1],
                                 {"MAIL.Example.org", 110, "ALICE", "x", 0},
                                 {"pop.example.net", 995, "Bob", "y", 3}}),
                   "Records: 4\n"
                   "Record 3: the same account as record 1 but for case, which add and change "
                   "take for one\n"
                   "Record 4: the same account as record 2\n",
                   1},
        check_case{"numbers_add_warns_about",
                   stored_bytes({{"h", 0, "u", "p", 0},
                                 {"h", 70000, "u", "p", -7},
                                 {"h", INT_MAX, "u", "p", INT_MAX}}),
                   "Records: 3\n"
                   "Record 1: port 0 is outside 1-65535\n"
                   "Record 2: port 70000 is outside 1-65535\n"
                   "Record 2: limit -7 is negative\n"
                   "Record 3: port 2147483647 is outside 1-65535\n",
                   1},
        check_case{"empty_names", stored_bytes({{"", 110, "", "", 0}}),
                   "Records: 1\nRecord 1: server is empty\nRecord 1: user is empty\n", 1},
        check_case{"a_password_with_an_empty_user",
                   damaged(sound, [](std::string& b) { b[54] = '\0'; }),
                   "Records: 3\nRecord 1: user is empty\nRecord 1: password with an empty "
                   "user, which it cannot be mixed with: read as stored\n",
                   1},
        // Control characters are no text in any character set; 0x81 stands for none in the
        // ANSI code page the Windows tests run in, and begins no character in UTF-8.
        check_case{"names_with_bytes_that_are_no_text",
                   stored_bytes({{"mail\n.example.org", 110, "al\x1b[2Jice", "pw", 0},
                                 {"x\x81", 110, "\x7f", "pw", 0}}),
                   "Records: 2\n"
                   "Record 1: server 'mail\\x0a.example.org' holds bytes that are no text\n"
                   "Record 1: user 'al\\x1b[2Jice' holds bytes that are no text\n"
                   "Record 2: server 'x\\x81' holds bytes that are no text\n"
                   "Record 2: user '\\x7f' holds bytes that are no text\n",
                   1},
        check_case{"a_name_in_utf8", stored_bytes({{"caf\xc3\xa9", 110, "j\xc3\xbcrgen", "pw", 0}}),
                   "Records: 1\nNothing wrong\n", 0}),
    case_name{});

// Text is in the character set the filter reads names in: UTF-8 on Linux, the ANSI code page
// (1252 in the tests) on Windows.
TEST_F(forms_test, check_takes_names_in_the_system_character_set) {
  write_file(accounts(), stored_bytes({{"caf\xe9", 110, "u", "pw", 0}}));
  const run_result result = run({"check"});
#ifdef _WIN32
  EXPECT_EQ(result.output, console_text("Records: 1\nNothing wrong\n"));
  EXPECT_EQ(result.exit_status, 0);
#else
  EXPECT_EQ(result.output,
            "Records: 1\nRecord 1: server 'caf\\xe9' holds bytes that are no text\n");
  EXPECT_EQ(result.exit_status, 1);
#endif
}

// Where the list cannot be read, check says so as every command does, with a status of its
// own.
TEST_F(forms_test, check_of_a_list_that_cannot_be_read_has_status_2) {
  fs::create_directory(accounts());
  const run_result result = run({"check"});
  EXPECT_EQ(result.output, console_text(expected_message::cannot_read));
  EXPECT_EQ(result.errors, console_text(expected_line("accounts", expected_reason::not_regular)));
  EXPECT_EQ(result.exit_status, 2);
}

#ifndef _WIN32
// A run that holds the write lock (add, change, remove) keeps writers waiting, never check.
TEST_F(forms_test, check_takes_no_lock) {
  write_file(accounts(), stored_bytes(sound));
  const int held = open(accounts().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  run_options options;
  options.capture_errors = true;
  options.time_limit = std::chrono::seconds(5);
  const run_result checked = run_tool(dir, {"check"}, options);
  EXPECT_EQ(checked.output, "Records: 3\nNothing wrong\n");
  EXPECT_EQ(checked.exit_status, 0);
  options.time_limit = std::chrono::milliseconds(1500);
  const run_result removed = run_tool(dir, {"remove", "h", "u"}, options);
  EXPECT_EQ(removed.exit_status, 128 + SIGKILL) << "the lock does not keep writers out";
  close(held);
}
#endif

#ifndef _WIN32
// The path of a program found in PATH, or empty.
fs::path in_path(const std::string& program) {
  const char* const path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (!folder.empty() && fs::exists(fs::path(folder) / program))
      return fs::path(folder) / program;
  }
  return {};
}

// Names that hold every byte a stored name can hold: 1 to 255 but 214, which the text offset
// scrambles to the terminator. Runs of each byte alone, and characters of UTF-8 of every
// length among them, the cut and the overlong ones and a surrogate too.
std::vector<plain_account> accounts_of_every_byte() {
  std::vector<std::string> names;
  std::string name;
  for (int byte = 1; byte < 256; ++byte) {
    if (byte == 256 - text_offset) continue;
    name += static_cast<char>(byte);
    if (name.size() == 40) names.push_back(std::exchange(name, {}));
  }
  names.push_back(name);
  names.push_back("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xab \xe2\x80\xae");
  names.push_back("\xe2\x82 \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 \xc3");
  names.push_back("\"quoted\"\\ \nPort: 1\n\t\x7f");
  std::vector<plain_account> accounts;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& user = names[names.size() - 1 - i];
    accounts.push_back({names[i], static_cast<std::int32_t>(i) - 1, user, "pw",
                        static_cast<std::int32_t>(i) * -1000});
  }
  return accounts;
}

#endif

// A standard JSON parser gives back every byte: the lines parsed, and each name turned back
// into its bytes with the escape that the manual page names.
TEST_F(forms_test, show_json_gives_back_every_stored_byte_to_a_json_parser) {
#ifdef _WIN32
  GTEST_SKIP() << "python3, which parses the listing, is a Linux program";
#else
  const fs::path python = in_path("python3");
  if (python.empty()) GTEST_SKIP() << "needs python3, whose json module parses the listing";
  const std::vector<plain_account> every_byte = accounts_of_every_byte();
  write_file(accounts(), encode_accounts(every_byte));
  write_file(dir / "listing.json", "");
  run_options options;
  options.stdout_path = (dir / "listing.json").string();
  EXPECT_EQ(run_tool(dir, {"show", "--json"}, options).exit_status, 0);
  // Each account as the parser gives it back: its server, port, user and limit, the names in
  // hexadecimal, one a line.
  const std::string parse =
      "import json, sys\n"
      "for line in open(sys.argv[1], 'rb').read().decode('ascii').splitlines():\n"
      "    a = json.loads(line)\n"
      "    assert sorted(a) == ['limit', 'port', 'server', 'user'], sorted(a)\n"
      "    name = lambda n: n.encode('utf-8', 'surrogateescape').hex()\n"
      "    print(name(a['server']), a['port'], name(a['user']), a['limit'])\n";
  run_options parser;
  parser.program = python.string();
  parser.capture_errors = true;
  const run_result parsed = run_tool(dir, {"-c", parse, "listing.json"}, parser);
  EXPECT_EQ(parsed.errors, "");
  EXPECT_EQ(parsed.exit_status, 0);
  const auto hex = [](const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
      out += digits[static_cast<unsigned char>(c) >> 4];
      out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out;
  };
  std::string expected;
  for (const plain_account& a : every_byte) {
    expected += hex(a.server) + " " + std::to_string(a.port) + " " + hex(a.user) + " " +
                std::to_string(a.limit) + "\n";
  }
  EXPECT_EQ(parsed.output, expected);
  EXPECT_EQ(read_file(dir / "listing.json").find("pw"), std::string::npos);
#endif
}

// --json counts right after show; later, it is one of the values show ignores. A terminal
// gets the same ASCII as a pipe.
TEST_F(forms_test, show_json_only_right_after_show_and_the_same_on_a_terminal) {
  write_file(accounts(), encode_accounts({{"m\x1b[2J\xc3\xa9", 110, "alice", "pw", 20}}));
  const std::string json =
      "{\"server\":\"m\\u001b[2J\\u00e9\",\"port\":110,\"user\":\"alice\",\"limit\":20}\n";
  run_result listed = run({"show", "--json", "more"});
  EXPECT_EQ(listed.output, console_text(json));
  EXPECT_EQ(listed.exit_status, 0);
  listed = run({"show", "more", "--json"});
  EXPECT_EQ(listed.output, console_text(listing({{"m\x1b[2J\xc3\xa9", 110, "alice", "", 20}})));
#ifndef _WIN32
  run_options terminal;
  terminal.stdout_terminal = true;
  EXPECT_EQ(run_tool(dir, {"show", "--json"}, terminal).output, json);
#endif
  fs::remove(accounts());
  listed = run({"show", "--json"});
  EXPECT_EQ(listed.output, "");
  EXPECT_EQ(listed.exit_status, 0);
  EXPECT_TRUE(entries().empty());
}

// -C DIR is cd DIR: the runs in a folder and from outside it with -C give the same output,
// standard error and status, and leave the same files, whatever the folder holds.
struct folder_case {
  const char* name;
  std::function<void(const fs::path& folder)> set_up;
  std::vector<std::string> args;
};
void PrintTo(const folder_case& c, std::ostream* out) {
  *out << c.name;
}

class folder_cases : public forms_test, public ::testing::WithParamInterface<folder_case> {};

TEST_P(folder_cases, do_what_the_command_does_in_that_folder) {
  const fs::path entered = dir / "entered", named = dir / "outside" / "named";
  fs::create_directories(entered);
  fs::create_directories(named);
  GetParam().set_up(entered);
  GetParam().set_up(named);
  std::vector<std::string> with_folder = {"-C", "named"};
  with_folder.insert(with_folder.end(), GetParam().args.begin(), GetParam().args.end());
  const run_result in_it = run(GetParam().args, entered);
  const run_result from_outside = run(with_folder, dir / "outside");
  EXPECT_EQ(from_outside.output, in_it.output);
  EXPECT_EQ(from_outside.errors, in_it.errors);
  EXPECT_EQ(from_outside.exit_status, in_it.exit_status);
  EXPECT_EQ(names_in(named), names_in(entered));
  if (fs::is_regular_file(entered / "accounts")) {
    EXPECT_EQ(decode_accounts(read_file(named / "accounts")),
              decode_accounts(read_file(entered / "accounts")));
  }
  EXPECT_EQ(names_in(dir / "outside"), std::vector<std::string>{"named"});
}

void with_sound_list(const fs::path& folder) {
  write_file(folder / "accounts", encode_accounts(sound));
}
void with_nothing(const fs::path&) {}
void with_a_folder_in_the_way(const fs::path& folder) {
  fs::create_directory(folder / "accounts");
}

INSTANTIATE_TEST_SUITE_P(
    folders, folder_cases,
    ::testing::Values(
        folder_case{"show", with_sound_list, {"show"}},
        folder_case{"show_json", with_sound_list, {"show", "--json"}},
        folder_case{"check", with_sound_list, {"check"}},
        folder_case{"add", with_sound_list, {"add", "new.example.org", "110", "u", "p"}},
        folder_case{"add_already_present",
                    with_sound_list,
                    {"add", "MAIL.example.org", "110", "ALICE", "p"}},
        folder_case{"add_with_warnings", with_sound_list, {"add", "", "0", "u", "p", "-1"}},
        folder_case{"add_without_a_list", with_nothing, {"add", "h", "110", "u", "p"}},
        folder_case{"change", with_sound_list, {"change", "pop.example.net", "995", "bob", "new"}},
        folder_case{"remove", with_sound_list, {"remove", "mail.example.org", "alice"}},
        folder_case{"remove_nothing", with_sound_list, {"remove", "Mail.example.org", "alice"}},
        folder_case{"remove_without_a_list", with_nothing, {"remove", "h", "u"}},
        folder_case{"show_of_a_folder_in_the_way", with_a_folder_in_the_way, {"show"}},
        folder_case{
            "add_to_a_folder_in_the_way", with_a_folder_in_the_way, {"add", "h", "1", "u", "p"}},
        folder_case{"check_of_a_folder_in_the_way", with_a_folder_in_the_way, {"check"}},
        folder_case{"usage", with_sound_list, {"list"}},
        folder_case{"no_command", with_sound_list, {}},
        folder_case{"help", with_sound_list, {"--help"}}),
    case_name{});

#ifndef _WIN32
class folder_trust_test : public other_users::other_users_test {};

// The trust rules walk from / to the folder that -C entered, as they do after cd: a link
// there that another user could have planted is refused the same way.
TEST_F(folder_trust_test, a_link_another_user_could_have_put_in_the_folder_is_refused_alike) {
  const fs::path open_folder = dir / "open", own = dir / "own";
  fs::create_directory(open_folder);
  fs::create_directory(own);
  ASSERT_EQ(chmod(open_folder.c_str(), 0777), 0);
  write_file(own / "list", encode_accounts(sound));
  other_users::make_link("../own/list", open_folder / "accounts", other_users::member);
  const std::string refusal = expected_line("accounts", expected_reason::link_not_followed);
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"show"}, {"check"}, {"add", "h", "1", "u", "p"}}) {
    const run_result in_it = run_in(open_folder, other_users::root, args);
    std::vector<std::string> with_folder = {"-C", "open"};
    with_folder.insert(with_folder.end(), args.begin(), args.end());
    const run_result from_outside = run_in(dir, other_users::root, with_folder);
    EXPECT_EQ(in_it.errors, refusal) << args[0];
    EXPECT_EQ(from_outside.output, in_it.output) << args[0];
    EXPECT_EQ(from_outside.errors, in_it.errors) << args[0];
    EXPECT_EQ(from_outside.exit_status, in_it.exit_status) << args[0];
  }
  EXPECT_EQ(decode_accounts(read_file(own / "list")), sound);
  EXPECT_EQ(names_in(open_folder), std::vector<std::string>{"accounts"});
}

// A folder that the runner may not enter is told as any other, and nothing is made.
TEST_F(folder_trust_test, a_folder_the_runner_may_not_enter_is_told_and_nothing_made) {
  const fs::path closed = dir / "closed";
  fs::create_directory(closed);
  ASSERT_EQ(chmod(closed.c_str(), 0700), 0);
  const std::vector<std::string> before = names_in(dir);
  const run_result result =
      run_in(dir, other_users::member, {"-C", "closed", "add", "h", "1", "u", "p"});
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.errors, expected_line("-C 'closed'", "Permission denied"));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(names_in(closed).empty());
  EXPECT_EQ(names_in(dir), before);
}
#endif

// The system's words, as the Windows tests, run under Wine, give them.
#ifdef _WIN32
const std::string no_such_folder = "File not found";
const std::string not_a_folder = "Directory name invalid";
const std::string no_name = "Path not found";
#else
const std::string no_such_folder = "No such file or directory";
const std::string not_a_folder = "Not a directory";
const std::string no_name = no_such_folder;
#endif

// A folder that cannot be entered: one line on standard error, status 1, nothing on stdout
// and nothing made, whatever the command, --help and a wrong command line included.
TEST_F(forms_test, a_folder_that_cannot_be_entered_is_told_and_nothing_made) {
  write_file(dir / "file", "x");
  const std::vector<std::pair<std::string, std::string>> folders = {
      {"nowhere", expected_line("-C 'nowhere'", no_such_folder)},
      {"file", expected_line("-C 'file'", not_a_folder)},
      {"", expected_line("-C ''", no_name)},
  };
  for (const auto& [folder, told] : folders) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"add", "h", "1", "u", "p"},
                                                                  {"remove", "h", "u"},
                                                                  {"show"},
                                                                  {"check"},
                                                                  {"--help"},
                                                                  {"list"}}) {
      std::vector<std::string> line = {"-C", folder};
      line.insert(line.end(), args.begin(), args.end());
      const run_result result = run(line);
      EXPECT_EQ(result.output, "") << folder << " " << args[0];
      EXPECT_EQ(result.errors, console_text(told)) << folder << " " << args[0];
      EXPECT_EQ(result.exit_status, 1) << folder << " " << args[0];
    }
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"file"});
}

// Each -C is entered from the one before, as cd a && cd b; a link to a folder is entered as
// cd enters it.
TEST_F(forms_test, folders_are_entered_in_turn_and_through_links) {
  fs::create_directories(dir / "a" / "b");
  run_result result = run({"-C", "a", "-C", "b", "add", "h", "110", "u", "p"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(decode_accounts(read_file(dir / "a" / "b" / "accounts")),
            (std::vector<plain_account>{{"h", 110, "u", "p", 0}}));
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"a"});
  EXPECT_EQ(names_in(dir / "a"), std::vector<std::string>{"b"});
  result = run({"-C", (dir / "a" / "b").string(), "-C", "..", "show"});
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(names_in(dir / "a"), std::vector<std::string>{"b"});
#ifndef _WIN32
  fs::create_directory_symlink("a/b", dir / "link");
  result = run({"-C", "link", "show"});
  EXPECT_EQ(result.output, listing({{"h", 110, "u", "", 0}}));
#endif
}

#ifdef _WIN32
// Windows hands the program the folder's name in the ANSI code page: one that it holds is
// entered, one that reached the program changed (best fit: ł to l) could be another folder,
// and is refused.
TEST_F(forms_test, a_folder_named_as_the_code_page_cannot_hold_is_refused) {
  ASSERT_EQ(GetACP(), 1252u) << "the Windows suite runs Wine with LC_ALL=C.UTF-8";
  fs::create_directory(dir / fs::path(u8"m\u00e9l"));
  fs::create_directory(dir / "pals");
  fs::create_directory(dir / fs::path(u8"pa\u0142s"));
  run_options typed;
  typed.typed_as_text = true;
  typed.capture_errors = true;
  run_result result = run_tool(dir, {"-C", "m\u00e9l", "add", "h", "110", "u", "p"}, typed);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(decode_accounts(read_file(dir / fs::path(u8"m\u00e9l") / "accounts")),
            (std::vector<plain_account>{{"h", 110, "u", "p", 0}}));
  result = run_tool(dir, {"-C", "pa\u0142s", "add", "h", "110", "u", "p"}, typed);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.errors,
            console_text(expected_line("-C 'pals'",
                                       "the folder's name did not reach the program as typed")));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(names_in(dir / "pals").empty());
  EXPECT_TRUE(names_in(dir / fs::path(u8"pa\u0142s")).empty());
}
#endif

// Warnings follow what was stored: a refused account stores nothing and warns of nothing.
TEST_F(forms_test, warnings_only_for_values_that_were_stored) {
  write_file(accounts(), encode_accounts({{"h", 0, "u", "p", 0}}));
  run_result result = run({"add", "H", "0", "U", "x"});
  EXPECT_EQ(result.output, console_text(expected_message::already_present));
  EXPECT_EQ(result.errors, "");
  result = run({"change", "h", "70000", "u", "x"});
  EXPECT_EQ(result.output, console_text(expected_message::not_present));
  EXPECT_EQ(result.errors, "");
  result = run({"change", "h", "0", "u", "x", "-3"});
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.errors,
            console_text("quorvexcfg: warning: port 0 is outside 1-65535; stored as given\n"
                         "quorvexcfg: warning: limit -3 is negative; stored as given\n"));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(decode_accounts(read_file(accounts())),
            (std::vector<plain_account>{{"h", 0, "u", "x", -3}}));
}

}  // namespace
