// The desktop window: main(), the layout and the event loop with the two
// exports (the CSV file and the merged report). The handling of each event is a plain function over the Form
// interface; main() only wires it to the Tk window and the desktop.

#include "app/gui_csv_compat_frozen.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/brand_config.hpp"
#include "app/csv_writer.hpp"
#include "app/desktop.hpp"
#include "app/error_text.hpp"
#include "app/path_input.hpp"
#include "app/process.hpp"
#include "engine/file_io.hpp"
#include "engine/job_steps.hpp"
#include "engine/merge_logic.hpp"
#include "engine/text.hpp"
#include "engine/trade_rows.hpp"
#include "engine/value_format.hpp"

namespace tallyfold::app {

const std::string_view BRAND_LABEL = TALLYFOLD_BRAND_LABEL_TEXT;
const std::string_view SITE_URL = TALLYFOLD_SITE_URL_TEXT;
const std::string_view CREDIT_LINE = TALLYFOLD_CREDIT_LINE_TEXT;
const std::string_view POPUP_CREDIT = TALLYFOLD_POPUP_CREDIT_TEXT;

namespace {

constexpr std::string_view BRAND_BLUE = "#0A66C2";

// The paths one per line, LF between them, no final LF.
std::string one_per_line(const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& p : paths) {
    if (!out.empty()) out += '\n';
    out += p;
  }
  return out;
}

std::string value_of(const Values& values, std::string_view key) {
  auto it = values.find(key);
  return it == values.end() ? std::string() : it->second;
}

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

}  // namespace

std::string window_title() { return "Tallyfold - CSV出力（" + std::string(BRAND_LABEL) + "）"; }

std::vector<Row> _build_layout() {
  auto element = [](ElementKind kind, std::string key, std::string text) {
    Element e;
    e.kind = kind;
    e.key = std::move(key);
    e.text = std::move(text);
    return e;
  };
  const std::string segoe = "Segoe UI";

  Element brand = element(ElementKind::Text, "", std::string(BRAND_LABEL));
  brand.font = {segoe, 22, true};
  brand.foreground = BRAND_BLUE;

  Element credit = element(ElementKind::Text, "", std::string(CREDIT_LINE));
  credit.font = {segoe, 10, false};

  Element site = element(ElementKind::Button, std::string(events::OPEN_SITE), std::string(BRAND_LABEL) + " を開く");
  site.foreground = "#FFFFFF";
  site.background = BRAND_BLUE;
  site.tooltip = SITE_URL;

  Element hidden = element(ElementKind::Hidden, std::string(events::CHOSEN), "");
  hidden.enable_events = true;

  Element dropped = element(ElementKind::Hidden, std::string(events::DROPPED), "");
  dropped.enable_events = true;
  dropped.accepts_drops = true;

  // The two inputs share one proportional face; they may shrink to a third
  // of their width (and the box to three lines) before the window stops.
  const Font input_font = {segoe, 10, false};
  Element box = element(ElementKind::Multiline, std::string(events::REPORT_BOX), "");
  box.width = 80;
  box.height = 8;
  box.min_width = 28;
  box.min_height = 3;
  box.expand_x = true;
  box.expand_y = true;
  box.enable_events = true;
  box.font = input_font;

  Element browse = element(ElementKind::BrowseFiles, "-BR-", "参照…");
  browse.target = events::CHOSEN;
  // MT4 saves its reports as HTML, MT5 also its history as a workbook.
  browse.file_types = {{"MT4/MT5 Reports", {".html", ".htm", ".xlsx"}},
                       {"HTML Files", {".html", ".htm"}},
                       {"Excel Workbooks", {".xlsx"}}};
  browse.multiple = true;

  Element out = element(ElementKind::Input, "-OUT-", "");
  out.width = 80;
  out.min_width = 28;
  out.expand_x = true;
  out.font = input_font;

  Element save = element(ElementKind::SaveAs, "", "名前を付けて保存…");
  save.target = "-OUT-";
  save.file_types = {{"CSV Files", {".csv"}}};

  Element run = element(ElementKind::Button, std::string(events::EXPORT_CSV), "CSV出力");
  run.bind_return_key = true;

  Element report = element(ElementKind::Button, std::string(events::EXPORT_REPORT), "合算レポート(R)");
  report.mnemonic = 'r';

  return {
      {brand},
      {credit},
      {site},
      {element(ElementKind::Separator, "", "")},
      {element(ElementKind::Text, "", "レポート（複数選択可／パスを貼り付けてもOK）")},
      {hidden, dropped},
      {box, browse},
      {element(ElementKind::Text, "", "出力CSVファイル名")},
      {out, save},
      {run, report, element(ElementKind::Button, std::string(events::EXIT), "終了")},
  };
}

std::string success_text(std::size_t rows, std::string_view output, const std::vector<std::string>& statements) {
  std::string text = "✅ CSV出力を完了しました！\n\n";
  text += "総行数（合算）： " + engine::format_count(rows) + " 行\n";
  text += "出力先\u3000\u3000\u3000\u3000： " + std::string(output) + "\n\n";
  // A statement's lines went in as read, under headings that aren't its
  // columns; the trader learns it here. The list is cut short so that the
  // popup keeps its OK button on the screen.
  constexpr std::size_t kNamed = 10;
  for (std::size_t i = 0; i < statements.size() && i < kNamed; ++i)
    text += "⚠ 口座明細書のため列がCSVの見出しと異なります（合算レポートで読み込めます）： " + statements[i] + "\n";
  if (statements.size() > kNamed)
    text += "⚠ ほか " + engine::format_count(statements.size() - kNamed) + " 件の口座明細書も同じです\n";
  if (beyond_excel_sheet(rows))
    text += "⚠ 見出しを含め " + engine::format_count(rows + 1) + " 行を書き出しました。Excelの1シートに表示されるのは " +
            engine::format_count(kExcelSheetRows) + " 行までです\n";
  if (!statements.empty() || beyond_excel_sheet(rows)) text += "\n";
  text += POPUP_CREDIT;
  return text;
}

