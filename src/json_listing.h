// The listing that `show --json` prints for scripts: one JSON object a line, no password, in
// ASCII alone, so that no terminal, console or character set changes it and every stored
// byte can be told.
#ifndef QUORVEXCFG_JSON_LISTING_H
#define QUORVEXCFG_JSON_LISTING_H

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "stored_record.h"

// Writes {"server":"...","port":N,"user":"...","limit":N} and a line end for each record to
// out, in large blocks. Write errors stay in out's error indicator.
void write_json_listing(std::span<const stored_record> records, std::FILE* out);

// A name as a JSON string, quotes included. Each character of valid UTF-8 is itself where it
// is printable ASCII, else \uXXXX (a surrogate pair above U+FFFF; \" \\ \b \f \n \r \t for
// those); each byte that begins no valid character is \uDC80 to \uDCFF, its value plus
// DC00: a lone surrogate, which no character decodes to, so a reader can undo it
// (Python: .encode("utf-8", "surrogateescape")).
std::string json_string(std::string_view name);

#endif
