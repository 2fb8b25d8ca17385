// The merged-report block rendered from the report model: totals, equity
// curve, statistics, monthly, per-report and per-symbol tables and the trade
// table, as HTML.
#pragma once

#include <string>

#include "engine/history_table.hpp"
#include "engine/report_model.hpp"

namespace tallyfold::engine {

/// The page a block is made for. A block placed into a report page or a
/// template keeps the trade table's and the per-symbol summary's English
/// headings (Ticket, Open Time, ..., "No trades found."), which readers of
/// those pages rely on; the built-in page speaks Japanese throughout.
enum class BlockPage { placed, standalone };

/// The merged trade table as an HTML table of class "merged-history-table":
/// those of the thirteen trade columns (Ticket .. Cum Profit) the table has,
/// in that fixed order; numbers in money columns with two decimals and
/// thousands separators, prices as quoted (format_price), times to the minute, other cells as they are, all
/// text escaped. A table without rows gives the "No trades found." division.
/// On the built-in page the headings are the Japanese terminal's words
/// (チケット, オープン時間, ...) and the division says "取引がありません".
std::string dataframe_to_html_table(const HistoryTable& table, BlockPage page = BlockPage::placed);

/// The per-symbol summary: a heading and a table of each Item's trade count,
/// profit total and mean profit, highest total first, equal totals in order
/// of first appearance. Empty when the table has no rows, Item or Profit.
/// The symbol's heading is "Item", "銘柄" on the built-in page.
std::string build_symbol_summary_html(const HistoryTable& table, BlockPage page = BlockPage::placed);

/// The whole block placed into the page, in one section: a heading, the
/// totals (total profit, final cumulative profit, trade count, 純損益) per
/// currency, a warning when the currencies are mixed, the equity curve with
/// its largest drawdown, the statistics, the monthly table, the per-report
/// table, the per-symbol summary and the trade table. The figures are the
/// model's (build_report_model over `table` and `reports`); `page` chooses
/// the trade table's and the summary's headings.
std::string build_history_block(const HistoryTable& table, const ReportModel& model,
                                BlockPage page = BlockPage::placed);

/// The note naming the reports with trades that state no currency (the
/// model's without_currency), in Japanese; empty when there are none. The
/// block and the window's popup both give it.
std::string without_currency_note(const ReportModel& model);

/// What a report prints about its own run, as it prints it ("最大ドローダウン
/// 433,228.00 (19.82%)／相対ドローダウン 19.82% (433,228.00)"); empty when
/// it prints none of it. 「レポート別」 gives it as 「レポート記載」.
std::string own_figures_text(const OwnFigures& own, ReportKind kind);

/// build_history_block with the model of a table whose reports stated
/// nothing about themselves.
std::string build_history_block(const HistoryTable& table);

}  // namespace tallyfold::engine
