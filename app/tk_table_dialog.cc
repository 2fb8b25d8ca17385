#include "app/tk_table_dialog.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <tuple>

namespace tallyfold::app::tk {

namespace {

constexpr const char* kCommand = "::tallyfold::table_dialog";

// A Tcl list of the texts, for a list's -values.
Tcl_Obj* list_of(const std::vector<std::string>& texts) {
  Tcl_Obj* items = Tcl_NewListObj(0, nullptr);
  for (const std::string& t : texts) Tcl_ListObjAppendElement(nullptr, items, obj(t));
  return items;
}

// The width in characters a column needs for its heading and texts.
int column_width(const DialogColumn& column, const std::vector<std::vector<std::string>>& rows,
                 std::size_t c) {
  if (column.width > 0) return column.width;
  // East Asian characters take about two characters' room.
  auto chars = [](const std::string& text) {
    int n = 0;
    for (unsigned char b : text) n += (b & 0xC0) == 0x80 ? 0 : b >= 0xE0 ? 2 : 1;
    return n;
  };
  int width = chars(column.heading);
  for (const auto& row : rows)
    if (c < row.size()) width = std::max(width, chars(row[c]));
  return std::clamp(width + 1, 4, 40);
}

}  // namespace

TableDialogs::TableDialogs(Session& tk, Popups& popups) : tk_(tk), popups_(popups) {
  // ::tallyfold::table_dialog ok|cancel, see CELL, or xview ARGS (the scroll bar's)
  tk_.add_command(kCommand, [this](int objc, Tcl_Obj* const objv[]) {
    if (open_ == nullptr || objc < 2) return TCL_OK;
    if (view(objv[1]) == "see" && objc == 3) {
      see(text_of(objv[2]));
    } else if (view(objv[1]) == "xview") {
      // The sideways scroll bar moves the headings with the cells.
      for (const char* name : {".table", ".heads"}) {
        std::vector<Tcl_Obj*> words = {obj(open_->window + name), obj("xview")};
        words.insert(words.end(), objv + 2, objv + objc);
        tk_.eval(static_cast<int>(words.size()), words.data());
      }
    } else if (view(objv[1]) == "ok") {
      ok();
    } else if (tk_.call("winfo", "exists", open_->window) == "1") {
      tk_.call("destroy", open_->window);
    }
    return TCL_OK;
  });
}

void TableDialogs::see(const std::string& cell) {
  // The table scrolls so that the cell the focus went to is in view.
  const std::string canvas = open_->window + ".table", cells = canvas + ".cells";
  auto num = [&](const char* what, const std::string& of) { return std::atof(tk_.call("winfo", what, of).c_str()); };
  for (const auto& [axis, at, size] : {std::tuple{"yview", "y", "height"}, std::tuple{"xview", "x", "width"}}) {
    const double total = num(size, cells);
    if (total <= 0) continue;
    tk_.call(canvas, axis);
    const std::vector<std::string> shown = tk_.result_list();
    if (shown.size() != 2) continue;
    const double first = std::atof(shown[0].c_str()), last = std::atof(shown[1].c_str());
    const double from = num(at, cell) / total, to = (num(at, cell) + num(size, cell)) / total;
    std::string moveto;
    if (from < first) moveto = std::to_string(from);
    else if (to > last) moveto = std::to_string(to - (last - first));
    if (moveto.empty()) continue;
    tk_.call(canvas, axis, "moveto", moveto);
    if (std::string_view(axis) == "xview") tk_.call(open_->window + ".heads", axis, "moveto", moveto);
  }
}

DialogAnswer TableDialogs::read(const Open& open) {
  DialogAnswer answer;
  answer.rows = open.dialog->rows;
  for (std::size_t r = 0; r < open.cells.size(); ++r)
    for (std::size_t c = 0; c < open.cells[r].size(); ++c)
      if (!open.cells[r][c].empty()) answer.rows[r][c] = tk_.call(open.cells[r][c], "get");
  for (const auto& [key, widget] : open.fields) answer.fields[key] = tk_.call(widget, "get");
  return answer;
}

void TableDialogs::ok() {
  Open& open = *open_;
  DialogAnswer answer = read(open);
  if (std::string refused = (*open.check)(answer); !refused.empty()) {
    // The dialog stays, with what the user typed, under the message.
    tk_.call("grab", "release", open.window);
    popups_.show(ERROR_TITLE, refused, false);
    if (tk_.call("winfo", "exists", open.window) == "1") {
      tk_.call("grab", "set", open.window);
      tk_.call("focus", open.window);
    }
    return;
  }
  open.answer = std::move(answer);
  tk_.call("destroy", open.window);
}

std::optional<DialogAnswer> TableDialogs::show(const TableDialog& dialog, const DialogCheck& check) {
  if (!tk_.alive() || open_ != nullptr) return std::nullopt;
  ++shown_;
  Open open;
  open.window = ".tallyfold_table" + std::to_string(shown_);
  open.dialog = &dialog;
  open.check = &check;
  const std::string& p = open.window;
  const std::string old_focus = tk_.call("focus");
  tk_.call("toplevel", p, "-class", "TallyfoldTable");
  tk_.call("wm", "withdraw", p);
  tk_.call("wm", "title", p, dialog.title);
  tk_.call("wm", "transient", p, ".");
  tk_.call("wm", "protocol", p, "WM_DELETE_WINDOW", list(kCommand, "cancel"));

  // The table: a frame of cells on a canvas that scrolls past kShownRows,
  // its headings on a canvas of their own above it that scrolls sideways
  // with it, so that they stay in view.
  const std::string canvas = p + ".table", heads_canvas = p + ".heads", bar = p + ".ybar", xbar = p + ".xbar";
  const std::string cells = canvas + ".cells", heads = heads_canvas + ".row";
  tk_.call("canvas", canvas, "-highlightthickness", 0, "-yscrollcommand", list(bar, "set"), "-xscrollcommand",
           list(xbar, "set"));
  tk_.call("canvas", heads_canvas, "-highlightthickness", 0);
  tk_.call("scrollbar", bar, "-orient", "vertical", "-command", list(canvas, "yview"));
  tk_.call("scrollbar", xbar, "-orient", "horizontal", "-command", list(kCommand, "xview"));
  tk_.call("frame", cells);
  tk_.call("frame", heads);
  tk_.call(canvas, "create", "window", 0, 0, "-anchor", "nw", "-window", cells);
  tk_.call(heads_canvas, "create", "window", 0, 0, "-anchor", "nw", "-window", heads);
  std::string first_cell;
  for (std::size_t c = 0; c < dialog.columns.size(); ++c) {
    const std::string head = heads + ".h" + std::to_string(c);
    tk_.call("label", head, "-text", dialog.columns[c].heading, "-anchor", "w", "-relief", "groove", "-padx", 4);
    tk_.call("grid", head, "-row", 0, "-column", static_cast<int>(c), "-sticky", "ew");
  }
  open.cells.resize(dialog.rows.size());
  for (std::size_t r = 0; r < dialog.rows.size(); ++r) {
    open.cells[r].resize(dialog.columns.size());
    for (std::size_t c = 0; c < dialog.columns.size(); ++c) {
      const DialogColumn& column = dialog.columns[c];
      const std::string text = c < dialog.rows[r].size() ? dialog.rows[r][c] : std::string();
      const std::string w = cells + ".c" + std::to_string(r) + "_" + std::to_string(c);
      const int width = column_width(column, dialog.rows, c);
      if (!column.editable) {
        tk_.call("label", w, "-text", text, "-anchor", "w", "-width", width, "-padx", 4);
      } else {
        if (column.choices.empty()) {
          tk_.call("entry", w, "-width", width);
        } else {
          tk_.call("ttk::combobox", w, "-width", width, "-values", list_of(column.choices));
        }
        tk_.call(w, "insert", 0, text);
        tk_.call("bind", w, "<FocusIn>", list(kCommand, "see", w));
        open.cells[r][c] = w;
        if (first_cell.empty()) first_cell = w;
      }
      tk_.call("grid", w, "-row", static_cast<int>(r), "-column", static_cast<int>(c), "-sticky", "ew", "-padx", 1,
               "-pady", 1);
    }
  }
  tk_.call("update", "idletasks");
  auto num = [&](const char* what, const std::string& of) {
    return std::atoi(tk_.call("winfo", what, of).c_str());
  };
  // Each column as wide as the wider of its heading and its cells, in both.
  for (std::size_t c = 0; c < dialog.columns.size(); ++c) {
    int width = num("reqwidth", heads + ".h" + std::to_string(c));
    if (!dialog.rows.empty()) {
      tk_.call("grid", "bbox", cells, static_cast<int>(c), 0);
      const std::vector<std::string> box = tk_.result_list();
      if (box.size() == 4) width = std::max(width, std::atoi(box[2].c_str()));
    }
    for (const std::string& grid : {cells, heads})
      tk_.call("grid", "columnconfigure", grid, static_cast<int>(c), "-minsize", width);
  }
  tk_.call("update", "idletasks");
  const int table_width = num("reqwidth", cells), table_height = num("reqheight", cells);
  const std::size_t rows = dialog.rows.size();
  const int shown_height =
      rows <= kShownRows ? table_height
                         : static_cast<int>(static_cast<double>(table_height) * kShownRows / rows);
  // No wider than the screen: a wider table scrolls sideways too.
  const int shown_width = std::min(table_width, num("screenwidth", ".") - 80);
  tk_.call(canvas, "configure", "-width", shown_width, "-height", shown_height, "-scrollregion",
           list(0, 0, table_width, table_height));
  tk_.call(heads_canvas, "configure", "-width", shown_width, "-height", num("reqheight", heads), "-scrollregion",
           list(0, 0, table_width, num("reqheight", heads)));
  tk_.call("grid", heads_canvas, "-row", 0, "-column", 0, "-sticky", "ew", "-padx", "10 0", "-pady", "10 0");
  tk_.call("grid", canvas, "-row", 1, "-column", 0, "-sticky", "nsew", "-padx", "10 0", "-pady", "0 8");
  if (rows > kShownRows) tk_.call("grid", bar, "-row", 1, "-column", 1, "-sticky", "ns", "-pady", "0 8");
  if (shown_width < table_width) tk_.call("grid", xbar, "-row", 2, "-column", 0, "-sticky", "ew", "-padx", "10 0");
  tk_.call("grid", "columnconfigure", p, 0, "-weight", 1);
  tk_.call("grid", "rowconfigure", p, 1, "-weight", 1);
  // The wheel scrolls the table (X11 gives it as buttons 4 and 5).
  tk_.call("bind", p, "<Button-4>", list(canvas, "yview", "scroll", -1, "units"));
  tk_.call("bind", p, "<Button-5>", list(canvas, "yview", "scroll", 1, "units"));
  tk_.call("bind", p, "<MouseWheel>", canvas + " yview scroll [expr {%D > 0 ? -1 : 1}] units");

  // The fields, a row of them per line, then the buttons.
  int line = 3;
  for (const std::vector<DialogField>& row : dialog.fields) {
    const std::string f = p + ".f" + std::to_string(line);
    tk_.call("frame", f);
    int column = 0;
    for (const DialogField& field : row) {
      const std::string label = f + ".l" + std::to_string(column), w = f + ".v" + std::to_string(column);
      tk_.call("label", label, "-text", field.label);
      const int width = field.width > 0 ? field.width : 12;
      if (field.choices.empty()) {
        tk_.call("entry", w, "-width", width);
      } else {
        tk_.call("ttk::combobox", w, "-width", width, "-values", list_of(field.choices));
      }
      auto value = dialog.values.find(field.key);
      if (value != dialog.values.end()) tk_.call(w, "insert", 0, value->second);
      if (field.choices_only) tk_.call(w, "configure", "-state", "readonly");
      tk_.call("grid", label, "-row", 0, "-column", column, "-sticky", "w", "-padx", "8 2");
      tk_.call("grid", w, "-row", 0, "-column", column + 1, "-sticky", "w");
      open.fields.emplace_back(field.key, w);
      column += 2;
    }
    tk_.call("grid", f, "-row", line, "-column", 0, "-columnspan", 2, "-sticky", "w", "-padx", 10, "-pady",
             3);
    ++line;
  }
  const std::string buttons = p + ".buttons";
  tk_.call("frame", buttons);
  tk_.call("button", buttons + ".ok", "-text", OK_CAPTION, "-width", 10, "-default", "active", "-command",
           list(kCommand, "ok"));
  tk_.call("button", buttons + ".cancel", "-text", "キャンセル", "-width", 10, "-command",
           list(kCommand, "cancel"));
  tk_.call("pack", buttons + ".cancel", buttons + ".ok", "-side", "right", "-padx", 4);
  tk_.call("grid", buttons, "-row", line, "-column", 0, "-columnspan", 2, "-sticky", "e", "-padx", 10,
           "-pady", 10);
  for (const char* key : {"<Return>", "<KP_Enter>"}) tk_.call("bind", p, key, list(kCommand, "ok"));
  tk_.call("bind", p, "<Escape>", list(kCommand, "cancel"));

  // Centred over the main window, as the popups are.
  tk_.call("update", "idletasks");
  const int x = num("rootx", ".") + (num("width", ".") - num("reqwidth", p)) / 2;
  const int y = num("rooty", ".") + (num("height", ".") - num("reqheight", p)) / 3;
  tk_.call("wm", "geometry", p, "+" + std::to_string(std::max(x, 0)) + "+" + std::to_string(std::max(y, 0)));
  tk_.call("wm", "deiconify", p);
  tk_.call("focus", first_cell.empty() ? buttons + ".ok" : first_cell);
  std::string logged;
  for (const auto& row : dialog.rows) {
    for (std::size_t c = 0; c < row.size(); ++c) logged += (c == 0 ? "" : "\t") + row[c];
    logged += '\n';
  }
  log_shown("table", shown_, dialog.title, logged);

  open_ = &open;
  struct Close {
    Open*& open;
    ~Close() { open = nullptr; }
  } close{open_};
  try {
    tk_.call("tkwait", "visibility", p);
    tk_.call("grab", "set", p);
  } catch (const std::runtime_error&) {
    // Without a grab the dialog still works; it is only less modal.
  }
  if (tk_.call("winfo", "exists", p) == "1") tk_.call("tkwait", "window", p);
  if (tk_.alive() && !old_focus.empty() && tk_.call("winfo", "exists", old_focus) == "1")
    tk_.call("focus", old_focus);
  return std::move(open.answer);
}

}  // namespace tallyfold::app::tk
