#include "scrambling.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>

#include "test_support.h"

namespace {

// Filler that counts up from 32, so a test can tell which byte went where.
filler_bytes counting_filler() {
  filler_bytes filler;
  for (std::size_t i = 0; i < filler.size(); ++i) filler[i] = static_cast<char>(32 + i % 94);
  return filler;
}

struct scramble_case {
  const char* name;
  std::string server, user, password;
};
void PrintTo(const scramble_case& c, std::ostream* out) {
  *out << c.name;
}

class scramble_round_trip : public ::testing::TestWithParam<scramble_case> {};

TEST_P(scramble_round_trip, restores_every_byte_up_to_the_terminators) {
  const scramble_case& c = GetParam();
  const email_data plain = make_account(c.server, 110, c.user, c.password, 5);
  email_data record = plain;
  obfuscate_data(record, draw_filler(12345));
  EXPECT_TRUE(survives_scrambling(plain));
  unobfuscate_data(record);
  EXPECT_EQ(field_string(record.server), c.server);
  EXPECT_EQ(field_string(record.user), c.user);
  EXPECT_EQ(field_string(record.password), c.password);
  EXPECT_EQ(record.port, 110);
  EXPECT_EQ(record.limit, 5);
}

INSTANTIATE_TEST_SUITE_P(
    fields, scramble_round_trip,
    ::testing::Values(scramble_case{"typical", "mail.example.org", "alice", "s3cret!"},
                      scramble_case{"all_empty", "", "", ""},
                      scramble_case{"password_longer_than_user", "h", "ab", "0123456789"},
                      scramble_case{"longest_fields", std::string(49, 'z'), std::string(49, '~'),
                                    std::string(49, '\x7f')},
                      scramble_case{"low_characters", all_characters_from(1, 49),
                                    all_characters_from(50, 49), all_characters_from(99, 29)},
                      scramble_case{"utf8_that_stays_clear_of_zero", "m\xc3\xa9l.example",
                                    "j\xc3\xbcrgen", "gr\xc3\xbc\xc3\x9f"}),
    case_name{});

TEST(obfuscate_data, gives_the_documented_bytes) {
  email_data record = make_account("a", 0, "abc", "wxyz", 0);
  obfuscate_data(record, counting_filler());
  EXPECT_EQ(static_cast<unsigned char>(record.server[0]), 'a' + text_offset);
  EXPECT_EQ(static_cast<unsigned char>(record.user[0]), 'a' + text_offset);
  EXPECT_EQ(static_cast<unsigned char>(record.user[2]), 'c' + text_offset);
  EXPECT_EQ(static_cast<unsigned char>(record.password[0]), 'w' + 'a');
  EXPECT_EQ(static_cast<unsigned char>(record.password[2]), 'y' + 'c');
  // Past the user name's end the mixing starts again from its first character.
  EXPECT_EQ(static_cast<unsigned char>(record.password[3]), 'z' + 'a');
  EXPECT_EQ(record.server[1], '\0');
  EXPECT_EQ(record.user[3], '\0');
  EXPECT_EQ(record.password[4], '\0');
}

TEST(obfuscate_data, fills_user_then_password_then_server_after_their_terminators) {
  email_data record = make_account("", 0, std::string(48, 'u'), std::string(49, 'p'), 0);
  obfuscate_data(record, counting_filler());
  // user: one byte at 49; password: none; server: 1 to 49.
  EXPECT_EQ(record.user[48], '\0');
  EXPECT_EQ(record.user[49], 32);
  EXPECT_EQ(record.password[49], '\0');
  EXPECT_EQ(record.server[0], '\0');
  for (std::size_t i = 1; i < text_field_size; ++i) {
    EXPECT_EQ(record.server[i], static_cast<char>(32 + i)) << i;
  }
}

// The filler runs on from field to field, each taking what its text leaves, whatever length
// each text is.
TEST(obfuscate_data, fills_the_whole_rest_of_each_field_at_every_length) {
  const filler_bytes filler = counting_filler();
  for (std::size_t length = 0; length < text_field_size; ++length) {
    for (std::size_t field = 0; field < 3; ++field) {
      const std::size_t server = field == 0 ? length : 2;
      const std::size_t user = field == 1 ? length : 4;
      const std::size_t password = field == 2 ? length : 3;
      email_data record = make_account(std::string(server, 's'), 0, std::string(user, 'u'),
                                       std::string(password, 'p'), 0);
      obfuscate_data(record, filler);
      std::string expected;
      for (const auto& [text, stored] :
           {std::pair{user, &record.user}, std::pair{password, &record.password},
            std::pair{server, &record.server}}) {
        expected.append(stored->begin() + static_cast<std::ptrdiff_t>(text) + 1, stored->end());
      }
      ASSERT_EQ(expected, std::string(filler.begin(), filler.begin() + static_cast<std::ptrdiff_t>(
                                                                           expected.size())))
          << "field " << field << " of " << length;
    }
  }
}

TEST(obfuscate_data, empty_user_and_password_keep_their_terminators) {
  email_data record = make_account("host", 1, "", "", 0);
  obfuscate_data(record, draw_filler(7));
  EXPECT_EQ(record.user[0], '\0');
  EXPECT_EQ(record.password[0], '\0');
  for (std::size_t i = 1; i < text_field_size; ++i) {
    EXPECT_NE(record.user[i], '\0') << i;
    EXPECT_NE(record.password[i], '\0') << i;
  }
  unobfuscate_data(record);
  EXPECT_EQ(field_string(record.server), "host");
  EXPECT_EQ(field_string(record.user), "");
  EXPECT_EQ(field_string(record.password), "");
}

TEST(draw_filler, is_printable_from_32_to_125_as_the_c_library_draws_it) {
  for (unsigned seed : {0u, 1u, 1766400000u, 4294967295u}) {
    const filler_bytes filler = draw_filler(seed);
    std::srand(seed);
    for (char byte : filler) {
      EXPECT_EQ(byte, static_cast<char>(std::rand() % 94 + 32)) << seed;
      EXPECT_GE(byte, 32);
      EXPECT_LE(byte, 125);
    }
  }
}

struct clear_case {
  const char* name;
  std::string server, user, password;
  bool survives;
};
void PrintTo(const clear_case& c, std::ostream* out) {
  *out << c.name;
}

class survives_scrambling_cases : public ::testing::TestWithParam<clear_case> {};

TEST_P(survives_scrambling_cases, tells_whether_a_scrambled_byte_becomes_zero) {
  const clear_case& c = GetParam();
  EXPECT_EQ(survives_scrambling(make_account(c.server, 1, c.user, c.password, 0)), c.survives);
}

// 0xD6 + 42 and 0xBF + 'A' are both 256: zero as a byte.
INSTANTIATE_TEST_SUITE_P(
    values, survives_scrambling_cases,
    ::testing::Values(clear_case{"ascii", "mail", "alice", "secret", true},
                      clear_case{"utf8", "m\xc3\xa9l", "\xc3\xa9", "\xc3\xa9t\xc3\xa9", true},
                      clear_case{"server_byte_to_zero", "a\xd6", "u", "p", false},
                      clear_case{"user_byte_to_zero", "s", "\xd6", "", false},
                      clear_case{"password_mix_to_zero", "s", "A", "\xbf", false},
                      clear_case{"password_mix_to_zero_on_second_cycle", "s", "Ab", "xy\xbf",
                                 false}),
    case_name{});

// What add and remove do to every listed record must be what restoring and scrambling it
// again does, byte for byte, broken records and all.
struct rescramble_case {
  const char* name;
  std::size_t at;  // a byte of the stored record to change, or none
  char value;
};
void PrintTo(const rescramble_case& c, std::ostream* out) {
  *out << c.name;
}

class rescramble_cases : public ::testing::TestWithParam<rescramble_case> {};

TEST_P(rescramble_cases, give_what_restoring_and_scrambling_give) {
  stored_record record;
  const std::string bytes = encode_accounts({{"mail.example.org", 110, "alice", "s3cret!", 20}});
  std::copy(bytes.begin(), bytes.end(), record.begin());
  if (GetParam().at < record_size) record[GetParam().at] = GetParam().value;
  static const filler_bytes filler = draw_filler(99);
  stored_record quick = record;
  rescramble_record(quick, filler);
  EXPECT_EQ(quick, scramble_record(restore_record(record), filler));
}

const std::size_t none = record_size;

// 'a' + 42 is the stored user's first byte; 's' + 'a' the stored password's.
INSTANTIATE_TEST_SUITE_P(
    records, rescramble_cases,
    ::testing::Values(rescramble_case{"whole", none, 0},
                      rescramble_case{"server_byte_that_restores_to_zero", 3, 42},
                      rescramble_case{"user_byte_that_restores_to_zero", user_offset + 2, 42},
                      rescramble_case{"user_of_one_byte_that_restores_to_zero", user_offset, 42},
                      rescramble_case{"password_byte_that_restores_to_zero", password_offset,
                                      static_cast<char>('a')},
                      rescramble_case{"empty_user_before_a_password", user_offset, 0},
                      rescramble_case{"server_without_terminator", 16, 'x'},
                      rescramble_case{"password_without_terminator", password_offset + 7, 'x'}),
    case_name{});

// Lower-case letters, count of them, starting from the one at from.
std::string letters(std::size_t from, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('a' + (from + i) % 26);
  return text;
}

// A record whose server, user and password are stored at these lengths, 50 being a field
// without a terminator, with no byte that restores to zero.
stored_record stored_at_lengths(std::size_t server, std::size_t user, std::size_t password) {
  const std::size_t most = text_field_size - 1;
  stored_record record = scramble_record(
      make_account(letters(0, std::min(server, most)), 110, letters(5, std::min(user, most)),
                   letters(11, std::min(password, most)), 7),
      draw_filler(1));
  if (server == text_field_size) record[most] = 'x';
  if (user == text_field_size) record[user_offset + most] = 'x';
  if (password == text_field_size) record[password_offset + most] = 'x';
  return record;
}

void expect_rescrambled_as_restored_and_scrambled(const stored_record& record,
                                                  const std::string& what) {
  const filler_bytes filler = draw_filler(99);
  stored_record quick = record;
  rescramble_record(quick, filler);
  ASSERT_EQ(quick, scramble_record(restore_record(record), filler)) << what;
}

// A stored byte that restores to zero shortens its field, and then the record is scrambled
// again whole: at every place, in fields of every length. The password is looked at eight
// bytes a step against the name started again at each of its ends, and near the record's end
// a byte at a time, so every pair of user and password lengths counts.
TEST(rescramble_record, gives_what_restoring_and_scrambling_give_at_every_length) {
  for (std::size_t length = 0; length <= text_field_size; ++length) {
    for (std::size_t at = 0; at <= text_field_size; ++at) {
      const std::string where =
          std::to_string(length) + " bytes, the offset at " + std::to_string(at);
      stored_record server = stored_at_lengths(length, 5, 9);
      stored_record user = stored_at_lengths(17, length, 9);
      if (at < text_field_size) server[at] = static_cast<char>(text_offset);
      if (at < text_field_size) user[user_offset + at] = static_cast<char>(text_offset);
      expect_rescrambled_as_restored_and_scrambled(server, "server of " + where);
      expect_rescrambled_as_restored_and_scrambled(user, "user of " + where);
    }
  }
  for (std::size_t user_length = 0; user_length <= text_field_size; ++user_length) {
    for (std::size_t length = 0; length <= text_field_size; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        stored_record record = stored_at_lengths(17, user_length, length);
        if (at < length && user_length > 0) {
          const char user_byte = record[user_offset + at % user_length];
          record[password_offset + at] = static_cast<char>(user_byte - text_offset);
        }
        expect_rescrambled_as_restored_and_scrambled(
            record, "user of " + std::to_string(user_length) + " bytes, password of " +
                        std::to_string(length) + ", zero at " + std::to_string(at));
      }
    }
  }
}

