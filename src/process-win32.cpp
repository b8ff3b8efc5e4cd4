#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

#include "process.h"

namespace {

// The text in the ANSI code page, or none where the code page cannot hold it exactly: no
// character near it, no default one. A code page of UTF-8 holds all but broken text.
std::optional<std::string> in_ansi_code_page(const wchar_t* text) {
  const UINT page = GetACP();
  const bool utf8 = page == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL defaulted = FALSE;
  BOOL* const used_default = utf8 ? nullptr : &defaulted;
  const int length = WideCharToMultiByte(page, flags, text, -1, nullptr, 0, nullptr, used_default);
  if (length <= 0 || defaulted) return std::nullopt;
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(page, flags, text, -1, out.data(), length, nullptr, nullptr);
  out.pop_back();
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
