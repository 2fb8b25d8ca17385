// The report model: every figure of the merged report, computed once from
// the merged table and what each report stated about itself.
//
// build_report_model() is the only place where the figures are computed.
// The HTML block (engine/rendering.cc), its equity curve
// (engine/equity_chart.cc), the command line's JSON "summary" and the
// window's popup only format what it returns.
//
// Amounts run on net per trade: Profit + Commission + Swap + Taxes, a
// missing value counting 0 (a tester row's Profit is already net). Amounts
// of different currencies are never added: trades are grouped by the
// account currency of the report they came from, and every figure is given
// per group. The statistics count as the MT4 Strategy Tester counts them
// in its report, over the group's trades in closing sequence: by close
// time, and trades closed at the same time in the order their reports list
// them (an MT4 tester report: the order its orders were closed; an MT5
// report: the order of its closing deals), reports in listed order, trades
// without a close time last. The curve, the drawdown, the months and the
// per-report lines run in the same sequence; the merged table keeps its
// own order. An MT4 tester report's trades count the money its running
// balance gives them (ReportInfo::balance_nets).
//
// Plain value types; build_report_model() is pure and linear in the rows
// of the table.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/history_table.hpp"
#include "engine/portfolio.hpp"
#include "engine/report_info.hpp"
#include "engine/report_settings.hpp"

