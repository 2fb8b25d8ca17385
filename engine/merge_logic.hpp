// The report engine's operations.
//
// Two roads lead through the engine:
//  * the CSV export: merge_append_connect_balance() reads reports and pulls
//    every trade line out of their markup as ten texts (extract_table_rows);
//  * the merged report: run_merge_and_inject() reads each report's
//    trade-history table (_read_history_table_from_html), normalises it,
//    merges the tables (merge_reports), renders an HTML block
//    (build_history_block), places it into a page and writes that page.
//
// Every function takes its inputs and returns new values; nothing is kept
// between calls. File failures surface as FileError (engine/errors.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/history_table.hpp"
#include "engine/large_block.hpp"

namespace tallyfold::engine {

// ---------------------------------------------------------------------------
// Trade-row extraction (the CSV export)

/// The ten column names of an extracted trade line, in order. They head the
/// CSV file and key every TradeRow.
inline constexpr std::array<std::string_view, 10> HEADERS = {
    "#",    "時間", "取引種別",        "注文番号",       "数量",
    "価格", "決済逆指値(S/L)", "決済指値(T/P)", "損益", "残高"};

/// One extracted trade line: the texts of its first ten cells, position i
/// belonging to HEADERS[i]. Values may be empty. The ten texts lie back to
/// back in `text`, value i ending at ends[i]. A TradeRow is a view into the
/// TradeRows that holds it and lives as long as that list.
struct TradeRow {
  std::string_view text;
  std::array<std::uint32_t, 10> ends{};

  /// The value at position i of HEADERS (0..9); empty for any other i.
  std::string_view value(std::size_t i) const noexcept;
  /// The value under a name of HEADERS; the empty text for any other name.
  std::string_view operator[](std::string_view name) const noexcept;
};

/// The trade lines of an export, in order. Their texts are stored in a few
/// large blocks rather than one allocation per row, and the rows themselves
/// in chunks that double in size and never move: an export holds every row
/// of every report at once, and neither many small allocations nor a
/// growing array copied over and over should cost it memory or time.
class TradeRows {
 public:
  class const_iterator;

  TradeRows() = default;
  /// Rows given as their ten values each (mainly for tests and tools).
  TradeRows(std::initializer_list<std::array<std::string_view, 10>> rows);
  TradeRows(const TradeRows& other);
  TradeRows& operator=(const TradeRows& other);
  /// Rows taken over keep their texts where they are; `other` is left empty.
  TradeRows(TradeRows&& other) noexcept;
  TradeRows& operator=(TradeRows&& other) noexcept;

  /// Adds a row of ten values. Throws std::length_error when they exceed
  /// 4 GiB together.
  void push_back(const std::array<std::string_view, 10>& values);
  /// Adds a row whose ten values lie back to back in `packed`, value i
  /// ending at ends[i]; the texts are copied.
  void push_packed(std::string_view packed, const std::array<std::size_t, 10>& ends);

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const TradeRow& operator[](std::size_t i) const noexcept;
  const TradeRow& front() const noexcept { return (*this)[0]; }
  const TradeRow& back() const noexcept { return (*this)[size_ - 1]; }
  const_iterator begin() const noexcept;
  const_iterator end() const noexcept;

 private:
  /// Chunk c holds kFirstChunkRows << c rows.
  static constexpr unsigned kFirstChunkShift = 10;
  static constexpr std::size_t kFirstChunkRows = std::size_t{1} << kFirstChunkShift;

  /// The chunk that holds row i, and the row's place in it.
  static std::pair<std::size_t, std::size_t> place(std::size_t i) noexcept;
  /// A new default row at the end.
  TradeRow& emplace_row();
  /// Room for `n` more bytes of text; returns where they go.
  char* reserve_text(std::size_t n);

  std::vector<LargeBlock> text_blocks_;  // text storage, never moved
  char* free_ = nullptr;                 // unused part of the last text block
  std::size_t free_size_ = 0;
  std::vector<LargeBlock> row_chunks_;   // TradeRow objects, see place()
  std::size_t size_ = 0;
};

/// Walks the rows of a TradeRows in order.
class TradeRows::const_iterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = TradeRow;
  using difference_type = std::ptrdiff_t;
  using pointer = const TradeRow*;
  using reference = const TradeRow&;

