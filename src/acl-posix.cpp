// Access control lists in the kernel's form, and what they let each reader do.
#include "acl-posix.h"

#include <linux/posix_acl_xattr.h>

#include <algorithm>

namespace {

// The attribute is one 4-byte version word and then 8-byte entries, so a list of three entries
// takes 4 + 3 * 8 = 28 bytes.
constexpr std::size_t header_size = 4;
constexpr std::size_t entry_size = 8;

// Goes from the last byte to the first, so that the last ends up highest, whatever the machine's
// own byte order: 04 00 gives 4. More than four bytes would lose the upper ones.
std::uint32_t little_endian(std::span<const unsigned char> bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

void put_little_endian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Gives the first entry with the tag, which suits tags that stand once in a list; named entries
// need their id compared too. The pointer is into entries and lasts only as long as they stay
// unchanged.
const acl_entry* find_entry(const acl& entries, std::uint16_t tag) {
  const auto at = std::find_if(entries.begin(), entries.end(),
                               [tag](const acl_entry& entry) { return entry.tag == tag; });
  return at == entries.end() ? nullptr : &*at;
}

std::uint16_t perm_of(const acl& entries, std::uint16_t tag) {
  const acl_entry* entry = find_entry(entries, tag);
  // A missing entry grants nothing.
  return entry ? entry->perm : 0;
}

// What the mask leaves of a named entry's or the owning group's permissions.
std::uint16_t masked(const acl& entries, std::uint16_t perm) {
  const acl_entry* mask = find_entry(entries, ACL_MASK);
  // Read and write (6) under a mask of read (4) leave 4; without a mask the permissions stand as
  // they are.
  return mask ? static_cast<std::uint16_t>(perm & mask->perm) : perm;
}

bool named_entry_reads(const acl& entries, std::uint16_t tag, std::uint32_t id) {
  return std::any_of(entries.begin(), entries.end(), [&](const acl_entry& entry) {
    return entry.tag == tag && entry.id == id && (masked(entries, entry.perm) & ACL_READ) != 0;
  });
}

}  // namespace

std::optional<acl> parse_acl(std::span<const unsigned char> bytes) {
  // The size is compared first, as the subtraction would wrap round for fewer than 4 bytes. A
  // header alone passes and gives an empty list.
  if (bytes.size() < header_size || (bytes.size() - header_size) % entry_size != 0) {
    return std::nullopt;
  }
  if (little_endian(bytes.first(header_size)) != POSIX_ACL_XATTR_VERSION) return std::nullopt;
  acl entries;
  for (std::size_t at = header_size; at < bytes.size(); at += entry_size) {
    const auto entry = bytes.subspan(at, entry_size);
    entries.push_back({static_cast<std::uint16_t>(little_endian(entry.first(2))),
                       static_cast<std::uint16_t>(little_endian(entry.subspan(2, 2))),
                       little_endian(entry.subspan(4, 4))});
  }
  return entries;
}

std::string encode_acl(const acl& entries) {
  std::string out;
  put_little_endian(out, POSIX_ACL_XATTR_VERSION, 4);
  for (const acl_entry& entry : entries) {
    put_little_endian(out, entry.tag, 2);
    put_little_endian(out, entry.perm, 2);
    put_little_endian(out, entry.id, 4);
  }
  return out;
}

acl acl_of_mode(mode_t mode) {
  return {{ACL_USER_OBJ, static_cast<std::uint16_t>((mode >> 6) & 7)},
          {ACL_GROUP_OBJ, static_cast<std::uint16_t>((mode >> 3) & 7)},
          {ACL_OTHER, static_cast<std::uint16_t>(mode & 7)}};
}

acl acl_created_from(const acl& default_acl, mode_t mode) {
  acl entries = default_acl;
  // With a mask, the mask takes the mode's group bits and the owning group's entry stays: for mode
  // 0640, a mask of 7 becomes 4 while a group entry of 5 is kept.
  const bool has_mask = find_entry(entries, ACL_MASK) != nullptr;
  for (acl_entry& entry : entries) {
    if (entry.tag == ACL_USER_OBJ) entry.perm &= static_cast<std::uint16_t>((mode >> 6) & 7);
    if (entry.tag == ACL_OTHER) entry.perm &= static_cast<std::uint16_t>(mode & 7);
    if (entry.tag == (has_mask ? ACL_MASK : ACL_GROUP_OBJ)) {
      entry.perm &= static_cast<std::uint16_t>((mode >> 3) & 7);
    }
  }
  return entries;
}

mode_t mode_of_acl(const acl& entries) {
  // Where there is a mask it stands in the group bits, so owner 6, group 4, mask 6 and others 0
  // show as 0660.
  const std::uint16_t group_class =
      find_entry(entries, ACL_MASK) ? perm_of(entries, ACL_MASK) : perm_of(entries, ACL_GROUP_OBJ);
  return static_cast<mode_t>(perm_of(entries, ACL_USER_OBJ) << 6 | group_class << 3 |
                             perm_of(entries, ACL_OTHER));
}

bool user_reads(const file_access& access, uid_t user) {
  // The owner's entry alone decides for the owner: no mask bounds it, and a named entry for the
  // same user is not looked at.
  if (user == access.owner) return (perm_of(access.entries, ACL_USER_OBJ) & ACL_READ) != 0;
  return named_entry_reads(access.entries, ACL_USER, user);
}

bool group_reads(const file_access& access, gid_t group) {
  // An owning group refused here may still read by a named entry for the same group, so the search
  // goes on.
  if (group == access.group &&
      (masked(access.entries, perm_of(access.entries, ACL_GROUP_OBJ)) & ACL_READ) != 0) {
    return true;
  }
  return named_entry_reads(access.entries, ACL_GROUP, group);
}

bool others_read(const file_access& access) {
  return (perm_of(access.entries, ACL_OTHER) & ACL_READ) != 0;
}

bool anyone_else_reads(const file_access& access) {
  if (others_read(access)) return true;
  return std::any_of(access.entries.begin(), access.entries.end(), [&](const acl_entry& entry) {
    // The mask's own entry is no reader, and the owner's is left out on purpose.
    const bool group_class =
        entry.tag == ACL_GROUP_OBJ || entry.tag == ACL_USER || entry.tag == ACL_GROUP;
    return group_class && (masked(access.entries, entry.perm) & ACL_READ) != 0;
  });
}

bool gives_group_anything(const file_access& access, gid_t group) {
  return std::any_of(access.entries.begin(), access.entries.end(), [&](const acl_entry& entry) {
    const bool names_it = (entry.tag == ACL_GROUP_OBJ && group == access.group) ||
                          (entry.tag == ACL_GROUP && entry.id == group);
    // Any bit left counts, not just reading; write (2) under a mask of read (4) leaves 0, which is
    // nothing.
    return names_it && masked(access.entries, entry.perm) != 0;
  });
}
