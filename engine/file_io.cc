// The platform-independent part of engine/file_io.hpp.
#include "engine/file_io.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <windows.h>

#include "engine/win32_text.hpp"
#endif

namespace tallyfold::engine {

// `used` must not exceed the old capacity, because that many bytes are copied out of the old
// block, which `buffer` owns until the last line.
void double_file_buffer(FileBuffer& buffer, std::size_t used) {
  LargeBlock bigger = allocate_large_block(buffer.capacity * 2);
  std::memcpy(bigger.get(), buffer.data.get(), used);
  // The real size is asked while `bigger` still owns the block, so this comes before the move. It
  // may be more than the doubled size requested.
  buffer.capacity = usable_size(bigger, buffer.capacity * 2);
  buffer.data = std::move(bigger);
}

void check_output_target(const std::string& output, const std::vector<std::string>& inputs) {
  std::optional<FileStatus> target = file_status(output);
  if (!target) return;  // a new file; writing tells whether it can be made
  // A folder is refused with the system's own words where it has them.
  if (target->kind == FileStatus::Kind::directory) {
#ifdef _WIN32
    throw FileError("cannot write", output, win32::system_reason(ERROR_ACCESS_DENIED), ERROR_ACCESS_DENIED);
#else
    throw FileError("cannot write", output, std::strerror(EISDIR), EISDIR);
#endif
  }
  if (target->kind != FileStatus::Kind::regular) throw FileError("cannot write", output, "not a regular file");
  for (const std::string& input : inputs) {
    std::optional<FileStatus> in = file_status(input);
    // An input without a status can't match and is passed over.
    if (in && in->same_file(*target))
      throw FileError("cannot write", output, "it is the same file as the report \"" + input + "\"");
  }
}

}  // namespace tallyfold::engine
