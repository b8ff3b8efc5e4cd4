/*
 * Pins down the exact warning text for a removal that matched nothing, and its absence when
 * something was removed.
 */
#include "removal_note.h"

#include <gtest/gtest.h>

namespace {

TEST(removal_note, says_nothing_where_something_was_removed) {
  EXPECT_EQ(removal_note(true, "h", "u", std::nullopt), std::nullopt);
  // A case-only match given alongside a successful removal must not bring the warning back.
  EXPECT_EQ(removal_note(true, "h", "u", names_but_for_case{"H", "u"}), std::nullopt);
}

TEST(removal_note, names_what_was_given_and_what_differs_only_in_case) {
  // With no case-only match the message ends after the user's name.
  EXPECT_EQ(removal_note(false, "nomatch", "nobody", std::nullopt),
            "warning: nothing removed: no account has server 'nomatch' and user 'nobody'");
  EXPECT_EQ(removal_note(false, "MAIL.example.org", "alice",
                         names_but_for_case{"mail.example.org", "alice"}),
            "warning: nothing removed: no account has server 'MAIL.example.org' and user "
            "'alice'; server 'mail.example.org' and user 'alice' are listed, which differ only "
            "in case, and remove compares case exactly");
  // The escape byte must come out as the four characters \x1b in both server names, and an empty
  // user still gets its quotes.
  EXPECT_EQ(removal_note(false, "a\x1b", "", names_but_for_case{"A\x1b", ""}),
            "warning: nothing removed: no account has server 'a\\x1b' and user ''; server "
            "'A\\x1b' and user '' are listed, which differ only in case, and remove compares "
            "case exactly");
}

}  // namespace
