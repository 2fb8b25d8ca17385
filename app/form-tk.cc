// The Form on Tcl/Tk 8.6. Every Tcl command is built as a list of words
// (Tcl_EvalObjv); user text never becomes part of a script, so a path with
// braces, brackets, "$", quotes or blanks goes through untouched.
//
// The report box raises its event on user edits only: its widget command is
// renamed and replaced by a proxy that forwards every call and queues the
// event, with the text the change inserted, when an insert, delete or
// replace changed the text. The program writes through the renamed command,
// which raises nothing.
//
// Tk's own dialogs speak Japanese through a message catalogue compiled into
// the program; files dropped onto the window arrive through tkdnd when that
// package is available.

#include <tcl.h>
#include <tk.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <set>
#include <stdexcept>

#include "app/form.hpp"
#include "app/path_input.hpp"
#include "app/tcl_setup.hpp"
#include "app/tk_ja_msg.hpp"
#include "engine/file_io.hpp"

namespace tallyfold::app {

namespace {

// Tcl keeps text in its own form of UTF-8 (NUL as C0 80, characters beyond
// U+FFFF as surrogate pairs); text crosses into and out of Tcl through its
// "utf-8" encoding so that such characters in a path survive the trip.
Tcl_Encoding utf8_encoding = nullptr;

Tcl_Obj* obj(std::string_view s) {
  Tcl_DString ds;
  Tcl_ExternalToUtfDString(utf8_encoding, s.data(), static_cast<int>(s.size()), &ds);
  Tcl_Obj* o = Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
  Tcl_DStringFree(&ds);
  return o;
}
Tcl_Obj* obj(const std::string& s) { return obj(std::string_view(s)); }
Tcl_Obj* obj(const char* s) { return obj(std::string_view(s)); }
Tcl_Obj* obj(int i) { return Tcl_NewIntObj(i); }
Tcl_Obj* obj(Tcl_Obj* o) { return o; }

/// A Tcl list of the words, for options that take a script or a list.
template <class... A>
Tcl_Obj* list(const A&... words) {
  Tcl_Obj* items[] = {obj(words)...};
  return Tcl_NewListObj(static_cast<int>(sizeof...(A)), items);
}

std::string_view view(Tcl_Obj* o) {
  int len = 0;
  const char* s = Tcl_GetStringFromObj(o, &len);
  return {s, static_cast<std::size_t>(len)};
}

// The text of a Tcl value as standard UTF-8.
std::string text_of(Tcl_Obj* o) {
  std::string_view internal = view(o);
  Tcl_DString ds;
  Tcl_UtfToExternalDString(utf8_encoding, internal.data(), static_cast<int>(internal.size()), &ds);
  std::string out(Tcl_DStringValue(&ds), static_cast<std::size_t>(Tcl_DStringLength(&ds)));
  Tcl_DStringFree(&ds);
  return out;
}

struct InterpDeleter {
  void operator()(Tcl_Interp* interp) const {
    if (!Tcl_InterpDeleted(interp)) Tcl_DeleteInterp(interp);
  }
};

// A Tk font description as a list: family size ?bold?.
Tcl_Obj* font_option(const Font& font, const std::string& default_family) {
  Tcl_Obj* font_list = Tcl_NewListObj(0, nullptr);
  Tcl_ListObjAppendElement(nullptr, font_list, obj(font.family.empty() ? default_family : font.family));
  Tcl_ListObjAppendElement(nullptr, font_list, obj(font.size > 0 ? font.size : 10));
  if (font.bold) Tcl_ListObjAppendElement(nullptr, font_list, obj("bold"));
  return font_list;
}

class TkForm;

// The report box's proxy command: the widget path's command, forwarding to
// the renamed Tk command.
struct TextProxy {
  TkForm* form;
  std::string inner;  // the renamed widget command
  std::string key;
};

struct InputWidget {
  ElementKind kind;
  std::string path;   // widget path (for a Multiline: its Tk command's new name)
  std::string value;  // Hidden inputs keep their value here
  bool enable_events = false;
};

struct Dialog {
  ElementKind kind;
  std::string target;
  std::vector<FileType> file_types;
  bool multiple = false;
};

// An event waiting to be read, with the texts its edits inserted.
struct Pending {
  std::string name;
  std::vector<std::string> inserted;
};

// An input that may shrink: its widget command and its full and minimum
// size in characters and lines.
struct Shrinkable {
  std::string path;
  bool multiline;
  int width, height, min_width, min_height;
};

class TkForm final : public Form {
 public:
  TkForm(std::string_view title, const std::vector<Row>& rows);
  ~TkForm() override;

