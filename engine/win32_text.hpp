// Text across the Windows API boundary, for the -win32 files only: the
// program's UTF-8 to and from the system's UTF-16, and the system's
// description of an error code.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <string>

namespace tallyfold::engine::win32 {

/// UTF-8 text as UTF-16 for the wide-character API.
inline std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

/// UTF-16 text from the wide-character API as UTF-8.
inline std::string narrow(const wchar_t* s, std::size_t size) {
  if (size == 0) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(size), out.data(), n, nullptr, nullptr);
  return out;
}
inline std::string narrow(const std::wstring& s) { return narrow(s.data(), s.size()); }

/// The system's description of error code `err` ("Access is denied."),
/// without the trailing line break; "error N" when there is none.
inline std::string system_reason(DWORD err) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, err, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string out = n > 0 ? narrow(buf, n) : std::string();
  LocalFree(buf);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  if (out.empty()) out = "error " + std::to_string(err);
  return out;
}

}  // namespace tallyfold::engine::win32
#endif
