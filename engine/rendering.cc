// The merged-report block: the totals, the equity curve, the statistics, the
// monthly and per-report tables (all figures from the report model), the
// per-symbol summary and the merged trade table as one HTML fragment. Every fixed text here is part of
// the output that readers and templates rely on; change none lightly.
#include "engine/rendering.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/equity_chart.hpp"
#include "engine/figure_notes.hpp"
#include "engine/report_model.hpp"
#include "engine/text.hpp"
#include "engine/value_format.hpp"

namespace tallyfold::engine {
namespace {

// The trade columns in their fixed order: the table's label, and the
// heading of the built-in page (the Japanese MT4 terminal's words where it
// has them).
struct TradeColumn {
  // Doubles as the key into the table: dataframe_to_html_table finds the column by it and
  // column_kind picks the number format from it, so its spelling must match the table's column
  // name on both pages.
  std::string_view label;
  // Heading text only; nothing is looked up by it.
  std::string_view japanese;
};
constexpr TradeColumn kTradeColumns[] = {{"Ticket", "チケット"},
                                         {"Open Time", "オープン時間"},
                                         {"Close Time", "クローズ時間"},
                                         {"Type", "種類"},
                                         {"Size", "ロット"},
                                         {"Item", "銘柄"},
                                         {"Open Price", "オープン価格"},
                                         {"Close Price", "クローズ価格"},
                                         {"Commission", "手数料"},
                                         {"Taxes", "税金"},
                                         {"Swap", "スワップ"},
                                         {"Profit", "損益"},
                                         {"Cum Profit", "累積損益"}};

// How a number in a column is written. Only Money and Price change the output in cell_text; Time
// and Plain both fall through to plain_text.
enum class Kind { Plain, Time, Money, Price };

// Takes the English label. Whatever is not named here counts as Money, so Size, Commission, Taxes,
// Swap, Profit and Cum Profit all go through format_money, and so would a newly added column.
// Ticket is Plain so that a numeric ticket keeps its shortest form instead of an amount's.
Kind column_kind(std::string_view label) {
  if (label == "Open Time" || label == "Close Time") return Kind::Time;
  if (label == "Ticket" || label == "Type" || label == "Item") return Kind::Plain;
  if (label == "Open Price" || label == "Close Price") return Kind::Price;
  return Kind::Money;
}

// Text of a cell shown "as it is": text unchanged, a number in its shortest
// exact form, a timestamp in the block's timestamp form, missing empty.
std::string plain_text(const Cell& cell) {
  if (const auto* text = std::get_if<std::string>(&cell)) return *text;
  if (const auto* number = std::get_if<double>(&cell)) return format_shortest(*number);
  if (const auto* ts = std::get_if<Timestamp>(&cell)) return format_timestamp_minutes(*ts);
  return {};
}

// The kind matters only for a cell that holds a number. Text in a money column stays as it is, a
// timestamp keeps the block's form, and a missing value becomes an empty cell rather than a zero.
std::string cell_text(const Cell& cell, Kind kind) {
  if (const auto* number = std::get_if<double>(&cell)) {
    if (kind == Kind::Money) return format_money(*number);
    if (kind == Kind::Price) return format_price(*number);
  }
  return plain_text(cell);
}

// Writes one cell on its own line, indented for a row inside open_table's markup. The text is
// escaped, the tag is not, so the tag must be a fixed name such as "td" or "th".
void append_cell(std::string& out, std::string_view tag, std::string_view text) {
  out += "      <";
  out += tag;
  out += '>';
  append_html_escaped(out, text);
  out += "</";
  out += tag;
  out += ">\n";
}

// Leaves tbody open: the caller appends whole rows and then calls close_table. The labels are
// escaped, while css_class goes into the attribute unchanged and so must be a plain class name.
void open_table(std::string& out, std::string_view css_class, const std::vector<std::string_view>& labels) {
  out += "<table border=\"0\" class=\"";
  out += css_class;
  out += "\">\n  <thead>\n    <tr style=\"text-align: right;\">\n";
  for (std::string_view label : labels) append_cell(out, "th", label);
  out += "    </tr>\n  </thead>\n  <tbody>\n";
}

// Ends without a line break, because build_history_block adds its own after each part.
void close_table(std::string& out) { out += "  </tbody>\n</table>"; }

}  // namespace

// Picks the known columns the table really has, in kTradeColumns' order, then writes row by row. A
// column missing from the table is skipped in the heading and in the rows alike, and a table
// column not listed in kTradeColumns is not shown.
std::string dataframe_to_html_table(const HistoryTable& table, BlockPage page) {
  const bool japanese = page == BlockPage::standalone;
  if (table.empty())
    return japanese ? "<div class=\"merged-history-empty\">取引がありません</div>"
                    : "<div class=\"merged-history-empty\">No trades found.</div>";
  // Three parallel lists, filled together: entry i of each describes the same shown column. The
  // pointers refer into `table`, which must stay unchanged while they are in use.
  std::vector<const Column*> columns;
  std::vector<std::string_view> labels;
  std::vector<Kind> kinds;
  for (const TradeColumn& column : kTradeColumns)
    if (const Column* c = table.find(column.label)) {
      columns.push_back(c);
      labels.push_back(japanese ? column.japanese : column.label);
      // Classified by the English label even when the Japanese heading is shown; the Japanese word
      // would match no case in column_kind and turn every column into Money.
      kinds.push_back(column_kind(column.label));
    }
  std::string out;
  // A size estimate to avoid repeated growth, not a limit: 100 rows of 13 columns reserve 64 + 100
  // x (16 + 13 x 32) = 43264 bytes, and longer cells simply make the string grow.
  out.reserve(64 + table.row_count() * (16 + columns.size() * 32));
  open_table(out, "merged-history-table", labels);
  for (std::size_t r = 0; r < table.row_count(); ++r) {
    out += "    <tr>\n";
    for (std::size_t i = 0; i < columns.size(); ++i)
      append_cell(out, "td", cell_text(columns[i]->cells[r], kinds[i]));
    out += "    </tr>\n";
  }
  close_table(out);
  return out;
}

namespace {

// 銘柄別サマリー: the model's lines; an average that is none (no profit to
// average) reads "nan".
std::string symbol_summary_html(const std::optional<std::vector<SymbolTotal>>& lines, BlockPage page) {
  // None means there is no summary to show, which gives no heading either; an empty list would
  // still give the heading and a table without rows.
  if (!lines) return {};
  std::string out = "<h3 class=\"merged-section-sub\">銘柄別サマリー</h3>";
  open_table(out, "symbol-summary-table",
             {page == BlockPage::standalone ? "銘柄" : "Item", "件数", "損益合計", "平均損益"});
  for (const SymbolTotal& line : *lines) {
    out += "    <tr>\n";
    append_cell(out, "th", line.symbol);
    append_cell(out, "td", std::to_string(line.count));
    append_cell(out, "td", format_money(line.sum));
    append_cell(out, "td", line.average ? format_money(*line.average) : "nan");
    out += "    </tr>\n";
  }
  close_table(out);
  return out;
}

}  // namespace

// symbol_totals works on a chosen set of rows, so the whole table is passed as the list of all its
// row indices: 0, 1, 2 for three rows.
std::string build_symbol_summary_html(const HistoryTable& table, BlockPage page) {
  std::vector<std::size_t> rows(table.row_count());
  for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = r;
  return symbol_summary_html(symbol_totals(table, rows), page);
}

namespace {

// A number cell of the report's own tables: right-aligned by the page's
// styles, negative amounts marked with the class "neg".
void append_number_cell(std::string& out, std::string_view text, bool negative) {
  // The sign comes from the caller, which still has the number; it is not read back from the
  // formatted text. Callers pass false for figures that are not to be marked, such as counts and
  // drawdowns.
  out += negative ? "<td class=\"num neg\">" : "<td class=\"num\">";
  append_html_escaped(out, text);
  out += "</td>";
}

// None gives an empty cell, which keeps "no value" apart from a real zero. The portfolio tables
// use ratio_text instead, which shows a dash.
std::string money_or_blank(const std::optional<double>& v) { return v ? format_money(*v) : std::string(); }

// Expects a value already in percent: 12 for 12 %. Figures kept as fractions, such as CAGR and the
// ruin probability, are multiplied by 100 by their callers first.
std::string percent_text(double p) { return format_money(p) + "%"; }

// "1021 (97.61%)"
std::string count_and_percent(std::size_t count, double percent) {
  return format_count(count) + " (" + percent_text(percent) + ")";
}

// One label-value pair of the statistics table. The label is only a view, so it must outlive the
// Figure, as the string literals in statistics_html do; `negative` may be left out where a figure
// is not marked.
struct Figure {
  std::string_view label;
  std::string value;
  bool negative = false;
};

// The statistics as the Japanese MT4 terminal labels them in its reports,
// two label-value pairs to a row.
std::string statistics_html(const CurrencyGroup& g) {
  // The array below is the layout: even entries form the left column and odd ones the right.
  // Inserting a single entry would move every later figure to the other side, so entries are added
  // or removed in pairs.
  const TradeStatistics& s = g.stats;
  std::string drawdown = format_money(s.max_drawdown);
  if (s.max_drawdown_percent) drawdown += " (" + percent_text(*s.max_drawdown_percent) + ")";
  // Left: money; right: counts, runs and directions.
  const Figure figures[] = {
      {"初期証拠金", money_or_blank(g.starting_capital)},
      {"総取引数", format_count(s.trades)},
      {"純益", format_money(s.net_profit), s.net_profit < 0},
      {"勝率(%)", count_and_percent(s.profit_trades, s.profit_percent)},
      {"総利益", format_money(s.gross_profit)},
      {"負率(%)", count_and_percent(s.loss_trades, s.loss_percent)},
      {"総損失", format_money(s.gross_loss), s.gross_loss < 0},
      {"買いポジション(勝率%)", count_and_percent(s.long_trades.trades, s.long_trades.won_percent)},
      {"プロフィットファクタ", money_or_blank(s.profit_factor)},
      {"売りポジション(勝率%)", count_and_percent(s.short_trades.trades, s.short_trades.won_percent)},
      {"期待利得", format_money(s.expected_payoff), s.expected_payoff < 0},
      {"最大 連勝(金額)",
       format_count(s.max_consecutive_wins.count) + " (" + format_money(s.max_consecutive_wins.money) + ")"},
      {"最大ドローダウン(決済済み取引)", drawdown},
      {"最大 連敗(金額)",
       format_count(s.max_consecutive_losses.count) + " (" + format_money(s.max_consecutive_losses.money) +
           ")",
       s.max_consecutive_losses.money < 0},
      {"リカバリーファクター", money_or_blank(s.recovery_factor), s.recovery_factor.value_or(0.0) < 0},
      {"最大 連勝(トレード数)", format_money(s.maximal_consecutive_profit.money) + " (" +
                                    format_count(s.maximal_consecutive_profit.count) + ")"},
      {"最大 勝トレード", format_money(s.largest_profit)},
      {"最大 連敗(トレード数)",
       format_money(s.maximal_consecutive_loss.money) + " (" +
           format_count(s.maximal_consecutive_loss.count) + ")",
       s.maximal_consecutive_loss.money < 0},
      {"最大 敗トレード", format_money(s.largest_loss), s.largest_loss < 0},
      {"平均 連勝", format_count(static_cast<std::size_t>(std::llround(s.average_consecutive_wins)))},
      {"平均 勝トレード", format_money(s.average_profit)},
      {"平均 連敗", format_count(static_cast<std::size_t>(std::llround(s.average_consecutive_losses)))},
      {"平均 敗トレード", format_money(s.average_loss), s.average_loss < 0},
      {"", ""},
  };
  std::string out = "<h3 class=\"merged-section-sub\">統計</h3>\n  <table class=\"report-stats\">\n";
  // Steps by two and needs both halves of a pair, so a lone last entry would be dropped. The empty
  // pair at the end of the array fills the right side of the last row: 24 entries give 12 rows.
  for (std::size_t i = 0; i + 1 < std::size(figures); i += 2) {
    out += "    <tr>";
    for (std::size_t j = i; j < i + 2; ++j) {
      out += "<th>";
      append_html_escaped(out, figures[j].label);
      out += "</th>";
      append_number_cell(out, figures[j].value, figures[j].negative);
    }
    out += "</tr>\n";
  }
  out += "  </table>";
  return out;
}

// 月別損益: years down, months across, the year's total last.
std::string monthly_html(const CurrencyGroup& g) {
  std::string out =
      "<h3 class=\"merged-section-sub\">月別損益</h3>\n  <table class=\"report-monthly\">\n    "
      "<tr><th>年</th>";
  for (int m = 1; m <= 12; ++m) out += "<th>" + std::to_string(m) + "月</th>";
  out += "<th>年計</th></tr>\n";
  // A month without a value is left blank and unmarked, while a month that came to zero still
  // shows its amount.
  for (const MonthlyRow& row : g.monthly) {
    out += "    <tr><th>" + std::to_string(row.year) + "</th>";
    for (const std::optional<double>& month : row.months)
      append_number_cell(out, money_or_blank(month), month.value_or(0.0) < 0);
    append_number_cell(out, format_money(row.total), row.total < 0);
    out += "</tr>\n";
  }
  out += "  </table>";
  return out;
}

}  // namespace

// Joins the figures a report states about itself into one line, in a fixed order and with "／"
// between them. Figures it does not state are skipped, and the result is empty when there are
// none. The text is not escaped; per_report_html does that.
std::string own_figures_text(const OwnFigures& own, ReportKind kind) {
  std::string out;
  // Writes the separator only once something precedes it, so whichever figure comes first starts
  // the line.
  auto add = [&](std::string_view label, std::string text) {
    if (!out.empty()) out += "／";
    out += label;
    out += ' ';
    out += text;
  };
  // The two pair forms differ in which member is the money. A maximal drawdown holds money then
  // percent, a relative one percent then money; using the wrong helper would print an amount with
  // a percent sign.
  auto money_first = [](const PrintedPair& p) {
    return format_money(p.first) + " (" + percent_text(p.second) + ")";
  };
  auto percent_first = [](const PrintedPair& p) {
    return percent_text(p.first) + " (" + format_money(p.second) + ")";
  };
  // For both MT5 kinds the balance drawdowns are labelled 残高, to set them apart from the equity
  // drawdowns (有効証拠金). For other kinds the plain label is used.
  const bool mt5 = kind == ReportKind::mt5_tester || kind == ReportKind::mt5_history;
  if (own.drawdown_maximal)
    add(mt5 ? "残高 最大ドローダウン" : "最大ドローダウン", money_first(*own.drawdown_maximal));
  if (own.drawdown_relative)
    add(mt5 ? "残高 相対ドローダウン" : "相対ドローダウン", percent_first(*own.drawdown_relative));
  if (own.equity_drawdown_maximal)
    add("有効証拠金 最大ドローダウン", money_first(*own.equity_drawdown_maximal));
  if (own.equity_drawdown_relative)
    add("有効証拠金 相対ドローダウン", percent_first(*own.equity_drawdown_relative));
  if (own.recovery_factor) add("リカバリーファクター", format_money(*own.recovery_factor));
  return out;
}

// レポート別: one row per report; the columns of a backtest's expert,
// symbol and period only when a report states them, the currency column
// only when the currencies are mixed, the figures a report prints about
namespace {

// itself (レポート記載) only when one prints them.
std::string per_report_html(const ReportModel& model) {
  // A first pass over every group decides the optional columns before any row is written, because
  // the heading and all rows must have the same columns. One report that states an expert, symbol
  // or period is enough to show those three for all.
  bool backtests = false, own = false;
  for (const CurrencyGroup& g : model.groups)
    for (const ReportLine& line : g.reports) {
      backtests |= !line.info.expert.empty() || !line.info.symbol.empty() || !line.info.period.empty();
      own |= !line.info.own.empty();
    }
  auto text_cell = [](std::string& out, std::string_view text) {
    out += "<td>";
    append_html_escaped(out, text);
    out += "</td>";
  };
  std::string out =
      "<h3 class=\"merged-section-sub\">レポート別</h3>\n  <table class=\"report-per-file\">\n    <tr>";
  out += "<th>レポート</th>";
  // Each optional heading here has its counterpart in the row loop under the same condition and in
  // the same order; change both together.
  if (backtests) out += "<th>EA</th><th>通貨ペア</th><th>期間</th>";
  if (model.mixed_currencies) out += "<th>通貨</th>";
  // The report's own figures are text: before the four columns of numbers.
  if (own) out += "<th>レポート記載</th>";
  out += "<th>取引数</th><th>純損益</th><th>プロフィットファクタ</th><th>最大ドローダウン</th></tr>\n";
  for (const CurrencyGroup& g : model.groups)
    for (const ReportLine& line : g.reports) {
      // Not closed yet: the note on duplicates goes inside the name cell.
      out += "    <tr><td class=\"name\">";
      append_html_escaped(out, line.name);
      // Trades an earlier report already held are counted there: say so,
      // or a report of 0 trades would look unread.
      if (line.duplicates > 0) {
        // With 100 rows read, 40 new and 60 duplicates, the note reads 100, then 40, then "60件は";
        // when no trade is new, "すべて" stands in place of the duplicate count.
        out += "<div class=\"duplicates\">" + format_count(line.rows_read) + "件を読み込み、新しい取引は" +
               format_count(line.trades) + "件（" +
               (line.trades == 0 ? std::string("すべて") : format_count(line.duplicates) + "件は") +
               "先のレポートと重複）</div>";
      }
      out += "</td>";
      if (backtests) {
        text_cell(out, line.info.expert);
        text_cell(out, line.info.symbol);
        text_cell(out, line.info.period);
      }
      if (model.mixed_currencies) text_cell(out, currency_label(g.currency));
      // A report that states nothing still gets its cell, empty, so that the number columns after
      // it stay aligned.
      if (own) {
        out += "<td class=\"own\">";
        append_html_escaped(out, own_figures_text(line.info.own, line.info.kind));
        out += "</td>";
      }
      append_number_cell(out, format_count(line.trades), false);
      append_number_cell(out, format_money(line.net_profit), line.net_profit < 0);
      append_number_cell(out, money_or_blank(line.profit_factor), false);
      append_number_cell(out, format_money(line.max_drawdown), false);
      out += "</tr>\n";
    }
  out += "  </table>";
  return out;
}

// The definitions of a part's figures, from the one home of their texts,
// printed under its table.
std::string notes_html(std::string_view title) {
  // Looked up by the exact heading text of the part. A title without a section yields an empty
  // string and the table appears without notes, so a renamed heading must be renamed in the figure
  // notes too.
  const NoteSection* section = figure_note_section(title);
  if (section == nullptr) return {};
  std::string out = "\n  ";
  append_notes_html(out, *section, "figure-notes", "");
  return out;
}

// A dash marks a ratio that has no value, as when the starting capital is unknown.
std::string ratio_text(const std::optional<double>& v) { return v ? format_money(*v) : std::string("–"); }

// A correlation cell's colour: white at 0, towards blue at -1 and red at +1.
std::string correlation_colour(double r) {
  // The strength of the colour, from 0 (white) to 1 (full). The clamp keeps every channel between
  // 0 and 255, and so to two hex digits, even if r lies slightly outside -1 to 1.
  const double t = std::clamp(std::fabs(r), 0.0, 1.0);
  // The full colour at either end, as red, green and blue. Each channel moves from 255 towards it
  // by t: at r = 0.5 red is 255 - 41 x 0.5 = 234.5, rounded to 235, and green and blue are 255 -
  // 186 x 0.5 = 162, giving #eba2a2.
  const int to[3] = {r < 0 ? 0x2f : 0xd6, r < 0 ? 0x6f : 0x45, r < 0 ? 0xd6 : 0x45};
  // Exactly "#", six hex digits and the terminating zero.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", static_cast<int>(std::lround(255 + (to[0] - 255) * t)),
                static_cast<int>(std::lround(255 + (to[1] - 255) * t)),
                static_cast<int>(std::lround(255 + (to[2] - 255) * t)));
  return buf;
}

// The group's reports numbered as the portfolio's tables name them.
void report_heading(std::string& out, std::size_t i, const ReportLine& line) {
  out += "<th class=\"name\">";
  out += std::to_string(i + 1) + ". ";
  append_html_escaped(out, line.name);
  out += "</th>";
}

// 相関: a matrix of the group's reports (two or more) by their numbers,
// coloured from -1 to +1, "–" where there is no correlation, the numbers'
// reports listed under it.
std::string correlation_html(const CurrencyGroup& g) {
  const auto& matrix = g.portfolio.correlation;
  // One report has nothing to be compared with. The size check keeps matrix[i] within bounds when
  // the model holds no matching matrix; each row is taken to have one entry per report.
  if (g.reports.size() < 2 || matrix.size() != g.reports.size()) return {};
  std::string out =
      "<h3 class=\"merged-section-sub\">相関</h3>\n  <table class=\"report-correlation\">\n    <tr><th></th>";
  for (std::size_t j = 0; j < g.reports.size(); ++j)
    out += "<th class=\"num\">" + std::to_string(j + 1) + "</th>";
  out += "</tr>\n";
  for (std::size_t i = 0; i < g.reports.size(); ++i) {
    out += "    <tr><th class=\"num\">" + std::to_string(i + 1) + "</th>";
    for (std::size_t j = 0; j < g.reports.size(); ++j) {
      const std::optional<double>& r = matrix[i][j];
      if (!r) {
        out += "<td class=\"num none\">–</td>";
        continue;
      }
      // Written by hand rather than with append_number_cell because the cell needs its own
      // background. The colour already shows the sign, so the "neg" class is not used.
      out += "<td class=\"num\" style=\"background:" + correlation_colour(*r) + "\">";
      out += format_money(*r);
      out += "</td>";
    }
    out += "</tr>\n";
  }
  // The ends of the scale come from the same function as the cells, so they follow any change of
  // its colours. White is written out and equals what the function gives for 0.
  out += "  </table>\n  <div class=\"correlation-scale\"><span style=\"background:" + correlation_colour(-1) +
         "\">-1</span><span style=\"background:#ffffff\">0</span><span style=\"background:" +
         correlation_colour(1) + "\">+1</span></div>\n  <ol class=\"report-key\">";
  // The reports' names once, under their numbers: a matrix of many reports
  // stays narrow.
  for (const ReportLine& line : g.reports) {
    out += "<li>";
    append_html_escaped(out, line.name);
    out += "</li>";
  }
  out += "</ol>";
  return out + notes_html("相関");
}

// Appends four cells, in the order of the headings in ratios_html. A ratio without a value counts
// as 0 for the sign and so is never marked negative.
void append_ratio_cells(std::string& out, const RiskRatios& r) {
  append_number_cell(out, ratio_text(r.sharpe), r.sharpe.value_or(0.0) < 0);
  append_number_cell(out, ratio_text(r.sortino), r.sortino.value_or(0.0) < 0);
  // CAGR is kept as a fraction: 0.12 becomes 12 before the percent sign is added.
  append_number_cell(out, r.cagr ? percent_text(*r.cagr * 100.0) : std::string("–"),
                     r.cagr.value_or(0.0) < 0);
  append_number_cell(out, ratio_text(r.calmar), r.calmar.value_or(0.0) < 0);
}

// A table of the group's figures and, with two or more reports, each
// report's: `headings` are the columns' headings after the first, and
// `cells(out, report)` appends a row's cells (report: an index into the
// group's reports, none for the group).
template <class Cells>
std::string group_and_reports_table(const CurrencyGroup& g, std::string_view title,
                                    std::string_view table_class, std::string_view headings, Cells&& cells) {
  // `headings` goes in as ready markup, while `title` is both the heading and the key of the
  // notes. `cells` must append exactly one cell per heading on each call; the first, empty heading
  // stands over the row names.
  std::string out = "<h3 class=\"merged-section-sub\">";
  out.append(title);
  out += "</h3>\n  <table class=\"";
  out.append(table_class);
  out += "\">\n    <tr><th></th>";
  out.append(headings);
  out += "</tr>\n    <tr><th>合計</th>";
  // An empty index asks for the group's own figures; the report rows below pass their index.
  cells(out, std::optional<std::size_t>());
  out += "</tr>\n";
  if (g.reports.size() >= 2)
    for (std::size_t i = 0; i < g.reports.size(); ++i) {
      out += "    <tr>";
      report_heading(out, i, g.reports[i]);
      cells(out, std::optional<std::size_t>(i));
      out += "</tr>\n";
    }
  out += "  </table>";
  return out + notes_html(title);
}

// リスク指標: the group's ratios and each report's.
std::string ratios_html(const CurrencyGroup& g) {
  return group_and_reports_table(
      g, "リスク指標", "report-ratios",
      "<th>シャープレシオ</th><th>ソルティノレシオ</th><th>CAGR</th><th>カルマーレシオ</th>",
      [&](std::string& out, std::optional<std::size_t> i) {
        append_ratio_cells(out, i ? g.reports[*i].ratios : g.portfolio.ratios);
      });
}

// One Monte Carlo table: the percentiles, the ruin probability, the runs.
std::string monte_carlo_table(const MonteCarlo& mc, std::string_view title) {
  // The percent column is optional and shows up in three places that must agree: the heading, each
  // percentile row and the colspan of the ruin row.
  std::string out = "<div class=\"monte-carlo\"><h4>";
  out.append(title);
  out += "</h4>\n  <table class=\"report-monte-carlo\">\n    <tr><th></th><th>最大ドローダウン</th>";
  if (mc.drawdown_percent) out += "<th>最大ドローダウン(%)</th>";
  out += "<th>純損益</th></tr>\n";
  // Pointers to members let one loop read the same percentile from the drawdown, the drawdown in
  // percent and the net.
  const std::pair<const char*, double Percentiles::*> shares[] = {{"50%", &Percentiles::p50},
                                                                  {"90%", &Percentiles::p90},
                                                                  {"95%", &Percentiles::p95},
                                                                  {"99%", &Percentiles::p99}};
  for (const auto& [label, member] : shares) {
    out += "    <tr><th>";
    out += label;
    out += "</th>";
    append_number_cell(out, format_money(mc.drawdown.*member), false);
    if (mc.drawdown_percent) append_number_cell(out, percent_text((*mc.drawdown_percent).*member), false);
    // Net is ranked from the other end, so each row states a bad outcome: of 1000 runs, the 95%
    // row shows the 950th smallest drawdown but the 50th smallest net. Net therefore falls down
    // the table while drawdown rises.
    append_number_cell(out, format_money(mc.net.*member), mc.net.*member < 0);
    out += "</tr>\n";
  }
  // The ruin value spans every column after the row's name: 3 with the percent column, 2 without.
  const int columns = mc.drawdown_percent ? 3 : 2;
  out += "    <tr><th>破産確率</th><td class=\"num\" colspan=\"" + std::to_string(columns) + "\">";
  // The probability means little without the balance it was measured against, so both are needed;
  // otherwise a dash is shown. A share of 0.034 is printed as 3.4 %.
  if (mc.ruin_probability && mc.ruin_level)
    out += percent_text(*mc.ruin_probability * 100.0) + "（残高 " + format_money(*mc.ruin_level) + " 以下）";
  else
    out += "–";
  // Runs, skip probability and seed are printed with the result because the same trades give the
  // same table again only with the same settings.
  out += "</td></tr>\n  </table>\n  <div class=\"monte-carlo-runs\">試行回数 " + format_count(mc.runs) +
         "・除外確率 " + format_shortest(mc.skip) + "・シード " + std::to_string(mc.seed) + "</div></div>";
  return out;
}

// モンテカルロ: by trades and by days side by side.
std::string monte_carlo_html(const CurrencyGroup& g) {
  // Without trades there is nothing to simulate, so the whole part is left out, heading and notes
  // included.
  if (g.stats.trades == 0) return {};
  std::string out = "<h3 class=\"merged-section-sub\">モンテカルロ</h3>\n  <div class=\"monte-carlo-pair\">";
  out += monte_carlo_table(g.portfolio.monte_carlo, "取引単位");
  out += monte_carlo_table(g.portfolio.monte_carlo_days, "日単位");
  out += "</div>";
  return out + notes_html("モンテカルロ");
}

// Four cells in the order of concurrency_html's headings, each maximum followed by the time it was
// first reached, or a dash when there is none.
void append_concurrency_cells(std::string& out, const Concurrency& c) {
  append_number_cell(out, format_count(c.max_trades), false);
  append_number_cell(out, c.max_trades_at ? format_timestamp_minutes(*c.max_trades_at) : std::string("–"),
                     false);
  // Sizes are summed as doubles, and the shortest exact form would show the residue: 0.1 + 0.2
  // would print as 0.30000000000000004. Rounding to hundredths first gives 0.3.
  append_number_cell(out, format_shortest(std::round(c.max_size * 100.0) / 100.0), false);
  append_number_cell(out, c.max_size_at ? format_timestamp_minutes(*c.max_size_at) : std::string("–"), false);
}

// 同時保有: the group's most positions at once and each report's.
std::string concurrency_html(const CurrencyGroup& g) {
  return group_and_reports_table(g, "同時保有", "report-concurrency",
                                 "<th>最大同時保有数</th><th>時刻</th><th>最大同時ロット</th><th>時刻</th>",
                                 [&](std::string& out, std::optional<std::size_t> i) {
                                   append_concurrency_cells(
                                       out, i ? g.reports[*i].concurrency : g.portfolio.concurrency);
                                 });
}

// The portfolio's parts of one group, in page order.
std::string portfolio_html(const CurrencyGroup& g) {
  std::string out;
  // A group without trades gets none of these parts, so no tables of zeros and dashes appear.
  if (g.stats.trades == 0) return out;
  // The order inside the braces is the order on the page. Each part brings its own indentation and
  // line break here, and an empty one, such as the correlation of a single report, adds nothing.
  for (const std::string& part :
       {correlation_html(g), ratios_html(g), monte_carlo_html(g), concurrency_html(g)})
    if (!part.empty()) out += "  " + part + "\n";
  return out;
}

// The three totals and 純損益 of one group; 累積損益(最終) is the table's
// when the group holds the whole table, else the group's 総損益.
std::string summary_html(const ReportModel& model, const CurrencyGroup& g) {
  // With mixed currencies the table's final running total would add up different currencies, so
  // each group shows its own total instead.
  const double last = model.mixed_currencies ? g.total_profit : model.final_cum_profit;
  // Counts the group's rows in the table, whereas the statistics show the trade count of
  // stats.trades.
  const std::size_t trades = g.rows.size();
  std::string summary;
  summary += "\n";
  summary += "<div class=\"merged-summary\">\n";
  summary += "  <div><strong>総損益:</strong> " + format_money(g.total_profit) + "</div>\n";
  summary += "  <div><strong>累積損益(最終):</strong> " + format_money(last) + "</div>\n";
  summary += "  <div><strong>取引件数:</strong> " + format_count(trades) + "</div>\n";
  summary += "  <div><strong>純損益:</strong> " + format_money(g.stats.net_profit) + "</div>\n";
  summary += "</div>\n";
  return summary;
}

}  // namespace

