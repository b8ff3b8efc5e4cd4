/*
 * Two tables drive these tests: one of texts for parse_number, the other of argument lists for
 * parse_command_line. Each row holds an input beside the result it must give, and both functions
 * are called directly, with no process started. For a command line, the expected result is a
 * parsed, compared field by field with the command_line that comes back, so a wrong field shows up
 * on its own. A new case needs only a new row.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct number_case {
  const char* name;
  std::string text;
  // Empty when no digit follows the leading white space and at most one sign. Reading stops at the
  // first character that is no digit, so "0x1F" gives 0, and a number out of range becomes the
  // nearest limit: "2147483648" gives INT32_MAX.
  std::optional<std::int32_t> number;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// number_case.
void PrintTo(const number_case& c, std::ostream* out) {
  *out << c.name;
}

class number_cases : public ::testing::TestWithParam<number_case> {};

TEST_P(number_cases, read_as_percent_d_reads_them) {
  EXPECT_EQ(parse_number(GetParam().text), GetParam().number);
}

// The last text is written as two literals because a hexadecimal escape takes every hexadecimal
// digit after it: in one literal the 1 would become part of the escape.
INSTANTIATE_TEST_SUITE_P(
    texts, number_cases,
    ::testing::Values(
        number_case{"plain", "110", 110}, number_case{"zero", "0", 0},
        number_case{"leading_zeros", "007", 7}, number_case{"plus_sign", "+995", 995},
        number_case{"minus_sign", "-7", -7}, number_case{"minus_zero", "-0", 0},
        number_case{"white_space_then_text_after", " \t42x", 42},
        number_case{"every_c_space_first", " \t\n\v\f\r5", 5},
        number_case{"text_after_the_digits", "12abc34", 12},
        number_case{"largest", "2147483647", INT32_MAX},
        number_case{"one_too_large", "2147483648", INT32_MAX},
        number_case{"far_too_large", "99999999999999999999999", INT32_MAX},
        number_case{"smallest", "-2147483648", INT32_MIN},
        number_case{"one_too_small", "-2147483649", INT32_MIN},
        number_case{"far_too_small", "-99999999999999999999999", INT32_MIN},
        number_case{"empty", "", std::nullopt}, number_case{"blanks_only", "  ", std::nullopt},
        number_case{"sign_only", "-", std::nullopt}, number_case{"two_signs", "+-1", std::nullopt},
        number_case{"space_after_the_sign", "- 1", std::nullopt},
        number_case{"letters", "abc", std::nullopt}, number_case{"hexadecimal", "0x1F", 0},
        number_case{"non_breaking_space_first",
                    "\xa0"
                    "1",
                    std::nullopt}),
    case_name{});

// What a command line is taken as: its command and which argument each value is. A value
// not given has no text and place 0, the program's name.
struct parsed {
  // A row whose expected value is {} therefore means that no command was recognised, as for add
  // with three values.
  command chosen = command::none;
  program_argument server{}, port{}, user{};
  // Optional, so that a value given as empty text, program_argument{5, ""}, differs from one not
  // given.
  std::optional<program_argument> password, limit;
};

parsed only(command chosen) {
  parsed line;
  line.chosen = chosen;
  return line;
}

struct line_case {
  const char* name;
  // The first of these has place 1, so in "add h 110 u p" the server is at 2 and the password at
  // 5.
  std::vector<std::string> args;  // after the program's name
  parsed expected;
};
void PrintTo(const line_case& c, std::ostream* out) {
  *out << c.name;
}

// With four empty values only the places tell the arguments apart.
bool same(const program_argument& a, const program_argument& b) {
  return a.index == b.index && a.text == b.text;
}
// The values are compared only when both are there; two empty ones are equal.
bool same(const std::optional<program_argument>& a, const std::optional<program_argument>& b) {
  return a.has_value() == b.has_value() && (!a || same(*a, *b));
}

class command_line_cases : public ::testing::TestWithParam<line_case> {};

TEST_P(command_line_cases, give_the_command_and_each_value_by_name) {
  std::vector<std::string> args = {"quorvexcfg"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so they are taken by reference and only once args
  // has stopped growing.
  for (std::string& arg : args) argv.push_back(arg.data());
  const command_line line = parse_command_line(argv);
  const parsed& expected = GetParam().expected;
  EXPECT_EQ(line.chosen, expected.chosen);
  EXPECT_TRUE(same(line.server, expected.server));
  EXPECT_TRUE(same(line.port, expected.port));
  EXPECT_TRUE(same(line.user, expected.user));
  EXPECT_TRUE(same(line.password, expected.password));
  EXPECT_TRUE(same(line.limit, expected.limit));
}

// A limit counts only as the last argument: with "20" and "x" after the password it stays empty,
// while remove ignores what follows its two values.
INSTANTIATE_TEST_SUITE_P(
    lines, command_line_cases,
    ::testing::Values(
        line_case{"nothing", {}, {}},
        line_case{"add",
                  {"add", "h", "110", "u", "p"},
                  {command::add, {2, "h"}, {3, "110"}, {4, "u"}, program_argument{5, "p"}, {}}},
        line_case{"add_with_a_limit",
                  {"add", "h", "110", "u", "p", "20"},
                  {command::add,
                   {2, "h"},
                   {3, "110"},
                   {4, "u"},
                   program_argument{5, "p"},
                   program_argument{6, "20"}}},
        line_case{"add_with_more_values_than_a_limit",
                  {"add", "h", "110", "u", "p", "20", "x"},
                  {command::add, {2, "h"}, {3, "110"}, {4, "u"}, program_argument{5, "p"}, {}}},
        line_case{"add_of_empty_values",
                  {"add", "", "", "", ""},
                  {command::add, {2, ""}, {3, ""}, {4, ""}, program_argument{5, ""}, {}}},
        line_case{"add_with_three_values", {"add", "h", "110", "u"}, {}},
        line_case{"remove",
                  {"remove", "h", "u"},
                  {command::remove, {2, "h"}, {}, {3, "u"}, std::nullopt, {}}},
        line_case{"remove_with_more_values",
                  {"remove", "h", "u", "x"},
                  {command::remove, {2, "h"}, {}, {3, "u"}, std::nullopt, {}}},
        line_case{"remove_with_one_value", {"remove", "h"}, {}},
        line_case{"show", {"show"}, only(command::show)},
        line_case{"show_with_values", {"show", "x"}, only(command::show)},
        line_case{"help", {"--help", "x"}, only(command::help)},
        line_case{"version", {"--version"}, only(command::version)},
        line_case{"word_in_another_case", {"Add", "h", "110", "u", "p"}, {}},
        line_case{"option_after_the_word_is_a_value",
                  {"remove", "--help", "u"},
                  {command::remove, {2, "--help"}, {}, {3, "u"}, std::nullopt, {}}},
        line_case{"short_option", {"-h"}, {}}),
    case_name{});

}  // namespace
