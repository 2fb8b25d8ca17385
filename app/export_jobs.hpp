// The window's three exports, the CSV file, the merged report and the
// workbook: each takes
// the same road (the inputs checked, the output name corrected, the file
// written by a job while the window is busy, the popup shown, the file
// opened with the desktop), every failure ending in one error popup.
#pragma once

#include <functional>
#include <string>

#include "app/form.hpp"

namespace tallyfold::app {

/// Hands a file or an address to the desktop; failures are ignored.
using Opener = std::function<void(const std::string&)>;

/// The export: parses the report box, checks the inputs, writes the CSV
/// file, shows the result and opens the file; every failure ends in an
/// error popup.
void _export(Form& form, const Values& values, const Opener& open);

/// The merged report: as the export, but writes the merged report of the
/// listed reports on the built-in page to the output name with ".html"
/// (ensure_suffix), with the report settings the window keeps
/// (events::SETTINGS), shows its popup and opens the page with the
/// desktop's browser.
void _export_report(Form& form, const Values& values, const Opener& open);

/// The workbook: as the export, but writes the Excel workbook of the listed
/// reports to the output name with ".xlsx" (ensure_suffix), shows its popup
/// and opens it with the desktop's application.
void _export_workbook(Form& form, const Values& values, const Opener& open);

}  // namespace tallyfold::app
