// The system's own words for an error it reported, for the line on standard error.
#ifndef QUORVEXCFG_SYSTEM_MESSAGE_H
#define QUORVEXCFG_SYSTEM_MESSAGE_H

#include <string>

// An error as the system reports it: errno on POSIX, GetLastError() on Windows.
using system_error_code = unsigned long;

// The last error the system reported to this thread.
system_error_code last_system_error();

// Whether code says that a write went to a pipe whose reader has gone (show piped into
// head): the one failure to write that tools leave unsaid.
bool reader_went_away(system_error_code code);

// What the system says of code ("Permission denied"; on Windows the system's message text),
// on one line, without a line end or a final full stop.
std::string system_message(system_error_code code);

#endif
