// End to end: runs that overlap, runs that are killed, and writes that fail part way must
// never cost an account that a run reported as stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "accounts_file.h"
#include "expected_output.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>

#include <cstring>

#include "handle-win32.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

std::vector<plain_account> sorted(std::vector<plain_account> accounts) {
  std::sort(accounts.begin(), accounts.end(), [](const plain_account& a, const plain_account& b) {
    return std::tie(a.server, a.port, a.user) < std::tie(b.server, b.port, b.user);
  });
  return accounts;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
constexpr bool sanitized = __has_feature(address_sanitizer);
#else
constexpr bool sanitized = false;
#endif

// Runs whose standard error is kept, to be checked.
run_options telling() {
  run_options options;
  options.capture_errors = true;
  return options;
}

// The file whose lock a run waits for: the list itself, or on Windows the lock file beside it.
#ifdef _WIN32
const char* const locked_file = "accounts.lock";
#else
const char* const locked_file = "accounts";
#endif

class reliability_test : public scratch_test {
 protected:
  std::vector<plain_account> stored() { return decode_accounts(read_file(accounts())); }

  // Starts args while the test holds the write lock on the list, lets look see the run once
  // it waits for the lock, then lets go and waits for the run's end.
  void look_while_it_waits(const std::vector<std::string>& args, const run_options& options,
                           const std::function<void(const running_tool&)>& look,
                           run_result& result) {
    running_tool run;
    {
      accounts_file held;
      ASSERT_EQ(
          open_accounts(accounts().string().c_str(), write_lock::always, milliseconds(0), held),
          open_result::opened);
      run = start_tool(dir, args, options);
      std::this_thread::sleep_for(milliseconds(300));
      look(run);
    }
    result = finish_tool(run);
  }
};

// 32 adds and 4 removes at once, in many rounds: without the lock, two runs read the same
// old list and the later rename drops the other's change.
TEST_F(reliability_test, overlapping_runs_lose_no_change) {
  for (int round = 0; round < 10; ++round) {
    std::vector<plain_account> before;
    for (int i = 0; i < 4; ++i) {
      before.push_back({"keep.example", 110, "user" + std::to_string(i), "pw", i});
      before.push_back({"drop.example", 110, "user" + std::to_string(i), "pw", i});
    }
    write_file(accounts(), encode_accounts(before));
    std::vector<plain_account> expected(before.begin(), before.end());
    std::erase_if(expected, [](const plain_account& a) { return a.server == "drop.example"; });
    std::vector<running_tool> runs;
    for (int i = 0; i < 32; ++i) {
      const std::string host = "host" + std::to_string(i) + ".example";
      runs.push_back(start_tool(dir, {"add", host, "995", "alice", "secret"}));
      expected.push_back({host, 995, "alice", "secret", 0});
      if (i % 8 == 0) {
        runs.push_back(start_tool(dir, {"remove", "drop.example", "user" + std::to_string(i / 8)}));
      }
    }
    for (running_tool& run : runs) {
      const run_result result = finish_tool(run);
      EXPECT_EQ(result.exit_status, 0) << result.output;
      EXPECT_EQ(result.output, "");
    }
    ASSERT_EQ(sorted(stored()), sorted(expected)) << "round " << round;
  }
}

TEST_F(reliability_test, a_run_kept_from_the_lock_gives_up_and_show_does_not_wait) {
  const std::vector<plain_account> listed = {{"mail.example.org", 110, "alice", "secret", 20}};
  write_file(accounts(), encode_accounts(listed));
  const std::string before = read_file(accounts());
  accounts_file held;
  ASSERT_EQ(open_accounts(accounts().string().c_str(), write_lock::always, milliseconds(0), held),
            open_result::opened);

  auto started = steady_clock::now();
  const run_result shown = run_tool(dir, {"show"});
  EXPECT_LT(steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(shown.exit_status, 0);
  EXPECT_NE(shown.output.find("alice"), std::string::npos);

  started = steady_clock::now();
  const run_result added = run_tool(dir, {"add", "h", "1", "u", "p"}, telling());
  const auto waited = steady_clock::now() - started;
  EXPECT_EQ(added.output, console_text(expected_message::busy));
  EXPECT_EQ(added.errors, console_text(expected_line(locked_file, expected_reason::held_by_a_run)));
  EXPECT_EQ(added.exit_status, 1);
  EXPECT_GE(waited, std::chrono::seconds(9));
  EXPECT_LT(waited, std::chrono::seconds(30));
  EXPECT_EQ(read_file(accounts()), before);
}

#ifdef _WIN32
// Another program may hold the list or the lock file beside it open without sharing it (an
// editor, a backup, a scanner). A run waits for it within the lock's patience, as for
// another run, and then says the file is busy; never that it cannot read or write at once.
struct held_case {
  const char* name;
  const char* held;  // the file held
  std::vector<std::string> args;
  bool let_go;  // after 3 s, or only once the run has ended
};
void PrintTo(const held_case& c, std::ostream* out) {
  *out << c.name;
}

class held_cases : public reliability_test, public ::testing::WithParamInterface<held_case> {};

TEST_P(held_cases, are_waited_for_within_the_patience) {
  const held_case& c = GetParam();
  const std::vector<plain_account> listed = {{"mail.example.org", 110, "alice", "secret", 20}};
  write_file(accounts(), encode_accounts(listed));
  const std::string before = read_file(accounts());
  unique_handle held(CreateFileW((dir / c.held).wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                 nullptr, OPEN_ALWAYS, 0, nullptr));
  ASSERT_TRUE(held.is_open());
  const auto started = steady_clock::now();
  running_tool run = start_tool(dir, c.args, telling());
  if (c.let_go) {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    held = unique_handle();
  }
  const run_result result = finish_tool(run);
  const auto took = steady_clock::now() - started;
  held = unique_handle();
  if (!c.let_go) {
    EXPECT_EQ(result.output, console_text(expected_message::busy));
    EXPECT_EQ(result.errors, console_text(expected_line(c.held, expected_reason::held_open)));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_GE(took, std::chrono::seconds(9));
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_EQ(read_file(accounts()), before);
    return;
  }
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.errors, "");
  if (c.args[0] == "show") {
    EXPECT_EQ(result.output, console_text(listing(listed)));
    EXPECT_EQ(entries(), std::vector<std::string>{"accounts"});
  } else {
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(stored(), (std::vector<plain_account>{listed[0], {"h", 1, "u", "p", 0}}));
    EXPECT_EQ(entries(), (std::vector<std::string>{"accounts", "accounts.lock"}));
  }
}

const std::vector<std::string> held_add = {"add", "h", "1", "u", "p"};

INSTANTIATE_TEST_SUITE_P(
    windows, held_cases,
    ::testing::Values(held_case{"lock_for_3_s", "accounts.lock", held_add, true},
                      held_case{"list_for_3_s", "accounts", held_add, true},
                      held_case{"list_for_3_s_while_show_waits", "accounts", {"show"}, true},
                      held_case{"lock_past_the_patience", "accounts.lock", held_add, false},
                      held_case{"list_past_the_patience", "accounts", held_add, false},
                      held_case{"list_past_the_patience_of_show", "accounts", {"show"}, false}),
    case_name{});
#endif

// On Windows a file that another program has open cannot be replaced; a reader that lets
// go soon must not make add fail.
TEST_F(reliability_test, a_brief_reader_does_not_make_add_fail) {
  write_file(accounts(), encode_accounts({{"mail.example.org", 110, "alice", "secret", 20}}));
  // Not inherited by the run, which would otherwise hold the file open itself.
#ifdef _WIN32
  std::FILE* reader = std::fopen(accounts().string().c_str(), "rbN");
#else
  std::FILE* reader = std::fopen(accounts().string().c_str(), "rbe");
#endif
  ASSERT_NE(reader, nullptr);
  running_tool run = start_tool(dir, {"add", "h", "1", "u", "p"});
  std::this_thread::sleep_for(milliseconds(300));
  std::fclose(reader);
  const run_result result = finish_tool(run);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(stored().size(), 2u);
}

#ifdef _WIN32
// A scanner may open a new file as soon as its writer closes it, and hold it for a moment
// without delete sharing: the move waits for it as it waits for a reader of the list. The
// test holds the list in the move's way until the run has closed its new file, then holds
// the new file in its way for 500 ms.
TEST_F(reliability_test, a_scanner_that_holds_the_new_file_briefly_does_not_make_add_fail) {
  write_file(accounts(), encode_accounts({{"mail.example.org", 110, "alice", "secret", 20}}));
  unique_handle reader(CreateFileW(accounts().wstring().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(reader.is_open());
  running_tool run = start_tool(dir, {"add", "h", "1", "u", "p"});
  const std::wstring new_file = (dir / "accounts.tmp").wstring();
  unique_handle scanner;
  const auto until = steady_clock::now() + std::chrono::seconds(5);
  while (!scanner.is_open() && steady_clock::now() < until) {
    Sleep(1);
    scanner = unique_handle(CreateFileW(new_file.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        0, nullptr));
  }
  reader = unique_handle();
  EXPECT_TRUE(scanner.is_open()) << "the run's new file was never closed for the move";
  std::this_thread::sleep_for(milliseconds(500));
  scanner = unique_handle();
  const run_result result = finish_tool(run);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(stored().size(), 2u);
  EXPECT_EQ(entries_but_the_lock(), std::vector<std::string>{"accounts"});
}
#endif

// The tool's reader shares the list with whoever moves or deletes it: another program may
// rename it while a show holds it open (into a pipe that nobody reads yet), and the show
// still lists the whole list it opened.
TEST_F(reliability_test, a_rename_while_show_holds_the_list_goes_through) {
  const std::vector<plain_account> listed = numbered_accounts(10'000);
  write_file(accounts(), encode_accounts(listed));
  running_tool reader = start_tool(dir, {"show"});
  std::this_thread::sleep_for(milliseconds(500));
  std::error_code error;
  fs::rename(accounts(), dir / "accounts.moved", error);
  EXPECT_FALSE(error) << error.message();
  const run_result shown = finish_tool(reader);
  EXPECT_EQ(shown.exit_status, 0);
  EXPECT_EQ(shown.output, console_text(listing(listed)));
  EXPECT_EQ(decode_accounts(read_file(dir / "accounts.moved")), listed);
  EXPECT_EQ(entries(), std::vector<std::string>{"accounts.moved"});
}

#ifdef _WIN32
// Whether this Windows replaces a file that a reader holds open with delete sharing, as a
// rename does on POSIX (FileRenameInfoEx with POSIX semantics: Windows 10 1809 and later, on
// NTFS); asked of two files of the test's own.
bool replaces_open_files(const fs::path& dir) {
  write_file(dir / "held", "old");
  write_file(dir / "new", "new");
  const HANDLE held = CreateFileW((dir / "held").wstring().c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  const HANDLE moved = CreateFileW((dir / "new").wstring().c_str(), GENERIC_WRITE | DELETE, 0,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
  const std::wstring name = L"held";
  std::vector<char> buffer(3 * sizeof(void*) + (name.size() + 1) * sizeof(wchar_t));
  const DWORD flags = 0x1 | 0x2;  // replace if it exists, with POSIX semantics
  std::memcpy(buffer.data(), &flags, sizeof flags);
  const auto length = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::memcpy(buffer.data() + 2 * sizeof(void*), &length, sizeof length);
  std::memcpy(buffer.data() + 2 * sizeof(void*) + sizeof length, name.c_str(),
              (name.size() + 1) * sizeof(wchar_t));
  const bool replaced =
      SetFileInformationByHandle(moved, static_cast<FILE_INFO_BY_HANDLE_CLASS>(22), buffer.data(),
                                 static_cast<DWORD>(buffer.size()));
  CloseHandle(moved);
  CloseHandle(held);
  fs::remove(dir / "held");
  fs::remove(dir / "new");
  return replaced;
}
#else
bool replaces_open_files(const fs::path&) {
  return true;  // a rename does
}
#endif

// A show into a pipe that nobody reads yet holds the file open while an add runs. Where
// the system replaces an open file, the add goes ahead at once; elsewhere (older Windows,
// FAT, Wine) it tries again for 2 seconds and then says "Cannot write accounts", the old
// list whole. Either way the show lists the old list whole.
TEST_F(reliability_test, a_show_that_holds_the_file_open_while_add_runs) {
  std::vector<plain_account> listed = numbered_accounts(10'000);
  write_file(accounts(), encode_accounts(listed));
  const std::string before = read_file(accounts());
  const bool replaces = replaces_open_files(dir);
  running_tool reader = start_tool(dir, {"show"});
  // Its listing is far larger than a pipe holds: it waits, with the list open.
  std::this_thread::sleep_for(milliseconds(500));
  const auto started = steady_clock::now();
  const run_result added = run_tool(dir, {"add", "new.example", "1", "u", "p"}, telling());
  const auto took = steady_clock::now() - started;
  if (replaces) {
    EXPECT_EQ(added.output, "");
    EXPECT_EQ(added.errors, "");
    EXPECT_EQ(added.exit_status, 0);
    EXPECT_LT(took, std::chrono::seconds(2));
  } else {
    EXPECT_EQ(added.output, console_text(expected_message::cannot_write));
    // What the system (Wine, here) says of a file that another program holds open.
    EXPECT_EQ(added.errors, console_text(expected_line("accounts", "Access denied")));
    EXPECT_EQ(added.exit_status, 1);
    EXPECT_GE(took, std::chrono::seconds(2));
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(read_file(accounts()), before);
  }
  const run_result shown = finish_tool(reader);
  EXPECT_EQ(shown.exit_status, 0);
  EXPECT_EQ(shown.output, console_text(listing(listed)));
  EXPECT_EQ(entries_but_the_lock(), std::vector<std::string>{"accounts"});
}

// A run killed at any moment, a crash or a power cut alike, leaves the old list or the new
// one. A killed run's temporary file is taken over by the next run that writes.
TEST_F(reliability_test, a_killed_add_leaves_the_old_list_or_the_new_one) {
  std::vector<plain_account> expected = numbered_accounts(100'000);
  write_file(accounts(), encode_accounts(expected));

  auto started = steady_clock::now();
  ASSERT_EQ(run_tool(dir, {"add", "timed.example", "1", "u", "p"}).exit_status, 0);
  const auto full_run = std::chrono::duration_cast<milliseconds>(steady_clock::now() - started);
  expected.push_back({"timed.example", 1, "u", "p", 0});

  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<long long> delay(0, full_run.count());
  int completed = 0;
  for (int round = 0; round < 30; ++round) {
    const plain_account added{"new.example", 110, "user" + std::to_string(round), "pw", 0};
    running_tool run = start_tool(dir, {"add", added.server, "110", added.user, added.password});
    std::this_thread::sleep_for(milliseconds(delay(random)));
    kill_tool(run);
    finish_tool(run);
    std::vector<plain_account> now = stored();
    if (now.size() == expected.size() + 1) {
      expected.push_back(added);
      ++completed;
    }
    ASSERT_EQ(now, expected) << "round " << round << ", seed " << seed;
    // At most what the last killed run left under a name of its own, which the next run
    // that writes removes.
    for (const std::string& name : entries_but_the_lock()) {
      EXPECT_TRUE(name == "accounts" || is_temporary_name(name)) << name;
    }
  }
  ASSERT_EQ(run_tool(dir, {"remove", "timed.example", "u"}).exit_status, 0);
  EXPECT_EQ(entries_but_the_lock(), std::vector<std::string>{"accounts"});
  std::cout << completed << " of 30 killed adds had finished\n";
}

TEST_F(reliability_test, memcheck_finds_no_error_and_no_leak_in_any_command) {
  const char* valgrind = "/usr/bin/valgrind";
#ifdef _WIN32
  GTEST_SKIP() << "valgrind runs Linux programs only";
#endif
  if (sanitized || !fs::exists(valgrind)) GTEST_SKIP() << "needs valgrind and a plain build";
  std::vector<plain_account> listed = numbered_accounts(1000);
  write_file(accounts(), encode_accounts(listed));
  run_options memcheck;
  // valgrind cannot see into a fully static C library (it cannot take over its malloc),
  // so it runs the dynamically linked build of the same sources.
  memcheck.program = QUORVEXCFG_DYNAMIC_PATH;
  memcheck.wrapper = {valgrind,
                      "--quiet",
                      "--error-exitcode=99",
                      "--leak-check=full",
                      "--show-leak-kinds=all",
                      "--errors-for-leak-kinds=all"};
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"show"},
                                             {"add", "new.example", "1", "u", "p"},
                                             {"change", "host9.example", "110", "user", "new"},
                                             {"remove", "host7.example", "user"}}) {
    EXPECT_EQ(run_tool(dir, args, memcheck).exit_status, 0) << args[0];
  }
  run_options piped = memcheck;
  piped.input = "pw\n";
  EXPECT_EQ(
      run_tool(dir, {"add", "--password-stdin", "piped.example", "1", "u"}, piped).exit_status, 0);
  EXPECT_EQ(stored().size(), listed.size() + 1);
}

// A closed stdout must not become the next file opened: the message would end up in it.
// Writing to it fails the run, as writing to a full device does.
TEST_F(reliability_test, a_closed_stdout_takes_no_file_s_place) {
#ifdef _WIN32
  GTEST_SKIP() << "runs with a closed descriptor 1 are started on POSIX only";
#else
  const std::vector<plain_account> listed = {{"mail.example.org", 110, "alice", "secret", 20}};
  const struct {
    std::vector<std::string> args;
    int status;
    std::size_t accounts_after;
  } cases[] = {
      {{"add", "mail.example.org", "110", "alice", "x"}, 1, 1},  // "Account already present"
      {{"add", "h", "1", "u", "p"}, 0, 2},                       // says nothing
      {{"show"}, 1, 1},
      {{"add", "h", "x", "u", "p"}, 1, 1},  // "Unvalid port"
      {{}, 1, 1},                           // the usage text
  };
  for (const auto& c : cases) {
    write_file(accounts(), encode_accounts(listed));
    run_options closed;
    closed.close_stdout = true;
    EXPECT_EQ(run_tool(dir, c.args, closed).exit_status, c.status)
        << testing::PrintToString(c.args);
    EXPECT_EQ(stored().size(), c.accounts_after) << testing::PrintToString(c.args);
    EXPECT_EQ(entries(), std::vector<std::string>{"accounts"}) << testing::PrintToString(c.args);
  }
#endif
}

// Every command reads and writes the list a chunk at a time, so a list larger than the
// memory the run may use is no trouble: 48 MB of accounts under a 16 MiB limit.
TEST_F(reliability_test, a_list_larger_than_the_memory_limit_is_handled_whole) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no address-space limit (rlimit)";
#else
  if (sanitized) GTEST_SKIP() << "the sanitizers need more address space than the limit";
  std::vector<plain_account> block = numbered_accounts(1000);
  const std::string bytes = encode_accounts(block);
  {
    std::ofstream out(accounts(), std::ios::binary);
    for (int copy = 0; copy < 304; ++copy) out.write(bytes.data(), static_cast<long>(bytes.size()));
  }
  const std::uintmax_t size = fs::file_size(accounts());
  run_options limited;
  limited.memory_limit = 16L << 20;
  limited.stdout_path = "/dev/null";
  ASSERT_GT(size, std::uintmax_t{2} * static_cast<std::uintmax_t>(limited.memory_limit));
  EXPECT_EQ(run_tool(dir, {"show"}, limited).exit_status, 0);
  EXPECT_EQ(run_tool(dir, {"add", "new.example", "1", "u", "p"}, limited).exit_status, 0);
  EXPECT_EQ(fs::file_size(accounts()), size + record_size);
  // The account changed is the 1,000th, and the 300,000th is the same account: only the
  // first changes.
  EXPECT_EQ(
      run_tool(dir, {"change", "host999.example", "110", "user", "new", "7"}, limited).exit_status,
      0);
  EXPECT_EQ(fs::file_size(accounts()), size + record_size);
  const auto record_at = [&](std::size_t index) {
    std::ifstream in(accounts(), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(index * record_size));
    std::string record(record_size, '\0');
    in.read(record.data(), static_cast<std::streamsize>(record.size()));
    return decode_accounts(record);
  };
  EXPECT_EQ(record_at(999),
            (std::vector<plain_account>{{"host999.example", 110, "user", "new", 7}}));
  EXPECT_EQ(record_at(1999), (std::vector<plain_account>{block[999]}));
  EXPECT_EQ(run_tool(dir, {"remove", "host7.example", "user"}, limited).exit_status, 0);
  EXPECT_EQ(fs::file_size(accounts()), size + record_size - 304 * record_size);
  EXPECT_EQ(entries(), std::vector<std::string>{"accounts"});
#endif
}

// Should memory run out all the same, a run says "Cannot read accounts" and never aborts:
// under an address-space limit a little above what the tool needs to start, every command
// on a list of several chunks is refused so, and the list stays as it was.
TEST_F(reliability_test, each_command_without_memory_for_a_chunk_says_it_cannot_read) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no address-space limit (rlimit)";
#else
  if (sanitized) GTEST_SKIP() << "the sanitizers need more address space than the limit";
  // The least address space in which the tool lists an empty list, found by halving.
  const fs::path empty = dir / "empty";
  fs::create_directory(empty);
  write_file(empty / "accounts", "");
  long enough = 64L << 20, too_little = 0;
  while (enough - too_little > 16 * 1024) {
    run_options limited;
    limited.memory_limit = (enough + too_little) / 2;
    const run_result result = run_tool(empty, {"show"}, limited);
    (result.exit_status == 0 ? enough : too_little) = limited.memory_limit;
  }
  std::vector<plain_account> listed = numbered_accounts(4000);
  write_file(accounts(), encode_accounts(listed));
  const std::string before = read_file(accounts());
  run_options limited = telling();
  limited.memory_limit = enough + 192 * 1024;  // less than a chunk of 3,200 records
  // A refused add reads the list before it says why: that read fails first. So does a change
  // of an account that is not listed.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"show"},
                                             {"add", "new.example", "1", "u", "p"},
                                             {"add", "new.example", "x", "u", "p"},
                                             {"change", "host7.example", "110", "user", "new"},
                                             {"change", "new.example", "1", "u", "p"},
                                             {"remove", "host7.example", "user"}}) {
    const run_result result = run_tool(dir, args, limited);
    EXPECT_EQ(result.output, expected_message::cannot_read) << testing::PrintToString(args);
    EXPECT_EQ(result.errors, expected_line("", expected_reason::out_of_memory))
        << testing::PrintToString(args);
    EXPECT_EQ(result.exit_status, 1) << testing::PrintToString(args);
    EXPECT_EQ(read_file(accounts()), before) << testing::PrintToString(args);
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"accounts", "empty"}));
  EXPECT_EQ(run_tool(empty, {"show"}, limited).exit_status, 0);
