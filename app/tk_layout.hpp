// The window's layout on Tk: the rows of elements become widgets in one grid
// column, with the window's minimum size and its default button.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/form.hpp"
#include "app/tk_binding.hpp"
#include "app/tk_busy.hpp"
#include "app/tk_dialogs.hpp"
#include "app/tk_popups.hpp"

namespace tallyfold::app::tk {

/// The Tcl command a button or the window's frame calls with its event name.
inline constexpr const char* EVENT_COMMAND = "::tallyfold::event";

struct InputWidget {
  ElementKind kind;
  std::string path;   // widget path; a Multiline: its text widget
  std::string value;  // Hidden inputs keep their value here
  bool enable_events = false;
};

/// What the layout made, for the form.
struct Window {
  std::map<std::string, InputWidget, std::less<>> inputs;     // by key
  std::map<std::string, std::string, std::less<>> captions;   // key -> label/button path
  std::string first_focus;
  std::string drop_key;  // the Hidden input that takes dropped files
};

/// Builds the window: `title`, the rows top to bottom. Buttons and inputs
/// are registered with `busy`, the dialog buttons with `dialogs`, tooltips
/// with `tooltips`.
Window build_window(Session& tk, BusyState& busy, FileDialogs& dialogs, Tooltips& tooltips, std::string_view title,
                    const std::vector<Row>& rows);

}  // namespace tallyfold::app::tk
