// ICU implementation of engine/unicode.hpp.
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <vector>

#include "engine/text.hpp"
#include "engine/unicode.hpp"

namespace tallyfold::engine::unicode {

bool is_digit(char32_t c) noexcept {
  if (c >= '0' && c <= '9') return true;
  // No ASCII character other than 0 to 9 is a decimal or digit, so the ICU lookup is left to the
  // rest.
  if (c < 0x80) return false;
  int type = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE);
  return type == U_NT_DECIMAL || type == U_NT_DIGIT;
}

int decimal_value(char32_t c) noexcept {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c < 0x80) return -1;
  // Stricter than is_digit: superscript two has the numeric type Digit, so it is a digit there but
  // gives -1 here.
  if (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_DECIMAL) return -1;
  return u_charDigitValue(static_cast<UChar32>(c));
}

std::string to_lower(std::string_view utf8) {
  // ASCII needs no ICU round trip.
  bool ascii = true;
  for (char ch : utf8)
    if (static_cast<unsigned char>(ch) >= 0x80) { ascii = false; break; }
  std::string out;
  if (ascii) {
    out.assign(utf8);
    for (char& ch : out)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + ('a' - 'A'));
    return out;
  }
  std::vector<UChar> src;
  src.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    char32_t c = next_code_point(utf8, pos);
    if (c >= 0x10000) {
      // 0xD7C0 is 0xD800 less 0x10000 >> 10, which takes the offset off in one step: U+1F600 gives
      // 0xD7C0 + 0x7D = 0xD83D, then 0xDC00 | 0x200 = 0xDE00.
      src.push_back(static_cast<UChar>(0xD7C0 + (c >> 10)));
      src.push_back(static_cast<UChar>(0xDC00 | (c & 0x3FF)));
    } else {
      src.push_back(static_cast<UChar>(c));
    }
  }
  // Lower-casing can lengthen the text, as U+0130 becomes two units; the spare 16 usually save a
  // second call.
  std::vector<UChar> dst(src.size() + 16);
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = u_strToLower(dst.data(), static_cast<int32_t>(dst.size()), src.data(),
                           static_cast<int32_t>(src.size()), "", &status);
  // On overflow ICU returns the full length needed. The status must be reset before the second
  // call, because ICU functions do nothing when handed a failure code.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    dst.resize(static_cast<std::size_t>(n));
    status = U_ZERO_ERROR;
    n = u_strToLower(dst.data(), n, src.data(), static_cast<int32_t>(src.size()), "", &status);
  }
  if (U_FAILURE(status)) return std::string(utf8);
  out.reserve(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    char32_t c = dst[static_cast<std::size_t>(i)];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) {
      char32_t lo = dst[static_cast<std::size_t>(i + 1)];
      if (lo >= 0xDC00 && lo < 0xE000) {
        // Joins a surrogate pair again, since append_utf8 takes whole code points; the extra ++i
        // skips the low half.
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      }
    }
    append_utf8(out, c);
  }
  return out;
}

}  // namespace tallyfold::engine::unicode
