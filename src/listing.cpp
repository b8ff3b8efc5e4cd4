#include "listing.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <memory>
#include <span>
#include <string_view>

#include "hidden_characters.h"

namespace {

// "Server: " + 50 + "\nPort: " + 11 + "\nUser: " + 50 + "\nLimit: " + 11 + "\n\n"
constexpr std::size_t longest_block = 154;
constexpr std::size_t block_size = 64 * 1024;

// A step of a name on its way to a terminal: the bytes of the text it takes, and whether
// they go as they are or as one '?'.
struct terminal_step {
  std::size_t length;
  bool shown;
};

// Bytes 32 to 126 where a character begins: each is a printable character of its own in
// every locale, as the portable character set must be.
bool is_printable_ascii(char c) {
  return c >= 32 && c < 127;
}

// The step at the start of text, which is not empty: a run of printable ASCII, taken whole,
// or one other character, or the one byte that begins no valid character, or the rest of
// the text where it is a character cut short (one '?' for it, as ls -q gives).
terminal_step next_step(std::string_view text) {
  const auto ascii = std::find_if_not(text.begin(), text.end(), is_printable_ascii);
  if (ascii != text.begin()) return {static_cast<std::size_t>(ascii - text.begin()), true};
  std::mbstate_t state{};
  wchar_t c = 0;
  const std::size_t length = std::mbrtowc(&c, text.data(), text.size(), &state);
  if (length == static_cast<std::size_t>(-2)) return {text.size(), false};
  // (size_t)-1: the byte begins no valid character, only a broken one.
  if (length == 0 || length > text.size()) return {1, false};
  const bool shown = std::iswprint(static_cast<std::wint_t>(c)) != 0 &&
                     !is_hidden_character(static_cast<char32_t>(c));
  return {length, shown};
}

char* put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* put_number(char* out, std::int32_t number) {
  return std::to_chars(out, out + 11, number).ptr;
}

// A restored name, put at out. A restored field goes out whole, a fixed copy; only its text
// counts, and the block has room for it at its longest.
char* put_name(char* out, const char* stored, listing_form form) {
  if (form == listing_form::for_terminal) {
    std::array<char, text_field_size> name;
    return put_for_terminal({name.data(), restore_text(stored, name.data())}, out);
  }
  const std::size_t length = restore_text(stored, out);
  if (form == listing_form::for_console) {
    for (char& c : std::span(out, length)) {
      if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    }
  }
  return out + length;
}

// The block of one stored account, as "Server: %s\nPort: %d\nUser: %s\nLimit: %d\n\n" gives
// it for the restored record.
char* put_account(char* out, const stored_record& record, listing_form form) {
  out = put(out, "Server: ");
  out = put_name(out, stored_server(record), form);
  out = put(out, "\nPort: ");
  out = put_number(out, stored_port(record));
  out = put(out, "\nUser: ");
  out = put_name(out, stored_user(record), form);
  out = put(out, "\nLimit: ");
  out = put_number(out, stored_limit(record));
  return put(out, "\n\n");
}

}  // namespace

void write_listing(std::span<const stored_record> records, listing_form form, std::FILE* out) {
  if (records.empty()) return;
  // On the heap and no larger than the list needs: a block on the stack is touched page by
  // page at every call (stack-clash probes), most of the cost of a short listing.
  const auto block = std::make_unique_for_overwrite<char[]>(
      std::min(records.size() * longest_block, block_size + longest_block));
  char* end = block.get();
  for (const stored_record& record : records) {
    end = put_account(end, record, form);
    if (end >= block.get() + block_size) {
      std::fwrite(block.get(), 1, static_cast<std::size_t>(end - block.get()), out);
      end = block.get();
    }
  }
  std::fwrite(block.get(), 1, static_cast<std::size_t>(end - block.get()), out);
}

bool is_hidden_character(char32_t c) {
  const auto range =
      std::lower_bound(std::begin(hidden_characters), std::end(hidden_characters), c,
                       [](const auto& r, char32_t value) { return r.second < value; });
  return range != std::end(hidden_characters) && range->first <= c;
}

char* put_for_terminal(std::string_view text, char* out) {
  while (!text.empty()) {
    const terminal_step step = next_step(text);
    if (step.shown) {
      out = std::copy_n(text.data(), step.length, out);
    } else {
      *out++ = '?';
    }
    text.remove_prefix(step.length);
  }
  return out;
}
