// The report arguments of the command line as the program reads them. One
// function; report_arguments-posix.cc and report_arguments-win32.cc
// implement it.
#pragma once

#include <string>
#include <vector>

namespace tallyfold::cli {

/// The reports that `arguments` name, in order. On Windows, whose shell
/// (cmd) hands wildcards over as typed, an argument with "*" or "?" in its
/// last part stands for the files it matches in its folder, in name order
/// (folders left out); a pattern that matches no file is a FileError naming
/// it. Arguments without wildcards are taken as they are. On POSIX the
/// shell has expanded them already: they are returned unchanged.
std::vector<std::string> expand_report_arguments(const std::vector<std::string>& arguments);

}  // namespace tallyfold::cli
