#include "engine/large_block.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tallyfold::engine {
namespace {

TEST(LargeBlock, EverySizeIsWritableAndAligned) {
  // Below, at and above the size where blocks come from the system, and one
  // byte past a huge page, where rounding and trimming the mapping matter.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, (std::size_t{1} << 20) - 1,
                           std::size_t{1} << 20, (std::size_t{2} << 20) + 1, std::size_t{5} << 20}) {
    LargeBlock block = allocate_large_block(size);
    ASSERT_NE(block.get(), nullptr) << size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.get()) % alignof(std::max_align_t), 0u) << size;
    std::size_t usable = usable_size(block, size);
    if (usable == 0) continue;
    std::memset(block.get(), 0x5A, usable);
    EXPECT_EQ(block[0], 0x5A);
    EXPECT_EQ(block[usable - 1], 0x5A);
  }
}

}  // namespace
}  // namespace tallyfold::engine
