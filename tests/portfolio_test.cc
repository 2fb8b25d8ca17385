// The portfolio figures: the Monte Carlo against the exact distribution of
// reports small enough to enumerate every order (by trades, and by days for
// two reports closing on the same days), its options, its sameness however
// the runs are shared among threads; the capital modes; the rules of
// correlation, ratios and positions at once on small hand-made cases.
#include "engine/portfolio.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "engine/report_model.hpp"
#include "engine/value_format.hpp"
#include "test_support.hpp"

namespace tallyfold::engine {
namespace {

using tallyfold::testing::make_table;
using tallyfold::testing::ts;

// What one order of the trades gives, measured as the rules say: the
// largest fall of the running net below an earlier peak (0 before the
// first trade a peak), that fall in percent of the balance at its peak, and
// whether the balance ever came to the ruin level.
struct Outcome {
  double drawdown = 0.0, percent = 0.0;
  bool ruined = false;
};
Outcome outcome_of(const std::vector<double>& nets, double capital, double ruin) {
  Outcome o;
  double running = 0.0, peak = 0.0;
  for (double net : nets) {
    running += net;
    peak = std::max(peak, running);
    if (peak - running > o.drawdown) {
      o.drawdown = peak - running;
      o.percent = o.drawdown / (capital + peak) * 100.0;
    }
    if (capital + running <= ruin) o.ruined = true;
  }
  return o;
}

// The exact value that share q (percent) of equally likely outcomes stays
// within: the smallest x with P(value <= x) >= q. The test needs the
// distribution to be clear of q on both sides of that value by `margin`,
// so that N sampled runs find the same value with near certainty (checked,
// not assumed).
double exact_quantile(std::vector<double> values, int q, double margin) {
  std::sort(values.begin(), values.end());
  const double n = static_cast<double>(values.size());
  const std::size_t rank = static_cast<std::size_t>(std::ceil(q / 100.0 * n - 1e-9));
  const double x = values[rank - 1];
  const auto below = std::lower_bound(values.begin(), values.end(), x - 1e-9) - values.begin();
  const auto upto = std::upper_bound(values.begin(), values.end(), x + 1e-9) - values.begin();
  EXPECT_LE(static_cast<double>(below) / n, q / 100.0 - margin) << "too close to call at " << q;
  EXPECT_GE(static_cast<double>(upto) / n, q / 100.0 + margin) << "too close to call at " << q;
  return x;
}

// With N runs the share of runs at or below a value strays from its
// probability by sqrt(P(1-P)/N) <= 0.0016 for N = 100,000; a margin of 0.01
// is six times that, so a run of the tests picks another value with a
// probability below 1e-8. The ruin probability is allowed five of those
// deviations.
constexpr std::size_t kRuns = 100000;
constexpr double kMargin = 0.01;

void expect_against_exact(const MonteCarlo& mc, const std::vector<Outcome>& exact, double net) {
  std::vector<double> drawdowns, percents;
  double ruined = 0.0;
  for (const Outcome& o : exact) {
    drawdowns.push_back(o.drawdown);
    percents.push_back(o.percent);
    ruined += o.ruined ? 1.0 : 0.0;
  }
  ASSERT_TRUE(mc.drawdown_percent.has_value());
  const std::pair<int, double Percentiles::*> shares[] = {
      {50, &Percentiles::p50}, {90, &Percentiles::p90}, {95, &Percentiles::p95}, {99, &Percentiles::p99}};
  for (const auto& [q, member] : shares) {
    SCOPED_TRACE(q);
    EXPECT_NEAR(mc.drawdown.*member, exact_quantile(drawdowns, q, kMargin), 1e-9);
    EXPECT_NEAR((*mc.drawdown_percent).*member, exact_quantile(percents, q, kMargin), 1e-9);
    EXPECT_NEAR(mc.net.*member, net, 1e-9);  // every order ends at the same net
  }
  const double p = ruined / static_cast<double>(exact.size());
  ASSERT_TRUE(mc.ruin_probability.has_value());
  EXPECT_GT(p, 0.02);  // the case has ruin to find
  EXPECT_NEAR(*mc.ruin_probability, p, 5 * std::sqrt(p * (1 - p) / static_cast<double>(kRuns)));
}

MergeSettings runs_of(std::size_t runs) {
  MergeSettings settings;
  settings.monte_carlo.runs = runs;
  return settings;
}

TEST(MonteCarlo, SixTradesAgreeWithTheExactDistributionOfTheir720Orders) {
  const std::vector<double> nets = {-400, 300, 200, 300, -400, 400};
  std::vector<std::vector<Cell>> rows;
  for (std::size_t i = 0; i < nets.size(); ++i)
    rows.push_back({std::string("a"), ts(2024, 3, static_cast<int>(4 + i), 10, 0), nets[i]});
  ReportSource a{"a", {}, nets.size()};
  a.info.starting_capital = 1000.0;
  const ReportModel model =
      build_report_model(make_table({"__source_file", "Close Time", "Profit"}, rows), {a}, runs_of(kRuns));
  const MonteCarlo& mc = model.groups.at(0).portfolio.monte_carlo;
  EXPECT_EQ(mc.runs, kRuns);
  EXPECT_EQ(mc.seed, kDefaultSeed);
  ASSERT_TRUE(mc.ruin_level.has_value());
  EXPECT_EQ(*mc.ruin_level, 500.0);  // half the capital

  std::vector<int> order = {0, 1, 2, 3, 4, 5};
  std::vector<Outcome> exact;
  do {
    std::vector<double> ordered;
    for (int i : order) ordered.push_back(nets[static_cast<std::size_t>(i)]);
    exact.push_back(outcome_of(ordered, 1000.0, 500.0));
  } while (std::next_permutation(order.begin(), order.end()));
  ASSERT_EQ(exact.size(), 720u);
  expect_against_exact(mc, exact, 400.0);
}

// Two reports closing on the same six days: a day's two trades move
// together, in their closing order (the first report's at 10:00, the
// second's at 15:00), and the drawdown is measured trade by trade.
TEST(MonteCarlo, DaysOfTwoReportsAgreeWithTheExactDistributionOfTheir720Orders) {
  const double a_nets[] = {-150, -100, -50, 150, -200, -200};
  const double b_nets[] = {150, -200, 50, -50, 150, 150};
  std::vector<std::vector<Cell>> rows;
  for (int d = 0; d < 6; ++d) {
    rows.push_back({std::string("a"), ts(2024, 3, 4 + d, 10, 0), a_nets[d]});
    rows.push_back({std::string("b"), ts(2024, 3, 4 + d, 15, 0), b_nets[d]});
  }
  ReportSource a{"a", {}, 6}, b{"b", {}, 6};
  a.info.starting_capital = 600.0;
  b.info.starting_capital = 400.0;
  const ReportModel model =
      build_report_model(make_table({"__source_file", "Close Time", "Profit"}, rows), {a, b}, runs_of(kRuns));
  const MonteCarlo& days = model.groups.at(0).portfolio.monte_carlo_days;

  std::vector<int> order = {0, 1, 2, 3, 4, 5};
  std::vector<Outcome> exact;
  do {
    std::vector<double> nets;
    for (int d : order) nets.insert(nets.end(), {a_nets[d], b_nets[d]});
    exact.push_back(outcome_of(nets, 1000.0, 500.0));
  } while (std::next_permutation(order.begin(), order.end()));
  expect_against_exact(days, exact, -300.0);
  // By trades the same twelve trades fall deeper: the days' pairs offset.
  EXPECT_GT(model.groups[0].portfolio.monte_carlo.drawdown.p95, days.drawdown.p95);
}

TEST(MonteCarlo, TheSameSeedGivesTheSameTablesHoweverTheRunsAreShared) {
  std::vector<double> nets;
  for (int i = 0; i < 500; ++i) nets.push_back((i * 37) % 101 - 47.0);  // exact on every build
  std::vector<std::size_t> each(nets.size());
  std::iota(each.begin(), each.end(), std::size_t{1});
  MonteCarloSettings settings;
  settings.runs = 999;
  settings.skip = 0.1;
  settings.seed = 42;
  auto same = [](const MonteCarlo& x, const MonteCarlo& y) {
    return x.drawdown.p50 == y.drawdown.p50 && x.drawdown.p99 == y.drawdown.p99 && x.net.p90 == y.net.p90 &&
           x.drawdown_percent->p95 == y.drawdown_percent->p95 && x.ruin_probability == y.ruin_probability;
  };
  const MonteCarlo one = monte_carlo(nets, each, 2000.0, settings, 1);
  EXPECT_TRUE(same(one, monte_carlo(nets, each, 2000.0, settings, 7)));
  EXPECT_TRUE(same(one, monte_carlo(nets, each, 2000.0, settings, 64)));
  settings.seed = 43;
  EXPECT_FALSE(same(one, monte_carlo(nets, each, 2000.0, settings, 7)));
  // The generator and its reduction to a range are the program's own, not
  // a standard library's: every build (the Windows one runs this test too)
  // draws the same numbers for this seed.
  EXPECT_EQ(format_shortest(one.drawdown.p50), "369");
  EXPECT_EQ(format_shortest(one.net.p90), "1094");
}

// Each unit is left out with probability p: ten trades of +1 with p = 0.5
// end at a binomial net (P(net <= 2) = 0.055, P(net <= 3) = 0.17, P(net <=
// 4) = 0.38, P(net <= 5) = 0.62: the nearest ranks are far from those).
TEST(MonteCarlo, SkippedTradesFollowTheirBinomialLaw) {
  const std::vector<double> nets(10, 1.0);
  std::vector<std::size_t> each(10);
  std::iota(each.begin(), each.end(), std::size_t{1});
  MonteCarloSettings settings;
  settings.runs = kRuns;
  settings.skip = 0.5;
  const MonteCarlo mc = monte_carlo(nets, each, std::nullopt, settings);
  EXPECT_EQ(mc.net.p50, 5.0);
  EXPECT_EQ(mc.net.p90, 3.0);
  EXPECT_EQ(mc.net.p95, 2.0);
  EXPECT_EQ(mc.drawdown.p99, 0.0);  // gains alone never fall
  // No capital and no level stated: no ruin, no percent.
  EXPECT_FALSE(mc.ruin_level.has_value());
  EXPECT_FALSE(mc.ruin_probability.has_value());
  EXPECT_FALSE(mc.drawdown_percent.has_value());
}

TEST(MonteCarlo, NearestRankCountsFromTheBottomOrTheTop) {
  struct Case {
    std::size_t n;
    int percent;
    bool from_top;
    double expected;  // values are 1..n
  };
  const Case cases[] = {{1000, 95, false, 950}, {1000, 95, true, 50}, {1000, 99, true, 10},
                        {1000, 50, false, 500}, {7, 50, false, 4},    {7, 99, false, 7},
                        {7, 99, true, 1},       {1, 90, false, 1},    {1, 90, true, 1},
                        {101, 90, false, 91},   {101, 90, true, 11},  {3, 50, true, 2}};
  for (const Case& c : cases) {
    std::vector<double> values(c.n);
    std::iota(values.begin(), values.end(), 1.0);
    std::reverse(values.begin(), values.end());
    EXPECT_EQ(nearest_rank(values, c.percent, c.from_top), c.expected) << c.n << " " << c.percent;
  }
}

TEST(Portfolio, GroupCapitalByMode) {
  const std::vector<std::optional<double>> known = {1000.0, 3000.0, 2000.0};
  EXPECT_EQ(group_capital(known, CapitalMode::sum, std::nullopt), 6000.0);
  EXPECT_EQ(group_capital(known, CapitalMode::max, std::nullopt), 3000.0);
  EXPECT_EQ(group_capital(known, CapitalMode::mean, std::nullopt), 2000.0);
  EXPECT_EQ(group_capital(known, CapitalMode::stated, 5e5), 5e5);
  const std::vector<std::optional<double>> one_unknown = {1000.0, std::nullopt};
  for (CapitalMode mode : {CapitalMode::sum, CapitalMode::max, CapitalMode::mean})
    EXPECT_FALSE(group_capital(one_unknown, mode, std::nullopt).has_value());
  EXPECT_EQ(group_capital(one_unknown, CapitalMode::stated, 10.0), 10.0);
  EXPECT_FALSE(group_capital({1e308, 1e308}, CapitalMode::sum, std::nullopt).has_value());
}

PortfolioTrade closed(std::size_t report, Timestamp close, double net) {
  PortfolioTrade t;
  t.report = report;
  t.close = close;
  t.net = net;
  return t;
}

TEST(Portfolio, CorrelationNeedsTwentyCommonDaysAndVariation) {
  // Report 0 closes every day of March and April; report 1 on 25 days of
  // April with nets that follow report 0's on those days.
  std::vector<PortfolioTrade> trades;
  for (int d = 1; d <= 31; ++d) trades.push_back(closed(0, ts(2024, 3, d, 12, 0), d % 3 - 1.0));
  for (int d = 1; d <= 30; ++d) trades.push_back(closed(0, ts(2024, 4, d, 12, 0), d % 4 - 1.5));
  for (int d = 1; d <= 25; ++d) trades.push_back(closed(1, ts(2024, 4, d, 20, 0), 2 * (d % 4 - 1.5)));
  // Report 2 on 19 days only; report 3 the same net every day.
  for (int d = 1; d <= 19; ++d) trades.push_back(closed(2, ts(2024, 4, d, 9, 0), d % 2 ? 1.0 : -1.0));
  for (int d = 1; d <= 30; ++d) trades.push_back(closed(3, ts(2024, 4, d, 9, 0), 5.0));
  const auto m = correlation_matrix(trades, 4);
  ASSERT_EQ(m.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(m[i][i], 1.0);
  ASSERT_TRUE(m[0][1].has_value());  // 25 days in common, March left out
  EXPECT_NEAR(*m[0][1], 1.0, 1e-12);
  EXPECT_EQ(m[1][0], m[0][1]);
  EXPECT_FALSE(m[0][2].has_value());  // 19 days
  EXPECT_FALSE(m[1][2].has_value());
  EXPECT_FALSE(m[0][3].has_value());  // report 3 does not vary
  // A day on which only one of two closed counts, with 0 for the other:
  // two reports that never close on the same day are negatively related.
  std::vector<PortfolioTrade> apart;
  for (int d = 1; d <= 30; ++d) apart.push_back(closed(d % 2, ts(2024, 4, d, 12, 0), 1.0));
  const auto n = correlation_matrix(apart, 2);
  ASSERT_TRUE(n[0][1].has_value());
  EXPECT_NEAR(*n[0][1], -1.0, 1e-12);
}

TEST(Portfolio, RatiosCountWeekdaysAndPutTheWeekendOnFriday) {
  // Mon 2024-03-04 +10, Sat 03-09 +20 (on Fri 03-08), Wed 03-13 -15 on a
  // capital of 1000: weekdays 03-04 .. 03-13 are 8 days.
  const std::vector<PortfolioTrade> trades = {closed(0, ts(2024, 3, 4, 10, 0), 10.0),
                                              closed(0, ts(2024, 3, 9, 10, 0), 20.0),
                                              closed(0, ts(2024, 3, 13, 10, 0), -15.0)};
  std::vector<double> r(8, 0.0);
  r[0] = 10.0 / 1000.0;
  r[4] = 20.0 / 1010.0;
  r[7] = -15.0 / 1030.0;
  const double mean = std::accumulate(r.begin(), r.end(), 0.0) / 8;
  double sq = 0, down = 0;
  for (double x : r) sq += (x - mean) * (x - mean), down += x < 0 ? x * x : 0;
  const RiskRatios ratios = risk_ratios(trades, 1000.0, 1.5);
  ASSERT_TRUE(ratios.sharpe && ratios.sortino && ratios.cagr && ratios.calmar);
  EXPECT_NEAR(*ratios.sharpe, mean / std::sqrt(sq / 7) * std::sqrt(252.0), 1e-12);
  EXPECT_NEAR(*ratios.sortino, mean / std::sqrt(down / 8) * std::sqrt(252.0), 1e-12);
  const double cagr = std::pow(1015.0 / 1000.0, 365.25 / 9) - 1;
  EXPECT_NEAR(*ratios.cagr, cagr, 1e-12);
  EXPECT_NEAR(*ratios.calmar, cagr / 0.015, 1e-9);
  // None without a capital, CAGR none on a single day, Calmar none without
  // a drawdown, Sortino none without a losing day.
  EXPECT_FALSE(risk_ratios(trades, std::nullopt, 1.5).sharpe.has_value());
  const RiskRatios one_day = risk_ratios({closed(0, ts(2024, 3, 4, 10, 0), 10.0)}, 1000.0, std::nullopt);
  EXPECT_FALSE(one_day.cagr || one_day.calmar || one_day.sharpe || one_day.sortino);
  const RiskRatios gains = risk_ratios({trades[0], trades[1]}, 1000.0, std::nullopt);
  EXPECT_TRUE(gains.sharpe && gains.cagr);
  EXPECT_FALSE(gains.sortino || gains.calmar);
}

PortfolioTrade held(Timestamp open, Timestamp close, double size) {
  PortfolioTrade t;
  t.open = open;
  t.close = close;
  t.size = size;
  return t;
}

TEST(Portfolio, PositionsAtOnceCountFromOpenUpToTheClose) {
  // Three trades: the second opens when the first closes (not at once);
  // the third overlaps both.
  const std::vector<PortfolioTrade> trades = {held(ts(2024, 1, 1, 10, 0), ts(2024, 1, 1, 12, 0), 0.5),
                                              held(ts(2024, 1, 1, 12, 0), ts(2024, 1, 1, 14, 0), 0.3),
                                              held(ts(2024, 1, 1, 11, 0), ts(2024, 1, 1, 13, 0), 1.0),
                                              held(ts(2024, 1, 2, 9, 0), ts(2024, 1, 2, 9, 0), 9.0)};
  const Concurrency c = concurrency_of(trades);
  EXPECT_EQ(c.max_trades, 2u);
  EXPECT_EQ(c.max_trades_at, ts(2024, 1, 1, 11, 0));
  EXPECT_DOUBLE_EQ(c.max_size, 1.5);
  EXPECT_EQ(c.max_size_at, ts(2024, 1, 1, 11, 0));
  EXPECT_EQ(concurrency_of({}).max_trades, 0u);
  EXPECT_FALSE(concurrency_of({}).max_trades_at.has_value());
}

}  // namespace
}  // namespace tallyfold::engine
