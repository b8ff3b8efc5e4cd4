#include "listing.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "test_support.h"

namespace {

// The listing of stored records, given as the file's bytes, as show prints it.
std::string listing_of(const std::string& stored, listing_form form = listing_form::as_stored) {
  EXPECT_EQ(stored.size() % record_size, 0u);
  const std::vector<stored_record> records = records_of(stored);
  return written_by([&](std::FILE* out) { write_listing(records, form, out); });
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

// A name may hold any byte but zero. The Windows console takes control characters for
// commands (an escape sequence can set its title or clear it), so it gets '?' for each; a
// pipe or a file gets the name as stored. Bytes from 32 to 126, and above 127, are text to
// either. Every byte but zero is in one of the names. (0xD6 is left out: scrambled, it would
// be zero.)
TEST(write_listing, a_console_gets_a_question_mark_for_each_control_character) {
  const struct {
    std::string stored, on_console;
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
    as_shown += block(name.on_console, 1, name.on_console, 2);
  }
  const std::string stored = encode_accounts(accounts);
  EXPECT_EQ(listing_of(stored, listing_form::as_stored), as_stored);
  EXPECT_EQ(listing_of(stored, listing_form::for_console), as_shown);
}

// Hidden characters: the format characters (bidi controls, zero-width characters, tags) and
// the other default-ignorable code points (the combining grapheme joiner, the Hangul
// fillers, the Khmer inherent vowels, the variation selectors, the unassigned places kept
// for more of them), the ends of ranges, and their neighbours that are printable characters
// of other kinds.
TEST(is_hidden_character, takes_the_format_characters_and_default_ignorables_and_no_other) {
  const char32_t hidden[] = {0x00AD, 0x0600, 0x0605, 0x061C, 0x06DD, 0x070F, 0x0890, 0x0891, 0x08E2,
                             0x180E, 0x200B, 0x200C, 0x200D, 0x200E, 0x200F, 0x202A, 0x202E, 0x2060,
                             0x2064, 0x2066, 0x2069, 0x206F, 0xFEFF, 0xFFF9, 0xFFFB, 0x110BD,
                             0x110CD, 0x13430, 0x1343F, 0x1BCA0, 0x1BCA3, 0x1D173, 0x1D17A, 0xE0001,
                             0xE0020, 0xE0041, 0xE007F,
                             // default-ignorable, not format characters
                             0x034F, 0x115F, 0x1160, 0x17B4, 0x17B5, 0x180B, 0x180D, 0x180F, 0x2065,
                             0x3164, 0xFE00, 0xFE0F, 0xFFA0, 0xFFF0, 0xFFF8, 0xE0000, 0xE0002,
                             0xE0080, 0xE0100, 0xE01EF, 0xE01F0, 0xE0FFF};
  const char32_t other[] = {0x0000,  0x0041,  0x00AC,  0x00AE,  0x034E,  0x0350,  0x05FF,
                            0x0606,  0x061B,  0x061D,  0x115E,  0x1161,  0x17B3,  0x17B6,
                            0x180A,  0x1810,  0x200A,  0x2010,  0x2028,  0x2029,  0x2070,
                            0x202F,  0x3163,  0x3165,  0xFDFF,  0xFE10,  0xFEFE,  0xFF9F,
                            0xFFA1,  0xFFEF,  0xFFFC,  0xFFFD,  0x110BE, 0x1342F, 0x13440,
                            0x1D172, 0x1D17B, 0x1F600, 0xDFFFF, 0xE1000, 0x10FFFF};
  for (const char32_t c : hidden)
    EXPECT_TRUE(is_hidden_character(c)) << std::hex << static_cast<std::uint32_t>(c);
  for (const char32_t c : other)
    EXPECT_FALSE(is_hidden_character(c)) << std::hex << static_cast<std::uint32_t>(c);
}

#ifndef _WIN32
// The character set of LC_CTYPE for the calling thread, for as long as it lives.
class thread_character_set {
 public:
  explicit thread_character_set(const char* name)
      : locale_(newlocale(LC_CTYPE_MASK, name, nullptr)),
        previous_(locale_ != nullptr ? uselocale(locale_) : nullptr) {}
  ~thread_character_set() {
    if (locale_ == nullptr) return;
    uselocale(previous_);
    freelocale(locale_);
  }
  thread_character_set(const thread_character_set&) = delete;
  thread_character_set& operator=(const thread_character_set&) = delete;
  bool loaded() const { return locale_ != nullptr; }

 private:
  locale_t locale_;
  locale_t previous_;
};

struct terminal_case {
  const char* what;
  std::string text;
  std::string in_utf8;  // as a terminal in a UTF-8 locale is sent it
  std::string in_c;     // and one in the C locale
};

const terminal_case terminal_cases[] = {
    {"ASCII text", "mail.example.org:110 ~!", "mail.example.org:110 ~!", "mail.example.org:110 ~!"},
    {"C0 controls and DEL", "\x1b]0;x\a\x1b[2J\n\x7f", "?]0;x??[2J??", "?]0;x??[2J??"},
    {"CSI as a C1 control in UTF-8",
     "\xc2\x9b"
     "2J\xc2\x9bH",
     "?2J?H", "??2J??H"},
    {"the first and last C1 control", "\xc2\x80\xc2\x9f", "??", "????"},
    {"a raw C1 byte", "x\x9by", "x?y", "x?y"},
    {"right-to-left override", "gro\xe2\x80\xaegpj", "gro?gpj", "gro???gpj"},
    {"zero width space", "x\xe2\x80\x8by", "x?y", "x???y"},
    {"Arabic letter mark", "\xd8\x9c", "?", "??"},
    {"byte order mark", "\xef\xbb\xbfx", "?x", "???x"},
    {"a tag character", "x\xf3\xa0\x81\x81", "x?", "x????"},
    {"a broken sequence", "\xe2\x28\xa1", "?(?", "?(?"},
    {"a sequence cut short at the end", "ok\xe2\x82", "ok?", "ok??"},
    {"the first byte of a sequence at the end", "ab\xe2", "ab?", "ab?"},
    {"an emoji cut short", "x\xf0\x9f\x98", "x?", "x???"},
    {"a broken sequence, then one cut short", "\xe2\x28\xe2\x80", "?(?", "?(??"},
    {"a sequence cut short inside the text", "a\xe2\x80\x62", "a??b", "a??b"},
    {"a longer form than needed", "\xc0\xaf\xe0\x80\xaf", "?????", "?????"},
    {"a surrogate", "\xed\xa0\x80", "???", "???"},
    // The C library reads the old longer forms beyond U+10FFFF as characters, none printable.
    {"beyond U+10FFFF", "\xf4\x90\x80\x80\xf8\x88\x80\x80\x80", "??", "?????????"},
    {"line separator", "x\xe2\x80\xa8y", "x?y", "x???y"},
    {"e acute", "caf\xc3\xa9", "caf\xc3\xa9", "caf??"},
    {"e and a combining acute", "cafe\xcc\x81", "cafe\xcc\x81", "cafe??"},
    {"Cyrillic", "\xd0\xbf\xd0\xbe\xd1\x87\xd1\x82\xd0\xb0",
     "\xd0\xbf\xd0\xbe\xd1\x87\xd1\x82\xd0\xb0", "??????????"},
    {"an emoji", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", "????"},
    {"no-break space", "x\xc2\xa0y", "x\xc2\xa0y", "x??y"},
    {"combining grapheme joiner", "a\xcd\x8f\x62", "a?b", "a??b"},
    {"Hangul filler", "\xe3\x85\xa4x", "?x", "???x"},
    {"an emoji and its variation selector", "\xe2\x9d\xa4\xef\xb8\x8f", "\xe2\x9d\xa4?", "??????"},
    {"a supplementary variation selector", "x\xf3\xa0\x84\x80", "x?", "x????"},
    {"an unassigned default-ignorable place", "x\xf3\xa0\x87\xb0", "x?", "x????"},
};

std::string for_terminal(const std::string& text) {
  std::string out(text.size(), '\0');
  out.resize(static_cast<std::size_t>(put_for_terminal(text, out.data()) - out.data()));
  return out;
}

// One '?' for each character that is not printable or is hidden, for each byte that begins no
// valid character, and for a character cut short at the end; in the C locale each byte above
// 127 begins none.
TEST(put_for_terminal, shows_what_the_character_set_prints) {
  for (const bool utf8 : {true, false}) {
    const thread_character_set set(utf8 ? "C.UTF-8" : "C");
    ASSERT_TRUE(set.loaded()) << "C.UTF-8 comes with Debian's libc-bin";
    for (const terminal_case& row : terminal_cases) {
      EXPECT_EQ(for_terminal(row.text), utf8 ? row.in_utf8 : row.in_c)
          << row.what << (utf8 ? ", in C.UTF-8" : ", in C");
    }
  }
}

// Both names of every account are read so, and nothing but the names.
TEST(write_listing, a_terminal_gets_the_names_as_put_for_terminal_gives_them) {
  const thread_character_set set("C.UTF-8");
  ASSERT_TRUE(set.loaded());
  const std::string stored = encode_accounts({
      {"gro\xe2\x80\xaegpj", 110, "caf\xc3\xa9\x1b", "pw", 3},
      {"x\x9by", -1, "\xf0\x9f\x98\x80\xe2\x80\x8b", "", 0},
      {"ab\xe2\x80", 1, "a\xcd\x8f\x62", "pw", 2},
  });
  EXPECT_EQ(listing_of(stored, listing_form::for_terminal),
            block("gro?gpj", 110, "caf\xc3\xa9?", 3) + block("x?y", -1, "\xf0\x9f\x98\x80?", 0) +
                block("ab?", 1, "a?b", 2));
}
#endif

}  // namespace
