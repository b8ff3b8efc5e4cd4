/*
 * Gives the tests their scratch directories, whole-file reading and writing, and a second,
 * independent coder for the accounts file. The coder turns plain accounts into 158-byte records
 * and back, so that bytes the tool wrote can be decoded here and bytes made here can be fed to the
 * tool. A listener registered before main logs skipped tests, and the scratch_test fixture makes a
 * directory before each test and removes it after.
 */
#include "test_support.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace {

// Notes each test that skipped, and why, where ctest prints them after the run.
class skip_recorder : public ::testing::EmptyTestEventListener {
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    // The message arrives with the part result, before the test ends, so it is held until
    // OnTestEnd; of several skips in a test the last one is kept.
    if (result.skipped()) reason_ = result.message();
  }
  void OnTestEnd(const ::testing::TestInfo& info) override {
    if (info.result()->Skipped()) {
      // Opened for appending each time, so that lines of earlier tests stay.
      std::ofstream log(QUORVEXCFG_SKIP_LOG, std::ios::app);
      // Only the first line of the reason is logged; where there is no line end, find gives npos
      // and substr takes it whole.
      log << info.test_suite_name() << "." << info.name() << ": "
          << reason_.substr(0, reason_.find('\n')) << "\n";
    }
    // Otherwise a later test could be logged with this one's reason.
    reason_.clear();
  }
  std::string reason_;
};

// GoogleTest owns its listeners and deletes them at the end.
const bool skip_recorder_added = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new skip_recorder);
  // The value is of no use in itself: initialising the constant is what runs the lambda before
  // main.
  return true;
}();

}  // namespace

void scratch_test::SetUp() {
  // Comes before the directory is made, so that the mask holds for what the test creates from here
  // on.
  use_the_usual_file_mode_mask();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Names of parameterised tests contain slashes, which would be read as folders in the path.
  std::replace(name.begin(), name.end(), '/', '_');
  dir = make_scratch_directory(name);
  ASSERT_FALSE(dir.empty()) << "cannot make a scratch directory";
  // Made all the same, so that a fixture built on this one sets up inside it.
  if (const std::string why = why_scratch_tests_cannot_pass(); !why.empty()) GTEST_SKIP() << why;
}

void scratch_test::TearDown() {
  std::error_code ignored;
  // A test may have taken its own rights to the directory away, and without them its entries could
  // not be removed. Errors go into ignored, so clean-up never fails a test.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(dir, ignored);
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // The iterator gives entries in no particular order, and callers compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

int occurrence_in_trace(const std::string& trace, const std::string& call,
                        const std::string& text) {
  int occurrence = 0;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    // The space before and the bracket after keep "open" from matching "openat(". It also means
    // that a call at the very start of a line is not counted; something such as a process number
    // has to precede it.
    if (line.find(" " + call + "(") == std::string::npos) continue;
    ++occurrence;
    // With lines "7 open(a", "7 openat(b" and "7 open(b", asking for open and "b" gives 2: the
    // first open is counted though it lacks the text.
    if (line.find(text) != std::string::npos) return occurrence;
  }
  return 0;
}

bool is_temporary_name(const std::string& name) {
#ifdef _WIN32
  return name == "accounts.tmp";
#else
  const std::string start = "accounts.tmp-";
  // The prefix has 13 characters, so a match is exactly 29 long; the length is tested first, and
  // the digits are looked at from index 13 on.
  return name.size() == start.size() + 16 && name.starts_with(start) &&
         name.find_first_not_of("0123456789abcdef", start.size()) == std::string::npos;
#endif
}

std::string with_random_names_hidden(const std::string& text) {
  // Static, so the pattern is compiled once, on the first call.
  static const std::regex random_name(R"(accounts\.tmp-[0-9a-f]{16})");
  return std::regex_replace(text, random_name, "accounts.tmp-*");
}

std::vector<std::string> scratch_test::entries() const {
  return names_in(dir);
}

std::vector<std::string> scratch_test::entries_but_the_lock() const {
  std::vector<std::string> names = entries();
#ifdef _WIN32
  std::erase(names, "accounts.lock");
#endif
  return names;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string, so a test that must tell the two apart
  // has to check that the file exists.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed ASSERT returns from this function only; the calling test goes on, marked as failed.
  ASSERT_TRUE(out.good()) << path;
}

