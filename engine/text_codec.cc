// Reading report pages as text (UTF-8, else CP932, else ISO-8859-1) and
// writing the merged page as UTF-8.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/file_io.hpp"
#include "engine/text.hpp"
#include "engine/text_codec.hpp"

namespace tallyfold::engine {

// Turns the bytes of a report page into UTF-8 and writes text back to disk. decode_text_safely
// tries the decoders in turn: each strict one answers std::nullopt on input it can't read, which
// passes the bytes on to the next, and Latin-1 ends the chain because it accepts every byte. CP932
// pairs are looked up in a table that the platform's converter fills at the first lookup and that
// is only read afterwards. Writing creates the parent folder first and adapts line endings on
// Windows only.
std::optional<std::string> decode_cp932(std::string_view bytes) {
  std::string out;
  // An estimate: a pair grows from two bytes to at most three, but a half-width katakana grows
  // from one to three, so the string may still reallocate.
  out.reserve(bytes.size() + bytes.size() / 2);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // ASCII runs are copied as they stand.
    std::size_t start = i;
    while (i < n && p[i] < 0x80) ++i;
    if (i > start) out.append(bytes.data() + start, i - start);
    if (i == n) break;
    unsigned char b = p[i];
    if (b >= 0xA1 && b <= 0xDF) {  // half-width katakana
      // The block keeps its order in Unicode: 0xB1 gives 0xFF61 + 0x10 = U+FF71.
      append_utf8(out, 0xFF61 + (b - 0xA1));
      ++i;
      continue;
    }
    switch (b) {  // single bytes Windows maps although the table leaves them out
      case 0x80: append_utf8(out, 0x0080); ++i; continue;
      case 0xA0: append_utf8(out, 0xF8F0); ++i; continue;
      case 0xFD: append_utf8(out, 0xF8F1); ++i; continue;
      case 0xFE: append_utf8(out, 0xF8F2); ++i; continue;
      case 0xFF: append_utf8(out, 0xF8F3); ++i; continue;
      default: break;
    }
    // Only 0x81..0x9F and 0xE0..0xFC get this far, so b is a lead byte and needs a trail byte.
    if (i + 1 >= n) return std::nullopt;  // lead byte at the end
    char16_t u = cp932_pair(b, p[i + 1]);
    if (u == 0) return std::nullopt;
    append_utf8(out, u);
    i += 2;
  }
  return out;
}

namespace {

constexpr std::size_t kLeads = 31 + 29;  // 0x81..0x9F, 0xE0..0xFC

// Closes the gap between the two lead ranges: 0x9F gives 30, 0xE0 gives 31 and 0xFC gives 59, the
// last row of the table.
int lead_index(unsigned char lead) noexcept {
  if (lead >= 0x81 && lead <= 0x9F) return lead - 0x81;
  if (lead >= 0xE0 && lead <= 0xFC) return lead - 0xE0 + 31;
  return -1;
}

using Cp932Table = std::array<char16_t, kLeads * 256>;

// Every lead byte with every trail byte 0x40..0xFC except 0x7F, converted
// by the platform in one batch.
Cp932Table build_cp932_table() {
  std::vector<unsigned char> pairs;
  pairs.reserve(kLeads * 189 * 2);
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead_index(static_cast<unsigned char>(lead)) < 0) continue;
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      pairs.push_back(static_cast<unsigned char>(lead));
      pairs.push_back(static_cast<unsigned char>(trail));
    }
  }
  std::vector<char16_t> units(pairs.size() / 2);
  convert_cp932_pairs(pairs.data(), units.size(), units.data());
  // Zero-filled, so trail bytes that are never converted (below 0x40, 0x7F, above 0xFC) read as
  // invalid.
  Cp932Table table{};
  // units[i] belongs to the i-th pair, so the pair itself gives the slot: 0x82 0xA0 goes to 1 *
  // 256 + 160 = 416.
  for (std::size_t i = 0; i < units.size(); ++i)
    table[static_cast<std::size_t>(lead_index(pairs[2 * i])) * 256 + pairs[2 * i + 1]] = units[i];
  return table;
}

}  // namespace

char16_t cp932_pair(unsigned char lead, unsigned char trail) noexcept {
  static const Cp932Table table = build_cp932_table();
  int li = lead_index(lead);
  if (li < 0) return 0;
  // Rows are 256 wide, so any trail byte stays inside its row without a range check.
  return table[static_cast<std::size_t>(li) * 256 + trail];
}

bool has_utf16_bom(std::string_view bytes) noexcept {
  return bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}

std::optional<std::string> decode_utf16_bom(std::string_view bytes, bool strict) {
  if (!has_utf16_bom(bytes)) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const bool little = p[0] == 0xFF;
  // The mark counts as unit 0 and runs through the loop like any other; an odd last byte falls
  // outside the count.
  const std::size_t units = bytes.size() / 2;
  if (strict && bytes.size() % 2 != 0) return std::nullopt;
  auto unit = [&](std::size_t i) -> char32_t {
    return little ? static_cast<char32_t>(p[2 * i] | (p[2 * i + 1] << 8))
                  : static_cast<char32_t>((p[2 * i] << 8) | p[2 * i + 1]);
  };
  std::string out;
  // Enough for any input: a two-byte unit becomes at most three bytes, a four-byte surrogate pair
  // four.
  out.reserve(bytes.size() + bytes.size() / 2);
  for (std::size_t i = 0; i < units; ++i) {
    char32_t u = unit(i);
    if (u < 0x80) {  // the usual case in markup
      out.push_back(static_cast<char>(u));
      continue;
    }
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      char32_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The extra step of i below
        // skips the low half, which would otherwise count as a lone surrogate.
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) {  // a surrogate without its partner
      if (strict) return std::nullopt;
      continue;
    }
    append_utf8(out, u);
  }
  return out;
}

std::string decode_latin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      // Two bytes suffice up to U+00FF: 0xE9 becomes C3 A9.
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

std::string _read_text_safely(const std::string& path) { return decode_text_safely(read_file(path)); }

std::string decode_text_safely(std::string bytes) {
  // A UTF-16 byte-order mark decides before anything else.
  if (std::optional<std::string> text = decode_utf16_bom(bytes, true)) return std::move(*text);
  // Must come before CP932, whose decoder also accepts many UTF-8 byte sequences and would turn
  // them into other characters.
  if (is_valid_utf8(bytes)) return bytes;
  if (std::optional<std::string> text = decode_cp932(bytes)) return std::move(*text);
  return decode_latin1(bytes);
}

std::string windows_line_endings(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Text is copied in runs, and an LF after a CR just stays in the current run. In "a\nb\r\n"
    // only the first LF is replaced; "b\r\n" is copied by the final append.
    if (text[i] != '\n' || (i > 0 && text[i - 1] == '\r')) continue;
    out.append(text, start, i - start);
    out += "\r\n";
    start = i + 1;
  }
  out.append(text, start, std::string_view::npos);
  return out;
}

void _write_text_utf8(const std::string& path, std::string_view text) {
#ifdef _WIN32
  constexpr std::string_view kSeparators = "\\/";
#else
  constexpr std::string_view kSeparators = "/";
#endif
  std::size_t last = path.find_last_of(kSeparators);
  // A bare file name, or a file directly under the root, has no folder to create.
  if (last != std::string::npos && last > 0) create_directories(path.substr(0, last));
#ifdef _WIN32
  write_file(path, windows_line_endings(text));
#else
  write_file(path, text);
#endif
}

}  // namespace tallyfold::engine
