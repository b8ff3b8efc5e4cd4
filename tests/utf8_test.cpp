#include "utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

struct character_case {
  const char* name;
  std::string bytes;
  char32_t code_point;  // where it is a character
  std::size_t length;   // 0: no character
};
void PrintTo(const character_case& c, std::ostream* out) {
  *out << c.name;
}

class character_cases : public ::testing::TestWithParam<character_case> {};

TEST_P(character_cases, take_the_shortest_forms_of_unicode_and_nothing_else) {
  const utf8_character c = first_character(GetParam().bytes);
  EXPECT_EQ(c.length, GetParam().length);
  if (GetParam().length != 0) {
    EXPECT_EQ(c.code_point, GetParam().code_point);
  }
}

INSTANTIATE_TEST_SUITE_P(
    bytes, character_cases,
    ::testing::Values(character_case{"ascii", "a", 'a', 1},
                      character_case{"zero_byte", std::string(1, '\0'), 0, 1},
                      character_case{"delete", "\x7f", 0x7F, 1},
                      character_case{"two_bytes_smallest", "\xc2\x80", 0x80, 2},
                      character_case{"two_bytes_largest", "\xdf\xbf", 0x7FF, 2},
                      character_case{"overlong_two_bytes", "\xc1\xbf", 0, 0},
                      character_case{"overlong_zero", "\xc0\x80", 0, 0},
                      character_case{"three_bytes_smallest", "\xe0\xa0\x80", 0x800, 3},
                      character_case{"overlong_three_bytes", "\xe0\x9f\xbf", 0, 0},
                      character_case{"last_before_the_surrogates", "\xed\x9f\xbf", 0xD7FF, 3},
                      character_case{"first_surrogate", "\xed\xa0\x80", 0, 0},
                      character_case{"last_surrogate", "\xed\xbf\xbf", 0, 0},
                      character_case{"first_after_the_surrogates", "\xee\x80\x80", 0xE000, 3},
                      character_case{"byte_order_mark", "\xef\xbb\xbf", 0xFEFF, 3},
                      character_case{"four_bytes_smallest", "\xf0\x90\x80\x80", 0x10000, 4},
                      character_case{"overlong_four_bytes", "\xf0\x8f\xbf\xbf", 0, 0},
                      character_case{"largest", "\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
                      character_case{"beyond_unicode", "\xf4\x90\x80\x80", 0, 0},
                      character_case{"lead_beyond_unicode", "\xf5\x80\x80\x80", 0, 0},
                      character_case{"lone_continuation", "\x80", 0, 0},
                      character_case{"lead_byte_alone", "\xc3", 0, 0},
                      character_case{"cut_short", "\xe2\x82", 0, 0},
                      character_case{"lead_then_ascii",
                                     "\xc3"
                                     "a",
                                     0, 0},
                      character_case{"character_then_more", "\xc3\xa9xyz", 0xE9, 2},
                      character_case{"byte_ff", "\xff", 0, 0}),
    case_name{});

TEST(is_utf8_text, takes_valid_characters_that_are_no_controls) {
  EXPECT_TRUE(is_utf8_text(""));
  EXPECT_TRUE(is_utf8_text("mail.example.org"));
  EXPECT_TRUE(is_utf8_text("j\xc3\xbcrgen \xe2\x82\xac \xf0\x9f\x93\xab"));
  EXPECT_TRUE(is_utf8_text("\xc2\xa0"));  // the first character after the C1 controls
  EXPECT_FALSE(is_utf8_text("caf\xe9"));
  EXPECT_FALSE(is_utf8_text("tab\there"));
  EXPECT_FALSE(is_utf8_text("line\n"));
  EXPECT_FALSE(is_utf8_text("\x7f"));
  EXPECT_FALSE(
      is_utf8_text("\xc2\x9b"
                   "2J"));  // CSI, a C1 control in UTF-8
  EXPECT_FALSE(is_utf8_text("ok\xed\xa0\x80"));
}

}  // namespace
