// What the process sets up for itself before it opens any file.
#ifndef QUORVEXCFG_PROCESS_H
#define QUORVEXCFG_PROCESS_H

#include <cstddef>
#include <string_view>

// False when the process cannot be made safe to go on.
bool prepare_process();

// Whether standard output is a terminal, which takes some bytes for commands.
bool output_is_terminal();

// Whether argument number index of the program (0 is its name) is argument, byte for byte,
// as the user typed it. Always so on POSIX, where arguments are the bytes typed. Windows
// hands a program its arguments converted to the ANSI code page, and what that cannot hold
// becomes something near it ("best fit") or '?': such an argument is not what was typed.
bool argument_is_exact(std::size_t index, std::string_view argument);

#endif
