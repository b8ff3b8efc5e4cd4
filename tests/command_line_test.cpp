/*
 * Runs tables of cases through number reading and command line parsing and compares the results
 * with hand-written expectations. Texts go to parse_number and read_number; argument lists go to
 * parse_command_line after a program name is put in front. Small builder functions make the
 * expected parse results, so that a table row states just what differs from an empty line. Places
 * in those rows count from the program's name at 0, so a row's first word has place 1 and the
 * value after it place 2.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

// One text for parse_number and the result it has to give. The name labels the case in test output
// and takes no part in the comparison.
struct number_case {
  const char* name;
  std::string text;
  // Empty means that no number could be read, which differs from reading 0: "abc" gives nothing,
  // while "0x1F" gives 0 because reading stops at the x.
  std::optional<std::int32_t> number;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the same namespace as number_case. Without it a failure would show the raw bytes of the
// struct.
void PrintTo(const number_case& c, std::ostream* out) {
  *out << c.name;
}

// The class has no body because it just ties the parameter type to a suite name, which TEST_P and
// the table below both have to use.
class number_cases : public ::testing::TestWithParam<number_case> {};

// Two optionals are equal when both are empty or both hold equal values, so a missing number can't
// pass for a 0.
TEST_P(number_cases, read_as_percent_d_reads_them) {
  EXPECT_EQ(parse_number(GetParam().text), GetParam().number);
}

// Out-of-range texts are held at the nearer bound: "2147483648" is one above INT32_MAX and still
// gives INT32_MAX. White space may come before the sign but not after it, so " \t42x" gives 42 and
// "- 1" gives nothing. The literal for byte A0 is split in two because a hex escape takes in the
// hex digits that follow it, and the 1 would become part of the escape.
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

struct reading_case {
  const char* name;
  std::string text;
  // The braces in the table fill value, beyond_32_bits and text_after in that order, so
  // {INT32_MAX, true, true} is a number held at the bound with text behind it.
  std::optional<number_read> read;
};
void PrintTo(const reading_case& c, std::ostream* out) {
  *out << c.name;
}

class reading_cases : public ::testing::TestWithParam<reading_case> {};

// Covers what the plain number can't show: INT32_MAX may have been written out or may stand for
// something larger, and the flags tell these apart.
TEST_P(reading_cases, tell_a_number_held_at_the_bound_and_text_ignored) {
  const std::optional<number_read> read = read_number(GetParam().text);
  // Must come before the fields are compared. ASSERT_EQ leaves the test on a mismatch, so the
  // lines below don't dereference an empty optional on either side.
  ASSERT_EQ(read.has_value(), GetParam().read.has_value());
  // Both sides are empty here, as the assertion above has passed, and there are no fields to
  // compare.
  if (!read) return;
  EXPECT_EQ(read->value, GetParam().read->value);
  EXPECT_EQ(read->beyond_32_bits, GetParam().read->beyond_32_bits);
  EXPECT_EQ(read->text_after, GetParam().read->text_after);
}

// The bound goes by value and not by the count of digits: "0002147483647" has thirteen digits and
// is not beyond 32 bits, while "2147483648" has ten and is. Blanks before the number leave
// text_after false, but a single blank behind it sets it.
INSTANTIATE_TEST_SUITE_P(
    texts, reading_cases,
    ::testing::Values(
        reading_case{"plain", "110", number_read{110, false, false}},
        reading_case{"blanks_and_sign_before", " \t+110", number_read{110, false, false}},
        reading_case{"blank_after", "110 ", number_read{110, false, true}},
        reading_case{"letters_after", "110abc", number_read{110, false, true}},
        reading_case{"largest", "2147483647", number_read{INT32_MAX, false, false}},
        reading_case{"largest_with_zeros_first", "0002147483647",
                     number_read{INT32_MAX, false, false}},
        reading_case{"one_too_large", "2147483648", number_read{INT32_MAX, true, false}},
        reading_case{"smallest", "-2147483648", number_read{INT32_MIN, false, false}},
        reading_case{"one_too_small", "-2147483649", number_read{INT32_MIN, true, false}},
        reading_case{"too_large_and_text_after", "99999999999x",
                     number_read{INT32_MAX, true, true}},
        reading_case{"no_number", "x1", std::nullopt}),
    case_name{});

// What a command line is taken as: its command and which argument each value is, or what
// was wrong with it. A value not given has no text and place 0, the program's name.
struct parsed {
  command chosen = command::none;
  program_argument server{}, port{}, user{};
  // Optional so that a value given as empty text differs from one not given: add with four empty
  // values expects a password at place 5 with no text.
  std::optional<program_argument> password, limit;
  bool json = false;
  std::vector<program_argument> folders;
  line_fault fault = line_fault::none;
  // The word at fault, or the command's own word for a taken add, change or remove. It stays empty
  // for show, check, help and version and when there is no command. The view refers to string
  // literals, which outlive the tables.
  std::string_view word;
  // Can be true beside a fault too: add --password-stdin with two values expects too_few_values
  // and this flag set.
  bool password_stdin = false;
};

parsed only(command chosen) {
  parsed line;
  line.chosen = chosen;
  return line;
}

// Leaves chosen at command::none, so a case built here also demands that a faulty line names no
// command.
parsed wrong(line_fault fault, std::string_view word = {}, bool password_stdin = false) {
  parsed line;
  line.fault = fault;
  line.word = word;
  line.password_stdin = password_stdin;
  return line;
}

// A taken add or change, with the password read instead where there is none.
parsed account(command chosen, program_argument server, program_argument port,
               program_argument user, std::optional<program_argument> password,
               std::optional<program_argument> limit = {}) {
  parsed line;
  line.chosen = chosen;
  line.server = server;
  line.port = port;
  line.user = user;
  line.password = password;
  line.limit = limit;
  // Whatever isn't add becomes "change", so these two are the commands to pass in.
  line.word = chosen == command::add ? "add" : "change";
  // Tests for the presence of a password and not for its text, so a password given as "" leaves
  // this false.
  line.password_stdin = !password;
  return line;
}

parsed listing_as_json() {
  parsed line = only(command::show);
  line.json = true;
  return line;
}

// line, after -C and each of these folders.
parsed in_folders(parsed line, std::vector<program_argument> folders) {
  // Sets nothing but the folders, so it can wrap a faulty line as well: -C d without a command
  // keeps folder d beside no_command.
  line.folders = std::move(folders);
  return line;
}

// The port keeps its default of place 0 and no text, and password and limit stay empty, so the
// test also checks that remove fills none of them.
parsed removal(program_argument server, program_argument user) {
  parsed line;
  line.chosen = command::remove;
  line.server = server;
  line.user = user;
  line.word = "remove";
  return line;
}

struct line_case {
  const char* name;
  // The first entry here becomes argument 1. In {"remove", "h", "u"} the server h is therefore
  // expected at place 2 and the user u at place 3.
  std::vector<std::string> args;  // after the program's name
  parsed expected;
};
void PrintTo(const line_case& c, std::ostream* out) {
  *out << c.name;
}

// Compares the place as well as the text, which tells equal texts apart: in -C -C --version the
// folder is the "-C" at place 2, not the one at place 1.
bool same(const program_argument& a, const program_argument& b) {
  return a.index == b.index && a.text == b.text;
}
// Has to follow the overload above. Were that one not yet declared, the inner call would turn its
// arguments back into optionals and call itself without end.
bool same(const std::optional<program_argument>& a, const std::optional<program_argument>& b) {
  // Once both sides agree on having a value, an empty a means that both are empty, and the
  // dereferences are reached when both hold one.
  return a.has_value() == b.has_value() && (!a || same(*a, *b));
}

class command_line_cases : public ::testing::TestWithParam<line_case> {};

// The fields are checked with EXPECT, so one run reports each field that differs rather than
// stopping at the first.
TEST_P(command_line_cases, give_the_command_and_each_value_by_name) {
  // Owns the characters that argv points to. It has to be complete before the pointers are taken,
  // since a later insertion could move the strings and leave them dangling.
  std::vector<std::string> args = {"quorvexcfg"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  std::vector<char*> argv;
  // Taken by reference because a copy would die at the end of its turn and leave its pointer
  // dangling. Unlike main's argv, the list gets no closing null pointer.
  for (std::string& arg : args) argv.push_back(arg.data());
  const command_line line = parse_command_line(argv);
  const parsed& expected = GetParam().expected;
  EXPECT_EQ(line.chosen, expected.chosen);
  EXPECT_TRUE(same(line.server, expected.server));
  EXPECT_TRUE(same(line.port, expected.port));
  EXPECT_TRUE(same(line.user, expected.user));
  EXPECT_TRUE(same(line.password, expected.password));
  EXPECT_TRUE(same(line.limit, expected.limit));
  EXPECT_EQ(line.fault, expected.fault);
  EXPECT_EQ(line.word, expected.word);
  EXPECT_EQ(line.password_stdin, expected.password_stdin);
  EXPECT_EQ(line.json, expected.json);
  // Stops the test on a different count, so that the loop can't index past the end of the expected
  // folders.
  ASSERT_EQ(line.folders.size(), expected.folders.size());
  for (std::size_t i = 0; i < line.folders.size(); ++i) {
    EXPECT_TRUE(same(line.folders[i], expected.folders[i])) << i;
  }
}

// Extra values are treated by command: add with six values drops the limit and is still taken,
// change with six is too_many_values, and remove and show ignore theirs. Words and options match
// by exact case, and --password-stdin counts just in the place right after add or change. Leading
// folders shift the later places: in -C d add h 110 u p 5 the word add is at 3, so h is at 4 and
// the limit at 8.
INSTANTIATE_TEST_SUITE_P(
    lines, command_line_cases,
    ::testing::Values(
        line_case{"nothing", {}, wrong(line_fault::no_command)},
        line_case{"add",
                  {"add", "h", "110", "u", "p"},
                  account(command::add, {2, "h"}, {3, "110"}, {4, "u"}, program_argument{5, "p"})},
        line_case{"add_with_a_limit",
                  {"add", "h", "110", "u", "p", "20"},
                  account(command::add, {2, "h"}, {3, "110"}, {4, "u"}, program_argument{5, "p"},
                          program_argument{6, "20"})},
        line_case{"add_with_more_values_than_a_limit",
                  {"add", "h", "110", "u", "p", "20", "x"},
                  account(command::add, {2, "h"}, {3, "110"}, {4, "u"}, program_argument{5, "p"})},
        line_case{"add_of_empty_values",
                  {"add", "", "", "", ""},
                  account(command::add, {2, ""}, {3, ""}, {4, ""}, program_argument{5, ""})},
        line_case{"add_with_three_values",
                  {"add", "h", "110", "u"},
                  wrong(line_fault::too_few_values, "add")},
        line_case{"add_reading_the_password",
                  {"add", "--password-stdin", "h", "110", "u"},
                  account(command::add, {3, "h"}, {4, "110"}, {5, "u"}, std::nullopt)},
        line_case{"add_reading_the_password_with_a_limit",
                  {"add", "--password-stdin", "h", "110", "u", "20"},
                  account(command::add, {3, "h"}, {4, "110"}, {5, "u"}, std::nullopt,
                          program_argument{6, "20"})},
        line_case{"add_reading_the_password_with_more_values_than_a_limit",
                  {"add", "--password-stdin", "h", "110", "u", "20", "x"},
                  account(command::add, {3, "h"}, {4, "110"}, {5, "u"}, std::nullopt)},
        line_case{"add_reading_the_password_with_two_values",
                  {"add", "--password-stdin", "h", "110"},
                  wrong(line_fault::too_few_values, "add", true)},
        // Until --password-stdin, this stored a server of that name; no host is named so.
        line_case{"add_reading_the_password_of_old_four_values",
                  {"add", "--password-stdin", "110", "u", "p"},
                  account(command::add, {3, "110"}, {4, "u"}, {5, "p"}, std::nullopt)},
        line_case{"the_option_counts_only_right_after_the_word",
                  {"add", "h", "--password-stdin", "u", "p"},
                  account(command::add, {2, "h"}, {3, "--password-stdin"}, {4, "u"},
                          program_argument{5, "p"})},
        line_case{"the_option_in_another_case_is_a_server",
                  {"add", "--Password-Stdin", "110", "u", "p"},
                  account(command::add, {2, "--Password-Stdin"}, {3, "110"}, {4, "u"},
                          program_argument{5, "p"})},
        line_case{
            "change",
            {"change", "h", "110", "u", "p"},
            account(command::change, {2, "h"}, {3, "110"}, {4, "u"}, program_argument{5, "p"})},
        line_case{"change_with_a_limit",
                  {"change", "h", "110", "u", "p", "20"},
                  account(command::change, {2, "h"}, {3, "110"}, {4, "u"}, program_argument{5, "p"},
                          program_argument{6, "20"})},
        line_case{"change_with_more_values_than_a_limit",
                  {"change", "h", "110", "u", "p", "20", "x"},
                  wrong(line_fault::too_many_values, "change")},
        line_case{"change_with_three_values",
                  {"change", "h", "110", "u"},
                  wrong(line_fault::too_few_values, "change")},
        line_case{"change_reading_the_password",
                  {"change", "--password-stdin", "h", "110", "u"},
                  account(command::change, {3, "h"}, {4, "110"}, {5, "u"}, std::nullopt)},
        line_case{"change_reading_the_password_with_a_limit",
                  {"change", "--password-stdin", "h", "110", "u", "20"},
                  account(command::change, {3, "h"}, {4, "110"}, {5, "u"}, std::nullopt,
                          program_argument{6, "20"})},
        line_case{"change_reading_the_password_with_more_values_than_a_limit",
                  {"change", "--password-stdin", "h", "110", "u", "20", "x"},
                  wrong(line_fault::too_many_values, "change", true)},
        line_case{"change_reading_the_password_with_two_values",
                  {"change", "--password-stdin", "h", "110"},
                  wrong(line_fault::too_few_values, "change", true)},
        line_case{"remove", {"remove", "h", "u"}, removal({2, "h"}, {3, "u"})},
        line_case{
            "remove_with_more_values", {"remove", "h", "u", "x"}, removal({2, "h"}, {3, "u"})},
        line_case{
            "remove_with_one_value", {"remove", "h"}, wrong(line_fault::too_few_values, "remove")},
        line_case{"remove_takes_no_option",
                  {"remove", "--password-stdin", "u"},
                  removal({2, "--password-stdin"}, {3, "u"})},
        line_case{"show", {"show"}, only(command::show)},
        line_case{"show_with_values", {"show", "x"}, only(command::show)},
        line_case{"show_as_json", {"show", "--json"}, listing_as_json()},
        line_case{"show_as_json_with_values", {"show", "--json", "x"}, listing_as_json()},
        line_case{"json_only_right_after_show", {"show", "x", "--json"}, only(command::show)},
        line_case{"json_in_another_case", {"show", "--JSON"}, only(command::show)},
        line_case{"json_alone", {"--json"}, wrong(line_fault::unknown_word, "--json")},
        line_case{"check", {"check"}, only(command::check)},
        line_case{"check_with_a_value",
                  {"check", "accounts.bak"},
                  wrong(line_fault::too_many_values, "check")},
        line_case{"check_in_another_case", {"Check"}, wrong(line_fault::unknown_word, "Check")},
        line_case{"in_a_folder", {"-C", "d", "show"}, in_folders(only(command::show), {{2, "d"}})},
        line_case{"in_folders_in_turn",
                  {"-C", "a", "-C", "b", "remove", "h", "u"},
                  in_folders(removal({6, "h"}, {7, "u"}), {{2, "a"}, {4, "b"}})},
        line_case{"values_counted_after_the_folder",
                  {"-C", "d", "add", "h", "110", "u", "p", "5"},
                  in_folders(account(command::add, {4, "h"}, {5, "110"}, {6, "u"},
                                     program_argument{7, "p"}, program_argument{8, "5"}),
                             {{2, "d"}})},
        line_case{"a_folder_named_like_a_word",
                  {"-C", "show", "check"},
                  in_folders(only(command::check), {{2, "show"}})},
        line_case{"a_folder_named_like_the_option",
                  {"-C", "-C", "--version"},
                  in_folders(only(command::version), {{2, "-C"}})},
        line_case{"a_folder_and_no_command",
                  {"-C", "d"},
                  in_folders(wrong(line_fault::no_command), {{2, "d"}})},
        line_case{"a_folder_and_another_word",
                  {"-C", "d", "list"},
                  in_folders(wrong(line_fault::unknown_word, "list"), {{2, "d"}})},
        line_case{"the_option_without_a_folder", {"-C"}, wrong(line_fault::no_folder, "-C")},
        line_case{"the_second_option_without_a_folder",
                  {"-C", "a", "-C"},
                  in_folders(wrong(line_fault::no_folder, "-C"), {{2, "a"}})},
        line_case{"the_option_joined_to_its_folder",
                  {"-Cd", "show"},
                  wrong(line_fault::unknown_word, "-Cd")},
        line_case{"the_option_after_the_word_is_a_value",
                  {"remove", "-C", "d"},
                  removal({2, "-C"}, {3, "d"})},
        line_case{"help", {"--help", "x"}, only(command::help)},
        line_case{"version", {"--version"}, only(command::version)},
        line_case{"word_in_another_case",
                  {"Add", "h", "110", "u", "p"},
                  wrong(line_fault::unknown_word, "Add")},
        line_case{"option_after_the_word_is_a_value",
                  {"remove", "--help", "u"},
                  removal({2, "--help"}, {3, "u"})},
        line_case{"short_option", {"-h"}, wrong(line_fault::unknown_word, "-h")},
        line_case{"the_option_alone",
                  {"--password-stdin"},
                  wrong(line_fault::unknown_word, "--password-stdin")}),
    case_name{});

}  // namespace
