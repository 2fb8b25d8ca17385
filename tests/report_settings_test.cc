// Zones as the user writes them, and times moved between zones: fixed
// offsets, and New York close across New York's clock changes (2007's new
// rule and the rule before it).
#include "engine/report_settings.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/history_table.hpp"

namespace tallyfold::engine {
namespace {

using Kind = ZoneSetting::Kind;

Timestamp at(int y, int mo, int d, int h, int mi = 0) {
  return Timestamp{static_cast<std::int16_t>(y), static_cast<std::uint8_t>(mo), static_cast<std::uint8_t>(d),
                   static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(mi), 0};
}

std::string text_of(const Timestamp& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return buf;
}

TEST(ReportSettings, ZonesAreReadAsWrittenAndWrittenBackTheSameWay) {
  struct Case {
    const char* text;
    std::optional<ZoneSetting> zone;
    const char* written;  // zone_text of the zone read
  };
  const Case cases[] = {
      {"as-written", ZoneSetting{}, "as-written"},
      {"AS-WRITTEN", ZoneSetting{}, "as-written"},
      {"ny-close", ZoneSetting{Kind::new_york_close, 0}, "ny-close"},
      {"NY-Close", ZoneSetting{Kind::new_york_close, 0}, "ny-close"},
      {"JST", ZoneSetting{Kind::fixed, 540}, "UTC+9"},
      {"jst", ZoneSetting{Kind::fixed, 540}, "UTC+9"},
      {"UTC+2", ZoneSetting{Kind::fixed, 120}, "UTC+2"},
      {"utc-5", ZoneSetting{Kind::fixed, -300}, "UTC-5"},
      {"UTC+0", ZoneSetting{Kind::fixed, 0}, "UTC+0"},
      {"UTC-0", ZoneSetting{Kind::fixed, 0}, "UTC+0"},
      {"UTC+5:30", ZoneSetting{Kind::fixed, 330}, "UTC+5:30"},
      {"UTC-3:05", ZoneSetting{Kind::fixed, -185}, "UTC-3:05"},
      {"UTC+14", ZoneSetting{Kind::fixed, 840}, "UTC+14"},
      {"UTC-12", ZoneSetting{Kind::fixed, -720}, "UTC-12"},
      // Refused: beyond the world's offsets, malformed, empty, other names.
      {"UTC+15", std::nullopt, ""},
      {"UTC-12:30", std::nullopt, ""},
      {"UTC+5:60", std::nullopt, ""},
      {"UTC+5:3", std::nullopt, ""},
      {"UTC+123", std::nullopt, ""},
      {"UTC+", std::nullopt, ""},
      {"UTC", std::nullopt, ""},
      {"UTC 2", std::nullopt, ""},
      {"UTC+2 ", std::nullopt, ""},
      {"GMT+2", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"EST", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<ZoneSetting> zone = parse_zone(c.text);
    ASSERT_EQ(zone, c.zone);
    if (!zone) continue;
    EXPECT_EQ(zone_text(*zone), c.written);
    EXPECT_EQ(parse_zone(zone_text(*zone)), zone);
  }
}

TEST(ReportSettings, TimesMoveByFixedOffsetsAcrossDaysMonthsAndYears) {
  const ZoneSetting utc2{Kind::fixed, 120}, jst{Kind::fixed, 540}, minus530{Kind::fixed, -330};
  EXPECT_EQ(text_of(move_time(at(2024, 3, 1, 12), utc2, jst)), "2024-03-01 19:00:00");
  EXPECT_EQ(text_of(move_time(at(2024, 12, 31, 20), utc2, jst)), "2025-01-01 03:00:00");
  EXPECT_EQ(text_of(move_time(at(2024, 3, 1, 2), jst, utc2)), "2024-02-29 19:00:00");
  EXPECT_EQ(text_of(move_time(at(2023, 3, 1, 2), jst, utc2)), "2023-02-28 19:00:00");
  EXPECT_EQ(text_of(move_time(at(2024, 1, 1, 0, 10), utc2, minus530)), "2023-12-31 16:40:00");
  // As written on either side: nothing moves.
  EXPECT_EQ(move_time(at(2024, 1, 1, 0), ZoneSetting{}, jst), at(2024, 1, 1, 0));
  EXPECT_EQ(move_time(at(2024, 1, 1, 0), jst, ZoneSetting{}), at(2024, 1, 1, 0));
  // Held within the years a timestamp holds.
  EXPECT_EQ(text_of(move_time(at(1, 1, 1, 1), jst, utc2)), "0001-01-01 00:00:00");
  EXPECT_EQ(text_of(move_time(at(9999, 12, 31, 23), utc2, jst)), "9999-12-31 23:59:59");
}

// New York close is UTC+2 in New York's winter and UTC+3 in its summer;
// the clock changes at 2:00 New York time, 9:00 on the server's clock.
TEST(ReportSettings, NewYorkCloseFollowsNewYorksClockChanges) {
  const ZoneSetting ny{Kind::new_york_close, 0}, utc{Kind::fixed, 0};
  struct Case {
    Timestamp server;
    const char* utc;
  };
  const Case cases[] = {
      // 2024: second Sunday of March (10th) to first Sunday of November (3rd).
      {at(2024, 3, 9, 12), "2024-03-09 10:00:00"},
      {at(2024, 3, 10, 8, 59), "2024-03-10 06:59:00"},  // 1:59 in New York, still winter
      {at(2024, 3, 10, 10), "2024-03-10 07:00:00"},     // 3:00 summer time: the change
      {at(2024, 3, 11, 12), "2024-03-11 09:00:00"},
      {at(2024, 11, 2, 12), "2024-11-02 09:00:00"},
      {at(2024, 11, 3, 7, 59), "2024-11-03 04:59:00"},
      {at(2024, 11, 3, 9), "2024-11-03 07:00:00"},  // 2:00 winter time again
      {at(2024, 11, 4, 12), "2024-11-04 10:00:00"},
      // 2006, the old rule: first Sunday of April (2nd) to last of October (29th).
      {at(2006, 3, 12, 12), "2006-03-12 10:00:00"},
      {at(2006, 4, 1, 12), "2006-04-01 10:00:00"},
      {at(2006, 4, 2, 12), "2006-04-02 09:00:00"},
      {at(2006, 10, 28, 12), "2006-10-28 09:00:00"},
      {at(2006, 10, 29, 12), "2006-10-29 10:00:00"},
      {at(2006, 11, 4, 12), "2006-11-04 10:00:00"},
      // 2007, the first year of today's rule: 11 March to 4 November.
      {at(2007, 3, 11, 12), "2007-03-11 09:00:00"},
      {at(2007, 4, 1, 12), "2007-04-01 09:00:00"},
      {at(2007, 11, 3, 12), "2007-11-03 09:00:00"},
      {at(2007, 11, 4, 12), "2007-11-04 10:00:00"},
      // The server's midnight, from which the daily candles start.
      {at(2024, 7, 1, 0), "2024-06-30 21:00:00"},
      {at(2024, 1, 1, 0), "2023-12-31 22:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text_of(c.server));
    EXPECT_EQ(text_of(move_time(c.server, ny, utc)), c.utc);
    EXPECT_EQ(move_time(move_time(c.server, ny, utc), utc, ny), c.server);
  }
  // Into JST: a summer evening at the server is the next morning in Tokyo.
  EXPECT_EQ(text_of(move_time(at(2024, 7, 1, 23), ny, ZoneSetting{Kind::fixed, 540})), "2024-07-02 05:00:00");
  EXPECT_EQ(text_of(move_time(at(2024, 1, 2, 23), ny, ZoneSetting{Kind::fixed, 540})), "2024-01-03 06:00:00");
}

TEST(ReportSettings, DayCountsAgreeWithTheCalendar) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  EXPECT_EQ(weekday_of(days_from_civil(2024, 3, 10)), 0);   // a Sunday
  EXPECT_EQ(weekday_of(days_from_civil(1969, 12, 27)), 6);  // a Saturday
  for (std::int64_t d = -800000; d < 3000000; d += 997) {
    int y = 0, m = 0, day = 0;
    civil_from_days(d, y, m, day);
    ASSERT_EQ(days_from_civil(y, m, day), d);
  }
}

TEST(ReportSettings, CurrencyCodes) {
  for (const char* code : {"JPY", "usd", "XAU2", "A", "ABCDEFGHIJKLMNOP"})
    EXPECT_TRUE(is_currency_code(code)) << code;
  for (const char* code : {"", "US-D", "US D", "ABCDEFGHIJKLMNOPQ", "円", "JPY\n"})
    EXPECT_FALSE(is_currency_code(code)) << code;
}

}  // namespace
}  // namespace tallyfold::engine