#endif
}

#ifndef _WIN32
// The soft and hard core-file size limits of a running process, as the system reports them
// ("0 0", "unlimited unlimited").
std::string core_limits_of(std::intptr_t process) {
  std::ifstream limits("/proc/" + std::to_string(process) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    if (line.starts_with("Max core file size")) {
      std::istringstream fields(line.substr(std::string_view("Max core file size").size()));
      std::string soft, hard;
      fields >> soft >> hard;
      return soft + " " + hard;
    }
  }
  return "not found";
}
#endif

// A core file would hold the passwords in the clear. The run is caught while it waits for
// the lock, started with core files allowed.
TEST_F(reliability_test, a_run_allows_itself_no_core_file) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows writes no core files";
#else
  write_file(accounts(), encode_accounts({{"mail.example.org", 110, "alice", "secret", 20}}));
  run_options allowed;
  allowed.allow_core_files = true;
  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_CORE, &limit), 0);
  if (limit.rlim_max == 0) GTEST_SKIP() << "core files are not allowed here at all";
  run_result result;
  ASSERT_NO_FATAL_FAILURE(look_while_it_waits(
      {"add", "h", "1", "u", "p"}, allowed,
      [](const running_tool& run) { EXPECT_EQ(core_limits_of(run.process), "0 0"); }, result));
  EXPECT_EQ(result.exit_status, 0);
