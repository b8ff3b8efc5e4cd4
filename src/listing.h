// The listing that `show` prints: one block of four lines per account, no password.
#ifndef QUORVEXCFG_LISTING_H
#define QUORVEXCFG_LISTING_H

#include <cstdio>
#include <span>

#include "stored_record.h"

enum class listing_form {
  as_stored,     // names byte for byte, for a pipe or a file
  for_terminal,  // each control character of a name (bytes 1 to 31 and 127) shown as '?'
};

// Writes the listing of records as they are stored to out, in large blocks, restoring only
// what it shows: the password is never touched. Write errors stay in out's error indicator.
void write_listing(std::span<const stored_record> records, listing_form form, std::FILE* out);

#endif
