// The listing that `show` prints: one block of four lines per account, no password.
#ifndef QUORVEXCFG_LISTING_H
#define QUORVEXCFG_LISTING_H

#include <cstdio>
#include <vector>

#include "functions.h"

// Writes the listing of list to out in large blocks, so that a long list costs few writes
// and no second copy of itself in memory. Write errors stay in out's error indicator.
void write_listing(const std::vector<email_data>& list, std::FILE* out);

#endif
