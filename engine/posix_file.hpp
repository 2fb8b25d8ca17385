// The failure of a POSIX file call, for the -posix files of the file
// services only: a FileError with the path and the system's reason (a
// folder named as such).
#pragma once

#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <string>

#include "engine/errors.hpp"

namespace tallyfold::engine::posix {

[[noreturn]] inline void fail(const char* action, const std::string& path, int err) {
  if (err == EISDIR) throw FileError::folder(action, path);
  throw FileError(action, path, std::strerror(err), err);
}

}  // namespace tallyfold::engine::posix
#endif
