/*
 * Hints the whole pages inside a block to madvise, ignoring failure.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "huge_pages.h"

void advise_huge_pages(void* block, std::size_t size) {
#ifdef MADV_HUGEPAGE
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  // Rounds inward, as madvise needs an aligned start: with 4096-byte pages, 5000 to 13000 becomes
  // 8192 to 12288.
  const std::uintptr_t first = (start + page - 1) / page * page;
  const std::uintptr_t last = (start + size) / page * page;
  // With no whole page inside, last - first could wrap.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  static_cast<void>(block);
  static_cast<void>(size);
#endif
}
