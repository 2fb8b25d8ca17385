// The Form on Tcl/Tk 8.6: the event queue, the inputs' values and the report
// box's edit events. The Tk binding, the layout, the dialogs, drag and drop,
// the popups, the table dialog and the busy state each live in their own
// tk_*.cc file.
//
// The report box raises its event on user edits only: its widget command is
// renamed and replaced by a proxy that forwards every call and queues the
// event, with the text the change inserted, when an insert, delete or
// replace changed the text. The program writes through the renamed command,
// which raises nothing.

#include <tk.h>

#include <deque>

#include "app/form.hpp"
#include "app/tk_binding.hpp"
#include "app/tk_busy.hpp"
#include "app/tk_dialogs.hpp"
#include "app/tk_drops.hpp"
#include "app/tk_job.hpp"
#include "app/tk_layout.hpp"
#include "app/tk_popups.hpp"
#include "app/tk_table_dialog.hpp"

namespace tallyfold::app {

namespace {

using tk::InputWidget;

// An event waiting to be read, with the texts its edits inserted.
struct Pending {
  std::string name;
  std::vector<std::string> inserted;
};

class TkForm final : public Form {
 public:
  TkForm(std::string_view title, const std::vector<Row>& rows);
  ~TkForm() override { close(); }

  Event read() override;
  void update(std::string_view key, std::string_view text) override;
  void popup_error(std::string_view text) override { popup_ok(ERROR_TITLE, text, false); }
  void popup_ok(std::string_view title, std::string_view text, bool keep_on_top) override {
    if (alive()) popups_.show(title, text, keep_on_top);
  }
  void close() override;
  void set_busy(bool busy) override {
    if (alive()) busy_.set(busy);
  }
  void run_job(const std::vector<std::string>& reports, const Job& job) override { jobs_.run(reports, job); }
  std::optional<DialogAnswer> edit_table(const TableDialog& dialog, const DialogCheck& check) override {
    return alive() ? tables_.show(dialog, check) : std::nullopt;
  }

 private:
  bool alive() const { return !closed_ && tk_.alive(); }
  void push_event(std::string_view name, bool coalesce, std::string inserted = {});
  void chosen(const std::string& target, const std::string& paths);
  bool dropped(const std::string& paths);
  void watch_edits(const std::string& key, InputWidget& box);
  int forward_edit(const std::string& key, const std::string& inner, int objc, Tcl_Obj* const objv[]);
  std::string current_value(const InputWidget& w);

