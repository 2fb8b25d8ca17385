// Small windows over the main one: the modal popups with one OK button and
// the tooltips of buttons.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "app/tk_binding.hpp"

namespace tallyfold::app::tk {

/// Test hook: with TALLYFOLD_POPUP_LOG_DIR set, a window shown over the
/// main one also writes its title and text to KIND-NNN.txt there (`number`
/// counts the windows of its kind), for the end-to-end tests.
void log_shown(const char* kind, int number, std::string_view title, std::string_view text);

class Popups {
 public:
  explicit Popups(Session& tk) : tk_(tk) {}
  /// A modal popup centred over the main window; returns when the user
  /// dismissed it (OK, Return, Escape or its frame).
  void show(std::string_view title, std::string_view text, bool keep_on_top);

 private:
  Session& tk_;
  int shown_ = 0;
};

class Tooltips {
 public:
  /// Adds the Tcl command ::tallyfold::tooltip that the bindings call.
  explicit Tooltips(Session& tk);
  /// Shows `text` when the pointer rests on `widget`.
  void attach(const std::string& widget, const std::string& text);

 private:
  void on(std::string_view what, std::string_view widget);

  Session& tk_;
  std::map<std::string, std::string, std::less<>> texts_;  // widget path -> text
  std::string pending_;  // the "after" that shows the next tooltip
};

}  // namespace tallyfold::app::tk
