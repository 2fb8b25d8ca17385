// The report engine's operations.
//
// Two roads lead through the engine:
//  * the CSV export: merge_append_connect_balance() reads reports and pulls
//    every trade line out of their markup as ten texts (extract_table_rows);
//  * the merged report: run_merge_and_inject() reads each report's
//    trade-history table (_read_history_table_from_html), normalises it,
//    merges the tables (merge_reports), renders an HTML block
//    (build_history_block), places it into a page and writes that page.
//
// Every function takes its inputs and returns new values; nothing is kept
// between calls. File failures surface as FileError (engine/errors.hpp).
// A caller that shows progress or may stop a long operation installs a
// JobSteps on its thread (engine/job_steps.hpp).
//
// This header is the index of those operations. Each section names the file
// that defines it; the types live in their own headers: HistoryTable in
// engine/history_table.hpp, TradeRows in engine/trade_rows.hpp. ARCHITECTURE.md
// lists the files each road passes through.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/history_table.hpp"
#include "engine/padded_text.hpp"
#include "engine/report_info.hpp"
#include "engine/report_model.hpp"

namespace tallyfold::engine {

class TradeRows;    // engine/trade_rows.hpp
struct ExportRows;  // engine/trade_rows.hpp
struct FileBuffer;  // engine/file_io.hpp

namespace rows {
/// One trade line's ten texts, each readable for a block from its start
/// (a writer may move a short text as one block without looking at its
/// size first); they live until the sink returns.
using RowTexts = std::array<PaddedView, 10>;
/// Receives one trade line.
using RowSink = std::function<void(const RowTexts& texts)>;
}  // namespace rows

// ---------------------------------------------------------------------------
// Trade-row extraction (the CSV export): engine/row_extraction.cc

/// The accepted rows of one document's text: rows whose cells cover at
/// least ten positions (a cell covers as many as its colspan says) and whose
/// first cell text is a non-empty run of digits; each row is the texts of its
/// first ten positions (a spanning cell's text at its first position, empty
/// texts at the others). Pure; linear in the size of `text`.
std::vector<std::array<std::string, 10>> extract_table_rows(std::string_view text);

/// Reads each report in order (as decode_report_text() does) and returns the
/// rows of all of them, report after report. A report that can't be read
/// (missing, not a regular file, too large for memory) throws FileError and
/// nothing is returned.
TradeRows merge_append_connect_balance(const std::vector<std::string>& paths);

/// merge_append_connect_balance() that also names the reports whose accepted
/// rows are wider than ten positions: account statements, which the CSV
/// export writes as read but whose columns are not its headings.
ExportRows read_export_rows(const std::vector<std::string>& paths);

/// One report of the CSV export, for a writer that takes the reports one at
/// a time: its bytes read into `buffer` (kept from report to report, grown
/// when needed) and scanned as read_export_rows() does, each trade line
/// handed to `on_row`. Returns true for an account statement (a line wider
/// than ten positions). Fails like read_export_rows().
bool scan_report_rows(const std::string& path, FileBuffer& buffer, const rows::RowSink& on_row);

/// Bytes as UTF-8 with each maximal ill-formed subpart dropped (E3 81 41
/// reads as "A"), or as UTF-16 when they start with its byte-order mark
/// (invalid units dropped); a byte-order mark stays as U+FEFF; CR LF and
/// lone CR become LF.
std::string decode_report_text(std::string_view bytes);

// ---------------------------------------------------------------------------
// Report text reading and writing (the merged report): engine/text_codec.cc

/// The whole file as text: strict UTF-16 when the file starts with its
/// byte-order mark, else (or when that fails) the first of strict UTF-8,
/// strict CP932 and ISO-8859-1 that decodes all of it. A BOM stays as
/// U+FEFF; line endings stay as stored.
std::string _read_text_safely(const std::string& path);

/// Writes `text` as UTF-8 without adding a BOM, creating missing folders and
/// replacing an existing file in one step (write_file() in file_io.hpp). On
/// Windows an LF not preceded by CR is written as CR LF.
void _write_text_utf8(const std::string& path, std::string_view text);

/// Strict CP932 decoding as Windows converts it; std::nullopt when any byte
/// sequence is invalid or undefined.
std::optional<std::string> decode_cp932(std::string_view bytes);

// ---------------------------------------------------------------------------
// History table location and normalisation: read_html_tables in
// engine/table_reader.cc, Strategy Tester reports in engine/tester_report.cc,
// the rest in engine/normalize.cc

/// All tables of a page's text, in document order, as labelled tables (the
/// HTML5 parser first, libxml2's lenient parser when that yields none).
/// Throws TableReaderLimit (table_reader.hpp) when no attempt gives tables
/// and the page is over the reader's budget.
std::vector<HistoryTable> read_html_tables(std::string_view page);

/// The table most likely to be the trade history (by its labels), with its
/// labels trimmed; an empty table without columns when there is none. Takes
/// the tables by value: a caller done with them moves them in.
HistoryTable choose_history_table(std::vector<HistoryTable> tables);

/// The report at `path` as the merged report reads it: the reader of its
/// kind, recognised by its structure (a Strategy Tester report: its trade
/// list as one row per closed order, read_tester_report), else the page's
/// chosen trade-history table and what a statement states about itself
/// (read_statement_info). Reading failures throw FileError, and so does a
/// page over the table reader's budget (the reason names the limit) or a
/// report holding a value no figure can be built from (a number too large
/// for a double, an MT5 deal's volume that is not positive); parser
/// failures give an empty table.
ReadReport read_report(const std::string& path);

/// read_report(path).table.
HistoryTable _read_history_table_from_html(const std::string& path);

/// The table in the normalised shape: English labels, the required columns,
/// timestamps and numbers read; an empty table without columns when it has
/// no rows. Takes the table by value: a caller done with it moves it in.
/// A number column's text too large for a double ("1e309") throws
/// ReportValueError naming the column and the line.
HistoryTable _normalize_history_columns(HistoryTable table);

/// The same for the table of the report at `path`: a number too large for a
/// double throws FileError naming `path`, the column and the line.
HistoryTable _normalize_history_columns(HistoryTable table, const std::string& path);

/// A timestamp from a text cell in one of the accepted forms, else missing.
Cell _parse_dt(const Cell& cell);

/// The number in a cell's text after removing "," U+00A0 and blanks between
/// two digits; std::nullopt when it doesn't read as a decimal number.
std::optional<double> parse_number(std::string_view text);

/// A figure the terminals print as two numbers, one a percentage:
/// "433228.00 (19.82%)" gives {433228, 19.82}, "19.82% (433228.00)" gives
/// {19.82, 433228}; each number read as parse_number() reads it.
/// std::nullopt for any other text.
std::optional<PrintedPair> parse_printed_pair(std::string_view text);

/// True when `text` is written as a number (parse_number's rule) too large
/// for a double ("1e309", "-2e400"): parse_number gives std::nullopt for it,
/// and the readers refuse it rather than read it as missing.
bool number_beyond_range(std::string_view text);

// ---------------------------------------------------------------------------
// Merging: engine/merging.cc

/// Rows each report contributed, by normalised path, in first-listed order.
using PerFileCounts = std::vector<std::pair<std::string, std::size_t>>;

/// Reads, normalises and merges the reports: duplicates dropped, ordered by
/// close time then open time, "Cum Profit" added.
std::pair<HistoryTable, PerFileCounts> merge_reports(const std::vector<std::string>& paths);

/// What merge_reports gives, with what each report stated about itself.
struct MergedReports {
  HistoryTable table;
  PerFileCounts per_file_rows;
  std::vector<ReportSource> reports;  ///< each listed report once, in first-listed order
};

/// Currencies the user states for reports.
struct StatedCurrencies {
  /// A report's currency by its path as listed (compared in the normalised
  /// form); it takes the place of what the report states.
  std::vector<std::pair<std::string, std::string>> by_report;
  /// The currency of every other report that states none; empty for none
  /// (such a report stays in the group "unknown").
  std::string otherwise;
};

/// merge_reports, keeping each report's info for the report model, with
/// the currencies the user states put in each report's info. Calls
/// job_step(i, paths.size()) before report i.
MergedReports merge_reports_with_info(const std::vector<std::string>& paths,
                                      const StatedCurrencies& currencies = {});

// ---------------------------------------------------------------------------
// The merged-report block: engine/rendering.cc (the equity curve in
// engine/equity_chart.cc, its number and time formats in
// engine/value_format.cc)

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

/// build_history_block with the model of a table whose reports stated
/// nothing about themselves.
std::string build_history_block(const HistoryTable& table);

/// A standalone page that holds only `block`: UTF-8, its own styles for
/// screen and print (A4 landscape), no script, nothing external.
std::string build_standalone_page(std::string_view block);

// ---------------------------------------------------------------------------
// Placing the block (engine/placement.cc, markers and the history table;
// engine/charset.cc, the page's charset declaration) and the
// merge-and-inject operation (engine/merged_report.cc)

/// What run_merge_and_inject did.
struct MergeResult {
  std::size_t rows = 0;         ///< rows of the merged table
  std::string output;           ///< the output path as given
  PerFileCounts per_file_rows;  ///< rows per report, normalised paths
  std::string inject_method;    ///< "marker", "after_history", "append"; "none" on the built-in page
  std::string base;             ///< "template", "first_report" or "builtin_page"
  ReportModel model;            ///< the figures of the merged report
};

/// The page with the block placed in it, and the way it was placed.
std::pair<std::string, std::string> _inject_block_non_destructive(std::string_view base,
                                                                  std::string_view block);

/// Merges the reports, renders the block, places it into the template (or
/// the first report) and writes the page to `output`. No non-empty report
/// path: std::invalid_argument("マージ対象のレポートがありません。").
MergeResult run_merge_and_inject(const std::vector<std::string>& report_paths,
                                 const std::optional<std::string>& template_path, const std::string& output,
                                 const StatedCurrencies& currencies = {});

/// Merges the reports and writes the block on the built-in standalone page
/// (build_standalone_page) to `output`; base "builtin_page", no placing.
/// Refusals and failures as run_merge_and_inject.
MergeResult run_merge_standalone(const std::vector<std::string>& report_paths, const std::string& output,
                                 const StatedCurrencies& currencies = {});

}  // namespace tallyfold::engine
