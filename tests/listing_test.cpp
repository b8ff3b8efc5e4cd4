#include "listing.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

#include "test_support.h"

namespace {

std::string listing_of(const std::vector<email_data>& list) {
  std::FILE* out = std::tmpfile();
  EXPECT_NE(out, nullptr);
  write_listing(list, out);
  EXPECT_FALSE(std::ferror(out));
  std::string text(static_cast<std::size_t>(std::ftell(out)), '\0');
  std::rewind(out);
  EXPECT_EQ(std::fread(text.data(), 1, text.size(), out), text.size());
  std::fclose(out);
  return text;
}

std::string block(const std::string& server, long port, const std::string& user, long limit) {
  return "Server: " + server + "\nPort: " + std::to_string(port) + "\nUser: " + user +
         "\nLimit: " + std::to_string(limit) + "\n\n";
}

TEST(write_listing, an_empty_list_writes_nothing) {
  EXPECT_EQ(listing_of({}), "");
}

TEST(write_listing, gives_four_lines_and_an_empty_one_per_account_without_password) {
  const std::vector<email_data> list = {
      make_account("mail.example.org", 110, "alice", "secret", 20),
      make_account("", INT_MIN, "", "", INT_MAX),
      make_account(std::string(49, 's'), -1, std::string(49, 'u'), "pw", 0),
  };
  EXPECT_EQ(listing_of(list), block("mail.example.org", 110, "alice", 20) +
                                  block("", INT_MIN, "", INT_MAX) +
                                  block(std::string(49, 's'), -1, std::string(49, 'u'), 0));
}

TEST(write_listing, a_field_without_terminator_shows_its_50_bytes) {
  email_data account = make_account("", 1, "", "", 2);
  account.server.fill('s');
  account.user.fill('u');
  EXPECT_EQ(listing_of({account}), block(std::string(50, 's'), 1, std::string(50, 'u'), 2));
}

// The listing goes out in blocks of 64 KiB; accounts that straddle a block's end must come
// out whole and in order.
TEST(write_listing, a_long_list_comes_out_whole_across_blocks) {
  std::vector<email_data> list;
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    const std::string server = "host" + std::to_string(i) + ".example";
    list.push_back(
        make_account(server, i, std::string(static_cast<std::size_t>(i % 50), 'u'), "pw", -i));
    expected += block(server, i, std::string(static_cast<std::size_t>(i % 50), 'u'), -i);
  }
  ASSERT_GT(expected.size(), 3u * 64 * 1024);
  EXPECT_EQ(listing_of(list), expected);
}

}  // namespace