#endif
}

// A plain user may lower a hard limit but never raise it: under a finite one, a run that asked
// for an unlimited hard limit beside a soft 0 would be refused both and keep core files
// allowed. Run as another user where the tests run as root.
TEST_F(reliability_test, under_a_finite_hard_limit_a_plain_user_s_run_allows_no_core_file) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows writes no core files";
#else
  constexpr long limit = 1 << 20;
  constexpr long user = 4201;
  write_file(accounts(), encode_accounts({{"mail.example.org", 110, "alice", "secret", 20}}));
  run_options limited;
  limited.core_file_limit = limit;
  if (geteuid() == 0) {
    if (const fs::path closed = closed_to_others(dir); !closed.empty()) {
      GTEST_SKIP() << closed << " is closed to the user this test acts as";
    }
    const fs::path tool = dir / "quorvexcfg";
    fs::copy_file(limited.program, tool);
    limited.program = tool.string();
    limited.user = limited.group = user;
    ASSERT_EQ(chown(dir.c_str(), user, user), 0);
    ASSERT_EQ(chown(accounts().c_str(), user, user), 0);
  } else {
    rlimit now;
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &now), 0);
    if (now.rlim_max != RLIM_INFINITY && now.rlim_max < static_cast<rlim_t>(limit)) {
      GTEST_SKIP() << "the hard core-file size limit here is below " << limit;
    }
  }
  run_result result;
  ASSERT_NO_FATAL_FAILURE(look_while_it_waits(
      {"add", "h", "1", "u", "p"}, limited,
      [](const running_tool& run) { EXPECT_EQ(core_limits_of(run.process), "0 0"); }, result));
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exit_status, 0);
#endif
}

