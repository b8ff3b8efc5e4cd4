// The scrambling of an account's text fields, as the accounts file stores them: every
// reader of the file, the companion mail filter too, undoes it byte for byte.
#ifndef QUORVEXCFG_SCRAMBLING_H
#define QUORVEXCFG_SCRAMBLING_H

#include <array>
#include <cstddef>

#include "email_data.h"
#include "stored_record.h"

// A record draws at most 49 filler bytes for each of its three text fields.
constexpr std::size_t max_filler = 3 * (text_field_size - 1);
using filler_bytes = std::array<char, max_filler>;

// The filler that srand(seed) followed by one rand() per byte gives: rand() % 94 + 32.
filler_bytes draw_filler(unsigned seed);

// Scrambles the three text fields in place, taking filler bytes from the start of filler.
void obfuscate_data(email_data& record, const filler_bytes& filler);

// Restores the three text fields in place.
void unobfuscate_data(email_data& record);

// True when the record's scrambled form reads back as it is: no scrambled character
// becomes a zero byte. Only characters outside 1 to 127 can fail this.
bool survives_scrambling(const email_data& record);

email_data restore_record(const stored_record& record);
stored_record scramble_record(const email_data& account, const filler_bytes& filler);

// Gives record what scramble_record(restore_record(record), filler) gives, in place. A
// record whose fields read back at the lengths they are stored at (all but broken ones)
// keeps its stored text and takes the filler anew, which is all that scrambling it again
// would change; the rest are restored and scrambled again.
void rescramble_record(stored_record& record, const filler_bytes& filler);

#endif
