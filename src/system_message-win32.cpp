#include <windows.h>

#include "system_message.h"

system_error_code last_system_error() {
  return GetLastError();
}

// A write to a pipe whose reading end is closed fails with one of these: Windows' own pipes
// say the pipe is being closed, Wine's that it is not connected.
bool reader_went_away(system_error_code code) {
  return code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED;
}

// The message in the user's language, in the ANSI code page as the console shows the rest,
// its line ends and final full stop taken off; the number where the system has no text.
std::string system_message(system_error_code code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message(text != nullptr ? text : "", text != nullptr ? length : 0);
  LocalFree(text);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' ||
                              message.back() == '.' || message.back() == ' ')) {
    message.pop_back();
  }
  for (char& c : message) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return message.empty() ? "error " + std::to_string(code) : message;
}
