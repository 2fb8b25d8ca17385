/*
 * Calls the Windows desktop and folder functions in UTF-16, widening UTF-8 arguments on the way in
 * and narrowing paths on the way out. Failures become exceptions carrying the system's reason,
 * except in the opener, which returns false.
 */
#include <windows.h>
#include <shellapi.h>

#include <stdexcept>
#include <string>

#include "app/desktop.hpp"
#include "engine/win32_text.hpp"

namespace tallyfold::app {

namespace {

using engine::win32::narrow;
using engine::win32::widen;

std::string last_error_text() { return engine::win32::system_reason(GetLastError()); }

}  // namespace

bool open_with_desktop(const std::string& target) noexcept {
  // An exception leaving this noexcept function would end the program.
  try {
    HINSTANCE h = ShellExecuteW(nullptr, L"open", widen(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // The result is no real handle: values up to 32 are error codes.
    return reinterpret_cast<INT_PTR>(h) > 32;
  } catch (...) {
    return false;
  }
}

std::string user_cache_dir() {
  std::wstring path(MAX_PATH + 1, L'\0');
  DWORD n = GetTempPathW(static_cast<DWORD>(path.size()), path.data());
  if (n == 0) throw std::runtime_error("cannot find the temporary folder: " + last_error_text());
  // When the buffer is too small, n is the size needed, terminator included; on success it
  // excludes the terminator.
  if (n > path.size()) {
    path.resize(n);
    n = GetTempPathW(static_cast<DWORD>(path.size()), path.data());
  }
  // Cuts the unused tail, so that back() is the path's last character.
  path.resize(n);
  // Without its final separator, as the other folders are given.
  if (!path.empty() && (path.back() == L'\\' || path.back() == L'/') &&
      !(path.size() == 3 && path[1] == L':'))
    path.pop_back();
  return narrow(path);
}

std::string executable_dir() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) throw std::runtime_error("cannot locate the executable: " + last_error_text());
    // A truncated path returns the full buffer size, so 260 of 260 means retrying with 520.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  std::size_t sep = path.find_last_of(L"\\/");
  if (sep == std::wstring::npos) throw std::runtime_error("executable path has no folder");
  // A drive root keeps its separator ("C:\").
  if (sep == 2 && path[1] == L':') return narrow(path.substr(0, 3));
  // "C:\Tools\app.exe" has its last separator at 8 and gives "C:\Tools".
  return narrow(path.substr(0, sep));
}

void set_working_directory(const std::string& path) {
  if (!SetCurrentDirectoryW(widen(path).c_str())) {
    throw std::runtime_error("cannot change to \"" + path + "\": " + last_error_text());
  }
}

}  // namespace tallyfold::app
