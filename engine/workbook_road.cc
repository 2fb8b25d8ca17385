// The workbook road (engine/workbook_road.hpp): the reports merged and the
// model built as for the merged report, then the three sheets laid out row
// by row from the model, the merged table and each report's CSV lines (one
// report's lines held at a time), and written by write_xlsx() at the path
// the safe write gives.
#include "engine/workbook_road.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/export_road.hpp"
#include "engine/file_io.hpp"
#include "engine/job_steps.hpp"
#include "engine/merged_report.hpp"
#include "engine/merging.hpp"
#include "engine/paths.hpp"
#include "engine/rendering.hpp"
#include "engine/value_format.hpp"
#include "engine/values.hpp"

namespace tallyfold::engine {

namespace {

using Style = XlsxCell::Style;

// The last component of a path in either platform's form.
std::string_view last_component(std::string_view path) {
  // Both separators are looked for on each platform, so "C:\logs/a.htm" gives "a.htm". A path that
  // ends in a separator gives an empty view. The result points into `path` and must not outlive
  // it.
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// A table cell as typed: a number shown by `style`, a time, a text as
// written, nothing for a missing one.
XlsxCell typed(const Column* column, std::size_t row, Style style, int digits = 2) {
  // A null column gives an empty cell, so callers can pass the result of find() straight in. `row`
  // is not checked and must be within the column.
  if (column == nullptr) return {};
  const Cell& cell = column->cells[row];
  // `style` and `digits` apply to numbers only; a time or a text ignores them.
  if (const auto* number = std::get_if<double>(&cell)) return XlsxCell::of_number(*number, style, digits);
  if (const auto* time = std::get_if<Timestamp>(&cell)) return XlsxCell::of_time(*time);
  if (const auto* text = std::get_if<std::string>(&cell)) return XlsxCell::of_text(*text);
  return {};
}

// A ticket: a whole number a spreadsheet holds exactly as a number, any
// other as the text it is.
XlsxCell ticket_cell(const Column* column, std::size_t row) {
  if (column == nullptr) return {};
  // Below 1e15 each whole double is exact, well inside 2^53. The bound also turns away infinity,
  // which equals its own floor, and NaN fails the comparison. So 12345678 becomes a whole number,
  // while 12.5 goes on to typed() and stays a number in the plain style.
  if (const auto* number = std::get_if<double>(&column->cells[row]);
      number && *number == std::floor(*number) && std::fabs(*number) < 1e15)
    return XlsxCell::of_number(*number, Style::whole);
  return typed(column, row, Style::plain);
}

// The decimals written in a number's text (at most 10).
int decimals_in(std::string_view text) {
  // Trailing zeros count, since they show the precision of the quote: "1.23450" gives 5. Counting
  // stops at the first character that is no digit, so "1.5e3" gives 1, and "150" without a point
  // gives 0.
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos) return 0;
  int digits = 0;
  for (std::size_t i = point + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++digits;
  return std::min(digits, 10);
}

// The columns of the CSV line that 「明細」 types: their HEADERS position and
// style (a price is shown with the decimals its text has).
struct LineColumn {
  // The same index serves the text array of line_row(). The cell lies one further right, because
  // the report's name takes cell 0.
  std::size_t position;
  Style style;
};
constexpr LineColumn kNumberColumns[] = {
    {4, Style::size},  {5, Style::price}, {6, Style::price},
    {7, Style::price}, {8, Style::money}, {9, Style::money},
};

// The 統計 rows of one group's statistics: 通貨, 項目, 値, 内訳, with the
// page's labels.
void statistics_of_group(const CurrencyGroup& g, std::string_view currency, StatisticsRows& out) {
  const TradeStatistics& s = g.stats;
  // Each row gets four cells, the last one empty when no detail is passed. The cells keep views:
  // the labels are literals, but the text behind `currency` has to live as long as `out`, which is
  // why the caller stores it in out.texts first.
  auto add = [&](std::string_view label, XlsxCell value, XlsxCell detail = {}) {
    out.rows.push_back({XlsxCell::of_text(currency), XlsxCell::of_text(label), value, detail});
  };
  auto money = [](double v) { return XlsxCell::of_number(v, Style::money); };
  auto count = [](std::size_t v) { return XlsxCell::of_number(static_cast<double>(v), Style::count); };
  // The statistics hold 62.5 for 62.5 %, while a percent cell takes the fraction, here 0.625.
  auto percent = [](double v) { return XlsxCell::of_number(v / 100.0, Style::percent); };
  auto ratio = [](const std::optional<double>& v) {
    return v ? XlsxCell::of_number(*v, Style::ratio) : XlsxCell{};
  };
  // A missing figure leaves its value cell empty but keeps the row, so each group lists the same
  // labels in the same order.
  add("初期証拠金", g.starting_capital ? money(*g.starting_capital) : XlsxCell{});
  add("総取引数", count(s.trades));
  add("純益", money(s.net_profit));
  add("総利益", money(s.gross_profit));
  add("総損失", money(s.gross_loss));
  add("プロフィットファクタ", ratio(s.profit_factor));
  add("期待利得", money(s.expected_payoff));
  add("最大ドローダウン(決済済み取引)", money(s.max_drawdown),
      s.max_drawdown_percent ? percent(*s.max_drawdown_percent) : XlsxCell{});
  add("リカバリーファクター", ratio(s.recovery_factor));
  add("勝率(%)", count(s.profit_trades), percent(s.profit_percent));
  add("負率(%)", count(s.loss_trades), percent(s.loss_percent));
  add("買いポジション(勝率%)", count(s.long_trades.trades), percent(s.long_trades.won_percent));
  add("売りポジション(勝率%)", count(s.short_trades.trades), percent(s.short_trades.won_percent));
  add("最大 勝トレード", money(s.largest_profit));
  add("最大 敗トレード", money(s.largest_loss));
  add("平均 勝トレード", money(s.average_profit));
  add("平均 敗トレード", money(s.average_loss));
  // The first two of these four rows are the longest runs by number of trades, with their money as
  // the detail. The next two are the runs with the most money, so there the money is the value and
  // the count the detail.
  add("最大 連勝(金額)", count(s.max_consecutive_wins.count), money(s.max_consecutive_wins.money));
  add("最大 連敗(金額)", count(s.max_consecutive_losses.count), money(s.max_consecutive_losses.money));
  add("最大 連勝(トレード数)", money(s.maximal_consecutive_profit.money),
      count(s.maximal_consecutive_profit.count));
  add("最大 連敗(トレード数)", money(s.maximal_consecutive_loss.money),
      count(s.maximal_consecutive_loss.count));
  // Whole numbers, as the terminal prints them.
  add("平均 連勝", count(static_cast<std::size_t>(std::llround(s.average_consecutive_wins))));
  // llround() takes halves away from zero: an average run of 2.5 shows as 3, one of 2.4 as 2.
  add("平均 連敗", count(static_cast<std::size_t>(std::llround(s.average_consecutive_losses))));
}

// A ratio cell, empty where the figure is "–".
XlsxCell ratio_cell(const std::optional<double>& value) {
  return value ? XlsxCell::of_number(*value, XlsxCell::Style::ratio) : XlsxCell{};
}

// A time cell, empty without a time.
XlsxCell time_cell(const std::optional<Timestamp>& time) { return time ? XlsxCell::of_time(*time) : XlsxCell{}; }

// The portfolio figures of one group, as the page shows them: 相関 (reports
// across and down), リスク指標 and 同時保有 (the group, then each report),
// モンテカルロ by trades and by days (the percentiles, ruin, runs).
void portfolio_rows(const CurrencyGroup& g, std::string_view currency, StatisticsRows& out) {
  using Style = XlsxCell::Style;
  std::vector<std::vector<XlsxCell>>& rows = out.rows;
  auto heading = [](std::string_view text) { return XlsxCell::of_text(text, Style::heading); };
  auto title = [&](std::string_view text) {
    // An empty row sets each block apart from the one above it.
    rows.emplace_back();
    rows.push_back({heading(text), heading(currency)});
  };
  // Rows for the group (合計) and, with two or more reports, each report.
  auto group_and_reports = [&](auto&& cells) {
    // The reference holds only until the next row is added, as growing `rows` may move its
    // elements. `cells` may therefore append to the row it is given but must not add rows itself.
    std::vector<XlsxCell>& total = rows.emplace_back();
    total.push_back(heading("合計"));
    // An empty optional asks the callback for the group's own figures; an index asks for those of
    // that report.
    cells(total, std::optional<std::size_t>());
    if (g.reports.size() < 2) return;
    for (std::size_t i = 0; i < g.reports.size(); ++i) {
      std::vector<XlsxCell>& r = rows.emplace_back();
      r.push_back(XlsxCell::of_text(g.reports[i].name));
      cells(r, std::optional<std::size_t>(i));
    }
  };

  title("相関");
  {
    std::vector<XlsxCell>& head = rows.emplace_back();
    // The corner stays empty so that the report names stand above their own columns.
    head.push_back(XlsxCell{});
    for (const ReportLine& line : g.reports) head.push_back(heading(line.name));
    // Both sizes bound the loop, so a matrix with fewer rows than there are reports, or none at
    // all, leaves just the heading row or a shorter table.
    for (std::size_t i = 0; i < g.portfolio.correlation.size() && i < g.reports.size(); ++i) {
      std::vector<XlsxCell>& r = rows.emplace_back();
      r.push_back(XlsxCell::of_text(g.reports[i].name));
      for (const std::optional<double>& c : g.portfolio.correlation[i]) r.push_back(ratio_cell(c));
    }
  }

  title("リスク指標");
  rows.push_back({XlsxCell{}, heading("シャープレシオ"), heading("ソルティノレシオ"), heading("CAGR"),
                  heading("カルマーレシオ")});
  group_and_reports([&](std::vector<XlsxCell>& r, std::optional<std::size_t> i) {
    // The test is whether `i` holds a value, not whether it is non-zero, so report 0 gets its own
    // ratios and not the group's.
    const RiskRatios& ratios = i ? g.reports[*i].ratios : g.portfolio.ratios;
    r.push_back(ratio_cell(ratios.sharpe));
    r.push_back(ratio_cell(ratios.sortino));
    // Passed on undivided, unlike the percents of the statistics: this figure is already a
    // fraction, 0.12 for 12 %.
    r.push_back(ratios.cagr ? XlsxCell::of_number(*ratios.cagr, Style::percent) : XlsxCell{});
    r.push_back(ratio_cell(ratios.calmar));
  });

  const std::pair<std::string_view, const MonteCarlo*> tables[] = {
      {"モンテカルロ(取引単位)", &g.portfolio.monte_carlo}, {"モンテカルロ(日単位)", &g.portfolio.monte_carlo_days}};
  for (const auto& [name, mc] : tables) {
    title(name);
    rows.push_back({XlsxCell{}, heading("最大ドローダウン"), heading("最大ドローダウン(%)"), heading("純損益")});
    // Pointers to members let one loop step take the same percentile from the drawdown, its
    // percent and the net, so the figures of a row cannot get mixed up.
    const std::pair<std::string_view, double Percentiles::*> shares[] = {{"50%", &Percentiles::p50},
                                                                         {"90%", &Percentiles::p90},
                                                                         {"95%", &Percentiles::p95},
                                                                         {"99%", &Percentiles::p99}};
    for (const auto& [share, member] : shares)
      rows.push_back({heading(share), XlsxCell::of_number(mc->drawdown.*member, Style::money),
                      mc->drawdown_percent ? XlsxCell::of_number((*mc->drawdown_percent).*member / 100.0, Style::percent)
                                           : XlsxCell{},
                      XlsxCell::of_number(mc->net.*member, Style::money)});
    // The probability is shown only together with a ruin level, since without one there is nothing
    // it refers to. It is a fraction already and is not divided.
    rows.push_back({heading("破産確率"), mc->ruin_probability && mc->ruin_level
                                             ? XlsxCell::of_number(*mc->ruin_probability, Style::percent)
                                             : XlsxCell{}});
    rows.push_back({heading("破産水準"),
                    mc->ruin_level ? XlsxCell::of_number(*mc->ruin_level, Style::money) : XlsxCell{}});
    rows.push_back({heading("試行回数"), XlsxCell::of_number(static_cast<double>(mc->runs), Style::count)});
    rows.push_back({heading("除外確率"), XlsxCell::of_number(mc->skip, Style::plain)});
    // As text: a seed beyond 2^53 would not survive as a number.
    rows.push_back({heading("シード"), XlsxCell::of_text(out.texts.emplace_back(std::to_string(mc->seed)))});
  }

  title("同時保有");
  rows.push_back({XlsxCell{}, heading("最大同時保有数"), heading("時刻"), heading("最大同時ロット"), heading("時刻")});
  group_and_reports([&](std::vector<XlsxCell>& r, std::optional<std::size_t> i) {
    const Concurrency& c = i ? g.reports[*i].concurrency : g.portfolio.concurrency;
    r.push_back(XlsxCell::of_number(static_cast<double>(c.max_trades), Style::count));
    r.push_back(time_cell(c.max_trades_at));
    r.push_back(XlsxCell::of_number(c.max_size, Style::size));
    r.push_back(time_cell(c.max_size_at));
  });
}

}  // namespace

// One cell is pushed for each of the sixteen kTradeHeadings, in their order. A column the table
// lacks still gives an empty cell, because leaving it out would shift the later values under the
// wrong headings.
void trade_row(const HistoryTable& table, const ReportModel& model, const SequencedTrade& trade,
               std::vector<XlsxCell>& row) {
  const std::size_t r = trade.row;
  row.clear();
  std::string_view report;
  // A trade tied to a report takes that report's name from the model. Otherwise the file name in
  // the table's source column is used, and without such a text the cell is an empty text.
  if (trade.report)
    report = model.reports[*trade.report].name;
  else if (const Column* source = table.find("__source_file"))
    if (const auto* path = std::get_if<std::string>(&source->cells[r])) report = last_component(*path);
  row.push_back(XlsxCell::of_text(report));
  // As currency_label() names it, without making a text per row.
  const std::string& currency = model.groups[trade.group].currency;
  // Both branches are made views on purpose: mixing the literal with the std::string would create
  // a temporary string, and the cell would be left pointing at freed text.
  row.push_back(
      XlsxCell::of_text(currency == "unknown" ? std::string_view("通貨不明") : std::string_view(currency)));
  row.push_back(ticket_cell(table.find("Ticket"), r));
  row.push_back(typed(table.find("Type"), r, Style::plain));
  row.push_back(typed(table.find("Size"), r, Style::size));
  const Column* item = table.find("Item");
  row.push_back(typed(item, r, Style::plain));
  // Prices with the digits of their symbol's quotes.
  int digits = 2;
  {
    // The digits are looked up by the symbol as text, so an Item that was read as a number or a
    // time is first turned back into text.
    std::string symbol;
    if (item != nullptr) {
      const Cell& cell = item->cells[r];
      if (const auto* text = std::get_if<std::string>(&cell))
        symbol = *text;
      else if (const auto* number = std::get_if<double>(&cell))
        symbol = format_shortest(*number);
      else if (const auto* time = std::get_if<Timestamp>(&cell))
        symbol = format_timestamp_minutes(*time);
    }
    // A symbol without an entry keeps the 2 digits set above.
    if (auto found = model.price_digits.find(symbol); found != model.price_digits.end())
      digits = found->second;
  }
  row.push_back(typed(table.find("Open Time"), r, Style::plain));
  row.push_back(typed(table.find("Open Price"), r, Style::price, digits));
  row.push_back(typed(table.find("Close Time"), r, Style::plain));
  row.push_back(typed(table.find("Close Price"), r, Style::price, digits));
  // The order must follow the headings 手数料, 税金, スワップ, 損益.
  for (std::string_view money : {"Commission", "Taxes", "Swap", "Profit"})
    row.push_back(typed(table.find(money), r, Style::money));
  // Net and running net come from the model's sequence and are not added up again from the cells.
  row.push_back(XlsxCell::of_number(trade.net, Style::money));
  row.push_back(XlsxCell::of_number(trade.running, Style::money));
}

// Works in two passes: each text is first placed as written, then the cells that read as a time or
// a number are replaced. A text that does not parse thus stays visible as it stands.
void line_row(std::string_view report_name, const std::array<std::string_view, 10>& texts,
              std::vector<XlsxCell>& row) {
  row.clear();
  row.push_back(XlsxCell::of_text(report_name));
  for (std::string_view text : texts) row.push_back(text.empty() ? XlsxCell{} : XlsxCell::of_text(text));
  // Text 1 lands in cell 2, after the report's name. A Cell owns its text, hence the copy for the
  // parser.
  if (Cell time = _parse_dt(Cell(std::string(texts[1]))); const auto* t = std::get_if<Timestamp>(&time))
    row[2] = XlsxCell::of_time(*t);
  for (const LineColumn& column : kNumberColumns) {
    const std::string_view text = texts[column.position];
    if (text.empty()) continue;
    // For example, "1.23450" at position 5 goes to cell 6 as a price with 5 decimals, while a size
    // or an amount is given 2.
    if (std::optional<double> number = parse_number(text))
      row[column.position + 1] =
          XlsxCell::of_number(*number, column.style, column.style == Style::price ? decimals_in(text) : 2);
  }
}

StatisticsRows statistics_rows(const ReportModel& model) {
  StatisticsRows out;
  // Stores a text made here and returns a view that stays good while more are added. In a vector,
  // growth would move the strings, and a short one holds its characters inside the object, so
  // earlier views would dangle. For the same reason the result may be moved but not copied and the
  // source dropped.
  auto keep = [&](std::string text) -> std::string_view { return out.texts.emplace_back(std::move(text)); };
  auto heading = [](std::string_view text) { return XlsxCell::of_text(text, Style::heading); };

  for (const CurrencyGroup& g : model.groups) statistics_of_group(g, keep(currency_label(g.currency)), out);

  // レポート別: every report of every group, as the page lists them.
  out.rows.emplace_back();
  out.rows.push_back({heading("レポート別")});
  out.rows.push_back({heading("レポート"), heading("EA"), heading("通貨ペア"), heading("期間"),
                      heading("通貨"), heading("取引数"), heading("純損益"), heading("プロフィットファクタ"),
                      heading("最大ドローダウン"), heading("読み込んだ取引"), heading("重複"),
                      heading("レポート記載")});
  for (const CurrencyGroup& g : model.groups) {
    // Stored once per group and shared by the rows of all its reports.
    std::string_view currency = keep(currency_label(g.currency));
    for (const ReportLine& line : g.reports) {
      // `r` stays valid while it is filled because keep() adds to the texts and not to the rows.
      // The twelve cells follow the order of the headings above.
      std::vector<XlsxCell>& r = out.rows.emplace_back();
      r = {XlsxCell::of_text(line.name),
           XlsxCell::of_text(line.info.expert),
           XlsxCell::of_text(line.info.symbol),
           XlsxCell::of_text(line.info.period),
           XlsxCell::of_text(currency),
           XlsxCell::of_number(static_cast<double>(line.trades), Style::count),
           XlsxCell::of_number(line.net_profit, Style::money),
           line.profit_factor ? XlsxCell::of_number(*line.profit_factor, Style::ratio) : XlsxCell{},
           XlsxCell::of_number(line.max_drawdown, Style::money),
           XlsxCell::of_number(static_cast<double>(line.rows_read), Style::count),
           XlsxCell::of_number(static_cast<double>(line.duplicates), Style::count),
           XlsxCell::of_text(keep(own_figures_text(line.info.own, line.info.kind)))};
    }
  }

  // 月別損益 of each group: years down, months across, the year's total.
  for (const CurrencyGroup& g : model.groups) {
    out.rows.emplace_back();
    out.rows.push_back({heading("月別損益"), heading(keep(currency_label(g.currency)))});
    std::vector<XlsxCell>& head = out.rows.emplace_back();
    head.push_back(heading("年"));
    static constexpr std::string_view kMonths[] = {"1月", "2月", "3月", "4月",  "5月",  "6月",
                                                   "7月", "8月", "9月", "10月", "11月", "12月"};
    for (std::string_view month : kMonths) head.push_back(heading(month));
    head.push_back(heading("年計"));
    for (const MonthlyRow& year : g.monthly) {
      std::vector<XlsxCell>& r = out.rows.emplace_back();
      r.push_back(XlsxCell::of_number(year.year, Style::whole));
      // A month without a figure stays blank, which keeps it distinct from a month that came to 0.
      for (const std::optional<double>& month : year.months)
        r.push_back(month ? XlsxCell::of_number(*month, Style::money) : XlsxCell{});
      r.push_back(XlsxCell::of_number(year.total, Style::money));
    }
  }
  // A group without trades gets no portfolio block, though its statistics and monthly headings are
  // still written.
  for (const CurrencyGroup& g : model.groups)
    if (g.stats.trades > 0) portfolio_rows(g, keep(currency_label(g.currency)), out);
  return out;
}

WorkbookResult run_workbook(const std::vector<std::string>& report_paths, const std::string& output,
                            const MergeSettings& settings, std::size_t sheet_rows) {
  std::vector<std::string> reports = listed_reports(report_paths);
  // Checked before the merge, so an output that is refused costs no reading of reports.
  check_output_target(output, reports);

  MergedReports merged = merge_reports_with_info(reports, settings);
  WorkbookResult result;
  result.output = output;
  // The sequence refers to rows of merged.table by index, so the table must stay unchanged until
  // 「取引」 has been written.
  result.model = build_report_model(merged.table, merged.reports, settings);
  // Refers into `result`, which must therefore stay in place until the sheets are written.
  const ReportModel& model = result.model;

  std::vector<XlsxSheet> sheets(3);
  // 取引: the merged trades in closing sequence; the table goes once they
  // are written.
  sheets[0].name = "取引";
  sheets[0].headings.assign(kTradeHeadings.begin(), kTradeHeadings.end());
  // The positions live out here and the callbacks hold references to them, so each sheet can be
  // gone through only once.
  std::size_t next_trade = 0;
  sheets[0].next = [&](std::vector<XlsxCell>& row) {
    if (next_trade == model.sequence.size()) {
      // Frees the table before the function ends. The texts of the row handed out last are views
      // into it, so the writer must be done with a row when it asks for the next. Another call
      // would just return false again.
      merged.table = HistoryTable{};
      return false;
    }
    trade_row(merged.table, model, model.sequence[next_trade++], row);
    return true;
  };

  // 明細: each report's CSV lines, one report held at a time.
  sheets[1].name = "明細";
  sheets[1].headings.push_back("レポート");
  for (std::string_view h : HEADERS) sheets[1].headings.emplace_back(h);
  // Kept outside the callback so that the report being read, its lines and its name last from one
  // call to the next.
  FileBuffer buffer;
  TradeRows lines;
  std::size_t next_report = 0, next_line = 0;
  std::string report_name;
  sheets[1].next = [&](std::vector<XlsxCell>& row) {
    // A loop and not a single test, because a report without lines leaves both counts at 0 and the
    // next one has to be tried. The first call starts the same way and loads report 0.
    while (next_line == lines.size()) {
      if (next_report == reports.size()) return false;
      job_step(next_report, reports.size());
      // The old lines go before the next report is read, so two reports are not held together, and
      // the scan below appends to an empty list.
      lines = TradeRows{};
      next_line = 0;
      (void)scan_report_rows(reports[next_report], buffer,
                             [&](const rows::RowTexts& texts) { lines.push_back(rows::views_of(texts)); });
      // Rows keep views of this name, so it changes only when the next report is loaded, after the
      // last row of the one before.
      report_name = std::string(last_component(reports[next_report]));
      ++next_report;
    }
    const TradeRow& line = lines[next_line++];
    std::array<std::string_view, 10> texts;
    for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = line.value(i);
    line_row(report_name, texts, row);
    return true;
  };

  // 統計: a few rows per group and report, made at once.
  sheets[2].name = "統計";
  sheets[2].headings = {"通貨", "項目", "値", "内訳"};
  // Has to outlive write_xlsx(), since the rows point into its texts.
  StatisticsRows statistics = statistics_rows(model);
  std::size_t next_statistic = 0;
  sheets[2].next = [&](std::vector<XlsxCell>& row) {
    if (next_statistic == statistics.rows.size()) return false;
    // The row's cells are moved out, while the texts they point to stay in `statistics`.
    row = std::move(statistics.rows[next_statistic++]);
    return true;
  };

  // The library's own temporary files (one per sheet) go beside the output.
  const std::size_t cut = output.find_last_of("/\\");
  // The separator is kept: "out/book.xlsx" gives "out/", and a bare "book.xlsx" gives an empty
  // folder.
  const std::string folder = cut == std::string::npos ? std::string() : output.substr(0, cut + 1);
  // The row callbacks run inside this call, while the model, the buffers and the counters they
  // refer to are still alive. The writer is given the path `new_file`, but the folder is taken
  // from `output`.
  write_file_at(output, [&](const std::string& new_file) {
    result.sheets = write_xlsx(new_file, sheets, sheet_rows, folder);
  });
  return result;
}

}  // namespace tallyfold::engine
