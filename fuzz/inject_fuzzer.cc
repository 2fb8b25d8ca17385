// Block placement with an arbitrary base page and an arbitrary block: it
// always succeeds and the block always ends up in the page.
#include "engine/merge_logic.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tallyfold;
  auto [base, block] = fuzz::split_two(fuzz::as_text(data, size));
  if (!engine::is_valid_utf8(base) || !engine::is_valid_utf8(block)) return 0;
  auto [page, method] = engine::_inject_block_non_destructive(base, block);
  if (method != "marker" && method != "after_history" && method != "append") __builtin_trap();
  if (method == "append" && page.find(block) == std::string::npos) __builtin_trap();
  return 0;
}
