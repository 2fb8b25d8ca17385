/*
 * Opens Tk's file choosers for buttons and passes what was picked to a callback. A button's
 * settings are stored once, and its script carries only their index. A press brings that index
 * back through a Tcl command, and the dialog is built from the stored entry.
 */
#include "app/tk_dialogs.hpp"

#include <stdexcept>

#include "app/tk_ja_msg.hpp"

namespace tallyfold::app::tk {

void load_japanese_catalogue(Session& tk) {
  try {
    tk.call("package", "require", "msgcat");
    tk.call("::msgcat::mclocale", "ja");
  } catch (const std::runtime_error&) {
    return;
  }
  Tcl_EvalEx(tk.interp(), TK_JA_MSG.data(), static_cast<int>(TK_JA_MSG.size()), TCL_EVAL_GLOBAL);
  Tcl_ResetResult(tk.interp());
}

FileDialogs::FileDialogs(Session& tk, Chosen chosen) : tk_(tk), chosen_(std::move(chosen)) {
  // ::tallyfold::dialog INDEX
  tk_.add_command("::tallyfold::dialog", [this](int objc, Tcl_Obj* const objv[]) {
    fail_if_forced("file dialog");
    int index = 0;
    if (objc == 2 && Tcl_GetIntFromObj(nullptr, objv[1], &index) == TCL_OK && index >= 0) {
      run(static_cast<std::size_t>(index));
    }
    return TCL_OK;
  });
}

Tcl_Obj* FileDialogs::command_for(const Element& button) {
  dialogs_.push_back({button.kind, button.target, button.file_types, button.multiple});
  return list("::tallyfold::dialog", static_cast<int>(dialogs_.size() - 1));
}

void FileDialogs::run(std::size_t index) {
  if (index >= dialogs_.size()) return;
  // This reference is in use while the dialog is open, so no entry may be added until it closes: a
  // growing vector would move its entries.
  const Dialog& d = dialogs_[index];
  Tcl_Obj* types = Tcl_NewListObj(0, nullptr);
  for (const FileType& t : d.file_types) {
    // Each type becomes a pair such as {Text {.txt .csv}}.
    Tcl_Obj* exts = Tcl_NewListObj(0, nullptr);
    for (const std::string& x : t.extensions) Tcl_ListObjAppendElement(nullptr, exts, obj(x));
    Tcl_ListObjAppendElement(nullptr, types, list(t.name, exts));
  }
  if (d.kind != ElementKind::BrowseFiles) {
    std::string chosen = tk_.call("tk_getSaveFile", "-parent", ".", "-filetypes", types);
    if (!chosen.empty()) chosen_(d.target, chosen);
    return;
  }
  tk_.call("tk_getOpenFile", "-parent", ".", "-filetypes", types, "-multiple", d.multiple ? 1 : 0);
  std::vector<std::string> chosen;
  // With -multiple the result is a list; without it a plain path, and reading "a b.txt" as a list
  // would make two files of it. No other Tcl command may run before the result is read.
  if (d.multiple) {
    chosen = tk_.result_list();
  } else if (Tcl_Obj* result = Tcl_GetObjResult(tk_.interp()); !view(result).empty()) {
    chosen.push_back(text_of(result));
  }
  if (chosen.empty()) return;  // cancelled: nothing changes
  std::string joined;
  for (const std::string& p : chosen) {
    if (!joined.empty()) joined += '\n';
    joined += p;
  }
  chosen_(d.target, joined);
}

}  // namespace tallyfold::app::tk