std::string field_string(const text_field& field) {
  return std::string(field_text(field));
}

std::string all_characters_from(int first, int count) {
  std::string text;
  // The counter is an int so that a range ending at 255 ends: a char would wrap round and never
  // reach the limit.
  for (int c = first; c < first + count; ++c) text += static_cast<char>(c);
  return text;
}

email_data make_account(std::string_view server, std::int32_t port, std::string_view user,
                        std::string_view password, std::int32_t limit) {
  email_data account;
  init_email_data(account);
  // string_view::copy writes no terminator and here stops one byte short of the field, so the last
  // byte, and those after a shorter text, stay as init_email_data left them.
  server.copy(account.server.data(), text_field_size - 1);
  account.port = port;
  user.copy(account.user.data(), text_field_size - 1);
  password.copy(account.password.data(), text_field_size - 1);
  account.limit = limit;
  return account;
}

std::ostream& operator<<(std::ostream& out, const plain_account& a) {
  return out << "{" << a.server << ", " << a.port << ", " << a.user << ", " << a.password << ", "
             << a.limit << "}";
}

namespace {

constexpr unsigned char offset = 42;  // quorvexcfg-accounts(5)'s text offset

// A plain char may be signed, and a byte above 127 would then enter the sums and shifts below as a
// negative number.
unsigned char byte(char c) {
  return static_cast<unsigned char>(c);
}

void put_integer(std::string& out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  // Low byte first: 110 becomes 6E 00 00 00, and -1 becomes four FF bytes.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

std::int32_t get_integer(const std::string& bytes, std::size_t at) {
  std::uint32_t bits = 0;
  // The bits are gathered unsigned, since shifting a byte of 0x80 or more by 24 would not fit a
  // signed int.
  for (std::size_t i = 0; i < 4; ++i) bits |= std::uint32_t{byte(bytes[at + i])} << (8 * i);
  return static_cast<std::int32_t>(bits);
}

template <class next_filler>
std::string padded(std::string text, next_filler& filler) {
  // The zero comes before the filler: "alice" takes 5 bytes, 1 zero and 44 of filler. A text of 49
  // gets no filler, and a longer one would make the field exceed 50 bytes and shift all that
  // follows, so callers keep to 49.
  text += '\0';
  while (text.size() < 50) text += filler();
  return text;
}

std::string text_at(const std::string& bytes, std::size_t at) {
  const std::string field = bytes.substr(at, 50);
  // A field without a zero byte is taken whole, as find then gives npos.
  return field.substr(0, field.find('\0'));
}

// Scrambles as quorvexcfg-accounts(5) says, calling start_record before each record and filler for
// each filler byte.
template <class record_start, class next_filler>
std::string encode_with(const std::vector<plain_account>& accounts, record_start start_record,
                        next_filler filler) {
  std::string out;
  for (const plain_account& a : accounts) {
    start_record();
    std::string server = a.server, user = a.user, password = a.password;
    if (user.empty() && !password.empty()) {
      ADD_FAILURE() << "no account the tool stores has a password and an empty user name: " << a;
    }
    for (std::size_t i = 0; i < password.size() && !user.empty(); ++i) {
      // The plain user name is the key, repeated over the password, and sums wrap at 256: 'p'
      // (0x70) under 'u' (0x75) is stored as 0xE5. The loop's test for an empty user also keeps
      // the remainder from dividing by zero.
      password[i] = static_cast<char>(byte(password[i]) + byte(a.user[i % a.user.size()]));
    }
    for (char& c : user) c = static_cast<char>(byte(c) + offset);
    for (char& c : server) c = static_cast<char>(byte(c) + offset);
    // The filler is drawn for user, password and then server, although server is written first.
    // Another order would give other filler bytes and break comparisons byte for byte.
    user = padded(user, filler);
    password = padded(password, filler);
    server = padded(server, filler);
    out += server;
    // The record is server at 0, port at 50, user at 54, password at 104 and limit at 154, 158
    // bytes in all.
    put_integer(out, a.port);
    out += user + password;
    put_integer(out, a.limit);
  }
  return out;
}

}  // namespace

std::string encode_accounts(const std::vector<plain_account>& accounts) {
  int count = 0;
  // The count runs on across fields and records, from 32 to 125 and round again, so neighbouring
  // filler bytes differ.
  return encode_with(
      accounts, [] {}, [&count] { return static_cast<char>(32 + count++ % 94); });
}

std::string encode_accounts_in_second(const std::vector<plain_account>& accounts, unsigned second) {
  // Seeding anew for each record makes the filler of all records start from the same numbers.
  return encode_with(
      accounts, [second] { std::srand(second); },
      [] { return static_cast<char>(std::rand() % 94 + 32); });
}

std::string encode_with_full_names(const plain_account& account, char server_letter,
                                   char user_letter) {
  std::string bytes = encode_accounts({account});
  // All 50 bytes are replaced, the terminating zero and the filler included; the password stays
  // scrambled with account.user, not with the new letters.
  bytes.replace(0, 50, 50, static_cast<char>(byte(server_letter) + offset));  // server
  bytes.replace(54, 50, 50, static_cast<char>(byte(user_letter) + offset));   // user
  return bytes;
}

std::vector<plain_account> decode_accounts(const std::string& bytes) {
  std::vector<plain_account> accounts;
  // A tail shorter than a record is left out.
  for (std::size_t at = 0; at + 158 <= bytes.size(); at += 158) {
    plain_account a{text_at(bytes, at), get_integer(bytes, at + 50), text_at(bytes, at + 54),
                    text_at(bytes, at + 104), get_integer(bytes, at + 154)};
    // The user is restored before the password, whose key is the plain user name.
    for (char& c : a.user) c = static_cast<char>(byte(c) - offset);
    for (char& c : a.server) c = static_cast<char>(byte(c) - offset);
    // A password without a user name (only a broken file has one) stays as it is stored.
    for (std::size_t i = 0; i < a.password.size() && !a.user.empty(); ++i) {
      a.password[i] = static_cast<char>(byte(a.password[i]) - byte(a.user[i % a.user.size()]));
    }
    accounts.push_back(a);
  }
  return accounts;
}

std::vector<stored_record> records_of(const std::string& stored) {
  // The division rounds down, so bytes of a part record at the end are dropped.
  std::vector<stored_record> records(stored.size() / record_size);
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::memcpy(records[i].data(), stored.data() + i * record_size, record_size);
  }
  return records;
}

