// ReportInfo: what a report states about itself beside its trades (its
// account currency, its starting capital, and for a tester run the expert,
// symbol and period), and ReadReport, one report as the merged-report road
// reads it. Every reader of a report kind (MT4 statement, MT4 tester report,
// MT5 history, MT5 tester report) fills both; the report model groups trades
// by currency and names each report's row from them.
// Plain value types: copies are independent.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/history_table.hpp"

namespace tallyfold::engine {

/// The kinds of report the engine reads.
enum class ReportKind {
  unknown,      ///< a page whose history table was chosen by its labels only
  statement,    ///< an MT4 account statement
  mt4_tester,   ///< an MT4 Strategy Tester report
  mt5_history,  ///< an MT5 account history (HTML or .xlsx)
  mt5_tester,   ///< an MT5 Strategy Tester report
};

/// A figure the terminal prints as two numbers, "152.73 (5.06%)" or
/// "5.06% (152.73)", in the order it prints them.
struct PrintedPair {
  double first = 0.0, second = 0.0;
};

/// The figures a report prints about its own run that the engine reads,
/// as the terminal measured them (its drawdowns count floating losses).
/// Each is none when the report doesn't print it.
struct OwnFigures {
  std::optional<PrintedPair> drawdown_maximal;          ///< money, percent (MT5: of the balance)
  std::optional<PrintedPair> drawdown_relative;         ///< percent, money (MT5: of the balance)
  std::optional<PrintedPair> equity_drawdown_maximal;   ///< MT5 tester: money, percent
  std::optional<PrintedPair> equity_drawdown_relative;  ///< MT5 tester: percent, money
  std::optional<double> recovery_factor;                ///< MT5 tester

  bool empty() const noexcept {
    return !drawdown_maximal && !drawdown_relative && !equity_drawdown_maximal && !equity_drawdown_relative &&
           !recovery_factor;
  }
};

struct ReportInfo {
  ReportKind kind = ReportKind::unknown;
  /// The account currency as the page writes it ("USD", "JPY", "EUR"), or
  /// "pips" for a tester run in pips; empty when the page states none.
  std::string currency;
  /// The account number as an MT4 statement ("Account: 8000005", a
  /// Japanese broker's 「口座番号」 or 「ログインID」) or an MT5 history (the
  /// number before its "(EUR, server, ...)") writes it; empty for a tester
  /// report and when the page states none.
  std::string account;
  /// The capital the account started with: a tester run's initial deposit,
  /// a statement's deposits and credits booked before its first closed
  /// trade; std::nullopt when the page doesn't tell.
  std::optional<double> starting_capital;
  /// Tester reports only (empty otherwise): the expert's name, the symbol
  /// and the period as the report's settings write them.
  std::string expert;
  std::string symbol;
  std::string period;
  /// MT4 tester reports only: at a rollover the tester closes a position
  /// ("swap close") and opens it again under a new order number ("swap
  /// open"). For each such order that closed, its ticket and the direction
  /// ("buy" or "sell") of the position it continues; its row's Type stays
  /// "swap open".
  std::vector<std::pair<std::string, std::string>> swap_open_directions;
  /// MT4 tester reports only: each row's net as the terminal's running
  /// balance gives it (the balance after each of the order's lines with a
  /// profit minus the balance before it), in the table's row order; the
  /// printed profits are rounded, the balance carries their unrounded sum.
  /// Empty when the report's balances don't give it (or for other kinds).
  std::vector<double> balance_nets;
  /// What the report prints about its own run.
  OwnFigures own;
};

/// One listed report as the report model sees it: its path in the
/// normalised form (as "__source_file" of its rows in the merged table) and
/// its info.
struct ReportSource {
  std::string path;
  ReportInfo info;
  /// The trades the report itself holds, before those of an earlier report
  /// were dropped as duplicates.
  std::size_t rows_read = 0;
};

/// One report as read for merging: its history table (in the shape
/// _read_history_table_from_html gives, not yet normalised) and its info.
struct ReadReport {
  HistoryTable table;
  ReportInfo info;
};

}  // namespace tallyfold::engine
