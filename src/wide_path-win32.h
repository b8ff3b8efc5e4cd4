// Paths as Windows' wide-character calls take them.
#ifndef QUORVEXCFG_WIDE_PATH_WIN32_H
#define QUORVEXCFG_WIDE_PATH_WIN32_H

#include <windows.h>

#include <string>

// The C library takes the same narrow names, in the ANSI code page. Empty when the name
// cannot be converted.
inline std::wstring wide_path(const std::string& path) {
  const int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  if (length <= 0) return {};
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, out.data(), length);
  out.pop_back();
  return out;
}

#endif
