// The trade lines of the CSV export: TradeRow, one line as ten texts, and
// TradeRows, the list that holds every line of an export. Filled by
// merge_append_connect_balance (engine/export_road.hpp), read by the CSV
// writer. Defined in engine/trade_rows.cc.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/large_block.hpp"

namespace tallyfold::engine {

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

/// What the CSV export read from its reports: every trade line, and the
/// reports, as given, whose lines are wider than the CSV's ten columns. Those
/// are account statements (ticket, open time, type, size, item, ... fourteen
/// columns in every language MT4 writes): their lines are written as read,
/// under headings that are not theirs.
struct ExportRows {
  TradeRows rows;
  std::vector<std::string> statements;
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

}  // namespace tallyfold::engine
