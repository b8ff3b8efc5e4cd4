// What the process sets up for itself before it opens any file.
#ifndef QUORVEXCFG_PROCESS_H
#define QUORVEXCFG_PROCESS_H

#include <cstddef>
#include <span>
#include <string_view>

#include "failure_reason.h"
#include "listing.h"

// False when the process cannot be made safe to go on.
bool prepare_process();

// The form of show's listing for standard output: names as stored into a pipe or a file,
// only what shows as text on a terminal, which takes some bytes for commands. For a POSIX
// terminal that is read in the user's locale (LC_CTYPE), which is loaded here, as it costs
// start-up time that a pipe or a file need not pay.
listing_form output_listing_form();

// One of the program's arguments: its place (0 is the program's name) and its text.
struct program_argument {
  std::size_t index;
  std::string_view text;
};

// Whether each of these arguments is, byte for byte, what the user typed. Always so on
// POSIX, where arguments are the bytes typed. Windows hands a program its arguments
// converted to the ANSI code page, and what that cannot hold becomes something near it
// ("best fit") or '?': such an argument is not what was typed.
bool arguments_are_exact(std::span<const program_argument> arguments);

// Whether a name is text in the character set that names are stored in, with no control
// character: UTF-8 on POSIX, the ANSI code page on Windows, as the filter reads it there.
bool is_system_text(std::string_view name);

// Makes the folder that the argument names the current one, as cd does: false, with why,
// where it cannot be entered. On Windows a name that did not reach the program as typed
// (arguments_are_exact) is refused, as it could name another folder.
bool enter_folder(const program_argument& folder, reason& why);

#endif
