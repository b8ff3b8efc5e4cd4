// Reading and writing whole lists the way the tool does (stored_list.h): the reader and the
// copier against the documented format.
#include "stored_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts_file.h"
#include "record_copier.h"
#include "record_reader.h"
#include "test_support.h"

namespace {

class store_test : public scratch_test {
 protected:
  std::vector<email_data> load() {
    std::vector<email_data> list;
    EXPECT_TRUE(load_list(accounts().string().c_str(), list));
    return list;
  }
  void store(const std::vector<email_data>& list) {
    ASSERT_TRUE(store_list(accounts().string().c_str(), list));
  }
};

std::vector<plain_account> plain(const std::vector<email_data>& list) {
  std::vector<plain_account> out;
  for (const email_data& a : list) {
    out.push_back(
        {field_string(a.server), a.port, field_string(a.user), field_string(a.password), a.limit});
  }
  return out;
}

const std::vector<plain_account> three_accounts = {
    {"mail.example.org", 110, "alice", "secret", 20},
    {"pop.example.net", 995, "bob", "a much longer password than the name", 0},
    {"imap.example.com", -1, "carol", "", -7},
};

TEST_F(store_test, a_missing_file_is_an_empty_list) {
  accounts_file file;
  ASSERT_EQ(open_accounts(accounts().string().c_str(), write_lock::none, {}, file),
            open_result::missing);
  record_reader reader{file};
  std::span<stored_record> records;
  EXPECT_EQ(read_data_from_file(reader, records), read_step::end);
  EXPECT_TRUE(records.empty());
  EXPECT_FALSE(fs::exists(accounts()));
}

TEST_F(store_test, an_empty_file_is_an_empty_list) {
  write_file(accounts(), "");
  EXPECT_TRUE(load().empty());
}

TEST_F(store_test, loads_the_documented_format_in_file_order) {
  write_file(accounts(), encode_accounts(three_accounts));
  EXPECT_EQ(plain(load()), three_accounts);
}

// Every truncation of a two-record file: a tail keeps its record only when it holds all
// three text fields, and then its limit has the bytes that are there.
TEST_F(store_test, every_truncation_loads_whole_records_and_long_tails) {
  const std::string whole = encode_accounts({three_accounts[0], three_accounts[1]});
  for (std::size_t size = 0; size <= whole.size(); ++size) {
    write_file(accounts(), whole.substr(0, size));
    const std::vector<plain_account> loaded = plain(load());
    const std::size_t tail = size % record_size;
    ASSERT_EQ(loaded.size(), size / record_size + (tail >= limit_offset ? 1 : 0)) << size;
    if (loaded.empty()) continue;
    plain_account expected = three_accounts[loaded.size() - 1];
    if (tail >= limit_offset) {
      const std::size_t kept_bits = (tail - limit_offset) * 8;
      expected.limit = kept_bits == 0
                           ? 0
                           : static_cast<std::int32_t>(static_cast<std::uint32_t>(expected.limit) &
                                                       ((std::uint64_t{1} << kept_bits) - 1));
    }
    EXPECT_EQ(loaded.back(), expected) << size;
  }
}

TEST_F(store_test, a_156_byte_tail_keeps_the_two_low_bytes_of_its_limit) {
  plain_account second = three_accounts[0];
  second.limit = 0x12345678;
  const std::string bytes = encode_accounts({three_accounts[1], second});
  write_file(accounts(), bytes.substr(0, record_size + 156));
  const auto loaded = load();
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[1].limit, 0x5678);
}

TEST_F(store_test, a_directory_in_place_of_the_file_cannot_be_read) {
  fs::create_directory(accounts());
  std::vector<email_data> list;
  EXPECT_FALSE(load_list(accounts().string().c_str(), list));
}

TEST_F(store_test, integers_are_little_endian_and_text_is_scrambled) {
  store({make_account("a", 110, "b", "c", -1)});
  const std::string bytes = read_file(accounts());
  ASSERT_EQ(bytes.size(), record_size);
  EXPECT_EQ(bytes.substr(port_offset, 4), std::string("\x6e\0\0\0", 4));
  EXPECT_EQ(bytes.substr(limit_offset, 4), "\xff\xff\xff\xff");
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 'a' + text_offset);
  EXPECT_EQ(static_cast<unsigned char>(bytes[user_offset]), 'b' + text_offset);
  EXPECT_EQ(static_cast<unsigned char>(bytes[password_offset]), 'c' + 'b');
  for (std::size_t at : {1u, 55u, 105u}) EXPECT_EQ(bytes[at], '\0') << at;
  EXPECT_EQ(decode_accounts(bytes), (std::vector<plain_account>{{"a", 110, "b", "c", -1}}));
}

// The whole file is what the documented scheme gives for the second in which it was
// stored, filler and all: srand(second) for every record, then rand() % 94 + 32 a byte.
TEST_F(store_test, every_filler_byte_is_what_the_c_library_draws_for_that_second) {
  const std::vector<plain_account> listed = {{"", 1, "", "", 0}, {"x", 2, "y", "z", 0}};
  const auto before = static_cast<unsigned>(std::time(nullptr));
  store({make_account("", 1, "", "", 0), make_account("x", 2, "y", "z", 0)});
  const auto after = static_cast<unsigned>(std::time(nullptr));
  const std::string bytes = read_file(accounts());
  EXPECT_TRUE(bytes == encode_accounts_in_second(listed, before) ||
              bytes == encode_accounts_in_second(listed, after));
}

TEST_F(store_test, storing_an_empty_list_leaves_an_empty_file) {
  write_file(accounts(), encode_accounts(three_accounts));
  store({});
  EXPECT_EQ(read_file(accounts()), "");
}

TEST_F(store_test, store_then_load_gives_back_every_value) {
  std::vector<email_data> list;
  for (int c = 1; c <= 127; c += 7) {
    const std::string text = all_characters_from(c, 49 - c % 40);
    list.push_back(make_account(text, c, text.substr(1) + "u", text.substr(2), -c));
  }
  list.push_back(make_account("", 0, "", "", 0));
  store(list);
  EXPECT_EQ(plain(load()), plain(list));
}

// A broken file may hold a field with no zero byte: it counts 50 characters long, and a
// store keeps it so.
TEST_F(store_test, a_field_without_terminator_is_read_as_50_characters) {
  write_file(accounts(), encode_with_full_names(three_accounts[0], 'a', 'b'));
  const auto first = load();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(field_text(first[0].server), std::string(50, 'a'));
  EXPECT_EQ(field_text(first[0].user), std::string(50, 'b'));
  store(first);
  EXPECT_EQ(plain(load()), plain(first));
}

}  // namespace
