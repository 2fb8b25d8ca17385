// The portfolio figures of a currency group: how its reports moved together
// (correlation of their daily net), risk ratios against the starting
// capital, the Monte Carlo of the group's trades and of its days, and the
// most positions open at once. The report model computes them once per
// group (and the ratios and positions per report too); the page, the JSON,
// the popup and the workbook only format them.
//
// Days are close dates as the times stand after the display zone was
// applied. Plain value types, and the pure functions that compute them
// (engine/portfolio.cc), each linear or n log n in the trades (the Monte
// Carlo: per run).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/history_table.hpp"
#include "engine/report_settings.hpp"

namespace tallyfold::engine {

/// Fewer days than this in common and two reports' correlation is "–".
inline constexpr std::size_t kMinCorrelationDays = 20;

/// Sharpe, Sortino, CAGR and Calmar; each none when the starting capital is
/// unknown, or as its definition leaves it (a series that does not vary, no
/// days between the first and the last close, no drawdown).
struct RiskRatios {
  std::optional<double> sharpe;
  std::optional<double> sortino;
  std::optional<double> cagr;  ///< a fraction: 0.12 is 12 %
  std::optional<double> calmar;
};

/// The most trades and the largest total size open at the same time (a
/// trade is open from its open time up to, not including, its close time);
/// the times are the first moment each was reached. Zero and none without
/// trades that have both times.
struct Concurrency {
  std::size_t max_trades = 0;
  std::optional<Timestamp> max_trades_at;
  double max_size = 0.0;
  std::optional<Timestamp> max_size_at;
};

/// A percentile table: the value the given share of runs stays within.
struct Percentiles {
  double p50 = 0.0, p90 = 0.0, p95 = 0.0, p99 = 0.0;
};

/// One Monte Carlo table (by trades or by days).
struct MonteCarlo {
  std::size_t runs = 0;
  std::uint64_t seed = 0;
  double skip = 0.0;
  /// The ruin level used; none when there is none (no starting capital and
  /// none stated), and then ruin_probability is none too.
  std::optional<double> ruin_level;
  std::optional<double> ruin_probability;  ///< share of runs, 0 to 1
  /// Maximum drawdown in money: the ceil(q x N)-th smallest of the runs'.
  Percentiles drawdown;
  /// The same in percent; none without a starting capital.
  std::optional<Percentiles> drawdown_percent;
  /// Net: the ceil((1 - q) x N)-th smallest of the runs'.
  Percentiles net;
};

/// The portfolio figures of one currency group.
struct Portfolio {
  /// The group's starting capital as the capital mode finds it; none when
  /// unknown.
  std::optional<double> capital;
  /// Pearson's correlation of daily net for each pair of the group's
  /// reports (CurrencyGroup::reports' order): correlation[i][j], none for
  /// "–", 1 on the diagonal.
  std::vector<std::vector<std::optional<double>>> correlation;
  RiskRatios ratios;
  MonteCarlo monte_carlo;       ///< by trades
  MonteCarlo monte_carlo_days;  ///< by whole close dates 「日単位」
  Concurrency concurrency;
};

/// One trade as the portfolio figures see it.
struct PortfolioTrade {
  double net = 0.0;                ///< Profit + Commission + Swap + Taxes, as the model counts it
  double size = 0.0;               ///< its Size (0 when missing)
  std::optional<Timestamp> open;   ///< its open time, when it has one
  std::optional<Timestamp> close;  ///< its close time, when it has one
  std::size_t report = 0;          ///< index of its report among the group's reports
};

/// A group's starting capital from its reports' own (`capitals`, one per
/// report, none where a report states none): their sum, largest or average,
/// each known only when every report states one; or `stated` (CapitalMode::
/// stated). None for a group without reports or a sum beyond the largest
/// number.
std::optional<double> group_capital(const std::vector<std::optional<double>>& capitals, CapitalMode mode,
                                    std::optional<double> stated);

/// The correlation matrix of `reports` reports from their trades (any
/// order): for each pair, Pearson's correlation of their net summed per
/// close date, over the dates from the later of their first close dates to
/// the earlier of their last ones on which at least one of the two closed
/// a trade (the other counting 0 that day); none when fewer than
/// kMinCorrelationDays such dates or when one series does not vary. 1 on
/// the diagonal. Trades without a close time are left out.
std::vector<std::vector<std::optional<double>>> correlation_matrix(const std::vector<PortfolioTrade>& trades,
                                                                   std::size_t reports);

/// The ratios of trades in closing sequence against `capital`: daily
/// return r = the day's net / (capital + net before that day) over every
/// weekday from the first to the last close date (0 on days without a
/// close; a Saturday's or Sunday's net counts on the Friday before it);
/// Sharpe = mean(r) / sd(r, n-1) x sqrt(252); Sortino = mean(r) /
/// sqrt(sum(min(r,0)^2) / n) x sqrt(252); CAGR = (final / capital)^(365.25 /
/// days) - 1 (final = capital + the net, days = calendar days between the
/// first and the last close date); Calmar = CAGR / (max_drawdown_percent /
/// 100). Each none when the capital is unknown or not positive, or its
/// formula has no value (fewer than two days or no variation for Sharpe, no
/// losing day for Sortino, 0 days or a final balance not positive for CAGR,
/// no drawdown for Calmar, a balance before a day not positive for the
/// first two).
RiskRatios risk_ratios(const std::vector<PortfolioTrade>& trades, std::optional<double> capital,
                       std::optional<double> max_drawdown_percent);

/// The most trades and the largest total size open at once among `trades`
/// (a trade is open from its open time up to, not including, its close
/// time; trades without both times, or closed no later than opened, are
/// left out), each with the first time it was reached.
Concurrency concurrency_of(const std::vector<PortfolioTrade>& trades);

/// The Monte Carlo of a list of trade nets in closing sequence cut into
/// units (`unit_ends[i]` is the end of unit i, the units covering `nets` in
/// order: one unit per trade for the table by trades, one per close date
/// for the table by days). Each of settings.runs runs leaves out each unit
/// with probability settings.skip, puts the rest in a random order (each
/// unit's trades keeping their order) and measures its net and its maximum
/// drawdown: the largest fall of the running net below an earlier peak (the
/// zero before the first trade a peak), in money and, with a capital, in
/// percent of the balance at that peak (capital + net up to it; 100 when
/// that balance is not positive). A run is ruined when the balance
/// (capital, 0 when unknown, + the running net) after any trade is at or
/// below the ruin level: settings.ruin_level, else half the capital, else
/// none. Each run's random stream comes from (seed, run index) alone, so the
/// result is the same on every machine, however many threads share the
/// runs (`threads`, 0 for every core).
MonteCarlo monte_carlo(const std::vector<double>& nets, const std::vector<std::size_t>& unit_ends,
                       std::optional<double> capital, const MonteCarloSettings& settings,
                       unsigned threads = 0);

/// The units of the table by days: the end of each run of consecutive
/// trades (closing sequence) closed on the same date; each trade without a
/// close time is a unit of its own.
std::vector<std::size_t> day_units(const std::vector<PortfolioTrade>& trades);

/// The nearest-rank value of `values` for share `percent` (50 for 50 %):
/// the ceil(percent x N / 100)-th smallest, or the ceil((100 - percent) x N
/// / 100)-th smallest when `from_top`. `values` is reordered. 0 when empty.
double nearest_rank(std::vector<double>& values, int percent, bool from_top);

}  // namespace tallyfold::engine
