// The desktop window's layout and event handling, over the Form interface so
// that tests can drive them with a fake window. main() in
// gui_csv_compat_frozen.cpp opens the real window and runs the loop.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/export_jobs.hpp"
#include "app/form.hpp"
#include "app/popup_texts.hpp"
#include "engine/report_model.hpp"

namespace tallyfold::app {

/// Build constants (CMake cache variables of the top CMakeLists.txt).
extern const std::string_view BRAND_LABEL;
extern const std::string_view SITE_URL;
extern const std::string_view CREDIT_LINE;
extern const std::string_view POPUP_CREDIT;

/// "Tallyfold - CSV出力（" + BRAND_LABEL + "）".
std::string window_title();

/// The window's events: the keys of its buttons and of the inputs that
/// raise events. The input keys name the inputs' values too.
namespace events {
inline constexpr std::string_view OPEN_SITE = "-OPEN_SITE-";  // the site button
inline constexpr std::string_view CHOSEN = "-HIDDEN-IN-";     // files chosen with "参照…"
inline constexpr std::string_view DROPPED = "-DROP-IN-";      // files dropped onto the window
inline constexpr std::string_view REPORT_BOX = "-REP-";       // the user edited the report box
inline constexpr std::string_view EXPORT_CSV = "-EXPORT_CSV-";  // "CSV出力" or Return
inline constexpr std::string_view EXPORT_REPORT = "-EXPORT_REPORT-";  // "合算レポート(R)" or Alt+R
inline constexpr std::string_view EXPORT_WORKBOOK = "-EXPORT_WORKBOOK-";  // "Excel出力(E)" or Alt+E
inline constexpr std::string_view REPORT_SETTINGS = "-REPORT_SETTINGS-";  // "レポート設定(S)" or Alt+S
inline constexpr std::string_view SETTINGS = "-SETTINGS-";  // the report settings the window keeps (hidden)
inline constexpr std::string_view GUIDE = "-GUIDE-";        // F1: the guide 「使い方」
inline constexpr std::string_view EXIT = "-EXIT-";              // "終了"
}  // namespace events

/// The window's rows, top to bottom.
std::vector<Row> _build_layout();

/// One event the window handles and its handler. A new action of the window
/// is a name in `events`, a button with that key in the layout and a line
/// in the table of actions().
struct Action {
  std::string_view event;
  void (*handle)(Form& form, const Event& event, const Opener& open);
};

/// The window's actions: every event but WIN_CLOSED and events::EXIT.
const std::vector<Action>& actions();

/// Handles one event read from the window. Returns false when the loop
/// should end (the window was closed or "終了" was pressed). A handler that
/// throws ends in the error popup; the window stays.
bool handle_event(Form& form, const Event& event, const Opener& open);

/// The error popup for `failure`: "エラーが発生しました：" and its
/// description. Never throws: a popup that fails shows nothing.
void show_failure(Form& form, std::exception_ptr failure) noexcept;

}  // namespace tallyfold::app
