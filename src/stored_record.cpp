#include "stored_record.h"

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Equal sizes also keep b[i] in range below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

void store_integer(std::int32_t value, char* bytes) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

std::size_t restore_text(const char* stored, char* out) {
  for (std::size_t i = 0; i < text_field_size; ++i) {
    out[i] = static_cast<char>(static_cast<unsigned char>(stored[i]) - text_offset);
  }
  // Measured on the stored bytes, since a stored zero ends the text yet restores to the byte 214,
  // not zero.
  return restored_length(stored);
}

account_names restore_names(const stored_record& record) {
  account_names names;
  names.server_length = restore_text(stored_server(record), names.server.data());
  names.user_length = restore_text(stored_user(record), names.user.data());
  return names;
}

namespace {
// Whether the stored text restores to text but for the case of A to Z, where it restores to
// text's length: a byte at a time, as restored, stopping at the first that differs.
bool restores_to_ignoring_case(const char* stored, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto restored = static_cast<char>(static_cast<unsigned char>(stored[i]) - text_offset);
    if (ascii_lower(restored) != ascii_lower(text[i])) return false;
  }
  return true;
}
}  // namespace

// First what needs nothing restored: the lengths of server and user.
bool has_names_ignoring_case(const stored_record& listed, std::string_view server,
                             std::string_view user) {
  if (restored_length(stored_server(listed)) != server.size()) return false;
  if (restored_length(stored_user(listed)) != user.size()) return false;
  return restores_to_ignoring_case(stored_server(listed), server) &&
         restores_to_ignoring_case(stored_user(listed), user);
}
