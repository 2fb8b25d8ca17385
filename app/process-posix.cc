// POSIX implementation of app/process.hpp.
#include <iostream>

#include "app/process.hpp"

namespace tallyfold::app {

std::vector<std::string> program_arguments(int argc, char** argv) { return {argv, argv + argc}; }

void set_binary_stdout() noexcept {}

void report_startup_failure(const std::string& program, const std::string& message) noexcept {
  std::cerr << program << ": " << message << '\n';
}

}  // namespace tallyfold::app
