// The prompt and show at a real console: the one this suite runs in, which ctest gives it by
// starting it on a pseudo-terminal (tests/on_a_terminal.sh), where Wine makes its console.
// The tests type into it as a keyboard would and read what its screen shows.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <thread>

#include "expected_output.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

// Ctrl-C and Ctrl-Break reach every process on the console: this one goes on.
BOOL WINAPI keep_running(DWORD) {
  return TRUE;
}

bool under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Windows ends a process that Ctrl-C stops with STATUS_CONTROL_C_EXIT; Wine's own handler
// ends it with 0.
DWORD status_after_ctrl_c() {
  return under_wine() ? 0 : STATUS_CONTROL_C_EXIT;
}

class console_test : public scratch_test {
 protected:
  void SetUp() override {
    scratch_test::SetUp();
    input = GetStdHandle(STD_INPUT_HANDLE);
    if (!GetConsoleMode(input, &mode_before)) {
      GTEST_SKIP() << "needs a console: ctest runs these on a pseudo-terminal";
    }
    screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(screen, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetConsoleCtrlHandler(keep_running, TRUE));
    FlushConsoleInputBuffer(input);
    clear_screen();
    write_file(accounts(), encode_accounts(listed));
    before = read_file(accounts());
  }
  void TearDown() override {
    if (screen != INVALID_HANDLE_VALUE) {
      SetConsoleMode(input, mode_before);
      SetConsoleCtrlHandler(keep_running, FALSE);
      CloseHandle(screen);
    }
    scratch_test::TearDown();
  }

