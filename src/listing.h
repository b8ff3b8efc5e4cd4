// The listing that `show` prints: one block of four lines per account, no password.
#ifndef QUORVEXCFG_LISTING_H
#define QUORVEXCFG_LISTING_H

#include <cstdio>
#include <span>
#include <string_view>

#include "stored_record.h"

enum class listing_form {
  as_stored,     // names byte for byte, for a pipe or a file
  for_terminal,  // names as put_for_terminal gives them, in the locale of LC_CTYPE
  for_console,   // each control character of a name (bytes 1 to 31 and 127) as '?': Windows
};

// Writes the listing of records as they are stored to out, in large blocks, restoring only
// what it shows: the password is never touched. Write errors stay in out's error indicator.
void write_listing(std::span<const stored_record> records, listing_form form, std::FILE* out);

// Whether c is a default-ignorable code point or a format character (general category Cf)
// of the Unicode version that hidden_characters.h names: a bidi control, a zero-width
// character, a variation selector, a filler, a tag character and the like. A terminal shows
// it as nothing or as a change to the text around it, so that one name could pass for
// another; iswprint calls it printable all the same.
bool is_hidden_character(char32_t c);

// Puts at out what a terminal is sent for text, as the character set of LC_CTYPE reads it:
// each character that is printable and not hidden as it is, and one '?' for each other
// character, for each byte that begins no valid character, and for a character cut short at
// the end of text. In the C locale that keeps bytes 32 to 126 only. Out has room for text; returns
// the end of what was put.
char* put_for_terminal(std::string_view text, char* out);

#endif
