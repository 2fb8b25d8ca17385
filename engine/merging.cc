// Merging the history tables of several reports into one table of trades:
// concatenation over the union of columns, de-duplication on the trade's
// key, a stable sort by closing time and the running profit total.
// Linear apart from the sort: hashing for duplicates, one permutation.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/merging.hpp"

#include "engine/errors.hpp"
#include "engine/file_io.hpp"
#include "engine/job_steps.hpp"
#include "engine/normalize.hpp"
#include "engine/paths.hpp"
#include "engine/report_road.hpp"

namespace tallyfold::engine {
namespace {

constexpr std::string_view kSourceColumn = "__source_file";
constexpr std::string_view kSourceRowColumn = "__source_row";
constexpr std::string_view kCumProfitColumn = "Cum Profit";
constexpr std::string_view kKeyColumns[] = {"Ticket", "Open Time", "Close Time", "Item", "Profit"};

std::uint64_t mix(std::uint64_t h, std::uint64_t v) noexcept {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

std::uint64_t timestamp_key(const Timestamp& t) noexcept {
  return (static_cast<std::uint64_t>(static_cast<std::uint16_t>(t.year)) << 40) |
         (static_cast<std::uint64_t>(t.month) << 32) | (static_cast<std::uint64_t>(t.day) << 24) |
         (static_cast<std::uint64_t>(t.hour) << 16) | (static_cast<std::uint64_t>(t.minute) << 8) |
         static_cast<std::uint64_t>(t.second);
}

// Agrees with operator== on Cell: equal cells hash equal (0.0 and -0.0 too).
std::uint64_t hash_cell(const Cell& cell) noexcept {
  std::uint64_t h = cell.index();
  if (const auto* text = std::get_if<std::string>(&cell)) {
    h = mix(h, std::hash<std::string>{}(*text));
  } else if (const auto* number = std::get_if<double>(&cell)) {
    double d = *number == 0.0 ? 0.0 : *number;
    h = mix(h, std::bit_cast<std::uint64_t>(d));
  } else if (const auto* ts = std::get_if<Timestamp>(&cell)) {
    h = mix(h, timestamp_key(*ts));
  }
  return h;
}

// Sort key of a time cell: present timestamps in calendar order, then
// anything else (missing) after all of them.
std::uint64_t time_sort_key(const Cell& cell) noexcept {
  if (const auto* ts = std::get_if<Timestamp>(&cell)) return timestamp_key(*ts);
  return UINT64_MAX;
}

// Each row of a report's table names the report and its place in the
// report's own order ("__source_file", "__source_row"): trades that close
// at the same time are counted in that order, and a reader's figures per
// row find their row.
void mark_sources(HistoryTable& table, const std::string& key) {
  const std::size_t rows = table.row_count();
  Column* source = table.find(kSourceColumn);
  if (!source) source = &table.add_column(std::string(kSourceColumn));
  source->cells.assign(rows, Cell{key});
  Column* place = table.find(kSourceRowColumn);
  if (!place) place = &table.add_column(std::string(kSourceRowColumn));
  place->cells.resize(rows);
  for (std::size_t r = 0; r < rows; ++r) place->cells[r] = static_cast<double>(r);
}

// Concatenates the tables over the union of their columns (first-seen
// order); a column a table lacks is missing in its rows. Consumes `tables`.
HistoryTable concatenate(std::vector<HistoryTable>& tables) {
  HistoryTable merged;
  std::unordered_map<std::string, std::size_t> index;
  std::size_t total = 0;
  for (const HistoryTable& t : tables) {
    total += t.row_count();
    for (const Column& c : t.columns)
      if (index.emplace(c.label, merged.columns.size()).second) merged.columns.push_back({c.label, {}});
  }
  for (Column& c : merged.columns) c.cells.reserve(total);
  std::vector<char> filled(merged.columns.size());
  for (HistoryTable& t : tables) {
    std::size_t rows = t.row_count();
    std::fill(filled.begin(), filled.end(), 0);
    for (Column& c : t.columns) {
      std::size_t at = index.at(c.label);
      filled[at] = 1;
      auto& dst = merged.columns[at].cells;
      std::move(c.cells.begin(), c.cells.end(), std::back_inserter(dst));
    }
    for (std::size_t i = 0; i < merged.columns.size(); ++i)
      if (!filled[i]) merged.columns[i].cells.resize(merged.columns[i].cells.size() + rows);
    t = HistoryTable{};
  }
  return merged;
}

// Indices of the rows that survive de-duplication, in row order: a row goes
// when an earlier row has equal cells in all key columns (missing equals
// missing; an absent key column counts as missing everywhere).
std::vector<std::size_t> first_occurrences(const HistoryTable& table) {
  const std::size_t rows = table.row_count();
  std::vector<const std::vector<Cell>*> keys;
  for (std::string_view label : kKeyColumns)
    if (const Column* c = table.find(label)) keys.push_back(&c->cells);

  std::vector<std::uint64_t> hashes(rows, 0);
  for (const auto* col : keys)
    for (std::size_t r = 0; r < rows; ++r) hashes[r] = mix(hashes[r], hash_cell((*col)[r]));

  auto hash = [&](std::size_t r) noexcept { return static_cast<std::size_t>(hashes[r]); };
  auto equal = [&](std::size_t a, std::size_t b) noexcept {
    if (hashes[a] != hashes[b]) return false;
    for (const auto* col : keys)
      if (!((*col)[a] == (*col)[b])) return false;
    return true;
  };
  std::unordered_set<std::size_t, decltype(hash), decltype(equal)> seen(rows, hash, equal);
  std::vector<std::size_t> kept;
  kept.reserve(rows);
  for (std::size_t r = 0; r < rows; ++r)
    if (seen.insert(r).second) kept.push_back(r);
  return kept;
}

// Stable sort of `order` by close time, then open time, missing last.
void sort_by_close_then_open(const HistoryTable& table, std::vector<std::size_t>& order) {
  const Column* close = table.find("Close Time");
  const Column* open = table.find("Open Time");
  struct Key {
    std::uint64_t close, open;
  };
  std::vector<Key> keys(table.row_count(), Key{UINT64_MAX, UINT64_MAX});
  for (std::size_t r = 0; r < keys.size(); ++r) {
    if (close) keys[r].close = time_sort_key(close->cells[r]);
    if (open) keys[r].open = time_sort_key(open->cells[r]);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (keys[a].close != keys[b].close) return keys[a].close < keys[b].close;
    return keys[a].open < keys[b].open;
  });
}

// Every column takes the rows listed in `order`, in that order.
void permute_rows(HistoryTable& table, const std::vector<std::size_t>& order) {
  for (Column& c : table.columns) {
    std::vector<Cell> cells;
    cells.reserve(order.size());
    for (std::size_t r : order) cells.push_back(std::move(c.cells[r]));
    c.cells = std::move(cells);
  }
}

void add_running_total(HistoryTable& table) {
  std::vector<Cell> running(table.row_count());
  if (const Column* profit = table.find("Profit")) {
    double sum = 0.0;
    for (std::size_t r = 0; r < running.size(); ++r) {
      if (const auto* p = std::get_if<double>(&profit->cells[r])) sum += *p;
      running[r] = sum;
    }
  } else {
    for (Cell& c : running) c = 0.0;
  }
  Column* cum = table.find(kCumProfitColumn);
  if (!cum) cum = &table.add_column(std::string(kCumProfitColumn));
  cum->cells = std::move(running);
}

// The sum of the sizes of every amount a trade's net is made of (profit,
// commission, swap, taxes): every total the merged report shows (a net, the
// running totals, gross profit and loss, the per-symbol and monthly sums,
// the drawdown between two running totals) is at most this, so while it is
// finite none of them overflows.
double amount_magnitude(const HistoryTable& table) noexcept {
  double sum = 0.0;
  for (std::string_view label : {"Profit", "Commission", "Swap", "Taxes"})
    if (const Column* amounts = table.find(label))
      for (const Cell& c : amounts->cells)
        if (const auto* p = std::get_if<double>(&c)) sum += std::fabs(*p);
  return sum;
}

}  // namespace

std::pair<HistoryTable, PerFileCounts> merge_report_tables(std::vector<ReportTable> reports) {
  PerFileCounts counts;
  std::unordered_set<std::string> listed;
  std::vector<HistoryTable> kept;
  double magnitude_so_far = 0.0;
  for (ReportTable& report : reports) {
    std::string key = normalize_path(report.path);
    if (!listed.insert(key).second) continue;  // counted at its first listing
    HistoryTable& table = report.table;
    // Totals beyond the largest number would be shown as "inf": such a
    // report is refused, naming it.
    const double magnitude = amount_magnitude(table);
    if (!std::isfinite(magnitude))
      throw FileError(
          "cannot read", report.path,
          "its profits, commissions, swaps and taxes, counted by size, add up to more than the largest "
          "amount a total can hold");
    magnitude_so_far += magnitude;
    if (!std::isfinite(magnitude_so_far))
      throw FileError(
          "cannot read", report.path,
          "its profits, commissions, swaps and taxes and those of the reports before it, counted by size, "
          "add up to more than the largest amount a total can hold");
    std::size_t rows = table.row_count();
    if (rows == 0) {
      counts.emplace_back(std::move(key), 0);
      continue;
    }
    mark_sources(table, key);
    counts.emplace_back(std::move(key), rows);
    kept.push_back(std::move(table));
  }
  if (kept.empty()) return {HistoryTable{}, std::move(counts)};

  HistoryTable merged = concatenate(kept);
  std::vector<std::size_t> order = first_occurrences(merged);
  sort_by_close_then_open(merged, order);
  permute_rows(merged, order);
  add_running_total(merged);
  return {std::move(merged), std::move(counts)};
}

namespace {

// The user's settings for the report of normalised path `key`; none when
// there are none.
const ReportSetting* setting_of(const std::string& key, const MergeSettings& settings) {
  for (const ReportSetting& report : settings.reports)
    if (normalize_path(report.path) == key) return &report;
  return nullptr;
}

// The currency the user states for a report, else what it states itself,
// else the one stated for every report that states none.
std::string currency_of(const ReportSetting* setting, std::string stated_by_report,
                        const MergeSettings& settings) {
  if (setting && setting->currency) return *setting->currency;
  if (stated_by_report.empty()) return settings.otherwise_currency;
  return stated_by_report;
}

// A report's settings applied to it as read: its money and sizes times its
// multiplier (prices and its starting capital stay), its open and close
// times moved from its zone into the display zone.
void apply_setting(ReadReport& read, const ReportSetting& setting, const ZoneSetting& display_zone) {
  if (setting.scale != 1.0) {
    for (std::string_view label : {"Size", "Profit", "Commission", "Swap", "Taxes"})
      if (Column* column = read.table.find(label))
        for (Cell& cell : column->cells)
          if (double* value = std::get_if<double>(&cell)) *value *= setting.scale;
    for (double& net : read.info.balance_nets) net *= setting.scale;
  }
  if (setting.zone.kind != ZoneSetting::Kind::as_written &&
      display_zone.kind != ZoneSetting::Kind::as_written)
    for (std::string_view label : {"Open Time", "Close Time"})
      if (Column* column = read.table.find(label))
        for (Cell& cell : column->cells)
          if (Timestamp* time = std::get_if<Timestamp>(&cell))
            *time = move_time(*time, setting.zone, display_zone);
}

}  // namespace

MergedReports merge_reports_with_info(const std::vector<std::string>& paths, const MergeSettings& settings) {
  std::vector<ReportTable> tables;
  std::vector<ReportSource> sources;
  std::unordered_set<std::string> listed;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    job_step(i, paths.size());
    // A path listed again names the same file: all its rows would be dropped
    // as duplicates of its first listing, so it is not read again.
    std::string key = normalize_path(path);
    if (!listed.insert(key).second) continue;
    ReadReport read = naming_file_when_out_of_memory(path, [&] {
      ReadReport r = read_report(path);
      r.table = _normalize_history_columns(std::move(r.table), path);
      return r;
    });
    const ReportSetting* setting = setting_of(key, settings);
    read.info.currency = currency_of(setting, std::move(read.info.currency), settings);
    if (setting) apply_setting(read, *setting, settings.display_zone);
    tables.push_back({path, std::move(read.table)});
    sources.push_back({std::move(key), std::move(read.info)});
  }
  auto [table, counts] = merge_report_tables(std::move(tables));
  for (std::size_t i = 0; i < sources.size() && i < counts.size(); ++i)
    if (counts[i].first == sources[i].path) sources[i].rows_read = counts[i].second;
  return {std::move(table), std::move(counts), std::move(sources)};
}

std::pair<HistoryTable, PerFileCounts> merge_reports(const std::vector<std::string>& paths) {
  MergedReports merged = merge_reports_with_info(paths);
  return {std::move(merged.table), std::move(merged.per_file_rows)};
}

}  // namespace tallyfold::engine
