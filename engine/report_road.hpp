// The merged report's reading of one report: the page or workbook handed to
// the reader of its kind (MT5, MT4 Strategy Tester, any other page by the
// labels of its tables, with a statement's own figures).
#pragma once

#include <string>

#include "engine/history_table.hpp"
#include "engine/report_info.hpp"

namespace tallyfold::engine {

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

}  // namespace tallyfold::engine
