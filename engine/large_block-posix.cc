// POSIX implementation of engine/large_block.hpp: anonymous mappings,
// aligned to and advised for transparent huge pages where Linux has them.
#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "engine/large_block.hpp"

namespace tallyfold::engine {

namespace {

constexpr std::size_t kFromSystem = std::size_t{1} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

void LargeBlockFree::operator()(char* block) const noexcept {
  if (mapped == 0) {
    delete[] block;
  } else {
    ::munmap(block, mapped);
  }
}

LargeBlock allocate_large_block(std::size_t size) {
  if (size < kFromSystem) return LargeBlock(new char[size == 0 ? 1 : size], LargeBlockFree{0});
  if (size > SIZE_MAX - 2 * kHugePage) throw std::bad_alloc();
  std::size_t length = (size + kHugePage - 1) / kHugePage * kHugePage;
  // Map one huge page more than needed and cut the ends off, so the block
  // starts on a huge-page boundary and every page of it can be a huge one.
  std::size_t spare = length + kHugePage;
  void* got = ::mmap(nullptr, spare, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (got == MAP_FAILED) throw std::bad_alloc();
  auto start = reinterpret_cast<std::uintptr_t>(got);
  std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) ::munmap(got, aligned - start);
  std::size_t tail = start + spare - (aligned + length);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + length), tail);
  char* block = reinterpret_cast<char*>(aligned);
#ifdef MADV_HUGEPAGE
  ::madvise(block, length, MADV_HUGEPAGE);  // a hint; without it the block still works
#endif
  return LargeBlock(block, LargeBlockFree{length});
}

}  // namespace tallyfold::engine