#ifndef _WIN32
// What other users can read of a running process: its arguments, and where its descriptors
// lead.
std::string command_line_of(std::intptr_t process) {
  return read_file("/proc/" + std::to_string(process) + "/cmdline");
}

std::string descriptor_target(std::intptr_t process, int fd) {
  std::error_code error;
  return fs::read_symlink("/proc/" + std::to_string(process) + "/fd/" + std::to_string(fd), error)
      .string();
}
#endif

// Any local user may read a process's arguments. The password leaves them as soon as add has
// copied it, before the run waits for the lock: that of a refused add as well, which waits
// for the lock to read the list before it says why. All else is left as it was typed.
TEST_F(reliability_test, the_password_leaves_the_argument_list_before_the_run_waits) {
#ifdef _WIN32
  GTEST_SKIP() << "another process's arguments are read through /proc";
#else
  const std::vector<plain_account> listed = {{"mail.example.org", 110, "alice", "secret", 20}};
  const plain_account added{"imap.example", 993, "alice", "TopSecret1", 20};
  const struct {
    std::vector<std::string> args;
    std::string output;
    int status;
    std::vector<plain_account> after;
  } cases[] = {
      {{"add", "imap.example", "993", "alice", "TopSecret1", "20"}, "", 0, {listed[0], added}},
      {{"change", "mail.example.org", "110", "alice", "TopSecret1"},
       "",
       0,
       {{"mail.example.org", 110, "alice", "TopSecret1", 20}}},
      {{"add", "imap.example", "x", "alice", "TopSecret1", "20"},
       expected_message::unvalid_port,
       1,
       listed},
      {{"add", std::string(50, 's'), "993", "alice", "TopSecret1"},
       expected_message::server_too_long,
       1,
       listed},
  };
  for (const auto& c : cases) {
    write_file(accounts(), encode_accounts(listed));
    std::string expected = std::string(QUORVEXCFG_PATH) + '\0';
    for (std::size_t i = 0; i < c.args.size(); ++i) {
      expected += i == 4 ? std::string(c.args[i].size(), '\0') : c.args[i];
      expected += '\0';
    }
    run_result result;
    ASSERT_NO_FATAL_FAILURE(look_while_it_waits(
        c.args, {},
        [&](const running_tool& run) {
          EXPECT_EQ(command_line_of(run.process), expected) << c.args[2];
        },
        result));
    EXPECT_EQ(result.output, c.output) << c.args[2];
    EXPECT_EQ(result.exit_status, c.status) << c.args[2];
    EXPECT_EQ(stored(), c.after) << c.args[2];
  }
#endif
}

