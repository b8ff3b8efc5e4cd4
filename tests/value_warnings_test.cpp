#include "value_warnings.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct warning_case {
  const char* name;
  typed_values values;
  std::vector<std::string> warnings;
};
void PrintTo(const warning_case& c, std::ostream* out) {
  *out << c.name;
}

class warning_cases : public ::testing::TestWithParam<warning_case> {};

TEST_P(warning_cases, name_each_odd_value_and_what_is_odd) {
  EXPECT_EQ(value_warnings(GetParam().values), GetParam().warnings);
}

INSTANTIATE_TEST_SUITE_P(
    values, warning_cases,
    ::testing::Values(
        warning_case{"plain", {"h", "110", "u", "20"}, {}},
        warning_case{"no_limit", {"h", "110", "u", std::nullopt}, {}},
        warning_case{"lowest_and_highest_port", {"h", "1", "u", "0"}, {}},
        warning_case{"highest_port", {"h", "65535", "u", "2147483647"}, {}},
        warning_case{"blanks_and_sign_are_accepted", {"h", " +110", "u", "\t7"}, {}},
        warning_case{"port_zero",
                     {"h", "0", "u", std::nullopt},
                     {"warning: port 0 is outside 1-65535; stored as given"}},
        warning_case{"port_above_the_range",
                     {"h", "65536", "u", std::nullopt},
                     {"warning: port 65536 is outside 1-65535; stored as given"}},
        warning_case{"negative_port",
                     {"h", "-5", "u", std::nullopt},
                     {"warning: port -5 is outside 1-65535; stored as given"}},
        warning_case{"text_after_the_port",
                     {"h", "110abc", "u", std::nullopt},
                     {"warning: port '110abc' has text after the number; stored as 110"}},
        warning_case{"hexadecimal_port",
                     {"h", "0x6e", "u", std::nullopt},
                     {"warning: port '0x6e' has text after the number and is outside 1-65535; "
                      "stored as 0"}},
        warning_case{"port_beyond_32_bits",
                     {"h", "99999999999", "u", std::nullopt},
                     {"warning: port 99999999999 does not fit 32 bits and is outside 1-65535; "
                      "stored as 2147483647"}},
        warning_case{"the_bound_itself_fits",
                     {"h", "2147483647", "u", "-2147483648"},
                     {"warning: port 2147483647 is outside 1-65535; stored as given",
                      "warning: limit -2147483648 is negative; stored as given"}},
        warning_case{"leading_zeros_are_shown_as_typed", {"h", "007", "u", "+0"}, {}},
        warning_case{"negative_limit",
                     {"h", "110", "u", "-7"},
                     {"warning: limit -7 is negative; stored as given"}},
        warning_case{"negative_limit_with_text_after",
                     {"h", "110", "u", "-7abc"},
                     {"warning: limit '-7abc' has text after the number and is negative; "
                      "stored as -7"}},
        warning_case{"limit_beyond_32_bits",
                     {"h", "110", "u", "99999999999"},
                     {"warning: limit 99999999999 does not fit 32 bits; stored as 2147483647"}},
        warning_case{"limit_with_a_plus_sign",
                     {"h", "110", "u", "+5x"},
                     {"warning: limit '+5x' has text after the number; stored as 5"}},
        warning_case{"empty_server_and_user",
                     {"", "110", "", std::nullopt},
                     {"warning: server is empty; stored as given",
                      "warning: user is empty; stored as given"}},
        warning_case{"every_value_in_command_line_order",
                     {"", "70000", "", "-1"},
                     {"warning: server is empty; stored as given",
                      "warning: port 70000 is outside 1-65535; stored as given",
                      "warning: user is empty; stored as given",
                      "warning: limit -1 is negative; stored as given"}},
        warning_case{"a_value_that_could_break_the_line",
                     {"h", "1\n2", "u", std::nullopt},
                     {"warning: port '1\\x0a2' has text after the number; stored as 1"}}),
    case_name{});

TEST(odd_stored_values, say_what_check_finds) {
  EXPECT_EQ(odd_port(110), std::nullopt);
  EXPECT_EQ(odd_port(0), "port 0 is outside 1-65535");
  EXPECT_EQ(odd_port(INT_MIN), "port -2147483648 is outside 1-65535");
  EXPECT_EQ(odd_limit(0), std::nullopt);
  EXPECT_EQ(odd_limit(INT_MAX), std::nullopt);
  EXPECT_EQ(odd_limit(-1), "limit -1 is negative");
  EXPECT_EQ(odd_name("user", ""), "user is empty");
  EXPECT_EQ(odd_name("user", " "), std::nullopt);
}

}  // namespace
