// What the process sets up for itself before it opens any file.
#ifndef QUORVEXCFG_PROCESS_H
#define QUORVEXCFG_PROCESS_H

#include <cstddef>
#include <span>
#include <string_view>

// False when the process cannot be made safe to go on.
bool prepare_process();

// Whether standard output is a terminal, which takes some bytes for commands.
bool output_is_terminal();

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

#endif
