// Trade-row extraction for the CSV export: report bytes decoded as UTF-8 with
// invalid bytes dropped, rows and cells found by linear scanners (see
// engine/row_extraction.hpp for the patterns they reproduce).
#include "engine/row_extraction.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "engine/html_tree.hpp"
#include "engine/page_shape.hpp"
#include "engine/simd.hpp"
#include "engine/text.hpp"
#include "engine/text_codec.hpp"
#include "engine/unicode.hpp"

namespace tallyfold::engine {

namespace rows {

std::array<std::string_view, 10> views_of(const RowTexts& texts) noexcept {
  std::array<std::string_view, 10> views;
  for (std::size_t i = 0; i < views.size(); ++i) views[i] = texts[i];
  return views;
}

namespace {

// Bytes are examined sixteen at a time where the CPU allows it (simd.hpp):
// markup has a '<' every few bytes, too often for a library call per search
// to pay off.

// The first `c` in [p, end), or `end`.
inline const char* find_char(const char* p, const char* end, char c) noexcept {
  return simd::find_byte(p, end, c);
}

// The first '>' or LF in [p, end), or `end`.
inline const char* find_gt_or_lf(const char* p, const char* end) noexcept {
  return simd::find_either(p, end, '>', '\n');
}

// Finds the '<' of a text one after another, sixteen bytes per comparison
// and a 64-byte window of positions at a time: in markup the next '<' is
// usually a few bytes away, too close for a fresh search each time to pay.
class LtFinder {
 public:
  explicit LtFinder(const char* end) noexcept : end_(end), base_(end) {}

  /// The first '<' at or after `p`, or the end of the text.
  const char* next(const char* p) noexcept {
    for (;;) {
      // One comparison: a `p` before the window is far beyond it unsigned.
      if (auto k = static_cast<std::size_t>(p - base_); k < 64) {
        std::uint64_t m = mask_ & (~std::uint64_t{0} << k);
        if (m != 0) return base_ + std::countr_zero(m);
        if (end_ - base_ <= 64) return end_;
        p = base_ + 64;
      }
      if (p >= end_) return end_;
      load(p);
    }
  }

 private:
  void load(const char* p) noexcept {
    base_ = p;
    mask_ = 0;
    if (end_ - p >= 64) {
      mask_ = simd::mark64(p, '<');
      return;
    }
    for (std::ptrdiff_t k = 0; k < 64 && k < end_ - p; ++k)
      if (p[k] == '<') mask_ |= std::uint64_t{1} << k;
  }

