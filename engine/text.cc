/*
 * Classifies, decodes, encodes, checks and escapes UTF-8 text held in plain byte strings. Trimming
 * walks inward from both ends: it decodes one code point at a time, forward or backward, tests it
 * for white space and moves the boundary only past those that pass. The two decoders take a
 * position by reference and move it by at least one byte, which is what ends the loops built on
 * them. No state is kept between calls; the appending functions add to the caller's string.
 */
#include "engine/text.hpp"

#include <cstdint>
#include <cstring>

namespace tallyfold::engine {

bool is_space(char32_t c) noexcept {
  if (c <= 0x20) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
  if (c < 0x85) return false;
  switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::size_t skip_space(std::string_view text, std::size_t pos) noexcept {
  while (pos < text.size()) {
    // Decoding advances a copy, so pos stays at the first byte of the character that ends the run.
    std::size_t next = pos;
    if (!is_space(next_code_point(text, next))) break;
    pos = next;
  }
  return pos;
}

std::string_view trim(std::string_view text) noexcept {
  if (trims_to_itself_at_once(text)) return text;
  std::size_t begin = skip_space(text, 0);
  std::size_t end = text.size();
  // Stopping at begin keeps prev_code_point from being called with end at 0, where end - 1 would
  // wrap; text that is all white space gives an empty view.
  while (end > begin) {
    std::size_t prev = end;
    if (!is_space(prev_code_point(text, prev))) break;
    end = prev;
  }
  return text.substr(begin, end - begin);
}

char32_t next_code_point(std::string_view text, std::size_t& pos) noexcept {
  auto b = static_cast<unsigned char>(text[pos]);
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  // A stray byte or a sequence cut off by the end of the text is consumed as one byte.
  if (len == 1 || pos + len > text.size()) {
    ++pos;
    return b;
  }
  // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E3
  // 80 80 gives 3, then 0xC0, then 0x3000.
  char32_t c = b & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) c = (c << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  pos += len;
  return c;
}

char32_t prev_code_point(std::string_view text, std::size_t& end) noexcept {
  std::size_t start = end - 1;
  // Step back over at most three continuation bytes to the lead byte.
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t pos = start;
  char32_t c = next_code_point(text, pos);
  if (pos != end) {  // not a well-formed sequence ending at `end`
    start = end - 1;
    c = static_cast<unsigned char>(text[start]);
  }
  end = start;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view bytes) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    // Eight ASCII bytes at a time, the most of any page.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      // A set high bit means a non-ASCII byte among the eight; the byte-wise code below then
      // advances until a whole word is ASCII again.
      if ((word & 0x8080808080808080u) != 0) break;
      p += 8;
    }
    if (p == end) break;
    unsigned char b = *p;
    if (b < 0x80) { ++p; continue; }
    std::size_t len;
    // Bounds for the second byte, narrowed after four lead bytes to shut out overlongs, surrogates
    // and values above U+10FFFF. ED A0 80 (U+D800) fails because A0 exceeds 9F.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) len = 2;
    else if (b >= 0xE0 && b <= 0xEF) { len = 3; if (b == 0xE0) lo = 0xA0; if (b == 0xED) hi = 0x9F; }
    else if (b >= 0xF0 && b <= 0xF4) { len = 4; if (b == 0xF0) lo = 0x90; if (b == 0xF4) hi = 0x8F; }
    else return false;
    if (static_cast<std::size_t>(end - p) < len) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (std::size_t i = 2; i < len; ++i)
      if ((p[i] & 0xC0) != 0x80) return false;
    p += len;
  }
  return true;
}

bool starts_with_ascii_ci(std::string_view text, std::size_t pos, std::string_view lower) noexcept {
  // Testing pos first keeps the unsigned subtraction from wrapping.
  if (pos > text.size() || text.size() - pos < lower.size()) return false;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    char c = text[pos + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (c != lower[i]) return false;
  }
  return true;
}

bool equals_ascii_ci(std::string_view text, std::string_view lower) noexcept {
  return text.size() == lower.size() && starts_with_ascii_ci(text, 0, lower);
}

void append_html_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
}

std::string quoted_for_message(std::string_view text, std::size_t limit) {
  std::string out = "\"";
  if (text.size() <= limit) {
    out.append(text);
  } else {
    // With limit 40 and a three-byte character starting at byte 39, text[40] is a continuation
    // byte, so cut drops to 39 and the character is left out whole.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    out.append(text.substr(0, cut)).append("...");
  }
  out.push_back('"');
  return out;
}

}  // namespace tallyfold::engine
