// The commands: each finds the accounts file, carries out its change or its listing, and
// reports on stdout.
#include "commands.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "accounts_file.h"
#include "command_line.h"
#include "functions.h"
#include "listing.h"
#include "process.h"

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

// Reports one fixed text; puts adds a line end after the text's own.
int fail(const char* message) {
  std::puts(message);
  return exit_failure;
}

// Copies text and its terminator; the caller has checked that it fits.
void set_field(text_field& field, std::string_view text) {
  text.copy(field.data(), text.size());
  field[text.size()] = '\0';
}

bool fits_field(std::string_view text) {
  return text.size() < text_field_size;
}

// The new account that add's values make, or the first of their refusals, in the order of
// README's table from Unvalid port to Unsupported characters.
const char* refuse_values(const command_line& line, email_data& account) {
  init_email_data(account);
  const std::optional<std::int32_t> port = parse_number(line.port.text);
  if (!port) return message::unvalid_port;
  account.port = *port;
  if (line.limit) {
    const std::optional<std::int32_t> limit = parse_number(line.limit->text);
    if (!limit) return message::unvalid_limit;
    account.limit = *limit;
  }
  if (!fits_field(line.server.text)) return message::server_too_long;
  if (!fits_field(line.user.text)) return message::user_too_long;
  const program_argument& password = *line.password;
  if (!fits_field(password.text)) return message::password_too_long;
  if (line.user.text.empty() && !password.text.empty()) return message::password_needs_user;
  set_field(account.server, line.server.text);
  set_field(account.user, line.user.text);
  set_field(account.password, password.text);
  const program_argument typed[] = {line.server, line.user, password};
  if (!survives_scrambling(account) || !arguments_are_exact(typed)) {
    return message::unsupported_characters;
  }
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

// The refusal of a file that cannot be used, or none.
const char* open_or_refuse(write_lock lock, accounts_file& file) {
  switch (open_accounts(accounts_path, lock, lock_patience, file)) {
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

// add goes in README's order, and its first refusal ends it: the file is found, locked and
// read; the values are refused, from Unvalid port to Unsupported characters; the account is
// looked for in the list, Account already present; the new list is stored. The values are
// checked before all that, though their refusal is told in its place: the password leaves
// the argument vector before the run waits for anything, and an add whose values are
// refused locks only a file that is there, as where there is none nothing can be read.
// The lock is held from before the list is read until the new file is in place, so that
// two runs side by side cannot drop each other's change.
int run_add(const command_line& line, std::span<char* const> arguments) {
  email_data account;
  const char* const refusal = refuse_values(line, account);
  hide_argument(arguments[line.password->index]);
  accounts_file file;
  const write_lock lock = refusal ? write_lock::if_file_exists : write_lock::always;
  if (const char* unusable = open_or_refuse(lock, file)) return fail(unusable);
  if (refusal) {
    const bool read = read_in_chunks(file, [](std::span<stored_record>) {});
    return fail(read ? refusal : message::cannot_read);
  }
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
int run_remove(const command_line& line) {
  accounts_file file;
  if (const char* unusable = open_or_refuse(write_lock::always, file)) return fail(unusable);
  const program_argument typed[] = {line.server, line.user};
  const bool exact = arguments_are_exact(typed);
  const auto dropped = [&](const stored_record& listed) {
    if (!exact) return record_fate::keep;
    const account_names names = restore_names(listed);
    const bool same =
        names.server_text() == line.server.text && names.user_text() == line.user.text;
    return same ? record_fate::leave_out : record_fate::keep;
  };
  return report_store(write_data_to_file(file, dropped, nullptr));
}

// Lists the accounts as they are read, so that a list of any length takes little memory.
// A read that fails part way has listed the accounts before it. A terminal is sent only
// what it shows as text: a name may hold what it would take for commands. show takes no
// lock, as the file is only ever replaced whole.
int run_show() {
  accounts_file file;
  if (const char* unusable = open_or_refuse(write_lock::none, file)) return fail(unusable);
  const listing_form form = output_listing_form();
  const bool read = read_in_chunks(
      file, [form](std::span<stored_record> records) { write_listing(records, form, stdout); });
  return read ? exit_ok : fail(message::cannot_read);
}

int run_command(const command_line& line, std::span<char* const> arguments) {
  switch (line.chosen) {
    case command::none:
      std::puts(usage);
      return exit_failure;
    case command::help:
      std::puts(usage);
      return exit_ok;
    case command::version:
      std::puts(version_line);
      return exit_ok;
    case command::add:
      return run_add(line, arguments);
    case command::remove:
      return run_remove(line);
    case command::show:
      break;
  }
  return run_show();
}

}  // namespace

// Memory that runs out anywhere in the run (it takes little: a chunk of the list, a few
// names) ends it with Cannot read accounts, with every file it made already taken away
// again. One check for the whole run at the end: output that never arrived is a failure.
int run(std::span<char* const> arguments) {
  int status = exit_failure;
  try {
    status = run_command(parse_command_line(arguments), arguments);
  } catch (const std::bad_alloc&) {
    status = fail(message::cannot_read);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return exit_failure;
  return status;
}
