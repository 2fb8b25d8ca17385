// Reading and normalising the largest real statement, beside the floor of
// parsing the same page with gumbo alone and the plain walk that replaces
// that parse.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <filesystem>
#include <string>

#include "engine/file_io.hpp"
#include "engine/html_tree.hpp"
#include "engine/plain_html.hpp"
#include "engine/merge_logic.hpp"

namespace {

using namespace tallyfold;

const std::string kStatement =
    std::string(TALLYFOLD_MT4_FIXTURES) + "/statement_en_detailed_rakuten_jpy_6967rows_3mb.htm";

// False means the run has already been marked as skipped; the caller must then return before its
// loop.
bool have_statement(benchmark::State& state) {
  if (std::filesystem::exists(kStatement)) return true;
  state.SkipWithError("real statement missing");
  return false;
}

void BM_GumboParseOnly(benchmark::State& state) {
  if (!have_statement(state)) return;
  // Read before the loop, so that the timing holds the parse and the freeing of the tree but no
  // file access.
  std::string page = engine::read_file(kStatement);
  for (auto _ : state) {
    GumboOptions options = kGumboDefaultOptions;
    // Gumbo then keeps no list of parse errors, which would add to the floor.
    options.max_errors = 0;
    GumboOutput* out = gumbo_parse_with_options(&options, page.data(), page.size());
    benchmark::DoNotOptimize(out);
    gumbo_destroy_output(&options, out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_GumboParseOnly)->Unit(benchmark::kMillisecond);

// The plain walk alone, to a visitor that keeps nothing.
void BM_PlainWalkOnly(benchmark::State& state) {
  if (!have_statement(state)) return;
  // Empty overrides leave only the cost of the walk and of its calls to the visitor.
  struct Nothing final : engine::html::TreeVisitor {
    void enter(engine::html::Tag, std::string_view, std::string_view) override {}
    void leave(engine::html::Tag) override {}
    void text(std::string_view) override {}
  } nothing;
  std::string page = engine::_read_text_safely(kStatement);
  for (auto _ : state) {
    bool plain = engine::html::walk_plain(page, nothing);
    // A false result ends the benchmark with an error, so that no figure is reported for a page
    // the walk turned down.
    if (!plain) state.SkipWithError("the statement is not plain");
    benchmark::DoNotOptimize(plain);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_PlainWalkOnly)->Unit(benchmark::kMillisecond);

// Takes text read ahead of the loop, unlike BM_ReadAndNormalise, which starts from the path in
// each iteration.
void BM_ReadHtmlTables(benchmark::State& state) {
  if (!have_statement(state)) return;
  std::string page = engine::_read_text_safely(kStatement);
  for (auto _ : state) benchmark::DoNotOptimize(engine::read_html_tables(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ReadHtmlTables)->Unit(benchmark::kMillisecond);

void BM_ReadAndNormalise(benchmark::State& state) {
  if (!have_statement(state)) return;
  std::size_t rows = 0;
  for (auto _ : state) {
    // The path goes in, so reading the file is part of the timing here. No text is at hand
    // afterwards, so the throughput is counted from the size on disk.
    engine::HistoryTable t =
        engine::_normalize_history_columns(engine::_read_history_table_from_html(kStatement));
    rows = t.row_count();
    benchmark::DoNotOptimize(t);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::filesystem::file_size(kStatement)));
}
BENCHMARK(BM_ReadAndNormalise)->Unit(benchmark::kMillisecond);

}  // namespace
