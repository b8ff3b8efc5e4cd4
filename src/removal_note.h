// What remove says on standard error where it removed nothing: its output and status stay
// as scripts know them (nothing, 0), but a name typed in the wrong case is a common slip, as
// add and change take no notice of case and remove does.
#ifndef QUORVEXCFG_REMOVAL_NOTE_H
#define QUORVEXCFG_REMOVAL_NOTE_H

#include <optional>
#include <string>
#include <string_view>

// A listed server and user that differ from the ones given only in the case of A to Z.
struct names_but_for_case {
  std::string server;
  std::string user;
};

// The warning for a remove of server and user that removed nothing, naming the first listed
// account that differs only in case, where there is one; none where something was removed.
std::optional<std::string> removal_note(bool removed, std::string_view server,
                                        std::string_view user,
                                        const std::optional<names_but_for_case>& differing_in_case);

#endif
