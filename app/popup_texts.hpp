// The texts of the window's success popups: the CSV export's, the merged
// report's and the workbook's, each ending in the brand's credit line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/report_model.hpp"

namespace tallyfold::app {

/// The success popup: the line count and the output, then one line per
/// account statement among the reports (`statements`, at most ten named) and
/// one when the file holds more lines than an Excel sheet shows.
std::string success_text(std::size_t rows, std::string_view output,
                         const std::vector<std::string>& statements = {});

/// The merged report's popup: trades and 純損益 per currency with, beside
/// them, the drawdown 95 % of the group's Monte Carlo runs stay within, a
/// line naming the currencies when they are mixed, then the file.
std::string report_success_text(const engine::ReportModel& model, std::string_view output);

/// The workbook's popup: as the merged report's, with a line per sheet that
/// went on in further sheets past a sheet's rows (`continued`: their names).
std::string workbook_success_text(const engine::ReportModel& model, std::string_view output,
                                  const std::vector<std::string>& continued);

}  // namespace tallyfold::app
