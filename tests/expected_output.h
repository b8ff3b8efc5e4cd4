// What the tool prints, written down apart from its code so that tests check the texts the
// user sees, not the code against itself.
#ifndef QUORVEXCFG_EXPECTED_OUTPUT_H
#define QUORVEXCFG_EXPECTED_OUTPUT_H

#include <string>
#include <string_view>

// The usage text as puts writes it: the text, then one more line end.
constexpr std::string_view expected_usage_output =
    "Usage: quorvexcfg add SERVER PORT USER PASSWORD [LIMIT]\n"
    "       quorvexcfg remove SERVER USER\n"
    "       quorvexcfg show\n"
    "\n"
    "The LIMIT value is useful if you have a big number of messages in your mailbox. \n"
    "It's the number of emails to check. 0 means no limit.\n"
    "If one or more SPAM email are found, the quorvex checks an additional number of messages "
    "equal to half of the limit, \n"
    "starting from the first after the last deleted one.\n"
    "\n";

// What --help prints: the usage text as above, then the forms and options it does not name.
constexpr std::string_view expected_help_more =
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
    "See quorvexcfg.txt, quorvexcfg-accounts.txt and quorvexcfg-security.txt.\n";
#else
    "See man quorvexcfg, man 5 quorvexcfg-accounts and man 7 quorvexcfg-security.\n";
#endif

// Each message as puts writes it, in the order of quorvexcfg(1)'s DIAGNOSTICS: its text and its
// line end, and one more line end. On Windows stdout gives each line end as CR LF.
namespace expected_message {
inline const std::string no_password = "No password given\n\n";
inline const std::string passwords_differ = "Passwords do not match\n\n";
inline const std::string unvalid_port = "Unvalid port\n\n";
inline const std::string unvalid_limit = "Unvalid limit\n\n";
inline const std::string server_too_long = "Server name too long\n\n";
inline const std::string user_too_long = "User name too long\n\n";
inline const std::string password_too_long = "Password too long\n\n";
inline const std::string password_needs_user = "Password needs a user name\n\n";
inline const std::string unsupported_characters = "Unsupported characters\n\n";
inline const std::string already_present = "Account already present\n\n";
inline const std::string not_present = "Account not present\n\n";
inline const std::string cannot_read = "Cannot read accounts\n\n";
inline const std::string cannot_write = "Cannot write accounts\n\n";
inline const std::string busy = "Accounts file is busy\n\n";
}  // namespace expected_message

// How check tells a fragment, after "Fragment: the last N".
namespace expected_fragment {
inline const std::string dropped = " bytes are no whole record, and are dropped";
inline const std::string completed =
    " bytes are no whole record, and are read as a record whose limit has zero for its missing "
    "bytes";
}  // namespace expected_fragment

// What standard error says of a failure: "quorvexcfg: SUBJECT: WHY" and a line end, in the
// system's words (as the C library gives them) or the tool's own, below.
inline std::string expected_line(std::string_view subject, std::string_view why) {
  std::string line = "quorvexcfg: ";
  if (!subject.empty()) line.append(subject).append(": ");
  return line.append(why).append("\n");
}

namespace expected_reason {
inline const std::string not_regular = "not a regular file";
inline const std::string out_of_memory = "out of memory";
inline const std::string held_by_a_run = "held by another run for 10 s";
inline const std::string replaced_meanwhile =
    "other runs kept putting new files in its place for 10 s";
inline const std::string leased = "another program held a lease on it for 10 s";
inline const std::string held_open = "another program held it open for 10 s";
inline const std::string link_not_followed =
    "a link that someone else could have put here is not followed: run quorvexcfg where the "
    "list is";
inline const std::string group_may_write =
    "your own group may write a folder on the way, which makes what is in it others' too: "
    "chmod g-w that folder";
inline const std::string run_as_list_owner =
    "root does not take over a list of another user's that it cannot vouch for: run this as "
    "that user, on a terminal of its own (runuser --pty -u USER -- quorvexcfg ...)";
inline const std::string capable_run_as_list_owner =
    "capabilities over files bind you as root, and root does not take over a list of another "
    "user's that it cannot vouch for: run this as that user, on a terminal of its own (runuser "
    "--pty -u USER -- quorvexcfg ...)";
inline const std::string run_as_folder_owner =
    "root leaves no list in a folder of another user's that it cannot vouch for: run this as "
    "that user, on a terminal of its own (runuser --pty -u USER -- quorvexcfg ...)";
inline const std::string would_narrow =
    "others may read the list, and the new one would be its owner's alone: to share a list, "
    "give its folder a default ACL (setfacl -d -m g::rwx)";
inline const std::string place_not_vouched =
    "others may read the list, and others may change a folder on the way to it (or its path is "
    "not known), so no folder there can share it";
inline const std::string readers_left_out =
    "others may read the list whom its folder's default ACL would not let read the new one: "
    "name them in it (setfacl -d -m)";
inline const std::string owners_not_mapped =
    "a folder on the way shows the overflow user as its owner, as a user namespace shows owners "
    "it does not map, which vouches for nobody";
inline const std::string owner_not_in_group =
    "the list's owner reads it, and would not read the new one, as they are not in its group: "
    "name them in the folder's default ACL (setfacl -d -m u:NAME:rwx)";
inline const std::string owner_group_unknown =
    "the list's owner reads it, and whether they are in its group cannot be told (not both in "
    "/etc/passwd and /etc/group): name them in the folder's default ACL (setfacl -d -m "
    "u:NAME:rwx)";
inline const std::string not_in_group =
    "others may read the list through its group, which the new one cannot keep, as you are not "
    "in it";
inline const std::string sticky_folder =
    "in a sticky folder only the list's owner and the folder's owner may replace the list";
inline const std::string no_permission_bits =
    "the file system shows the new list open to more than was set, so it is not written";
inline const std::string bits_of_file_system =
    "the file system gives new files bits of its own, so the list's bits may be its too, not its "
    "owner's: a list that others could read is not written";
}  // namespace expected_reason

#endif
