// Memory for the few large buffers of an export: the rows and their texts,
// and the bytes of the report being read. Such memory is filled once, front
// to back. Taken from the heap, every fresh 4 KiB page costs the system a
// fault on first touch, and on virtual machines those faults can cost more
// than the work done on the bytes; large blocks therefore come straight from
// the system, backed by huge pages where it offers them.
// large_block.cc decides where a block comes from; large_block-posix.cc and
// large_block-win32.cc take it from the system and give it back.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>

namespace tallyfold::engine {

/// Gives a block back the way allocate_large_block() took it.
struct LargeBlockFree {
  std::size_t mapped = 0;  ///< bytes taken from the system; 0: from the heap
  void operator()(char* block) const noexcept;
};

/// A block of memory owned like a unique_ptr<char[]>.
using LargeBlock = std::unique_ptr<char[], LargeBlockFree>;

/// At least `size` bytes, aligned for any type, contents unspecified. Blocks
/// of a megabyte or more come from the system; smaller ones from the heap.
/// Throws std::bad_alloc when there is no memory.
LargeBlock allocate_large_block(std::size_t size);

/// How many bytes `block`, allocated for `size`, may hold: a block from the
/// system is rounded up to whole pages, and all of them may be used.
inline std::size_t usable_size(const LargeBlock& block, std::size_t size) noexcept {
  return std::max(size, block.get_deleter().mapped);
}

namespace system_memory {

/// At least `size` bytes straight from the system, their number stored in
/// `length`; nullptr when the system has none.
char* take(std::size_t size, std::size_t& length) noexcept;
/// Returns a block that take() gave, with the `length` it stored.
void give_back(char* block, std::size_t length) noexcept;
/// Hands the heap's free memory back to the system: after a parser's tree
/// of millions of small blocks is freed, the heap would otherwise keep it.
void release_free_heap() noexcept;

}  // namespace system_memory

}  // namespace tallyfold::engine