  tk::Session tk_;
  tk::BusyState busy_{tk_};
  tk::Popups popups_{tk_};
  tk::Jobs jobs_{tk_};
  tk::TableDialogs tables_{tk_, popups_};
  tk::Tooltips tooltips_{tk_};
  tk::FileDialogs dialogs_{tk_, [this](const std::string& target, const std::string& paths) { chosen(target, paths); }};
  tk::Window window_;
  std::deque<Pending> events_;
  bool closed_ = false;
};

TkForm::TkForm(std::string_view title, const std::vector<Row>& rows) {
  // ::tallyfold::event NAME: a button, the Return key or the window's frame.
  tk_.add_command(tk::EVENT_COMMAND, [this](int objc, Tcl_Obj* const objv[]) {
    if (objc == 2) push_event(tk::text_of(objv[1]), false);
    return TCL_OK;
  });
  tk::load_japanese_catalogue(tk_);
  window_ = tk::build_window(tk_, busy_, dialogs_, tooltips_, title, rows);
  for (auto& [key, input] : window_.inputs) {
    if (input.kind == ElementKind::Multiline) watch_edits(key, input);
  }
  if (!window_.drop_key.empty()) tk::accept_drops(tk_, [this](const std::string& paths) { return dropped(paths); });
}

void TkForm::push_event(std::string_view name, bool coalesce, std::string inserted) {
  // Whatever arrives while the window is busy is dropped.
  if (busy_.on()) return;
  if (!coalesce || events_.empty() || events_.back().name != name) events_.push_back({std::string(name), {}});
  if (coalesce) events_.back().inserted.push_back(std::move(inserted));
}

void TkForm::chosen(const std::string& target, const std::string& paths) {
  auto it = window_.inputs.find(target);
  if (it == window_.inputs.end()) return;
  if (it->second.kind == ElementKind::Hidden) {
    it->second.value = paths;
    if (it->second.enable_events) push_event(target, false);
  } else {
    update(target, paths);
  }
}

bool TkForm::dropped(const std::string& paths) {
  auto it = window_.inputs.find(window_.drop_key);
  if (busy_.on() || it == window_.inputs.end()) return false;
  it->second.value = paths;
  push_event(window_.drop_key, false);
  return true;
}

void TkForm::watch_edits(const std::string& key, InputWidget& box) {
  std::string inner = box.path + ".tk";
  tk_.call("rename", box.path, inner);
  tk_.add_command(box.path, [this, key, inner](int objc, Tcl_Obj* const objv[]) {
    return forward_edit(key, inner, objc, objv);
  });
  box.path = inner;
}

int TkForm::forward_edit(const std::string& key, const std::string& inner, int objc, Tcl_Obj* const objv[]) {
  std::vector<Tcl_Obj*> words(objv, objv + objc);
  Tcl_Obj* inner_obj = tk::obj(inner);
  Tcl_IncrRefCount(inner_obj);
  words[0] = inner_obj;
  bool edits = false;
  if (objc >= 2) {
    std::string_view sub = tk::view(objv[1]);
    edits = sub == "insert" || sub == "delete" || sub == "replace" ||
            (sub == "edit" && objc >= 3 && (tk::view(objv[2]) == "undo" || tk::view(objv[2]) == "redo"));
  }
  std::string before;
  std::string inserted;  // insert INDEX CHARS ?TAGS CHARS ...?; replace FROM TO CHARS ...
  if (edits) {
    before = tk_.call(inner, "get", "1.0", "end-1c");
    std::string_view sub = tk::view(objv[1]);
    int first = sub == "insert" ? 3 : sub == "replace" ? 4 : objc;
    for (int i = first; i < objc; i += 2) inserted += tk::text_of(objv[i]);
  }
  Tcl_Interp* interp = tk_.interp();
  int rc = Tcl_EvalObjv(interp, objc, words.data(), 0);
  Tcl_DecrRefCount(inner_obj);
  if (rc == TCL_OK && edits) {
    Tcl_Obj* result = Tcl_GetObjResult(interp);
    Tcl_IncrRefCount(result);
    std::string after = tk_.call(inner, "get", "1.0", "end-1c");
    Tcl_SetObjResult(interp, result);
    Tcl_DecrRefCount(result);
    auto it = window_.inputs.find(key);
    if (after != before && it != window_.inputs.end() && it->second.enable_events) {
      push_event(key, true, std::move(inserted));
    }
  }
  return rc;
}

Event TkForm::read() {
  while (events_.empty()) {
    if (!alive()) {
      closed_ = true;
      return {std::string(WIN_CLOSED), {}, {}};
    }
    Tcl_DoOneEvent(TCL_ALL_EVENTS);
    tk_.rethrow_failure();
  }
  Event ev{std::move(events_.front().name), {}, std::move(events_.front().inserted)};
  events_.pop_front();
  if (alive()) {
    for (const auto& [key, w] : window_.inputs) ev.values[key] = current_value(w);
  }
  return ev;
}

std::string TkForm::current_value(const InputWidget& w) {
  switch (w.kind) {
    case ElementKind::Input: return tk_.call(w.path, "get");
    case ElementKind::Multiline: return tk_.call(w.path, "get", "1.0", "end-1c");
    default: return w.value;
  }
}

void TkForm::update(std::string_view key, std::string_view text) {
  if (!alive()) return;
  auto it = window_.inputs.find(key);
  if (it != window_.inputs.end()) {
    InputWidget& w = it->second;
    switch (w.kind) {
      case ElementKind::Input:
        busy_.unlocked(w.path, [&] {
          tk_.call(w.path, "delete", 0, "end");
          tk_.call(w.path, "insert", 0, text);
        });
        return;
      case ElementKind::Multiline:
        busy_.unlocked(w.path, [&] {
          tk_.call(w.path, "delete", "1.0", "end");
          tk_.call(w.path, "insert", "1.0", text);
        });
        return;
      default:
        w.value = std::string(text);
        return;
    }
  }
  auto c = window_.captions.find(key);
  if (c != window_.captions.end()) tk_.call(c->second, "configure", "-text", text);
}

void TkForm::close() {
  if (!closed_ && tk_.alive()) {
    try {
      tk_.call("destroy", ".");
    } catch (...) {
      // Closing on the way out: nothing is left to tell.
    }
  }
  closed_ = true;
}

}  // namespace

std::unique_ptr<Form> open_tk_form(std::string_view title, const std::vector<Row>& rows) {
  return std::make_unique<TkForm>(title, rows);
}

}  // namespace tallyfold::app
