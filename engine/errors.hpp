// Failures the engine raises. A FileError names the operation, the path and
// the operating system's reason, so a front end can show it as it stands.
#pragma once

#include <stdexcept>
#include <string>

namespace tallyfold::engine {

class FileError : public std::runtime_error {
 public:
  /// `action` is a short verb phrase ("cannot read"), `reason` the system's
  /// own text (strerror on POSIX, FormatMessage on Windows).
  FileError(std::string action, std::string path, std::string reason)
      : std::runtime_error(action + " \"" + path + "\": " + reason),
        path_(std::move(path)),
        reason_(std::move(reason)) {}

  const std::string& path() const noexcept { return path_; }
  const std::string& reason() const noexcept { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

}  // namespace tallyfold::engine
