#include "json_listing.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "test_support.h"

namespace {

struct string_case {
  const char* name;
  std::string bytes;
  std::string json;
};
void PrintTo(const string_case& c, std::ostream* out) {
  *out << c.name;
}

class string_cases : public ::testing::TestWithParam<string_case> {};

TEST_P(string_cases, give_ascii_from_which_every_byte_can_be_told) {
  EXPECT_EQ(json_string(GetParam().bytes), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    names, string_cases,
    ::testing::Values(string_case{"empty", "", R"("")"},
                      string_case{"plain", "mail.example.org", R"("mail.example.org")"},
                      string_case{"quote_and_backslash", "a\"b\\c", R"("a\"b\\c")"},
                      string_case{"short_escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
                      string_case{"other_controls", std::string("\x01\x1b\x1f\x7f", 4),
                                  R"("\u0001\u001b\u001f\u007f")"},
                      string_case{"what_looks_like_a_field", "x\nPort: 1", R"("x\nPort: 1")"},
                      string_case{"slash_as_it_is", "a/b", R"("a/b")"},
                      string_case{"two_bytes", "caf\xc3\xa9", R"("caf\u00e9")"},
                      string_case{"c1_control", "\xc2\x9b", R"("\u009b")"},
                      string_case{"three_bytes", "\xe2\x82\xac", R"("\u20ac")"},
                      string_case{"format_character", "\xe2\x80\xae", R"("\u202e")"},
                      string_case{"above_the_basic_plane", "\xf0\x9f\x93\xab", R"("\ud83d\udceb")"},
                      string_case{"largest", "\xf4\x8f\xbf\xbf", R"("\udbff\udfff")"},
                      string_case{"latin_1", "caf\xe9", R"("caf\udce9")"},
                      string_case{"every_byte_of_a_cut_character",
                                  "\xe2\x82"
                                  "x",
                                  R"("\udce2\udc82x")"},
                      string_case{"surrogate_in_utf8", "\xed\xa0\x80", R"("\udced\udca0\udc80")"},
                      string_case{"overlong", "\xc0\xaf", R"("\udcc0\udcaf")"},
                      string_case{"lone_continuation_then_character", "\x80\xc3\xa9",
                                  R"("\udc80\u00e9")"},
                      string_case{"byte_ff", "\xff", R"("\udcff")"}),
    case_name{});

std::string json_listing_of(const std::string& stored) {
  const std::vector<stored_record> records = records_of(stored);
  return written_by([&](std::FILE* out) { write_json_listing(records, out); });
}

TEST(write_json_listing, gives_one_object_a_line_in_file_order_without_password) {
  EXPECT_EQ(json_listing_of(""), "");
  const std::string stored = encode_accounts({
      {"mail.example.org", 110, "alice", "secret", 20},
      {"", INT_MIN, "", "", INT_MAX},
  });
  EXPECT_EQ(json_listing_of(stored),
            "{\"server\":\"mail.example.org\",\"port\":110,\"user\":\"alice\",\"limit\":20}\n"
            "{\"server\":\"\",\"port\":-2147483648,\"user\":\"\",\"limit\":2147483647}\n");
}

// A field with no zero byte is its 50 bytes, as show lists it.
TEST(write_json_listing, gives_a_broken_field_as_show_does) {
  const std::string stored = encode_with_full_names({"", 1, "", "", 2}, 's', 'u');
  EXPECT_EQ(json_listing_of(stored), "{\"server\":\"" + std::string(50, 's') +
                                         "\",\"port\":1,\"user\":\"" + std::string(50, 'u') +
                                         "\",\"limit\":2}\n");
}

TEST(write_json_listing, a_long_list_comes_out_whole_across_blocks) {
  const std::vector<plain_account> accounts = numbered_accounts(3000);
  const std::string text = json_listing_of(encode_accounts(accounts));
  std::string expected;
  for (const plain_account& a : accounts) {
    expected += "{\"server\":\"" + a.server +
                "\",\"port\":110,\"user\":\"user\",\"limit\":" + std::to_string(a.limit) + "}\n";
  }
  EXPECT_EQ(text, expected);
}

}  // namespace
