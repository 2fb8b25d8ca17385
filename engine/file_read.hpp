// Whole-file reading: a file's bytes at once, or into a buffer reused from
// one file to the next. file_read-posix.cc and file_read-win32.cc read;
// file_read.cc grows the buffer. Paths are UTF-8 text. Every failure is a
// FileError that carries the path and the system's reason.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <utility>

#include "engine/errors.hpp"
#include "engine/large_block.hpp"

namespace tallyfold::engine {

/// All bytes of a regular file, read at once. A folder, a missing or an
/// unreadable file throws FileError; so does anything that is not a regular
/// file (FIFO, device, socket: "not a regular file"), at once and without
/// waiting on it.
std::string read_file(const std::string& path);

/// Storage that read_file_into() reuses from one file to the next.
struct FileBuffer {
  LargeBlock data;               ///< left uninitialised beyond what was read
  std::size_t capacity = 0;      ///< bytes available at `data`
};

/// Reads all bytes of a regular file into `buffer`, growing it when needed
/// but never clearing it, so reading many files in a row touches fresh
/// memory only for the largest. Returns the number of bytes read; fails like
/// read_file().
std::size_t read_file_into(const std::string& path, FileBuffer& buffer);

/// For the platform files' read_file_into(): doubles the room of a full
/// `buffer`, keeping its first `used` bytes.
void double_file_buffer(FileBuffer& buffer, std::size_t used);

/// Runs `work`, which reads the file at `path`; running out of memory in it
/// becomes a FileError that names the file ("out of memory").
template <class Work>
decltype(auto) naming_file_when_out_of_memory(const std::string& path, Work&& work) {
  try {
    return std::forward<Work>(work)();
  } catch (const std::bad_alloc&) {
    throw FileError("cannot read", path, "out of memory");
  }
}

}  // namespace tallyfold::engine
