// The CSV export's hot path on the real tester reports, each repeated in
// order until the input reaches TALLYFOLD_BENCH_MB megabytes (default 150):
//   ExtractTableRows  row and cell scanning over the decoded text, each
//                     row's texts kept as strings
//   ScanTradeRows     the same scanning as the export does it: each row's
//                     texts packed side by side, handed on and dropped
//   DecodeReportText  UTF-8 reading with line endings unified
//   LookForMt5        the look for an MT5 page's marks over the raw bytes
//   WholeExport       per report: decode, extract, rows kept; then the CSV
//                     file built and written to /dev/shm (or the
//                     temporary folder)
//   WriteCsv          the CSV file of all those rows written there
// Throughput is counted in input bytes per second, for WriteCsv in bytes
// of CSV per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/csv_writer.hpp"
#include "engine/merge_logic.hpp"
#include "engine/mt5_report.hpp"
#include "engine/row_extraction.hpp"
#include "engine/trade_rows.hpp"

namespace {

using namespace tallyfold;

std::size_t target_bytes() {
  const char* mb = std::getenv("TALLYFOLD_BENCH_MB");
  double value = mb != nullptr ? std::strtod(mb, nullptr) : 150.0;
  if (!(value > 0)) value = 150.0;
  return static_cast<std::size_t>(value * 1024 * 1024);
}

// The tester reports' bytes, repeated in order until the target size.
const std::vector<std::string>& reports() {
  static const std::vector<std::string> files = [] {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(TALLYFOLD_MT4_FIXTURES))
      if (entry.path().filename().string().rfind("tester_", 0) == 0) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    if (paths.empty()) throw std::runtime_error("no tester reports in " TALLYFOLD_MT4_FIXTURES);
    std::vector<std::string> originals;
    for (const auto& p : paths) {
      std::ifstream in(p, std::ios::binary);
      originals.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> out;
    std::size_t total = 0, limit = target_bytes();
    for (std::size_t i = 0; total < limit; i = (i + 1) % originals.size()) {
      out.push_back(originals[i]);
      total += originals[i].size();
    }
    return out;
  }();
  return files;
}

std::size_t total_size(const std::vector<std::string>& files) {
  std::size_t total = 0;
  for (const auto& f : files) total += f.size();
  return total;
}

void ExtractTableRows(benchmark::State& state) {
  std::vector<std::string> texts;
  for (const auto& f : reports()) texts.push_back(engine::decode_report_text(f));
  std::size_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    for (const auto& t : texts) rows += engine::extract_table_rows(t).size();
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_size(texts)));
  state.counters["rows"] = static_cast<double>(rows);
}

void ScanTradeRows(benchmark::State& state) {
  std::vector<std::string> texts;
  for (const auto& f : reports()) texts.push_back(engine::decode_report_text(f));
  std::size_t rows = 0, bytes = 0;
  for (auto _ : state) {
    rows = bytes = 0;
    for (const auto& t : texts)
      engine::rows::scan_trade_rows(t, [&](const engine::rows::RowTexts& texts) {
        ++rows;
        for (std::string_view text : texts) bytes += text.size();
      });
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_size(texts)));
  state.counters["rows"] = static_cast<double>(rows);
}

void DecodeReportText(benchmark::State& state) {
  const auto& files = reports();
  for (auto _ : state)
    for (const auto& f : files) benchmark::DoNotOptimize(engine::decode_report_text(f));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_size(files)));
}

void LookForMt5(benchmark::State& state) {
  const auto& files = reports();
  for (auto _ : state)
    for (const auto& f : files) benchmark::DoNotOptimize(engine::may_be_mt5_page(f));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_size(files)));
}

// Where the benchmarks write their CSV files: memory where the system has a
// file system there (so that the disk's flush stays out of the figures),
// else the temporary folder. The writer replaces regular files only, so
// /dev/null can't stand in.
std::string scratch_csv() {
  std::error_code error;
  std::filesystem::path folder =
      std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
  return (folder / "tallyfold_bench.csv").string();
}

void WholeExport(benchmark::State& state) {
  const auto& files = reports();
  std::size_t rows = 0;
  for (auto _ : state) {
    engine::TradeRows out;
    for (const auto& f : files) {
      std::string bytes = f;  // stands for reading the file
      engine::rows::append_report_rows(bytes.data(), bytes.size(), out);
    }
    app::_write_csv_utf8_sig(scratch_csv(), out);
    rows = out.size();
  }
  std::filesystem::remove(scratch_csv());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_size(files)));
  state.counters["rows"] = static_cast<double>(rows);
}

void WriteCsv(benchmark::State& state) {
  engine::TradeRows rows;
  for (const auto& f : reports()) {
    std::string bytes = f;
    engine::rows::append_report_rows(bytes.data(), bytes.size(), rows);
  }
  const std::string path = scratch_csv();
  for (auto _ : state) app::_write_csv_utf8_sig(path, rows);
  // The file's size, for the throughput.
  const auto csv_bytes = static_cast<int64_t>(std::filesystem::file_size(path));
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * csv_bytes);
  state.counters["rows"] = static_cast<double>(rows.size());
}

BENCHMARK(ExtractTableRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ScanTradeRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DecodeReportText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LookForMt5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WholeExport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WriteCsv)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
