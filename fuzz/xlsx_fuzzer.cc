// Bytes through the workbook reader: a damaged archive, a bad part, a part
// that inflates too far, rows and deals beyond their memory limits, or a
// deal no trade can be built from are a FileError naming the file, never a
// crash; a readable sheet gives rows no wider than the columns read, and the
// deals read from it give one trade per closing deal.
#include "engine/errors.hpp"
#include "engine/mt5_report.hpp"
#include "engine/xlsx.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tallyfold;
  std::string_view bytes = fuzz::as_text(data, size);
  try {
    // Limits small enough for the fuzzer's memory, whatever the input.
    engine::WorkbookSheet sheet = engine::read_workbook_sheet(bytes, "fuzz.xlsx", 1 << 20, 8 << 20);
    for (std::size_t r = 0; r < sheet.size(); ++r) {
      engine::WorkbookSheet::Row row = sheet[r];
      if (row.size() == 0 || row.size() > engine::kMaxWorkbookColumns) __builtin_trap();
      if (!row[row.size()].empty()) __builtin_trap();  // past the end reads as empty
    }
    if (std::optional<engine::Mt5Report> report = engine::read_mt5_rows(sheet, "fuzz.xlsx", 8 << 20)) {
      std::size_t closing = 0;
      for (const engine::Mt5Deal& d : report->deals)
        closing += (d.type == "buy" || d.type == "sell") &&
                   (d.direction == "out" || d.direction == "inout" || d.direction == "out by");
      if (engine::mt5_trades(*report).row_count() != closing) __builtin_trap();
    }
  } catch (const engine::FileError& e) {
    if (e.path() != "fuzz.xlsx") __builtin_trap();
  }
  return 0;
}
