// Failures the engine raises. A FileError names the operation, the path and
// the operating system's reason, so a front end can show it as it stands;
// the parts are kept apart too, for a front end that words them in another
// language.
#pragma once

#include <stdexcept>
#include <string>

namespace tallyfold::engine {

/// The causes a user can act on, told apart from the rest so that a front
/// end can name them in its own words.
enum class FileProblem {
  other,   ///< the reason says it all
  in_use,  ///< another program holds the file open (a sharing or lock violation)
  folder,  ///< the path names a folder where a file is needed
};

class FileError : public std::runtime_error {
 public:
  /// `action` is a short verb phrase ("cannot read"), `reason` the system's
  /// own text (strerror on POSIX, FormatMessage on Windows) or the
  /// program's. `code` is the system's error number behind `reason` (errno
  /// on POSIX, GetLastError() on Windows), 0 when the reason is the
  /// program's own. The message reads `action "path": reason`; for a
  /// `problem` other than `other` it names the problem instead of the
  /// reason, which stays available as reason().
  FileError(std::string action, std::string path, std::string reason, int code = 0,
            FileProblem problem = FileProblem::other)
      : std::runtime_error(action + " \"" + path +
                           "\": " + (problem == FileProblem::other ? reason : describe(problem))),
        action_(std::move(action)),
        path_(std::move(path)),
        reason_(std::move(reason)),
        code_(code),
        problem_(problem) {}

  const std::string& action() const noexcept { return action_; }
  const std::string& path() const noexcept { return path_; }
  const std::string& reason() const noexcept { return reason_; }
  int code() const noexcept { return code_; }
  FileProblem problem() const noexcept { return problem_; }

  /// The English words of a problem, as the message gives them.
  static std::string describe(FileProblem problem) {
    switch (problem) {
      case FileProblem::in_use:
        return "it is open in another program; close it there and try again";
      case FileProblem::folder:
        return kFolderReason;
      case FileProblem::other:
        break;
    }
    return {};
  }

  /// The reason of a folder refused where a file is needed.
  static constexpr const char* kFolderReason = "it is a folder, not a file";

  /// A folder named where a file is needed: refused as that on every
  /// platform (Windows would only say "Access denied").
  static FileError folder(std::string action, std::string path) {
    return FileError(std::move(action), std::move(path), kFolderReason, 0, FileProblem::folder);
  }

 private:
  std::string action_;
  std::string path_;
  std::string reason_;
  int code_;
  FileProblem problem_;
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
