// The password that --password-stdin reads instead of taking it from the command line:
// typed twice at the terminal without echo, or the first line of standard input. Each
// system has its own.
#ifndef QUORVEXCFG_PASSWORD_INPUT_H
#define QUORVEXCFG_PASSWORD_INPUT_H

#include <array>
#include <cstddef>
#include <string_view>

#include "diagnostic.h"

// Overwrites memory that held a secret, in a way that the compiler may not leave out.
void clear_secret(void* memory, std::size_t size);

// A password as it was read, cleared from memory when it goes. It has room for the longest
// line a terminal takes; a longer line from a pipe keeps its first bytes, which are enough to
// refuse it as too long.
struct typed_password {
  static constexpr std::size_t room = 4096;
  std::array<char, room> bytes;
  std::size_t length = 0;
  // Whether the bytes are what was typed: always on POSIX. On Windows, not where the ANSI
  // code page cannot hold what was typed at the console, or where a pipe gave what the
  // filter would read as other characters (bytes above 127 in another code page than UTF-8,
  // a byte-order mark).
  bool exact = true;

  typed_password() = default;
  typed_password(const typed_password&) = delete;
  typed_password& operator=(const typed_password&) = delete;
  ~typed_password() { clear_secret(bytes.data(), bytes.size()); }
  std::string_view text() const { return {bytes.data(), length}; }
};

enum class password_read {
  read,
  none_given,  // standard input ended before a byte was read, or could not be read
  mismatch,    // the two lines typed at the terminal differ
};

// Reads the password. Where standard input is a terminal, the terminal itself (never standard
// output) prompts "Password: " and then "Retype password: ", with echo off until the run
// goes on or ends, whatever signal ends it. Otherwise the first line of standard input is
// read, and not a byte more: up to a line end (\n, and a \r before it), or to the end of the
// input. Where input could not be read, why says what failed.
password_read read_password(typed_password& password, reason& why);

#endif
