// Runs the real binary as a Windows process with its own directory and captured stdout.
#include <windows.h>

#include <thread>

#include "test_support.h"

namespace {

// Quotes one argument so that the C runtime's command-line parser gives it back as it is.
template <class text>
void append_quoted(text& line, const text& arg) {
  using c_type = typename text::value_type;
  if (!arg.empty() && arg.find_first_of(text{' ', '\t', '\n', '\v', '"'}) == text::npos) {
    line += arg;
    return;
  }
  line += c_type('"');
  std::size_t backslashes = 0;
  for (const c_type c : arg) {
    if (c == c_type('\\')) {
      ++backslashes;
      continue;
    }
    line.append(c == c_type('"') ? 2 * backslashes + 1 : backslashes, c_type('\\'));
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, c_type('\\'));
  line += c_type('"');
}

std::wstring widened(const std::string& text, UINT code_page) {
  const int length =
      MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

// The command line as the tool is to get it: typed as text (UTF-8, widened as a shell's
// is), or as bytes of the ANSI code page, widened as CreateProcessA would widen them, so
// that every byte arrives as it is.
std::wstring command_line(const std::vector<std::string>& args, const run_options& options) {
  const bool as_text = options.typed_as_text || !options.command_line_tail.empty();
  const UINT code_page = as_text ? CP_UTF8 : CP_ACP;
  std::wstring line;
  append_quoted(line, widened(options.program, code_page));
  if (!options.command_line_tail.empty()) {
    return line + L" " + widened(options.command_line_tail, code_page);
  }
  for (const std::string& arg : args) {
    line += L' ';
    append_quoted(line, widened(arg, code_page));
  }
  return line;
}

// The child's standard handles: input (a pipe, or the null device), output, and error.
struct child_handles {
  HANDLE input;
  HANDLE output;
  HANDLE errors;
};

BOOL start_process(const fs::path& dir, const std::vector<std::string>& args,
                   const run_options& options, const child_handles& handles,
                   PROCESS_INFORMATION& process) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = handles.input;
  startup.hStdOutput = handles.output;
  startup.hStdError = handles.errors;
  std::wstring line = command_line(args, options);
  return CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        dir.wstring().c_str(), &startup, &process);
}

// A file that keeps a run's standard error, gone once closed.
HANDLE open_errors_file(SECURITY_ATTRIBUTES& inheritable) {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"qve", 0, name) == 0) {
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// Writes bytes into the pipe and closes it: at once, or a byte at a time with pause between,
// from a thread of its own, as a slow program would.
void feed(HANDLE pipe_end, std::string bytes, std::chrono::milliseconds pause) {
  const auto write_and_close = [pipe_end, bytes = std::move(bytes), pause] {
    const std::size_t step = pause.count() > 0 ? 1 : bytes.size();
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      if (at > 0) std::this_thread::sleep_for(pause);
      DWORD written = 0;
      const auto count = static_cast<DWORD>(std::min(step, bytes.size() - at));
      if (!WriteFile(pipe_end, bytes.data() + at, count, &written, nullptr)) break;
    }
    CloseHandle(pipe_end);
  };
  if (pause.count() == 0) {
    write_and_close();
  } else {
    std::thread(write_and_close).detach();
  }
}

// The console's input or screen (CONIN$, CONOUT$), for a child to inherit.
HANDLE open_console(const wchar_t* name, SECURITY_ATTRIBUTES& inheritable) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inheritable, OPEN_EXISTING, 0, nullptr);
}

HANDLE handle_of(std::intptr_t value) {
  return reinterpret_cast<HANDLE>(value);
}

}  // namespace

