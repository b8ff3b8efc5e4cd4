#include "list_check.h"

#include <algorithm>

#include "diagnostic.h"
#include "value_warnings.h"

namespace {

std::string lower_case(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

// A field without a zero byte has no length of its own: the tool reads all of its bytes.
std::string without_terminator(std::string_view field) {
  return std::string(field) + " has no terminator: read as all 50 bytes";
}

void find_in_name(std::vector<std::string>& found, std::string_view field, std::string_view name,
                  text_test is_text) {
  if (name.size() == text_field_size) found.push_back(without_terminator(field));
  if (const auto odd = odd_name(field, name)) found.push_back(*odd);
  if (!is_text(name)) {
    found.push_back(std::string(field) + " " + quoted(name) + " holds bytes that are no text");
  }
}

}  // namespace

std::vector<std::string> record_findings(const stored_record& record, text_test is_text) {
  std::vector<std::string> found;
  const account_names names = restore_names(record);
  find_in_name(found, "server", names.server_text(), is_text);
  if (const auto odd = odd_port(stored_port(record))) found.push_back(*odd);
  find_in_name(found, "user", names.user_text(), is_text);
  const std::size_t password_length = first_zero_or(record.data() + password_offset, 0);
  if (password_length == text_field_size) found.push_back(without_terminator("password"));
  if (password_length > 0 && names.user_length == 0) {
    found.push_back("password with an empty user, which it cannot be mixed with: read as stored");
  }
  if (const auto odd = odd_limit(stored_limit(record))) found.push_back(*odd);
  return found;
}

std::optional<std::string> fragment_finding(std::uint64_t file_size) {
  const std::uint64_t fragment = file_size % record_size;
  if (fragment == 0) return std::nullopt;
  std::string line =
      "Fragment: the last " + std::to_string(fragment) + " bytes are no whole record";
  if (fragment < limit_offset) return line + ", and are dropped";
  return line + ", and are read as a record whose limit has zero for its missing bytes";
}

void check_record(list_check& check, const stored_record& record) {
  const std::uint64_t number = ++check.records;
  const std::string prefix = "Record " + std::to_string(number) + ": ";
  for (const std::string& found : record_findings(record, check.is_text)) {
    check.findings.push_back(prefix + found);
  }
  const account_names names = restore_names(record);
  const std::string server(names.server_text());
  const std::string user(names.user_text());
  // Port first: the zero byte then keeps the names apart.
  std::string key = std::to_string(stored_port(record));
  key.append(1, '\0').append(lower_case(server)).append(1, '\0').append(lower_case(user));
  std::vector<list_check::spelling>& spellings = check.accounts[key];
  const auto same = std::find_if(spellings.begin(), spellings.end(), [&](const auto& listed) {
    return listed.server == server && listed.user == user;
  });
  if (same != spellings.end()) {
    check.findings.push_back(prefix + "the same account as record " + std::to_string(same->record));
    return;
  }
  if (!spellings.empty()) {
    check.findings.push_back(prefix + "the same account as record " +
                             std::to_string(spellings.front().record) +
                             " but for case, which add and change take for one");
  }
  spellings.push_back({server, user, number});
}

bool found_something(const list_check& check, std::uint64_t file_size) {
  return !check.findings.empty() || fragment_finding(file_size);
}

std::string check_report(const list_check& check, std::uint64_t file_size) {
  std::string report = "Records: " + std::to_string(check.records) + "\n";
  for (const std::string& found : check.findings) report.append(found).append("\n");
  if (const auto fragment = fragment_finding(file_size)) report.append(*fragment).append("\n");
  if (!found_something(check, file_size)) report += "Nothing wrong\n";
  return report;
}
