// The file dialogs behind the "browse" and "save as" buttons, and Tk's own
// dialogs in Japanese.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/form.hpp"
#include "app/tk_binding.hpp"

namespace tallyfold::app::tk {

/// Tk ships no Japanese messages; its dialogs look theirs up through msgcat
/// at the time they open. The catalogue is the program's own constant text.
/// Without msgcat the dialogs speak English and work the same.
void load_japanese_catalogue(Session& tk);

class FileDialogs {
 public:
  /// What a dialog's user chose for `target`: one path per line (a chosen
  /// name may hold "," ";" or "|"). A cancelled dialog chooses nothing.
  using Chosen = std::function<void(const std::string& target, const std::string& paths)>;

  /// Adds the Tcl command ::tallyfold::dialog that the buttons call.
  FileDialogs(Session& tk, Chosen chosen);
  /// The -command script of a BrowseFiles or SaveAs button.
  Tcl_Obj* command_for(const Element& button);

 private:
  struct Dialog {
    ElementKind kind;
    std::string target;
    std::vector<FileType> file_types;
    bool multiple = false;
  };
  void run(std::size_t index);

  Session& tk_;
  Chosen chosen_;
  std::vector<Dialog> dialogs_;
};

}  // namespace tallyfold::app::tk
