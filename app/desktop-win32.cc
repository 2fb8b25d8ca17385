#include <windows.h>
#include <shellapi.h>

#include <stdexcept>
#include <string>

#include "app/desktop.hpp"

namespace tallyfold::app {

namespace {

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring& s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string last_error_text() {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, GetLastError(), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring text = n ? std::wstring(buf, n) : L"unknown error";
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
  return narrow(text);
}

}  // namespace

bool open_with_desktop(const std::string& target) noexcept {
  try {
    HINSTANCE h = ShellExecuteW(nullptr, L"open", widen(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(h) > 32;
  } catch (...) {
    return false;
  }
}

std::string executable_dir() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) throw std::runtime_error("cannot locate the executable: " + last_error_text());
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
  return narrow(path.substr(0, sep));
}

void set_working_directory(const std::string& path) {
  if (!SetCurrentDirectoryW(widen(path).c_str())) {
    throw std::runtime_error("cannot change to \"" + path + "\": " + last_error_text());
  }
}

}  // namespace tallyfold::app
