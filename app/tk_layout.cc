#include "app/tk_layout.hpp"

#include <cstdlib>
#include <set>

namespace tallyfold::app::tk {

namespace {

// An input that may shrink: its widget and its full and minimum size in
// characters and lines.
struct Shrinkable {
  std::string path;
  bool multiline;
  int width, height, min_width, min_height;
};

class Builder {
 public:
  Builder(Session& tk, BusyState& busy, FileDialogs& dialogs, Tooltips& tooltips)
      : tk_(tk), busy_(busy), dialogs_(dialogs), tooltips_(tooltips) {}

  Window build(std::string_view title, const std::vector<Row>& rows);

 private:
  void element(const Element& e, const std::string& parent, std::size_t index);
  void button(const Element& e, const std::string& w);
  void report_box(const Element& e, const std::string& w);
  void fit_minimum_size();
  void bind_hotkeys();
  void select_all_on_ctrl_a(const std::string& w);
  Tcl_Obj* font_option(const Font& font) const;

  Session& tk_;
  BusyState& busy_;
  FileDialogs& dialogs_;
  Tooltips& tooltips_;
  Window window_;
  std::string default_family_;
  std::set<std::string, std::less<>> families_;
  std::vector<Shrinkable> shrinkables_;
  bool row_is_tall_ = false;  // the row holds an element that grows in height
  std::vector<std::pair<std::string, std::string>> hotkeys_;  // key, event
};

// A Tk font description as a list: family size ?bold?.
Tcl_Obj* Builder::font_option(const Font& font) const {
  Tcl_Obj* font_list = Tcl_NewListObj(0, nullptr);
  Tcl_ListObjAppendElement(nullptr, font_list, obj(font.family.empty() ? default_family_ : font.family));
  Tcl_ListObjAppendElement(nullptr, font_list, obj(font.size > 0 ? font.size : 10));
  if (font.bold) Tcl_ListObjAppendElement(nullptr, font_list, obj("bold"));
  return font_list;
}

Window Builder::build(std::string_view title, const std::vector<Row>& rows) {
  // Built unseen, so that measuring the minimum size shows nothing.
  tk_.call("wm", "withdraw", ".");
  tk_.call("wm", "title", ".", title);
  tk_.call("wm", "protocol", ".", "WM_DELETE_WINDOW", list(EVENT_COMMAND, WIN_CLOSED));
  default_family_ = tk_.call("font", "actual", "TkDefaultFont", "-family");
  tk_.call("font", "families");
  for (std::string& family : tk_.result_list()) families_.insert(std::move(family));
  // One grid column of rows; a row with an element that grows in height
  // takes the window's extra height, the others keep their own.
  tk_.call("grid", "columnconfigure", ".", 0, "-weight", 1);
  int shown_rows = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string row = ".r" + std::to_string(r);
    bool shown = false, tall = false;
    for (const Element& e : rows[r]) {
      shown = shown || e.kind != ElementKind::Hidden;
      tall = tall || e.expand_y;
    }
    tk_.call("frame", row);
    tk_.call("grid", "anchor", row, "w");
    row_is_tall_ = tall;
    for (std::size_t i = 0; i < rows[r].size(); ++i) element(rows[r][i], row, i);
    if (!shown) continue;
    tk_.call("grid", row, "-row", shown_rows, "-column", 0, "-sticky", tall ? "nsew" : "ew", "-padx", 10, "-pady", 3);
    if (tall) tk_.call("grid", "rowconfigure", ".", shown_rows, "-weight", 1);
    ++shown_rows;
  }
  bind_hotkeys();
  fit_minimum_size();
  tk_.call("wm", "deiconify", ".");
  if (!window_.first_focus.empty()) tk_.call("focus", window_.first_focus);
  return std::move(window_);
}

void Builder::fit_minimum_size() {
  // The window's request with every input at its minimum size is the
  // smallest window in which every element is still whole.
  auto resize = [&](const Shrinkable& s, int width, int height) {
    if (s.multiline) {
      tk_.call(s.path, "configure", "-width", width, "-height", height);
    } else {
      tk_.call(s.path, "configure", "-width", width);
    }
  };
  for (const Shrinkable& s : shrinkables_) resize(s, s.min_width, s.min_height);
  tk_.call("update", "idletasks");
  int width = std::atoi(tk_.call("winfo", "reqwidth", ".").c_str());
  int height = std::atoi(tk_.call("winfo", "reqheight", ".").c_str());
  tk_.call("wm", "minsize", ".", width, height);
  for (const Shrinkable& s : shrinkables_) resize(s, s.width, s.height);
}

// Ctrl+A selects the whole text, as Windows users expect; Tk binds it to
// the line's start on X11 and to both on Windows.
void Builder::select_all_on_ctrl_a(const std::string& w) {
  for (const char* key : {"<Control-Key-a>", "<Control-Lock-Key-A>"})
    tk_.call("bind", w, key, "event generate %W <<SelectAll>>; break");
}

void Builder::element(const Element& e, const std::string& parent, std::size_t index) {
  std::string w = parent + ".e" + std::to_string(index);
  const int column = static_cast<int>(index);
  // Elements stand side by side in the row's grid; one that stretches takes
  // the row's extra width (and loses width first when the window shrinks),
  // the others keep their size. A button beside a tall box stays at the top.
  auto place = [&](const std::string& path, const char* sticky) {
    if (e.expand_x) tk_.call("grid", "columnconfigure", parent, column, "-weight", 1);
    if (e.expand_y) tk_.call("grid", "rowconfigure", parent, 0, "-weight", 1);
    tk_.call("grid", path, "-row", 0, "-column", column, "-sticky", sticky, "-padx", 2);
  };
  auto pack = [&](const std::string& path) {
    place(path, e.expand_x ? (e.expand_y ? "nsew" : "ew") : row_is_tall_ ? "nw" : "w");
  };
  auto style = [&](const std::string& path) {
    if (e.font.size > 0 || !e.font.family.empty() || e.font.bold) {
      // A face the system lacks gives way to the default sans-serif face.
      Font font = e.font;
      if (!families_.contains(font.family)) font.family.clear();
      tk_.call(path, "configure", "-font", font_option(font));
    }
    if (!e.foreground.empty()) tk_.call(path, "configure", "-foreground", e.foreground);
    if (!e.background.empty()) tk_.call(path, "configure", "-background", e.background);
  };
  switch (e.kind) {
    case ElementKind::Text:
      tk_.call("label", w, "-text", e.text, "-anchor", "w", "-justify", "left");
      style(w);
      pack(w);
      if (!e.key.empty()) window_.captions[e.key] = w;
      break;
    case ElementKind::Separator:
      tk_.call("ttk::separator", w, "-orient", "horizontal");
      tk_.call("grid", "columnconfigure", parent, column, "-weight", 1);
      tk_.call("grid", w, "-row", 0, "-column", column, "-sticky", "ew", "-pady", 4);
      break;
    case ElementKind::Button:
    case ElementKind::BrowseFiles:
    case ElementKind::SaveAs:
      button(e, w);
      style(w);
      if (!e.background.empty()) tk_.call(w, "configure", "-activebackground", e.background);
      if (!e.foreground.empty()) tk_.call(w, "configure", "-activeforeground", e.foreground);
      pack(w);
      break;
    case ElementKind::Input: {
      const int width = e.width > 0 ? e.width : 40;
      tk_.call("entry", w, "-width", width);
      style(w);
      place(w, e.expand_x ? "ew" : "w");
      busy_.add_control(w);
      select_all_on_ctrl_a(w);
      if (e.min_width > 0) shrinkables_.push_back({w, false, width, 0, e.min_width, 0});
      window_.inputs[e.key] = {e.kind, w, {}, false};
      if (window_.first_focus.empty()) window_.first_focus = w;
      break;
    }
    case ElementKind::Hidden:
      // Never placed: the value lives in the form.
      if (!e.hotkey.empty()) hotkeys_.emplace_back(e.hotkey, e.key);
      window_.inputs[e.key] = {e.kind, {}, {}, e.enable_events};
      if (e.accepts_drops) window_.drop_key = e.key;
      break;
    case ElementKind::Multiline: {
      tk_.call("frame", w);
      report_box(e, w);
      style(w + ".text");
      pack(w);
      break;
    }
  }
}

// The script of a key binding that raises `key`'s event. A binding's
// script goes through "%" substitution: "%" is doubled.
static std::string event_script(const std::string& key) {
  Tcl_Obj* words = list(EVENT_COMMAND, key);
  Tcl_IncrRefCount(words);
  std::string script = text_of(words);
  Tcl_DecrRefCount(words);
  for (std::size_t pos = 0; (pos = script.find('%', pos)) != std::string::npos; pos += 2) script.insert(pos, 1, '%');
  return script;
}

void Builder::button(const Element& e, const std::string& w) {
  Tcl_Obj* command = e.kind == ElementKind::Button ? list(EVENT_COMMAND, e.key) : dialogs_.command_for(e);
  tk_.call("button", w, "-text", e.text, "-command", command);
  busy_.add_control(w);
  if (!e.key.empty()) window_.captions[e.key] = w;
  if (e.bind_return_key) {
    // Drawn as the default button. The binding is on the window's own tag:
    // every element of the main window but the report box (whose tags leave
    // it out) passes Return on to it.
    tk_.call(w, "configure", "-default", "active");
    const std::string script = event_script(e.key);
    for (const char* key : {"<Return>", "<KP_Enter>"}) tk_.call("bind", ".", key, script);
  }
  if (e.mnemonic != 0) {
    // The caption's letter underlined (Tk counts characters); Alt with the
    // letter in either case, on the window and on the report box, whose
    // tags leave the window's bindings out.
    const char lower = static_cast<char>(e.mnemonic | 0x20), upper = static_cast<char>(lower & ~0x20);
    std::size_t chars = 0;
    for (std::size_t i = 0; i < e.text.size(); ++i) {
      const char c = e.text[i];
      if ((c | 0x20) == lower) {
        tk_.call(w, "configure", "-underline", static_cast<int>(chars));
        break;
      }
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    }
    const std::string script = event_script(e.key);
    std::vector<std::string> targets = {"."};
    for (const auto& [key, input] : window_.inputs)
      if (input.kind == ElementKind::Multiline) targets.push_back(input.path);
    for (const std::string& target : targets)
      for (char letter : {lower, upper})
        tk_.call("bind", target, std::string("<Alt-") + letter + ">", script + "; break");
  }
  if (!e.tooltip.empty()) tooltips_.attach(w, e.tooltip);
  if (!e.hotkey.empty()) hotkeys_.emplace_back(e.hotkey, e.key);
}

// A hotkey raises its event on the window and in the report box, whose tags
// leave the window's bindings out; bound once every element is there.
void Builder::bind_hotkeys() {
  for (const auto& [key, event] : hotkeys_) {
    const std::string script = event_script(event) + "; break";
    tk_.call("bind", ".", "<Key-" + key + ">", script);
    for (const auto& [name, input] : window_.inputs)
      if (input.kind == ElementKind::Multiline) tk_.call("bind", input.path, "<Key-" + key + ">", script);
  }
}

void Builder::report_box(const Element& e, const std::string& w) {
  std::string text = w + ".text";
  std::string xbar = w + ".xbar";
  std::string ybar = w + ".ybar";
  const int width = e.width > 0 ? e.width : 80;
  const int height = e.height > 0 ? e.height : 8;
  tk_.call("text", text, "-width", width, "-height", height, "-wrap", "none", "-undo", 0, "-xscrollcommand",
           list(xbar, "set"), "-yscrollcommand", list(ybar, "set"));
  tk_.call("scrollbar", xbar, "-orient", "horizontal", "-takefocus", 0, "-command", list(text, "xview"));
  tk_.call("scrollbar", ybar, "-orient", "vertical", "-takefocus", 0, "-command", list(text, "yview"));
  tk_.call("grid", text, "-row", 0, "-column", 0, "-sticky", "nsew");
  tk_.call("grid", ybar, "-row", 0, "-column", 1, "-sticky", "ns");
  tk_.call("grid", xbar, "-row", 1, "-column", 0, "-sticky", "ew");
  tk_.call("grid", "columnconfigure", w, 0, "-weight", 1);
  tk_.call("grid", "rowconfigure", w, 0, "-weight", 1);
  // Return and other keys reach the window's own bindings only from
  // outside the box: inside it Return just breaks the line.
  tk_.call("bindtags", text, list(text, "Text", "all"));
  select_all_on_ctrl_a(text);
  busy_.add_control(text);
  window_.inputs[e.key] = {e.kind, text, {}, e.enable_events};
  if (e.min_width > 0 || e.min_height > 0) {
    shrinkables_.push_back({text, true, width, height, e.min_width > 0 ? e.min_width : width,
                            e.min_height > 0 ? e.min_height : height});
  }
  if (window_.first_focus.empty()) window_.first_focus = text;
}

}  // namespace

Window build_window(Session& tk, BusyState& busy, FileDialogs& dialogs, Tooltips& tooltips, std::string_view title,
                    const std::vector<Row>& rows) {
  return Builder(tk, busy, dialogs, tooltips).build(title, rows);
}

}  // namespace tallyfold::app::tk
