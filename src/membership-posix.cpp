// Membership from the system's files, read whole and looked through a line at a time.
#include "membership-posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <optional>
#include <string>

#include "descriptor-posix.h"

namespace {

// The fields of a line, split at colons: the first few that are asked for.
template <std::size_t count>
std::optional<std::array<std::string_view, count>> fields_of(std::string_view line) {
  std::array<std::string_view, count> fields;
  for (std::size_t at = 0; at < count; ++at) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos && at + 1 < count) return std::nullopt;
    fields[at] = line.substr(0, colon);
    line.remove_prefix(colon == std::string_view::npos ? line.size() : colon + 1);
  }
  return fields;
}

template <class number>
bool is_number(std::string_view text, number wanted) {
  number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size() && !text.empty() &&
         value == wanted;
}

// Calls look_at with each line's fields until it says it found what it wanted. Lines of the
// old NIS forms ("+name", "-name") say nothing by themselves, and are passed over.
template <std::size_t count, class looker>
void each_entry(std::string_view text, looker look_at) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '+' || line.front() == '-') continue;
    const auto fields = fields_of<count>(line);
    if (fields && look_at(*fields)) return;
  }
}

bool listed_member(std::string_view members, std::string_view name) {
  while (!members.empty()) {
    const std::size_t comma = members.find(',');
    if (members.substr(0, comma) == name) return true;
    members.remove_prefix(comma == std::string_view::npos ? members.size() : comma + 1);
  }
  return false;
}

// The whole file, or none where it cannot be read (or is far larger than any such file).
std::optional<std::string> read_whole(const char* path) {
  constexpr std::size_t most = 64 << 20;
  const descriptor file(open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!file.is_open()) return std::nullopt;
  std::string text;
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t got = read(file.get(), buffer.data(), buffer.size());
    if (got < 0 || text.size() > most) return std::nullopt;
    if (got == 0) return text;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

}  // namespace

membership membership_in(std::string_view passwd, std::string_view groups, uid_t user,
                         gid_t group) {
  std::optional<std::string_view> name;
  bool primary = false;
  each_entry<4>(passwd, [&](const std::array<std::string_view, 4>& fields) {
    if (!is_number(fields[2], user)) return false;
    name = fields[0];
    primary = is_number(fields[3], group);
    return true;
  });
  if (!name) return membership::unknown;
  if (primary) return membership::member;
  std::optional<bool> listed;
  each_entry<4>(groups, [&](const std::array<std::string_view, 4>& fields) {
    if (!is_number(fields[2], group)) return false;
    listed = listed_member(fields[3], *name);
    return true;
  });
  if (!listed) return membership::unknown;
  return *listed ? membership::member : membership::not_member;
}

membership group_membership(uid_t user, gid_t group) {
  const std::optional<std::string> passwd = read_whole("/etc/passwd");
  const std::optional<std::string> groups = read_whole("/etc/group");
  if (!passwd || !groups) return membership::unknown;
  return membership_in(*passwd, *groups, user, group);
}
