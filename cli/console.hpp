// What the command line writes, one function per stream;
// console-posix.cc and console-win32.cc implement them. Text is UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace tallyfold::cli {

/// Writes `bytes` to standard output and flushes it. Redirected to a file
/// or a pipe they go as they are (UTF-8); a Windows console gets them as
/// UTF-16 text, so that it shows them whatever its code page. Throws
/// std::runtime_error when they can't be written.
void write_output(std::string_view bytes);

/// Writes one message line (`line` and a line break) to standard error in
/// one piece, a Windows console getting it as UTF-16 text like
/// write_output(). Failures to write are ignored.
void write_message_line(std::string_view line) noexcept;

#ifdef _WIN32
/// Whether `handle` is a console (GetConsoleMode succeeds on it): only then
/// does text go as UTF-16.
bool is_console(void* handle) noexcept;

/// The UTF-16 text a console gets for the UTF-8 `bytes`; a byte that is not
/// part of UTF-8 becomes U+FFFD.
std::wstring console_text(std::string_view bytes);
#endif

}  // namespace tallyfold::cli
