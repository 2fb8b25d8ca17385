// Where a large block comes from (engine/large_block.hpp): the heap below a
// megabyte, where a block is too small for its pages to matter, else the
// system.
#include "engine/large_block.hpp"

#include <new>

namespace tallyfold::engine {

namespace {

constexpr std::size_t kFromSystem = std::size_t{1} << 20;

}  // namespace

void LargeBlockFree::operator()(char* block) const noexcept {
  if (mapped == 0) {
    delete[] block;
  } else {
    system_memory::give_back(block, mapped);
  }
}

LargeBlock allocate_large_block(std::size_t size) {
  if (size < kFromSystem) return LargeBlock(new char[size == 0 ? 1 : size], LargeBlockFree{0});
  std::size_t length = 0;
  char* block = system_memory::take(size, length);
  if (block == nullptr) throw std::bad_alloc();
  return LargeBlock(block, LargeBlockFree{length});
}

}  // namespace tallyfold::engine
