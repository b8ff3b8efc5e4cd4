#include <gtest/gtest.h>

#include "file_kind-win32.h"

namespace {

// What a run finds at the list's name decides whether it opens it. Wine shows no reparse
// point on a file (a Unix link to a file looks like the file), so the attributes that
// Windows gives are tried here as they come.
TEST(file_kind_test, only_a_plain_file_is_opened_and_only_a_missing_name_is_nothing) {
  constexpr DWORD none = INVALID_FILE_ATTRIBUTES;
  const struct {
    const char* name;
    DWORD attributes;
    DWORD error;
    file_kind kind;
  } cases[] = {
      {"normal", FILE_ATTRIBUTE_NORMAL, 0, file_kind::plain_file},
      {"archive", FILE_ATTRIBUTE_ARCHIVE, 0, file_kind::plain_file},
      {"read-only, hidden, system",
       FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, 0,
       file_kind::plain_file},
      {"compressed, sparse, not indexed",
       FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED,
       0, file_kind::plain_file},
      {"symbolic link to a file", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE, 0,
       file_kind::other},
      {"reparse point alone", FILE_ATTRIBUTE_REPARSE_POINT, 0, file_kind::other},
      {"junction", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, 0, file_kind::other},
      {"folder", FILE_ATTRIBUTE_DIRECTORY, 0, file_kind::other},
      {"device", FILE_ATTRIBUTE_DEVICE, 0, file_kind::other},
      {"no such file", none, ERROR_FILE_NOT_FOUND, file_kind::none},
      {"no such folder on the way", none, ERROR_PATH_NOT_FOUND, file_kind::none},
      {"access denied", none, ERROR_ACCESS_DENIED, file_kind::unknown},
      {"bad name", none, ERROR_INVALID_NAME, file_kind::unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kind_by_attributes(c.attributes, c.error), c.kind) << c.name;
  }
}

}  // namespace
