// The commands: each finds the accounts file, carries out its change or its listing, and
// reports on stdout.
#include "commands.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "accounts_file.h"
#include "command_line.h"
#include "diagnostic.h"
#include "json_listing.h"
#include "list_check.h"
#include "listing.h"
#include "password_input.h"
#include "process.h"
#include "record_copier.h"
#include "record_reader.h"
#include "removal_note.h"
#include "scrambling.h"
#include "system_message.h"
#include "value_warnings.h"

namespace {

// Every message the tool writes, in the order of quorvexcfg(1); puts adds a line end after
// each text's own.
namespace message {
constexpr const char* no_password = "No password given\n";
constexpr const char* passwords_differ = "Passwords do not match\n";
constexpr const char* unvalid_port = "Unvalid port\n";
constexpr const char* unvalid_limit = "Unvalid limit\n";
constexpr const char* server_too_long = "Server name too long\n";
constexpr const char* user_too_long = "User name too long\n";
constexpr const char* password_too_long = "Password too long\n";
constexpr const char* password_needs_user = "Password needs a user name\n";
constexpr const char* unsupported_characters = "Unsupported characters\n";
constexpr const char* already_present = "Account already present\n";
constexpr const char* not_present = "Account not present\n";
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
constexpr int exit_check_found = 1;  // check found something wrong
constexpr int exit_unreadable = 2;   // check could not read the list

// Reports one fixed text; puts adds a line end after the text's own.
int fail(const char* message) {
  std::puts(message);
  return exit_failure;
}

// The same, and on standard error why.
int fail_because(const char* message, const reason& why) {
  std::puts(message);
  tell(why);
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

// The account that add or change writes. It holds the password in the clear, so it is
// cleared once it has been scrambled into the new file, or refused.
struct new_account {
  email_data values;
  new_account() { init_email_data(values); }
  new_account(const new_account&) = delete;
  new_account& operator=(const new_account&) = delete;
  ~new_account() { clear_secret(&values, sizeof values); }
};

// The first refusal of the values before the password, in the order of quorvexcfg(1) from
// Unvalid port to User name too long, or none; the numbers go into the account.
const char* refuse_numbers_and_names(const command_line& line, email_data& account) {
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
  return nullptr;
}

// The password as it was given: an argument, or read (--password-stdin).
struct given_password {
  std::string_view text;
  bool exact;  // what was typed, as far as reading it could tell (Windows)
};

// The first refusal of the password and then of every value as it would be stored, from
// Password too long to Unsupported characters, or none; the names and the password go into
// the account. A zero byte can only have been read, and would end the text where stored.
const char* refuse_password(const command_line& line, const given_password& password,
                            email_data& account) {
  if (!fits_field(password.text)) return message::password_too_long;
  if (line.user.text.empty() && !password.text.empty()) return message::password_needs_user;
  if (password.text.find('\0') != std::string_view::npos) return message::unsupported_characters;
  set_field(account.server, line.server.text);
  set_field(account.user, line.user.text);
  set_field(account.password, password.text);
  // Windows is asked about the values that came as arguments.
  const program_argument typed[] = {line.server, line.user,
                                    line.password.value_or(program_argument{})};
  const bool exact = password.exact && arguments_are_exact({typed, line.password ? 3u : 2u});
  if (!survives_scrambling(account) || !exact) return message::unsupported_characters;
  return nullptr;
}

// Reads the password that --password-stdin stands for; false, having told why, where the run
// ends here, before anything else is told: nothing was read, or two lines that differ.
bool read_or_refuse(typed_password& typed) {
  reason why;
  switch (read_password(typed, why)) {
    case password_read::read:
      return true;
    case password_read::mismatch:
      fail(message::passwords_differ);
      return false;
    case password_read::none_given:
      break;
  }
  fail(message::no_password);
  if (why.system_error != 0) tell(why);
  return false;
}

// What the user is told of a new list that was, or was not, stored; why is the file's.
int report_store(store_result result, const reason& why) {
  switch (result) {
    case store_result::ok:
      return exit_ok;
    case store_result::given_up:
      std::puts(message::already_present);
      return exit_ok;
    case store_result::not_found:
      return fail(message::not_present);
    case store_result::unreadable:
      return fail_because(message::cannot_read, why);
    case store_result::busy:
      return fail_because(message::busy, why);
    case store_result::unwritable:
      break;
  }
  return fail_because(message::cannot_write, why);
}

// The refusal of a file that cannot be used, or none.
const char* refusal_of(open_result opened) {
  switch (opened) {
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

const char* open_or_refuse(write_lock lock, accounts_file& file) {
  return refusal_of(open_accounts(accounts_path, lock, lock_patience, file));
}

// Others may read a process's arguments while it runs; the password's are gone once it has
// been copied.
void hide_argument(char* argument) {
  std::fill(argument, argument + std::strlen(argument), '\0');
}

// Each odd value that add or change has stored as given, one warning each.
void warn_of_odd_values(const command_line& line) {
  const std::optional<std::string_view> limit =
      line.limit ? std::optional<std::string_view>(line.limit->text) : std::nullopt;
  for (std::string& warning :
       value_warnings({line.server.text, line.port.text, line.user.text, limit})) {
    tell({{}, std::move(warning)});
  }
}

// add and change go in quorvexcfg(1)'s order, and their first refusal ends them: the password is
// read, where it is to be, unless a value before it will be refused; the file is found,
// locked and read; the values are refused, from Unvalid port to Unsupported characters; the
// account is looked for in the list, Account already present for add, Account not present
// for change; the new list is stored. The values are checked before all that, though their
// refusal is told in its place: the password leaves the argument vector before the run waits
// for anything, nobody typing at a prompt holds the file or its lock, and a run whose values
// are refused locks only a file that is there, as where there is none nothing can be read.
// A change, too, has nothing to change where there is no file. The lock is held from before
// the list is read until the new file is in place, so that two runs side by side cannot drop
// each other's change.
int run_add_or_change(const command_line& line, std::span<char* const> arguments) {
  const bool adding = line.chosen == command::add;
  new_account account;
  // Only where it is read, and then on the heap: 4 KiB on the stack would be touched at every
  // run. It is cleared when it goes.
  std::unique_ptr<typed_password> typed;
  const char* refusal = refuse_numbers_and_names(line, account.values);
  if (!refusal && !line.password) {
    typed = std::make_unique<typed_password>();
    if (!read_or_refuse(*typed)) return exit_failure;
  }
  if (!refusal) {
    const given_password password = typed ? given_password{typed->text(), typed->exact}
                                          : given_password{line.password->text, true};
    refusal = refuse_password(line, password, account.values);
  }
  if (line.password) hide_argument(arguments[line.password->index]);
  accounts_file file;
  const write_lock lock = adding && !refusal ? write_lock::always : write_lock::if_file_exists;
  const open_result opened = open_accounts(accounts_path, lock, lock_patience, file);
  if (const char* unusable = refusal_of(opened)) return fail_because(unusable, file.why);
  if (refusal) {
    const bool read = read_in_chunks(file, [](std::span<stored_record>) {});
    return read ? fail(refusal) : fail_because(message::cannot_read, file.why);
  }
  if (!adding && opened == open_result::missing) return fail(message::not_present);
  const std::string_view server = field_text(account.values.server);
  const std::string_view user = field_text(account.values.user);
  const record_fate found = adding ? record_fate::give_up : record_fate::replace;
  const std::int32_t port = account.values.port;
  const auto listed = [server, port, user, found](const stored_record& record) {
    return is_same_account(record, server, port, user) ? found : record_fate::keep;
  };
  const account_place place = adding       ? account_place::last
                              : line.limit ? account_place::in_place
                                           : account_place::in_place_keeping_limit;
  const store_result stored = write_data_to_file(file, listed, &account.values, place);
  const int status = report_store(stored, file.why);
  if (stored == store_result::ok) warn_of_odd_values(line);
  return status;
}

// What remove met in the list: whether it removed anything, and the first account whose
// names differ from the given ones only in case.
struct removal_seen {
  bool removed = false;
  std::optional<names_but_for_case> differing_in_case;
};

// A server or user that did not reach the program as typed can be no listed one: it matches
// nothing, as any name that is not listed.
int run_remove(const command_line& line) {
  accounts_file file;
  if (const char* unusable = open_or_refuse(write_lock::always, file)) {
    return fail_because(unusable, file.why);
  }
  const program_argument typed[] = {line.server, line.user};
  const bool exact = arguments_are_exact(typed);
  removal_seen seen;
  const auto dropped = [&](const stored_record& listed) {
    if (!exact) return record_fate::keep;
    const account_names names = restore_names(listed);
    const bool same =
        names.server_text() == line.server.text && names.user_text() == line.user.text;
    seen.removed = seen.removed || same;
    if (!same && !seen.differing_in_case &&
        equal_ignoring_ascii_case(names.server_text(), line.server.text) &&
        equal_ignoring_ascii_case(names.user_text(), line.user.text)) {
      seen.differing_in_case = {std::string(names.server_text()), std::string(names.user_text())};
    }
    return same ? record_fate::leave_out : record_fate::keep;
  };
  const store_result stored = write_data_to_file(file, dropped, nullptr);
  const int status = report_store(stored, file.why);
  if (stored != store_result::ok) return status;
  if (auto note =
          removal_note(seen.removed, line.server.text, line.user.text, seen.differing_in_case)) {
    tell({{}, std::move(*note)});
  }
  return status;
}

// Lists the accounts as they are read, so that a list of any length takes little memory.
// A read that fails part way has listed the accounts before it. A terminal is sent only
// what it shows as text: a name may hold what it would take for commands; --json is ASCII
// alone. show takes no lock, as the file is only ever replaced whole.
int run_show(const command_line& line) {
  accounts_file file;
  if (const char* unusable = open_or_refuse(write_lock::none, file)) {
    return fail_because(unusable, file.why);
  }
  bool read = false;
  if (line.json) {
    read = read_in_chunks(
        file, [](std::span<stored_record> records) { write_json_listing(records, stdout); });
  } else {
    const listing_form form = output_listing_form();
    read = read_in_chunks(
        file, [form](std::span<stored_record> records) { write_listing(records, form, stdout); });
  }
  return read ? exit_ok : fail_because(message::cannot_read, file.why);
}

// Reads the list as show does, without a lock, and says what it found; a list that cannot
// be read is told as for every command, with a status of its own.
int run_check() {
  accounts_file file;
  if (const char* unusable = open_or_refuse(write_lock::none, file)) {
    fail_because(unusable, file.why);
    return exit_unreadable;
  }
  list_check check{is_system_text};
  const bool read = read_in_chunks(file, [&check](std::span<stored_record> records) {
    for (const stored_record& record : records) check_record(check, record);
  });
  if (!read) {
    fail_because(message::cannot_read, file.why);
    return exit_unreadable;
  }
  std::fputs(check_report(check, file.size).c_str(), stdout);
  return found_something(check, file.size) ? exit_check_found : exit_ok;
}

// Enters the folders of -C in turn, as cd would; false, having said why, where one cannot
// be entered.
bool enter_folders(const command_line& line) {
  for (const program_argument& folder : line.folders) {
    reason why;
    if (!enter_folder(folder, why)) {
      why.subject = "-C " + quoted(folder.text);
      tell(why);
      return false;
    }
  }
  return true;
}

// What a wrong command line is told on standard error: the usage text on stdout stays as
// scripts know it, and does not name change.
std::string what_was_wrong(const command_line& line) {
  const std::string form =
      std::string(line.word) + (line.password_stdin ? " --password-stdin" : "");
  switch (line.fault) {
    case line_fault::no_command:
      return "no command given";
    case line_fault::unknown_word:
      return (line.word.starts_with('-') ? "unknown option " : "unknown command ") +
             quoted(line.word);
    case line_fault::too_few_values:
      if (line.word == "remove") return "remove needs SERVER and USER";
      return form + (line.password_stdin ? " needs SERVER, PORT and USER"
                                         : " needs SERVER, PORT, USER and PASSWORD");
    case line_fault::too_many_values:
      if (line.word == "check") return "check takes no values";
      return form + " takes nothing after LIMIT";
    case line_fault::no_folder:
      return "-C needs a folder";
    case line_fault::none:
      break;
  }
  return {};
}

int run_command(const command_line& line, std::span<char* const> arguments) {
  if (!enter_folders(line)) return exit_failure;
  switch (line.chosen) {
    case command::none:
      std::puts(usage);
      tell({{}, what_was_wrong(line)});
      return exit_failure;
    case command::help:
      std::puts(usage);
      std::fputs(more_forms, stdout);
      return exit_ok;
    case command::version:
      std::puts(version_line);
      return exit_ok;
    case command::add:
    case command::change:
      return run_add_or_change(line, arguments);
    case command::remove:
      return run_remove(line);
    case command::check:
      return run_check();
    case command::show:
      break;
  }
  return run_show(line);
}

// Output that never arrived fails the run, and is told on standard error, but not where its
// reader went away (show piped into head), as tools keep quiet then. Where the flush had
// nothing left to write, the error is the one that the failed write left.
bool output_arrived() {
  const bool flushed = std::fflush(stdout) == 0;
  const system_error_code error = last_system_error();
  if (flushed && !std::ferror(stdout)) return true;
  if (!reader_went_away(error)) tell({"standard output", "cannot be written", error});
  return false;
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
    status = fail_because(message::cannot_read, {{}, "out of memory"});
  }
  return output_arrived() ? status : exit_failure;
}
