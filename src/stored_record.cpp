#include "stored_record.h"

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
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
  return restored_length(stored);
}

account_names restore_names(const stored_record& record) {
  account_names names;
  names.server_length = restore_text(stored_server(record), names.server.data());
  names.user_length = restore_text(stored_user(record), names.user.data());
  return names;
}

// First what needs nothing restored: the lengths of server and user.
bool has_names_ignoring_case(const stored_record& listed, std::string_view server,
                             std::string_view user) {
  if (restored_length(stored_server(listed)) != server.size()) return false;
  if (restored_length(stored_user(listed)) != user.size()) return false;
  const account_names names = restore_names(listed);
  return equal_ignoring_ascii_case(names.server_text(), server) &&
         equal_ignoring_ascii_case(names.user_text(), user);
}
