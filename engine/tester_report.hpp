// Strategy Tester reports. MT4's tester writes a summary table (symbol,
// period, model, results) and then a trade list in which every order takes
// several lines: a pending order placed, filled (buy/sell), modified, and
// closed (close, t/p, s/l, close at stop, swap close...). The lines carry
// English type words in every language, only the labels are translated.
// This reader recognises such a page by the layout of those two tables and
// turns its trade list into one history row per closed order.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/history_table.hpp"
#include "engine/report_info.hpp"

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
/// carry none), in the order in which the orders were closed (the place of
/// each order's last line with a profit), in the normalised
/// shape: "Ticket" (the order number as written), "Open Time", "Type",
/// "Size" and "Open Price" from the order's first buy, sell or swap open
/// line, "Close Time" and "Close Price" from its last line with a profit,
/// "Profit" the sum of those profits, "Item" the first word of the symbol
/// cell. A report without closed orders gives a table of those columns and
/// no rows.
std::optional<HistoryTable> read_tester_history(std::string_view page);

/// read_tester_history's table with what the report states about itself:
/// kind mt4_tester; symbol (as Item); period, the timeframe code of the
/// period row ("D1", "H1"); starting capital, the initial deposit (the first
/// figure of the summary row after its first blank row); expert, from the
/// page title "Strategy Tester: NAME"; currency "pips" for a run in pips,
/// else empty (a tester report names no currency); swap_open_directions
/// for the orders opened by "swap open"; balance_nets, each row's change of
/// the trade list's balance column at its order's lines with a profit (the
/// first from the initial deposit; empty when a balance doesn't read); its
/// own maximal and relative drawdowns (the summary's row of three drawdowns:
/// absolute, "money (percent%)", "percent% (money)").
std::optional<ReadReport> read_tester_report(std::string_view page);

/// The expert's name from the page title "Strategy Tester: NAME" (MT4
/// writes that title in English in every language); empty without it.
std::string tester_expert_name(std::string_view page);

/// True when the page says "profit in pips" (ASCII case ignored): a tester
/// run whose amounts are pips, not money.
bool states_profit_in_pips(std::string_view page) noexcept;

}  // namespace tallyfold::engine
