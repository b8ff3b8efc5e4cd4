/*
 * Tests the ACL functions first on values alone, then against ACLs that the running kernel stores.
 * The value tests turn short text into entries with acl_of, or raw bytes into entries with
 * parse_acl, and compare the outcome as text through text_of, so a failure prints readable
 * entries. The kernel tests have setfacl write an ACL in a scratch folder, then read it by path
 * with getxattr or through the descriptor functions, so parsing is held against bytes that
 * encode_acl did not make. They skip where setfacl is absent or the file system takes no ACLs.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>

#include "acl-posix.h"
#include "acl_attributes-posix.h"
#include "acl_text.h"
#include "descriptor-posix.h"
#include "test_support.h"

namespace {

// The span borrows the string's bytes, so the string must outlive it. A temporary lives to the end
// of the full expression, which is long enough for parse_acl(bytes_of(...)).
std::span<const unsigned char> bytes_of(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

TEST(acl_form, is_the_kernel_s_little_endian_entries_after_a_version_word) {
  // An entry is a two-byte tag, two bytes of permissions and a four-byte id, low byte first: 6b 10
  // 00 00 is 0x106b, user 4203. The length is given, 4 + 5 * 8 = 44, because the zero bytes would
  // otherwise end the string early.
  const std::string bytes(
      "\x02\x00\x00\x00"                   // version 2
      "\x01\x00\x06\x00\xff\xff\xff\xff"   // user::rw-
      "\x02\x00\x04\x00\x6b\x10\x00\x00"   // user:4203:r--
      "\x04\x00\x00\x00\xff\xff\xff\xff"   // group::---
      "\x10\x00\x04\x00\xff\xff\xff\xff"   // mask::r--
      "\x20\x00\x00\x00\xff\xff\xff\xff",  // other::---
      44);
  const std::optional<acl> parsed = parse_acl(bytes_of(bytes));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(text_of(*parsed), "u::rw-,u:4203:r--,g::---,m::r--,o::---");
  // The way back must give the same bytes, with the all-ones id of the entries that name nobody.
  EXPECT_EQ(encode_acl(*parsed), bytes);
}

TEST(acl_form, anything_else_is_not_understood) {
  const std::string good = encode_acl(acl_of("u::rw-,g::r--,o::---"));
  // The good form is 4 + 3 * 8 = 28 bytes. In turn: nothing, a cut version word, a last entry one
  // byte short, version 1 in place of 2, and one byte left over after the last entry.
  for (const std::string& bad : {std::string(), good.substr(0, 3), good.substr(0, good.size() - 1),
                                 "\x01" + good.substr(1), good + "\x01"}) {
    EXPECT_FALSE(parse_acl(bytes_of(bad))) << bad.size() << " bytes";
  }
  EXPECT_TRUE(parse_acl(bytes_of(good.substr(0, 4))));  // no entries at all
}

// mode is what the creating call asks for, created the entries expected of the new file, and shown
// its permission bits, whose group digit is the mask's where there is a mask.
struct creation_case {
  const char* default_acl;
  mode_t mode;
  const char* created;
  mode_t shown;
};

// What the system gives a new file in a folder with a default ACL: the owner's and others'
// entries and the mask (or the owning group's) keep only what the mode allows.
TEST(acl_created_from, keeps_of_the_default_what_the_mode_allows) {
  // With a mask, the mode's group digit cuts the mask and leaves the group's entry alone: under
  // 0600, m::rwx becomes m::--- while g::r-x stays. In the last row r-x cut by 6 leaves m::r--, so
  // the bits show 0640 although 0660 was asked for.
  const creation_case cases[] = {
      {"u::rwx,g::rwx,o::---", 0660, "u::rw-,g::rw-,o::---", 0660},
      {"u::rwx,g::rwx,o::r-x", 0660, "u::rw-,g::rw-,o::---", 0660},
      {"u::rwx,g::rwx,o::---", 0600, "u::rw-,g::---,o::---", 0600},
      {"u::rwx,u:4203:rwx,g::r-x,m::rwx,o::r-x", 0660, "u::rw-,u:4203:rwx,g::r-x,m::rw-,o::---",
       0660},
      {"u::rwx,u:4203:rwx,g::r-x,m::rwx,o::r-x", 0600, "u::rw-,u:4203:rwx,g::r-x,m::---,o::---",
       0600},
      {"u::rwx,g::---,u:4203:r-x,m::r-x,o::---", 0660, "u::rw-,g::---,u:4203:r-x,m::r--,o::---",
       0640},
  };
  for (const creation_case& c : cases) {
    const acl created = acl_created_from(acl_of(c.default_acl), c.mode);
    EXPECT_EQ(text_of(created), c.created) << c.default_acl;
    EXPECT_EQ(mode_of_acl(created), c.shown) << c.default_acl;
  }
}

// Who reads a file of user 4201 and group 100 with these entries.
struct reader_case {
  // In the last two fields, others is what the o:: entry gives, and anyone_else is whether some
  // entry lets in anybody besides the owner.
  const char* entries;
  std::vector<uid_t> users_reading;
  std::vector<uid_t> users_not_reading;
  std::vector<gid_t> groups_reading;
  std::vector<gid_t> groups_not_reading;
  bool others;
  bool anyone_else;
};

// The owner is judged by the u:: entry alone, so under u::-w-,g::r-- user 4201 does not read. A
// mask of -w- takes reading from u:4203:r-- and g::r-- alike, but not from the owner. An entry
// such as u:4202:--- shuts out the user it names.
const reader_case reader_table[] = {
    {"u::rw-,g::---,o::---", {4201}, {4203}, {}, {100}, false, false},
    {"u::rw-,g::r--,o::---", {4201}, {4203}, {100}, {101}, false, true},
    {"u::rw-,g::---,o::r--", {4201}, {}, {}, {100}, true, true},
    {"u::-w-,g::r--,o::---", {}, {4201}, {100}, {}, false, true},
    {"u::rw-,u:4203:r--,g::---,m::r--,o::---", {4201, 4203}, {4202}, {}, {100}, false, true},
    {"u::rw-,u:4203:r--,g::r--,m::-w-,o::---", {4201}, {4203}, {}, {100}, false, false},
    {"u::rw-,u:4202:---,g::r--,g:200:r--,m::r--,o::---",
     {4201},
     {4202},
     {100, 200},
     {300},
     false,
     true},
};

TEST(acl_readers, are_those_an_entry_lets_read_as_far_as_the_mask_allows) {
  for (const reader_case& c : reader_table) {
    const file_access access{4201, 100, acl_of(c.entries)};
    // user_reads is given an id and no groups, so 4203 counts as not reading under g::r--, whether
    // or not that user belongs to group 100.
    for (const uid_t user : c.users_reading) EXPECT_TRUE(user_reads(access, user)) << c.entries;
    for (const uid_t user : c.users_not_reading) {
      EXPECT_FALSE(user_reads(access, user)) << c.entries;
    }
    for (const gid_t group : c.groups_reading) EXPECT_TRUE(group_reads(access, group)) << c.entries;
    for (const gid_t group : c.groups_not_reading) {
      EXPECT_FALSE(group_reads(access, group)) << c.entries;
    }
    EXPECT_EQ(others_read(access), c.others) << c.entries;
    EXPECT_EQ(anyone_else_reads(access), c.anyone_else) << c.entries;
  }
  // A bare mode becomes three entries with no mask, one for each digit: 6, 4 and 0.
  EXPECT_EQ(acl_of_mode(0640), acl_of("u::rw-,g::r--,o::---"));
}

TEST(acl_readers, a_group_is_given_something_by_its_own_or_a_named_entry) {
  // A mask of rw- is only a limit and grants nothing: g::--- stays empty under it.
  const file_access nothing{4201, 100, acl_of("u::rw-,g::---,u:4203:rw-,m::rw-,o::---")};
  EXPECT_FALSE(gives_group_anything(nothing, 100));
  // Any permission counts here, not just reading.
  const file_access owning{4201, 100, acl_of("u::rw-,g::-w-,m::rw-,o::---")};
  EXPECT_TRUE(gives_group_anything(owning, 100));
  const file_access named{4201, 100, acl_of("u::rw-,g::---,g:100:r--,m::r--,o::---")};
  EXPECT_TRUE(gives_group_anything(named, 100));
  // What matters is what the mask leaves: rw- under --- is nothing.
  const file_access masked{4201, 100, acl_of("u::rw-,g::rw-,m::---,o::---")};
  EXPECT_FALSE(gives_group_anything(masked, 100));
}

// The same rules as the system keeps them: setfacl writes an ACL, which the kernel's own
// attribute gives back in the form parsed here, and a file created in a folder with a default
// ACL gets what acl_created_from says, whatever the umask.
class kernel_acl_test : public scratch_test {
 protected:
  void SetUp() override {
    scratch_test::SetUp();
    // A fatal failure in the base's SetUp returns from that function only, so it has to be looked
    // for here before going on.
    if (HasFatalFailure()) return;
    if (!fs::exists(setfacl)) GTEST_SKIP() << "needs setfacl (apt-get install -y acl)";
  }

  // File names in args are relative to the scratch folder. A false result from a test's first call
  // is taken as a file system without ACLs.
  bool set_acl(const std::vector<std::string>& args) {
    run_options options;
    options.program = setfacl;
    return run_tool(dir, args, options).exit_status == 0;
  }

  // The test's own reading, by path.
  static acl_reading read_by_path(const fs::path& path, const char* attribute) {
    // Room for 127 entries (4 + 127 * 8 = 1020 bytes). A longer value makes getxattr fail with
    // ERANGE, which is reported as unknown.
    std::array<unsigned char, 1024> bytes;
    const ssize_t size = getxattr(path.c_str(), attribute, bytes.data(), bytes.size());
    if (size < 0) {
      // ENODATA means that the file has no such attribute, so its mode bits say everything;
      // another error says nothing about the ACL and must not pass for none.
      return {errno == ENODATA ? acl_reading::state::none : acl_reading::state::unknown, {}};
    }
    const std::optional<acl> parsed = parse_acl({bytes.data(), static_cast<std::size_t>(size)});
    if (!parsed) return {acl_reading::state::unknown, {}};
    return {acl_reading::state::present, *parsed};
  }

  const char* setfacl = "/usr/bin/setfacl";
};

TEST_F(kernel_acl_test, an_acl_set_is_read_back_as_parsed) {
  write_file(dir / "file", "");
  // Written in the order the kernel keeps: owner, named users, group, named groups, mask, others.
  // The text read back can then be compared whole.
  const std::string text = "u::rw-,u:4203:r--,g::---,g:4400:rw-,m::rw-,o::---";
  if (!set_acl({"--set", text, "file"})) GTEST_SKIP() << "no ACLs on this file system";
  const acl_reading read = read_by_path(dir / "file", access_acl_attribute);
  ASSERT_EQ(read.found, acl_reading::state::present);
  EXPECT_EQ(text_of(read.entries), text);
  struct stat status;
  ASSERT_EQ(stat((dir / "file").c_str(), &status), 0);
  // With an ACL the group digit of st_mode is the mask, so this file shows 0660 although g:: is
  // ---.
  EXPECT_EQ(status.st_mode & 0777, mode_of_acl(read.entries));
}

TEST_F(kernel_acl_test, a_file_created_under_a_default_acl_gets_what_it_gives) {
  const char* const defaults[] = {"u::rwx,g::rwx,o::---", "u::rwx,g::rwx,o::r-x",
                                  "u::rwx,u:4203:rwx,g::r-x,m::rwx,o::r-x",
                                  "u::rwx,g::---,u:4203:r-x,m::r-x,o::---"};
  int made = 0;
  for (const char* text : defaults) {
    const fs::path folder = dir / ("folder" + std::to_string(made++));
    fs::create_directory(folder);
    if (!set_acl({"-d", "--set", text, folder.filename().string()})) {
      GTEST_SKIP() << "no ACLs on this file system";
    }
    const acl_reading default_acl = read_by_path(folder, default_acl_attribute);
    ASSERT_EQ(default_acl.found, acl_reading::state::present) << text;
    // Had the umask counted, 0660 would have become 0600. It belongs to the whole process, so it
    // is put back before an assertion can leave the test.
    const mode_t mask = umask(077);
    const int fd = open((folder / "new").c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0660);
    umask(mask);
    ASSERT_GE(fd, 0);
    close(fd);
    // Worked out from the entries read back, not from text: the last default names its group
    // before user 4203, and the kernel keeps them the other way round. The mode must be the one
    // given to open.
    const acl expected = acl_created_from(default_acl.entries, 0660);
    acl_reading got = read_by_path(folder / "new", access_acl_attribute);
    struct stat status;
    ASSERT_EQ(stat((folder / "new").c_str(), &status), 0);
    // A default ACL of just the three basic entries leaves the new file with no ACL attribute, so
    // its entries are taken from its mode.
    if (got.found == acl_reading::state::none)
      got = {acl_reading::state::present, acl_of_mode(status.st_mode)};
    EXPECT_EQ(text_of(got.entries), text_of(expected)) << text;
    EXPECT_EQ(status.st_mode & 0777, mode_of_acl(expected)) << text;
  }
}

// Through descriptors: read as the kernel keeps it, copied onto another file exactly, taken
// away; a folder held only to look names up in is read through /proc.
TEST_F(kernel_acl_test, is_read_copied_and_taken_away_through_descriptors) {
  write_file(dir / "from", "");
  write_file(dir / "to", "");
  const std::string text = "u::rw-,u:4203:r--,g::r--,g:4400:rw-,m::rw-,o::---";
  if (!set_acl({"--set", text, "from"})) GTEST_SKIP() << "no ACLs on this file system";
  const descriptor from(open((dir / "from").c_str(), O_RDONLY | O_CLOEXEC));
  const descriptor to(open((dir / "to").c_str(), O_RDWR | O_CLOEXEC));
  const acl_reading read = read_acl(from.get(), access_acl_attribute);
  ASSERT_EQ(read.found, acl_reading::state::present);
  EXPECT_EQ(text_of(read.entries), text);
  EXPECT_EQ(read_acl(to.get(), access_acl_attribute).found, acl_reading::state::none);
  ASSERT_TRUE(set_access_acl(to.get(), read.entries));
  // Read by path, so that a mistake in read_acl cannot hide one in set_access_acl.
  EXPECT_EQ(text_of(read_by_path(dir / "to", access_acl_attribute).entries), text);
  struct stat status;
  ASSERT_EQ(stat((dir / "to").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0660u);
  ASSERT_TRUE(remove_access_acl(to.get()));
  EXPECT_EQ(read_by_path(dir / "to", access_acl_attribute).found, acl_reading::state::none);
  EXPECT_TRUE(remove_access_acl(to.get()));  // none to take away

  fs::create_directory(dir / "folder");
  // Asserted, not skipped: setfacl has already worked on this file system earlier in the test.
  ASSERT_TRUE(set_acl({"-d", "--set", "u::rwx,g::rwx,o::---", "folder"}));
  // fgetxattr refuses an O_PATH descriptor with EBADF, so this folder needs read_folder_acl.
  const descriptor folder(open((dir / "folder").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  const acl_reading folder_default = read_folder_acl(-1, folder.get(), default_acl_attribute);
  ASSERT_EQ(folder_default.found, acl_reading::state::present);
  EXPECT_EQ(text_of(folder_default.entries), "u::rwx,g::rwx,o::---");
  EXPECT_EQ(read_folder_acl(-1, folder.get(), access_acl_attribute).found,
            acl_reading::state::none);
}

// An ACL longer than the room first given for it is read at its own size.
TEST_F(kernel_acl_test, a_long_acl_is_read_whole) {
  write_file(dir / "file", "");
  std::string text = "u::rw-";
  for (int user = 5000; user < 5100; ++user) text += ",u:" + std::to_string(user) + ":r--";
  text += ",g::---,m::r--,o::---";
  if (!set_acl({"--set", text, "file"})) GTEST_SKIP() << "no ACLs on this file system";
  const descriptor file(open((dir / "file").c_str(), O_RDONLY | O_CLOEXEC));
  const acl_reading read = read_acl(file.get(), access_acl_attribute);
  ASSERT_EQ(read.found, acl_reading::state::present);
  // One owner, 100 named users, the group, the mask and others: 104 entries, or 4 + 104 * 8 = 836
  // bytes.
  EXPECT_EQ(read.entries.size(), 104u);
  EXPECT_EQ(text_of(read.entries), text);
}

}  // namespace
