#include "huge_pages.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// The hint must leave the memory as it is, whatever the block's alignment and size,
// however many huge pages it covers.
TEST(advise_huge_pages, keeps_the_contents_of_any_block) {
  for (std::size_t size : {0u, 1u, 4095u, 4096u, 5000u, 3u << 20, 9u << 20}) {
    std::vector<unsigned char> block(size + 1);
    std::iota(block.begin(), block.end(), static_cast<unsigned char>(7));
    const std::vector<unsigned char> before = block;
    advise_huge_pages(block.data() + 1, size);
    EXPECT_EQ(block, before) << size;
  }
}

}  // namespace
