// The table dialog on Tk (Form::edit_table): a modal window over the main
// one with a table whose editable cells are entries or lists to choose
// from, fields below it, OK and キャンセル.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/form.hpp"
#include "app/tk_binding.hpp"
#include "app/tk_popups.hpp"

namespace tallyfold::app::tk {

class TableDialogs {
 public:
  /// Adds the Tcl command that OK and キャンセル call; a refused answer's
  /// message is shown by `popups`.
  TableDialogs(Session& tk, Popups& popups);
  TableDialogs(const TableDialogs&) = delete;
  TableDialogs& operator=(const TableDialogs&) = delete;

  /// Form::edit_table().
  std::optional<DialogAnswer> show(const TableDialog& dialog, const DialogCheck& check);

  /// The table's height in rows before it scrolls.
  static constexpr std::size_t kShownRows = 12;

 private:
  // The dialog on screen: its window and the widgets that hold its texts.
  struct Open {
    std::string window;
    const TableDialog* dialog = nullptr;
    const DialogCheck* check = nullptr;
    std::vector<std::vector<std::string>> cells;              // widget per editable cell, "" for a fixed one
    std::vector<std::pair<std::string, std::string>> fields;  // key, widget
    std::optional<DialogAnswer> answer;
  };
  void ok();
  void see(const std::string& cell);
  DialogAnswer read(const Open& open);

  Session& tk_;
  Popups& popups_;
  Open* open_ = nullptr;
  int shown_ = 0;
};

}  // namespace tallyfold::app::tk
