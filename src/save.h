// Replacing a file so that no crash, failure or second run can leave it half written.
#ifndef QUORVEXCFG_SAVE_H
#define QUORVEXCFG_SAVE_H

#include <chrono>
#include <cstdint>
#include <string_view>

// Puts bytes in place of the file at path (or of the file a symbolic link there names):
// written to "<file>.tmp" beside it, flushed to disk, then renamed over it. A new file is
// readable and writable by its owner only; an existing one keeps its permission bits.
// Returns false when any step fails; the old file is then as it was. Callers that may run
// side by side hold the write lock, which also makes the fixed temporary name safe.
bool replace_file(const char* path, std::string_view bytes);

// An exclusive hold on "<file>.lock" beside the file; the system drops it when the hold is
// released or the process ends, so a killed run never blocks the next one.
struct write_lock {
  std::intptr_t handle = -1;  // the platform's open lock file, or none
  write_lock() = default;
  write_lock(const write_lock&) = delete;
  write_lock& operator=(const write_lock&) = delete;
  ~write_lock();
};

enum class lock_result { held, busy, failed };

// Waits up to patience for the lock; busy when another run held it all that time.
lock_result lock_for_writing(const char* path, std::chrono::milliseconds patience,
                             write_lock& lock);

#endif
