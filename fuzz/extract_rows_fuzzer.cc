// Report bytes through the CSV export's reader: UTF-8 decoding with invalid
// bytes dropped, line endings unified, trade rows extracted.
#include "engine/merge_logic.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tallyfold;
  std::string text = engine::decode_report_text(fuzz::as_text(data, size));
  if (!engine::is_valid_utf8(text)) __builtin_trap();
  for (const auto& row : engine::extract_table_rows(text))
    if (row[0].empty()) __builtin_trap();  // the first cell always holds digits
  return 0;
}