// Returns plain text with the report names unescaped, so a caller that puts it into HTML must
// escape it, as build_history_block does. Empty when every report states its currency.
std::string without_currency_note(const ReportModel& model) {
  if (model.without_currency.empty()) return {};
  std::string note = "通貨の記載がないレポート: ";
  for (std::size_t i = 0; i < model.without_currency.size(); ++i)
    note += (i ? "、" : "") + model.without_currency[i];
  return note + "（通貨不明として別に集計）";
}

// Shortcut for callers without a model: builds one from the table alone and leaves the page at its
// declared default.
std::string build_history_block(const HistoryTable& table) {
  return build_history_block(table, build_report_model(table, {}));
}

// Puts the whole section together as a string. The model must have been built from this same
// table, since the figures come from the model and the trade rows from the table.
std::string build_history_block(const HistoryTable& table, const ReportModel& model, BlockPage page) {
  std::string block;
  block += "\n";
  block += "<section id=\"merged-section\" style=\"margin:18px 0\">\n";
  block += "  <h2 class=\"merged-section-title\">合算レポート（自動生成）</h2>\n";
  if (std::string note = without_currency_note(model); !note.empty()) {
    block += "  <p class=\"merged-note\">";
    append_html_escaped(block, note);
    block += "</p>\n";
  }
  if (!model.mixed_currencies) {
    // An unmixed model must still hold one group, even for a table without trades: front() on an
    // empty list is undefined.
    const CurrencyGroup& g = model.groups.front();
    block += "  " + summary_html(model, g) + "\n";
    block += "  " + build_equity_chart_html(g) + "\n";
    block += "  " + statistics_html(g) + "\n";
    block += "  " + monthly_html(g) + "\n";
    block += "  " + per_report_html(model) + "\n";
    // Appended as it is, because portfolio_html already indents and ends its parts and may return
    // nothing at all.
    block += portfolio_html(g);
    block += "  " + symbol_summary_html(g.symbols, page) + "\n";
  } else {
    // The currency labels are joined first and escaped once as a whole when written.
    std::string names;
    for (const CurrencyGroup& g : model.groups)
      names += (names.empty() ? "" : "、") + currency_label(g.currency);
    block += "  <p class=\"merged-warning\">⚠ 通貨の異なるレポートが含まれています（";
    append_html_escaped(block, names);
    block += "）。金額は通貨ごとに集計し、合算していません。</p>\n";
    // The same parts as for a single currency, repeated per group under a currency heading. A part
    // added to one branch has to be added to the other as well.
    for (const CurrencyGroup& g : model.groups) {
      block += "  <h2 class=\"merged-currency\">通貨: ";
      append_html_escaped(block, currency_label(g.currency));
      block += "</h2>\n";
      block += "  " + summary_html(model, g) + "\n";
      block += "  " + build_equity_chart_html(g) + "\n";
      block += "  " + statistics_html(g) + "\n";
      block += "  " + monthly_html(g) + "\n";
      block += portfolio_html(g);
      block += "  " + symbol_summary_html(g.symbols, page) + "\n";
    }
    // Printed once after all groups, not inside the loop: it already goes through every group's
    // reports and adds a currency column.
    block += "  " + per_report_html(model) + "\n";
  }
  // The trade table is one for all currencies and comes last in both cases.
  block += "  <h3 class=\"merged-section-sub\">取引履歴（合算テーブル）</h3>\n";
  block += "  " + dataframe_to_html_table(table, page) + "\n";
  block += "</section>\n";
  return block;
}

}  // namespace tallyfold::engine
