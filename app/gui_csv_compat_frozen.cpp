// The desktop window: main(), the layout and the event loop; the two exports
// (the CSV file and the merged report) are in export_jobs.cc, their popups'
// texts in popup_texts.cc, the report settings in settings_dialog.cc and the
// guide on F1 in guide_file.cc. The handling of each event is a plain function
// over the Form interface; main() only wires it to the Tk window and the
// desktop.

#include "app/gui_csv_compat_frozen.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/brand_config.hpp"
#include "app/csv_writer.hpp"
#include "app/desktop.hpp"
#include "app/error_text.hpp"
#include "app/guide_file.hpp"
#include "app/path_input.hpp"
#include "app/process.hpp"
#include "app/settings_dialog.hpp"
#include "engine/file_io.hpp"
#include "engine/merge_logic.hpp"
#include "engine/text.hpp"

namespace tallyfold::app {

const std::string_view BRAND_LABEL = TALLYFOLD_BRAND_LABEL_TEXT;
const std::string_view SITE_URL = TALLYFOLD_SITE_URL_TEXT;
const std::string_view CREDIT_LINE = TALLYFOLD_CREDIT_LINE_TEXT;
const std::string_view POPUP_CREDIT = TALLYFOLD_POPUP_CREDIT_TEXT;

namespace {

constexpr std::string_view BRAND_BLUE = "#0A66C2";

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

  // The report settings live in the window while it stays open.
  Element settings = element(ElementKind::Hidden, std::string(events::SETTINGS), "");

  Element guide = element(ElementKind::Hidden, std::string(events::GUIDE), "");
  guide.hotkey = "F1";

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

  Element workbook = element(ElementKind::Button, std::string(events::EXPORT_WORKBOOK), "Excel出力(E)");
  workbook.mnemonic = 'e';

  Element report_settings =
      element(ElementKind::Button, std::string(events::REPORT_SETTINGS), "レポート設定(S)");
  report_settings.mnemonic = 's';

  return {
      {brand},
      {credit},
      {site},
      {element(ElementKind::Separator, "", "")},
      {element(ElementKind::Text, "", "レポート（複数選択可／パスを貼り付けてもOK）")},
      {hidden, dropped, settings, guide},
      {box, browse},
      {element(ElementKind::Text, "", "出力CSVファイル名")},
      {out, save},
      {run, report, workbook, report_settings, element(ElementKind::Button, std::string(events::EXIT), "終了")},
  };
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

void export_workbook(Form& form, const Event& event, const Opener& open) {
  _export_workbook(form, event.values, open);
}

void report_settings(Form& form, const Event& event, const Opener& open) {
  _report_settings(form, event.values, open);
}

void open_guide(Form& form, const Event& event, const Opener& open) { _open_guide(form, event.values, open); }

}  // namespace

const std::vector<Action>& actions() {
  static const std::vector<Action> table = {
      {events::OPEN_SITE, open_site},
      {events::CHOSEN, chosen_files},
      {events::REPORT_BOX, report_box_edited},
      {events::DROPPED, dropped_files},
      {events::EXPORT_CSV, export_csv},
      {events::EXPORT_REPORT, export_report},
      {events::EXPORT_WORKBOOK, export_workbook},
      {events::REPORT_SETTINGS, report_settings},
      {events::GUIDE, open_guide},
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