// Started with stdout and stderr closed, a run waiting for the lock (when it has the list
// open) holds both with /dev/null, never with the accounts file.
TEST_F(reliability_test, closed_standard_descriptors_are_held_by_dev_null_not_by_the_list) {
#ifdef _WIN32
  GTEST_SKIP() << "runs with closed descriptors are started on POSIX only";
#else
  write_file(accounts(), encode_accounts({{"mail.example.org", 110, "alice", "secret", 20}}));
  run_options closed;
  closed.close_stdout = true;
  closed.close_stderr = true;
  run_result result;
  ASSERT_NO_FATAL_FAILURE(look_while_it_waits(
      {"add", "h", "1", "u", "p"}, closed,
      [](const running_tool& run) {
        EXPECT_EQ(descriptor_target(run.process, 1), "/dev/null");
        EXPECT_EQ(descriptor_target(run.process, 2), "/dev/null");
      },
      result));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(stored().size(), 2u);
#endif
}

// Every add of many at once on a long list either gets its turn or is told, after the lock's
// patience, that the file is busy: finding a new file each time another run has put one in
// place is waiting too, and never "Cannot read accounts".
TEST_F(reliability_test, many_adds_at_once_each_succeed_or_are_told_the_file_is_busy) {
  std::vector<plain_account> expected = numbered_accounts(100'000);
  write_file(accounts(), encode_accounts(expected));
#ifdef _WIN32
  const std::string& kept_busy = expected_reason::held_by_a_run;  // the lock file beside it
#else
  // It waited while others put their new lists in place, one after another.
  const std::string& kept_busy = expected_reason::replaced_meanwhile;
#endif
  std::vector<running_tool> runs;
  for (int i = 0; i < 150; ++i) {
    runs.push_back(
        start_tool(dir, {"add", "new" + std::to_string(i) + ".example", "1", "u", "p"}, telling()));
  }
  int succeeded = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const run_result result = finish_tool(runs[i]);
    if (result.exit_status == 0 && result.output.empty()) {
      expected.push_back({"new" + std::to_string(i) + ".example", 1, "u", "p", 0});
      ++succeeded;
    } else {
      EXPECT_EQ(result.output, console_text(expected_message::busy)) << i;
      EXPECT_EQ(result.errors, console_text(expected_line(locked_file, kept_busy))) << i;
      EXPECT_EQ(result.exit_status, 1) << i;
    }
  }
  EXPECT_EQ(sorted(stored()), sorted(expected));
  EXPECT_GT(succeeded, 0);
  std::cout << succeeded << " of 150 adds had their turn\n";
}

