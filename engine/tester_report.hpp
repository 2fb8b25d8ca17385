// Strategy Tester reports. MT4's tester writes a summary table (symbol,
// period, model, results) and then a trade list in which every order takes
// several lines: a pending order placed, filled (buy/sell), modified, and
// closed (close, t/p, s/l, close at stop, swap close...). The lines carry
// English type words in every language, only the labels are translated.
// This reader recognises such a page by the layout of those two tables and
// turns its trade list into one history row per closed order.
#pragma once

#include <optional>
#include <string_view>

#include "engine/history_table.hpp"

namespace tallyfold::engine {

/// A cheap look at the markup of the page's first table row: true when the
/// first row of the first table holds exactly two cells, as the tester's
/// symbol row does (label, value). Statements open with a wider row. Only
/// a hint that read_tester_history() is worth a parse.
bool may_be_tester_report(std::string_view page) noexcept;

/// The trade history of a Strategy Tester report, or std::nullopt when the
/// page isn't one. A page is a tester report when its first table begins
/// with a row of two cells (the symbol row) and a later table begins with a
/// row of ten single-column cells (the labels) followed only by trade lines:
/// line number, time, type word, order number, size, price, ...
///
/// One row per order that has a line with a profit (orders never filled
/// carry none), in the order of the orders' first lines, in the normalised
/// shape: "Ticket" (the order number as written), "Open Time", "Type",
/// "Size" and "Open Price" from the order's first buy, sell or swap open
/// line, "Close Time" and "Close Price" from its last line with a profit,
/// "Profit" the sum of those profits, "Item" the first word of the symbol
/// cell. A report without closed orders gives a table of those columns and
/// no rows.
std::optional<HistoryTable> read_tester_history(std::string_view page);

}  // namespace tallyfold::engine
