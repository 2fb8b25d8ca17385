// POSIX implementation of cli/console.hpp: a terminal takes UTF-8 bytes
// like a file.
#include <cstdio>
#include <stdexcept>

#include "app/process.hpp"
#include "cli/console.hpp"

namespace tallyfold::cli {

void write_output(std::string_view bytes) {
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
    throw std::runtime_error("cannot write to standard output");
  if (std::fflush(stdout) != 0) throw std::runtime_error("cannot write to standard output");
}

void write_message_line(std::string_view line) noexcept { app::write_error_line(line); }

}  // namespace tallyfold::cli
