// Whole-file reading and writing and the few file-system questions the
// program asks. One function per service; file_io-posix.cc and
// file_io-win32.cc implement them. Paths are UTF-8 text. Every failure is a
// FileError that carries the path and the system's reason.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/large_block.hpp"

namespace tallyfold::engine {

/// All bytes of a regular file, read at once. A folder, a missing or an
/// unreadable file throws FileError.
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

/// Creates `path` or truncates it, writes `data`, closes it. Missing folders
/// are not created. Throws FileError; bytes written before a failure stay.
void write_file(const std::string& path, std::string_view data);

/// Like write_file(), but the bytes are the pieces `next` returns, written
/// one after another until it returns an empty piece; a file too large to
/// build in memory first is written through one small buffer. An exception
/// from `next` ends the writing and passes on.
void write_file_pieces(const std::string& path, const std::function<std::string_view()>& next);

/// Creates `path` and every missing folder above it; existing ones are fine.
void create_directories(const std::string& path);

/// True when `path` names an existing file or folder; an invalid path is
/// not existing.
bool path_exists(const std::string& path) noexcept;

}  // namespace tallyfold::engine
