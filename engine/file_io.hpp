// Whole-file reading and writing and the few file-system questions the
// program asks. One function per service; file_io-posix.cc and
// file_io-win32.cc implement them. Paths are UTF-8 text. Every failure is a
// FileError that carries the path and the system's reason.
#pragma once

#include <string>
#include <string_view>

namespace tallyfold::engine {

/// All bytes of a regular file, read at once. A folder, a missing or an
/// unreadable file throws FileError.
std::string read_file(const std::string& path);

/// Creates `path` or truncates it, writes `data`, closes it. Missing folders
/// are not created. Throws FileError; bytes written before a failure stay.
void write_file(const std::string& path, std::string_view data);

/// Creates `path` and every missing folder above it; existing ones are fine.
void create_directories(const std::string& path);

/// True when `path` names an existing file or folder; an invalid path is
/// not existing.
bool path_exists(const std::string& path) noexcept;

}  // namespace tallyfold::engine
