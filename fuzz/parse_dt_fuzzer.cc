// Timestamp reading on any text a table cell can hold.
#include "engine/merge_logic.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tallyfold;
  std::string_view text = fuzz::as_text(data, size);
  if (!engine::is_valid_utf8(text)) return 0;  // cells are always decoded text
  engine::Cell out = engine::_parse_dt(engine::Cell(std::string(text)));
  if (const auto* ts = std::get_if<engine::Timestamp>(&out)) {
    if (ts->year < 1 || ts->month < 1 || ts->month > 12 || ts->day < 1 || ts->day > 31 || ts->hour > 23 ||
        ts->minute > 59 || ts->second > 59)
      __builtin_trap();
  } else if (!engine::is_missing(out)) {
    __builtin_trap();
  }
  return 0;
}
