// The platform-independent part of engine/file_status.hpp.
#include "engine/file_status.hpp"

namespace tallyfold::engine {

void check_output_target(const std::string& output, const std::vector<std::string>& inputs) {
  std::optional<FileStatus> target = file_status(output);
  if (!target) return;  // a new file; writing tells whether it can be made
  if (target->kind == FileStatus::Kind::directory) throw FileError::folder("cannot write", output);
  if (target->kind != FileStatus::Kind::regular) throw FileError("cannot write", output, "not a regular file");
  for (const std::string& input : inputs) {
    std::optional<FileStatus> in = file_status(input);
    if (in && in->same_file(*target))
      throw FileError("cannot write", output, "it is the same file as the report \"" + input + "\"");
  }
}

}  // namespace tallyfold::engine
