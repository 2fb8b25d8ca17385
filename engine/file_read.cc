// The platform-independent part of engine/file_read.hpp.
#include "engine/file_read.hpp"

#include <cstring>
#include <utility>

namespace tallyfold::engine {

// Copies the `used` bytes and takes the capacity while `bigger` still owns the new block; the
// final move then releases the old one.
void double_file_buffer(FileBuffer& buffer, std::size_t used) {
  LargeBlock bigger = allocate_large_block(buffer.capacity * 2);
  std::memcpy(bigger.get(), buffer.data.get(), used);
  buffer.capacity = usable_size(bigger, buffer.capacity * 2);
  buffer.data = std::move(bigger);
}

}  // namespace tallyfold::engine
