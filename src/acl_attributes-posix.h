// Reading and writing the ACL attributes of open files and folders (acl-posix.h says what
// they mean).
#ifndef QUORVEXCFG_ACL_ATTRIBUTES_POSIX_H
#define QUORVEXCFG_ACL_ATTRIBUTES_POSIX_H

#include "acl-posix.h"

// The ACL of a file opened for reading or writing: none where it has none or its file system
// keeps none, not known where it cannot be read.
acl_reading read_acl(int fd, const char* attribute);

// The same of a folder held only to look names up in (O_PATH, which fgetxattr does not take):
// through a descriptor that may read it, else through /proc, which needs neither read nor
// search permission on it.
acl_reading read_folder_acl(int readable, int folder, const char* attribute);

// Gives an open file this access ACL, or takes away the one it has: false when that fails.
// Taking one away where the file system keeps none succeeds.
bool set_access_acl(int fd, const acl& entries);
bool remove_access_acl(int fd);

#endif
