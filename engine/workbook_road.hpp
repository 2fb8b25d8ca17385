// The Excel workbook of the listed reports: 「取引」 (the merged trades in
// closing sequence, typed, with their report, currency, net and running
// net), 「明細」 (every line the CSV export writes, typed where its text
// reads as a number or a time) and 「統計」 (the statistics, 「レポート別」
// and 「月別損益」 per currency). Every figure is the report model's; this
// road only lays the figures out in rows (engine/xlsx_writer.hpp writes
// them).
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "engine/history_table.hpp"
#include "engine/report_model.hpp"
#include "engine/report_settings.hpp"
#include "engine/xlsx_writer.hpp"

namespace tallyfold::engine {

/// The headings of 「取引」.
inline constexpr std::array<std::string_view, 16> kTradeHeadings = {
    "レポート", "通貨",   "チケット", "種類", "数量",     "銘柄", "建値日時", "建値",
    "決済日時", "決済値", "手数料",   "税金", "スワップ", "損益", "純損益",   "累積純損益"};

/// The row of 「取引」 for `trade` of `model` (built over `table`), into
/// `row` (cleared first). Its texts are views into `table` and `model`.
void trade_row(const HistoryTable& table, const ReportModel& model, const SequencedTrade& trade,
               std::vector<XlsxCell>& row);

/// The row of 「明細」 for one CSV line `texts` of the report `report_name`:
/// the name, then the ten texts, 数量 .. 残高 as numbers where they read
/// as one (parse_number), 時間 as a date-time where it reads as one. Texts
/// are views into the arguments.
void line_row(std::string_view report_name, const std::array<std::string_view, 10>& texts,
              std::vector<XlsxCell>& row);

/// The rows of 「統計」 below its heading (通貨, 項目, 値, 内訳): the
/// statistics of every group, an empty row, then 「レポート別」, each
/// group's 「月別損益」 and each group's portfolio figures (相関, リスク指標,
/// モンテカルロ by trades and by days, 同時保有) under headings of their own. Texts are views into
/// `model` and the returned store.
struct StatisticsRows {
  std::vector<std::vector<XlsxCell>> rows;
  std::deque<std::string> texts;  ///< texts the rows point into (a deque: they never move)
};
StatisticsRows statistics_rows(const ReportModel& model);

/// What run_workbook() wrote.
struct WorkbookResult {
  std::string output;  ///< as given
  ReportModel model;   ///< the figures of the merged reports
  XlsxWritten sheets;  ///< the sheets and their rows; those that went on
};

/// Reads and merges the reports (merge_reports_with_info with `settings`),
/// builds the model and writes the workbook to `output` in one step (the
/// safe write: written beside it and renamed). Refusals as the merged
/// report's (no report: std::invalid_argument; the output one of the
/// reports or no regular file: FileError). job_step(i, n) before each
/// report is read, for the merge and again for 「明細」.
WorkbookResult run_workbook(const std::vector<std::string>& report_paths, const std::string& output,
                            const MergeSettings& settings = {}, std::size_t sheet_rows = kXlsxSheetRows);

}  // namespace tallyfold::engine