  // An empty screen, the cursor at the top, so that what it shows is this test's.
  void clear_screen() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
    DWORD written = 0;
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    FillConsoleOutputCharacterW(screen, L' ', cells, COORD{0, 0}, &written);
    SetConsoleCursorPosition(screen, COORD{0, 0});
  }
  // What the screen shows up to the cursor's line, each line without the blanks after it.
  std::string shown() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(screen, &info);
    std::string text;
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
      std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
      DWORD got = 0;
      ReadConsoleOutputCharacterW(screen, line.data(), static_cast<DWORD>(line.size()),
                                  COORD{0, row}, &got);
      line.resize(line.find_last_not_of(L' ') + 1);
      for (const wchar_t c : line) text += c < 128 ? static_cast<char>(c) : '#';
      if (row < info.dwCursorPosition.Y) text += '\n';
    }
    return text;
  }
  // Waits up to ten seconds for the screen to show text (which ends in no blank); a run that
  // does not get there is ended.
  bool wait_for(running_tool& tool, const std::string& text) const {
    for (int wait = 0; wait < 200; ++wait) {
      if (shown().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    kill_tool(tool);
    finish_tool(tool);
    return false;
  }
  // Keys pressed and let go, one for each character; Enter is '\r'.
  void type(std::wstring_view keys) {
    for (const wchar_t key : keys) {
      INPUT_RECORD pressed[2]{};
      for (INPUT_RECORD& record : pressed) {
        record.EventType = KEY_EVENT;
        record.Event.KeyEvent.bKeyDown = &record == &pressed[0];
        record.Event.KeyEvent.wRepeatCount = 1;
        record.Event.KeyEvent.wVirtualKeyCode = key == L'\r' ? VK_RETURN : 0;
        record.Event.KeyEvent.uChar.UnicodeChar = key;
      }
      DWORD written = 0;
      ASSERT_TRUE(WriteConsoleInputW(input, pressed, 2, &written));
    }
  }
  DWORD input_mode() const {
    DWORD mode = 0;
    EXPECT_TRUE(GetConsoleMode(input, &mode));
    return mode;
  }
  running_tool start(const std::vector<std::string>& args) {
    run_options at_console;
    at_console.console_input = true;
    return start_tool(dir, args, at_console);
  }
  // The run's end, waited for up to twenty seconds: one still waiting for keys is ended.
  run_result finish(running_tool& tool) const {
    if (WaitForSingleObject(reinterpret_cast<HANDLE>(tool.process), 20000) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "the run did not end; the screen shows:\n" << shown();
      kill_tool(tool);
    }
    return finish_tool(tool);
  }
  std::vector<plain_account> stored() const { return decode_accounts(read_file(accounts())); }

  HANDLE input = nullptr;
  HANDLE screen = INVALID_HANDLE_VALUE;
  DWORD mode_before = 0;
  const std::vector<plain_account> listed = {{"mail.example.org", 110, "alice", "pw", 20}};
  std::string before;
  const std::vector<std::string> add_reading = {"add", "--password-stdin", "h", "1", "u"};
};

// Whatever mode the console was left in, the prompt reads whole lines with echo off and
// Ctrl-C processed, the rest of its mode kept; it shows neither line typed, and the
// console gets its mode back.
TEST_F(console_test, the_password_typed_twice_is_stored_and_never_shown) {
  constexpr DWORD prompt_bits = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
  const struct {
    const char* name;
    DWORD mode;
  } cases[] = {
      {"as_the_console_started", mode_before},
      {"echo_off_already", mode_before & ~DWORD{ENABLE_ECHO_INPUT}},
      {"raw_as_a_full_screen_program_leaves_it", mode_before & ~prompt_bits},
  };
  for (const auto& c : cases) {
    write_file(accounts(), before);
    ASSERT_TRUE(SetConsoleMode(input, c.mode)) << c.name;
    clear_screen();
    running_tool tool = start(add_reading);
    for (const char* prompt : {"Password:", "Retype password:"}) {
      ASSERT_TRUE(wait_for(tool, prompt)) << c.name << shown();
      const DWORD asking = input_mode();
      EXPECT_EQ(asking & prompt_bits, DWORD{ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT})
          << c.name << " " << prompt;
      EXPECT_EQ(asking & ~prompt_bits, c.mode & ~prompt_bits) << c.name << " " << prompt;
      type(L"secretpw\r");
    }
    const run_result result = finish(tool);
    EXPECT_EQ(result.output, "") << c.name;
    EXPECT_EQ(result.exit_status, 0) << c.name;
    EXPECT_EQ(shown(), "Password:\nRetype password:\n") << c.name;
    EXPECT_EQ(input_mode(), c.mode) << c.name;
    std::vector<plain_account> expected = listed;
    expected.push_back({"h", 1, "u", "secretpw", 0});
    EXPECT_EQ(stored(), expected) << c.name;
  }
}

// What was typed before the prompt showed is not taken for the password: on a console it
// showed as it was typed, and on POSIX it is dropped too.
TEST_F(console_test, what_was_typed_before_the_prompt_is_not_the_password) {
  type(L"early\r");
  running_tool tool = start(add_reading);
  ASSERT_TRUE(wait_for(tool, "Password:")) << shown();
  type(L"secretpw\r");
  ASSERT_TRUE(wait_for(tool, "Retype password:")) << shown();
  type(L"secretpw\r");
  const run_result result = finish(tool);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exit_status, 0);
  std::vector<plain_account> expected = listed;
  expected.push_back({"h", 1, "u", "secretpw", 0});
  EXPECT_EQ(stored(), expected);
}

