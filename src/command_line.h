// The command line: the usage text that tells it, and the arguments parsed once into the
// command and its values by name. Parsing looks at the text alone; what a value means (a
// number, a name that fits) the commands decide.
#ifndef QUORVEXCFG_COMMAND_LINE_H
#define QUORVEXCFG_COMMAND_LINE_H

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "process.h"

extern const char* const usage;

enum class command {
  none,  // no command word, another word, or too few values: the usage text
  add,
  remove,
  show,
  help,
  version,
};

// A taken command and its values. Each value is a program_argument: its text and its place
// among the program's arguments, which Windows is asked about (arguments_are_exact). The
// values a command does not take are left empty.
struct command_line {
  command chosen = command::none;
  program_argument server{};
  program_argument port{};
  program_argument user{};
  std::optional<program_argument> password;  // none where the password is to be read instead
  std::optional<program_argument> limit;     // none where LIMIT is not given
};

// The command line of arguments, the program's name first. A command word counts only in
// its exact case and with enough values after it; --help and --version are the two options
// that packagers' tools expect of a program.
command_line parse_command_line(std::span<char* const> arguments);

// A decimal number as "%d" reads it: leading white space, a sign, digits, and whatever
// follows ignored. Too large a number is accepted and held at the nearest 32-bit bound. None
// where no digit follows the white space and the sign.
std::optional<std::int32_t> parse_number(std::string_view text);

#endif
