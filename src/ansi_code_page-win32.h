// Wide text in the ANSI code page, the one the companion filter reads its file in.
#ifndef QUORVEXCFG_ANSI_CODE_PAGE_WIN32_H
#define QUORVEXCFG_ANSI_CODE_PAGE_WIN32_H

#include <windows.h>

// Converts length wide characters of text into the ANSI code page, exactly: never to a
// character near one ("best fit", ł to l) or to a default one. A code page of UTF-8 holds all
// but broken text. Returns the bytes written to out (or, with room 0, the bytes needed); -1
// where the code page cannot hold the text exactly, or out has too little room.
inline int to_ansi_code_page(const wchar_t* text, int length, char* out, int room) {
  if (length == 0) return 0;
  const UINT page = GetACP();
  const bool utf8 = page == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL defaulted = FALSE;
  const int written = WideCharToMultiByte(page, flags, text, length, out, room, nullptr,
                                          utf8 ? nullptr : &defaulted);
  return written <= 0 || defaulted ? -1 : written;
}

#endif
