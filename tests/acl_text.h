// ACLs written as getfacl's short form, for tables of tests:
// "u::rw-,u:4203:r--,g::---,m::r--,o::---".
#ifndef QUORVEXCFG_ACL_TEXT_H
#define QUORVEXCFG_ACL_TEXT_H

#include <sstream>
#include <string>

#include "acl-posix.h"

// Keeps the entries in the order written and checks nothing: a part needs two colons, a kind of u,
// g, m or o, three permission characters and, if it has an id, a decimal one. Empty text gives no
// entries.
inline acl acl_of(const std::string& text) {
  acl entries;
  std::istringstream parts(text);
  for (std::string part; std::getline(parts, part, ',');) {
    const std::size_t first = part.find(':');
    const std::size_t second = part.find(':', first + 1);
    const std::string kind = part.substr(0, first);
    // In "u:4203:r--" the colons are at 1 and 6, so the id is the four characters from 2; in
    // "g::---" they are at 1 and 2, which leaves it empty and makes the entry the owning group's.
    const std::string id = part.substr(first + 1, second - first - 1);
    const std::string perms = part.substr(second + 1);
    acl_entry entry;
    entry.perm = static_cast<std::uint16_t>((perms[0] == 'r' ? ACL_READ : 0) |
                                            (perms[1] == 'w' ? ACL_WRITE : 0) |
                                            (perms[2] == 'x' ? ACL_EXECUTE : 0));
    if (kind == "u") entry.tag = id.empty() ? ACL_USER_OBJ : ACL_USER;
    if (kind == "g") entry.tag = id.empty() ? ACL_GROUP_OBJ : ACL_GROUP;
    if (kind == "m") entry.tag = ACL_MASK;
    if (kind == "o") entry.tag = ACL_OTHER;
    // Without an id in the text, the entry keeps the id that acl_entry starts with.
    if (!id.empty()) entry.id = static_cast<std::uint32_t>(std::stoul(id));
    entries.push_back(entry);
  }
  return entries;
}

// The same written back, for messages.
inline std::string text_of(const acl& entries) {
  std::string out;
  for (const acl_entry& entry : entries) {
    if (!out.empty()) out += ',';
    // Only these two tags print an id, so that the text matches what acl_of takes.
    const bool named = entry.tag == ACL_USER || entry.tag == ACL_GROUP;
    out += entry.tag == ACL_USER_OBJ || entry.tag == ACL_USER     ? "u"
           : entry.tag == ACL_GROUP_OBJ || entry.tag == ACL_GROUP ? "g"
           : entry.tag == ACL_MASK                                ? "m"
                                                                  : "o";
    out += ':';
    if (named) out += std::to_string(entry.id);
    out += ':';
    out += (entry.perm & ACL_READ) ? 'r' : '-';
    out += (entry.perm & ACL_WRITE) ? 'w' : '-';
    out += (entry.perm & ACL_EXECUTE) ? 'x' : '-';
  }
  return out;
}

#endif
