// The merged-report road from start to end: the reports are read and merged
// into one table (engine/merging.cc), the table is rendered as one HTML block
// (engine/rendering.cc), the block is placed into the template or the first
// report (engine/placement.cc), and the page is written as UTF-8 with a
// charset declaration to match (engine/charset.cc, engine/text_codec.cc).
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/charset.hpp"
#include "engine/merge_logic.hpp"

namespace tallyfold::engine {

MergeResult run_merge_and_inject(const std::vector<std::string>& report_paths,
                                 const std::optional<std::string>& template_path, const std::string& output) {
  std::vector<std::string> reports;
  for (const std::string& p : report_paths)
    if (!p.empty()) reports.push_back(p);
  if (reports.empty()) throw std::invalid_argument("マージ対象のレポートがありません。");

  auto [table, per_file] = merge_reports(reports);
  std::string block = build_history_block(table);
  const std::size_t rows = table.row_count();
  table = HistoryTable{};  // the block holds all that is still needed

  const bool use_template = template_path && !template_path->empty();
  std::string base = _read_text_safely(use_template ? *template_path : reports.front());
  auto [page, method] = _inject_block_non_destructive(base, block);
  _write_text_utf8(output, declare_utf8_charset(page));

  MergeResult result;
  result.rows = rows;
  result.output = output;
  result.per_file_rows = std::move(per_file);
  result.inject_method = std::move(method);
  result.base = use_template ? "template" : "first_report";
  return result;
}

}  // namespace tallyfold::engine
