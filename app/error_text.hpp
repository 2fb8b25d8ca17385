// The window's Japanese wording of a failure. The command line shows the
// engine's English messages; the window names the operation and the path
// in Japanese and gives the system's reason in the user's own language.
#pragma once

#include <exception>
#include <string>

namespace tallyfold::app {

/// The description of a failed export for the error popup. A FileError
/// reads like `"PATH" に書き込めません：REASON`, REASON being the system's
/// text for its error code in the user's language, or for the program's own
/// refusals (no system code) their Japanese wording; a reason without one
/// is shown as given. A file open in another program and a folder named
/// where a file is needed read as that cause after the path, with what to
/// do. Other failures give their own text; lack of memory is said in
/// Japanese.
std::string describe_failure(const std::exception& failure);

/// The system's description of error `code` (errno on POSIX, a Windows
/// error code on Windows) in the user's language: strerror under the
/// user's locale, FormatMessageW in the user's interface language. Empty
/// when the system has no text for it.
std::string system_message_for_user(int code);

}  // namespace tallyfold::app
