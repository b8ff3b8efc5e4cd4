// The file format's test vectors (doc/accounts-vectors.txt), read both ways by the tool's own
// code: each record's values scrambled with its filler give its bytes, its bytes read back
// as its values, and each list reads as its accounts. So the vectors that other readers and
// writers check themselves against cannot drift from what the tool does.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iomanip>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "scrambling.h"
#include "stored_list.h"
#include "test_support.h"

namespace {

struct record_vector {
  std::string title;
  plain_account account;
  unsigned seed = 0;
  std::string filler;
  std::string bytes;
};

struct list_vector {
  std::string title;
  std::string bytes;
  std::size_t count = 0;
  std::vector<plain_account> accounts;
};

struct vector_file {
  std::vector<record_vector> records;
  std::vector<list_vector> lists;
};

// Reads the values of a line, left to right, reporting what it cannot read.
struct line_reader {
  std::string_view rest;
  int line_number;

  void skip_blanks() {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  std::string word() {
    skip_blanks();
    const std::size_t end = std::min(rest.find(' '), rest.size());
    std::string taken(rest.substr(0, end));
    rest.remove_prefix(end);
    return taken;
  }
  std::int32_t number() {
    const std::string text = word();
    std::size_t used = 0;
    long long value = 0;
    try {
      value = std::stoll(text, &used);
    } catch (const std::exception&) {
    }
    if (text.empty() || used != text.size() || value < INT32_MIN || value > INT32_MAX) {
      ADD_FAILURE() << "line " << line_number << ": not a 32-bit number: " << text;
    }
    return static_cast<std::int32_t>(value);
  }
  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // Two upper-case hexadecimal digits at the front of rest, as a byte.
  char hex_byte() {
    if (rest.size() < 2 || hex_digit(rest[0]) < 0 || hex_digit(rest[1]) < 0) {
      ADD_FAILURE() << "line " << line_number << ": not a hexadecimal byte: " << rest;
      rest = {};
      return 0;
    }
    const auto value = static_cast<char>(hex_digit(rest[0]) * 16 + hex_digit(rest[1]));
    rest.remove_prefix(2);
    return value;
  }
  // Text in double quotes, \xHH for a byte.
  std::string quoted() {
    skip_blanks();
    std::string text;
    if (rest.empty() || rest.front() != '"') {
      ADD_FAILURE() << "line " << line_number << ": no quoted text at: " << rest;
      return text;
    }
    rest.remove_prefix(1);
    while (!rest.empty() && rest.front() != '"') {
      if (rest.starts_with("\\x")) {
        rest.remove_prefix(2);
        text += hex_byte();
      } else {
        text += rest.front();
        rest.remove_prefix(1);
      }
    }
    if (rest.empty()) ADD_FAILURE() << "line " << line_number << ": quoted text not closed";
    if (!rest.empty()) rest.remove_prefix(1);
    return text;
  }
  // A line of hexadecimal bytes after its offset, which must be where bytes has got to.
  void hex_line(std::string& bytes) {
    const std::string offset = word();
    if (offset != (std::ostringstream() << std::uppercase << std::hex << std::setw(4)
                                        << std::setfill('0') << bytes.size())
                      .str()) {
      ADD_FAILURE() << "line " << line_number << ": offset " << offset << " where " << bytes.size()
                    << " bytes are read";
    }
    for (skip_blanks(); !rest.empty(); skip_blanks()) bytes += hex_byte();
  }
  void at_end() {
    skip_blanks();
    if (!rest.empty()) ADD_FAILURE() << "line " << line_number << ": left over: " << rest;
  }
};

vector_file read_vectors(const std::string& path) {
  vector_file vectors;
  std::istringstream text(read_file(path));
  std::string line;
  enum class block { none, record, list } in_block = block::none;
  std::string* hex_target = nullptr;  // where a line of hexadecimal bytes goes
  int line_number = 0;
  while (std::getline(text, line)) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();  // the zip's copy ends lines so
    if (line.empty() || line.front() == '#') continue;
    line_reader in{line, line_number};
    if (line.front() == ' ') {
      if (hex_target == nullptr) ADD_FAILURE() << "line " << line_number << ": bytes of nothing";
      if (hex_target != nullptr) in.hex_line(*hex_target);
      continue;
    }
    hex_target = nullptr;
    const std::string key = in.word();
    in.skip_blanks();
    if (key == "record") {
      in_block = block::record;
      vectors.records.push_back({std::string(in.rest), {}, 0, {}, {}});
      continue;
    }
    if (key == "list") {
      in_block = block::list;
      vectors.lists.push_back({std::string(in.rest), {}, 0, {}});
      continue;
    }
    if (in_block == block::record) {
      record_vector& record = vectors.records.back();
      plain_account& a = record.account;
      if (key == "server") {
        a.server = in.quoted();
      } else if (key == "port") {
        a.port = in.number();
      } else if (key == "user") {
        a.user = in.quoted();
      } else if (key == "password") {
        a.password = in.quoted();
      } else if (key == "limit") {
        a.limit = in.number();
      } else if (key == "seed") {
        record.seed = static_cast<unsigned>(in.number());
      } else if (key == "filler") {
        hex_target = &record.filler;
      } else if (key == "bytes") {
        hex_target = &record.bytes;
      } else {
        ADD_FAILURE() << "line " << line_number << ": no such key in a record: " << key;
      }
    } else if (in_block == block::list) {
      list_vector& list = vectors.lists.back();
      if (key == "bytes") {
        hex_target = &list.bytes;
      } else if (key == "count") {
        list.count = static_cast<std::size_t>(in.number());
      } else if (key == "account") {
        plain_account& a = list.accounts.emplace_back();
        a.server = in.quoted();
        a.port = in.number();
        a.user = in.quoted();
        a.password = in.quoted();
        a.limit = in.number();
      } else {
        ADD_FAILURE() << "line " << line_number << ": no such key in a list: " << key;
      }
    } else {
      ADD_FAILURE() << "line " << line_number << ": " << key << " before any record or list";
    }
    in.at_end();
  }
  return vectors;
}

const vector_file& vectors() {
  static const vector_file read = read_vectors(QUORVEXCFG_VECTORS);
  return read;
}

// What the tool's reader makes of a record's bytes, as plain values.
plain_account read_back(const stored_record& stored) {
  const email_data account = restore_record(stored);
  return {std::string(field_text(account.server)), account.port,
          std::string(field_text(account.user)), std::string(field_text(account.password)),
          account.limit};
}

stored_record as_record(const std::string& bytes) {
  stored_record record{};
  EXPECT_EQ(bytes.size(), record_size);
  bytes.copy(record.data(), record_size);
  return record;
}

TEST(vectors, the_file_reads_as_records_and_lists) {
  const vector_file& read = vectors();
  EXPECT_FALSE(read.records.empty());
  EXPECT_FALSE(read.lists.empty());
  for (const record_vector& record : read.records) {
    SCOPED_TRACE(record.title);
    EXPECT_EQ(record.bytes.size(), record_size);
    EXPECT_LE(record.filler.size(), max_filler);
  }
  for (const list_vector& list : read.lists) {
    SCOPED_TRACE(list.title);
    EXPECT_EQ(list.accounts.size(), list.count);
  }
}

TEST(vectors, each_record_is_its_values_scrambled_with_its_filler) {
  for (const record_vector& record : vectors().records) {
    SCOPED_TRACE(record.title);
    const plain_account& a = record.account;
    const email_data account = make_account(a.server, a.port, a.user, a.password, a.limit);
    // The values are ones that add takes.
    EXPECT_TRUE(survives_scrambling(account));
    // Only the filler given may go into the record: the rest of the draw is 0xFF, which no
    // filler byte is.
    filler_bytes filler;
    filler.fill('\xFF');
    record.filler.copy(filler.data(), filler.size());
    EXPECT_EQ(scramble_record(account, filler), as_record(record.bytes));
  }
}

TEST(vectors, each_record_reads_back_as_its_values) {
  for (const record_vector& record : vectors().records) {
    SCOPED_TRACE(record.title);
    EXPECT_EQ(read_back(as_record(record.bytes)), record.account);
  }
}

#ifndef _WIN32
// The filler of a seed is what the GNU C library's rand draws; Windows' C library draws
// other numbers from the same seed, so there the filler given is all that is checked.
TEST(vectors, each_seed_draws_the_filler_given) {
  for (const record_vector& record : vectors().records) {
    SCOPED_TRACE(record.title);
    const filler_bytes drawn = draw_filler(record.seed);
    EXPECT_EQ(std::string(drawn.data(), record.filler.size()), record.filler);
  }
}
#endif

class vector_lists : public scratch_test {};

TEST_F(vector_lists, each_reads_as_its_accounts) {
  for (const list_vector& list : vectors().lists) {
    SCOPED_TRACE(list.title);
    write_file(accounts(), list.bytes);
    std::vector<stored_record> stored;
    ASSERT_TRUE(load_stored(accounts().string().c_str(), stored));
    std::vector<plain_account> read;
    for (const stored_record& record : stored) read.push_back(read_back(record));
    EXPECT_EQ(read, list.accounts);
  }
}

}  // namespace