  const char* end_;
  const char* base_;        // start of the window (at first the text's end, an empty window)
  std::uint64_t mask_ = 0;  // bit k: a '<' at base_[k]
};

// ASCII letter case ignored: `c | 0x20` maps only 'T' and 't' to 't', etc.
inline bool is_ci(char c, char lower) noexcept { return (c | 0x20) == lower; }

// At `p` (a '<'), with `end` bounding the text:
inline bool is_row_opener(const char* p, const char* end) noexcept {  // "<tr"
  return end - p >= 3 && is_ci(p[1], 't') && is_ci(p[2], 'r');
}
// "</tr>" at `p`, whatever `p` holds: its '<' is checked too.
inline bool is_row_closer(const char* p, const char* end) noexcept {
  return end - p >= 5 && p[0] == '<' && p[1] == '/' && is_ci(p[2], 't') && is_ci(p[3], 'r') && p[4] == '>';
}
inline bool is_cell_opener(const char* p, const char* end) noexcept {  // "<td" or "<th"
  return end - p >= 3 && is_ci(p[1], 't') && (is_ci(p[2], 'd') || is_ci(p[2], 'h'));
}

// The four bytes at `p` as one word, in memory order, to compare with
// word_of() of four characters.
inline std::uint32_t word_at(const char* p) noexcept {
  std::uint32_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
constexpr std::uint32_t word_of(char a, char b, char c, char d) noexcept {
  return std::bit_cast<std::uint32_t>(std::array<char, 4>{a, b, c, d});
}
// The bytes after a tag's '<': "/td>", "/th>" or "/tr>" for a closer, with
// the letters in either case (setting the 0x20 bit maps only 'T' and 't' to
// 't', and so on; the '/' and '>' are compared as they are); "td" or "th"
// for a cell opener.
constexpr std::uint32_t kCloserCase = word_of(0, 0x20, 0x20, 0);
constexpr std::uint32_t kCloseTd = word_of('/', 't', 'd', '>'), kCloseTh = word_of('/', 't', 'h', '>'),
                        kCloseTr = word_of('/', 't', 'r', '>');
constexpr std::uint32_t kOpenerCase = word_of(0x20, 0x20, 0, 0);
constexpr std::uint32_t kOpenerBytes = word_of('\xFF', '\xFF', 0, 0);
constexpr std::uint32_t kOpenTd = word_of('t', 'd', 0, 0), kOpenTh = word_of('t', 'h', 0, 0);

// White space between the attributes of a tag: the regular expressions'
// ASCII white space, the vertical tab included (not HTML's five).
using html::is_ascii_blank;

inline bool is_name_start(const char* p) noexcept {
  return is_ascii_blank(p[0]) && is_ci(p[1], 'c') && is_ci(p[2], 'o');
}

// The first q in [p, end) where white space is followed by "co" (ASCII
// case ignored), or `end`: where a colspan attribute may begin. Most cell
// tags have none, and their attributes (long style texts in MT4's reports)
// are passed sixteen bytes at a time. The text goes on to `limit`, so a
// block may be read past `end` (those positions don't count).
inline const char* find_name_start(const char* p, const char* end, const char* limit) noexcept {
  for (; p < end && limit - p >= 18; p += 16) {
    unsigned mask = simd::mark16_space_then(p, 'c', 'o');  // is_name_start(p + k)
    if (end - p < 16) mask &= (1u << (end - p)) - 1;
    if (mask != 0) return p + std::countr_zero(mask);
  }
  if (p >= end) return end;
  for (; end - p >= 3; ++p)
    if (is_name_start(p)) return p;
  return end;
}

// The first '>' in [p, end), or `end`, as find_char() finds it; on the way
// `may_span` tells whether a position before it starts white space and
// "co" (find_name_start() would stop there): without one the tag has no
// colspan, and its attributes need no second look. Only each 'c' (or 'C')
// is looked at closely, the byte before it and the one after: MT4's long
// style attributes hold few.
inline const char* find_tag_end(const char* p, const char* end, bool& may_span) noexcept {
  may_span = false;
  const char* from = p;
  // At `c`, a 'c' or 'C' (which may end the text).
  auto name_at = [from, end](const char* c) {
    return c > from && end - c >= 2 && is_ascii_blank(c[-1]) && is_ci(c[1], 'o');
  };
  for (; end - p >= 16; p += 16) {
    unsigned gts = simd::mark16(p, '>');
    unsigned cs = simd::mark16_folded(p, 'c');
    if (gts != 0) cs &= (1u << std::countr_zero(gts)) - 1;
    for (; cs != 0 && !may_span; cs &= cs - 1) may_span = name_at(p + std::countr_zero(cs));
    if (gts != 0) return p + std::countr_zero(gts);
  }
  for (; p < end && *p != '>'; ++p)
    may_span = may_span || (is_ci(*p, 'c') && name_at(p));
  return p;
}

// The positions a cell covers, read from its opening tag's attributes
// [p, end): the first colspan attribute (the name in any ASCII case after
// white space, "=" between optional white space, a value, quoted or not)
// whose value is a whole number, read as the table reader reads spans
// (at least 1, at most 1000); 1 when there is none. Linear in the tag: a
// quote that has no partner is remembered as such, not searched for again.
// The text goes on to `limit`.
std::size_t colspan(const char* p, const char* end, const char* limit) noexcept {
  constexpr std::string_view kName = "colspan";
  bool quote_unpaired[2] = {false, false};  // '"', '\''
  for (const char* q = p; end - q > static_cast<std::ptrdiff_t>(kName.size() + 1); ++q) {
    q = find_name_start(q, end, limit);
    if (end - q <= static_cast<std::ptrdiff_t>(kName.size() + 1)) break;
    std::size_t k = 1;
    while (k < kName.size() && is_ci(q[1 + k], kName[k])) ++k;
    if (k < kName.size()) continue;
    const char* v = q + 1 + kName.size();
    while (v < end && is_ascii_blank(*v)) ++v;
    if (v == end || *v != '=') continue;
    ++v;
    while (v < end && is_ascii_blank(*v)) ++v;
    if (v == end) continue;
    const char *value = v, *stop = end;
    if (*v == '"' || *v == '\'') {
      bool& unpaired = quote_unpaired[*v == '\'' ? 1 : 0];
      if (!unpaired) {
        stop = find_char(v + 1, end, *v);
        unpaired = stop == end;
      }
    }
    const char* after;
    if (stop != end) {
      value = v + 1;
      after = stop + 1;
    } else {
      stop = v;
      while (stop < end && !is_ascii_blank(*stop)) ++stop;
      after = stop;
    }
    std::string_view text(value, static_cast<std::size_t>(stop - value));
    std::string_view number = trim(text);
    if (!number.empty() && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return html::span_value(number, html::kMaxColspan);
    q = after - 1;  // the next attribute starts after this value
  }
  return 1;
}

}  // namespace

std::size_t decode_into(const char* in, std::size_t n, char* out) noexcept { return decode_into(in, n, out, true); }

std::size_t decode_into(const char* in_chars, std::size_t n, char* out, bool avx2) noexcept {
  const auto* in = reinterpret_cast<const unsigned char*>(in_chars);
  std::size_t i = 0, o = 0;
  bool after_cr = false;  // the last character written was a CR turned into LF
  const bool wide = avx2 && simd::has_wide();
  while (i < n) {
    // ASCII without CR, sixty-four or sixteen bytes at a time.
    if (n - i >= 16 && !(after_cr && in[i] == '\n')) {
      if (std::size_t moved = simd::move_plain_blocks(in_chars + i, n - i, out + o, '\r', wide); moved != 0) {
        i += moved;
        o += moved;
        after_cr = false;
      }
      if (n - i < 16) continue;
      unsigned special = simd::mark16_high_or(in_chars + i, '\r');
      if (special == 0) {
        if (out + o != in_chars + i) std::memmove(out + o, in + i, 16);
        o += 16;
        i += 16;
        after_cr = false;
        continue;
      }
      // The plain bytes before the first special one. The whole block is
      // stored where it can't reach unread input (the bytes after them are
      // written again later): into another buffer, or in place once the
      // writer is a block behind the reader.
      if (auto k = static_cast<unsigned>(std::countr_zero(special)); k != 0) {
        if (out + o == in_chars + i) {
          // already in place
        } else if (out != in_chars || i - o >= 16) {
          std::memmove(out + o, in + i, 16);
        } else {
          std::memmove(out + o, in + i, k);
        }
        o += k;
        i += k;
        after_cr = false;
      }
      // CR LF, the usual line end: one LF at once.
      if (in[i] == '\r' && i + 1 < n && in[i + 1] == '\n') {
        out[o++] = '\n';
        i += 2;
        after_cr = false;
        continue;
      }
    }
    unsigned char b = in[i];
    if (b < 0x80) {
      ++i;
      if (b == '\r') {
        out[o++] = '\n';
        after_cr = true;
      } else if (b == '\n' && after_cr) {
        after_cr = false;  // second half of CR LF
      } else {
        out[o++] = static_cast<char>(b);
        after_cr = false;
      }
      continue;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;  // no overlongs
      if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;  // no overlongs
      if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      ++i;  // continuation byte, C0, C1, F5..FF: dropped alone
      continue;
    }
    // Length of the well-formed prefix: the maximal subpart when it falls short.
    std::size_t k = 1;
    if (i + 1 < n && in[i + 1] >= lo && in[i + 1] <= hi) {
      k = 2;
      while (k < len && i + k < n && (in[i + k] & 0xC0) == 0x80) ++k;
    }
    if (k == len) {
      for (std::size_t j = 0; j < len; ++j) out[o + j] = static_cast<char>(in[i + j]);
      o += len;
      after_cr = false;
    }
    i += k;
  }
  return o;
}

std::string_view cell_text(std::string_view content, std::string& scratch) {
  const char* p = content.data();
  const char* end = p + content.size();
  const char* lt = find_char(p, end, '<');
  if (lt == end) return detail::trim_fast(content);
  scratch.clear();
  while (lt != end) {
    scratch.append(p, lt);
    // The tag ends at the first '>' unless a line feed comes first.
    const char* q = find_gt_or_lf(lt + 1, end);
    if (q != end && *q == '>') {
      p = q + 1;
    } else {
      // No tag here, nor at any '<' before that line feed (or the end): keep
      // the whole run.
      scratch.append(lt, q);
      p = q;
    }
    lt = find_char(p, end, '<');
  }
  scratch.append(p, end);
  return detail::trim_fast(scratch);
}

const char* next_row(const char* p, const char* end, std::array<std::string_view, 10>& cells, std::size_t& count_out,
                     std::uint32_t& tagged_out) noexcept {
  // The row: the leftmost "<tr", the first '>' after it, then the body up to
  // the first "</tr>". When that row has no '>' or no "</tr>", no later "<tr"
  // has one either, so the scan ends there.
  LtFinder lts(end);
  const char* open = lts.next(p);
  while (open != end && !is_row_opener(open, end)) open = lts.next(open + 1);
  if (open == end) return nullptr;
  const char* first = lts.next(open + 3);  // the body's first '<' unless before `gt` (below)
  const char* gt = find_char(open + 3, end, '>');
  if (gt == end) return nullptr;

  // One pass over the body's '<' finds both its end and its cells, each cell
  // being the leftmost "<td"/"<th", the first '>' after it, then the content
  // up to the first "</td>"/"</th>", all inside the body. Neither a cell
  // opener nor a cell closer can straddle the "</tr>" that ends the body.
  // Cells are looked at until they cover more than ten positions; after
  // that only the body's end matters.
  enum { kOpener, kContent, kDone } want = kOpener;
  const char* content = nullptr;
  bool content_tagged = false;  // a '<' seen in the open cell's content
  std::size_t span = 1;         // positions the open cell covers
  // Kept in registers while the cells are stored (a store through `cells`
  // could otherwise be taken to change them), handed out at the end.
  std::size_t count = 0;
  std::uint32_t tagged = 0;
  auto row_ends = [&](const char* after) {
    count_out = count;
    tagged_out = tagged;
    return after;
  };
  // Each step finds the next '<' from the tag's start, not from its '>':
  // the first '<' after an opening tag's name is usually the one after its
  // '>', and looking for it need not wait for the search of that '>' (a
  // '<' inside the attributes is rare, and then skipped). The steps form
  // one chain of dependent loads; this keeps the searches of '>' off it.
  const char* q = first < gt ? lts.next(gt + 1) : first;
  while (q != end) {
    bool opener;
    if (end - q >= 5) {
      // The four bytes after the '<' at once: a closer's name and '>', or
      // an opener's name.
      std::uint32_t w = word_at(q + 1);
      std::uint32_t closer = w | kCloserCase;
      if (closer == kCloseTr) return row_ends(q + 5);  // "</tr>": the body ends
      if (want == kContent && (closer == kCloseTd || closer == kCloseTh)) {
        // The text stands at the cell's first position; the others it
        // covers stay empty.
        if (count < cells.size()) {
          cells[count] = std::string_view(content, static_cast<std::size_t>(q - content));
          tagged |= static_cast<std::uint32_t>(content_tagged) << count;
        }
        for (std::size_t k = count + 1; k < count + span && k < cells.size(); ++k) cells[k] = {};
        count = std::min(count + span, kWideRow);
        want = count == kWideRow ? kDone : kOpener;
        q = lts.next(q + 5);
        continue;
      }
      std::uint32_t name = (w | kOpenerCase) & kOpenerBytes;
      opener = want == kOpener && (name == kOpenTd || name == kOpenTh);
    } else {
      opener = want == kOpener && is_cell_opener(q, end);
    }
    if (opener) {
      const char* next = lts.next(q + 3);
      bool may_span = false;
      const char* cell_gt = end - q > 3 && q[3] == '>' ? q + 3 : find_tag_end(q + 3, end, may_span);
      if (cell_gt == end) return nullptr;  // no '>' left, so no "</tr>" either
      // The only "</tr>" that can come before this '>' is one ending at it;
      // then the body ends there and the opener has no '>' inside it.
      if (cell_gt - q >= 7 && is_row_closer(cell_gt - 4, end)) return row_ends(cell_gt + 1);
      span = may_span ? colspan(q + 3, cell_gt, end) : 1;
      content = cell_gt + 1;
      content_tagged = false;
      want = kContent;
      q = next < content ? lts.next(content) : next;
      continue;
    }
    // Any other '<' inside a cell stays in its content.
    content_tagged = content_tagged || want == kContent;
    q = lts.next(q + 1);
  }
  return nullptr;  // no "</tr>" after the row opener
}

namespace detail {

namespace {

// True when the `n` bytes at `a` (the text, which ends at `end`) equal the
// `n` at `b`, after which a block can be read: sixteen bytes at a time,
// each step ending the compare at a difference.
inline bool same_bytes(const char* a, const char* end, const char* b, std::size_t n) noexcept {
  if (static_cast<std::size_t>(end - a) < n) return false;
  if (static_cast<std::size_t>(end - a) >= n + 16) {
    for (;; a += 16, b += 16, n -= 16) {
      unsigned differ = simd::differ16(a, b);
      if (n <= 16) return (differ & ((1u << n) - 1)) == 0;
      if (differ != 0) return false;
    }
  }
  return std::memcmp(a, b, n) == 0;
}

}  // namespace

RowShapes::RowShapes() : bytes_(16, '\0'), runs_(1) {}

const char* RowShapes::match(const char* p, const char* end, std::array<std::string_view, 10>& cells) const noexcept {
  const char* at = p;
  std::int32_t run = 0;
  for (;;) {
    std::int32_t next = runs_[static_cast<std::size_t>(run)].first_next;
    while (next != -1) {
      const Run& r = runs_[static_cast<std::size_t>(next)];
      if (same_bytes(at, end, bytes_.data() + r.begin, r.size)) break;
      next = r.sibling;
    }
    if (next == -1) return nullptr;
    const Run& r = runs_[static_cast<std::size_t>(next)];
    at += r.size;
    if (r.ends_row) {
      for (std::size_t i = 0; i < cells.size(); ++i)
        if (!((r.positions >> i) & 1)) cells[i] = {};
      return at;
    }
    const char* lt = find_char(at, end, '<');
    if (lt == end) return nullptr;
    cells[r.position] = std::string_view(at, static_cast<std::size_t>(lt - at));
    at = lt;
    run = next;
  }
}

std::int32_t RowShapes::follower(std::int32_t run, std::string_view bytes, std::uint8_t position, bool ends_row) {
  // The same bytes after the same runs are read the same way: a run is
  // known by its bytes among the runs that may follow its predecessor.
  std::size_t choices = 0;
  for (std::int32_t next = runs_[static_cast<std::size_t>(run)].first_next; next != -1;
       next = runs_[static_cast<std::size_t>(next)].sibling, ++choices) {
    const Run& r = runs_[static_cast<std::size_t>(next)];
    if (std::string_view(bytes_).substr(r.begin, r.size) == bytes)
      return r.position == position && r.ends_row == ends_row ? next : -1;
  }
  if (runs_.size() >= kMaxRuns || bytes_.size() + bytes.size() > kMaxBytes || choices >= kMaxChoices) return -1;
  Run r;
  r.begin = static_cast<std::uint32_t>(bytes_.size() - 16);  // over the room after the last run
  r.size = static_cast<std::uint32_t>(bytes.size());
  r.position = position;
  r.ends_row = ends_row;
  bytes_.resize(r.begin);
  bytes_.append(bytes);
  bytes_.append(16, '\0');
  const auto index = static_cast<std::int32_t>(runs_.size());
  Run& before = runs_[static_cast<std::size_t>(run)];
  r.sibling = before.first_next;
  before.first_next = index;
  runs_.push_back(r);
  return index;
}

void RowShapes::learn(const char* p, const char* after, const std::array<std::string_view, 10>& cells,
                      std::size_t count, std::uint32_t tagged) {
  if (count != 10 || tagged != 0) return;
  std::int32_t run = 0;
  const char* at = p;
  std::uint16_t positions = 0;
  for (std::size_t i = 0; i < cells.size() && run != -1; ++i) {
    if (cells[i].data() == nullptr) continue;  // covered by the cell before
    run = follower(run, std::string_view(at, static_cast<std::size_t>(cells[i].data() - at)),
                   static_cast<std::uint8_t>(i), false);
    positions = static_cast<std::uint16_t>(positions | 1u << i);
    at = cells[i].data() + cells[i].size();
  }
  if (run == -1) return;
  run = follower(run, std::string_view(at, static_cast<std::size_t>(after - at)), 0, true);
  if (run != -1) runs_[static_cast<std::size_t>(run)].positions = positions;
}

bool all_digits(std::string_view text) noexcept {
  if (text.empty()) return false;
  for (std::size_t pos = 0; pos < text.size();) {
    char c = text[pos];
    if (c >= '0' && c <= '9') {
      ++pos;
      continue;
    }
    if (!unicode::is_digit(next_code_point(text, pos))) return false;
  }
  return true;
}

}  // namespace detail

bool scan_report_bytes(char* bytes, std::size_t size, const RowSink& on_row) {
  // A UTF-16 byte-order mark decides the decoding; the text then needs a
  // buffer of its own, since it may be longer than the bytes.
  if (std::optional<std::string> text = decode_utf16_bom({bytes, size}, false)) {
    text->resize(decode_into(text->data(), text->size(), text->data()));
    return scan_trade_rows(*text, on_row);
  }
  std::string_view text(bytes, decode_into(bytes, size, bytes));
  return scan_trade_rows(text, on_row);
}

bool append_report_rows(char* bytes, std::size_t size, TradeRows& out) {
  return scan_report_bytes(bytes, size, [&](const RowTexts& texts) { out.push_back(views_of(texts)); });
}

}  // namespace rows

std::string decode_report_text(std::string_view bytes) {
  if (std::optional<std::string> text = decode_utf16_bom(bytes, false)) {
    text->resize(rows::decode_into(text->data(), text->size(), text->data()));
    return std::move(*text);
  }
  std::string text(bytes.size(), '\0');
  text.resize(rows::decode_into(bytes.data(), bytes.size(), text.data()));
  return text;
}

std::vector<std::array<std::string, 10>> extract_table_rows(std::string_view text) {
  std::vector<std::array<std::string, 10>> out;
  rows::scan_trade_rows(text, [&](const rows::RowTexts& texts) {
    auto& row = out.emplace_back();
    for (std::size_t i = 0; i < 10; ++i) row[i].assign(texts[i]);
  });
  return out;
}

}  // namespace tallyfold::engine
