// One end-to-end merge of two fuzzed reports into a temporary folder.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/errors.hpp"
#include "engine/merge_logic.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tallyfold;
  static const std::filesystem::path dir = fuzz::scratch_folder();
  auto [first, second] = fuzz::split_two(fuzz::as_text(data, size));
  const std::string a = (dir / "a.htm").string(), b = (dir / "b.htm").string(), out = (dir / "out/m.html").string();
  std::ofstream(a, std::ios::binary).write(first.data(), static_cast<std::streamsize>(first.size()));
  std::ofstream(b, std::ios::binary).write(second.data(), static_cast<std::streamsize>(second.size()));
  engine::MergeResult r;
  try {
    r = engine::run_merge_and_inject({a, b}, std::nullopt, out);
  } catch (const engine::FileError& e) {
    // A report refused for what it holds (over the table reader's budget,
    // totals beyond the largest number) names one of the two reports.
    if (e.path() != a && e.path() != b) {
      std::fprintf(stderr, "error names neither report: %s\n", e.what());
      __builtin_trap();
    }
    return 0;
  }
  if (r.per_file_rows.size() != 2 || r.base != "first_report") __builtin_trap();
  std::size_t total = r.per_file_rows[0].second + r.per_file_rows[1].second;
  if (r.rows > total) __builtin_trap();
  return 0;
}
