/*
 * Checks how a stored record is read: where a text field ends, how its integers lie in memory,
 * which names its scrambled bytes restore to, and whether it belongs to a given account. Records
 * come from the reference encoder in the test support, are in places damaged by overwriting single
 * bytes, and then pass through record_of into the functions under test. The tests share nothing
 * but constant values, so they can run in any order.
 */
#include "stored_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "test_support.h"

namespace {

// copy_n does not look at the string's length, so bytes must hold at least record_size bytes;
// anything after the first record is ignored.
stored_record record_of(const std::string& bytes) {
  stored_record record{};
  std::copy_n(bytes.begin(), record_size, record.begin());
  return record;
}

TEST(field_text, stops_at_the_zero_byte_or_at_the_end_of_the_field) {
  text_field field;
  field.fill('x');
  // With no zero byte the whole field is text, so a reader cannot count on a terminator.
  EXPECT_EQ(field_text(field).size(), text_field_size);
  field[7] = '\0';
  EXPECT_EQ(field_text(field), "xxxxxxx");
  // The zero at 7 is still there: the first one decides.
  field[0] = '\0';
  EXPECT_EQ(field_text(field), "");
}

// The zero scan looks at eight bytes a step: a stop in every place of the field, the last
// two (past the whole words) included, is found where it is.
TEST(first_zero_or, finds_a_zero_or_the_other_byte_in_every_place) {
  for (std::size_t at = 0; at < text_field_size; ++at) {
    for (const char stop : {'\0', static_cast<char>(text_offset)}) {
      text_field field;
      field.fill('x');
      field[at] = stop;
      EXPECT_EQ(first_zero_or(field.data(), text_offset), at) << at;
      // With 0 as the other byte, zero is the only stop: a text_offset byte is passed over, and
      // the field's size is the answer for none found.
      EXPECT_EQ(first_zero_or(field.data(), 0), stop == '\0' ? at : text_field_size) << at;
    }
  }
}

TEST(stored_integer, is_little_endian_and_signed) {
  const char bytes[] = {'\x78', '\x56', '\x34', '\x12'};
  EXPECT_EQ(stored_integer(bytes), 0x12345678);
  // Only the top bit of the last byte is set, and that is the sign bit once the bytes are joined
  // low byte first.
  const char high_bit[] = {'\x00', '\x00', '\x00', '\x80'};
  EXPECT_EQ(stored_integer(high_bit), INT_MIN);
  for (const std::int32_t value : {0, 1, 110, -1, INT_MIN, INT_MAX}) {
    char stored[4];
    store_integer(value, stored);
    EXPECT_EQ(stored_integer(stored), value);
  }
  char minus_one[4];
  store_integer(-1, minus_one);
  // The array has no terminating zero, so the length is given.
  EXPECT_EQ(std::string(minus_one, 4), "\xff\xff\xff\xff");
}

// A stored byte that is the text offset restores to zero, where a restored name ends.
TEST(restore_names, gives_server_and_user_up_to_what_restores_to_zero) {
  std::string bytes = encode_accounts({{"mail.example.org", 110, "alice", "secret", 20}});
  account_names names = restore_names(record_of(bytes));
  EXPECT_EQ(names.server_text(), "mail.example.org");
  EXPECT_EQ(names.user_text(), "alice");
  // Index 4 is the first dot of the server and user_offset + 1 the l of alice, so the names end
  // after "mail" and "a" although more text follows.
  bytes[4] = static_cast<char>(text_offset);
  bytes[user_offset + 1] = static_cast<char>(text_offset);
  names = restore_names(record_of(bytes));
  EXPECT_EQ(names.server_text(), "mail");
  EXPECT_EQ(names.user_text(), "a");
  names = restore_names(record_of(encode_with_full_names({"", 1, "", "", 0}, 's', 'u')));
  EXPECT_EQ(names.server_text(), std::string(50, 's'));
  EXPECT_EQ(names.user_text(), std::string(50, 'u'));
}

// listed is encoded into the record; server, port and user are what it is compared with.
struct same_account_case {
  const char* name;
  plain_account listed;
  std::string server;
  std::int32_t port;
  std::string user;
  bool same;
};
void PrintTo(const same_account_case& c, std::ostream* out) {
  *out << c.name;
}

class same_account_cases : public ::testing::TestWithParam<same_account_case> {};

TEST_P(same_account_cases, compare_port_and_names_without_regard_to_the_case_of_a_to_z) {
  const same_account_case& c = GetParam();
  const stored_record listed = record_of(encode_accounts({c.listed}));
  EXPECT_EQ(is_same_account(listed, c.server, c.port, c.user), c.same);
}

// The user name sits on the edges of the letter ranges: @ is 0x40, just before A, and [ is 0x5B,
// just past Z. Folding by the 0x20 bit alone would make @ equal to ` (0x60) and [ equal to {
// (0x7B), which two of the cases rule out.
const plain_account alice = {"Mail.Example.org", 110, "Az@[", "pw", 0};

INSTANTIATE_TEST_SUITE_P(
    accounts, same_account_cases,
    ::testing::Values(same_account_case{"the_same", alice, "Mail.Example.org", 110, "Az@[", true},
                      same_account_case{"every_letter_in_the_other_case", alice, "mAIL.eXAMPLE.ORG",
                                        110, "aZ@[", true},
                      same_account_case{"another_port", alice, "Mail.Example.org", 995, "Az@[",
                                        false},
                      same_account_case{"the_character_before_a_does_not_fold", alice,
                                        "Mail.Example.org", 110, "Az`[", false},
                      same_account_case{"the_character_past_z_does_not_fold", alice,
                                        "Mail.Example.org", 110, "Az@{", false},
                      same_account_case{"a_server_that_differs_in_its_first_character", alice,
                                        "Nail.Example.org", 110, "Az@[", false},
                      same_account_case{"a_user_that_differs_in_its_first_character", alice,
                                        "Mail.Example.org", 110, "Bz@[", false},
                      same_account_case{"a_server_that_begins_the_listed_one", alice,
                                        "Mail.Example", 110, "Az@[", false},
                      same_account_case{"a_listed_user_that_begins_the_new_one", alice,
                                        "Mail.Example.org", 110, "Az@[x", false},
                      same_account_case{"bytes_above_127_are_compared_as_they_are",
                                        {"m\xe9l", 1, "u", "p", 0},
                                        "m\xc9l",
                                        1,
                                        "u",
                                        false},
                      same_account_case{"an_empty_user", {"h", 1, "", "", 0}, "H", 1, "", true}),
    case_name{});

// A broken record's name is what restoring gives, up to the byte that restores to zero.
TEST(is_same_account, compares_a_broken_name_as_it_restores) {
  std::string bytes = encode_accounts({{"abcXdef", 110, "alice", "pw", 0}});
  // The X at index 3 now restores to zero, so the name is "abc": "ABC" matches it by folding, and
  // the full text no longer does.
  bytes[3] = static_cast<char>(text_offset);
  EXPECT_TRUE(is_same_account(record_of(bytes), "ABC", 110, "alice"));
  EXPECT_FALSE(is_same_account(record_of(bytes), "abcXdef", 110, "alice"));
}

}  // namespace
