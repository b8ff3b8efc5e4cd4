#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <optional>
#include <string>

#include "ansi_code_page-win32.h"
#include "process.h"
#include "utf8.h"
#include "wide_path-win32.h"

namespace {

// The text in the ANSI code page, or none where the code page cannot hold it exactly.
std::optional<std::string> in_ansi_code_page(const wchar_t* text) {
  const int length = static_cast<int>(wcslen(text));
  const int needed = to_ansi_code_page(text, length, nullptr, 0);
  if (needed < 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(needed), '\0');
  if (to_ansi_code_page(text, length, out.data(), needed) != needed) return std::nullopt;
  return out;
}

using split_command_line = LPWSTR*(WINAPI*)(LPCWSTR, int*);

// CommandLineToArgvW, from shell32, which is loaded only when an argument is checked:
// linked at start, it and all it needs would slow every run's start.
split_command_line command_line_splitter() {
  const HMODULE shell = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (shell == nullptr) return nullptr;
  const FARPROC found = GetProcAddress(shell, "CommandLineToArgvW");
  return reinterpret_cast<split_command_line>(reinterpret_cast<void (*)()>(found));
}

}  // namespace

// Windows hands out no C runtime descriptor in place of a closed standard one here (files
// are opened as handles), writes no core files and has no file-size signal.
bool prepare_process() {
  return true;
}

// A console is told by its mode; the C library's test would take the NUL device for one
// too. It keeps the filter of control bytes, without a locale.
listing_form output_listing_form() {
  DWORD mode;
  const bool console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
  return console ? listing_form::for_console : listing_form::as_stored;
}

// What was typed is the wide command line, split once for all the arguments asked about. An
// argument that the two ways of splitting it take apart differently counts as not exact
// too, as the value cannot be told.
bool arguments_are_exact(std::span<const program_argument> arguments) {
  const split_command_line split = command_line_splitter();
  if (split == nullptr) return false;
  int count = 0;
  LPWSTR* const typed = split(GetCommandLineW(), &count);
  if (typed == nullptr) return false;
  const bool exact =
      std::all_of(arguments.begin(), arguments.end(), [&](const program_argument& a) {
        return a.index < static_cast<std::size_t>(count) &&
               in_ansi_code_page(typed[a.index]) == std::optional<std::string>(a.text);
      });
  LocalFree(typed);
  return exact;
}

bool is_system_text(std::string_view name) {
  if (name.empty()) return true;
  const int length = static_cast<int>(name.size());
  const int needed =
      MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), length, nullptr, 0);
  if (needed <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), length, wide.data(), needed);
  return std::none_of(wide.begin(), wide.end(),
                      [](wchar_t c) { return is_control_character(static_cast<char32_t>(c)); });
}

bool enter_folder(const program_argument& folder, reason& why) {
  if (!arguments_are_exact({&folder, 1})) {
    why = {std::string(folder.text), "the folder's name did not reach the program as typed"};
    return false;
  }
  const std::wstring path = wide_path(std::string(folder.text));
  if (!path.empty() && SetCurrentDirectoryW(path.c_str())) return true;
  if (path.empty()) SetLastError(ERROR_PATH_NOT_FOUND);
  return failed(why, folder.text);
}
