// The portfolio figures of a currency group: how its reports moved together
// (correlation of their daily net), risk ratios against the starting
// capital, the Monte Carlo of the group's trades and of its days, and the
// most positions open at once. The report model computes them once per
// group (and the ratios and positions per report too); the page, the JSON,
// the popup and the workbook only format them.
//
// Days are close dates as the times stand after the display zone was
// applied. Plain value types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/history_table.hpp"

namespace tallyfold::engine {

/// Fewer days than this in common and two reports' correlation is "–".
inline constexpr std::size_t kMinCorrelationDays = 20;

/// Sharpe, Sortino, CAGR and Calmar; each none when the starting capital is
/// unknown, or as its definition leaves it (a series that does not vary, no
/// days between the first and the last close, no drawdown).
struct RiskRatios {
  std::optional<double> sharpe;
  std::optional<double> sortino;
  std::optional<double> cagr;    ///< a fraction: 0.12 is 12 %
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

}  // namespace tallyfold::engine
