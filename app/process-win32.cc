// Windows implementation of app/process.hpp.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "app/process.hpp"
#include "engine/win32_text.hpp"

namespace tallyfold::app {

// Arguments are rebuilt as UTF-8 from the wide command line, and a startup failure goes to
// standard error first and then to a message box.
std::vector<std::string> program_arguments(int argc, char** argv) {
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  // If the split fails, the caller gets `argv` as it came, in the ANSI code page.
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) args.push_back(engine::win32::narrow(wide[i], wcslen(wide[i])));
  // The pointers and their strings share one block, so this single call frees them all once `args`
  // holds copies.
  LocalFree(wide);
  return args;
}

void set_binary_stdout() noexcept {
  // Text still buffered goes out under the old mode before the switch.
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

void write_error_line(std::string_view line) noexcept {
  try {
    std::string whole(line);
    whole += '\n';
    // One call with the whole line; stderr is unbuffered.
    std::fwrite(whole.data(), 1, whole.size(), stderr);
    std::fflush(stderr);
  } catch (...) {
  }
}

void report_startup_failure(const std::string& program, const std::string& message) noexcept {
  try {
    write_error_line(program + ": " + message);
    MessageBoxW(nullptr, engine::win32::widen(message).c_str(), engine::win32::widen(program).c_str(),
                MB_OK | MB_ICONERROR);
  } catch (...) {
  }
}

}  // namespace tallyfold::app