// Finding a new file each time is waiting too. The test holds the lock and, every tenth of a
// second, puts a new file in place and takes the lock on that one before it lets go of the
// old: the waiting add finds, each time it gets a lock, that the file has moved on, until
// its patience is used up; then the file is busy.
TEST_F(reliability_test, a_file_that_keeps_being_replaced_is_busy_in_the_end) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows locks a file beside the list, which is not replaced";
#else
  write_file(accounts(), encode_accounts({{"mail.example.org", 110, "alice", "secret", 20}}));
  const std::string path = accounts().string();
  auto held = std::make_unique<accounts_file>();
  ASSERT_EQ(open_accounts(path.c_str(), write_lock::always, milliseconds(0), *held),
            open_result::opened);
  const auto started = steady_clock::now();
  running_tool run = start_tool(dir, {"add", "h", "1", "u", "p"}, telling());
  while (steady_clock::now() - started < std::chrono::seconds(11)) {
    std::this_thread::sleep_for(milliseconds(100));
    {
      replacement out;
      ASSERT_TRUE(begin_replacement(*held, out) && write_replacement(out, read_file(accounts())) &&
                  finish_replacement(*held, out));
    }
    auto next = std::make_unique<accounts_file>();
    ASSERT_EQ(open_accounts(path.c_str(), write_lock::always, milliseconds(0), *next),
              open_result::opened);
    held = std::move(next);
  }
  const run_result result = finish_tool(run);
  EXPECT_EQ(result.output, expected_message::busy);
  EXPECT_EQ(result.errors, expected_line("accounts", expected_reason::replaced_meanwhile));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_GE(steady_clock::now() - started, std::chrono::seconds(9));
  EXPECT_EQ(stored().size(), 1u);
