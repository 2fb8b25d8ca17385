// Bytes through the workbook reader: a damaged archive, a bad part or a
// part that inflates too far is a FileError naming the file, never a crash;
// a readable sheet gives rows no wider than the columns read, and an MT5
// report in them its trades or a refusal of a deal no trade can be built
// from.
#include "engine/errors.hpp"
#include "engine/mt5_report.hpp"
#include "engine/xlsx.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tallyfold;
  std::string_view bytes = fuzz::as_text(data, size);
  try {
    std::vector<engine::SheetRow> rows = engine::workbook_rows(bytes, "fuzz.xlsx", 1 << 20);
    for (const engine::SheetRow& row : rows)
      if (row.size() > engine::kMaxWorkbookColumns) __builtin_trap();
    if (std::optional<engine::Mt5Report> report = engine::read_mt5_rows(rows)) (void)engine::mt5_trades(*report);
  } catch (const engine::FileError& e) {
    if (e.path() != "fuzz.xlsx") __builtin_trap();
  } catch (const engine::ReportValueError&) {
  }
  return 0;
}
