#include "listing.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "test_support.h"

namespace {

// The listing of stored records, given as the file's bytes, as show prints it.
std::string listing_of(const std::string& stored, listing_form form = listing_form::as_stored) {
  EXPECT_EQ(stored.size() % record_size, 0u);
  std::vector<stored_record> records(stored.size() / record_size);
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::memcpy(records[i].data(), stored.data() + i * record_size, record_size);
  }
  std::FILE* out = std::tmpfile();
  EXPECT_NE(out, nullptr);
  write_listing(records, form, out);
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

TEST(write_listing, no_records_write_nothing) {
  EXPECT_EQ(listing_of(""), "");
}

TEST(write_listing, gives_four_lines_and_an_empty_one_per_account_without_password) {
  const std::string stored = encode_accounts({
      {"mail.example.org", 110, "alice", "secret", 20},
      {"", INT_MIN, "", "", INT_MAX},
      {std::string(49, 's'), -1, std::string(49, 'u'), "pw", 0},
  });
  EXPECT_EQ(listing_of(stored), block("mail.example.org", 110, "alice", 20) +
                                    block("", INT_MIN, "", INT_MAX) +
                                    block(std::string(49, 's'), -1, std::string(49, 'u'), 0));
}

// Broken records: a field with no zero byte shows its 50 bytes; a stored byte 0x2A restores
// to a zero, where the shown text ends, as it does in the restored record.
TEST(write_listing, shows_a_broken_field_as_its_restored_record_holds_it) {
  std::string stored = encode_with_full_names({"", 1, "", "", 2}, 's', 'u');
  EXPECT_EQ(listing_of(stored), block(std::string(50, 's'), 1, std::string(50, 'u'), 2));
  stored[3] = text_offset;
  stored[user_offset] = text_offset;
  EXPECT_EQ(listing_of(stored), block("sss", 1, "", 2));
}

// The listing goes out in blocks of 64 KiB; accounts that straddle a block's end must come
// out whole and in order.
TEST(write_listing, a_long_list_comes_out_whole_across_blocks) {
  std::vector<plain_account> accounts;
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    const std::string server = "host" + std::to_string(i) + ".example";
    const std::string user(static_cast<std::size_t>(i % 49 + 1), 'u');
    accounts.push_back({server, i, user, "pw", -i});
    expected += block(server, i, user, -i);
  }
  ASSERT_GT(expected.size(), 3u * 64 * 1024);
  EXPECT_EQ(listing_of(encode_accounts(accounts)), expected);
}

}  // namespace

namespace {

// A name may hold any byte but zero. A terminal takes control characters for commands (an
// escape sequence can set its title or clear it), so it gets '?' for each; a pipe or a file
// gets the name as stored. Bytes from 32 to 126, and above 127, are text to either. (0xD6
// is left out: scrambled, it would be zero.)
TEST(write_listing, a_terminal_gets_a_question_mark_for_each_control_character) {
  std::string every_byte;
  for (int c = 1; c < 256; ++c) {
    if (c != 0xD6) every_byte += static_cast<char>(c);
  }
  every_byte += "\x1b]0;owned\a\x1b[2J";
  std::vector<plain_account> accounts;
  std::string as_shown;
  for (std::size_t at = 0; at < every_byte.size(); at += 98) {
    const std::string server = every_byte.substr(at, 49);
    const std::string user = at + 49 < every_byte.size() ? every_byte.substr(at + 49, 49) : "";
    accounts.push_back({server, 1, user, "pw", 2});
    std::string shown_server = server, shown_user = user;
    for (std::string* name : {&shown_server, &shown_user}) {
      for (char& c : *name) {
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
      }
    }
    as_shown += block(shown_server, 1, shown_user, 2);
  }
  const std::string stored = encode_accounts(accounts);
  EXPECT_EQ(listing_of(stored, listing_form::as_stored), listing(accounts));
  EXPECT_EQ(listing_of(stored, listing_form::for_terminal), as_shown);
  EXPECT_NE(as_shown.find("\xff?]0;owned??[2J\nLimit"), std::string::npos);
}

}  // namespace
