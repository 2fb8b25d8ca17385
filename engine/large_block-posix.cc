// POSIX side of engine/large_block.hpp: anonymous mappings, aligned to and
// advised for transparent huge pages where Linux has them.
#include <sys/mman.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdint>

#include "engine/large_block.hpp"

namespace tallyfold::engine::system_memory {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

char* take(std::size_t size, std::size_t& length) noexcept {
  if (size > SIZE_MAX - 2 * kHugePage) return nullptr;
  length = (size + kHugePage - 1) / kHugePage * kHugePage;
  // Map one huge page more than needed and cut the ends off, so the block
  // starts on a huge-page boundary and every page of it can be a huge one.
  std::size_t spare = length + kHugePage;
  void* got = ::mmap(nullptr, spare, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (got == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<std::uintptr_t>(got);
  std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) ::munmap(got, aligned - start);
  std::size_t tail = start + spare - (aligned + length);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + length), tail);
  char* block = reinterpret_cast<char*>(aligned);
#ifdef MADV_HUGEPAGE
  ::madvise(block, length, MADV_HUGEPAGE);  // a hint; without it the block still works
#endif
  return block;
}

void give_back(char* block, std::size_t length) noexcept { ::munmap(block, length); }

void release_free_heap() noexcept {
#ifdef __GLIBC__
  ::malloc_trim(0);
#endif
}

}  // namespace tallyfold::engine::system_memory
