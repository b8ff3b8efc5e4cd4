// The one line on standard error that tells a person why a run failed. Standard output stays
// the scripts' contract (the usage text and the fixed messages); this line is only for
// people, and a standard error that cannot be written changes nothing.
#ifndef QUORVEXCFG_DIAGNOSTIC_H
#define QUORVEXCFG_DIAGNOSTIC_H

#include <string>
#include <string_view>

#include "system_message.h"

// Why a run failed: what failed, and either the system's error for it or the tool's own
// words. "quorvexcfg: accounts: Permission denied" is {"accounts", {}, EACCES};
// "quorvexcfg: unknown command 'shwo'" is {{}, "unknown command 'shwo'"}.
struct reason {
  std::string subject;                // a file's name, or none
  std::string words;                  // the tool's own words, where there is no system error
  system_error_code system_error{0};  // the system's error, whose own words are told; 0 for none
};

// Writes "quorvexcfg: SUBJECT: WHY" and a line end to standard error, in one write, after
// standard output has been flushed, so that where both go to one place the message comes
// first. Nothing is reported back: a line that cannot be written is lost, and changes
// nothing, least of all the exit status.
void tell(const reason& why);

// text in single quotes, each byte that is no printable ASCII character written as \xHH,
// so that a word typed on the command line cannot break the line or send a terminal
// commands.
std::string quoted(std::string_view text);

#endif