#endif
}

#ifndef _WIN32
// A lease on the file, held by its owner's program, with the signal that asks it to let go
// ignored by this test.
struct held_lease {
  explicit held_lease(const fs::path& path)
      : fd(open(path.c_str(), O_RDONLY)), old_handler(signal(SIGIO, SIG_IGN)) {}
  bool taken() const { return fd >= 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0; }
  void let_go() {
    fcntl(fd, F_SETLEASE, F_UNLCK);
    close(std::exchange(fd, -1));
  }
  ~held_lease() {
    if (fd >= 0) let_go();
    signal(SIGIO, old_handler);
  }
  int fd;
  sighandler_t old_handler;
};
#endif

// A file server may hold a lease on the file. Opening it asks the holder to let go; the run
// waits for that within the lock's patience, then says the file is busy.
TEST_F(reliability_test, a_lease_on_the_file_is_waited_for) {
#ifdef _WIN32
  GTEST_SKIP() << "leases are Linux's";
#else
  const std::vector<plain_account> listed = {{"mail.example.org", 110, "alice", "secret", 20}};
  write_file(accounts(), encode_accounts(listed));
  const std::string before = read_file(accounts());
  {
    held_lease lease(accounts());
    if (!lease.taken()) GTEST_SKIP() << "cannot take a lease here";
    running_tool run = start_tool(dir, {"show"});
    std::this_thread::sleep_for(milliseconds(500));
    lease.let_go();
    const run_result shown = finish_tool(run);
    EXPECT_EQ(shown.output, listing(listed));
    EXPECT_EQ(shown.exit_status, 0);
  }
  long break_time = 0;
  std::ifstream("/proc/sys/fs/lease-break-time") >> break_time;
  if (break_time <= 10) GTEST_SKIP() << "the system breaks a lease itself within the patience";
  {
    held_lease lease(accounts());
    ASSERT_TRUE(lease.taken());
    const auto started = steady_clock::now();
    const run_result added = run_tool(dir, {"add", "h", "1", "u", "p"}, telling());
    EXPECT_EQ(added.output, expected_message::busy);
    EXPECT_EQ(added.errors, expected_line("accounts", expected_reason::leased));
    EXPECT_EQ(added.exit_status, 1);
    EXPECT_GE(steady_clock::now() - started, std::chrono::seconds(9));
  }
  // Read once the lease is let go: an open of the test's own would wait for it too.
  EXPECT_EQ(read_file(accounts()), before);
#endif
}

