// A page's text through the Strategy Tester reader: whatever the markup,
// a recognised page gives a table of nine equally long columns whose
// profits are finite numbers, or is refused for a number beyond the range.
#include <cmath>

#include "engine/errors.hpp"
#include "engine/merge_logic.hpp"
#include "engine/tester_report.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tallyfold;
  std::string_view text = fuzz::as_text(data, size);
  if (!engine::is_valid_utf8(text)) return 0;  // pages are decoded before parsing
  (void)engine::may_be_tester_report(text);
  std::optional<engine::HistoryTable> table;
  try {
    table = engine::read_tester_history(text);
  } catch (const engine::ReportValueError&) {
    return 0;
  }
  if (!table) return 0;
  if (table->columns.size() != 9) __builtin_trap();
  for (const auto& c : table->columns)
    if (c.cells.size() != table->row_count()) __builtin_trap();
  for (const auto& cell : table->find("Profit")->cells)
    if (!std::holds_alternative<double>(cell)) __builtin_trap();
  for (const auto& c : table->columns)
    for (const auto& cell : c.cells)
      if (const auto* v = std::get_if<double>(&cell); v && !std::isfinite(*v)) __builtin_trap();
  return 0;
}
