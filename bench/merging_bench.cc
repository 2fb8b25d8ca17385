// The merged-report road, stage by stage and whole: merging the largest real
// statements, and ten synthetic statements of 50,000 trades each that
// overlap by half (written once into a temporary folder); rendering the
// block; placing it into the first report.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/synthetic_statement.hpp"
#include "engine/file_io.hpp"
#include "engine/merge_logic.hpp"
#include "engine/merging.hpp"

namespace {

using namespace tallyfold;
namespace fs = std::filesystem;

// Folder of the real statements, fixed when the program is compiled.
const std::string kFixtures = TALLYFOLD_MT4_FIXTURES;

// Keeps the names whose files exist, in the order listed, so a partial set of fixtures still runs.
// The order matters: BM_InjectIntoLargestReal takes the first path as its base page. With no file
// present the list is empty, which merge_files, run_whole and the injection benchmark turn into a
// skip.
std::vector<std::string> real_statements() {
  std::vector<std::string> out;
  for (const char* name : {"statement_en_detailed_rakuten_jpy_6967rows_3mb.htm",
                           "statement_en_detailed_gaitamefinest_1762trades_stopout.htm",
                           "statement_en_detailed_jpy_jp225_partial_cancelled_lf.htm",
                           "statement_en_detailed_vtmarkets_credit_rows.htm",
                           "statement_en_detailed_gbk_comments_startrader.htm",
                           "statement_en_plain_jpy_cancelled_lf.htm"})
    if (fs::exists(kFixtures + "/" + name)) out.push_back(kFixtures + "/" + name);
  return out;
}

// Ten statements of 50,000 trades, neighbours overlapping by half: 275,000
// different trades. Written once per run of the program.
const std::vector<std::string>& synthetic_set() {
  // The lambda runs on the first call only, so a run whose selected benchmarks don't ask for this
  // set writes nothing.
  static const std::vector<std::string> paths = [] {
    // mkdtemp creates the folder and overwrites the six X in place, which is why the path is a
    // writable string; afterwards `pattern` holds the real name.
    std::string pattern = (fs::temp_directory_path() / "tallyfold-merging-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    std::vector<std::string> out;
    for (int k = 0; k < 10; ++k) {
      out.push_back(pattern + "/statement_" + std::to_string(k) + ".htm");
      // Statement k starts at trade k*25,000: statement 0 holds 0 to 49,999, statement 1 holds
      // 25,000 to 74,999, and the last ends at 274,999.
      engine::write_file(out.back(), bench::synthetic_statement(k * 25000LL, 50000));
    }
    return out;
  }();
  // Removes the folder when the program ends (destroyed before `paths`).
  static const struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ec;
      // The overload with an error code reports a failed removal without throwing; an exception
      // leaving a destructor would end the program.
      fs::remove_all(dir, ec);
    }
  } cleanup{fs::path(paths.front()).parent_path()};
  return paths;
}

// Counted from the sizes on disk; file_size throws when a path is gone, so the files must outlast
// the benchmark's loop.
std::int64_t total_bytes(const std::vector<std::string>& paths) {
  std::int64_t n = 0;
  for (const auto& p : paths) n += static_cast<std::int64_t>(fs::file_size(p));
  return n;
}

// --- benchmarks --------------------------------------------------------------

