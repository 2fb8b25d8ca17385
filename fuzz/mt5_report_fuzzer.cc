// A page's text through the MT5 readers: the row scanner, the deal list,
// the trades and the CSV lines. Whatever the markup, a recognised report
// gives one trade per closing deal in eleven equally long columns, every
// number of them finite, and one CSV line per deal with a symbol, whose
// numbers have no blank between digits; or it is refused, as a FileError
// naming the page, for a deal line whose time doesn't read or a value no
// trade can be built from.
#include <cmath>

#include "engine/errors.hpp"
#include "engine/merge_logic.hpp"
#include "engine/mt5_report.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tallyfold;
  std::string_view text = fuzz::as_text(data, size);
  if (!engine::is_valid_utf8(text)) return 0;  // pages are decoded before parsing
  std::optional<engine::Mt5Report> report;
  try {
    report = engine::read_mt5_rows(engine::html_sheet_rows(text), "fuzz.html");
  } catch (const engine::FileError& e) {
    if (e.path() != "fuzz.html") __builtin_trap();
    return 0;
  }
  if (!report) return 0;
  std::size_t closing = 0, with_symbol = 0;
  for (const engine::Mt5Deal& d : report->deals) {
    closing += (d.type == "buy" || d.type == "sell") &&
               (d.direction == "out" || d.direction == "inout" || d.direction == "out by");
    with_symbol += !d.symbol.empty();
  }
  engine::HistoryTable table = engine::mt5_trades(*report);
  if (table.columns.size() != 11 || table.row_count() != closing) __builtin_trap();
  for (const auto& c : table.columns) {
    if (c.cells.size() != closing) __builtin_trap();
    for (const engine::Cell& cell : c.cells)
      if (const auto* v = std::get_if<double>(&cell); v && !std::isfinite(*v)) __builtin_trap();
  }
  engine::TradeRows rows;
  engine::append_mt5_csv_rows(*report, rows);
  if (rows.size() != with_symbol) __builtin_trap();
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t i : {4, 5, 8, 9}) {  // volume, price, profit, balance
      std::string_view v = rows[r].value(i);
      if (!engine::parse_number(v)) continue;
      for (std::size_t k = 1; k + 1 < v.size(); ++k)
        if (v[k] == ' ' && v[k - 1] >= '0' && v[k - 1] <= '9' && v[k + 1] >= '0' && v[k + 1] <= '9')
          __builtin_trap();
    }
  (void)engine::mt5_starting_capital(*report);
  return 0;
}
