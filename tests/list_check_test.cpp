#include "list_check.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "expected_output.h"
#include "test_support.h"
#include "utf8.h"

namespace {

stored_record record_of(const std::string& bytes) {
  EXPECT_EQ(bytes.size(), record_size);
  return records_of(bytes).at(0);
}

std::string stored_account(const plain_account& account) {
  return encode_accounts({account});
}

// A sound account with a change made to its stored bytes.
std::string damaged(const std::function<void(std::string&)>& change) {
  std::string bytes = stored_account({"mail.example.org", 110, "alice", "secret", 20});
  change(bytes);
  return bytes;
}

struct record_case {
  const char* name;
  std::string stored;
  std::vector<std::string> findings;
};
void PrintTo(const record_case& c, std::ostream* out) {
  *out << c.name;
}

class record_cases : public ::testing::TestWithParam<record_case> {};

TEST_P(record_cases, find_what_the_filter_would_meet) {
  EXPECT_EQ(record_findings(record_of(GetParam().stored), is_utf8_text), GetParam().findings);
}

INSTANTIATE_TEST_SUITE_P(
    records, record_cases,
    ::testing::Values(
        record_case{"sound", stored_account({"mail.example.org", 110, "alice", "secret", 20}), {}},
        record_case{"longest_names_that_end",
                    stored_account({std::string(49, 's'), 65535, std::string(49, 'u'),
                                    std::string(49, 'p'), 0}),
                    {}},
        record_case{
            "utf8_names_are_text", stored_account({"m\xc3\xa9l", 1, "j\xc3\xbcrgen", "pw", 0}), {}},
        record_case{"server_and_user_without_terminator",
                    encode_with_full_names({"", 110, "", "", 0}, 's', 'u'),
                    {"server has no terminator: read as all 50 bytes",
                     "user has no terminator: read as all 50 bytes"}},
        record_case{"password_without_terminator",
                    damaged([](std::string& b) { b.replace(104, 50, 50, 'x'); }),
                    {"password has no terminator: read as all 50 bytes"}},
        record_case{"port_outside_the_range",
                    stored_account({"h", 70000, "u", "p", 0}),
                    {"port 70000 is outside 1-65535"}},
        record_case{
            "port_zero", stored_account({"h", 0, "u", "p", 0}), {"port 0 is outside 1-65535"}},
        record_case{
            "negative_limit", stored_account({"h", 110, "u", "p", -7}), {"limit -7 is negative"}},
        record_case{"empty_names",
                    stored_account({"", 110, "", "", 0}),
                    {"server is empty", "user is empty"}},
        record_case{"password_with_an_empty_user",
                    damaged([](std::string& b) { b[54] = '\0'; }),
                    {"user is empty",
                     "password with an empty user, which it cannot be mixed with: read as "
                     "stored"}},
        record_case{"names_that_are_no_text",
                    stored_account({"caf\xe9", 110, "a\nb", "p", 0}),
                    {"server 'caf\\xe9' holds bytes that are no text",
                     "user 'a\\x0ab' holds bytes that are no text"}},
        record_case{
            "everything_in_the_order_of_the_record",
            stored_account({"", -1, "\x7f", "p", INT_MIN}),
            {"server is empty", "port -1 is outside 1-65535",
             "user '\\x7f' holds bytes that are no text", "limit -2147483648 is negative"}}),
    case_name{});

struct fragment_case {
  const char* name;
  std::uint64_t size;
  std::optional<std::string> finding;
};
void PrintTo(const fragment_case& c, std::ostream* out) {
  *out << c.name;
}

class fragment_cases : public ::testing::TestWithParam<fragment_case> {};

TEST_P(fragment_cases, tell_its_length_and_how_it_is_read) {
  EXPECT_EQ(fragment_finding(GetParam().size), GetParam().finding);
}

const std::string dropped = expected_fragment::dropped;
const std::string completed = expected_fragment::completed;

INSTANTIATE_TEST_SUITE_P(
    sizes, fragment_cases,
    ::testing::Values(
        fragment_case{"empty", 0, std::nullopt},
        fragment_case{"whole_records", 3 * 158, std::nullopt},
        fragment_case{"one_byte", 1, "Fragment: the last 1" + dropped},
        fragment_case{"short_of_the_limit", 158 + 153, "Fragment: the last 153" + dropped},
        fragment_case{"into_the_limit", 158 + 154, "Fragment: the last 154" + completed},
        fragment_case{"one_short", 157, "Fragment: the last 157" + completed}),
    case_name{});

std::string report_of(const std::vector<std::string>& records, std::uint64_t extra = 0) {
  list_check check(is_utf8_text);
  for (const std::string& bytes : records) check_record(check, record_of(bytes));
  return check_report(check, records.size() * record_size + extra);
}

TEST(check_report, counts_the_records_and_says_where_nothing_is_wrong) {
  EXPECT_EQ(report_of({}), "Records: 0\nNothing wrong\n");
  EXPECT_EQ(
      report_of({stored_account({"a", 1, "u", "p", 0}), stored_account({"b", 1, "u", "p", 0})}),
      "Records: 2\nNothing wrong\n");
}

// add takes accounts with the same port and names equal but for case for one; remove does
// not, and the port tells accounts apart.
TEST(check_report, finds_accounts_listed_twice_byte_for_byte_or_but_for_case) {
  const std::vector<std::string> records = {
      stored_account({"mail.example.org", 110, "alice", "a", 0}),   // 1
      stored_account({"mail.example.org", 995, "alice", "b", 0}),   // 2: another port
      stored_account({"MAIL.example.org", 110, "Alice", "c", 0}),   // 3: as 1 but for case
      stored_account({"mail.example.org", 110, "alice", "d", 0}),   // 4: as 1
      stored_account({"MAIL.example.org", 110, "Alice", "e", 0}),   // 5: as 3
      stored_account({"mail.example.org", 110, "alice2", "f", 0}),  // 6: another user
      stored_account({"Mail.example.org", 995, "alice", "g", 0}),   // 7: as 2 but for case
      stored_account({"zz", 1, "Az@[", "h", 0}),                    // 8
      stored_account({"zz", 1, "az`{", "i", 0}),                    // 9: no case of 8
  };
  EXPECT_EQ(report_of(records),
            "Records: 9\n"
            "Record 3: the same account as record 1 but for case, which add and change take "
            "for one\n"
            "Record 4: the same account as record 1\n"
            "Record 5: the same account as record 3\n"
            "Record 7: the same account as record 2 but for case, which add and change take "
            "for one\n");
}

TEST(check_report, gives_each_record_its_number_and_the_fragment_last) {
  const std::vector<std::string> records = {
      stored_account({"a", 1, "u", "p", 0}),
      stored_account({"b", 0, "", "", -1}),
  };
  EXPECT_EQ(report_of(records, 100),
            "Records: 2\n"
            "Record 2: port 0 is outside 1-65535\n"
            "Record 2: user is empty\n"
            "Record 2: limit -1 is negative\n"
            "Fragment: the last 100" +
                dropped + "\n");
  list_check whole(is_utf8_text);
  EXPECT_FALSE(found_something(whole, 0));
  EXPECT_TRUE(found_something(whole, 1));
  check_record(whole, record_of(records[1]));
  EXPECT_TRUE(found_something(whole, 158));
}

}  // namespace
