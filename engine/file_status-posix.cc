// POSIX implementation of engine/file_status.hpp.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/errors.hpp"
#include "engine/file_status.hpp"
#include "engine/posix_file.hpp"

namespace tallyfold::engine {

using posix::fail;

// Creates folders level by level and answers what a path names through stat(), which follows
// symbolic links, so a dangling link counts as nothing there. Paths with a null byte are turned
// away first, because c_str() would be read only up to it and name another file.
void create_directories(const std::string& path) {
  if (path.empty()) return;
  if (path.find('\0') != std::string::npos) fail("cannot create folder", path, EINVAL);
  // Walk down from the top, creating each missing level.
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 skips a leading slash: "/a/b" gives "/a", then "/a/b", where pos is
    // npos and the loop ends.
    pos = path.find('/', pos + 1);
    std::string level = path.substr(0, pos);
    if (level.empty() || level == "/") continue;
    if (::mkdir(level.c_str(), 0777) == 0) continue;
    // Saved before stat() can overwrite errno.
    int err = errno;
    struct stat st;
    if (err == EEXIST && ::stat(level.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    // Something other than a folder holds the name, so that is reported instead of "exists".
    if (err == EEXIST) err = ENOTDIR;
    fail("cannot create folder", level, err);
  }
}

std::optional<FileStatus> file_status(const std::string& path) noexcept {
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileStatus s;
  s.kind = S_ISREG(st.st_mode)   ? FileStatus::Kind::regular
           : S_ISDIR(st.st_mode) ? FileStatus::Kind::directory
                                 : FileStatus::Kind::other;
  s.device = static_cast<std::uint64_t>(st.st_dev);
  s.index = static_cast<std::uint64_t>(st.st_ino);
  s.size = static_cast<std::uint64_t>(st.st_size);
  return s;
}

bool path_exists(const std::string& path) noexcept {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace tallyfold::engine
