// Whether a user is in a group, as the system's own files say it (/etc/passwd, /etc/group).
// The tool is linked statically, and the C library's lookups would then load the system's
// name-service modules at run time, which glibc warns of when it links them and which break
// when the system's glibc is not the one the tool was built with: so only the files are read,
// and a user or group that only a directory service knows is not known.
#ifndef QUORVEXCFG_MEMBERSHIP_POSIX_H
#define QUORVEXCFG_MEMBERSHIP_POSIX_H

#include <sys/types.h>

#include <string_view>

#include "trust-posix.h"

// From the files' text: a member by its primary group or the group's list of members, not a
// member where both are listed and neither says so, unknown where the user or the group is not
// listed at all.
membership membership_in(std::string_view passwd, std::string_view groups, uid_t user, gid_t group);

// The same from /etc/passwd and /etc/group; unknown where either cannot be read.
membership group_membership(uid_t user, gid_t group);

#endif