// What is typed is read as characters and stored in the ANSI code page (1252 in the suite),
// exactly: what the code page cannot hold is refused, never stored as a character near it.
TEST_F(console_test, what_is_typed_is_stored_in_the_code_page_or_refused) {
  const struct {
    const wchar_t* typed;
    std::optional<std::string> stored;  // none where refused
  } cases[] = {
      {L"gr\u00fc\u00df \u20ac5",
       "gr\xfc\xdf \x80"
       "5"},
      {L"\u0142ad", std::nullopt},    // l with a stroke, whose best fit is l
      {L"\U0001f600", std::nullopt},  // an emoji
  };
  for (const auto& c : cases) {
    write_file(accounts(), before);
    clear_screen();
    running_tool tool = start(add_reading);
    for (const char* prompt : {"Password:", "Retype password:"}) {
      ASSERT_TRUE(wait_for(tool, prompt)) << shown();
      type(c.typed);
      type(L"\r");
    }
    const run_result result = finish(tool);
    const std::string printable = testing::PrintToString(c.stored);
    if (c.stored) {
      EXPECT_EQ(result.output, "") << printable;
      EXPECT_EQ(result.exit_status, 0) << printable;
      std::vector<plain_account> expected = listed;
      expected.push_back({"h", 1, "u", *c.stored, 0});
      EXPECT_EQ(stored(), expected);
    } else {
      EXPECT_EQ(result.output, console_text(expected_message::unsupported_characters));
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(read_file(accounts()), before);
    }
  }
}

// However the prompt ends, the console is left in the mode it was in, and nothing typed
// shows: Ctrl-C at either prompt ends the run as it would, through the handler that gives
// the mode back first. (Wine sends no Ctrl-Break to a whole console, which runs the same
// handler.)
TEST_F(console_test, every_way_out_of_the_prompt_gives_the_console_its_mode_back) {
  const struct {
    const char* name;
    const char* prompt;    // that the way out is taken at
    const wchar_t* typed;  // there, or none where Ctrl-C is pressed
    std::string output;    // on standard output
    DWORD status;          // the run's
  } cases[] = {
      {"ctrl_c_at_the_first_prompt", "Password:", nullptr, "", status_after_ctrl_c()},
      {"ctrl_c_at_the_second_prompt", "Retype password:", nullptr, "", status_after_ctrl_c()},
      {"lines_that_differ", "Retype password:", L"other\r",
       console_text(expected_message::passwords_differ), 1},
      {"ctrl_z_at_the_first_prompt", "Password:", L"\x1a\r",
       console_text(expected_message::no_password), 1},
  };
  for (const auto& c : cases) {
    SetConsoleMode(input, mode_before);
    clear_screen();
    running_tool tool = start(add_reading);
    ASSERT_TRUE(wait_for(tool, "Password:")) << c.name << shown();
    if (std::string_view(c.prompt) != "Password:") {
      type(L"secretpw\r");
      ASSERT_TRUE(wait_for(tool, c.prompt)) << c.name << shown();
    }
    if (c.typed != nullptr) {
      type(c.typed);
    } else {
      EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << c.name;
    }
    const run_result result = finish(tool);
    // Wine's console keeps the read that Ctrl-C cut short waiting, though its process has
    // ended, and hands it the next line typed: an Enter ends it.
    if (c.typed == nullptr && under_wine()) type(L"\r");
    EXPECT_EQ(result.output, c.output) << c.name;
    EXPECT_EQ(static_cast<DWORD>(result.exit_status), c.status) << c.name;
    EXPECT_EQ(input_mode(), mode_before) << c.name;
    EXPECT_EQ(shown().find("secretpw"), std::string::npos) << c.name << shown();
    EXPECT_EQ(read_file(accounts()), before) << c.name;
  }
}

// show keeps its filter of control bytes for a console that is standard output, whatever
// standard input is: a name written into a file or pipe is the name as stored.
TEST_F(console_test, show_filters_control_bytes_where_standard_output_is_the_console) {
  write_file(accounts(), encode_accounts({{"a\x01z.example", 110, "u\x1b", "pw", 0}}));
  run_options to_console;
  to_console.console_output = true;
  run_result result = run_tool(dir, {"show"}, to_console);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(shown(), "Server: a?z.example\nPort: 110\nUser: u?\nLimit: 0\n\n");
  run_options from_console;
  from_console.console_input = true;
  result = run_tool(dir, {"show"}, from_console);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, console_text(listing({{"a\x01z.example", 110, "u\x1b", "pw", 0}})));
}

}  // namespace
