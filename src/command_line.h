// The command line: the usage text that tells it, and the arguments parsed once into the
// command and its values by name. Parsing looks at the text alone; what a value means (a
// number, a name that fits) the commands decide.
#ifndef QUORVEXCFG_COMMAND_LINE_H
#define QUORVEXCFG_COMMAND_LINE_H

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "process.h"

// The usage text for a wrong command line, as scripts and the filter's documentation quote
// it; --help prints it followed by more_forms.
extern const char* const usage;
extern const char* const more_forms;

enum class command {
  none,  // no command word, another word, or too few or too many values: the usage text
  add,
  change,
  remove,
  show,
  check,
  help,
  version,
};

// What was wrong with a command line that names no command, for the line that says so.
enum class line_fault {
  none,             // a command was taken
  no_command,       // no argument at all
  unknown_word,     // the first argument is no command word nor option
  too_few_values,   // a command word with fewer values than it needs
  too_many_values,  // change with more values than LIMIT
  no_folder,        // -C with nothing after it
};

// A taken command and its values. Each value is a program_argument: its text and its place
// among the program's arguments, which Windows is asked about (arguments_are_exact). The
// values a command does not take are left empty.
struct command_line {
  command chosen = command::none;
  program_argument server{};
  program_argument port{};
  program_argument user{};
  std::optional<program_argument> password;  // none where it is to be read (--password-stdin)
  std::optional<program_argument> limit;     // none where LIMIT is not given
  bool json = false;                         // show --json
  // The folders of -C, in order, each entered from the one before, before anything else is
  // done: also where no command is taken, as cd DIR && quorvexcfg would.
  std::vector<program_argument> folders;
  // Where none was taken: what was wrong, the word it was about (the command word, or the
  // unknown one), and whether --password-stdin followed it.
  line_fault fault = line_fault::none;
  std::string_view word;
  bool password_stdin = false;
};

// The command line of arguments, the program's name first. A command word counts only in
// its exact case and with enough values after it; --help and --version are the two options
// that packagers' tools expect of a program. --password-stdin counts only right after add
// or change, in the password's stead; --json only right after show. -C DIR, as often as it
// is given, counts only before the command word.
command_line parse_command_line(std::span<char* const> arguments);

// A decimal number as "%d" reads it: leading white space, a sign, digits, and whatever
// follows ignored. Too large a number is accepted and held at the nearest 32-bit bound. None
// where no digit follows the white space and the sign.
std::optional<std::int32_t> parse_number(std::string_view text);

// What parse_number made of a number, for the warnings about values stored as given.
struct number_read {
  std::int32_t value;
  bool beyond_32_bits;  // held at the bound
  bool text_after;      // ignored
};
std::optional<number_read> read_number(std::string_view text);

#endif
