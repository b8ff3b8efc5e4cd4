// Hints to the system about large blocks of memory.
#ifndef QUORVEXCFG_HUGE_PAGES_H
#define QUORVEXCFG_HUGE_PAGES_H

#include <cstddef>

// Asks for the block to be backed by huge pages where the system offers them, so that
// filling a list of many records takes a few page faults instead of thousands. Only a
// hint: where it is not taken, nothing changes but the speed.
void advise_huge_pages(void* block, std::size_t size);

#endif
