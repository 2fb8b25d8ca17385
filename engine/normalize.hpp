// Choosing the trade-history table among a page's tables and bringing it
// into the normalised shape (English labels, the required columns,
// timestamps and numbers read) before the tables are merged.
#pragma once

#include <string>
#include <vector>

#include "engine/history_table.hpp"

namespace tallyfold::engine {

/// The table most likely to be the trade history (by its labels), with its
/// labels trimmed; an empty table without columns when there is none. Takes
/// the tables by value: a caller done with them moves them in.
HistoryTable choose_history_table(std::vector<HistoryTable> tables);

/// The table in the normalised shape: English labels, the required columns,
/// timestamps and numbers read; an empty table without columns when it has
/// no rows. Takes the table by value: a caller done with it moves it in.
/// A number column's text too large for a double ("1e309") throws
/// ReportValueError naming the column and the line.
HistoryTable _normalize_history_columns(HistoryTable table);

/// The same for the table of the report at `path`: a number too large for a
/// double throws FileError naming `path`, the column and the line.
HistoryTable _normalize_history_columns(HistoryTable table, const std::string& path);

}  // namespace tallyfold::engine
