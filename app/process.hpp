// The running program's own process, one function per service;
// process-posix.cc and process-win32.cc implement them. Text is UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallyfold::app {

/// The program's command-line arguments as UTF-8, the program's name first.
/// Windows hands `main` its arguments in the ANSI code page, where Japanese
/// paths may turn into "????"; there they are read from the wide command
/// line instead. Elsewhere they are `argv` as given.
std::vector<std::string> program_arguments(int argc, char** argv);

/// Standard output passes bytes through unchanged: on Windows it would
/// otherwise turn each LF into CR LF, and CR LF into CR CR LF.
void set_binary_stdout() noexcept;

/// Writes one message line (`line` and a line break) to standard error in
/// one piece, so that programs sharing a log never mix their lines.
/// Failures to write are ignored.
void write_error_line(std::string_view line) noexcept;

/// Tells the user that the program could not start: on standard error, and
/// on Windows in a message box as well, since a window program has no
/// console there.
void report_startup_failure(const std::string& program, const std::string& message) noexcept;

}  // namespace tallyfold::app
