#include "huge_pages.h"

// Windows gives large pages only to processes that hold a privilege users rarely have, and
// only to memory allocated for them from the start; ordinary pages it is.
void advise_huge_pages(void*, std::size_t) {}
