// The merged-report operations: the reports read, merged and rendered into
// one block, placed into a template or the first report
// (run_merge_and_inject) or put on the built-in page (run_merge_standalone),
// and the page written.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/merging.hpp"
#include "engine/report_model.hpp"

namespace tallyfold::engine {

/// What run_merge_and_inject did.
struct MergeResult {
  std::size_t rows = 0;         ///< rows of the merged table
  std::string output;           ///< the output path as given
  PerFileCounts per_file_rows;  ///< rows per report, normalised paths
  std::string inject_method;    ///< "marker", "after_history", "append"; "none" on the built-in page
  std::string base;             ///< "template", "first_report" or "builtin_page"
  ReportModel model;            ///< the figures of the merged report
};

/// The reports named, empty names dropped; none at all:
/// std::invalid_argument("マージ対象のレポートがありません。").
std::vector<std::string> listed_reports(const std::vector<std::string>& report_paths);

/// Merges the reports, renders the block, places it into the template (or
/// the first report) and writes the page to `output`. No non-empty report
/// path: std::invalid_argument("マージ対象のレポートがありません。").
MergeResult run_merge_and_inject(const std::vector<std::string>& report_paths,
                                 const std::optional<std::string>& template_path, const std::string& output,
                                 const MergeSettings& settings = {});

/// Merges the reports and writes the block on the built-in standalone page
/// (build_standalone_page) to `output`; base "builtin_page", no placing.
/// Refusals and failures as run_merge_and_inject.
MergeResult run_merge_standalone(const std::vector<std::string>& report_paths, const std::string& output,
                                 const MergeSettings& settings = {});

}  // namespace tallyfold::engine
