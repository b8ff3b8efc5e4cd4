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

// A name may hold any byte but zero. A terminal takes control characters for commands (an
// escape sequence can set its title or clear it), so it gets '?' for each; a pipe or a file
// gets the name as stored. Bytes from 32 to 126, and above 127, are text to either. Every
// byte but zero is in one of the names. (0xD6 is left out: scrambled, it would be zero.)
TEST(write_listing, a_terminal_gets_a_question_mark_for_each_control_character) {
  const struct {
    std::string stored, on_terminal;
  } names[] = {
      {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15"
       "\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x7f",
       "????????????????????????????????"},
      {" !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOP",
       " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOP"},
      {"QRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~",
       "QRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"},
      {"\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f\x90\x91\x92\x93\x94"
       "\x95\x96\x97\x98\x99\x9a\x9b\x9c\x9d\x9e\x9f\xa0\xa1\xa2\xa3\xa4\xa5\xa6\xa7\xa8\xa9"
       "\xaa\xab\xac\xad\xae\xaf\xb0",
       "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f\x90\x91\x92\x93\x94"
       "\x95\x96\x97\x98\x99\x9a\x9b\x9c\x9d\x9e\x9f\xa0\xa1\xa2\xa3\xa4\xa5\xa6\xa7\xa8\xa9"
       "\xaa\xab\xac\xad\xae\xaf\xb0"},
      {"\xb1\xb2\xb3\xb4\xb5\xb6\xb7\xb8\xb9\xba\xbb\xbc\xbd\xbe\xbf\xc0\xc1\xc2\xc3\xc4\xc5"
       "\xc6\xc7\xc8\xc9\xca\xcb\xcc\xcd\xce\xcf\xd0\xd1\xd2\xd3\xd4\xd5\xd7\xd8\xd9\xda\xdb"
       "\xdc\xdd\xde\xdf\xe0\xe1\xe2",
       "\xb1\xb2\xb3\xb4\xb5\xb6\xb7\xb8\xb9\xba\xbb\xbc\xbd\xbe\xbf\xc0\xc1\xc2\xc3\xc4\xc5"
       "\xc6\xc7\xc8\xc9\xca\xcb\xcc\xcd\xce\xcf\xd0\xd1\xd2\xd3\xd4\xd5\xd7\xd8\xd9\xda\xdb"
       "\xdc\xdd\xde\xdf\xe0\xe1\xe2"},
      {"\xe3\xe4\xe5\xe6\xe7\xe8\xe9\xea\xeb\xec\xed\xee\xef\xf0\xf1\xf2\xf3\xf4\xf5\xf6\xf7"
       "\xf8\xf9\xfa\xfb\xfc\xfd\xfe\xff",
       "\xe3\xe4\xe5\xe6\xe7\xe8\xe9\xea\xeb\xec\xed\xee\xef\xf0\xf1\xf2\xf3\xf4\xf5\xf6\xf7"
       "\xf8\xf9\xfa\xfb\xfc\xfd\xfe\xff"},
      {"\xff\x1b]0;owned\a\x1b[2J", "\xff?]0;owned??[2J"},
      {"tab\there, line\nend", "tab?here, line?end"},
  };
  std::vector<plain_account> accounts;
  std::string as_stored, as_shown;
  for (const auto& name : names) {
    accounts.push_back({name.stored, 1, name.stored, "pw", 2});
    as_stored += block(name.stored, 1, name.stored, 2);
    as_shown += block(name.on_terminal, 1, name.on_terminal, 2);
  }
  const std::string stored = encode_accounts(accounts);
  EXPECT_EQ(listing_of(stored, listing_form::as_stored), as_stored);
  EXPECT_EQ(listing_of(stored, listing_form::for_terminal), as_shown);
}

}  // namespace
