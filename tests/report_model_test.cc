// The report model: the statistics of every real tester report against the
// report's own summary, the net of every statement against its "Closed
// Trade P/L", currencies kept apart, and the counting rules on small
// tables.
#include "engine/report_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "engine/merging.hpp"
#include "engine/paths.hpp"
#include "engine/rendering.hpp"
#include "engine/report_road.hpp"
#include "engine/text_codec.hpp"
#include "engine/values.hpp"
#include "fixture_catalogue.hpp"
#include "test_support.hpp"

namespace tallyfold::engine {
namespace {

using tallyfold::testing::fixture;
using tallyfold::testing::kMissing;
using tallyfold::testing::kStatementFixtures;
using tallyfold::testing::kTesterFixtures;
using tallyfold::testing::make_table;
using tallyfold::testing::statement_fixture;
using tallyfold::testing::StatementFixture;
using tallyfold::testing::TempDir;
using tallyfold::testing::tester_fixture;
using tallyfold::testing::TesterFixture;
using tallyfold::testing::ts;
using tallyfold::testing::write_bytes;

// Merges the fixtures in the order given and hands the model both halves of the merge: the rows,
// and the reports that carry currency, capital and expert. The order matters to callers, because
// groups and report lines are expected in the order of the files.
ReportModel model_of(const std::vector<std::string>& files) {
  std::vector<std::string> paths;
  for (const std::string& f : files) paths.push_back(fixture(f));
  MergedReports merged = merge_reports_with_info(paths);
  return build_report_model(merged.table, merged.reports);
}

// The trade list shows every amount rounded to the cent while the report
// adds the unrounded ones: a sum of k listed amounts may differ from the
// report's by half a cent per amount, and the report rounds its own figure
// once more. Net profit: within a cent, as the tester reader promises.
double sum_tolerance(std::size_t amounts) { return 0.005 * static_cast<double>(amounts) + 0.0051; }

// Each tester report is merged alone, so the group's figures are that report's figures and can be
// held against its printed summary. The tolerances follow from how often each printed number was
// rounded.
TEST(ModelOfRealTesterReports, EveryFigureEqualsTheReportsOwnSummary) {
  TALLYFOLD_REQUIRE_FIXTURES();
  for (const TesterFixture& r : kTesterFixtures) {
    SCOPED_TRACE(r.file);
    ReportModel model = model_of({r.file});
    // An ASSERT rather than an EXPECT, because groups[0] on the next line would read past an empty
    // vector.
    ASSERT_EQ(model.groups.size(), 1u);
    const CurrencyGroup& g = model.groups[0];
    const TradeStatistics& s = g.stats;
    EXPECT_EQ(g.currency, "unknown");  // a tester report names no currency
    ASSERT_TRUE(g.starting_capital.has_value());
    EXPECT_DOUBLE_EQ(*g.starting_capital, r.deposit);

    EXPECT_EQ(s.trades, r.trades);
    EXPECT_EQ(s.profit_trades, r.profit_trades);
    EXPECT_EQ(s.loss_trades, r.loss_trades);
    // The running balance carries the unrounded sum: the net to the cent.
    EXPECT_NEAR(s.net_profit, r.net, 0.0051);
    // The tolerance grows with the number of amounts added: 10 profit trades allow 0.005 * 10 +
    // 0.0051 = 0.0551. The net above needs no such growth, since it does not add the rounded
    // amounts.
    EXPECT_NEAR(s.gross_profit, r.gross_profit, sum_tolerance(r.profit_trades));
    EXPECT_NEAR(s.gross_loss, r.gross_loss, sum_tolerance(r.loss_trades));
    // NaN in the catalogue marks a report without a usable profit factor. The model must then hold
    // no value at all, neither zero nor infinity.
    if (std::isnan(r.profit_factor)) {
      EXPECT_FALSE(s.profit_factor.has_value());
    } else {
      ASSERT_TRUE(s.profit_factor.has_value());
      EXPECT_NEAR(*s.profit_factor, r.profit_factor, 0.0051);
    }
    EXPECT_NEAR(s.expected_payoff, r.expected_payoff, 0.0051);
    EXPECT_NEAR(s.largest_profit, r.largest_profit, 0.0051);
    EXPECT_NEAR(s.largest_loss, r.largest_loss, 0.0051);
    // The averages get twice the usual tolerance. Listed amounts are each off by up to half a
    // cent, so their mean is too, and the printed average is rounded by up to half a cent again:
    // 0.01 in all.
    EXPECT_NEAR(s.average_profit, r.average_profit, 0.0101);
    EXPECT_NEAR(s.average_loss, r.average_loss, 0.0101);

    // In a printed pair, first is the number of trades in the run and second their amount. The
    // count must match exactly; the amount gets the tolerance of a sum of that many rounded
    // amounts.
    auto expect_run = [](const TradeRun& run, const tallyfold::testing::FigurePair& printed,
                         const char* what) {
      EXPECT_EQ(run.count, static_cast<std::size_t>(printed.first)) << what;
      EXPECT_NEAR(run.money, printed.second, sum_tolerance(run.count)) << what;
    };
    expect_run(s.max_consecutive_wins, r.max_wins, "maximum consecutive wins");
    expect_run(s.max_consecutive_losses, r.max_losses, "maximum consecutive losses");
    expect_run(s.maximal_consecutive_profit, r.maximal_profit, "maximal consecutive profit");
    expect_run(s.maximal_consecutive_loss, r.maximal_loss, "maximal consecutive loss");
    // The catalogue's averages are compared as whole numbers, while the model keeps the fraction,
    // so the model's value is rounded first. llround takes halves away from zero: 2.5 becomes 3.
    EXPECT_EQ(std::llround(s.average_consecutive_wins), static_cast<long long>(r.average_wins));
    EXPECT_EQ(std::llround(s.average_consecutive_losses), static_cast<long long>(r.average_losses));

    // Here first is the number of trades in that direction and second the percentage of them won,
    // so the count of won trades is checked through the percentage.
    EXPECT_EQ(s.long_trades.trades, static_cast<std::size_t>(r.long_won.first));
    EXPECT_NEAR(s.long_trades.won_percent, r.long_won.second, 0.0051);
    EXPECT_EQ(s.short_trades.trades, static_cast<std::size_t>(r.short_won.first));
    EXPECT_NEAR(s.short_trades.won_percent, r.short_won.second, 0.0051);

    // The per-report line of a single report carries the same figures.
    ASSERT_EQ(g.reports.size(), 1u);
    EXPECT_EQ(g.reports[0].trades, r.trades);
    // No cent tolerance is needed here: both figures come from the same rows in the same sequence,
    // so they must agree to the precision of a double.
    EXPECT_DOUBLE_EQ(g.reports[0].net_profit, s.net_profit);
    EXPECT_DOUBLE_EQ(g.reports[0].max_drawdown, s.max_drawdown);
  }
}

// Reads each report directly, without a merge, so a failure here points at the reader and not at
// the model. The cases cover several page languages and code pages, and a page saved again by a
// browser.
TEST(ModelOfRealTesterReports, ExpertSymbolAndPeriodFromTheSettings) {
  TALLYFOLD_REQUIRE_FIXTURES();
  struct Case {
    const char* file;
    const char* expert;
    const char* symbol;
    const char* period;
  } cases[] = {
      {"tester_en_eurusd_15trades_b1340_xm.htm", "reverse-4w", "EURUSD", "D1"},
      {"tester_ja_cp932_usdjpy_h1_1046trades_b1296_rakuten.htm", "CrossOrderGridTrade", "USDJPY", "H1"},
      {"tester_ja_cp932_usdjpy_m5_36trades_b1367_titanfx_BROWSER_RESAVED.html", "2_usdjpy_5_10_day_buy",
       "USDJPY", "M5"},
      {"tester_ru_cp1251_gbpusd_d1_pending_orders_b1090.htm", "Super_30k_dailylevels", "GBPUSD", "D1"},
      {"tester_es_cp1252_7870rows_b1380_lf.htm", "swing", "NAS100.r", "M1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ReadReport r = read_report(fixture(c.file));
    EXPECT_EQ(r.info.kind, ReportKind::mt4_tester);
    EXPECT_EQ(r.info.expert, c.expert);
    EXPECT_EQ(r.info.symbol, c.symbol);
    EXPECT_EQ(r.info.period, c.period);
    // The reader leaves an unstated currency empty. The word "unknown" appears in the model's
    // groups, so code that tests for an unstated currency here must look for the empty string.
    EXPECT_EQ(r.info.currency, "");
  }
}

// Each statement is merged alone and its net, with costs included, must meet the closed trade
// result its page prints.
TEST(ModelOfRealStatements, NetProfitIsTheClosedTradePL) {
  TALLYFOLD_REQUIRE_FIXTURES();
  for (const StatementFixture& st : kStatementFixtures) {
    SCOPED_TRACE(st.file);
    ReportModel model = model_of({st.file});
    ASSERT_EQ(model.groups.size(), 1u);
    const CurrencyGroup& g = model.groups[0];
    EXPECT_EQ(g.currency, st.currency);
    EXPECT_EQ(g.stats.trades, st.trades);
    EXPECT_NEAR(g.stats.net_profit, st.closed_trade_pl, 0.005);
    // Presence is compared before the value, so a capital that is found on one side alone fails
    // here. The block below then compares amounts where both exist, which also keeps it from
    // dereferencing an empty optional.
    EXPECT_EQ(g.starting_capital.has_value(), st.starting_capital.has_value());
    if (st.starting_capital && g.starting_capital) {
      EXPECT_NEAR(*g.starting_capital, *st.starting_capital, 0.005);
    }
    EXPECT_FALSE(model.mixed_currencies);
  }
  // A Japanese page states its currency as 基準通貨.
  EXPECT_EQ(read_report(fixture("statement_ja_cp932_fxtf_detailed_5trades.htm")).info.currency, "JPY");
}

// Follows the same reports through three merges: two currencies and a silent tester, one currency
// and the tester, and at last the tester with its currency stated by the user.
TEST(ModelOfRealStatements, JpyAndUsdStatementsStayApart) {
  TALLYFOLD_REQUIRE_FIXTURES();
  const StatementFixture& jpy = statement_fixture("statement_en_plain_jpy_cancelled_lf.htm");
  const StatementFixture& usd = statement_fixture("statement_en_detailed_small_16closed_cancelled.htm");
  const TesterFixture& tester = tester_fixture("tester_en_eurusd_15trades_b1340_xm.htm");
  // Three files make three groups, and the groups are expected in the order of this list: JPY,
  // USD, then the tester.
  ReportModel model = model_of({jpy.file, usd.file, tester.file});
  EXPECT_TRUE(model.mixed_currencies);
  ASSERT_EQ(model.groups.size(), 3u);
  EXPECT_EQ(model.groups[0].currency, jpy.currency);
  EXPECT_NEAR(model.groups[0].stats.net_profit, jpy.closed_trade_pl, 0.005);
  EXPECT_EQ(model.groups[0].stats.trades, jpy.trades);
  EXPECT_EQ(model.groups[1].currency, usd.currency);
  EXPECT_NEAR(model.groups[1].stats.net_profit, usd.closed_trade_pl, 0.005);
  // Two currencies stated: the tester report, which states none, is a group
  // of its own.
  EXPECT_EQ(model.groups[2].currency, "unknown");
  EXPECT_EQ(model.groups[2].stats.trades, tester.trades);

  // With one currency stated, the tester report still states none: it stays
  // apart rather than join the dollars, and the page names it.
  ReportModel apart = model_of({usd.file, tester.file});
  EXPECT_TRUE(apart.mixed_currencies);
  ASSERT_EQ(apart.groups.size(), 2u);
  EXPECT_EQ(apart.groups[0].currency, usd.currency);
  EXPECT_EQ(apart.groups[0].stats.trades, usd.trades);
  EXPECT_EQ(apart.groups[1].currency, "unknown");
  EXPECT_EQ(apart.groups[1].stats.trades, tester.trades);
  // The list holds the bare file name, although the merge was given a full path.
  EXPECT_EQ(apart.without_currency, std::vector<std::string>{tester.file});

  // Once the user states the tester's currency it joins the group; the
  // statement's capital is known and the tester's too, so the group's is
  // their sum.
  MergeSettings stated;
  // The setting names the report by the same path the merge receives below; that path is what ties
  // the two together.
  ReportSetting tester_setting;
  tester_setting.path = fixture(tester.file);
  tester_setting.currency = usd.currency;
  stated.reports.push_back(tester_setting);
  // The settings go to the merge, not to build_report_model. The stated currency therefore has to
  // reach the model through merged.reports.
  MergedReports merged = merge_reports_with_info({fixture(usd.file), fixture(tester.file)}, stated);
  ReportModel joined = build_report_model(merged.table, merged.reports);
  EXPECT_FALSE(joined.mixed_currencies);
  EXPECT_TRUE(joined.without_currency.empty());
  ASSERT_EQ(joined.groups.size(), 1u);
  EXPECT_EQ(joined.groups[0].currency, usd.currency);
  EXPECT_EQ(joined.groups[0].stats.trades, usd.trades + tester.trades);
  ASSERT_TRUE(joined.groups[0].starting_capital.has_value());
  // No capital mode is set, so this also pins down the default: capitals of one group are added.
  EXPECT_DOUBLE_EQ(*joined.groups[0].starting_capital, *usd.starting_capital + tester.deposit);
  ASSERT_EQ(joined.groups[0].reports.size(), 2u);
  // Joining a group must not blur the reports in it. The tester keeps its place as the second file
  // given, its own name and the expert read from its settings.
  EXPECT_EQ(joined.groups[0].reports[1].name, tester.file);
  EXPECT_EQ(joined.groups[0].reports[1].info.expert, "reverse-4w");
}

// Small tables: one source per test unless said otherwise.
ReportSource source(const std::string& path, const std::string& currency = "",
                    std::optional<double> capital = std::nullopt) {
  // The path must equal the "__source_file" cell of the rows that belong to this report, since
  // that is how rows find their source. Fields not set here keep their defaults; tests that need
  // row counts or swap directions set them afterwards.
  ReportSource s;
  s.path = path;
  s.info.currency = currency;
  s.info.starting_capital = capital;
  return s;
}

TEST(ReportModel, NetAddsCommissionSwapAndTaxes) {
  // The nets are 100 - 2 - 3 = 95, then 1.5 - 0.5 = 1, then -10 - 2 = -12. Missing cells add
  // nothing, and a row without a profit is still a trade.
  auto t = make_table({"Close Time", "Profit", "Commission", "Swap", "Taxes"},
                      {{ts(2020, 1, 1, 0, 0), 100.0, -2.0, -3.0, kMissing},
                       {ts(2020, 1, 2, 0, 0), kMissing, kMissing, 1.5, -0.5},
                       {ts(2020, 1, 3, 0, 0), -10.0, -2.0, kMissing, kMissing}});
  // There is no "__source_file" column and no source list, yet the rows must still form one group.
  // Many of the small tests below rely on this.
  ReportModel m = build_report_model(t, {});
  ASSERT_EQ(m.groups.size(), 1u);
  const CurrencyGroup& g = m.groups[0];
  EXPECT_DOUBLE_EQ(g.total_profit, 90.0);  // 総損益: profit alone
  EXPECT_DOUBLE_EQ(g.stats.net_profit, 84.0);
  // The second trade's net is 1.0: a win.
  EXPECT_EQ(g.stats.profit_trades, 2u);
  EXPECT_DOUBLE_EQ(g.stats.profit_percent, 2.0 / 3.0 * 100.0);  // 勝率
  EXPECT_DOUBLE_EQ(g.stats.loss_percent, 1.0 / 3.0 * 100.0);    // 負率
  // The loss is the third trade's net of -12, not its profit of -10: wins and losses are judged
  // and added after costs.
  EXPECT_DOUBLE_EQ(g.stats.gross_loss, -12.0);
  ASSERT_EQ(g.curve.size(), 3u);
  // The curve holds the running net after each close: 95, then 95 + 1 = 96, then 96 - 12 = 84.
  EXPECT_DOUBLE_EQ(g.curve[0].value, 95.0);
  EXPECT_DOUBLE_EQ(g.curve[1].value, 96.0);
  EXPECT_DOUBLE_EQ(g.curve[2].value, 84.0);
  // The fall from the peak of 96 to the end at 84.
  EXPECT_DOUBLE_EQ(g.stats.max_drawdown, 12.0);
}

// A run is an unbroken stretch of wins or of losses. The table checks four choices among runs, the
// longest and the richest of each kind, together with the tie rules and the average run length.
TEST(ReportModel, RunsAndTheirTies) {
  struct Case {
    const char* what;
    std::vector<double> nets;
    // Each run is written as {count, money}. The longest runs come first and the runs with the
    // largest amounts after them. In {1, 1, 1, -1, 50} the longest win run is {3, 3} but the
    // richest is {1, 50}.
    TradeRun wins, losses, richest, deepest;
    // The average length of the runs, not of the trades' amounts: {1, 1, 1, -1, 50} has win runs
    // of 3 and 1, so the average is 2, and one loss run of 1.
    double average_wins, average_losses;
  } cases[] = {
      {"a zero counts as a win", {0, 5, -1}, {2, 5}, {1, -1}, {2, 5}, {1, -1}, 2, 1},
      {"equally long win runs: the larger amount",
       {1, 1, -1, 5, 5, -1, 2, 2},
       {2, 10},
       {1, -1},
       {2, 10},
       {1, -1},
       2,
       1},
      {"equally long loss runs: the larger loss",
       {-1, -1, 3, -5, -5},
       {1, 3},
       {2, -10},
       {1, 3},
       {2, -10},
       1,
       2},
      {"the richest run is not the longest", {1, 1, 1, -1, 50}, {3, 3}, {1, -1}, {1, 50}, {1, -1}, 2, 1},
      {"the deepest loss is not the longest", {-1, -1, -1, 2, -40}, {1, 2}, {3, -3}, {1, 2}, {1, -40}, 1, 2},
      {"no trades", {}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<Cell>> rows;
    // "Profit" is the table's sole column, so each number is the net of its trade as it stands.
    for (double n : c.nets) rows.push_back({n});
    // The case without trades depends on a group being there even for an empty table; otherwise
    // at(0) would throw.
    const TradeStatistics s = build_report_model(make_table({"Profit"}, rows), {}).groups.at(0).stats;
    // Plain equality is enough here because the amounts are small whole numbers, which doubles add
    // without rounding.
    auto same = [](const TradeRun& a, const TradeRun& b) { return a.count == b.count && a.money == b.money; };
    EXPECT_TRUE(same(s.max_consecutive_wins, c.wins))
        << s.max_consecutive_wins.count << " " << s.max_consecutive_wins.money;
    EXPECT_TRUE(same(s.max_consecutive_losses, c.losses)) << s.max_consecutive_losses.count;
    EXPECT_TRUE(same(s.maximal_consecutive_profit, c.richest)) << s.maximal_consecutive_profit.money;
    EXPECT_TRUE(same(s.maximal_consecutive_loss, c.deepest)) << s.maximal_consecutive_loss.money;
    EXPECT_DOUBLE_EQ(s.average_consecutive_wins, c.average_wins);
    EXPECT_DOUBLE_EQ(s.average_consecutive_losses, c.average_losses);
  }
}

TEST(ReportModel, DrawdownPercentAndRecovery) {
  // Capital 1000: net 100 (balance 1100), falls to -10 (a fall of 110 from
  // the 1100 peak), then ends at +40.
  auto t = make_table({"__source_file", "Profit"},
                      {{std::string("a"), 100.0}, {std::string("a"), -110.0}, {std::string("a"), 50.0}});
  const TradeStatistics s = build_report_model(t, {source("a", "USD", 1000.0)}).groups.at(0).stats;
  EXPECT_DOUBLE_EQ(s.max_drawdown, 110.0);
  ASSERT_TRUE(s.max_drawdown_percent.has_value());
  // The percentage is taken of the balance at the peak, not of the starting capital: 110 / (1000 +
  // 100) is 10 %, where 110 / 1000 would give 11 %.
  EXPECT_DOUBLE_EQ(*s.max_drawdown_percent, 10.0);
  ASSERT_TRUE(s.recovery_factor.has_value());
  // The net over the largest fall: (100 - 110 + 50) / 110.
  EXPECT_DOUBLE_EQ(*s.recovery_factor, 40.0 / 110.0);
  ASSERT_TRUE(s.profit_factor.has_value());
  // Gross profit over the size of the gross loss: (100 + 50) / 110. The loss enters without its
  // sign, so the factor is positive.
  EXPECT_DOUBLE_EQ(*s.profit_factor, 150.0 / 110.0);

  // Capital unknown: no percent. No fall: no recovery factor. No loss: no
  // profit factor.
  auto rising = make_table({"Profit"}, {{1.0}, {2.0}});
  const TradeStatistics r = build_report_model(rising, {}).groups.at(0).stats;
  EXPECT_FALSE(r.max_drawdown_percent.has_value());
  EXPECT_FALSE(r.recovery_factor.has_value());
  EXPECT_FALSE(r.profit_factor.has_value());
  // The same rows as above with the capital left out: the amount of the drawdown can still be
  // computed, its percentage cannot.
  EXPECT_FALSE(
      build_report_model(t, {source("a", "USD")}).groups.at(0).stats.max_drawdown_percent.has_value());
}

// Where the maximum drawdown lies: its size and percent (capital 1000), and
// its mark on the curve (curve indexes, the running net at both ends). A
// peak or lowest point at a trade without a close time is marked at the
// curve's end.
TEST(ReportModel, WhereTheDrawdownLies) {
  // The time is a Cell and not a Timestamp, so that a case can leave it missing.
  struct Close {
    Cell time;
    double profit;
  };
  struct Case {
    const char* what;
    std::vector<Close> trades;
    double drawdown;
    std::optional<double> percent;
    // The mark is written as curve index of the peak, curve index of the lowest point, then the
    // running net at each. An empty peak index stands for the zero before the first trade.
    std::optional<DrawdownMark> mark;
  };
  // The times lie a day apart and rise with the rows, so the closing order in these cases is never
  // in doubt.
  const Cell t1 = ts(2020, 1, 1, 0, 0), t2 = ts(2020, 1, 2, 0, 0), t3 = ts(2020, 1, 3, 0, 0),
             t4 = ts(2020, 1, 4, 0, 0);
  // Case one runs 100, 50, 200, 150: both falls are 50, the first is kept, and so the percentage
  // is 50 / 1100. Case two runs -5, -2, -7 and falls 7 from zero, 0.7 % of 1000. Case three runs
  // 100, 150, -50, but its curve has two points, so the lowest point is marked at index 1. Case
  // four runs -10, 90, -210 with a single curve point, so both ends share index 0.
  const Case cases[] = {
      {"the first of two equal falls, from 1100 and from 1200",
       {{t1, 100.0}, {t2, -50.0}, {t3, 150.0}, {t4, -50.0}},
       50.0,
       50.0 / 1100.0 * 100.0,
       DrawdownMark{0, 1, 100.0, 50.0}},
      {"a loss first: the zero before is the peak",
       {{t1, -5.0}, {t2, 3.0}, {t3, -5.0}},
       7.0,
       0.7,
       DrawdownMark{std::nullopt, 2, 0.0, -7.0}},
      {"the lowest point at a trade without a close time",
       {{t1, 100.0}, {t2, 50.0}, {kMissing, -200.0}},
       200.0,
       200.0 / 1150.0 * 100.0,
       DrawdownMark{1, 1, 150.0, -50.0}},
      {"peak and lowest point without close times",
       {{t1, -10.0}, {kMissing, 100.0}, {kMissing, -300.0}},
       300.0,
       300.0 / 1090.0 * 100.0,
       DrawdownMark{0, 0, 90.0, -210.0}},
      {"no close time at all: no curve to mark",
       {{kMissing, 10.0}, {kMissing, -20.0}},
       20.0,
       20.0 / 1010.0 * 100.0,
       std::nullopt},
      {"never falls", {{t1, 1.0}, {t2, 2.0}}, 0.0, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<Cell>> rows;
    // Trades without a close time are listed last in each case that mixes them with timed ones, so
    // the running net reaches them after the curve's last point.
    for (const Close& trade : c.trades) rows.push_back({std::string("a"), trade.time, trade.profit});
    const CurrencyGroup g = build_report_model(make_table({"__source_file", "Close Time", "Profit"}, rows),
                                               {source("a", "USD", 1000.0)})
                                .groups.at(0);
    EXPECT_DOUBLE_EQ(g.stats.max_drawdown, c.drawdown);
    // Both sides must agree on whether there is a percentage before either optional is read. A
    // series that never falls has a drawdown of zero and no percentage.
    ASSERT_EQ(g.stats.max_drawdown_percent.has_value(), c.percent.has_value());
    if (c.percent) {
      EXPECT_DOUBLE_EQ(*g.stats.max_drawdown_percent, *c.percent);
    }
    ASSERT_EQ(g.deepest_drawdown.has_value(), c.mark.has_value());
    // Two cases end here: the one that never falls and the one without a curve. Neither has a mark
    // to compare.
    if (!c.mark) continue;
    EXPECT_EQ(g.deepest_drawdown->peak, c.mark->peak);
    EXPECT_EQ(g.deepest_drawdown->trough, c.mark->trough);
    // The values at both ends are the true running net and need not equal the curve's value at the
    // index. In the third case index 1 of the curve holds 150 while the lowest value is -50.
    EXPECT_DOUBLE_EQ(g.deepest_drawdown->peak_value, c.mark->peak_value);
    EXPECT_DOUBLE_EQ(g.deepest_drawdown->trough_value, c.mark->trough_value);
  }
}

// Amounts within the range whose quotients pass it: a loss or a fall of a
// tiny amount against a huge profit, a huge fall against a tiny capital,
// capitals that add up beyond the range. No figure is "inf": the quotient is
// not shown.
TEST(ReportModel, QuotientsAndCapitalsBeyondTheRangeAreNotShown) {
  // The running net starts with a fall of 1e-300 below zero and then rises. Gross profit over
  // gross loss would be 1e300 / 1e-300 = 1e600, far above the largest double of about 1.8e308; the
  // recovery factor meets the same limit.
  auto t = make_table({"__source_file", "Profit"},
                      {{std::string("a"), -1e-300}, {std::string("a"), 1e300}, {std::string("a"), 1.0}});
  const TradeStatistics s = build_report_model(t, {source("a", "USD", 1.0)}).groups.at(0).stats;
  EXPECT_DOUBLE_EQ(s.max_drawdown, 1e-300);
  // The message dereferences the optional, which is sound because gtest evaluates it when the
  // expectation fails, and it fails just when a value is there.
  EXPECT_FALSE(s.profit_factor.has_value()) << *s.profit_factor;
  EXPECT_FALSE(s.recovery_factor.has_value()) << *s.recovery_factor;
  ASSERT_TRUE(s.max_drawdown_percent.has_value());  // a tiny part of the capital
  // A tiny quotient is still a number and must be shown: 1e-300 / 1 * 100 = 1e-298. Results that
  // grow out of range are dropped, small ones are not.
  EXPECT_DOUBLE_EQ(*s.max_drawdown_percent, 1e-298);

  auto falling = make_table({"__source_file", "Profit"}, {{std::string("a"), -1e300}});
  const TradeStatistics f =
      build_report_model(falling, {source("a", "USD", -1e300 + 1e284)}).groups.at(0).stats;
  EXPECT_FALSE(f.max_drawdown_percent.has_value()) << *f.max_drawdown_percent;

  // Each capital of 1.7e308 fits a double, but their sum of 3.4e308 does not, so the group must
  // have no starting capital instead of an infinite one.
  auto two = make_table({"__source_file", "Profit"}, {{std::string("a"), 1.0}, {std::string("b"), 2.0}});
  const ReportModel m = build_report_model(two, {source("a", "USD", 1.7e308), source("b", "USD", 1.7e308)});
  EXPECT_FALSE(m.groups.at(0).starting_capital.has_value()) << *m.groups.at(0).starting_capital;
}

TEST(ReportModel, SwapOpenTradesCountInTheDirectionTheyContinue) {
  // Order 1 (buy) closed at the rollover; order 2 continues it; order 3 sells.
  auto t = make_table({"__source_file", "Ticket", "Type", "Profit"},
                      {{std::string("r"), std::string("1"), std::string("buy"), 5.0},
                       {std::string("r"), std::string("2"), std::string("swap open"), -3.0},
                       {std::string("r"), std::string("3"), std::string("sell"), 1.0},
                       {std::string("r"), std::string("4"), std::string("swap open"), 1.0}});
  ReportSource r = source("r");
  // The ticket of the continuing order is mapped to the direction of the position it carries on,
  // because its own type, "swap open", names none.
  r.info.swap_open_directions = {{"2", "buy"}};  // 4 is not listed: neither direction
  const TradeStatistics s = build_report_model(t, {r}).groups.at(0).stats;
  // Long are order 1 with 5 and order 2 with -3: two trades, one won, 50 %. Order 3 alone is
  // short. Order 4 made a profit, yet it must raise neither direction.
  EXPECT_EQ(s.long_trades.trades, 2u);
  EXPECT_EQ(s.long_trades.won, 1u);
  EXPECT_DOUBLE_EQ(s.long_trades.won_percent, 50.0);
  EXPECT_EQ(s.short_trades.trades, 1u);
  EXPECT_DOUBLE_EQ(s.short_trades.won_percent, 100.0);
}

TEST(ReportModel, MonthlyTableAndCurveSkipTradesWithoutCloseTime) {
  // The closes span a year's end, skip the year 2020 and finish with a trade that has no close
  // time. That last trade is large, so it would show at once if it leaked into a month or onto the
  // curve.
  auto t = make_table({"Close Time", "Profit"}, {{ts(2019, 12, 31, 23, 0), 10.0},
                                                 {ts(2021, 3, 1, 0, 0), -4.0},
                                                 {ts(2021, 3, 20, 0, 0), 1.5},
                                                 {ts(2021, 5, 2, 0, 0), 2.0},
                                                 {kMissing, 100.0}});
  const CurrencyGroup g = build_report_model(t, {}).groups.at(0);
  ASSERT_EQ(g.monthly.size(), 2u);  // 2020 holds no trade: no row
  EXPECT_EQ(g.monthly[0].year, 2019);
  // Months are counted from 0, so index 11 is December. The trade at 23:00 on the 31st must stay
  // in the old year.
  EXPECT_EQ(g.monthly[0].months[11], std::optional<double>(10.0));
  // A month without trades is empty rather than zero, which keeps it apart from a month whose
  // trades cancel out.
  EXPECT_FALSE(g.monthly[0].months[0].has_value());
  EXPECT_EQ(g.monthly[1].year, 2021);
  // Two trades share March: -4 + 1.5 = -2.5. With the 2 from May the year's total below is -0.5.
  EXPECT_EQ(g.monthly[1].months[2], std::optional<double>(-2.5));
  EXPECT_EQ(g.monthly[1].months[4], std::optional<double>(2.0));
  EXPECT_DOUBLE_EQ(g.monthly[1].total, -0.5);
  EXPECT_EQ(g.curve.size(), 4u);
  EXPECT_EQ(g.stats.trades, 5u);  // the trade without a close time still counts
  // The sum includes the 100 of the trade without a close time: 10 - 4 + 1.5 + 2 + 100. The curve
  // ends at 9.5, so its last value and the net can differ.
  EXPECT_DOUBLE_EQ(g.stats.net_profit, 109.5);
  // The deepest fall on the curve: from 10 (the first point) to 6.
  ASSERT_TRUE(g.deepest_drawdown.has_value());
  EXPECT_EQ(g.deepest_drawdown->peak, std::optional<std::size_t>(0));
  EXPECT_EQ(g.deepest_drawdown->trough, 1u);
  EXPECT_DOUBLE_EQ(g.deepest_drawdown->peak_value, 10.0);
  EXPECT_DOUBLE_EQ(g.deepest_drawdown->trough_value, 6.0);
}

// Rows only for the years that hold trades, in year order whatever the
// order of the rows; two trades eight thousand years apart make two rows.
TEST(ReportModel, MonthlyRowsOnlyForYearsWithTrades) {
  struct Case {
    const char* what;
    std::vector<Timestamp> closes;
    std::vector<int> years;
  } cases[] = {
      {"the first and the last year there are", {ts(1, 1, 1, 0, 0), ts(9999, 12, 31, 23, 59)}, {1, 9999}},
      {"rows out of order",
       {ts(2021, 5, 1, 0, 0), ts(2019, 2, 1, 0, 0), ts(2021, 1, 1, 0, 0), ts(2017, 3, 1, 0, 0)},
       {2017, 2019, 2021}},
      {"one year", {ts(2020, 1, 1, 0, 0), ts(2020, 12, 1, 0, 0)}, {2020}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<Cell>> rows;
    // Each trade earns exactly 1, so the totals of the year rows must add up to the number of
    // trades. That catches a trade lost or counted twice, even when the list of years is right.
    for (const Timestamp& t : c.closes) rows.push_back({t, 1.0});
    const HistoryTable t = make_table({"Close Time", "Profit"}, rows);
    const CurrencyGroup g = build_report_model(t, {}).groups.at(0);
    std::vector<int> years;
    double total = 0;
    for (const MonthlyRow& row : g.monthly) {
      years.push_back(row.year);
      total += row.total;
    }
    EXPECT_EQ(years, c.years);
    EXPECT_DOUBLE_EQ(total, static_cast<double>(c.closes.size()));
    // The page stays small: a year row is about a kilobyte.
    EXPECT_LT(build_history_block(t).size(), 40'000u);
  }
}

// A report whose trades an earlier report already held says so on its
// レポート別 line: the trades it holds and how many of them are new.
TEST(ReportModel, DuplicatesAreNamedOnTheirReportsLine) {
  TALLYFOLD_REQUIRE_FIXTURES();
  testing::TempDir dir;
  const std::string bytes =
      testing::read_bytes(fixture("statement_en_detailed_small_16closed_cancelled.htm"));
  const std::string a = dir.file("a.htm"), b = dir.file("b.htm");
  // Two names for the same bytes: the merge has to recognise the trades themselves as the same,
  // since the file names differ.
  testing::write_bytes(a, bytes);
  testing::write_bytes(b, bytes);
  // The order decides who owns a shared trade: a.htm comes first and keeps all ten, b.htm is left
  // with none.
  MergedReports merged = merge_reports_with_info({a, b});
  const ReportModel model = build_report_model(merged.table, merged.reports);
  const std::vector<ReportLine>& lines = model.groups.at(0).reports;
  // A report whose trades were all dropped still has its line in the group; without it the user
  // could not see that the file was read.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].trades, 10u);
  EXPECT_EQ(lines[0].rows_read, 10u);
  EXPECT_EQ(lines[0].duplicates, 0u);
  // The three counts fit together: 10 rows read - 0 trades kept = 10 duplicates.
  EXPECT_EQ(lines[1].trades, 0u);
  EXPECT_EQ(lines[1].rows_read, 10u);
  EXPECT_EQ(lines[1].duplicates, 10u);
  const std::string block = build_history_block(merged.table, model);
  EXPECT_NE(
      block.find("<td class=\"name\">b.htm<div class=\"duplicates\">10件を読み込み、新しい取引は0件（すべて"
                 "先のレポートと重複）</div></td>"),
      std::string::npos)
      << block;
  // The cell closes right after the name, which proves that a report without duplicates carries no
  // note.
  EXPECT_NE(block.find("<td class=\"name\">a.htm</td>"), std::string::npos);

  // Some of them new: how many were dropped.
  auto t = make_table({"__source_file", "Profit"}, {{std::string("x"), 1.0}, {std::string("y"), 2.0}});
  // The read counts are set by hand, with no merge behind them. The model derives the duplicates
  // from them: y read 1,203 rows and holds 1 in the table, so 1,202 were dropped; x read 1 and
  // holds 1, so it gets no note.
  ReportSource x = source("x"), y = source("y");
  x.rows_read = 1;
  y.rows_read = 1'203;
  const std::string partly = build_history_block(t, build_report_model(t, {x, y}));
  // This wording differs from the one for a report that is duplicated in full, and the numbers
  // carry thousands separators.
  EXPECT_NE(partly.find(
                "<td class=\"name\">y<div class=\"duplicates\">1,203件を読み込み、新しい取引は1件（1,202件は"
                "先のレポートと重複）</div></td>"),
            std::string::npos)
      << partly;
  EXPECT_NE(partly.find("<td class=\"name\">x</td>"), std::string::npos);
}

// 累積損益(最終): the merged table's last "Cum Profit" as it stands.
TEST(ReportModel, FinalCumProfit) {
  // Nothing to read, whether the column or the rows are absent, gives zero. A last cell that is no
  // number gives NaN: the value before it must not be passed off as the final one.
  struct Case {
    const char* what;
    HistoryTable table;
    double final_cum_profit;  // NaN: not a number
  } cases[] = {
      {"the last row's", make_table({"Profit", "Cum Profit"}, {{1.0, 1.0}, {2.5, 3.5}}), 3.5},
      {"no such column", make_table({"Profit"}, {{1.0}}), 0.0},
      {"no rows", make_table({"Profit", "Cum Profit"}, {}), 0.0},
      {"the last cell no number", make_table({"Profit", "Cum Profit"}, {{1.0, 1.0}, {2.0, kMissing}}), NAN},
  };
  for (const Case& c : cases) {
    const double got = build_report_model(c.table, {}).final_cum_profit;
    // NaN equals nothing, itself included, so it needs a test of its own; EXPECT_DOUBLE_EQ would
    // fail even on the right answer.
    if (std::isnan(c.final_cum_profit))
      EXPECT_TRUE(std::isnan(got)) << c.what << ": " << got;
    else
      EXPECT_DOUBLE_EQ(got, c.final_cum_profit) << c.what;
  }
}

// 銘柄別サマリー per currency group: each group's own rows, "Profit"
// alone; a symbol without a profit has no average.
TEST(ReportModel, SymbolTotalsPerGroup) {
  // USDJPY has 100 - 50 = 50 over two trades, an average of 25; its swap of -7 must not enter.
  // EURJPY has no profit, so it is listed with a count of 0. The EURUSD row stands between the JPY
  // rows, so rows must be sorted out by group and not by position.
  auto t = make_table({"__source_file", "Item", "Profit", "Swap"},
                      {{std::string("j"), std::string("USDJPY"), 100.0, -7.0},
                       {std::string("j"), std::string("EURJPY"), kMissing, 1.0},
                       {std::string("u"), std::string("EURUSD"), 1.0, 0.0},
                       {std::string("j"), std::string("USDJPY"), -50.0, 0.0}});
  const ReportModel m = build_report_model(t, {source("j", "JPY"), source("u", "USD")});
  ASSERT_EQ(m.groups.size(), 2u);
  struct Line {
    std::string symbol;
    std::size_t count;
    double sum;
    std::optional<double> average;
  };
  // The outer index is the group and the inner one the line within it, so the order of the symbols
  // is checked as well.
  const std::vector<Line> want[] = {{{"USDJPY", 2, 50.0, 25.0}, {"EURJPY", 0, 0.0, std::nullopt}},
                                    {{"EURUSD", 1, 1.0, 1.0}}};
  for (std::size_t g = 0; g < 2; ++g) {
    SCOPED_TRACE(m.groups[g].currency);
    ASSERT_TRUE(m.groups[g].symbols.has_value());
    const std::vector<SymbolTotal>& got = *m.groups[g].symbols;
    ASSERT_EQ(got.size(), want[g].size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].symbol, want[g][i].symbol);
      EXPECT_EQ(got[i].count, want[g][i].count);
      EXPECT_DOUBLE_EQ(got[i].sum, want[g][i].sum);
      // Compares the optionals themselves: an average of zero in place of an empty one would fail.
      EXPECT_EQ(got[i].average, want[g][i].average);
    }
  }
  // Without an "Item" column: no summary.
  EXPECT_FALSE(build_report_model(make_table({"Profit"}, {{1.0}}), {}).groups.at(0).symbols.has_value());
}

TEST(ReportModel, GroupsByStatedCurrency) {
  // One table serves all the cases: j nets 100 - 50 = 50, u nets 1 and t nets 2. What changes is
  // what the sources state, so a different grouping can come from nothing but the source list.
  auto t = make_table({"__source_file", "Profit"}, {{std::string("j"), 100.0},
                                                    {std::string("u"), 1.0},
                                                    {std::string("t"), 2.0},
                                                    {std::string("j"), -50.0}});
  // Currencies and nets are listed in the expected order of the groups. With JPY stated for j
  // alone, u and t share one "unknown" group of 1 + 2 = 3. In the last case t is listed first, so
  // its group leads although its row comes third in the table; USD then holds 1 + 50 = 51.
  struct Case {
    const char* what;
    std::vector<ReportSource> sources;
    std::vector<std::string> currencies;
    std::vector<double> nets;
  } cases[] = {
      {"two stated, the silent report alone",
       {source("j", "JPY"), source("u", "USD"), source("t")},
       {"JPY", "USD", "unknown"},
       {50, 1, 2}},
      {"one stated, the silent ones stay apart",
       {source("j", "JPY"), source("u"), source("t")},
       {"JPY", "unknown"},
       {50, 3}},
      {"a report without trades forms no group",
       {source("none", "USD"), source("j", "JPY"), source("u", "JPY"), source("t", "JPY")},
       {"JPY"},
       {53}},
      {"none stated", {source("j"), source("u"), source("t")}, {"unknown"}, {53}},
      {"group order follows the listed reports",
       {source("t", "pips"), source("u", "USD"), source("j", "USD")},
       {"pips", "USD"},
       {2, 51}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReportModel m = build_report_model(t, c.sources);
    // An "unknown" group counts as a currency of its own here: JPY beside "unknown" is already
    // mixed.
    EXPECT_EQ(m.mixed_currencies, c.currencies.size() > 1);
    ASSERT_EQ(m.groups.size(), c.currencies.size());
    for (std::size_t i = 0; i < m.groups.size(); ++i) {
      EXPECT_EQ(m.groups[i].currency, c.currencies[i]);
      EXPECT_DOUBLE_EQ(m.groups[i].stats.net_profit, c.nets[i]);
    }
  }
}

// One line of a tester's trade list: a line with a profit carries the
// balance after it, an opening line neither.
struct ListLine {
  const char* time;
  const char* type;
  // The order number joins a closing line to the line that opened the position, so a test must use
  // the same number in both.
  int order;
  // Profit and balance must be given together. The page builder looks at the profit alone and then
  // appends the balance, and a null pointer there would be undefined behaviour.
  const char* profit = nullptr;
  const char* balance = nullptr;
};

// A Strategy Tester report in the terminal's form: the summary (symbol,
// period, a blank row, the deposit, results, drawdowns) and the trade list.
std::string tester_page(const std::vector<ListLine>& lines) {
  // The summary is the same whatever lines are passed in, so its result figures do not agree with
  // the list. Tests may rely on the deposit of 1000.00, from which the balances in the list start,
  // and on the drawdown figures.
  std::string page =
      "<html><head><title>Strategy Tester: Basket</title></head><body>\n"
      "<table width=820 cellspacing=1 cellpadding=3 border=0>\n"
      "<tr align=left><td colspan=2>Symbol</td><td colspan=4>EURUSD (Euro vs US Dollar)</td></tr>\n"
      "<tr align=left><td colspan=2>Period</td><td colspan=4>1 Hour (H1)  2020.01.02 00:00 - 2020.01.03 "
      "23:00</td></tr>\n"
      "<tr height=8><td colspan=6></td></tr>\n"
      "<tr align=left><td>Initial deposit</td><td align=right>1000.00</td><td></td><td align=right></td>"
      "<td>Spread</td><td align=right>10</td></tr>\n"
      "<tr align=left><td>Total net profit</td><td align=right>0.00</td><td>Gross profit</td><td "
      "align=right>0.00</td>"
      "<td>Gross loss</td><td align=right>0.00</td></tr>\n"
      "<tr align=left><td>Absolute drawdown</td><td align=right>10.00</td><td>Maximal drawdown</td>"
      "<td align=right>12.50 (1.25%)</td><td>Relative drawdown</td><td align=right>1.30% (12.00)</td></tr>\n"
      "<tr height=8><td colspan=6></td></tr>\n"
      "<tr align=left><td>Total trades</td><td align=right>0</td><td>Short positions (won %)</td>"
      "<td align=right>0 (0.00%)</td><td>Long positions (won %)</td><td align=right>0 (0.00%)</td></tr>\n"
      "</table>\n<table width=820 cellspacing=1 cellpadding=3 border=0>\n"
      "<tr bgcolor=\"#C0C0C0\" align=right><td>#</td><td>Time</td><td>Type</td><td>Order</td><td>Size</td>"
      "<td>Price</td><td>S / L</td><td>T / P</td><td>Profit</td><td>Balance</td></tr>\n";
  // The first column numbers the lines of the list from 1, opening and closing lines alike; it is
  // not the order number.
  int n = 0;
  for (const ListLine& l : lines) {
    page += "<tr align=right><td>" + std::to_string(++n) + "</td><td class=msdate>" + l.time + "</td><td>" +
            l.type + "</td><td>" + std::to_string(l.order) +
            "</td><td class=mspt>0.10</td><td>1.10000</td><td>0.00000</td><td>0.00000</td>";
    // An opening line has one cell spanning the last two columns in place of profit and balance,
    // which keeps the row as wide as the heading.
    if (l.profit)
      page += std::string("<td class=mspt>") + l.profit + "</td><td class=mspt>" + l.balance + "</td>";
    else
      page += "<td colspan=2></td>";
    page += "</tr>\n";
  }
  return page + "</table>\n</body></html>\n";
}

// Drops the times of the curve, for tests that compare the running net alone.
std::vector<double> curve_values(const CurrencyGroup& g) {
  std::vector<double> out;
  for (const CurvePoint& p : g.curve) out.push_back(p.value);
  return out;
}

TEST(ClosingSequence, TradesClosedAtOneTimeCountInTheOrderTheirReportsListThem) {
  // In the basket case order 1 loses 1 and the list then closes 4, 3, 2 with -10, -10, 5. The net
  // runs -1, -11, -21, -16: three losses in a row and a fall of 21. Counting by ticket would put
  // the 5 first, giving -1, 4, -6, -16, a run of two and a fall of 20. The case at the end of the
  // test runs -1, -5, -3, -6.
  struct Case {
    const char* what;
    std::vector<std::vector<ListLine>> reports;
    // In these cases the longest losing run is also the one that loses most, so one expected value
    // serves both figures. In the third case the runs of -5 and -2 are equally long and the larger
    // loss is taken.
    TradeRun max_consecutive_losses;
    double max_drawdown;
    std::vector<double> curve;
    std::vector<std::string> table_tickets;  // the merged table: close time, then open time
  } cases[] = {
      {"a basket closed in one minute, the newest order first",
       {{{"2020.01.02 08:00", "buy", 1},
         {"2020.01.02 08:30", "close", 1, "-1.00", "999.00"},
         {"2020.01.02 09:00", "buy", 2},
         {"2020.01.02 09:10", "buy", 3},
         {"2020.01.02 09:20", "buy", 4},
         {"2020.01.02 10:00", "close", 4, "-10.00", "989.00"},
         {"2020.01.02 10:00", "close", 3, "-10.00", "979.00"},
         {"2020.01.02 10:00", "close", 2, "5.00", "984.00"}}},
       {3, -21},
       21,
       {-1, -11, -21, -16},
       {"1", "2", "3", "4"}},
      {"the end of the test closes what is open in descending ticket order",
       {{{"2020.01.02 09:00", "sell", 1},
         {"2020.01.02 09:30", "t/p", 1, "-1.00", "999.00"},
         {"2020.01.02 10:00", "buy", 2},
         {"2020.01.02 11:00", "buy", 3},
         {"2020.01.02 12:00", "buy", 4},
         {"2020.01.03 23:59", "close at stop", 4, "-4.00", "995.00"},
         {"2020.01.03 23:59", "close at stop", 3, "2.00", "997.00"},
         {"2020.01.03 23:59", "close at stop", 2, "-3.00", "994.00"}}},
       {2, -5},
       6,
       {-1, -5, -3, -6},
       {"1", "2", "3", "4"}},
      {"reports in the order given, whatever their open times",
       {{{"2020.01.02 09:30", "sell", 1}, {"2020.01.02 10:00", "close", 1, "-5.00", "995.00"}},
        {{"2020.01.02 09:00", "buy", 7},
         {"2020.01.02 10:00", "close", 7, "3.00", "1003.00"},
         {"2020.01.02 10:30", "buy", 8},
         {"2020.01.02 11:00", "close", 8, "-2.00", "1001.00"}}},
       {1, -5},
       5,
       {-5, -2, -4},
       {"7", "1", "8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> paths;
    for (const auto& lines : c.reports) {
      // The name is built before the path is added, so the files become tester0.htm, tester1.htm
      // and so on, and paths.back() below is the file just named.
      paths.push_back(dir.file("tester" + std::to_string(paths.size()) + ".htm"));
      write_bytes(paths.back(), tester_page(lines));
    }
    // The paths keep the order of the case. In the third case both reports close a trade at 10:00,
    // and the first file's -5 must count before the second file's 3, although the second opened
    // earlier.
    MergedReports merged = merge_reports_with_info(paths);
    ReportModel model = build_report_model(merged.table, merged.reports);
    ASSERT_EQ(model.groups.size(), 1u);
    const CurrencyGroup& g = model.groups[0];
    EXPECT_EQ(g.stats.max_consecutive_losses.count, c.max_consecutive_losses.count);
    EXPECT_NEAR(g.stats.max_consecutive_losses.money, c.max_consecutive_losses.money, 1e-9);
    EXPECT_EQ(g.stats.maximal_consecutive_loss.count, c.max_consecutive_losses.count);
    EXPECT_NEAR(g.stats.max_drawdown, c.max_drawdown, 1e-9);
    ASSERT_EQ(g.curve.size(), c.curve.size());
    for (std::size_t i = 0; i < c.curve.size(); ++i) EXPECT_NEAR(g.curve[i].value, c.curve[i], 1e-9) << i;
    std::vector<std::string> tickets;
    // The rows of the merged table stand in another order than the statistics count them: the
    // basket is 2, 3, 4 by open time but closes as 4, 3, 2. Code that walks the table cannot
    // assume that it sees the closing sequence.
    for (const Cell& cell : merged.table.find("Ticket")->cells)
      tickets.push_back(std::get<std::string>(cell));
    EXPECT_EQ(tickets, c.table_tickets);
    // The first report's line counts its own trades in the same sequence.
    EXPECT_NEAR(g.reports.at(0).max_drawdown, c.reports.size() == 1 ? c.max_drawdown : 5.0, 1e-9);
  }
}

TEST(TesterMoney, NetFollowsTheRunningBalanceAndTheTableKeepsThePrintedProfit) {
  // Each profit is printed rounded; the balance carries the unrounded sum
  // (0.014 three times: 1000.01, 1000.03, 1000.04). A loss of 0.006 prints
  // as -0.01 and leaves the rounded balance where it was: a loss all the
  // same.
  TempDir dir;
  const std::string path = dir.file("cents.htm");
  // The steps of the balance are 0.01, 0.02, 0.01 and 0.00, which add up to 0.04, while the
  // printed profits add up to 0.02. The two sums differ on purpose, so a figure taken from the
  // wrong source fails.
  write_bytes(path, tester_page({{"2020.01.02 08:00", "buy", 1},
                                 {"2020.01.02 09:00", "close", 1, "0.01", "1000.01"},
                                 {"2020.01.02 10:00", "buy", 2},
                                 {"2020.01.02 11:00", "close", 2, "0.01", "1000.03"},
                                 {"2020.01.02 12:00", "buy", 3},
                                 {"2020.01.02 13:00", "close", 3, "0.01", "1000.04"},
                                 {"2020.01.02 14:00", "sell", 4},
                                 {"2020.01.02 15:00", "close", 4, "-0.01", "1000.04"}}));
  MergedReports merged = merge_reports_with_info({path});
  ReportModel model = build_report_model(merged.table, merged.reports);
  const CurrencyGroup& g = model.groups.at(0);
  EXPECT_NEAR(g.stats.net_profit, 0.04, 1e-9);
  EXPECT_NEAR(g.reports.at(0).net_profit, 0.04, 1e-9);
  EXPECT_EQ(g.stats.profit_trades, 3u);
  // The fourth trade moves the balance by nothing, and a net of zero would count as a win. The
  // sign therefore has to come from the printed -0.01.
  EXPECT_EQ(g.stats.loss_trades, 1u);
  // The second trade moves the balance by 0.02, yet the largest profit stays 0.01: single trades
  // are measured by their printed amounts, sums by the balance.
  EXPECT_NEAR(g.stats.largest_profit, 0.01, 1e-9);  // a trade's own figure, as printed
  EXPECT_NEAR(g.stats.largest_loss, -0.01, 1e-9);
  std::vector<double> curve = curve_values(g);
  ASSERT_EQ(curve.size(), 4u);
  for (std::size_t i = 0; i < curve.size(); ++i)
    EXPECT_NEAR(curve[i], (std::vector<double>{0.01, 0.03, 0.04, 0.04})[i], 1e-9);
  EXPECT_NEAR(g.total_profit, 0.02, 1e-9);  // 総損益: the printed profits
  const Column* profit = merged.table.find("Profit");
  // The merge must leave the printed profits untouched in the table; what the balance adds to the
  // net travels beside them.
  EXPECT_EQ(profit->cells, (std::vector<Cell>{0.01, 0.01, 0.01, -0.01}));

  // What the report prints about its own run.
  const OwnFigures& own = model.reports.at(0).info.own;
  ASSERT_TRUE(own.drawdown_maximal && own.drawdown_relative);
  // A pair keeps the order in which the page prints it. The maximal drawdown is an amount with its
  // percentage, the relative one a percentage with its amount, so first and second change their
  // meaning between the two.
  EXPECT_DOUBLE_EQ(own.drawdown_maximal->first, 12.5);
  EXPECT_DOUBLE_EQ(own.drawdown_maximal->second, 1.25);
  EXPECT_DOUBLE_EQ(own.drawdown_relative->first, 1.30);
  EXPECT_DOUBLE_EQ(own.drawdown_relative->second, 12.0);
  // The page states neither figure, so both must stay empty instead of being computed from the
  // trades.
  EXPECT_FALSE(own.equity_drawdown_maximal || own.recovery_factor);
}

// The pairs of one shape a report's page prints, in page order: each
// cell's text "A (B)" as the two numbers.
std::vector<std::pair<double, double>> printed_pairs(const std::string& page, const std::string& pattern) {
  // The pattern must capture exactly the two numbers, in a form parse_number can read, as the
  // results are dereferenced without a check.
  std::vector<std::pair<double, double>> out;
  // The pattern is tied to the tags on both sides, so it has to match the whole text of a cell.
  // Without that, the tail of a longer number or sentence could pass for a pair.
  const std::regex re(">\\s*" + pattern + "\\s*<");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), re); it != std::sregex_iterator(); ++it)
    out.emplace_back(*parse_number((*it)[1].str()), *parse_number((*it)[2].str()));
  return out;
}

// The expected values are read from the page with regular expressions and not from a catalogue, so
// they do not depend on the report reader they are compared with.
TEST(ModelOfRealReports, StreaksAndTheirOwnDrawdownsAsTheirPagesPrintThem) {
  // Read from each page: "9 (144.28)" are the maximum consecutive wins and
  // then losses, "144.28 (9)" the maximal consecutive profit and then loss,
  // "463.22 (4.35%)" the maximal drawdowns (balance, then MT5's equity),
  // "4.35% (463.22)" the relative ones.
  TALLYFOLD_REQUIRE_FIXTURES();
  // An amount must have a decimal point, and a space may separate its thousands. The point is what
  // tells an amount from a count, and so "9 (144.28)" from "144.28 (9)".
  const std::string money = "(-?\\d[\\d ]*\\.\\d+)";
  std::vector<std::string> files;
  for (const TesterFixture& r : kTesterFixtures) files.push_back(fixture(r.file));
  for (const char* f : {"mt5_history_en_metaquotesdemo_eur_658pos_85open_UTF8CONV.html",
                        "mt5_tester_en_xauusd_145trades_b6104_metaquotesdemo.html",
                        "mt5_tester_zh_xau_h1_309trades_b5430_upway.html",
                        "mt5_tester_en_xauusd_0trades_b6104_metaquotesdemo.html"})
    files.push_back(fixture(std::string("../mt5/") + f));
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string page = _read_text_safely(file);
    // The file name decides which figures and tolerances to expect: the MT5 fixtures are the ones
    // whose names begin with "mt5_".
    const bool mt5 = file.find("/mt5_") != std::string::npos;
    MergedReports merged = merge_reports_with_info({file});
    ReportModel model = build_report_model(merged.table, merged.reports);
    const TradeStatistics& s = model.groups.at(0).stats;

    const auto count_money = printed_pairs(page, "(\\d+) \\(" + money + "\\)");
    const auto money_count = printed_pairs(page, money + " \\((\\d+)\\)");
    // Exactly two pairs of each shape must be found, wins first and losses second. A third would
    // mean that the pattern caught some other cell and the indexes below point at the wrong
    // figures.
    ASSERT_EQ(count_money.size(), 2u);
    ASSERT_EQ(money_count.size(), 2u);
    const double cents = mt5 ? 0.0051 : 0.0151;  // an MT4 tester's balance rounds each line
    auto expect_run = [&](const TradeRun& run, std::size_t count, double amount, const char* what) {
      EXPECT_EQ(run.count, count) << what;
      EXPECT_NEAR(run.money, amount, cents) << what;
    };
    expect_run(s.max_consecutive_wins, static_cast<std::size_t>(count_money[0].first), count_money[0].second,
               "maximum consecutive wins");
    expect_run(s.max_consecutive_losses, static_cast<std::size_t>(count_money[1].first),
               count_money[1].second, "maximum consecutive losses");
    // In this shape the amount comes first and the count second, so the two are swapped when they
    // are passed on.
    expect_run(s.maximal_consecutive_profit, static_cast<std::size_t>(money_count[0].second),
               money_count[0].first, "maximal consecutive profit");
    expect_run(s.maximal_consecutive_loss, static_cast<std::size_t>(money_count[1].second),
               money_count[1].first, "maximal consecutive loss");

    const auto maximal = printed_pairs(page, money + " \\((-?\\d[\\d.]*)%\\)");
    const auto relative = printed_pairs(page, "(-?\\d[\\d.]*)% \\(" + money + "\\)");
    const OwnFigures& own = model.reports.at(0).info.own;
    auto expect_pair = [](const std::optional<PrintedPair>& got, const std::pair<double, double>& printed,
                          const char* what) {
      // The ASSERT leaves the lambda and not the test: it protects the two dereferences below, and
      // the remaining pairs are still compared.
      ASSERT_TRUE(got.has_value()) << what;
      EXPECT_DOUBLE_EQ(got->first, printed.first) << what;
      EXPECT_DOUBLE_EQ(got->second, printed.second) << what;
    };
    // At least one pair of each is required, since the page of an MT5 tester prints a second one
    // for the equity.
    ASSERT_GE(maximal.size(), 1u);
    ASSERT_GE(relative.size(), 1u);
    expect_pair(own.drawdown_maximal, maximal[0], "maximal drawdown");
    expect_pair(own.drawdown_relative, relative[0], "relative drawdown");
    const bool mt5_tester = mt5 && file.find("mt5_tester") != std::string::npos;
    if (mt5_tester) {
      // at() makes a page without the second pair fail with an exception instead of reading past
      // the end of the vector.
      expect_pair(own.equity_drawdown_maximal, maximal.at(1), "equity maximal drawdown");
      expect_pair(own.equity_drawdown_relative, relative.at(1), "equity relative drawdown");
      std::smatch m;
      // The label is looked for in English and in Chinese, the languages of the MT5 tester pages
      // in the list, and the value is the bold text of the next cell.
      ASSERT_TRUE(std::regex_search(page, m,
                                    std::regex("(Recovery Factor|采收率):</td>\\s*<td[^>]*><b>([^<]*)</b>")));
      ASSERT_TRUE(own.recovery_factor.has_value());
      EXPECT_DOUBLE_EQ(*own.recovery_factor, *parse_number(m[2].str()));
    } else {
      // MT4 testers and the MT5 history print none of these, so the fields must be empty and not
      // zero.
      EXPECT_FALSE(own.equity_drawdown_maximal || own.equity_drawdown_relative || own.recovery_factor);
    }
  }
}

// The merge's settings in the model: the capital mode decides the group's
// starting capital (and the drawdown percent measured against it), a
// report's line carries its multiplier, zone and own curve.
TEST(ReportModel, SettingsGiveTheCapitalAndEachReportsLine) {
  // The net runs 100, 50, 80 over both reports, so the largest fall is 50 from a peak of 100 above
  // the capital.
  auto t = make_table({"__source_file", "Close Time", "Profit"},
                      {{std::string("a"), ts(2024, 1, 2, 10, 0), 100.0},
                       {std::string("b"), ts(2024, 1, 3, 10, 0), -50.0},
                       {std::string("a"), ts(2024, 1, 4, 10, 0), 30.0}});
  ReportSource a{"a", {}, 2}, b{"b", {}, 1};
  a.info.starting_capital = 1000.0;
  b.info.starting_capital = 3000.0;
  MergeSettings settings;
  // A reference into the vector, used again near the end of the test. Adding another report
  // setting after this point could move the elements and leave it dangling.
  ReportSetting& sa = settings.reports.emplace_back();
  sa.path = "a";
  sa.scale = 0.5;
  sa.zone = ZoneSetting{ZoneSetting::Kind::new_york_close, 0};
  struct Case {
    CapitalMode mode;
    std::optional<double> stated, capital;
  };
  // With capitals of 1000 and 3000 the modes give 4000, 3000 and 2000. The stated mode ignores
  // both and takes the 500 from the settings, which is why the other cases leave that value empty.
  for (const Case& c : {Case{CapitalMode::sum, {}, 4000.0}, Case{CapitalMode::max, {}, 3000.0},
                        Case{CapitalMode::mean, {}, 2000.0}, Case{CapitalMode::stated, 500.0, 500.0}}) {
    settings.capital_mode = c.mode;
    settings.capital = c.stated;
    const ReportModel m = build_report_model(t, {a, b}, settings);
    const CurrencyGroup& g = m.groups.at(0);
    EXPECT_EQ(g.starting_capital, c.capital);
    EXPECT_EQ(g.portfolio.capital, c.capital);
    ASSERT_TRUE(g.stats.max_drawdown_percent.has_value());
    // The same fall weighs more against a smaller capital: 50 / 4100 is about 1.22 %, 50 / 600
    // about 8.33 %.
    EXPECT_DOUBLE_EQ(*g.stats.max_drawdown_percent, 50.0 / (*c.capital + 100.0) * 100.0);
    // The ruin level is half of the capital the mode has chosen, not half of what the reports
    // state. Halving a double is exact here, so plain equality holds.
    EXPECT_EQ(*g.portfolio.monte_carlo.ruin_level, *c.capital / 2);
  }
  // The settings still carry the stated capital from the last round of the loop; the checks below
  // look at the reports' own lines, not at the capital.
  const ReportModel m = build_report_model(t, {a, b}, settings);
  ASSERT_EQ(m.reports.size(), 2u);
  EXPECT_EQ(m.reports[0].scale, 0.5);
  EXPECT_EQ(m.reports[0].zone, sa.zone);
  // Report b has no entry in the settings and must fall back to a multiplier of 1 and the default
  // zone.
  EXPECT_EQ(m.reports[1].scale, 1.0);
  EXPECT_EQ(m.reports[1].zone, ZoneSetting{});
  ASSERT_EQ(m.reports[0].curve.size(), 2u);
  // 100 + 30, although the multiplier is 0.5: the model records the multiplier on the line but
  // does not apply it to the rows it is given. Applying it here would scale rows twice if they had
  // been scaled before.
  EXPECT_EQ(m.reports[0].curve[1].value, 130.0);
  EXPECT_EQ(m.reports[0].curve[1].time, ts(2024, 1, 4, 10, 0));
  // The line within the group carries its own curve as well: b has one trade and so one point,
  // none of a's.
  EXPECT_EQ(m.groups[0].reports[1].curve.size(), 1u);
}

}  // namespace
}  // namespace tallyfold::engine
