// The tool's commands: one run over a command line, from its arguments to what it reports.
#ifndef QUORVEXCFG_COMMANDS_H
#define QUORVEXCFG_COMMANDS_H

#include <span>

// Carries out the command that arguments (the program's name first) give, on the accounts
// file in the current folder, and reports on standard output: the exit status. It clears
// the password from arguments once it has copied it. The process must have been prepared
// (prepare_process), as main prepares it.
int run(std::span<char* const> arguments);

#endif