  const_iterator() = default;
  reference operator*() const noexcept { return *row_; }
  pointer operator->() const noexcept { return row_; }
  const_iterator& operator++() noexcept {
    ++index_;
    if (++row_ == chunk_end_) enter_chunk();
    return *this;
  }
  const_iterator operator++(int) noexcept {
    const_iterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept {
    return a.index_ == b.index_;
  }

 private:
  friend class TradeRows;
  const_iterator(const TradeRows* rows, std::size_t index) noexcept : rows_(rows), index_(index) {
    enter_chunk();
  }
  /// Points row_ and chunk_end_ at row index_ and the end of its chunk.
  void enter_chunk() noexcept;

  const TradeRows* rows_ = nullptr;
  std::size_t index_ = 0;
  const TradeRow* row_ = nullptr;
  const TradeRow* chunk_end_ = nullptr;
};

/// The accepted rows of one document's text: rows with at least ten cells
/// whose first cell text is a non-empty run of digits; each row is its first
/// ten cell texts. Pure; linear in the size of `text`.
std::vector<std::array<std::string, 10>> extract_table_rows(std::string_view text);

/// Reads each report in order (as decode_report_text() does) and returns the
/// rows of all of them, report after report. A report that can't be read
/// (missing, not a regular file, too large for memory) throws FileError and
/// nothing is returned.
TradeRows merge_append_connect_balance(const std::vector<std::string>& paths);

/// Bytes as UTF-8 with each maximal ill-formed subpart dropped (E3 81 41
/// reads as "A"), or as UTF-16 when they start with its byte-order mark
/// (invalid units dropped); a byte-order mark stays as U+FEFF; CR LF and
/// lone CR become LF.
std::string decode_report_text(std::string_view bytes);

// ---------------------------------------------------------------------------
// Report text reading and writing (the merged report)

/// The whole file as text: strict UTF-16 when the file starts with its
/// byte-order mark, else (or when that fails) the first of strict UTF-8,
/// strict CP932 and ISO-8859-1 that decodes all of it. A BOM stays as
/// U+FEFF; line endings stay as stored.
std::string _read_text_safely(const std::string& path);

/// Writes `text` as UTF-8 without adding a BOM, creating missing folders and
/// replacing an existing file in one step (write_file() in file_io.hpp). On
/// Windows an LF not preceded by CR is written as CR LF.
void _write_text_utf8(const std::string& path, std::string_view text);

/// Strict CP932 decoding as Windows converts it; std::nullopt when any byte
/// sequence is invalid or undefined.
std::optional<std::string> decode_cp932(std::string_view bytes);

// ---------------------------------------------------------------------------
// History table location and normalisation

/// All tables of a page's text, in document order, as labelled tables (the
/// HTML5 parser first, libxml2's lenient parser when that yields none).
std::vector<HistoryTable> read_html_tables(std::string_view page);

/// The table most likely to be the trade history (by its labels), with its
/// labels trimmed; an empty table without columns when there is none.
HistoryTable choose_history_table(const std::vector<HistoryTable>& tables);

/// The chosen trade-history table of the report at `path`. Reading failures
/// throw FileError; parser failures give an empty table.
HistoryTable _read_history_table_from_html(const std::string& path);

/// A new table in the normalised shape: English labels, the required
/// columns, timestamps and numbers read.
HistoryTable _normalize_history_columns(const HistoryTable& table);
/// The same, reusing the storage of a table the caller no longer needs.
HistoryTable _normalize_history_columns(HistoryTable&& table);

/// A timestamp from a text cell in one of the accepted forms, else missing.
Cell _parse_dt(const Cell& cell);

/// The number in a cell's text after removing "," U+00A0 and blanks between
/// two digits; std::nullopt when it doesn't read as a decimal number.
std::optional<double> parse_number(std::string_view text);

// ---------------------------------------------------------------------------
// Merging

/// Rows each report contributed, by normalised path, in first-listed order.
using PerFileCounts = std::vector<std::pair<std::string, std::size_t>>;

/// Reads, normalises and merges the reports: duplicates dropped, ordered by
/// close time then open time, "Cum Profit" added.
std::pair<HistoryTable, PerFileCounts> merge_reports(const std::vector<std::string>& paths);

// ---------------------------------------------------------------------------
// The merged-report block

std::string dataframe_to_html_table(const HistoryTable& table);
std::string build_symbol_summary_html(const HistoryTable& table);
std::string build_history_block(const HistoryTable& table);

// ---------------------------------------------------------------------------
// Placing the block and the merge-and-inject operation

struct MergeResult {
  std::size_t rows = 0;         ///< rows of the merged table
  std::string output;           ///< the output path as given
  PerFileCounts per_file_rows;  ///< rows per report, normalised paths
  std::string inject_method;    ///< "marker", "after_history" or "append"
  std::string base;             ///< "template" or "first_report"
};

/// The page with the block placed in it, and the way it was placed.
std::pair<std::string, std::string> _inject_block_non_destructive(std::string_view base,
                                                                  std::string_view block);

/// Merges the reports, renders the block, places it into the template (or
/// the first report) and writes the page to `output`. No non-empty report
/// path: std::invalid_argument("マージ対象のレポートがありません。").
MergeResult run_merge_and_inject(const std::vector<std::string>& report_paths,
                                 const std::optional<std::string>& template_path,
                                 const std::string& output);

}  // namespace tallyfold::engine
