// The row scanner of report markup and the decoding of report bytes: the
// CSV export's trade lines (export_road.cc), the rows a statement's reader
// looks at (next_row) and the text of an MT5 page (decode_report_text). The
// `detail` names are the scanner's own, shared only with its tests and
// benchmark.
//
// The scanners reproduce three regular expressions exactly, as Python's
// re.finditer / re.sub would apply them (leftmost match, the next search
// starting after the previous match), in one linear pass each:
//   rows   "<tr[^>]*>(.*?)</tr>"      ASCII case ignored, "." takes LF
//   cells  "<t[dh][^>]*>(.*?)</t[dh]>" same flags, within one row body
//   tags   "<.*?>"                     "." takes anything but LF
// A cell covers as many positions of its row as its opening tag's colspan
// says (MT4's tester writes its opening lines with eight cells and one
// spanning profit and balance); its text stands at the first of them, the
// others are empty. A row is a trade line when it covers at least ten
// positions and its first cell's text is digits; its first ten positions
// are the line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/padded_text.hpp"
#include "engine/text.hpp"
#include "engine/trade_rows.hpp"

namespace tallyfold::engine {

/// The accepted rows of one document's text: rows whose cells cover at
/// least ten positions (a cell covers as many as its colspan says) and whose
/// first cell text is a non-empty run of digits; each row is the texts of its
/// first ten positions (a spanning cell's text at its first position, empty
/// texts at the others). Pure; linear in the size of `text`.
std::vector<std::array<std::string, 10>> extract_table_rows(std::string_view text);

/// Bytes as UTF-8 with each maximal ill-formed subpart dropped (E3 81 41
/// reads as "A"), or as UTF-16 when they start with its byte-order mark
/// (invalid units dropped); a byte-order mark stays as U+FEFF; CR LF and
/// lone CR become LF.
std::string decode_report_text(std::string_view bytes);

}  // namespace tallyfold::engine

namespace tallyfold::engine::rows {

/// One trade line's ten texts, each readable for a block from its start
/// (a writer may move a short text as one block without looking at its
/// size first); they live until the sink returns.
using RowTexts = std::array<PaddedView, 10>;
/// Receives one trade line.
using RowSink = std::function<void(const RowTexts& texts)>;
/// The ten texts of a trade line as plain views, to be kept.
std::array<std::string_view, 10> views_of(const RowTexts& texts) noexcept;

/// Decodes `n` bytes at `in` as UTF-8 into `out`, dropping each maximal
/// ill-formed subpart and turning CR LF and lone CR into LF. Returns the
/// number of bytes written, never more than `n`. `out` may equal `in`
/// (decoding in place): the writer never overtakes the reader.
std::size_t decode_into(const char* in, std::size_t n, char* out) noexcept;
/// decode_into() taking thirty-two bytes at a time only when `avx2` is true
/// and the CPU has AVX2 (the first form asks the CPU): both ways must agree.
std::size_t decode_into(const char* in, std::size_t n, char* out, bool avx2) noexcept;

/// The cell text of one cell's content: tag-like runs on one line removed,
/// then trimmed. Returns a view into `content` when nothing had to be
/// removed, else into `scratch` (overwritten).
std::string_view cell_text(std::string_view content, std::string& scratch);

/// One report's bytes, decoded in place (they become the report's text) and
/// scanned: on_row(texts) for each trade line, as scan_trade_rows() gives
/// them. Returns true when one of them covers more than ten
/// positions.
bool scan_report_bytes(char* bytes, std::size_t size, const RowSink& on_row);

/// One report's part of the export: decodes the `size` bytes at `bytes` in
/// place (they become the report's text) and appends its accepted rows to
/// `out`. Returns true when one of them covers more than ten positions.
bool append_report_rows(char* bytes, std::size_t size, TradeRows& out);

/// Scans `text` for accepted trade rows and calls `on_row(texts)` for each,
/// in document order, with the ten position texts (a RowSink's padded
/// texts). The buffers are reused between
/// calls. Returns true when one of those rows covers more than ten
/// positions (an account statement's lines do; a tester report's never).
template <class OnRow>
bool scan_trade_rows(std::string_view text, OnRow&& on_row);

/// Positions counted in a row before the scanner stops looking at its
/// cells: a row that reaches it is wider than the CSV's ten columns.
inline constexpr std::size_t kWideRow = 11;

/// The next row match at or after `p`: lays its cells out on positions, each
/// covering as many as its colspan says (see colspan() in the .cc file), and
/// stores the content of the first ten positions in `cells` (a cell's
/// content at its first position, empty views at the others it covers) and
/// the number of positions covered, at most kWideRow, in `count`. Returns
/// the position after the row's "</tr>"; nullptr when no row matches any
/// more. Bit i of `tagged` tells whether the content at position i holds a
/// '<': only those need cell_text()'s tag removal.
const char* next_row(const char* p, const char* end, std::array<std::string_view, 10>& cells, std::size_t& count,
                     std::uint32_t& tagged) noexcept;

// ---------------------------------------------------------------------------

namespace detail {

/// The shapes of the rows of one document that next_row() has read: a row's
/// shape is its bytes outside the contents of its cells, from where the
/// search for it began to the end of its "</tr>". A report's trade lines
/// come in a few shapes, and next_row() reads a row that has the shape of
/// one read before, with contents holding no '<', exactly as it read that
/// one: every byte it decides on lies outside the contents, at the same
/// place. Such a row is read here by comparing the bytes between its
/// contents, block by block, and finding each content's end, the next '<'.
///
/// Only rows of ten positions whose contents hold no '<' are learned. The
/// shapes are kept as a tree of the runs of bytes between contents; its size
/// is bounded (kMaxRuns runs, kMaxBytes bytes, kMaxChoices runs after
/// each), so that a row read here costs at most a few compares per byte of
/// it, whatever was learned before.
class RowShapes {
 public:
  RowShapes();

