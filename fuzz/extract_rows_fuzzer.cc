// Report bytes through the CSV export's reader: UTF-8 decoding with invalid
// bytes dropped, line endings unified, trade rows extracted. The decoded
// text is compared with a decoding one byte at a time. On inputs small
// enough for it, the rows are compared with a plain reading of the same
// rules: each search starts afresh with std::string_view::find, slow but
// plainly right, without the scanner's windows, SIMD and shortcuts. The
// export's own road (decoding in place, rows kept packed) must give the
// same rows as extract_table_rows().
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/html_tree.hpp"
#include "engine/merge_logic.hpp"
#include "engine/row_extraction.hpp"
#include "engine/text.hpp"
#include "engine/text_codec.hpp"
#include "engine/trade_rows.hpp"
#include "engine/unicode.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

using namespace tallyfold;
using Row = std::array<std::string, 10>;
constexpr std::size_t npos = std::string_view::npos;

// Inputs up to this size are also read by the plain reading (quadratic on
// some shapes).
constexpr std::size_t kPlainLimit = 8192;

bool tag_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// The regular expression \scolspan\s*=\s*("[^"]*"|'[^']*'|[^\s>]+), ASCII
// case ignored, applied match after match to a cell's opening tag; the
// first match whose value, trimmed, is ASCII digits gives the span.
std::size_t plain_colspan(std::string_view attrs) {
  const std::string low = lower_ascii(attrs);
  std::size_t from = 0;
  for (;;) {
    std::string_view value;
    std::size_t match_end = npos;
    for (std::size_t q = from; q < low.size() && match_end == npos; ++q) {
      if (!tag_space(low[q]) || low.compare(q + 1, 7, "colspan") != 0) continue;
      std::size_t v = q + 8;
      while (v < low.size() && tag_space(low[v])) ++v;
      if (v >= low.size() || low[v] != '=') continue;
      ++v;
      while (v < low.size() && tag_space(low[v])) ++v;
      if (v >= low.size()) continue;
      if (low[v] == '"' || low[v] == '\'') {
        std::size_t close = low.find(low[v], v + 1);
        if (close != npos) {
          value = attrs.substr(v + 1, close - v - 1);
          match_end = close + 1;
          break;
        }
      }
      std::size_t e = v;
      while (e < low.size() && !tag_space(low[e])) ++e;
      value = attrs.substr(v, e - v);
      match_end = e;
    }
    if (match_end == npos) return 1;
    std::string_view number = engine::trim(value);
    if (!number.empty() && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return engine::html::span_value(number, engine::html::kMaxColspan);
    from = match_end;
  }
}

// UTF-8 read one byte at a time: each maximal ill-formed subpart dropped
// (the longest prefix of a well-formed sequence, or one byte), CR LF and a
// lone CR made LF; an LF after a CR with only dropped bytes between them
// belongs to that CR.
std::string plain_decode(std::string_view bytes) {
  std::string out;
  bool after_cr = false;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      if (b == '\r') {
        out += '\n';
        after_cr = true;
      } else if (!(b == '\n' && after_cr)) {
        out += static_cast<char>(b);
        after_cr = false;
      } else {
        after_cr = false;
      }
      ++i;
      continue;
    }
    // Table 3-7 of the Unicode standard: the lead byte, the range of the
    // second byte, and the length.
    const std::size_t len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    const unsigned lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
    std::size_t k = 1;
    while (len != 0 && k < len && i + k < bytes.size()) {
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      if (k == 1 ? (c < lo || c > hi) : (c & 0xC0) != 0x80) break;
      ++k;
    }
    if (len != 0 && k == len) {
      out.append(bytes.substr(i, len));
      after_cr = false;
    }
    i += k;
  }
  return out;
}

// "<.*?>" removed ("." not taking LF), then trimmed.
std::string plain_cell_text(std::string_view content) {
  std::string out;
  for (std::size_t i = 0; i < content.size();) {
    if (content[i] == '<') {
      std::size_t j = content.find_first_of(">\n", i + 1);
      if (j != npos && content[j] == '>') {
        i = j + 1;
        continue;
      }
    }
    out += content[i++];
  }
  return std::string(engine::trim(out));
}

bool plain_digits(std::string_view text) {
  if (text.empty()) return false;
  for (std::size_t pos = 0; pos < text.size();)
    if (!engine::unicode::is_digit(engine::next_code_point(text, pos))) return false;
  return true;
}

// Rows "<tr[^>]*>(.*?)</tr>", cells "<t[dh][^>]*>(.*?)</t[dh]>" inside each
// body, each cell covering its colspan's positions; kept when they cover ten
// or more and the first text is digits. `wide`: one kept row covers more.
std::vector<Row> plain_rows(std::string_view text, bool& wide) {
  const std::string low = lower_ascii(text);
  std::vector<Row> out;
  wide = false;
  for (std::size_t pos = 0;;) {
    std::size_t open = low.find("<tr", pos);
    if (open == npos) break;
    std::size_t gt = low.find('>', open + 3);
    if (gt == npos) break;
    std::size_t close = low.find("</tr>", gt + 1);
    if (close == npos) break;
    pos = close + 5;
    const std::string_view body = text.substr(gt + 1, close - gt - 1);
    const std::string_view lbody = std::string_view(low).substr(gt + 1, close - gt - 1);
    Row row;
    std::size_t positions = 0;
    for (std::size_t c = 0;;) {
      std::size_t o = npos;
      for (std::size_t k = lbody.find("<t", c); k != npos; k = lbody.find("<t", k + 1))
        if (k + 2 < lbody.size() && (lbody[k + 2] == 'd' || lbody[k + 2] == 'h')) {
          o = k;
          break;
        }
      if (o == npos) break;
      std::size_t g = lbody.find('>', o + 3);
      if (g == npos) break;
      std::size_t e = std::min(lbody.find("</td>", g + 1), lbody.find("</th>", g + 1));
      if (e == npos) break;
      if (positions < 10) row[positions] = plain_cell_text(body.substr(g + 1, e - g - 1));
      positions = std::min<std::size_t>(positions + plain_colspan(body.substr(o + 3, g - o - 3)), 1000);
      c = e + 5;
    }
    if (positions >= 10 && plain_digits(row[0])) {
      wide = wide || positions > 10;
      out.push_back(std::move(row));
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = fuzz::as_text(data, size);
  std::string text = engine::decode_report_text(bytes);
  if (!engine::is_valid_utf8(text)) __builtin_trap();
  // The decoder reads blocks of sixteen bytes and takes CR LF at once; the
  // plain reading takes one byte at a time.
  if (!engine::has_utf16_bom(bytes) && text != plain_decode(bytes)) __builtin_trap();
  std::vector<Row> rows = engine::extract_table_rows(text);
  for (const auto& row : rows)
    if (row[0].empty()) __builtin_trap();  // the first cell always holds digits

  // The export's road: the bytes decoded in their own buffer, rows packed.
  std::unique_ptr<char[]> buffer(new char[size + 1]);
  if (size > 0) std::memcpy(buffer.get(), data, size);
  engine::TradeRows packed;
  const bool wide = engine::rows::append_report_rows(buffer.get(), size, packed);
  if (packed.size() != rows.size()) __builtin_trap();
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t i = 0; i < 10; ++i)
      if (packed[r].value(i) != rows[r][i]) __builtin_trap();

  if (size <= kPlainLimit) {
    bool plain_wide = false;
    if (plain_rows(text, plain_wide) != rows) __builtin_trap();
    if (plain_wide != wide) __builtin_trap();
  }
  return 0;
}