namespace tallyfold::engine {

/// A run of consecutive winning or losing trades.
struct TradeRun {
  std::size_t count = 0;  ///< trades in the run
  double money = 0.0;     ///< their net sum (negative for a losing run)
};

/// Trades in one direction and how many of them won.
struct DirectionCount {
  std::size_t trades = 0;
  std::size_t won = 0;       ///< trades with net >= 0
  double won_percent = 0.0;  ///< won / trades * 100; 0 without trades
};

/// The figures the MT4 tester prints in its report, plus the drawdown on
/// closed trades. Money in the group's currency, unrounded.
struct TradeStatistics {
  std::size_t trades = 0;     ///< 総取引数
  double net_profit = 0.0;    ///< 純益: sum of net
  double gross_profit = 0.0;  ///< 総利益: sum of net of the profit trades
  double gross_loss = 0.0;    ///< 総損失: sum of net of the loss trades (<= 0)
  /// プロフィットファクタ: gross_profit / -gross_loss; none without a loss.
  std::optional<double> profit_factor;
  double expected_payoff = 0.0;   ///< 期待利得: net_profit / trades; 0 without trades
  std::size_t profit_trades = 0;  ///< 勝率: trades with net >= 0 (as printed)
  std::size_t loss_trades = 0;    ///< 負率: trades with net < 0
  double profit_percent = 0.0;    ///< profit_trades / trades * 100; 0 without trades
  double loss_percent = 0.0;      ///< loss_trades / trades * 100; 0 without trades
  /// 最大 勝トレード: largest net of a profit trade as its report prints it
  /// (an MT4 tester's rounded profit, not its balance's change); 0 without one
  double largest_profit = 0.0;
  double largest_loss = 0.0;  ///< 最大 敗トレード: smallest net of a loss trade, as printed; 0 without one
  double average_profit = 0.0;  ///< 平均 勝トレード: gross_profit / profit_trades; 0 without one
  double average_loss = 0.0;    ///< 平均 敗トレード: gross_loss / loss_trades; 0 without one
  /// 最大 連勝(金額): the longest run of profit trades; of runs equally
  /// long, the one with the larger amount (the first of equal ones).
  TradeRun max_consecutive_wins;
  /// 最大 連敗(金額): the longest run of loss trades; of runs equally long,
  /// the one with the larger loss.
  TradeRun max_consecutive_losses;
  /// 最大 連勝(トレード数): the run of profit trades with the largest amount
  /// (the first of equal ones).
  TradeRun maximal_consecutive_profit;
  /// 最大 連敗(トレード数): the run of loss trades with the largest loss.
  TradeRun maximal_consecutive_loss;
  /// 平均 連勝 / 連敗: profit (loss) trades per run of them; the report
  /// prints it rounded to a whole number.
  double average_consecutive_wins = 0.0;
  double average_consecutive_losses = 0.0;
  /// 買いポジション / 売りポジション(勝率%): trades opened by buy and by sell
  /// (a "swap open" trade counts in the direction it continues); trades of
  /// another Type count in neither.
  DirectionCount long_trades;
  DirectionCount short_trades;
  /// 最大ドローダウン on closed trades: the largest fall of the running net
  /// below an earlier peak, the zero before the first trade counting as a
  /// peak; 0 when it never falls.
  double max_drawdown = 0.0;
  /// That fall in percent of the balance at its peak (starting capital +
  /// net up to the peak); none when the starting capital is unknown or that
  /// balance is not positive.
  std::optional<double> max_drawdown_percent;
  /// リカバリーファクター: net_profit / max_drawdown; none without a drawdown.
  std::optional<double> recovery_factor;
};

/// One point of the equity curve: the running net after a trade.
struct CurvePoint {
  Timestamp time;      ///< the trade's close time
  double value = 0.0;  ///< net of the group's trades up to and including it
};

/// Where the group's maximum drawdown (TradeStatistics::max_drawdown) lies
/// on its curve. A peak or lowest point at a trade without a close time
/// (such trades come last) is placed at the curve's last point; its value
/// is the running net at that trade all the same.
struct DrawdownMark {
  /// Index into the curve of the peak; none when the peak is the zero
  /// before the first trade.
  std::optional<std::size_t> peak;
  std::size_t trough = 0;     ///< index into the curve of the lowest point after it
  double peak_value = 0.0;    ///< the running net at the peak (0 for the zero before the first trade)
  double trough_value = 0.0;  ///< the running net at the lowest point
};

/// One symbol's line of the per-symbol summary (銘柄別サマリー), over the
/// rows' "Profit" alone, as printed.
struct SymbolTotal {
  std::string symbol;             ///< the "Item" cell as text (a number in its shortest form)
  std::size_t count = 0;          ///< its rows with a number as "Profit"
  double sum = 0.0;               ///< their sum
  std::optional<double> average;  ///< sum / count; none when count is 0
};

/// One year of the monthly table.
struct MonthlyRow {
  int year = 0;
  /// Net of the trades closed in each month (January first); none for a
  /// month without a closed trade.
  std::array<std::optional<double>, 12> months;
  double total = 0.0;  ///< net of the year
};

/// One listed report's line in the レポート別 table (its trades within its
/// group, after duplicates were dropped).
struct ReportLine {
  std::string path;  ///< normalised, as "__source_file"
  std::string name;  ///< the file name (last path component)
  /// As the report stated it (expert, symbol, period of a tester report,
  /// its own figures), the currency the user stated in its place;
  /// balance_nets left out.
  ReportInfo info;
  /// Its currency group's code: info.currency, "unknown" when empty.
  std::string currency;
  std::size_t trades = 0;
  /// The trades the report itself holds; more than `trades` when some were
  /// dropped as duplicates of an earlier report's.
  std::size_t rows_read = 0;
  std::size_t duplicates = 0;  ///< rows_read - trades: those dropped; 0 when none were
  double net_profit = 0.0;
  std::optional<double> profit_factor;  ///< none without a loss
  double max_drawdown = 0.0;            ///< on its own trades, closed
  /// The lot multiplier and zone its settings gave it (1 and as written
  /// when none).
  double scale = 1.0;
  ZoneSetting zone;
  /// Its own running net at each of its trades with a close time, in the
  /// group's closing sequence (drawn thin under the group's curve).
  std::vector<CurvePoint> curve;
  /// Its ratios against its own starting capital; its positions at once.
  RiskRatios ratios;
  Concurrency concurrency;
};

/// Everything about one currency's trades.
struct CurrencyGroup {
  /// The currency code ("USD", "JPY"), "pips" for tester runs in pips, or
  /// "unknown" when the reports of the group state none.
  std::string currency;
  /// The merged table's rows in this group, in table order.
  std::vector<std::size_t> rows;
  double total_profit = 0.0;  ///< 総損益: sum of "Profit" alone (commissions, swaps and taxes left out)
  TradeStatistics stats;
  /// Starting capital of the group as MergeSettings::capital_mode finds it
  /// (group_capital()): by default the sum over its reports, known only
  /// when every report of the group states one.
  std::optional<double> starting_capital;
  /// The running net at every trade with a close time, in closing sequence
  /// (trades without one have no place on a time axis; they count in the
  /// figures).
  std::vector<CurvePoint> curve;
  /// The maximum drawdown on the curve, for marking it; none when the
  /// running net never falls or the curve is empty.
  std::optional<DrawdownMark> deepest_drawdown;
  /// 銘柄別サマリー of the group's rows (symbol_totals()).
  std::optional<std::vector<SymbolTotal>> symbols;
  /// 月別損益: one row per year that holds a closed trade, in year order.
  std::vector<MonthlyRow> monthly;
  /// レポート別: the group's reports in listed order (a report without
  /// trades is in the group of its currency when that group exists).
  std::vector<ReportLine> reports;
  /// Correlation, ratios, Monte Carlo and positions at once of the group.
  Portfolio portfolio;
};

/// One trade of the merged table in closing sequence, with the money the
/// figures count for it.
struct SequencedTrade {
  std::size_t row = 0;    ///< its row in the merged table
  std::size_t group = 0;  ///< its currency group (index into ReportModel::groups)
  /// Its report's line (index into ReportModel::reports); none for a row
  /// of no listed report.
  std::optional<std::size_t> report;
  double net = 0.0;      ///< 純損益: the net every figure counts (an MT4 tester's from its balance)
  double running = 0.0;  ///< 累積純損益: the group's net up to and including it
};

/// The name a page or a popup gives a currency of the model (a group's or a
/// report line's): the currency, or 通貨不明 for reports that state none.
std::string currency_label(std::string_view currency);

struct ReportModel {
  /// One group per currency of the reports with trades, in order of the
  /// first listed report with trades of each ("unknown" holds those that
  /// state none); a report without trades forms no group. Never empty: a
  /// merge without trades has one group without rows (the first listed
  /// report's currency).
  std::vector<CurrencyGroup> groups;
  /// True when there are two or more groups: figures are per currency and
  /// the report warns, naming them.
  bool mixed_currencies = false;
  /// Every listed report's line, in listed order, those without trades too.
  std::vector<ReportLine> reports;
  /// 累積損益(最終): the merged table's last "Cum Profit"; 0 without that
  /// column or rows, NaN when its last cell is not a number.
  double final_cum_profit = 0.0;
  /// The file names of the reports with trades that state no currency (and
  /// for which the user stated none), in listed order: they are in
  /// "unknown".
  std::vector<std::string> without_currency;
  /// Every trade of the table in closing sequence (all groups together,
  /// each running on its group's net).
  std::vector<SequencedTrade> sequence;
  /// The digits each symbol's prices are quoted with: the most decimals of
  /// the shortest text of any Open Price or Close Price of its rows, at
  /// most 10; keyed by the "Item" text ("" for rows without one).
  std::map<std::string, int, std::less<>> price_digits;
};

/// The net of row `row`: Profit + Commission + Swap + Taxes, each missing
/// value (or column) counting 0.
double net_of_row(const HistoryTable& table, std::size_t row);

/// The per-symbol summary of rows `rows` of `table`: one line per "Item"
/// text (rows without one are left out), largest sum first, equal sums in
/// order of first appearance, a sum that is not a number last. None when
/// `rows` is empty or the table has no "Item" or no "Profit" column.
std::optional<std::vector<SymbolTotal>> symbol_totals(const HistoryTable& table,
                                                      const std::vector<std::size_t>& rows);

/// The figures of a merged table (merge_reports' table, with
/// "__source_file" and "__source_row"). `reports` lists what each report
/// stated, by normalised path; a row whose source is not among them (or a
/// table without "__source_file") belongs to the group "unknown" and comes
/// in table order among the trades closed at its time. Grouping: each
/// report's currency as its info says; a report that states none is in the
/// group "unknown", never joined to a stated currency.
/// `settings` gives the capital mode and the Monte Carlo's options (the
/// reports' own settings were applied to the table and their info before).
ReportModel build_report_model(const HistoryTable& table, const std::vector<ReportSource>& reports,
                               const MergeSettings& settings = {});

}  // namespace tallyfold::engine