  Event read() override;
  void update(std::string_view key, std::string_view text) override;
  void popup_error(std::string_view text) override { popup(ERROR_TITLE, text, false); }
  void popup_ok(std::string_view title, std::string_view text, bool keep_on_top) override {
    popup(title, text, keep_on_top);
  }
  void close() override;
  void set_busy(bool busy) override;

  void push_event(std::string_view name, bool coalesce, std::string inserted = {});
  bool drop_files(Tcl_Obj* files);
  int text_proxy(TextProxy& proxy, int objc, Tcl_Obj* const objv[]);
  void run_dialog(std::size_t index);
  void tooltip(std::string_view widget, std::string_view what);

 private:
  template <class... A>
  std::string call(const A&... args) {
    Tcl_Obj* words[] = {obj(args)...};
    return eval(static_cast<int>(sizeof...(A)), words);
  }
  std::string eval(int objc, Tcl_Obj* const objv[]);
  bool alive() const { return interp_ && !closed_ && Tk_MainWindow(interp_.get()) != nullptr; }
  void build(std::string_view title, const std::vector<Row>& rows);
  void build_element(const Element& e, const std::string& parent, std::size_t index);
  void load_japanese_catalogue();
  void accept_drops();
  void fit_minimum_size();
  void set_state(const std::string& widget, bool enabled);
  std::string current_value(const InputWidget& w);
  void popup(std::string_view title, std::string_view text, bool keep_on_top);
  void log_popup(std::string_view title, std::string_view text);

