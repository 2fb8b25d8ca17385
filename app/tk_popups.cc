#include "app/tk_popups.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "app/form.hpp"
#include "engine/file_io.hpp"

namespace tallyfold::app::tk {

void log_shown(const char* kind, int number, std::string_view title, std::string_view text) {
  const char* dir = std::getenv("TALLYFOLD_POPUP_LOG_DIR");
  if (dir == nullptr || *dir == '\0') return;
  char name[48];
  std::snprintf(name, sizeof name, "/%s-%03d.txt", kind, number);
  try {
    engine::write_file(std::string(dir) + name, std::string(title) + "\n" + std::string(text));
  } catch (const std::exception&) {
  }
}

void Popups::show(std::string_view title, std::string_view text, bool keep_on_top) {
  if (!tk_.alive()) return;
  ++shown_;
  const std::string p = ".tallyfold_popup" + std::to_string(shown_);
  std::string old_focus = tk_.call("focus");
  tk_.call("toplevel", p, "-class", "Dialog");
  tk_.call("wm", "withdraw", p);
  tk_.call("wm", "title", p, title);
  tk_.call("wm", "transient", p, ".");
  if (keep_on_top) tk_.call("wm", "attributes", p, "-topmost", 1);
  tk_.call("label", p + ".msg", "-text", text, "-justify", "left", "-anchor", "w", "-wraplength", 720);
  tk_.call("pack", p + ".msg", "-side", "top", "-fill", "both", "-expand", 1, "-padx", 18, "-pady", 14);
  tk_.call("button", p + ".ok", "-text", OK_CAPTION, "-width", 8, "-command", list("destroy", p));
  tk_.call("pack", p + ".ok", "-side", "top", "-pady", 10);
  for (const char* key : {"<Return>", "<KP_Enter>", "<Escape>"}) {
    tk_.call("bind", p, key, list("destroy", p));
  }
  // Centred over the main window.
  tk_.call("update", "idletasks");
  auto num = [&](std::string_view what, const std::string& w) { return std::atoi(tk_.call("winfo", what, w).c_str()); };
  int x = num("rootx", ".") + (num("width", ".") - num("reqwidth", p)) / 2;
  int y = num("rooty", ".") + (num("height", ".") - num("reqheight", p)) / 3;
  tk_.call("wm", "geometry", p, "+" + std::to_string(x < 0 ? 0 : x) + "+" + std::to_string(y < 0 ? 0 : y));
  tk_.call("wm", "deiconify", p);
  tk_.call("focus", p + ".ok");
  log_shown("popup", shown_, title, text);
  try {
    tk_.call("tkwait", "visibility", p);
    tk_.call("grab", "set", p);
  } catch (const std::runtime_error&) {
    // Without a grab the popup still works; it is only less modal.
  }
  if (tk_.call("winfo", "exists", p) == "1") tk_.call("tkwait", "window", p);
  if (tk_.alive() && !old_focus.empty() && tk_.call("winfo", "exists", old_focus) == "1") {
    tk_.call("focus", old_focus);
  }
}

Tooltips::Tooltips(Session& tk) : tk_(tk) {
  // ::tallyfold::tooltip enter|leave|show WIDGET
  tk_.add_command("::tallyfold::tooltip", [this](int objc, Tcl_Obj* const objv[]) {
    if (objc == 3 && view(objv[1]) == "show") fail_if_forced("tooltip");
    if (objc == 3) on(text_of(objv[1]), text_of(objv[2]));
    return TCL_OK;
  });
}

void Tooltips::attach(const std::string& widget, const std::string& text) {
  texts_[widget] = text;
  tk_.call("bind", widget, "<Enter>", list("::tallyfold::tooltip", "enter", "%W"));
  tk_.call("bind", widget, "<Leave>", list("::tallyfold::tooltip", "leave", "%W"));
  tk_.call("bind", widget, "<ButtonPress>", list("::tallyfold::tooltip", "leave", "%W"));
}

void Tooltips::on(std::string_view what, std::string_view widget) {
  const std::string tip = ".tallyfold_tooltip";
  if (what != "show") {
    // Entering a widget also drops the old timer and tip first, so at most one timer is pending.
    if (!pending_.empty()) tk_.call("after", "cancel", pending_);
    pending_.clear();
    if (tk_.call("winfo", "exists", tip) == "1") tk_.call("destroy", tip);
    // Shown after a short rest of the pointer.
    if (what == "enter") pending_ = tk_.call("after", 500, list("::tallyfold::tooltip", "show", widget));
    return;
  }
  // The timer has fired, so its id is spent.
  pending_.clear();
  auto it = texts_.find(widget);
  if (it == texts_.end() || tk_.call("winfo", "exists", tip) == "1") return;
  tk_.call("toplevel", tip, "-background", "#333333", "-borderwidth", 1);
  tk_.call("wm", "overrideredirect", tip, 1);
  tk_.call("label", tip + ".text", "-text", it->second, "-background", "#FFFFE0", "-foreground", "#000000", "-padx",
           6, "-pady", 3);
  tk_.call("pack", tip + ".text");
  // The offset keeps the tip from opening under the pointer, where the widget would see a leave
  // and the tip would be destroyed at once.
  int x = std::atoi(tk_.call("winfo", "pointerx", ".").c_str()) + 12;
  int y = std::atoi(tk_.call("winfo", "pointery", ".").c_str()) + 18;
  tk_.call("wm", "geometry", tip, "+" + std::to_string(x) + "+" + std::to_string(y));
  tk_.call("raise", tip);
}

}  // namespace tallyfold::app::tk
