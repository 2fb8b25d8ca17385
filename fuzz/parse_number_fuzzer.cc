// Number reading on any text a table cell can hold: a number is finite; a
// text beyond the range of numbers is none, and needs an exponent or more
// than 300 bytes.
#include <cmath>

#include "engine/merge_logic.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tallyfold;
  std::string_view text = fuzz::as_text(data, size);
  if (!engine::is_valid_utf8(text)) return 0;
  const std::optional<double> value = engine::parse_number(text);
  if (value && !std::isfinite(*value)) __builtin_trap();
  const bool beyond = engine::number_beyond_range(text);
  if (beyond && value) __builtin_trap();
  if (beyond && text.size() <= 300 && text.find_first_of("eE") == std::string_view::npos) __builtin_trap();
  return 0;
}
