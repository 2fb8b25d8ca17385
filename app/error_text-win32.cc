// Windows part of app/error_text.hpp: FormatMessageW in the user's
// interface language.
#include <windows.h>

#include <string>

#include "app/error_text.hpp"
#include "engine/win32_text.hpp"

namespace tallyfold::app {

std::string system_message_for_user(int code) {
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  const DWORD err = static_cast<DWORD>(code);
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(flags, nullptr, err, GetUserDefaultUILanguage(), reinterpret_cast<wchar_t*>(&buf), 0,
                           nullptr);
  if (n == 0) {
    // No text in that language: the system's own order of languages.
    n = FormatMessageW(flags, nullptr, err, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  }
  std::string text = n > 0 ? engine::win32::narrow(buf, n) : std::string();
  if (buf != nullptr) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace tallyfold::app
