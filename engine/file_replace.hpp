// The safe write: a file replaced in one step by a new one written beside
// it, flushed and renamed over it, so that the target is always the old
// file or the complete new one; and the names of its temporary files, which
// tell a later write whether their writer is gone. file_replace-posix.cc and
// file_replace-win32.cc replace; file_replace.cc names. Paths are UTF-8
// text. Every failure is a FileError that carries the path and the system's
// reason.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/errors.hpp"

namespace tallyfold::engine {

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

/// Like write_file(), but the bytes are the pieces `next` returns, written
/// one after another until it returns an empty piece; a file too large to
/// build in memory first is written through one small buffer. An exception
/// from `next` ends the writing (the target stays as it was) and passes on.
void write_file_pieces(const std::string& path, const std::function<std::string_view()>& next);

/// Like write_file(), for a file that something else writes by its path (a
/// library that opens a path itself): `write` is given the new file's path
/// beside the target and writes the whole file there (truncating what it
/// finds); the file is then flushed and put in the target's place. An
/// exception from `write` removes the new file, leaves the target as it was
/// and passes on.
void write_file_at(const std::string& path, const std::function<void(const std::string& new_file)>& write);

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

}  // namespace tallyfold::engine
