// Failures the engine raises. A FileError names the operation, the path and
// the operating system's reason, so a front end can show it as it stands;
// the parts are kept apart too, for a front end that words them in another
// language.
#pragma once

#include <stdexcept>
#include <string>

namespace tallyfold::engine {

class FileError : public std::runtime_error {
 public:
  /// `action` is a short verb phrase ("cannot read"), `reason` the system's
  /// own text (strerror on POSIX, FormatMessage on Windows) or the
  /// program's. `code` is the system's error number behind `reason` (errno
  /// on POSIX, GetLastError() on Windows), 0 when the reason is the
  /// program's own. The message reads `action "path": reason`.
  FileError(std::string action, std::string path, std::string reason, int code = 0)
      : std::runtime_error(action + " \"" + path + "\": " + reason),
        action_(std::move(action)),
        path_(std::move(path)),
        reason_(std::move(reason)),
        code_(code) {}

  const std::string& action() const noexcept { return action_; }
  const std::string& path() const noexcept { return path_; }
  const std::string& reason() const noexcept { return reason_; }
  int code() const noexcept { return code_; }

 private:
  std::string action_;
  std::string path_;
  std::string reason_;
  int code_;
};

/// A value of a report that no figure can be built from: a number too large
/// for a double ("1e309"), an MT5 deal's volume that is not positive. Raised
/// by the readers that see only the report's text, with the reason naming
/// the value and its line; the caller that knows the file turns it into a
/// FileError naming it.
class ReportValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tallyfold::engine
