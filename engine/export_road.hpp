// The CSV export's reading of reports: each report's bytes read whole and
// handed to the reader of its kind (an MT5 report's deals, else the trade
// lines of its markup), each trade line as ten texts.
#pragma once

#include <string>
#include <vector>

#include "engine/file_io.hpp"
#include "engine/row_extraction.hpp"
#include "engine/trade_rows.hpp"

namespace tallyfold::engine {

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

}  // namespace tallyfold::engine
