// The listing that `show` prints: one block of four lines per account, no password.
#ifndef QUORVEXCFG_LISTING_H
#define QUORVEXCFG_LISTING_H

#include <cstdio>
#include <span>

#include "functions.h"

// Writes the listing of records as they are stored to out, in large blocks, restoring only
// what it shows: the password is never touched. Write errors stay in out's error indicator.
void write_listing(std::span<const stored_record> records, std::FILE* out);

#endif
