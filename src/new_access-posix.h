// Carrying out who owns and may read a new file (trust-posix.h decides it), on the open file
// itself, before it has any name where it can.
#ifndef QUORVEXCFG_NEW_ACCESS_POSIX_H
#define QUORVEXCFG_NEW_ACCESS_POSIX_H

#include <sys/stat.h>

#include <string_view>

#include "failure_reason.h"
#include "trust-posix.h"

// Gives the file, made for its owner alone, plan's owner, group, ACL and mode, in an order
// that never lets anyone in meanwhile and leaving out a step that would change nothing, and
// then checks the bits it shows (trust-posix.h decides what they allow); status is what fstat
// then shows. False when any of it fails, why saying what, of the file that standard error
// calls name.
bool give_access(int fd, std::string_view name, const new_list_plan& plan, struct stat& status,
                 reason& why);

// A write by anyone but root clears the set-user-ID and set-group-ID bits: once the data is
// written they are set again. False when that fails.
bool restore_special_bits(int fd, const new_list_plan& plan);

#endif
