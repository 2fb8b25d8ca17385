// Windows implementation of cli/console.hpp. A console shows bytes in its
// code page (932 on a Japanese Windows), where UTF-8 turns into mojibake:
// it gets UTF-16 text through WriteConsoleW instead. Redirected output
// stays UTF-8 bytes.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "app/process.hpp"
#include "cli/console.hpp"

namespace tallyfold::cli {

bool is_console(void* handle) noexcept {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

std::wstring console_text(std::string_view bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, text.data(), n);
  return text;
}

namespace {

// Writes `text` to the console `handle` in pieces (older consoles refuse
// long writes), never between the two halves of a surrogate pair.
bool write_console(HANDLE handle, const std::wstring& text) noexcept {
  constexpr std::size_t kPiece = 8192;
  std::size_t done = 0;
  while (done < text.size()) {
    std::size_t count = std::min(kPiece, text.size() - done);
    if (done + count < text.size() && IS_HIGH_SURROGATE(text[done + count - 1])) --count;
    DWORD written = 0;
    if (!WriteConsoleW(handle, text.data() + done, static_cast<DWORD>(count), &written, nullptr) ||
        written == 0)
      return false;
    done += written;
  }
  return true;
}

}  // namespace

void write_output(std::string_view bytes) {
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  if (is_console(handle)) {
    // What the C library holds goes first.
    if (std::fflush(stdout) != 0 || !write_console(handle, console_text(bytes)))
      throw std::runtime_error("cannot write to standard output");
    return;
  }
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
    throw std::runtime_error("cannot write to standard output");
  if (std::fflush(stdout) != 0) throw std::runtime_error("cannot write to standard output");
}

void write_message_line(std::string_view line) noexcept {
  try {
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (!is_console(handle)) {
      app::write_error_line(line);
      return;
    }
    std::fflush(stderr);
    std::wstring text = console_text(line);
    text += L'\n';
    write_console(handle, text);
  } catch (...) {
  }
}

}  // namespace tallyfold::cli
