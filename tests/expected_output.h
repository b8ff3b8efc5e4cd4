// What the tool prints, written down apart from its code so that tests check the texts the
// user sees, not the code against itself.
#ifndef QUORVEXCFG_EXPECTED_OUTPUT_H
#define QUORVEXCFG_EXPECTED_OUTPUT_H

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

#endif
