// The command line: loads the accounts, carries out one command, reports on stdout.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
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

constexpr const char* accounts_path = "accounts";

// How long add and remove wait for another run to finish with the file.
constexpr std::chrono::seconds lock_patience{10};

constexpr int exit_ok = 0;
constexpr int exit_failure = 1;

using values = std::span<char* const>;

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

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool same_account(const email_data& a, const email_data& b) {
  return equal_ignoring_ascii_case(field_text(a.server), field_text(b.server)) &&
         a.port == b.port && equal_ignoring_ascii_case(field_text(a.user), field_text(b.user));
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
  if (!fits_field(server)) return "Server name too long\n";
  if (!fits_field(user)) return "User name too long\n";
  if (!fits_field(password)) return "Password too long\n";
  if (user.empty() && !password.empty()) return "Password needs a user name\n";
  return nullptr;
}

int store(accounts_file& file, const std::vector<email_data>& list) {
  if (write_data_to_file(file, list) != store_result::ok) {
    return fail("Cannot write accounts\n");
  }
  return exit_ok;
}

int add(accounts_file& file, std::vector<email_data>& list, values args) {
  const auto port = parse_number(args[1]);
  if (!port) return fail("Unvalid port\n");
  email_data account;
  init_email_data(account);
  if (args.size() == 5) {
    const auto limit = parse_number(args[4]);
    if (!limit) return fail("Unvalid limit\n");
    account.limit = *limit;
  }
  if (const char* refusal = check_storable(args[0], args[2], args[3])) return fail(refusal);
  set_field(account.server, args[0]);
  account.port = *port;
  set_field(account.user, args[2]);
  set_field(account.password, args[3]);
  if (!survives_scrambling(account)) return fail("Unsupported characters\n");
  for (const email_data& listed : list) {
    if (same_account(listed, account)) {
      std::puts("Account already present\n");
      return exit_ok;
    }
  }
  list.push_back(account);
  return store(file, list);
}

int remove(accounts_file& file, std::vector<email_data>& list, values args) {
  const std::string_view server = args[0];
  const std::string_view user = args[1];
  std::erase_if(list, [&](const email_data& account) {
    return field_text(account.server) == server && field_text(account.user) == user;
  });
  return store(file, list);
}

enum class command { none, add, show, remove };

// A command word counts only in its exact case and with enough values after it.
command choose_command(values args) {
  if (args.empty()) return command::none;
  const std::string_view word = args[0];
  const std::size_t value_count = args.size() - 1;
  if (word == "add" && value_count >= 4) return command::add;
  if (word == "show") return command::show;
  if (word == "remove" && value_count >= 2) return command::remove;
  return command::none;
}

// Lists the accounts as they are read, so that a list of any length takes little memory.
// A read that fails part way has listed the accounts before it.
int show(accounts_file& file) {
  record_reader reader{file};
  for (;;) {
    std::span<const char> records;
    const read_step step = read_stored_records(reader, records);
    write_listing(records, stdout);
    if (step == read_step::end) return exit_ok;
    if (step == read_step::failed) return fail("Cannot read accounts\n");
  }
}

open_result open_catching(command chosen, accounts_file& file) {
  const file_use use = chosen == command::show ? file_use::read : file_use::change;
  try {
    return open_accounts(accounts_path, use, lock_patience, file);
  } catch (const std::bad_alloc&) {
    return open_result::refused;  // too little memory even to find the file
  }
}

// The refusal of a file that cannot be used, or none. add and remove hold the lock from
// before they read the list until the new file is in place, so that two runs side by side
// cannot drop each other's change; show needs none, as the file is only ever replaced whole.
const char* open_for(command chosen, accounts_file& file) {
  switch (open_catching(chosen, file)) {
    case open_result::opened:
    case open_result::missing:
      return nullptr;
    case open_result::refused:
      return "Cannot read accounts\n";
    case open_result::busy:
      return "Accounts file is busy\n";
    case open_result::unlockable:
      break;
  }
  return "Cannot write accounts\n";
}

int run(command chosen, values args) {
  if (chosen == command::none) {
    std::puts(usage);
    return exit_failure;
  }
  accounts_file file;
  if (const char* refusal = open_for(chosen, file)) return fail(refusal);
  if (chosen == command::show) return show(file);
  std::vector<email_data> list;
  if (read_data_from_file(file, list) != store_result::ok) return fail("Cannot read accounts\n");
  const values rest = args.subspan(1);
  return chosen == command::add ? add(file, list, rest) : remove(file, list, rest);
}

}  // namespace

int main(int argc, char** argv) {
  if (!prepare_process()) return exit_failure;
  const values args(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  const int status = run(choose_command(args), args);
  // One check for the whole run: output that never arrived is a failure.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return exit_failure;
  return status;
}
