// The merged-report road from start to end: the reports are read and merged
// into one table (engine/merging.cc), the table is rendered as one HTML block
// (engine/rendering.cc), the block is placed into the template or the first
// report (engine/placement.cc), and the page is written as UTF-8 with a
// charset declaration to match (engine/charset.cc, engine/text_codec.cc).
// The standalone road writes the block on the built-in page instead
// (engine/standalone_page.cc).
#include "engine/merged_report.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/charset.hpp"
#include "engine/file_io.hpp"
#include "engine/job_steps.hpp"
#include "engine/merging.hpp"
#include "engine/placement.hpp"
#include "engine/rendering.hpp"
#include "engine/standalone_page.hpp"
#include "engine/text_codec.hpp"

namespace tallyfold::engine {

std::vector<std::string> listed_reports(const std::vector<std::string>& report_paths) {
  std::vector<std::string> reports;
  for (const std::string& p : report_paths)
    if (!p.empty()) reports.push_back(p);
  if (reports.empty()) throw std::invalid_argument("マージ対象のレポートがありません。");
  return reports;
}

MergeResult run_merge_and_inject(const std::vector<std::string>& report_paths,
                                 const std::optional<std::string>& template_path, const std::string& output,
                                 const MergeSettings& settings) {
  std::vector<std::string> reports = listed_reports(report_paths);
  // The output may be the template (updating it in place is what the
  // markers are for), never one of the reports.
  check_output_target(output, reports);

  MergedReports merged = merge_reports_with_info(reports, settings);
  ReportModel model = build_report_model(merged.table, merged.reports, settings);
  std::string block = build_history_block(merged.table, model);
  const std::size_t rows = merged.table.row_count();
  merged.table = HistoryTable{};  // the block holds all that is still needed

  const bool use_template = template_path && !template_path->empty();
  const std::string& base_path = use_template ? *template_path : reports.front();
  std::string base = naming_file_when_out_of_memory(base_path, [&] { return _read_text_safely(base_path); });
  auto [page, method] = _inject_block_non_destructive(base, block);
  base = std::string();  // both are in the page now
  block = std::string();
  job_step(reports.size(), reports.size());
  _write_text_utf8(output, declare_utf8_charset(page));

  MergeResult result;
  result.rows = rows;
  result.output = output;
  result.per_file_rows = std::move(merged.per_file_rows);
  result.inject_method = std::move(method);
  result.base = use_template ? "template" : "first_report";
  result.model = std::move(model);
  return result;
}

MergeResult run_merge_standalone(const std::vector<std::string>& report_paths, const std::string& output,
                                 const MergeSettings& settings) {
  std::vector<std::string> reports = listed_reports(report_paths);
  check_output_target(output, reports);

  MergedReports merged = merge_reports_with_info(reports, settings);
  ReportModel model = build_report_model(merged.table, merged.reports, settings);
  std::string page = build_standalone_page(build_history_block(merged.table, model, BlockPage::standalone));

  MergeResult result;
  result.rows = merged.table.row_count();
  merged.table = HistoryTable{};
  job_step(reports.size(), reports.size());
  _write_text_utf8(output, page);
  result.output = output;
  result.per_file_rows = std::move(merged.per_file_rows);
  result.inject_method = "none";
  result.base = "builtin_page";
  result.model = std::move(model);
  return result;
}

}  // namespace tallyfold::engine
