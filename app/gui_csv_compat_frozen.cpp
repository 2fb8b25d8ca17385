// The desktop window: main(), the layout and the event loop with the CSV
// export. The handling of each event is a plain function over the Form
// interface; main() only wires it to the Tk window and the desktop.

#include "app/gui_csv_compat_frozen.hpp"

#include <algorithm>
#include <exception>

#include "app/brand_config.hpp"
#include "app/csv_writer.hpp"
#include "app/desktop.hpp"
#include "app/error_text.hpp"
#include "app/path_input.hpp"
#include "app/process.hpp"
#include "engine/file_io.hpp"
#include "engine/merge_logic.hpp"
#include "engine/text.hpp"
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

  Element site = element(ElementKind::Button, "-OPEN_SITE-", std::string(BRAND_LABEL) + " を開く");
  site.foreground = "#FFFFFF";
  site.background = BRAND_BLUE;
  site.tooltip = SITE_URL;

  Element hidden = element(ElementKind::Hidden, "-HIDDEN-IN-", "");
  hidden.enable_events = true;

  Element dropped = element(ElementKind::Hidden, "-DROP-IN-", "");
  dropped.enable_events = true;
  dropped.accepts_drops = true;

  // The two inputs share one proportional face; they may shrink to a third
  // of their width (and the box to three lines) before the window stops.
  const Font input_font = {segoe, 10, false};
  Element box = element(ElementKind::Multiline, "-REP-", "");
  box.width = 80;
  box.height = 8;
  box.min_width = 28;
  box.min_height = 3;
  box.expand_x = true;
  box.expand_y = true;
  box.enable_events = true;
  box.font = input_font;

  Element browse = element(ElementKind::BrowseFiles, "-BR-", "参照…");
  browse.target = "-HIDDEN-IN-";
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

  Element run = element(ElementKind::Button, "", "CSV出力");
  run.bind_return_key = true;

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
      {run, element(ElementKind::Button, "", "終了")},
  };
}

std::string success_text(std::size_t rows, std::string_view output) {
  std::string text = "✅ CSV出力を完了しました！\n\n";
  text += "総行数（合算）： " + engine::format_count(rows) + " 行\n";
  text += "出力先\u3000\u3000\u3000\u3000： " + std::string(output) + "\n\n";
  text += POPUP_CREDIT;
  return text;
}

void _export(Form& form, const Values& values, const Opener& open) {
  std::vector<std::string> reports = _parse_paths(value_of(values, "-REP-"));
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
  std::size_t count = 0;
  bool done = false;
  std::string failure;
  {
    // One export at a time: the window takes no input until the file is
    // written, and what the user did meanwhile is dropped.
    struct Busy {
      Form& form;
      explicit Busy(Form& f) : form(f) { form.set_busy(true); }
      ~Busy() { form.set_busy(false); }
      Busy(const Busy&) = delete;
      Busy& operator=(const Busy&) = delete;
    } busy(form);
    try {
      written = _ensure_csv_ext(output);
      engine::check_output_target(written, reports);
      // The rows are dropped as soon as the file is written, before the
      // popup that waits for the user.
      engine::TradeRows rows = engine::merge_append_connect_balance(reports);
      _write_csv_utf8_sig(written, rows);
      count = rows.size();
      done = true;
    } catch (const std::exception& e) {
      failure = describe_failure(e);
    }
  }
  if (!done) {
    form.popup_error(failed + failure);
    return;
  }
  try {
    form.update("-REP-", one_per_line(reports));
    form.popup_ok("結果", success_text(count, written), true);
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

bool handle_event(Form& form, const Event& event, const Opener& open) {
  const std::string& name = event.name;
  if (name == WIN_CLOSED || name == "終了") return false;
  if (name == "-OPEN_SITE-") {
    try {
      open(std::string(SITE_URL));
    } catch (...) {
    }
  } else if (name == "-HIDDEN-IN-") {
    form.update("-REP-", one_per_line(_parse_paths(value_of(event.values, "-HIDDEN-IN-"))));
  } else if (name == "-REP-") {
    // Only a pasted list is tidied; what the user types, composes or
    // deletes stays as it is until the export reads it.
    if (std::any_of(event.inserted.begin(), event.inserted.end(), is_pasted_list)) {
      std::vector<std::string> paths = _parse_paths(value_of(event.values, "-REP-"));
      if (!paths.empty()) form.update("-REP-", one_per_line(paths));
    }
  } else if (name == "-DROP-IN-") {
    // Dropped files go after the paths already listed, and the box is then
    // tidied as after a pasted list.
    std::string text = value_of(event.values, "-REP-");
    if (!text.empty() && text.back() != '\n' && text.back() != '\r') text += '\n';
    text += value_of(event.values, "-DROP-IN-");
    std::vector<std::string> paths = _parse_paths(text);
    form.update("-REP-", paths.empty() ? text : one_per_line(paths));
  } else if (name == "CSV出力") {
    _export(form, event.values, open);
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
    while (handle_event(*form, form->read(), open)) {
    }
    form->close();
  } catch (const std::exception& e) {
    report_startup_failure("tallyfold", e.what());
    return 1;
  }
  return 0;
}
#endif