namespace {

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
    struct Busy {
      Form& form;
      explicit Busy(Form& f) : form(f) { form.set_busy(true); }
      ~Busy() { form.set_busy(false); }
      Busy(const Busy&) = delete;
      Busy& operator=(const Busy&) = delete;
    } busy(form);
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

}  // namespace

void _export(Form& form, const Values& values, const Opener& open) {
  run_export(form, values, open, _ensure_csv_ext, [](const std::vector<std::string>& reports, const std::string& output) {
    // The reports are read one at a time while the file is written; no
    // row outlives the export, nor waits with the popup.
    CsvExport exported = write_csv_export(output, reports);
    return success_text(exported.rows, output, exported.statements);
  });
}

std::string report_success_text(const engine::ReportModel& model, std::string_view output) {
  std::string text = "✅ 合算レポートを作成しました！\n\n";
  for (const engine::CurrencyGroup& g : model.groups) {
    text += engine::currency_label(g.currency);
    text += "： " + engine::format_count(g.stats.trades) + " 件　純損益 " + engine::format_money(g.stats.net_profit) + "\n";
  }
  if (model.mixed_currencies) text += "※ 通貨が異なるため、金額は通貨ごとに集計しています\n";
  if (std::string note = engine::without_currency_note(model); !note.empty()) text += "※ " + note + "\n";
  text += "出力先\u3000\u3000\u3000\u3000： " + std::string(output) + "\n\n";
  text += POPUP_CREDIT;
  return text;
}

void _export_report(Form& form, const Values& values, const Opener& open) {
  run_export(form, values, open, html_name, [](const std::vector<std::string>& reports, const std::string& output) {
    engine::MergeResult result = engine::run_merge_standalone(reports, output);
    return report_success_text(result.model, output);
  });
}

namespace {

void open_site(Form&, const Event&, const Opener& open) {
  try {
    open(std::string(SITE_URL));
  } catch (...) {
  }
}

void chosen_files(Form& form, const Event& event, const Opener&) {
  form.update(events::REPORT_BOX, one_per_line(_parse_paths(value_of(event.values, events::CHOSEN))));
}

void report_box_edited(Form& form, const Event& event, const Opener&) {
  // Only a pasted list is tidied; what the user types, composes or
  // deletes stays as it is until the export reads it.
  if (std::any_of(event.inserted.begin(), event.inserted.end(), is_pasted_list)) {
    std::vector<std::string> paths = _parse_paths(value_of(event.values, events::REPORT_BOX));
    if (!paths.empty()) form.update(events::REPORT_BOX, one_per_line(paths));
  }
}

void dropped_files(Form& form, const Event& event, const Opener&) {
  // Dropped files go after the paths already listed, and the box is then
  // tidied as after a pasted list.
  std::string text = value_of(event.values, events::REPORT_BOX);
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') text += '\n';
  text += value_of(event.values, events::DROPPED);
  std::vector<std::string> paths = _parse_paths(text);
  form.update(events::REPORT_BOX, paths.empty() ? text : one_per_line(paths));
}

void export_csv(Form& form, const Event& event, const Opener& open) { _export(form, event.values, open); }

void export_report(Form& form, const Event& event, const Opener& open) { _export_report(form, event.values, open); }

}  // namespace

const std::vector<Action>& actions() {
  static const std::vector<Action> table = {
      {events::OPEN_SITE, open_site},
      {events::CHOSEN, chosen_files},
      {events::REPORT_BOX, report_box_edited},
      {events::DROPPED, dropped_files},
      {events::EXPORT_CSV, export_csv},
      {events::EXPORT_REPORT, export_report},
  };
  return table;
}

void show_failure(Form& form, std::exception_ptr failure) noexcept {
  try {
    std::string text = "エラーが発生しました：\n";
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      text += describe_failure(e);
    } catch (...) {
      text += "不明なエラー";
    }
    form.popup_error(text);
  } catch (...) {
    // The window can't show it; the loop goes on and meets the window's end.
  }
}

bool handle_event(Form& form, const Event& event, const Opener& open) {
  if (event.name == WIN_CLOSED || event.name == events::EXIT) return false;
  for (const Action& action : actions()) {
    if (event.name != action.event) continue;
    try {
      fail_if_forced(action.event);
      action.handle(form, event, open);
    } catch (...) {
      show_failure(form, std::current_exception());
    }
    break;
  }
  return true;
}

}  // namespace tallyfold::app

#ifndef TALLYFOLD_GUI_NO_MAIN
int main() {
  using namespace tallyfold::app;
  try {
    // Relative paths typed into the window are taken from the program's folder.
    set_working_directory(executable_dir());
    std::unique_ptr<Form> form = open_tk_form(window_title(), _build_layout());
    const Opener open = [](const std::string& target) { open_with_desktop(target); };
    for (;;) {
      Event event;
      try {
        event = form->read();
      } catch (...) {
        // A dialog or a drop failed in the toolkit's hands.
        show_failure(*form, std::current_exception());
        continue;
      }
      if (!handle_event(*form, event, open)) break;
    }
    form->close();
  } catch (const std::exception& e) {
    report_startup_failure("tallyfold", e.what());
    return 1;
  }
  return 0;
}
#endif
