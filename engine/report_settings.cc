// Zones read and written as the user types them, and times moved between
// zones. "New York close" follows New York's daylight-saving rule, computed
// here rather than taken from a zone database, so that every build (Linux
// and the Windows one alike) moves every time the same way: from 2007 the
// second Sunday of March to the first Sunday of November, before that the
// first Sunday of April to the last Sunday of October, the clock changing
// at 2:00 local time.
#include "engine/report_settings.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/history_table.hpp"
#include "engine/text.hpp"

namespace tallyfold::engine {
namespace {

// A whole number of one or two digits at the start of `text`, removed from
// it; none without a digit.
std::optional<int> take_number(std::string_view& text) {
  std::size_t n = 0;
  int value = 0;
  while (n < text.size() && n < 2 && text[n] >= '0' && text[n] <= '9') value = value * 10 + (text[n++] - '0');
  if (n == 0) return std::nullopt;
  text.remove_prefix(n);
  return value;
}

// The day count of the n-th (1-based) Sunday of a month, or of its last
// Sunday when n is 0.
std::int64_t sunday_of(int year, int month, int n) {
  if (n == 0) {
    const int next_year = month == 12 ? year + 1 : year;
    const int next_month = month == 12 ? 1 : month + 1;
    const std::int64_t last = days_from_civil(next_year, next_month, 1) - 1;
    return last - weekday_of(last);
  }
  const std::int64_t first = days_from_civil(year, month, 1);
  return first + (7 - weekday_of(first)) % 7 + 7 * (n - 1);
}

// The days New York's daylight saving time starts and ends in `year`.
struct DaylightDays {
  std::int64_t start, end;
};
DaylightDays new_york_daylight(int year) {
  if (year >= 2007) return {sunday_of(year, 3, 2), sunday_of(year, 11, 1)};
  return {sunday_of(year, 4, 1), sunday_of(year, 10, 0)};
}

constexpr std::int64_t kHour = 3600;
// The server clock of "New York close" runs this far ahead of New York's.
constexpr std::int64_t kNewYorkCloseAhead = 7 * kHour;
constexpr std::int64_t kNewYorkStandard = -5 * kHour;

// Whether the New York wall clock `local` (seconds) is in daylight time:
// from 2:00 of the start day to 2:00 of the end day, read on the local
// clock; the hour skipped in spring and the hour repeated in autumn are
// both read as daylight time.
bool new_york_daylight_local(std::int64_t local) {
  int year = 1, month = 1, day = 1;
  civil_from_days(local >= 0 ? local / 86400 : (local - 86399) / 86400, year, month, day);
  const DaylightDays d = new_york_daylight(year);
  return local >= d.start * 86400 + 2 * kHour && local < d.end * 86400 + 2 * kHour;
}

// Whether the moment `utc` (seconds) falls in New York's daylight time:
// from 7:00 UTC of the start day (2:00 standard) to 6:00 UTC of the end day
// (2:00 daylight).
bool new_york_daylight_utc(std::int64_t utc) {
  int year = 1, month = 1, day = 1;
  civil_from_days(utc >= 0 ? utc / 86400 : (utc - 86399) / 86400, year, month, day);
  const DaylightDays d = new_york_daylight(year);
  return utc >= d.start * 86400 + 7 * kHour && utc < d.end * 86400 + 6 * kHour;
}

// The UTC seconds of the wall clock `wall` of `zone` (not as_written).
std::int64_t to_utc(std::int64_t wall, const ZoneSetting& zone) {
  if (zone.kind == ZoneSetting::Kind::fixed) return wall - zone.offset_minutes * std::int64_t{60};
  const std::int64_t local = wall - kNewYorkCloseAhead;  // New York's own clock
  return local - kNewYorkStandard - (new_york_daylight_local(local) ? kHour : 0);
}

// The wall clock of `zone` (not as_written) at the UTC seconds `utc`.
std::int64_t from_utc(std::int64_t utc, const ZoneSetting& zone) {
  if (zone.kind == ZoneSetting::Kind::fixed) return utc + zone.offset_minutes * std::int64_t{60};
  return utc + kNewYorkStandard + (new_york_daylight_utc(utc) ? kHour : 0) + kNewYorkCloseAhead;
}

}  // namespace

std::optional<ZoneSetting> parse_zone(std::string_view text) {
  if (equals_ascii_ci(text, "as-written")) return ZoneSetting{};
  if (equals_ascii_ci(text, "ny-close")) return ZoneSetting{ZoneSetting::Kind::new_york_close, 0};
  if (equals_ascii_ci(text, "jst")) return ZoneSetting{ZoneSetting::Kind::fixed, 9 * 60};
  if (text.size() < 5 || !equals_ascii_ci(text.substr(0, 3), "utc")) return std::nullopt;
  const char sign = text[3];
  if (sign != '+' && sign != '-') return std::nullopt;
  text.remove_prefix(4);
  const std::optional<int> hours = take_number(text);
  if (!hours) return std::nullopt;
  int minutes = 0;
  if (!text.empty()) {
    if (text.front() != ':' || text.size() != 3) return std::nullopt;
    text.remove_prefix(1);
    const std::optional<int> m = take_number(text);
    if (!m || !text.empty() || *m > 59) return std::nullopt;
    minutes = *m;
  }
  const int offset = (sign == '-' ? -1 : 1) * (*hours * 60 + minutes);
  if (offset < -12 * 60 || offset > 14 * 60) return std::nullopt;
  return ZoneSetting{ZoneSetting::Kind::fixed, offset};
}

std::string zone_text(const ZoneSetting& zone) {
  switch (zone.kind) {
    case ZoneSetting::Kind::as_written:
      return "as-written";
    case ZoneSetting::Kind::new_york_close:
      return "ny-close";
    case ZoneSetting::Kind::fixed:
      break;
  }
  const int magnitude = zone.offset_minutes < 0 ? -zone.offset_minutes : zone.offset_minutes;
  std::string text =
      std::string("UTC") + (zone.offset_minutes < 0 ? "-" : "+") + std::to_string(magnitude / 60);
  if (magnitude % 60 != 0) text += (magnitude % 60 < 10 ? ":0" : ":") + std::to_string(magnitude % 60);
  return text;
}

Timestamp move_time(const Timestamp& time, const ZoneSetting& from, const ZoneSetting& to) {
  if (from.kind == ZoneSetting::Kind::as_written || to.kind == ZoneSetting::Kind::as_written || from == to)
    return time;
  return timestamp_of(from_utc(to_utc(seconds_of(time), from), to));
}

bool is_currency_code(std::string_view code) {
  if (code.empty() || code.size() > 16) return false;
  for (char c : code)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace tallyfold::engine
