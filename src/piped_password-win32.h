// Whether a password that a pipe gave is what was typed, on Windows. Plain C++, so that
// the rule can be tried on any system.
#ifndef QUORVEXCFG_PIPED_PASSWORD_WIN32_H
#define QUORVEXCFG_PIPED_PASSWORD_WIN32_H

#include <algorithm>
#include <string_view>

constexpr unsigned utf8_code_page = 65001;  // CP_UTF8

// What a pipe gives is taken as bytes of the ANSI code page, as the filter reads them. Many
// programs write UTF-8 (PowerShell 7, a file saved by Notepad), which another code page would
// read as other characters: bytes above 127 are not what was typed unless the code page is
// UTF-8, and a byte-order mark never is.
inline bool is_exact_from_pipe(std::string_view text, unsigned code_page) {
  if (text.starts_with("\xef\xbb\xbf")) return false;
  if (code_page == utf8_code_page) return true;
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return static_cast<unsigned char>(c) > 127; });
}

#endif
