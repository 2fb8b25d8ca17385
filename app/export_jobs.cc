// The window's three exports (app/export_jobs.hpp) and the road they share.
#include "app/export_jobs.hpp"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/csv_writer.hpp"
#include "app/error_text.hpp"
#include "app/gui_csv_compat_frozen.hpp"
#include "app/path_input.hpp"
#include "app/popup_texts.hpp"
#include "app/settings_dialog.hpp"
#include "engine/file_io.hpp"
#include "engine/job_steps.hpp"
#include "engine/merge_logic.hpp"
#include "engine/text.hpp"

namespace tallyfold::app {

namespace {

// Test hook: with TALLYFOLD_HOLD_DIR set, a job that finds a file "hold" in
// that folder as it comes to its last report writes "held" beside it and
// waits there until "hold" is gone or the user stops the job; once the job
// has ended and the window takes input again, "ended" is written. A test
// thus acts while the job provably runs, whatever the machine's speed.
std::string hold_dir() {
  const char* dir = std::getenv("TALLYFOLD_HOLD_DIR");
  return dir == nullptr ? std::string() : std::string(dir);
}

// The hold itself, at report `index` of `count` (see hold_dir()); `step`
// throws once the user stopped the job. `held` is set once the job holds.
void hold_if_asked(const engine::JobStep& step, std::size_t index, std::size_t count, bool& held) {
  const std::string dir = hold_dir();
  if (dir.empty() || index + 1 != count || !engine::path_exists(dir + "/hold")) return;
  engine::write_file(dir + "/held", "");
  held = true;
  while (engine::path_exists(dir + "/hold")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    step(index, count);
  }
}


// What one export writes: given the reports and the corrected output path,
// it writes the file and returns the success popup's text.
using Writer = std::function<std::string(const std::vector<std::string>& reports, const std::string& output)>;

// The road every export of the window takes: the inputs checked, the output
// name corrected by `fix_name`, the file written by `write` while the window
// is busy, the report box tidied, the popup shown and the file opened. Every
// failure ends in one error popup.
void run_export(Form& form, const Values& values, const Opener& open,
                std::string (*fix_name)(std::string_view), const Writer& write) {
  std::vector<std::string> reports = _parse_paths(value_of(values, events::REPORT_BOX));
  std::string output(engine::trim(value_of(values, "-OUT-")));
  if (reports.empty()) {
    form.popup_error("レポートHTMLを指定してください（複数可）");
    return;
  }
  if (output.empty()) {
    form.popup_error("出力CSVの保存先を指定してください");
    return;
  }
  const std::string failed = "エラーが発生しました：\n";
  std::string written;
  std::string popup;
  bool done = false, stopped = false, held = false;
  std::string failure;
  {
    // One export at a time: the window takes no input but 中止 until the
    // file is written, and what the user did meanwhile is dropped. The job
    // runs on a thread of its own, the window drawing meanwhile.
    BusyWindow busy(form);
    try {
      written = fix_name(output);
      engine::check_output_target(written, reports);
      form.run_job(reports, [&](const engine::JobStep& step) {
        const engine::JobStep steps = [&](std::size_t index, std::size_t count) {
          step(index, count);
          hold_if_asked(step, index, count, held);
        };
        engine::JobSteps in_this_job(steps);
        popup = write(reports, written);
      });
      done = true;
    } catch (const engine::JobStopped&) {
      // Stopped by the user: nothing was written, and nothing needs saying.
      stopped = true;
    } catch (const std::exception& e) {
      failure = describe_failure(e);
    }
  }
  if (held) {
    try {
      engine::write_file(hold_dir() + "/ended", "");
    } catch (const std::exception&) {
    }
  }
  if (stopped) return;
  if (!done) {
    form.popup_error(failed + failure);
    return;
  }
  try {
    form.update(events::REPORT_BOX, one_per_line(reports));
    form.popup_ok("結果", popup, true);
  } catch (const std::exception& e) {
    form.popup_error(failed + describe_failure(e));
    return;
  }
  try {
    open(written);
  } catch (...) {
    // Opening the file is a courtesy; a failure changes nothing.
  }
}

std::string html_name(std::string_view output) { return ensure_suffix(output, ".html"); }
std::string xlsx_name(std::string_view output) { return ensure_suffix(output, ".xlsx"); }

}  // namespace

void _export(Form& form, const Values& values, const Opener& open) {
  run_export(form, values, open, _ensure_csv_ext, [](const std::vector<std::string>& reports, const std::string& output) {
    // The reports are read one at a time while the file is written; no
    // row outlives the export, nor waits with the popup.
    CsvExport exported = write_csv_export(output, reports);
    return success_text(exported.rows, output, exported.statements);
  });
}

void _export_report(Form& form, const Values& values, const Opener& open) {
  // The report settings the window keeps apply here and to the workbook,
  // never to the CSV export.
  const engine::MergeSettings kept = settings_from_text(value_of(values, events::SETTINGS));
  run_export(form, values, open, html_name,
             [&kept](const std::vector<std::string>& reports, const std::string& output) {
               engine::MergeResult result =
                   engine::run_merge_standalone(reports, output, settings_for(kept, reports));
               return report_success_text(result.model, output);
             });
}

void _export_workbook(Form& form, const Values& values, const Opener& open) {
  const engine::MergeSettings kept = settings_from_text(value_of(values, events::SETTINGS));
  run_export(form, values, open, xlsx_name,
             [&kept](const std::vector<std::string>& reports, const std::string& output) {
               engine::WorkbookResult result = engine::run_workbook(reports, output, settings_for(kept, reports));
               return workbook_success_text(result.model, output, result.sheets.continued);
             });
}

}  // namespace tallyfold::app
