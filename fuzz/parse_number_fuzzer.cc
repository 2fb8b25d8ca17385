// Number reading on any text a table cell can hold.
#include <cmath>

#include "engine/merge_logic.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tallyfold;
  std::string_view text = fuzz::as_text(data, size);
  if (!engine::is_valid_utf8(text)) return 0;
  if (auto value = engine::parse_number(text); value && !std::isfinite(*value)) __builtin_trap();
  return 0;
}
