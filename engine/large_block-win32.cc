// Windows implementation of engine/large_block.hpp: large blocks are
// committed with VirtualAlloc (huge pages need a privilege users lack).
#include <windows.h>

#include <new>

#include "engine/large_block.hpp"

namespace tallyfold::engine {

namespace {

constexpr std::size_t kFromSystem = std::size_t{1} << 20;

}  // namespace

void LargeBlockFree::operator()(char* block) const noexcept {
  if (mapped == 0) {
    delete[] block;
  } else {
    VirtualFree(block, 0, MEM_RELEASE);
  }
}

LargeBlock allocate_large_block(std::size_t size) {
  if (size < kFromSystem) return LargeBlock(new char[size == 0 ? 1 : size], LargeBlockFree{0});
  void* got = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (got == nullptr) throw std::bad_alloc();
  return LargeBlock(static_cast<char*>(got), LargeBlockFree{size});
}

}  // namespace tallyfold::engine