std::string written_by(const std::function<void(std::FILE*)>& write) {
  std::FILE* out = std::tmpfile();
  EXPECT_NE(out, nullptr);
  // EXPECT does not return, and ASSERT cannot be used in a function that returns a value, so the
  // null stream is left here by hand.
  if (out == nullptr) return {};
  write(out);
  // Asked before rewind, which clears the error mark. The position is also taken before it, as it
  // gives the length written.
  EXPECT_FALSE(std::ferror(out));
  std::string text(static_cast<std::size_t>(std::ftell(out)), '\0');
  std::rewind(out);
  EXPECT_EQ(std::fread(text.data(), 1, text.size(), out), text.size());
  std::fclose(out);
  return text;
}

std::vector<plain_account> numbered_accounts(int count) {
  std::vector<plain_account> accounts;
  for (int i = 0; i < count; ++i) {
    // The number is in both the server and the limit, so a lost, doubled or misplaced account
    // shows.
    accounts.push_back({"host" + std::to_string(i) + ".example", 110, "user", "pw", i});
  }
  return accounts;
}

std::string listing(const std::vector<plain_account>& accounts) {
  std::string out;
  for (const plain_account& a : accounts) {
    out += "Server: " + a.server + "\nPort: " + std::to_string(a.port) + "\nUser: " + a.user +
           "\nLimit: " + std::to_string(a.limit) + "\n\n";
  }
  return out;
}

std::string console_text(const std::string& text) {
#ifdef _WIN32
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
#else
  return text;
#endif
}

run_result run_tool(const fs::path& dir, const std::vector<std::string>& args,
                    const run_options& options) {
  running_tool tool = start_tool(dir, args, options);
  return finish_tool(tool);
}
