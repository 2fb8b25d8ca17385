// The settings a user gives a merge beside its reports: per report its
// currency, a lot multiplier and the time zone its times are written in;
// for the merge the zone to show times in, how a group's starting capital
// is found, and the Monte Carlo's options. Settings never change a report
// file: they apply to the reports as read, before anything is computed (the
// CSV export writes every line as read and takes none of them).
//
// Plain value types and pure functions over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/history_table.hpp"

namespace tallyfold::engine {

/// The clock a report's times are written in, or the one to show them in.
struct ZoneSetting {
  enum class Kind {
    as_written,      ///< no time moves (the default)
    fixed,           ///< a fixed offset from UTC (offset_minutes)
    new_york_close,  ///< UTC+2, and UTC+3 while New York keeps daylight saving time
  };
  Kind kind = Kind::as_written;
  int offset_minutes = 0;  ///< fixed only: minutes east of UTC (JST: 540)

  friend bool operator==(const ZoneSetting&, const ZoneSetting&) = default;
};

/// A zone as the user writes it: "as-written", "UTC+H", "UTC-H" (H a whole
/// number of hours, -12 to +14, "UTC+5:30" with minutes too), "ny-close" or
/// "JST" (= UTC+9), letters in any case; none for any other text.
std::optional<ZoneSetting> parse_zone(std::string_view text);

/// The zone written as parse_zone reads it ("as-written", "UTC+9",
/// "UTC-3:30", "ny-close"; JST is written "UTC+9").
std::string zone_text(const ZoneSetting& zone);

/// `time`, a wall-clock time of zone `from`, as the wall-clock time of zone
/// `to`. Either being as_written leaves it as it is (a report left "as
/// written" is taken as already in the display zone).
Timestamp move_time(const Timestamp& time, const ZoneSetting& from, const ZoneSetting& to);

/// One report's settings.
struct ReportSetting {
  std::string path;                     ///< as listed (compared in the normalised form)
  std::optional<std::string> currency;  ///< takes the place of what the report states
  double scale = 1.0;                   ///< lot multiplier, kMinScale to kMaxScale
  ZoneSetting zone;                     ///< the clock its times are written in
};

/// True when `code` can be a currency a user states: 1 to 16 ASCII letters
/// and digits ("JPY", "usd", "XAU2").
bool is_currency_code(std::string_view code);

inline constexpr double kMinScale = 0.01;
inline constexpr double kMaxScale = 100.0;

/// How a group's starting capital is found from its reports' own.
enum class CapitalMode {
  sum,     ///< the sum of its reports' (the default)
  max,     ///< their largest
  mean,    ///< their average
  stated,  ///< MergeSettings::capital, for every group
};

inline constexpr std::size_t kDefaultRuns = 1000;
inline constexpr std::size_t kMaxRuns = 100000;
inline constexpr std::uint64_t kDefaultSeed = 1;

/// The Monte Carlo's options (both tables, by trades and by days, use them).
struct MonteCarloSettings {
  std::size_t runs = kDefaultRuns;  ///< 1 to kMaxRuns
  double skip = 0.0;                ///< each unit left out with this probability, 0 <= skip < 1
  std::uint64_t seed = kDefaultSeed;
  /// The balance counted as ruin; none: half the group's starting capital.
  std::optional<double> ruin_level;
};

/// Everything the user states about a merge beside its reports.
struct MergeSettings {
  /// Per report; a report not named here has the defaults.
  std::vector<ReportSetting> reports;
  /// The currency of every other report that states none; empty for none
  /// (such a report stays in the group "unknown").
  std::string otherwise_currency;
  /// The clock times are shown in; as_written moves no time.
  ZoneSetting display_zone;
  CapitalMode capital_mode = CapitalMode::sum;
  std::optional<double> capital;  ///< stated only: the amount
  MonteCarloSettings monte_carlo;
};

}  // namespace tallyfold::engine
