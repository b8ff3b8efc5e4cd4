#include <gtest/gtest.h>

#include <string>

#include "piped_password-win32.h"

namespace {

// Which bytes from a pipe count as what was typed, on Windows, in the code page of 1252 that
// the suite runs in under Wine and in UTF-8, which Wine cannot be set to.
TEST(piped_password_test, bytes_beyond_ascii_are_exact_in_utf_8_alone_and_a_byte_order_mark_never) {
  constexpr unsigned western = 1252;
  const struct {
    std::string text;
    unsigned code_page;
    bool exact;
  } cases[] = {
      {"pw", western, true},
      {"pw", utf8_code_page, true},
      {"", utf8_code_page, true},
      {"p\x7fw", western, true},
      {"p\x80w", western, false},
      {"caf\xe9", western, false},
      {"gr\xc3\xbc\xc3\x9f", western, false},
      {"gr\xc3\xbc\xc3\x9f", utf8_code_page, true},
      {"\xef\xbb\xbfpw", western, false},
      {"\xef\xbb\xbfpw", utf8_code_page, false},
      {"\xef\xbb\xbf", utf8_code_page, false},
      {"pw\xef\xbb\xbf", utf8_code_page, true},  // only a leading one marks the text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_exact_from_pipe(c.text, c.code_page), c.exact)
        << testing::PrintToString(c.text) << " in " << c.code_page;
  }
}

}  // namespace
