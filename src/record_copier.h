// Writing the accounts file: the old list's records copied into a new one, with an account
// added, changed or left out.
#ifndef QUORVEXCFG_RECORD_COPIER_H
#define QUORVEXCFG_RECORD_COPIER_H

#include <functional>

#include "email_data.h"
#include "stored_record.h"

struct accounts_file;

// What becomes of a listed record as the list is copied into a new file.
enum class record_fate {
  keep,       // copied, scrambled again
  leave_out,  // not copied
  replace,    // the first such record gives its place to the account that is written
  give_up,    // no new file after all
};
using record_fates = std::function<record_fate(const stored_record&)>;

// Where the copier writes the account it is given.
enum class account_place {
  last,                    // after the last record kept
  in_place,                // in place of the first listed record whose fate is replace
  in_place_keeping_limit,  // the same, with that record's limit
};

enum class store_result {
  ok,
  given_up,    // a record's fate was give_up: the old file is kept, nothing of a new one
  not_found,   // no record gave its place to the account: the old file is kept, as given up
  unreadable,  // the old file could not be read
  unwritable,  // the new file could not be written
  busy,        // other programs kept putting new lists in place for all the time allowed
};

// The copier: a new file in place of the old one (replace_accounts), made of the old file's
// records whose fate is keep, each scrambled again, and of the account, if there is one,
// where place says (replace counts only for the first such record; every record after it is
// kept, its fate not asked). A record whose fate is give_up ends the copy, and so does a list
// in which the account found no place: the old file is kept. The old file is read to its
// end a chunk at a time as the new one is written, so that a file that cannot be read is told
// first and a record that gives up is found in any case. The file must be open for a change,
// with the write lock held; where the result is a failure, its why says what failed and why.
// Memory that runs out is std::bad_alloc, as for reading.
store_result write_data_to_file(accounts_file& file, const record_fates& fate,
                                const email_data* account,
                                account_place place = account_place::last);

#endif