// A small file system of its own, filled up; skipped where mounting is not allowed.
class full_disk_test : public reliability_test {
 protected:
  void SetUp() override {
    reliability_test::SetUp();
#ifdef _WIN32
    GTEST_SKIP() << "mounting a small file system needs Linux";
#else
    // In a folder of the scratch folder's, not in its place: in the sticky TMPDIR, a folder
    // on another device vouches for nothing, and a readable list there would be refused
    // before the disk could fill.
    disk = dir / "disk";
    fs::create_directory(disk);
    if (mount("quorvexcfg-test", disk.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
      GTEST_SKIP() << "cannot mount a small file system here";
    }
    mounted = true;
#endif
  }
  void TearDown() override {
#ifndef _WIN32
    if (mounted) umount(disk.c_str());
#endif
    reliability_test::TearDown();
  }
  fs::path disk;
  bool mounted = false;
};

TEST_F(full_disk_test, a_full_disk_keeps_the_old_file) {
  std::vector<plain_account> listed;
  for (int i = 0; i < 100; ++i) {
    listed.push_back({"host" + std::to_string(i) + ".example", 1, "u", "p", i});
  }
  write_file(disk / "accounts", encode_accounts(listed));
  const std::string before = read_file(disk / "accounts");
  // Fill what is left, so that the new copy cannot be written whole.
  write_file(disk / "filler", std::string(64 * 1024 - before.size() - 4096, 'x'));
  const run_result result = run_tool(disk, {"add", "new", "1", "u", "p"}, telling());
  EXPECT_EQ(result.output, expected_message::cannot_write);
  EXPECT_EQ(with_random_names_hidden(result.errors),
            expected_line("accounts.tmp-*", "No space left on device"));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(read_file(disk / "accounts"), before);
  EXPECT_EQ(names_in(disk), (std::vector<std::string>{"accounts", "filler"}));
}

}  // namespace
