// The window's two exports, the CSV file and the merged report: each takes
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

}  // namespace tallyfold::app
