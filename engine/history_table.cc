// The table's look-ups and the calendar arithmetic of timestamps.
#include "engine/history_table.hpp"

#include <algorithm>

namespace tallyfold::engine {

// Finds columns by a linear scan that returns the first exact match, and converts between calendar
// fields and counts from 1970. seconds_of() builds on days_from_civil(), and timestamp_of() splits
// its seconds into days and a rest before calling civil_from_days(). The date functions share no
// state.
const Column* HistoryTable::find(std::string_view label) const noexcept {
  for (const Column& c : columns)
    if (c.label == label) return &c;
  return nullptr;
}

Column* HistoryTable::find(std::string_view label) noexcept {
  for (Column& c : columns)
    if (c.label == label) return &c;
  return nullptr;
}

// Resizing fills the new cells with monostate, the variant's first alternative. The first column
// of a table gets no cells. Growing the vector can move the columns, so pointers and references
// from earlier calls may dangle.
Column& HistoryTable::add_column(std::string label) {
  std::size_t rows = row_count();
  Column& c = columns.emplace_back();
  c.label = std::move(label);
  c.cells.resize(rows);
  return c;
}

// Howard Hinnant's day-count algorithms: eras of 400 years, March first.
std::int64_t days_from_civil(int year, int month, int day) noexcept {
  // January and February count as the end of the previous year, which puts the leap day last.
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  // Rounds down for negative years too: -1 gives era -1 and yoe 399, where plain division would
  // give era 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // March to July have 153 days, a pattern that repeats every five months. January is month 10
  // from March: (1530 + 2) / 5 = 306 days before it.
  const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t z, int& year, int& month, int& day) noexcept {
  z += 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters on the era's final day:
  // 146096 - 100 + 4 - 1 = 145999 gives year 399, not 400.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Reads the month set just above, so the order matters: January and February go back to the next
  // calendar year.
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

std::int64_t seconds_of(const Timestamp& t) noexcept {
  return days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

Timestamp timestamp_of(std::int64_t seconds) noexcept {
  constexpr std::int64_t kFirst = -62135596800;  // 0001-01-01 00:00:00
  constexpr std::int64_t kLast = 253402300799;   // 9999-12-31 23:59:59
  // Clamped first, so that the year fits its 16-bit field.
  seconds = std::clamp(seconds, kFirst, kLast);
  // Rounds down before 1970: -1 gives day -1 and a rest of 86399, which is 23:59:59 on 1969-12-31.
  std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  const std::int64_t rest = seconds - days * 86400;
  int year = 1, month = 1, day = 1;
  civil_from_days(days, year, month, day);
  Timestamp t;
  t.year = static_cast<std::int16_t>(year);
  t.month = static_cast<std::uint8_t>(month);
  t.day = static_cast<std::uint8_t>(day);
  t.hour = static_cast<std::uint8_t>(rest / 3600);
  t.minute = static_cast<std::uint8_t>(rest / 60 % 60);
  t.second = static_cast<std::uint8_t>(rest % 60);
  return t;
}

}  // namespace tallyfold::engine
