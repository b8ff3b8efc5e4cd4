#include "removal_note.h"

#include "diagnostic.h"

std::optional<std::string> removal_note(
    bool removed, std::string_view server, std::string_view user,
    const std::optional<names_but_for_case>& differing_in_case) {
  if (removed) return std::nullopt;
  std::string note = "warning: nothing removed: no account has server " + quoted(server) +
                     " and user " + quoted(user);
  if (!differing_in_case) return note;
  return note + "; server " + quoted(differing_in_case->server) + " and user " +
         quoted(differing_in_case->user) +
         " are listed, which differ only in case, and remove compares case exactly";
}
