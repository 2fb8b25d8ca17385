// Merging of already-read report tables: the part of merge_reports that
// needs no files, so it can be used on tables built in memory.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "engine/history_table.hpp"
#include "engine/report_info.hpp"
#include "engine/report_settings.hpp"

namespace tallyfold::engine {

/// Rows each report contributed, by normalised path, in first-listed order.
using PerFileCounts = std::vector<std::pair<std::string, std::size_t>>;

/// Reads, normalises and merges the reports: duplicates dropped, ordered by
/// close time then open time, "Cum Profit" added.
std::pair<HistoryTable, PerFileCounts> merge_reports(const std::vector<std::string>& paths);

/// What merge_reports gives, with what each report stated about itself.
struct MergedReports {
  HistoryTable table;
  PerFileCounts per_file_rows;
  std::vector<ReportSource> reports;  ///< each listed report once, in first-listed order
};

/// merge_reports, keeping each report's info for the report model, with
/// the settings the user states applied to each report as read, before
/// duplicates are looked for: its currency put in its info, its Size,
/// Profit, Commission, Swap and Taxes (and an MT4 tester's balance nets)
/// times its multiplier, prices and starting capital as they are, its Open
/// and Close Times moved from its zone into the display zone (a report or
/// display zone "as written" moves none). Calls job_step(i, paths.size())
/// before report i.
MergedReports merge_reports_with_info(const std::vector<std::string>& paths,
                                      const MergeSettings& settings = {});

/// One report's normalised history table and the path it was listed under.
struct ReportTable {
  std::string path;
  HistoryTable table;
};

/// merge_reports after reading: per-file counts keyed by normalised path in
/// first-listed order (a path listed again is skipped), "__source_file" set,
/// duplicates on Ticket/Open Time/Close Time/Item/Profit dropped (missing
/// equals missing), stable order by Close Time then Open Time with missing
/// last, and "Cum Profit" summed in that order from 0.0. An empty table
/// without columns when no report has rows. Throws FileError ("cannot
/// read", the report's path as given) for the first report whose profits,
/// added by size alone or with those of the reports before it, exceed the
/// largest double: some total would then show as "inf".
std::pair<HistoryTable, PerFileCounts> merge_report_tables(std::vector<ReportTable> reports);

}  // namespace tallyfold::engine