void merge_files(benchmark::State& state, const std::vector<std::string>& paths) {
  if (paths.empty()) {
    // SkipWithError only marks the run as failed, so the return is needed to leave before the
    // loop.
    state.SkipWithError("no statements");
    return;
  }
  std::size_t rows = 0;
  for (auto _ : state) {
    auto merged = engine::merge_reports(paths);
    // Overwritten, not summed: the counter shows the rows of one merge however many iterations
    // ran.
    rows = merged.first.row_count();
    benchmark::DoNotOptimize(merged);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.SetBytesProcessed(state.iterations() * total_bytes(paths));
}

void BM_MergeReportsReal(benchmark::State& state) { merge_files(state, real_statements()); }
BENCHMARK(BM_MergeReportsReal)->Unit(benchmark::kMillisecond);

void BM_MergeReportsSynthetic10x50k(benchmark::State& state) { merge_files(state, synthetic_set()); }
// With a fixed count of two iterations the library doesn't repeat the run to fill its minimum
// time. The set is written while the argument is evaluated, before the timed loop.
BENCHMARK(BM_MergeReportsSynthetic10x50k)->Unit(benchmark::kMillisecond)->Iterations(2);

// The merging stage alone, on tables already read and normalised.
void merge_tables(benchmark::State& state, const std::vector<std::string>& paths) {
  std::vector<engine::ReportTable> tables;
  for (const auto& p : paths)
    tables.push_back({p, engine::_normalize_history_columns(engine::_read_history_table_from_html(p))});
  std::size_t rows = 0, input = 0;
  // Rows before merging; set against `rows`, it shows how many the merge dropped.
  for (const auto& t : tables) input += t.table.row_count();
  for (auto _ : state) {
    state.PauseTiming();
    // merge_report_tables is handed its tables by move, so each iteration gets a fresh copy, made
    // with the timer paused.
    std::vector<engine::ReportTable> copy = tables;
    state.ResumeTiming();
    auto merged = engine::merge_report_tables(std::move(copy));
    rows = merged.first.row_count();
    benchmark::DoNotOptimize(merged);
  }
  state.counters["input_rows"] = static_cast<double>(input);
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_MergeTablesOnlyReal(benchmark::State& state) { merge_tables(state, real_statements()); }
BENCHMARK(BM_MergeTablesOnlyReal)->Unit(benchmark::kMillisecond);

void BM_MergeTablesOnlySynthetic10x50k(benchmark::State& state) { merge_tables(state, synthetic_set()); }
BENCHMARK(BM_MergeTablesOnlySynthetic10x50k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BuildBlockSynthetic(benchmark::State& state) {
  // Merged once before the loop, so only the rendering is timed.
  auto merged = engine::merge_reports(synthetic_set()).first;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string block = engine::build_history_block(merged);
    bytes = block.size();
    benchmark::DoNotOptimize(block);
  }
  state.counters["rows"] = static_cast<double>(merged.row_count());
  state.counters["block_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_BuildBlockSynthetic)->Unit(benchmark::kMillisecond)->Iterations(3);

// Placing the block of the real statements into the largest one (after its
// history table, through libxml2) and declaring UTF-8.
void BM_InjectIntoLargestReal(benchmark::State& state) {
  auto paths = real_statements();
  if (paths.empty()) {
    state.SkipWithError("no statements");
    return;
  }
  // Block and page are made before the loop, so neither merging nor rendering nor reading counts
  // in the timing.
  std::string block = engine::build_history_block(engine::merge_reports(paths).first);
  std::string base = engine::_read_text_safely(paths.front());
  std::string method;
  for (auto _ : state) {
    auto placed = engine::_inject_block_non_destructive(base, block);
    method = placed.second;
    benchmark::DoNotOptimize(placed);
  }
  state.SetLabel(method);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(base.size() + block.size()));
}
BENCHMARK(BM_InjectIntoLargestReal)->Unit(benchmark::kMillisecond);

void run_whole(benchmark::State& state, const std::vector<std::string>& paths) {
  if (paths.empty()) {
    state.SkipWithError("no statements");
    return;
  }
  // The process id in the name keeps two runs at the same time from writing the same file.
  // Iterations of one run write it again, so file_size below measures the last one and must come
  // before the removal.
  std::string out = (fs::temp_directory_path() / ("tallyfold-merging-bench-out-" + std::to_string(::getpid()) + ".html")).string();
  engine::MergeResult r;
  for (auto _ : state) r = engine::run_merge_and_inject(paths, std::nullopt, out);
  state.counters["rows"] = static_cast<double>(r.rows);
  state.counters["out_MB"] = static_cast<double>(fs::file_size(out)) / 1e6;
  state.SetLabel(r.inject_method);
  fs::remove(out);
}

void BM_RunMergeAndInjectReal(benchmark::State& state) { run_whole(state, real_statements()); }
BENCHMARK(BM_RunMergeAndInjectReal)->Unit(benchmark::kMillisecond);

void BM_RunMergeAndInjectSynthetic10x50k(benchmark::State& state) { run_whole(state, synthetic_set()); }
BENCHMARK(BM_RunMergeAndInjectSynthetic10x50k)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
