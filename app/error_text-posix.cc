// POSIX part of app/error_text.hpp: strerror under the user's locale.
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <string>

#include "app/error_text.hpp"

namespace tallyfold::app {

namespace {

// `text` in the character set `codeset` as UTF-8; empty when it can't be
// converted.
std::string to_utf8(const char* text, const char* codeset) {
  if (std::strcmp(codeset, "UTF-8") == 0) return text;
  iconv_t cd = iconv_open("UTF-8", codeset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string in(text);
  std::string out(in.size() * 4 + 4, '\0');
  char* src = in.data();
  std::size_t src_left = in.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  std::size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1)) return {};
  out.resize(out.size() - dst_left);
  return out;
}

}  // namespace

std::string system_message_for_user(int code) {
  // The user's locale as the environment names it (LC_ALL, LC_MESSAGES,
  // LANG; LANGUAGE too, through gettext); when it isn't installed, the
  // plain UTF-8 locale, in which LANGUAGE still applies.
  locale_t locale = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) locale = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return {};
  std::string text = to_utf8(strerror_l(code, locale), nl_langinfo_l(CODESET, locale));
  freelocale(locale);
  return text;
}

}  // namespace tallyfold::app
