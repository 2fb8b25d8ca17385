// The few file-system questions the program asks: what a path names, whether
// it exists, whether an output may be written, and the folders made for it.
// file_status-posix.cc and file_status-win32.cc ask the system;
// file_status.cc checks an output. Paths are UTF-8 text. Every failure is a
// FileError that carries the path and the system's reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/errors.hpp"

namespace tallyfold::engine {

/// What a path names, symbolic links followed.
struct FileStatus {
  enum class Kind { regular, directory, other };
  Kind kind = Kind::other;
  /// With `index`, the file's identity, whatever the spelling of its path:
  /// device and inode on POSIX, volume serial number and file index on
  /// Windows.
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  std::uint64_t size = 0;  ///< bytes of a regular file

  bool same_file(const FileStatus& other) const noexcept {
    return device == other.device && index == other.index;
  }
};

/// The status of `path`; std::nullopt when it names nothing or can't be
/// examined (the operation that follows reports why).
std::optional<FileStatus> file_status(const std::string& path) noexcept;

/// Checks an output before anything is read: throws FileError("cannot
/// write", output, ...) when `output` exists but is not a regular file, or
/// is the same file as one of `inputs` (by identity, not spelling).
void check_output_target(const std::string& output, const std::vector<std::string>& inputs);

/// Creates `path` and every missing folder above it; existing ones are fine.
void create_directories(const std::string& path);

/// True when `path` names an existing file or folder; an invalid path is
/// not existing.
bool path_exists(const std::string& path) noexcept;

}  // namespace tallyfold::engine
