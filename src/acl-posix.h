// Access control lists as Linux keeps them, in the extended attributes
// "system.posix_acl_access" and "system.posix_acl_default", and what they let each reader do.
// Nothing here makes a system call: reading and writing the attributes is the caller's.
#ifndef QUORVEXCFG_ACL_POSIX_H
#define QUORVEXCFG_ACL_POSIX_H

#include <linux/posix_acl.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

inline constexpr const char* access_acl_attribute = "system.posix_acl_access";
inline constexpr const char* default_acl_attribute = "system.posix_acl_default";

struct acl_entry {
  std::uint16_t tag = 0;   // ACL_USER_OBJ, ACL_USER, ACL_GROUP_OBJ, ACL_GROUP, ACL_MASK, ACL_OTHER
  std::uint16_t perm = 0;  // ACL_READ, ACL_WRITE, ACL_EXECUTE
  std::uint32_t id = static_cast<std::uint32_t>(ACL_UNDEFINED_ID);  // of ACL_USER and ACL_GROUP
  bool operator==(const acl_entry&) const = default;
};
using acl = std::vector<acl_entry>;

// What could be read of one attribute: an ACL, none (the file has none, or its file system
// keeps none), or not known (it could not be read, or was not understood).
struct acl_reading {
  enum class state { none, present, unknown };
  state found = state::unknown;
  acl entries;  // when present
};

// The kernel's form: a version word (2), then per entry a 16-bit tag, 16-bit permissions and
// a 32-bit id, all little-endian. None where the bytes are not that.
std::optional<acl> parse_acl(std::span<const unsigned char> bytes);
std::string encode_acl(const acl& entries);

// The three entries that permission bits alone stand for.
acl acl_of_mode(mode_t mode);

// What a folder's default ACL gives a file created in it with this mode (the system's rule:
// the owner's and others' entries and the mask, or the owning group's where there is no
// mask, keep only what the mode allows; named entries are kept as they are, bounded by the
// mask). The umask plays no part where there is a default ACL.
acl acl_created_from(const acl& default_acl, mode_t mode);

// The permission bits that a file with this access ACL shows: the owner's, the mask (or the
// owning group's), and others'.
mode_t mode_of_acl(const acl& entries);

// Who may read a file: its owner and owning group with its access (an ACL, or the three
// entries of its bits). A named entry, and the owning group's, count only as far as the mask
// allows. Group membership is not known here: a user reads only by the owner's or a named
// entry, a group only by the owning group's or a named entry.
struct file_access {
  uid_t owner = 0;
  gid_t group = 0;
  acl entries;
};
bool user_reads(const file_access& access, uid_t user);
bool group_reads(const file_access& access, gid_t group);
bool others_read(const file_access& access);
// Whether anyone but its owner may read it: the owning group, a named entry, or others.
bool anyone_else_reads(const file_access& access);
// Whether the entries give a group anything at all (its own entry or a named one).
bool gives_group_anything(const file_access& access, gid_t group);

#endif
