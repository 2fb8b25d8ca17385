// POSIX implementation of app/process.hpp.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "app/process.hpp"

namespace tallyfold::app {

std::vector<std::string> program_arguments(int argc, char** argv) { return {argv, argv + argc}; }

void set_binary_stdout() noexcept {}

void write_error_line(std::string_view line) noexcept {
  try {
    std::string whole(line);
    whole += '\n';
    // One write(2): appends from other processes go before or after it.
    const char* p = whole.data();
    std::size_t left = whole.size();
    while (left > 0) {
      ssize_t n = ::write(STDERR_FILENO, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  } catch (...) {
  }
}

void report_startup_failure(const std::string& program, const std::string& message) noexcept {
  write_error_line(program + ": " + message);
}

}  // namespace tallyfold::app
