#include "command_line.h"

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

const char* const usage =
    "Usage: quorvexcfg add SERVER PORT USER PASSWORD [LIMIT]\n"
    "       quorvexcfg remove SERVER USER\n"
    "       quorvexcfg show\n"
    "\n"
    "The LIMIT value is useful if you have a big number of messages in your mailbox. \n"
    "It's the number of emails to check. 0 means no limit.\n"
    "If one or more SPAM email are found, the quorvex checks an additional number of "
    "messages equal to half of the limit, \n"
    "starting from the first after the last deleted one.\n";

const char* const more_forms =
    "Also:  quorvexcfg add --password-stdin SERVER PORT USER [LIMIT]\n"
    "       quorvexcfg change SERVER PORT USER PASSWORD [LIMIT]\n"
    "       quorvexcfg change --password-stdin SERVER PORT USER [LIMIT]\n"
    "       quorvexcfg show --json\n"
    "       quorvexcfg check\n"
    "       quorvexcfg -C DIR COMMAND ...\n"
    "       quorvexcfg --help\n"
    "       quorvexcfg --version\n"
    "\n"
    "change gives the listed account with this SERVER, PORT and USER the new PASSWORD\n"
    "and LIMIT, in its place; without LIMIT it keeps the listed one.\n"
    "show --json lists one JSON object a line; check says what is wrong with the list.\n"
    "\n"
    "  -C DIR            work on the list in DIR, as cd DIR would\n"
    "  --password-stdin  read PASSWORD instead: typed twice at a prompt on a terminal,\n"
    "                    else the first line of standard input\n"
    "  --help            print this text\n"
    "  --version         print the version\n"
    "\n"
#ifdef _WIN32
    // The zip has the manual pages as text beside the program.
    "See quorvexcfg.txt, quorvexcfg-accounts.txt and quorvexcfg-security.txt.\n";
#else
    "See man quorvexcfg, man 5 quorvexcfg-accounts and man 7 quorvexcfg-security.\n";
#endif

namespace {

// The values after the command word, taken one at a time in the order they were given.
struct values_left {
  std::span<char* const> arguments;
  std::size_t next;

  std::size_t count() const { return arguments.size() - next; }
  std::string_view peek() const { return arguments[next]; }
  program_argument take() {
    const std::size_t at = next++;
    return {at, arguments[at]};
  }
};

// Takes the next value into each of fields, in order; false, taking none, when there are
// fewer left than fields.
bool take(values_left& values, std::initializer_list<program_argument*> fields) {
  if (values.count() < fields.size()) return false;
  for (program_argument* field : fields) *field = values.take();
  return true;
}

// What a command makes of more values than LIMIT.
enum class values_after_limit {
  no_limit,  // add: then no limit is given, as scripts have relied on
  refused,   // change: a wrong command line
};

// A command line that takes no command, and what was wrong with it; no value is given.
command_line wrong(line_fault fault, std::string_view word, bool password_stdin = false) {
  command_line line;
  line.fault = fault;
  line.word = word;
  line.password_stdin = password_stdin;
  return line;
}

// add and change: SERVER PORT USER PASSWORD [LIMIT], or --password-stdin first and then
// SERVER PORT USER [LIMIT]. LIMIT counts only as the value right after those.
command_line parse_account(command chosen, std::string_view word, values_left values,
                           values_after_limit more) {
  command_line line;
  line.word = word;
  line.password_stdin = values.count() > 0 && values.peek() == "--password-stdin";
  if (line.password_stdin) values.take();
  program_argument password{};
  const bool enough = line.password_stdin
                          ? take(values, {&line.server, &line.port, &line.user})
                          : take(values, {&line.server, &line.port, &line.user, &password});
  if (!enough) return wrong(line_fault::too_few_values, word, line.password_stdin);
  if (values.count() > 1 && more == values_after_limit::refused) {
    return wrong(line_fault::too_many_values, word, line.password_stdin);
  }
  line.chosen = chosen;
  if (!line.password_stdin) line.password = password;
  if (values.count() == 1) line.limit = values.take();
  return line;
}

// remove SERVER USER; more values are not looked at.
command_line parse_remove(values_left values) {
  command_line line;
  line.word = "remove";
  if (!take(values, {&line.server, &line.user})) {
    return wrong(line_fault::too_few_values, line.word);
  }
  line.chosen = command::remove;
  return line;
}

command_line only(command chosen) {
  command_line line;
  line.chosen = chosen;
  return line;
}

// show, and show --json; more values are not looked at.
command_line parse_show(values_left values) {
  command_line line = only(command::show);
  line.json = values.count() > 0 && values.peek() == "--json";
  return line;
}

// check reads the list in the current folder alone: a value, such as another file's name,
// would be ignored without a word.
command_line parse_check(values_left values) {
  if (values.count() > 0) return wrong(line_fault::too_many_values, "check");
  return only(command::check);
}

// The command word and its values, from first on.
command_line parse_command(std::span<char* const> arguments, std::size_t first) {
  if (first >= arguments.size()) return wrong(line_fault::no_command, {});
  const std::string_view word = arguments[first];
  const values_left values{arguments, first + 1};
  if (word == "--help") return only(command::help);
  if (word == "--version") return only(command::version);
  if (word == "show") return parse_show(values);
  if (word == "check") return parse_check(values);
  if (word == "add") return parse_account(command::add, word, values, values_after_limit::no_limit);
  if (word == "change") {
    return parse_account(command::change, word, values, values_after_limit::refused);
  }
  if (word == "remove") return parse_remove(values);
  return wrong(line_fault::unknown_word, word);
}

bool is_c_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

command_line parse_command_line(std::span<char* const> arguments) {
  std::vector<program_argument> folders;
  std::size_t first = 1;
  for (; first < arguments.size() && std::string_view(arguments[first]) == "-C"; first += 2) {
    if (first + 1 == arguments.size()) {
      command_line line = wrong(line_fault::no_folder, "-C");
      line.folders = std::move(folders);
      return line;
    }
    folders.push_back({first + 1, arguments[first + 1]});
  }
  command_line line = parse_command(arguments, first);
  line.folders = std::move(folders);
  return line;
}

std::optional<number_read> read_number(std::string_view text) {
  while (!text.empty() && is_c_space(text.front())) text.remove_prefix(1);
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  const std::int64_t bound = negative ? std::int64_t{INT32_MAX} + 1 : INT32_MAX;
  std::int64_t magnitude = 0;
  bool beyond = false;
  std::size_t digits = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    const std::int64_t next = magnitude * 10 + (text[digits] - '0');
    beyond = beyond || next > bound;
    magnitude = std::min(bound, next);
  }
  if (digits == 0) return std::nullopt;
  const auto value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return number_read{value, beyond, digits < text.size()};
}

std::optional<std::int32_t> parse_number(std::string_view text) {
  const std::optional<number_read> read = read_number(text);
  if (!read) return std::nullopt;
  return read->value;
}
