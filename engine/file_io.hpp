// Whole-file reading and writing and the few file-system questions the
// program asks. One function per service; file_io-posix.cc and
// file_io-win32.cc implement them. Paths are UTF-8 text. Every failure is a
// FileError that carries the path and the system's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

/// Replaces the file at `path` with `data` in one step: the bytes go to a
/// new file in the same folder, are flushed to disk, and the new file is
/// then renamed over the target (it takes the old file's permission bits; a
/// symbolic link stays a link and the file it names is replaced). On any
/// failure, and when the program is ended by a signal meanwhile, the new file
/// is removed and the old one is left untouched. A file-size limit fails the
/// write (EFBIG) instead of ending the program. Missing folders are not
/// created. An existing target that is not a regular file is refused.
/// Throws FileError naming `path`.
void write_file(const std::string& path, std::string_view data);

/// Runs `start`, which starts helper threads, with the signals that end the
/// program from outside (INT, TERM, HUP, ALRM, USR1, ...) blocked: the
/// threads it starts never take them, and they reach the calling thread.
/// (Windows has no such signals: `start` just runs.)
void start_threads_without_end_signals(const std::function<void()>& start);

/// Like write_file(), but the bytes are the pieces `next` returns, written
/// one after another until it returns an empty piece; a file too large to
/// build in memory first is written through one small buffer. An exception
/// from `next` ends the writing (the target stays as it was) and passes on.
void write_file_pieces(const std::string& path, const std::function<std::string_view()>& next);

/// The temporary file of a write carries its writer: ".tallyfold-HOST-PID-N.tmp",
/// HOST eight hex digits that tell the machine (a folder may be shared),
/// PID the writing process in decimal, N a number unique in the process.
/// A write removes the temporaries in its folder that a process of the
/// same machine, no longer running, left behind (one ended by SIGKILL or a
/// power cut); those of live writers and of other machines stay.
std::string temp_file_name(std::uint32_t host, std::uint64_t pid, std::uint64_t unique);

/// Who wrote a temporary file: its host tag and process id.
struct TempFileOwner {
  std::uint32_t host = 0;
  std::uint64_t pid = 0;
};
/// The writer named in a file name temp_file_name() made; nullopt for any
/// other name.
std::optional<TempFileOwner> temp_file_owner(std::string_view name) noexcept;

/// The host tag of temporary file names: a hash of the machine's name.
std::uint32_t host_tag_of(std::string_view machine_name) noexcept;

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

/// Creates `path` and every missing folder above it; existing ones are fine.
void create_directories(const std::string& path);

/// True when `path` names an existing file or folder; an invalid path is
/// not existing.
bool path_exists(const std::string& path) noexcept;

}  // namespace tallyfold::engine
