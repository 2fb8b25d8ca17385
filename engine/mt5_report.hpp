// MT5 reports: the account history ("Trade History Report", saved as HTML or
// as an .xlsx workbook) and the Strategy Tester report. The terminal writes
// every label in its own language but the values (buy, sell, in, out,
// balance) in English, so a report is recognised by the shape of its rows:
// the deal list (time, deal number, symbol, type, direction, volume, price,
// order, commission, [fee,] swap, profit, balance, comment), the history's
// account line "70312345 (EUR, MetaQuotes-Demo, demo, Hedge)", the tester's
// settings rows (label, value).
//
// Both file forms become the same rows first (html_sheet_rows here,
// workbook rows in xlsx.hpp); read_mt5_rows then finds the deals, and the
// trades and CSV lines are built from those.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/report_info.hpp"
#include "engine/trade_rows.hpp"
#include "engine/xlsx.hpp"

namespace tallyfold::engine {

/// One row of a report: the texts of its visible cells, by column.
using SheetRow = std::vector<std::string>;

/// The rows of an HTML page (UTF-8 text) in document order: every tr, its
/// td and th cells except those of class "hidden" (MT5's hidden comment
/// cells), one entry per cell whatever its colspan. Cell text as the table
/// reader keeps it (tags dropped, character references decoded, white space
/// collapsed and trimmed). One linear scan of the markup.
std::vector<SheetRow> html_sheet_rows(std::string_view page);

/// One deal line, texts as the report writes them.
struct Mt5Deal {
  std::string time, deal, symbol, type, direction, volume, price, order;
  std::string commission, fee, swap, profit, balance;
};

/// A closed position of the history's Positions list, used for closing
/// deals whose opening deal lies before the history's first day.
struct Mt5Position {
  std::string open_time, symbol, type, open_price, close_time;
};

/// What an MT5 report holds for the readers.
struct Mt5Report {
  ReportInfo info;                      ///< kind mt5_history or mt5_tester
  std::vector<Mt5Deal> deals;           ///< every deal line, in the report's order
  std::vector<Mt5Position> positions;   ///< the history's closed positions
};

/// The report in `rows`, or std::nullopt when they hold no MT5 deal list.
/// Its info's own figures, read by their place in the Results (labels are
/// in the terminal's language): a tester's maximal and relative balance and
/// equity drawdowns and its recovery factor; a history's maximal and
/// relative balance drawdowns.
/// Throws FileError naming `path` and the deal when a line of the deal list
/// has a time that doesn't read (no deal is left out), for a number too
/// large for a double ("1e309"), for a buy or sell deal whose volume is not
/// a positive number, and when the sizes of the amounts (profit,
/// commission, fee, swap) add up beyond the largest finite number.
std::optional<Mt5Report> read_mt5_rows(const std::vector<SheetRow>& rows, const std::string& path);

/// The most memory the deals of an MT5 workbook of `size` bytes may take,
/// each with its own texts: a text that many cells of the workbook share
/// is copied into each deal that shows it. The trades and lines made from
/// them take about twice as much again; a real workbook stores more than a
/// hundred bytes per deal.
constexpr std::size_t mt5_workbook_deals_limit(std::size_t size) noexcept {
  return 6 * size + (std::size_t{24} << 20);
}

/// read_mt5_rows() over a workbook's sheet; also throws FileError naming
/// `path` when the deals would take more than `max_memory` bytes.
std::optional<Mt5Report> read_mt5_rows(const WorkbookSheet& sheet, const std::string& path,
                                       std::size_t max_memory);

/// One trade per closing deal (direction out, inout or out by), in the
/// report's order, in the normalised shape's labels: Ticket (the closing
/// deal), Open Time, Type (buy or sell: the direction of what was opened),
/// Size (the closed volume), Item (the symbol), Open Price, Close Time,
/// Close Price, Commission, Swap, Profit. The opening side is matched per
/// symbol and direction, first in first out; commission (with the fee) and
/// swap of the opening deals go to the trades that close them, in
/// proportion to the volume closed.
HistoryTable mt5_trades(const Mt5Report& report);

/// The starting capital: the deposits (deals without a direction) booked
/// before the first closing deal, else the balance standing before it.
std::optional<double> mt5_starting_capital(const Mt5Report& report);

/// The CSV export's lines: one per deal with a symbol. # = Deal, time,
/// "type direction", Order, Volume, Price, empty S/L and T/P, Profit,
/// Balance, texts as written, except that a number's blanks between digit
/// groups are left out ("200 000.00" gives "200000.00") so that a
/// spreadsheet reads it as a number.
void append_mt5_csv_rows(const Mt5Report& report, TradeRows& out);

/// A cheap look at a decoded page: false when it can't be an MT5 report
/// (no byte-order mark, no MT5 generator, no deal direction cell), so that
/// other pages cost no row scan.
bool may_be_mt5_page(std::string_view text) noexcept;
/// may_be_mt5_page() with the look taking thirty-two bytes at a time only
/// when `avx2` is true and the CPU has AVX2 (the first form asks the CPU):
/// both ways must agree.
bool may_be_mt5_page(std::string_view text, bool avx2) noexcept;

/// An MT5 report page (decoded text) read for merging, or std::nullopt when
/// the page is not one. Throws FileError naming `path` when the page is an
/// MT5 report cut short (a UTF-16 page that doesn't end, or doesn't decode)
/// or one read_mt5_rows() refuses.
std::optional<ReadReport> read_mt5_page(std::string_view text, const std::string& path);

/// The CSV export's reading of one report file's bytes: true (and its lines
/// appended) when the file is an MT5 report, HTML or .xlsx; false when it is
/// not, for the MT4 reader. Throws FileError naming `path` for an MT5 page
/// cut short, for a workbook that is damaged or not an MT5 report, and for
/// a report read_mt5_rows() refuses.
bool append_mt5_report_rows(std::string_view bytes, const std::string& path, TradeRows& out);

/// The bytes of an .xlsx workbook (looks_like_zip() in xlsx.hpp) read for
/// merging. Throws FileError naming `path` when it is damaged, too large for
/// the limits of read_workbook_sheet() and read_mt5_rows(), or not an MT5
/// report.
ReadReport read_mt5_workbook(std::string_view bytes, const std::string& path);

}  // namespace tallyfold::engine