  /// The row at `p` when it has a shape learned before: its cells laid out
  /// as next_row() lays them out (the count is 10 and no content holds a
  /// '<'); returns the position after its "</tr>". nullptr when it has no
  /// such shape: next_row() reads it then.
  const char* match(const char* p, const char* end, std::array<std::string_view, 10>& cells) const noexcept;

  /// Learns the shape of the row next_row() found at `p`, ending at `after`,
  /// when it covers ten positions and no content of it holds a '<' (it
  /// ignores the others); while the bounds allow.
  void learn(const char* p, const char* after, const std::array<std::string_view, 10>& cells, std::size_t count,
             std::uint32_t tagged);

  static constexpr std::size_t kMaxRuns = 128, kMaxBytes = 16384, kMaxChoices = 4;

 private:
  struct Run {
    std::uint32_t begin = 0, size = 0;           // the run's bytes in bytes_
    std::int32_t first_next = -1, sibling = -1;  // the runs that may follow it; the next choice beside it
    std::uint8_t position = 0;                   // the position of the content after it
    bool ends_row = false;                       // the run ends the row ("</tr>"); no content follows
    std::uint16_t positions = 0;                 // where the row ends: bit i, position i holds a content
  };
  std::int32_t follower(std::int32_t run, std::string_view bytes, std::uint8_t position, bool ends_row);

  std::string bytes_;       // the runs back to back, then room to read a block past the last one
  std::vector<Run> runs_;   // runs_[0]: the start, before any row
};

/// trim(), answering without a call in the usual cases
/// (trims_to_itself_at_once()).
inline std::string_view trim_fast(std::string_view text) noexcept {
  return trims_to_itself_at_once(text) ? text : trim(text);
}

/// True when `text` is non-empty and every code point is a digit (numeric
/// type Decimal or Digit).
bool all_digits(std::string_view text) noexcept;

}  // namespace detail

template <class OnRow>
bool scan_trade_rows(std::string_view text, OnRow&& on_row) {
  std::array<std::string_view, 10> cells;
  RowTexts texts;
  std::string scratch;
  // Per position, a copy of a text that doesn't lie in `text` far enough
  // from its end (one with tags removed, or the last few bytes), with room
  // after it.
  std::array<PaddedText, 10> kept;
  const char* p = text.data();
  const char* end = p + text.size();
  std::size_t count = 0;
  std::uint32_t tagged = 0;
  bool wide = false;
  // A content without '<' has nothing to remove: its text is the content
  // trimmed.
  auto text_at = [&](std::size_t i) -> PaddedView {
    const bool has_tags = (tagged >> i) & 1;
    std::string_view t = has_tags ? cell_text(cells[i], scratch) : detail::trim_fast(cells[i]);
    if (t.empty()) return {};
    if (!has_tags)
      if (std::optional<PaddedView> view = PaddedView::within(t, end)) return *view;
    kept[i].assign(t);
    return kept[i].view();
  };
  detail::RowShapes shapes;
  for (;;) {
    const char* after = shapes.match(p, end, cells);
    if (after != nullptr) {
      count = 10;
      tagged = 0;
    } else {
      after = next_row(p, end, cells, count, tagged);
      if (after == nullptr) break;
      shapes.learn(p, after, cells, count, tagged);
    }
    p = after;
    if (count < 10) continue;
    texts[0] = text_at(0);
    if (!detail::all_digits(texts[0])) continue;
    wide = wide || count > 10;
    for (std::size_t i = 1; i < 10; ++i) texts[i] = text_at(i);
    on_row(texts);
  }
  return wide;
}

}  // namespace tallyfold::engine::rows
