// POSIX implementation of cli/report_arguments.hpp: the shell has expanded
// the wildcards, and "*" or "?" left in a name is part of it.
#include "cli/report_arguments.hpp"

namespace tallyfold::cli {

std::vector<std::string> expand_report_arguments(const std::vector<std::string>& arguments) {
  return arguments;
}

}  // namespace tallyfold::cli
