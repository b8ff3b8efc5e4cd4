// Runs the real binary as a Windows process with its own directory and captured stdout.
#include <windows.h>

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

BOOL start_process(const fs::path& dir, const std::vector<std::string>& args,
                   const run_options& options, HANDLE write_end, PROCESS_INFORMATION& process) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  std::wstring line = command_line(args, options);
  return CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        dir.wstring().c_str(), &startup, &process);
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
  if (!options.wrapper.empty() || !options.stdout_path.empty() || options.file_size_limit >= 0 ||
      options.user >= 0 || options.close_stdout || options.close_stderr ||
      options.stdout_terminal || options.reader_gone || options.memory_limit >= 0 ||
      options.allow_core_files || options.time_limit.count() > 0 || options.file_mode_mask >= 0 ||
      !options.environment.empty() || !CreatePipe(&read_end, &write_end, &inheritable, 0)) {
    ADD_FAILURE() << "cannot start the tool with these options on Windows";
    return {};
  }
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  PROCESS_INFORMATION process{};
  // Under load Wine now and then fails to start a process (ERROR_INTERNAL_ERROR); a run
  // that never started says nothing about the tool, so starting is tried a few times.
  BOOL started = FALSE;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) Sleep(100);
    started = start_process(dir, args, options, write_end, process);
  }
  CloseHandle(write_end);
  if (!started) {
    CloseHandle(read_end);
    ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
    return {};
  }
  CloseHandle(process.hThread);
  return {reinterpret_cast<std::intptr_t>(process.hProcess),
          reinterpret_cast<std::intptr_t>(read_end)};
}

run_result finish_tool(running_tool& tool) {
  run_result result;
  if (tool.process == -1) return result;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(handle_of(tool.output), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    result.output.append(buffer, got);
  }
  CloseHandle(handle_of(tool.output));
  WaitForSingleObject(handle_of(tool.process), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(handle_of(tool.process), &code);
  CloseHandle(handle_of(tool.process));
  result.exit_status = static_cast<int>(code);
  return result;
}

// 137 is what a shell reports for a run killed with SIGKILL.
void kill_tool(running_tool& tool) {
  TerminateProcess(handle_of(tool.process), 137);
}
