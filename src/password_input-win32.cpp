// The password read on Windows: typed at the console with echo off, in wide characters and
// converted to the ANSI code page exactly, or the first line of standard input, read with
// ReadFile so that no buffer keeps a copy nor takes bytes past it.
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "ansi_code_page-win32.h"
#include "handle-win32.h"
#include "password_input.h"
#include "piped_password-win32.h"

static_assert(utf8_code_page == CP_UTF8);

namespace {

// The console's input mode while a prompt waits with echo off. Windows runs a control
// handler (Ctrl-C, Ctrl-Break, the console closed) on a thread of its own, which can reach
// nothing but what is set here, before the handler is put in place and while armed.
struct silenced_console {
  HANDLE input = nullptr;
  DWORD before = 0;
  std::atomic<bool> armed{false};
};
silenced_console console_state;

// The console's mode as it was; FALSE lets the next handler, finally Windows' own, end the
// process as it would have.
BOOL WINAPI on_console_event(DWORD) {
  if (console_state.armed) SetConsoleMode(console_state.input, console_state.before);
  return FALSE;
}

// Echo off on the console, and the handler that puts it back, for as long as it lives.
struct echo_off {
  echo_off(HANDLE input, DWORD mode) {
    console_state.input = input;
    console_state.before = mode;
    SetConsoleCtrlHandler(on_console_event, TRUE);
    console_state.armed = true;
    const DWORD silent = (mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~ENABLE_ECHO_INPUT;
    silenced = SetConsoleMode(input, silent) != 0;
    error = GetLastError();
    // What was typed before the prompt showed is no answer to it.
    if (silenced) FlushConsoleInputBuffer(input);
  }
  echo_off(const echo_off&) = delete;
  echo_off& operator=(const echo_off&) = delete;
  // Nothing typed is left for the shell to take, and the console is as it was.
  ~echo_off() {
    FlushConsoleInputBuffer(console_state.input);
    SetConsoleMode(console_state.input, console_state.before);
    console_state.armed = false;
    SetConsoleCtrlHandler(on_console_event, FALSE);
  }

  bool silenced = false;
  DWORD error = 0;
};

// A line as the console hands it over, in wide characters, cleared when it goes.
struct wide_line {
  std::array<wchar_t, typed_password::room> characters;
  DWORD length = 0;
  wide_line() = default;
  wide_line(const wide_line&) = delete;
  wide_line& operator=(const wide_line&) = delete;
  ~wide_line() { clear_secret(characters.data(), sizeof characters); }
};

enum class line_end { line, end_of_input, failed };

// Reads up to the line end that Enter gives (\r\n), which is not kept; what does not fit is
// read, and dropped. A line that begins with Ctrl-Z ends the input, as the C runtime takes
// it. A read that Ctrl-C cut short is read again: the control handler ends the process.
line_end read_console_line(HANDLE input, wide_line& line, DWORD& error) {
  wide_line dropped;
  for (;;) {
    const bool fits = line.length < line.characters.size();
    wchar_t* const into = fits ? line.characters.data() + line.length : dropped.characters.data();
    const DWORD room =
        static_cast<DWORD>(fits ? line.characters.size() - line.length : dropped.characters.size());
    DWORD got = 0;
    if (!ReadConsoleW(input, into, room, &got, nullptr)) {
      error = GetLastError();
      return line_end::failed;
    }
    if (got == 0) {
      Sleep(100);
      continue;
    }
    const wchar_t* const end = wmemchr(into, L'\n', got);
    const DWORD taken = end ? static_cast<DWORD>(end - into) : got;
    if (fits) line.length += taken;
    if (end) break;
  }
  if (line.length > 0 && line.characters[line.length - 1] == L'\r') --line.length;
  return line.length > 0 && line.characters[0] == L'\x1a' ? line_end::end_of_input : line_end::line;
}

void write_console(HANDLE output, const wchar_t* text) {
  DWORD written = 0;
  WriteConsoleW(output, text, static_cast<DWORD>(wcslen(text)), &written, nullptr);
}

// The line typed, in the ANSI code page, and whether it holds exactly what was typed. Text it
// cannot hold, or that would not fit, is as many '?' as it has characters (each is a byte at
// least): enough for the checks before Unsupported characters.
void take_line(const wide_line& line, typed_password& password) {
  const int length = static_cast<int>(line.length);
  const int needed = to_ansi_code_page(line.characters.data(), length, nullptr, 0);
  password.exact = needed >= 0;
  if (needed >= 0 && static_cast<std::size_t>(needed) <= password.bytes.size()) {
    password.length = static_cast<std::size_t>(
        to_ansi_code_page(line.characters.data(), length, password.bytes.data(), needed));
    return;
  }
  password.length = std::min<std::size_t>(line.length, password.bytes.size());
  std::memset(password.bytes.data(), '?', password.length);
}

// The password typed twice at the console, the prompts on the console itself. Input that
// ends at the first prompt is no password given; at the second, the password was not typed
// again, which is no match.
password_read read_from_console(HANDLE input, DWORD mode, typed_password& password, reason& why) {
  const unique_handle output(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         0, nullptr));
  echo_off silent(input, mode);
  if (!silent.silenced) {
    why = {"console", {}, silent.error};
    return password_read::none_given;
  }
  wide_line typed[2];
  for (wide_line& line : typed) {
    const bool first = &line == &typed[0];
    write_console(output.get(), first ? L"Password: " : L"Retype password: ");
    DWORD error = 0;
    const line_end read = read_console_line(input, line, error);
    write_console(output.get(), L"\r\n");
    if (read == line_end::failed) why = {"console", {}, error};
    if (read == line_end::failed || (read == line_end::end_of_input && first)) {
      return password_read::none_given;
    }
    if (read == line_end::end_of_input) return password_read::mismatch;
  }
  const bool same = typed[0].length == typed[1].length &&
                    std::memcmp(typed[0].characters.data(), typed[1].characters.data(),
                                typed[0].length * sizeof(wchar_t)) == 0;
  if (!same) return password_read::mismatch;
  take_line(typed[0], password);
  return password_read::read;
}

// The first line of a pipe or a file, one byte a read, so that not a byte past it is taken.
password_read read_from_pipe(HANDLE input, typed_password& password, reason& why) {
  bool any = false;
  bool line_ended = false;
  char byte = 0;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(input, &byte, 1, &got, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE) break;  // the writer has closed it: the end
      why = {"standard input", {}, error};
      return password_read::none_given;
    }
    if (got == 0) break;
    any = true;
    if (byte == '\n') {
      line_ended = true;
      break;
    }
    if (password.length < password.bytes.size()) password.bytes[password.length++] = byte;
  }
  clear_secret(&byte, sizeof byte);
  if (!any) return password_read::none_given;
  if (line_ended && password.length > 0 && password.bytes[password.length - 1] == '\r') {
    --password.length;
  }
  password.exact = is_exact_from_pipe(password.text(), GetACP());
  return password_read::read;
}

}  // namespace

void clear_secret(void* memory, std::size_t size) {
  SecureZeroMemory(memory, size);
}

password_read read_password(typed_password& password, reason& why) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return password_read::none_given;
  DWORD mode = 0;
  if (GetConsoleMode(input, &mode)) return read_from_console(input, mode, password, why);
  return read_from_pipe(input, password, why);
}
