// HistoryTable: the engine's table of labelled columns, shared by reading,
// merging and rendering. Columns are stored contiguously (one vector of
// cells per column); every column has as many cells as the table has rows.
// A plain value type: copies are independent.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tallyfold::engine {

/// A calendar date and time of day to the second, no time zone.
struct Timestamp {
  std::int16_t year = 1;    ///< 1..9999
  std::uint8_t month = 1;   ///< 1..12
  std::uint8_t day = 1;     ///< 1..31, valid for the month
  std::uint8_t hour = 0;    ///< 0..23
  std::uint8_t minute = 0;  ///< 0..59
  std::uint8_t second = 0;  ///< 0..59

  friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

/// Days from 1970-01-01 to a date of the proleptic Gregorian calendar
/// (negative before it).
std::int64_t days_from_civil(int year, int month, int day) noexcept;

/// The date `days` days from 1970-01-01 (days_from_civil's inverse).
void civil_from_days(std::int64_t days, int& year, int& month, int& day) noexcept;

/// Seconds from 1970-01-01 00:00:00 to `time`, read as a wall clock.
std::int64_t seconds_of(const Timestamp& time) noexcept;

/// The timestamp `seconds` after 1970-01-01 00:00:00, held within the years
/// a Timestamp holds (0001-01-01 00:00:00 to 9999-12-31 23:59:59).
Timestamp timestamp_of(std::int64_t seconds) noexcept;

/// The day of the week of a day count from 1970-01-01: 0 Sunday to 6
/// Saturday.
inline int weekday_of(std::int64_t days) noexcept {
  const std::int64_t w = (days + 4) % 7;  // 1970-01-01 was a Thursday
  return static_cast<int>(w < 0 ? w + 7 : w);
}

/// One cell: missing (monostate), text, a number or a timestamp.
using Cell = std::variant<std::monostate, std::string, double, Timestamp>;

inline bool is_missing(const Cell& cell) noexcept { return std::holds_alternative<std::monostate>(cell); }

/// One labelled column.
struct Column {
  std::string label;        ///< unique within its table
  std::vector<Cell> cells;  ///< one cell per row, in row order
};

struct HistoryTable {
  std::vector<Column> columns;  ///< in column order

  /// Number of rows; 0 for a table without columns.
  std::size_t row_count() const noexcept { return columns.empty() ? 0 : columns.front().cells.size(); }
  /// True when the table has no rows.
  bool empty() const noexcept { return row_count() == 0; }

  /// The column labelled exactly `label`, or nullptr.
  const Column* find(std::string_view label) const noexcept;
  Column* find(std::string_view label) noexcept;

  /// Appends a column labelled `label` whose cells are all missing. The
  /// caller makes sure the label is new.
  Column& add_column(std::string label);
};

}  // namespace tallyfold::engine