// Records of any bytes, drawn mostly from those that end or shorten a field, and from above
// 127, where a byte's top bit takes part in the sums.
TEST(rescramble_record, gives_what_restoring_and_scrambling_give_for_any_bytes) {
  std::mt19937 draw(2027);
  const char telling[] = {'\0',
                          static_cast<char>(text_offset),
                          static_cast<char>('a' + text_offset),
                          'a',
                          static_cast<char>(0xD6),
                          static_cast<char>(0x80),
                          static_cast<char>(0xFF)};
  for (int round = 0; round < 20000; ++round) {
    stored_record record;
    for (char& byte : record) {
      const auto pick = static_cast<std::uint32_t>(draw());
      byte =
          pick % 4 == 0 ? telling[(pick >> 8) % std::size(telling)] : static_cast<char>(pick >> 16);
    }
    expect_rescrambled_as_restored_and_scrambled(record, "round " + std::to_string(round));
  }
}

TEST(rescramble_record, keeps_the_stored_text_and_takes_new_filler) {
  stored_record record;
  const std::string bytes = encode_accounts({{"mail.example.org", 110, "alice", "s3cret!", 20}});
  std::copy(bytes.begin(), bytes.end(), record.begin());
  rescramble_record(record, draw_filler(5));
  const std::string expected =
      encode_accounts_in_second({{"mail.example.org", 110, "alice", "s3cret!", 20}}, 5);
  EXPECT_EQ(std::string(record.begin(), record.end()), expected);
}

TEST(unobfuscate_data, an_empty_user_leaves_a_stored_password_as_it_is) {
  email_data record = make_account("s", 1, "", "pw", 0);
  unobfuscate_data(record);
  EXPECT_EQ(field_string(record.password), "pw");
  obfuscate_data(record, draw_filler(3));
  EXPECT_EQ(field_string(record.password), "pw");
}

// The tests' own coder of the documented format, for a password with an empty user name,
// which only a broken file holds: reading keeps the password as stored, as the tool does,
// and a test that asks to write one fails, instead of ending the whole test program.
TEST(reference_coder, takes_a_password_without_a_user_name_as_the_format_says) {
  std::string bytes = encode_accounts({{"s", 1, "", "", 2}});
  bytes.replace(password_offset, 3, "pw\0", 3);
  EXPECT_EQ(decode_accounts(bytes), (std::vector<plain_account>{{"s", 1, "", "pw", 2}}));
  stored_record record;
  std::copy(bytes.begin(), bytes.end(), record.begin());
  EXPECT_EQ(field_string(restore_record(record).password), "pw");
  EXPECT_NONFATAL_FAILURE(encode_accounts({{"s", 1, "", "pw", 2}}), "empty user name");
}

}  // namespace
