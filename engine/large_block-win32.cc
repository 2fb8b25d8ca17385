// Windows side of engine/large_block.hpp: blocks committed with VirtualAlloc
// (huge pages need a privilege users lack).
#include <malloc.h>
#include <windows.h>

#include "engine/large_block.hpp"

namespace tallyfold::engine::system_memory {

char* take(std::size_t size, std::size_t& length) noexcept {
  void* got = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (got == nullptr) return nullptr;
  length = size;
  return static_cast<char*>(got);
}

void give_back(char* block, std::size_t) noexcept { VirtualFree(block, 0, MEM_RELEASE); }

void release_free_heap() noexcept { _heapmin(); }

}  // namespace tallyfold::engine::system_memory
