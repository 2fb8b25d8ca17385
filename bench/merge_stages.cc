// The stages of the merged report over the files given, timed one by one:
// reading and merging the reports, the block without its chart, the equity
// chart alone. Prints one line: rows, the three times in seconds and the
// chart's size in bytes. bench/run puts the lines of its inputs side by side.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/equity_chart.hpp"
#include "engine/merge_logic.hpp"

namespace engine = tallyfold::engine;

int main(int argc, char** argv) {
  std::vector<std::string> paths(argv + 1, argv + argc);
  using clock = std::chrono::steady_clock;
  auto seconds = [](clock::duration d) { return std::chrono::duration<double>(d).count(); };
  auto t0 = clock::now();
  auto [table, counts] = engine::merge_reports(paths);
  auto t1 = clock::now();
  std::string block = engine::build_history_block(table);
  auto t2 = clock::now();
  std::string chart = engine::build_equity_chart_html(table);
  auto t3 = clock::now();
  // The block renders the chart too: its own share is the difference.
  std::printf("%zu %.4f %.4f %.4f %zu\n", table.row_count(), seconds(t1 - t0),
              seconds(t2 - t1) - seconds(t3 - t2), seconds(t3 - t2), chart.size());
  return block.empty() ? 1 : 0;
}
