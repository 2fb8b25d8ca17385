#include "app/tk_drops.hpp"

#include <stdexcept>
#include <vector>

#include "app/form.hpp"
#include "app/path_input.hpp"

namespace tallyfold::app::tk {

void accept_drops(Session& tk, DropHandler take) {
  // ::tallyfold::drop FILES; tkdnd takes the result as the drop's action.
  tk.add_command("::tallyfold::drop", [&tk, take = std::move(take)](int objc, Tcl_Obj* const objv[]) {
    fail_if_forced("drop");
    std::vector<std::string> files;
    if (objc == 2) files = texts_of(objv[1]);
    std::string joined;
    for (const std::string& f : files) {
      if (!joined.empty()) joined += '\n';
      joined += dropped_path(f);
    }
    bool taken = !files.empty() && take(joined);
    Tcl_SetObjResult(tk.interp(), obj(taken ? "copy" : "refuse_drop"));
    return TCL_OK;
  });
  // On X11 only the widget under the pointer is asked, so the window and
  // every widget in it take the drop.
  try {
    tk.call("package", "require", "tkdnd");
    std::vector<std::string> widgets = {"."};
    for (std::size_t i = 0; i < widgets.size(); ++i) {
      tk.call("tkdnd::drop_target", "register", widgets[i], list("DND_Files"));
      tk.call("bind", widgets[i], "<<Drop:DND_Files>>", list("::tallyfold::drop", "%D"));
      tk.call("winfo", "children", widgets[i]);
      for (std::string& child : tk.result_list()) widgets.push_back(std::move(child));
    }
  } catch (const std::runtime_error&) {
    Tcl_ResetResult(tk.interp());
  }
}

}  // namespace tallyfold::app::tk
