// The command line: finds the accounts file, carries out one command, reports on stdout.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "accounts_file.h"
#include "functions.h"
#include "listing.h"
#include "process.h"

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

namespace {

// Every message the tool writes, in the order of README's table; puts adds a line end after
// each text's own.
namespace message {
constexpr const char* unvalid_port = "Unvalid port\n";
constexpr const char* unvalid_limit = "Unvalid limit\n";
constexpr const char* server_too_long = "Server name too long\n";
constexpr const char* user_too_long = "User name too long\n";
constexpr const char* password_too_long = "Password too long\n";
constexpr const char* password_needs_user = "Password needs a user name\n";
constexpr const char* unsupported_characters = "Unsupported characters\n";
constexpr const char* already_present = "Account already present\n";
constexpr const char* cannot_read = "Cannot read accounts\n";
constexpr const char* cannot_write = "Cannot write accounts\n";
constexpr const char* busy = "Accounts file is busy\n";
}  // namespace message

constexpr const char* version_line = "quorvexcfg " QUORVEXCFG_VERSION;

constexpr const char* accounts_path = "accounts";

// How long add and remove wait for another run to finish with the file.
constexpr std::chrono::seconds lock_patience{10};

constexpr int exit_ok = 0;
constexpr int exit_failure = 1;

using values = std::span<char* const>;

// The program's own arguments before a command's values: its name and the command word.
constexpr std::size_t values_start = 2;

// Whether each of the values at these places (0 is the first value) is what was typed.
bool typed_exactly(values args, std::initializer_list<std::size_t> places) {
  std::vector<program_argument> typed;
  for (const std::size_t place : places) typed.push_back({values_start + place, args[place]});
  return arguments_are_exact(typed);
}

// Reports one fixed text; puts adds a line end after the text's own.
int fail(const char* message) {
  std::puts(message);
  return exit_failure;
}

bool is_c_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// A decimal number as "%d" reads it: leading white space, a sign, digits, and whatever
// follows ignored. Too large a number is accepted and held at the nearest 32-bit bound.
std::optional<std::int32_t> parse_number(std::string_view text) {
  while (!text.empty() && is_c_space(text.front())) text.remove_prefix(1);
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  const std::int64_t bound = negative ? std::int64_t{INT32_MAX} + 1 : INT32_MAX;
  std::int64_t magnitude = 0;
  std::size_t digits = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    magnitude = std::min(bound, magnitude * 10 + (text[digits] - '0'));
  }
  if (digits == 0) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

// Copies text and its terminator; the caller has checked that it fits.
void set_field(text_field& field, std::string_view text) {
  text.copy(field.data(), text.size());
  field[text.size()] = '\0';
}

bool fits_field(std::string_view text) {
  return text.size() < text_field_size;
}

// The refusals of a new account that could not be stored as given, or none.
const char* check_storable(std::string_view server, std::string_view user,
                           std::string_view password) {
  if (!fits_field(server)) return message::server_too_long;
  if (!fits_field(user)) return message::user_too_long;
  if (!fits_field(password)) return message::password_too_long;
  if (user.empty() && !password.empty()) return message::password_needs_user;
  return nullptr;
}

// What the user is told of a new list that was, or was not, stored.
int report_store(store_result result) {
  switch (result) {
    case store_result::ok:
      return exit_ok;
    case store_result::given_up:
      std::puts(message::already_present);
      return exit_ok;
    case store_result::unreadable:
      return fail(message::cannot_read);
    case store_result::unwritable:
      break;
  }
  return fail(message::cannot_write);
}

// The new account that add's values make, or the first refusal of them, in the order the
// README gives.
const char* parse_account(values args, email_data& account) {
  init_email_data(account);
  const auto port = parse_number(args[1]);
  if (!port) return message::unvalid_port;
  if (args.size() == 5) {
    const auto limit = parse_number(args[4]);
    if (!limit) return message::unvalid_limit;
    account.limit = *limit;
  }
  if (const char* refusal = check_storable(args[0], args[2], args[3])) return refusal;
  set_field(account.server, args[0]);
  account.port = *port;
  set_field(account.user, args[2]);
  set_field(account.password, args[3]);
  if (!survives_scrambling(account) || !typed_exactly(args, {0, 2, 3})) {
    return message::unsupported_characters;
  }
  return nullptr;
}

// Whether the whole list can be read, changing nothing.
bool reads_through(const accounts_file& file) {
  record_reader reader{file};
  for (;;) {
    std::span<stored_record> records;
    const read_step step = read_data_from_file(reader, records);
    if (step != read_step::more) return step == read_step::end;
  }
}

// The list is copied into the new file as it is searched: an account already there gives
// the new file up. A file that cannot be read is told before anything about the values, as
// it is for every command, so a refused add reads the list through as well.
int add(accounts_file& file, const email_data& account, const char* refusal) {
  if (refusal) return fail(reads_through(file) ? refusal : message::cannot_read);
  const std::string_view server = field_text(account.server);
  const std::string_view user = field_text(account.user);
  const auto listed_already = [&](const stored_record& listed) {
    const bool same = is_same_account(listed, server, account.port, user);
    return same ? record_fate::give_up : record_fate::keep;
  };
  return report_store(write_data_to_file(file, listed_already, &account));
}

// A server or user that did not reach the program as typed can be no listed one: it matches
// nothing, as any name that is not listed.
int remove(accounts_file& file, values args) {
  const std::string_view server = args[0];
  const std::string_view user = args[1];
  const bool exact = typed_exactly(args, {0, 1});
  const auto dropped = [&](const stored_record& listed) {
    if (!exact) return record_fate::keep;
    const account_names names = restore_names(listed);
    const bool same = names.server_text() == server && names.user_text() == user;
    return same ? record_fate::leave_out : record_fate::keep;
  };
  return report_store(write_data_to_file(file, dropped, nullptr));
}

enum class command { none, add, show, remove, help, version };

// A command word counts only in its exact case and with enough values after it. --help and
// --version are the two options that packagers' tools expect of a program.
command choose_command(values args) {
  if (args.empty()) return command::none;
  const std::string_view word = args[0];
  const std::size_t value_count = args.size() - 1;
  if (word == "--help") return command::help;
  if (word == "--version") return command::version;
  if (word == "add" && value_count >= 4) return command::add;
  if (word == "show") return command::show;
  if (word == "remove" && value_count >= 2) return command::remove;
  return command::none;
}

// Lists the accounts as they are read, so that a list of any length takes little memory.
// A read that fails part way has listed the accounts before it. A terminal is sent only
// what it shows as text: a name may hold what it would take for commands.
int show(const accounts_file& file) {
  const listing_form form = output_listing_form();
  record_reader reader{file};
  for (;;) {
    std::span<stored_record> records;
    const read_step step = read_data_from_file(reader, records);
    write_listing(records, form, stdout);
    if (step == read_step::end) return exit_ok;
    if (step == read_step::failed) return fail(message::cannot_read);
  }
}

// The refusal of a file that cannot be used, or none. add and remove hold the lock from
// before they read the list until the new file is in place, so that two runs side by side
// cannot drop each other's change; show needs none, as the file is only ever replaced whole.
const char* open_or_refuse(file_use use, accounts_file& file) {
  switch (open_accounts(accounts_path, use, lock_patience, file)) {
    case open_result::opened:
    case open_result::missing:
      return nullptr;
    case open_result::refused:
      return message::cannot_read;
    case open_result::busy:
      return message::busy;
    case open_result::unlockable:
      break;
  }
  return message::cannot_write;
}

// Others may read a process's arguments while it runs; the password's are gone once it has
// been copied.
void hide_argument(char* argument) {
  std::fill(argument, argument + std::strlen(argument), '\0');
}

// add takes its values first, so that the password leaves the argument vector before the
// run waits for anything; what it refuses is told in its place in the order, after the read.
int run_add(values args) {
  email_data account;
  const char* const refusal = parse_account(args, account);
  hide_argument(args[3]);
  accounts_file file;
  const file_use use = refusal ? file_use::change_existing : file_use::change;
  if (const char* unusable = open_or_refuse(use, file)) return fail(unusable);
  return add(file, account, refusal);
}

int run(command chosen, values args) {
  if (chosen == command::none || chosen == command::help) {
    std::puts(usage);
    return chosen == command::help ? exit_ok : exit_failure;
  }
  if (chosen == command::version) {
    std::puts(version_line);
    return exit_ok;
  }
  const values rest = args.subspan(1);
  if (chosen == command::add) return run_add(rest);
  accounts_file file;
  const file_use use = chosen == command::show ? file_use::read : file_use::change;
  if (const char* unusable = open_or_refuse(use, file)) return fail(unusable);
  return chosen == command::show ? show(file) : remove(file, rest);
}

// Memory that runs out anywhere in the run (it takes little: a chunk of the list, a few
// names) ends it here, with every file it made already taken away again.
int run_reporting_lack_of_memory(values args) {
  try {
    return run(choose_command(args), args);
  } catch (const std::bad_alloc&) {
    return fail(message::cannot_read);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!prepare_process()) return exit_failure;
  const values args(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  const int status = run_reporting_lack_of_memory(args);
  // One check for the whole run: output that never arrived is a failure.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return exit_failure;
  return status;
}