  std::unique_ptr<Tcl_Interp, InterpDeleter> interp_;
  std::string default_family_;
  std::set<std::string, std::less<>> families_;
  std::map<std::string, InputWidget, std::less<>> inputs_;
  std::map<std::string, std::string, std::less<>> captions_;  // key -> label/button path
  std::vector<std::unique_ptr<TextProxy>> proxies_;
  std::vector<Dialog> dialogs_;
  std::map<std::string, std::string, std::less<>> tooltips_;  // widget path -> text
  std::string tooltip_after_;
  std::deque<Pending> events_;
  std::string first_focus_;
  std::vector<Shrinkable> shrinkables_;
  std::vector<std::string> controls_;  // buttons and inputs, locked while busy
  std::string drop_key_;               // the Hidden input that takes dropped files
  int popups_shown_ = 0;
  bool closed_ = false;
  bool busy_ = false;
  bool row_is_tall_ = false;  // while building: the row holds an element that grows in height
};

int event_cmd(ClientData data, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  if (objc == 2) static_cast<TkForm*>(data)->push_event(text_of(objv[1]), false);
  return TCL_OK;
}

int proxy_cmd(ClientData data, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  auto* proxy = static_cast<TextProxy*>(data);
  return proxy->form->text_proxy(*proxy, objc, objv);
}

int dialog_cmd(ClientData data, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  int index = 0;
  if (objc == 2 && Tcl_GetIntFromObj(nullptr, objv[1], &index) == TCL_OK && index >= 0) {
    static_cast<TkForm*>(data)->run_dialog(static_cast<std::size_t>(index));
  }
  return TCL_OK;
}

int drop_cmd(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  // ::tallyfold::drop FILES; tkdnd takes the result as the drop's action.
  bool taken = objc == 2 && static_cast<TkForm*>(data)->drop_files(objv[1]);
  Tcl_SetObjResult(interp, obj(taken ? "copy" : "refuse_drop"));
  return TCL_OK;
}

int tooltip_cmd(ClientData data, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  // ::tallyfold::tooltip enter|leave|show WIDGET
  if (objc != 3) return TCL_OK;
  static_cast<TkForm*>(data)->tooltip(text_of(objv[2]), text_of(objv[1]));
  return TCL_OK;
}

TkForm::TkForm(std::string_view title, const std::vector<Row>& rows) {
  Tcl_FindExecutable(nullptr);
  if (utf8_encoding == nullptr) utf8_encoding = Tcl_GetEncoding(nullptr, "utf-8");
  interp_.reset(Tcl_CreateInterp());
  prepare_tcl(interp_.get());
  if (Tcl_Init(interp_.get()) != TCL_OK || Tk_Init(interp_.get()) != TCL_OK) {
    throw std::runtime_error(std::string("cannot start Tk: ") + Tcl_GetStringResult(interp_.get()));
  }
  Tcl_CreateObjCommand(interp_.get(), "::tallyfold::event", event_cmd, this, nullptr);
  Tcl_CreateObjCommand(interp_.get(), "::tallyfold::dialog", dialog_cmd, this, nullptr);
  Tcl_CreateObjCommand(interp_.get(), "::tallyfold::tooltip", tooltip_cmd, this, nullptr);
  Tcl_CreateObjCommand(interp_.get(), "::tallyfold::drop", drop_cmd, this, nullptr);
  load_japanese_catalogue();
  build(title, rows);
  if (!drop_key_.empty()) accept_drops();
}

void TkForm::load_japanese_catalogue() {
  // Tk ships no Japanese messages; its dialogs look theirs up through
  // msgcat at the time they open. The catalogue is the program's own
  // constant text. Without it the dialogs speak English and work the same.
  try {
    call("package", "require", "msgcat");
    call("::msgcat::mclocale", "ja");
  } catch (const std::runtime_error&) {
    return;
  }
  Tcl_EvalEx(interp_.get(), TK_JA_MSG.data(), static_cast<int>(TK_JA_MSG.size()), TCL_EVAL_GLOBAL);
  Tcl_ResetResult(interp_.get());
}

void TkForm::accept_drops() {
  // The one place that loads the drag-and-drop package. Where it is missing
  // (or refuses to start) the window simply takes no drops.
  // On X11 only the widget under the pointer is asked, so the window and
  // every widget in it take the drop.
  try {
    call("package", "require", "tkdnd");
    std::vector<std::string> widgets = {"."};
    for (std::size_t i = 0; i < widgets.size(); ++i) {
      call("tkdnd::drop_target", "register", widgets[i], list("DND_Files"));
      call("bind", widgets[i], "<<Drop:DND_Files>>", list("::tallyfold::drop", "%D"));
      call("winfo", "children", widgets[i]);
      int n = 0;
      Tcl_Obj** items = nullptr;
      if (Tcl_ListObjGetElements(nullptr, Tcl_GetObjResult(interp_.get()), &n, &items) == TCL_OK) {
        for (int c = 0; c < n; ++c) widgets.push_back(text_of(items[c]));
      }
    }
  } catch (const std::runtime_error&) {
    Tcl_ResetResult(interp_.get());
  }
}

bool TkForm::drop_files(Tcl_Obj* files) {
  auto it = inputs_.find(drop_key_);
  if (busy_ || it == inputs_.end()) return false;
  int n = 0;
  Tcl_Obj** items = nullptr;
  if (Tcl_ListObjGetElements(nullptr, files, &n, &items) != TCL_OK || n == 0) return false;
  std::string joined;
  for (int i = 0; i < n; ++i) {
    if (i > 0) joined += '\n';
    joined += dropped_path(text_of(items[i]));
  }
  it->second.value = std::move(joined);
  push_event(drop_key_, false);
  return true;
}

TkForm::~TkForm() {
  close();
  interp_.reset();
}

std::string TkForm::eval(int objc, Tcl_Obj* const objv[]) {
  for (int i = 0; i < objc; ++i) Tcl_IncrRefCount(objv[i]);
  int rc = Tcl_EvalObjv(interp_.get(), objc, objv, TCL_EVAL_GLOBAL);
  for (int i = 0; i < objc; ++i) Tcl_DecrRefCount(objv[i]);
  std::string result = text_of(Tcl_GetObjResult(interp_.get()));
  if (rc != TCL_OK) throw std::runtime_error(result);
  return result;
}

void TkForm::build(std::string_view title, const std::vector<Row>& rows) {
  // Built unseen, so that measuring the minimum size shows nothing.
  call("wm", "withdraw", ".");
  call("wm", "title", ".", title);
  call("wm", "protocol", ".", "WM_DELETE_WINDOW", list("::tallyfold::event", WIN_CLOSED));
  default_family_ = call("font", "actual", "TkDefaultFont", "-family");
  {
    call("font", "families");
    int n = 0;
    Tcl_Obj** items = nullptr;
    Tcl_Obj* all = Tcl_GetObjResult(interp_.get());
    if (Tcl_ListObjGetElements(nullptr, all, &n, &items) == TCL_OK) {
      for (int i = 0; i < n; ++i) families_.emplace(text_of(items[i]));
    }
  }
  // One grid column of rows; a row with an element that grows in height
  // takes the window's extra height, the others keep their own.
  call("grid", "columnconfigure", ".", 0, "-weight", 1);
  int shown_rows = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string row = ".r" + std::to_string(r);
    bool shown = false, tall = false;
    for (const Element& e : rows[r]) {
      shown = shown || e.kind != ElementKind::Hidden;
      tall = tall || e.expand_y;
    }
    call("frame", row);
    call("grid", "anchor", row, "w");
    row_is_tall_ = tall;
    for (std::size_t i = 0; i < rows[r].size(); ++i) build_element(rows[r][i], row, i);
    if (!shown) continue;
    call("grid", row, "-row", shown_rows, "-column", 0, "-sticky", tall ? "nsew" : "ew", "-padx", 10, "-pady", 3);
    if (tall) call("grid", "rowconfigure", ".", shown_rows, "-weight", 1);
    ++shown_rows;
  }
  fit_minimum_size();
  call("wm", "deiconify", ".");
  if (!first_focus_.empty()) call("focus", first_focus_);
}

void TkForm::fit_minimum_size() {
  // The window's request with every input at its minimum size is the
  // smallest window in which every element is still whole.
  auto resize = [&](const Shrinkable& s, int width, int height) {
    if (s.multiline) {
      call(s.path, "configure", "-width", width, "-height", height);
    } else {
      call(s.path, "configure", "-width", width);
    }
  };
  for (const Shrinkable& s : shrinkables_) resize(s, s.min_width, s.min_height);
  call("update", "idletasks");
  int width = std::atoi(call("winfo", "reqwidth", ".").c_str());
  int height = std::atoi(call("winfo", "reqheight", ".").c_str());
  call("wm", "minsize", ".", width, height);
  for (const Shrinkable& s : shrinkables_) resize(s, s.width, s.height);
}

void TkForm::build_element(const Element& e, const std::string& parent, std::size_t index) {
  std::string w = parent + ".e" + std::to_string(index);
  const int column = static_cast<int>(index);
  // Elements stand side by side in the row's grid; one that stretches takes
  // the row's extra width (and loses width first when the window shrinks),
  // the others keep their size. A button beside a tall box stays at the top.
  auto place = [&](const std::string& path, const char* sticky) {
    if (e.expand_x) call("grid", "columnconfigure", parent, column, "-weight", 1);
    if (e.expand_y) call("grid", "rowconfigure", parent, 0, "-weight", 1);
    call("grid", path, "-row", 0, "-column", column, "-sticky", sticky, "-padx", 2);
  };
  auto pack = [&](const std::string& path) {
    place(path, e.expand_x ? (e.expand_y ? "nsew" : "ew") : row_is_tall_ ? "nw" : "w");
  };
  auto style = [&](const std::string& path) {
    if (e.font.size > 0 || !e.font.family.empty() || e.font.bold) {
      // A face the system lacks gives way to the default sans-serif face.
      Font font = e.font;
      if (!families_.contains(font.family)) font.family.clear();
      call(path, "configure", "-font", font_option(font, default_family_));
    }
    if (!e.foreground.empty()) call(path, "configure", "-foreground", e.foreground);
    if (!e.background.empty()) call(path, "configure", "-background", e.background);
  };
  switch (e.kind) {
    case ElementKind::Text:
      call("label", w, "-text", e.text, "-anchor", "w", "-justify", "left");
      style(w);
      pack(w);
      if (!e.key.empty()) captions_[e.key] = w;
      break;
    case ElementKind::Separator:
      call("ttk::separator", w, "-orient", "horizontal");
      call("grid", "columnconfigure", parent, column, "-weight", 1);
      call("grid", w, "-row", 0, "-column", column, "-sticky", "ew", "-pady", 4);
      break;
    case ElementKind::Button:
    case ElementKind::BrowseFiles:
    case ElementKind::SaveAs: {
      Tcl_Obj* command;
      if (e.kind == ElementKind::Button) {
        command = list("::tallyfold::event", e.key.empty() ? e.text : e.key);
      } else {
        dialogs_.push_back({e.kind, e.target, e.file_types, e.multiple});
        command = list("::tallyfold::dialog", static_cast<int>(dialogs_.size() - 1));
      }
      call("button", w, "-text", e.text, "-command", command);
      controls_.push_back(w);
      // The button Return presses is drawn as the default one.
      if (e.bind_return_key) call(w, "configure", "-default", "active");
      style(w);
      if (!e.background.empty()) call(w, "configure", "-activebackground", e.background);
      if (!e.foreground.empty()) call(w, "configure", "-activeforeground", e.foreground);
      pack(w);
      if (!e.key.empty()) captions_[e.key] = w;
      if (e.bind_return_key) {
        // On the window's own tag: every element of the main window but the
        // report box (whose tags leave it out) passes Return on to it.
        // A binding's script goes through "%" substitution: "%" is doubled.
        Tcl_Obj* words = list("::tallyfold::event", e.key.empty() ? e.text : e.key);
        Tcl_IncrRefCount(words);
        std::string script = text_of(words);
        Tcl_DecrRefCount(words);
        for (std::size_t pos = 0; (pos = script.find('%', pos)) != std::string::npos; pos += 2) {
          script.insert(pos, 1, '%');
        }
        for (const char* key : {"<Return>", "<KP_Enter>"}) call("bind", ".", key, script);
      }
      if (!e.tooltip.empty()) {
        tooltips_[w] = e.tooltip;
        call("bind", w, "<Enter>", list("::tallyfold::tooltip", "enter", "%W"));
        call("bind", w, "<Leave>", list("::tallyfold::tooltip", "leave", "%W"));
        call("bind", w, "<ButtonPress>", list("::tallyfold::tooltip", "leave", "%W"));
      }
      break;
    }
    case ElementKind::Input: {
      const int width = e.width > 0 ? e.width : 40;
      call("entry", w, "-width", width);
      style(w);
      place(w, e.expand_x ? "ew" : "w");
      controls_.push_back(w);
      if (e.min_width > 0) shrinkables_.push_back({w, false, width, 0, e.min_width, 0});
      inputs_[e.key] = {e.kind, w, {}, false};
      if (first_focus_.empty()) first_focus_ = w;
      break;
    }
    case ElementKind::Hidden:
      // Never placed: the value lives in the form.
      inputs_[e.key] = {e.kind, {}, {}, e.enable_events};
      if (e.accepts_drops) drop_key_ = e.key;
      break;
    case ElementKind::Multiline: {
      call("frame", w);
      std::string text = w + ".text";
      std::string xbar = w + ".xbar";
      std::string ybar = w + ".ybar";
      const int width = e.width > 0 ? e.width : 80;
      const int height = e.height > 0 ? e.height : 8;
      call("text", text, "-width", width, "-height", height, "-wrap", "none", "-undo", 0, "-xscrollcommand",
           list(xbar, "set"), "-yscrollcommand", list(ybar, "set"));
      style(text);
      call("scrollbar", xbar, "-orient", "horizontal", "-takefocus", 0, "-command", list(text, "xview"));
      call("scrollbar", ybar, "-orient", "vertical", "-takefocus", 0, "-command", list(text, "yview"));
      call("grid", text, "-row", 0, "-column", 0, "-sticky", "nsew");
      call("grid", ybar, "-row", 0, "-column", 1, "-sticky", "ns");
      call("grid", xbar, "-row", 1, "-column", 0, "-sticky", "ew");
      call("grid", "columnconfigure", w, 0, "-weight", 1);
      call("grid", "rowconfigure", w, 0, "-weight", 1);
      pack(w);
      // Return and other keys reach the window's own bindings only from
      // outside the box: inside it Return just breaks the line.
      call("bindtags", text, list(text, "Text", "all"));
      std::string inner = text + ".tk";
      call("rename", text, inner);
      auto proxy = std::make_unique<TextProxy>(TextProxy{this, inner, e.key});
      Tcl_CreateObjCommand(interp_.get(), text.c_str(), proxy_cmd, proxy.get(), nullptr);
      proxies_.push_back(std::move(proxy));
      inputs_[e.key] = {e.kind, inner, {}, e.enable_events};
      controls_.push_back(inner);
      if (e.min_width > 0 || e.min_height > 0) {
        shrinkables_.push_back({inner, true, width, height, e.min_width > 0 ? e.min_width : width,
                                e.min_height > 0 ? e.min_height : height});
      }
      if (first_focus_.empty()) first_focus_ = text;
      break;
    }
  }
}

void TkForm::push_event(std::string_view name, bool coalesce, std::string inserted) {
  // Whatever arrives while the window is busy is dropped.
  if (busy_) return;
  if (!coalesce || events_.empty() || events_.back().name != name) events_.push_back({std::string(name), {}});
  if (coalesce) events_.back().inserted.push_back(std::move(inserted));
}

int TkForm::text_proxy(TextProxy& proxy, int objc, Tcl_Obj* const objv[]) {
  std::vector<Tcl_Obj*> words(objv, objv + objc);
  Tcl_Obj* inner = obj(proxy.inner);
  Tcl_IncrRefCount(inner);
  words[0] = inner;
  bool edits = false;
  if (objc >= 2) {
    std::string_view sub = view(objv[1]);
    edits = sub == "insert" || sub == "delete" || sub == "replace" ||
            (sub == "edit" && objc >= 3 && (view(objv[2]) == "undo" || view(objv[2]) == "redo"));
  }
  std::string before;
  std::string inserted;  // insert INDEX CHARS ?TAGS CHARS ...?; replace FROM TO CHARS ...
  if (edits) {
    before = call(proxy.inner, "get", "1.0", "end-1c");
    std::string_view sub = view(objv[1]);
    int first = sub == "insert" ? 3 : sub == "replace" ? 4 : objc;
    for (int i = first; i < objc; i += 2) inserted += text_of(objv[i]);
  }
  int rc = Tcl_EvalObjv(interp_.get(), objc, words.data(), 0);
  Tcl_DecrRefCount(inner);
  if (rc == TCL_OK && edits) {
    Tcl_Obj* result = Tcl_GetObjResult(interp_.get());
    Tcl_IncrRefCount(result);
    std::string after = call(proxy.inner, "get", "1.0", "end-1c");
    Tcl_SetObjResult(interp_.get(), result);
    Tcl_DecrRefCount(result);
    auto it = inputs_.find(proxy.key);
    if (after != before && it != inputs_.end() && it->second.enable_events) {
      push_event(proxy.key, true, std::move(inserted));
    }
  }
  return rc;
}

void TkForm::run_dialog(std::size_t index) {
  if (index >= dialogs_.size()) return;
  const Dialog& d = dialogs_[index];
  Tcl_Obj* types = Tcl_NewListObj(0, nullptr);
  for (const FileType& t : d.file_types) {
    Tcl_Obj* exts = Tcl_NewListObj(0, nullptr);
    for (const std::string& x : t.extensions) Tcl_ListObjAppendElement(nullptr, exts, obj(x));
    Tcl_ListObjAppendElement(nullptr, types, list(t.name, exts));
  }
  if (d.kind == ElementKind::BrowseFiles) {
    call("tk_getOpenFile", "-parent", ".", "-filetypes", types, "-multiple", d.multiple ? 1 : 0);
    Tcl_Obj* result = Tcl_GetObjResult(interp_.get());
    std::vector<std::string> chosen;
    if (d.multiple) {
      int n = 0;
      Tcl_Obj** items = nullptr;
      if (Tcl_ListObjGetElements(nullptr, result, &n, &items) == TCL_OK) {
        for (int i = 0; i < n; ++i) chosen.emplace_back(text_of(items[i]));
      }
    } else if (!view(result).empty()) {
      chosen.emplace_back(text_of(result));
    }
    if (chosen.empty()) return;  // cancelled: nothing changes
    // One path per line: a chosen name may hold "," ";" or "|".
    std::string joined;
    for (const std::string& p : chosen) {
      if (!joined.empty()) joined += '\n';
      joined += p;
    }
    auto it = inputs_.find(d.target);
    if (it == inputs_.end()) return;
    if (it->second.kind == ElementKind::Hidden) {
      it->second.value = joined;
      if (it->second.enable_events) push_event(d.target, false);
    } else {
      update(d.target, joined);
    }
  } else {
    std::string chosen = call("tk_getSaveFile", "-parent", ".", "-filetypes", types);
    if (!chosen.empty()) update(d.target, chosen);
  }
}

void TkForm::tooltip(std::string_view widget, std::string_view what) {
  const std::string tip = ".tallyfold_tooltip";
  if (what != "show") {
    if (!tooltip_after_.empty()) call("after", "cancel", tooltip_after_);
    tooltip_after_.clear();
    if (call("winfo", "exists", tip) == "1") call("destroy", tip);
    // Shown after a short rest of the pointer.
    if (what == "enter") tooltip_after_ = call("after", 500, list("::tallyfold::tooltip", "show", widget));
    return;
  }
  tooltip_after_.clear();
  auto it = tooltips_.find(widget);
  if (it == tooltips_.end() || call("winfo", "exists", tip) == "1") return;
  call("toplevel", tip, "-background", "#333333", "-borderwidth", 1);
  call("wm", "overrideredirect", tip, 1);
  call("label", tip + ".text", "-text", it->second, "-background", "#FFFFE0", "-foreground", "#000000",
       "-padx", 6, "-pady", 3);
  call("pack", tip + ".text");
  int x = std::atoi(call("winfo", "pointerx", ".").c_str()) + 12;
  int y = std::atoi(call("winfo", "pointery", ".").c_str()) + 18;
  call("wm", "geometry", tip, "+" + std::to_string(x) + "+" + std::to_string(y));
  call("raise", tip);
}

Event TkForm::read() {
  while (events_.empty()) {
    if (!alive()) {
      closed_ = true;
      return {std::string(WIN_CLOSED), {}, {}};
    }
    Tcl_DoOneEvent(TCL_ALL_EVENTS);
  }
  Event ev{std::move(events_.front().name), {}, std::move(events_.front().inserted)};
  events_.pop_front();
  if (alive()) {
    for (const auto& [key, w] : inputs_) ev.values[key] = current_value(w);
  }
  return ev;
}

std::string TkForm::current_value(const InputWidget& w) {
  switch (w.kind) {
    case ElementKind::Input: return call(w.path, "get");
    case ElementKind::Multiline: return call(w.path, "get", "1.0", "end-1c");
    default: return w.value;
  }
}

void TkForm::update(std::string_view key, std::string_view text) {
  if (!alive()) return;
  auto it = inputs_.find(key);
  if (it != inputs_.end()) {
    InputWidget& w = it->second;
    switch (w.kind) {
      case ElementKind::Input:
        if (busy_) set_state(w.path, true);
        call(w.path, "delete", 0, "end");
        call(w.path, "insert", 0, text);
        if (busy_) set_state(w.path, false);
        return;
      case ElementKind::Multiline:
        if (busy_) set_state(w.path, true);
        call(w.path, "delete", "1.0", "end");
        call(w.path, "insert", "1.0", text);
        if (busy_) set_state(w.path, false);
        return;
      default:
        w.value = std::string(text);
        return;
    }
  }
  auto c = captions_.find(key);
  if (c != captions_.end()) call(c->second, "configure", "-text", text);
}

void TkForm::log_popup(std::string_view title, std::string_view text) {
  // Test hook: with TALLYFOLD_POPUP_LOG_DIR set, each popup's title and text
  // are also written to popup-NNN.txt there, for the end-to-end test.
  const char* dir = std::getenv("TALLYFOLD_POPUP_LOG_DIR");
  if (dir == nullptr || *dir == '\0') return;
  char name[32];
  std::snprintf(name, sizeof name, "/popup-%03d.txt", popups_shown_);
  try {
    engine::write_file(std::string(dir) + name, std::string(title) + "\n" + std::string(text));
  } catch (const std::exception&) {
  }
}

void TkForm::popup(std::string_view title, std::string_view text, bool keep_on_top) {
  if (!alive()) return;
  ++popups_shown_;
  const std::string p = ".tallyfold_popup" + std::to_string(popups_shown_);
  std::string old_focus = call("focus");
  call("toplevel", p, "-class", "Dialog");
  call("wm", "withdraw", p);
  call("wm", "title", p, title);
  call("wm", "transient", p, ".");
  if (keep_on_top) call("wm", "attributes", p, "-topmost", 1);
  call("label", p + ".msg", "-text", text, "-justify", "left", "-anchor", "w", "-wraplength", 720);
  call("pack", p + ".msg", "-side", "top", "-fill", "both", "-expand", 1, "-padx", 18, "-pady", 14);
  call("button", p + ".ok", "-text", OK_CAPTION, "-width", 8, "-command", list("destroy", p));
  call("pack", p + ".ok", "-side", "top", "-pady", 10);
  for (const char* key : {"<Return>", "<KP_Enter>", "<Escape>"}) {
    call("bind", p, key, list("destroy", p));
  }
  // Centred over the main window.
  call("update", "idletasks");
  auto num = [&](std::string_view what, const std::string& w) { return std::atoi(call("winfo", what, w).c_str()); };
  int x = num("rootx", ".") + (num("width", ".") - num("reqwidth", p)) / 2;
  int y = num("rooty", ".") + (num("height", ".") - num("reqheight", p)) / 3;
  call("wm", "geometry", p, "+" + std::to_string(x < 0 ? 0 : x) + "+" + std::to_string(y < 0 ? 0 : y));
  call("wm", "deiconify", p);
  call("focus", p + ".ok");
  log_popup(title, text);
  try {
    call("tkwait", "visibility", p);
    call("grab", "set", p);
  } catch (const std::runtime_error&) {
    // Without a grab the popup still works; it is only less modal.
  }
  if (call("winfo", "exists", p) == "1") call("tkwait", "window", p);
  if (alive() && !old_focus.empty() && call("winfo", "exists", old_focus) == "1") call("focus", old_focus);
}

void TkForm::set_state(const std::string& widget, bool enabled) {
  call(widget, "configure", "-state", enabled ? "normal" : "disabled");
}

void TkForm::set_busy(bool busy) {
  if (!alive() || busy == busy_) return;
  // Never throws: it runs from a destructor on the way out of an export.
  try {
    if (busy) {
      busy_ = true;
      for (const std::string& w : controls_) set_state(w, false);
      // A window laid over the main one takes the pointer and shows the
      // busy cursor; the disabled controls take no keys.
      call("tk", "busy", "hold", ".");
      call("update", "idletasks");
      return;
    }
    // What the user did meanwhile is still queued: handle it now, while the
    // controls take nothing and no event is queued, so that it is dropped.
    call("update");
  } catch (const std::runtime_error&) {
  }
  busy_ = false;
  if (!alive()) return;
  try {
    call("tk", "busy", "forget", ".");
  } catch (const std::runtime_error&) {
  }
  for (const std::string& w : controls_) {
    try {
      set_state(w, true);
    } catch (const std::runtime_error&) {
    }
  }
}

void TkForm::close() {
  if (interp_ && !closed_ && Tk_MainWindow(interp_.get()) != nullptr) {
    try {
      call("destroy", ".");
    } catch (const std::runtime_error&) {
    }
  }
  closed_ = true;
}

}  // namespace

std::unique_ptr<Form> open_tk_form(std::string_view title, const std::vector<Row>& rows) {
  return std::make_unique<TkForm>(title, rows);
}

}  // namespace tallyfold::app
