// Carrying out who owns and may read a new file (trust-posix.h decides it), on the open file
// itself, before it has any name where it can.
#ifndef QUORVEXCFG_NEW_ACCESS_POSIX_H
#define QUORVEXCFG_NEW_ACCESS_POSIX_H

#include <sys/stat.h>

#include <string_view>

#include "failure_reason.h"
#include "trust-posix.h"

// Gives the file, made for its owner alone, its whole access in an order that never lets
// anyone in meanwhile: the owner and group first (whatever group it was born in gets nothing
// until then), then an inherited ACL taken away (or the planned one set), then the mode (a
// chmod while an inherited named entry is there would widen its mask); under (b) no mode,
// which is the planned ACL's; a step that would change nothing is left out. Then the file is
// looked at: a file system that shows it wider than planned keeps no permission bits, and
// one that gave it bits of its own as made may have given the old list its bits (trust-posix.h
// decides). status
// is what fstat then shows. False when any of it fails, why then saying what of the file,
// which standard error calls name.
bool give_access(int fd, std::string_view name, const new_list_plan& plan, struct stat& status,
                 reason& why);

// A write by anyone but root clears the set-user-ID and set-group-ID bits: once the data is
// written they are set again. False when that fails.
bool restore_special_bits(int fd, const new_list_plan& plan);

#endif