running_tool start_tool(const fs::path& dir, const std::vector<std::string>& args,
                        const run_options& options) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!options.wrapper.empty() || options.file_size_limit >= 0 || options.user >= 0 ||
      options.close_stdout || options.close_stderr || options.stdout_terminal ||
      options.memory_limit >= 0 || options.allow_core_files || options.core_file_limit >= 0 ||
      options.time_limit.count() > 0 || options.file_mode_mask >= 0 ||
      !options.environment.empty() || !options.input_path.empty() || options.controlling_terminal ||
      !CreatePipe(&read_end, &write_end, &inheritable, 0)) {
    ADD_FAILURE() << "cannot start the tool with these options on Windows";
    return {};
  }
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  child_handles handles{nullptr, write_end, GetStdHandle(STD_ERROR_HANDLE)};
  HANDLE output_elsewhere = INVALID_HANDLE_VALUE;
  if (!options.stdout_path.empty()) {
    handles.output = output_elsewhere =
        CreateFileW(fs::path(options.stdout_path).wstring().c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
  } else if (options.reader_gone) {
    HANDLE gone = nullptr;
    CreatePipe(&gone, &output_elsewhere, &inheritable, 0);
    CloseHandle(gone);
    handles.output = output_elsewhere;
  }
  HANDLE input_left = INVALID_HANDLE_VALUE;
  HANDLE input_writer = nullptr;
  HANDLE console_output = nullptr;
  if (options.console_output) {
    handles.output = console_output = open_console(L"CONOUT$", inheritable);
  }
  if (options.console_input) {
    handles.input = open_console(L"CONIN$", inheritable);
  } else if (options.input) {
    CreatePipe(&input_left, &input_writer, &inheritable, 0);
    SetHandleInformation(input_writer, HANDLE_FLAG_INHERIT, 0);
    handles.input = input_left;
  } else {
    handles.input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inheritable, OPEN_EXISTING, 0, nullptr);
  }
  HANDLE errors = INVALID_HANDLE_VALUE;
  HANDLE errors_path = INVALID_HANDLE_VALUE;
  if (options.capture_errors) handles.errors = errors = open_errors_file(inheritable);
  if (options.errors_to_stdout) handles.errors = write_end;
  if (!options.stderr_path.empty()) {
    const DWORD access = options.stderr_read_only ? GENERIC_READ : GENERIC_WRITE;
    handles.errors = errors_path =
        CreateFileW(fs::path(options.stderr_path).wstring().c_str(), access,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
  }
  PROCESS_INFORMATION process{};
  // Under load Wine now and then fails to start a process (ERROR_INTERNAL_ERROR); a run
  // that never started says nothing about the tool, so starting is tried a few times.
  BOOL started = FALSE;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) Sleep(100);
    started = start_process(dir, args, options, handles, process);
  }
  CloseHandle(write_end);
  if (console_output != nullptr) CloseHandle(console_output);
  if (output_elsewhere != INVALID_HANDLE_VALUE) CloseHandle(output_elsewhere);
  if (!options.input) CloseHandle(handles.input);
  if (errors_path != INVALID_HANDLE_VALUE) CloseHandle(errors_path);
  if (!started) {
    CloseHandle(read_end);
    ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
    return {};
  }
  // The test keeps its own handle on the read end, for what the run leaves of its input.
  if (options.input) {
    SetHandleInformation(input_left, HANDLE_FLAG_INHERIT, 0);
    feed(input_writer, *options.input, options.input_pause);
  }
  CloseHandle(process.hThread);
  running_tool tool{reinterpret_cast<std::intptr_t>(process.hProcess),
                    reinterpret_cast<std::intptr_t>(read_end)};
  if (options.input) tool.input = reinterpret_cast<std::intptr_t>(input_left);
  if (errors != INVALID_HANDLE_VALUE) tool.errors = reinterpret_cast<std::intptr_t>(errors);
  return tool;
}

namespace {

// All that is left to read from handle, which is then closed.
std::string rest_of(HANDLE handle) {
  std::string rest;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    rest.append(buffer, got);
  }
  CloseHandle(handle);
  return rest;
}

}  // namespace

run_result finish_tool(running_tool& tool) {
  run_result result;
  if (tool.process == -1) return result;
  result.output = rest_of(handle_of(tool.output));
  WaitForSingleObject(handle_of(tool.process), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(handle_of(tool.process), &code);
  CloseHandle(handle_of(tool.process));
  result.exit_status = static_cast<int>(code);
  if (tool.errors != -1) {
    SetFilePointer(handle_of(tool.errors), 0, nullptr, FILE_BEGIN);
    result.errors = rest_of(handle_of(tool.errors));
  }
  if (tool.input != -1) result.input_left = rest_of(handle_of(tool.input));
  return result;
}

// 137 is what a shell reports for a run killed with SIGKILL.
void kill_tool(running_tool& tool) {
  TerminateProcess(handle_of(tool.process), 137);
}
