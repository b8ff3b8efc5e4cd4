// The one line on standard error that tells a person why a run failed. Standard output stays
// the scripts' contract (the usage text and the fixed messages); this line is only for
// people, and a standard error that cannot be written changes nothing.
#ifndef QUORVEXCFG_DIAGNOSTIC_H
#define QUORVEXCFG_DIAGNOSTIC_H

#include <string>
#include <string_view>

#include "failure_reason.h"

// Writes "quorvexcfg: SUBJECT: WHY" and a line end to standard error, in one write, after
// standard output has been flushed, so that where both go to one place the message comes
// first. A byte of the subject that is no printable ASCII character is written as \xHH, so
// that a name cannot break the line. Nothing is reported back: a line that cannot be written
// is lost, and changes nothing, least of all the exit status.
void tell(const reason& why);

// text with each byte that is no printable ASCII character written as \xHH, so that a name
// or a word typed on the command line cannot break the line or send a terminal commands.
std::string escaped(std::string_view text);

// The same in single quotes.
std::string quoted(std::string_view text);

#endif
