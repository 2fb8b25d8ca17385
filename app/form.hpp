// A small form layer between the window's event handling and the toolkit.
// A window is described as rows of elements with keys; the Form interface
// gives a blocking read of the next event with the current values of all
// inputs, text updates, popups and the close. TkForm (form-tk.cc) is the
// real window; tests drive the event handling through a fake Form.
#pragma once

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/job_steps.hpp"

namespace tallyfold::app {

/// Event name read when the window was closed by its frame.
inline constexpr std::string_view WIN_CLOSED = "<window closed>";

struct Font {
  std::string family;  // empty: the toolkit's default face
  int size = 0;        // points; 0: the default size
  bool bold = false;
};

/// One file type of a file dialog: its name and patterns such as ".html".
struct FileType {
  std::string name;
  std::vector<std::string> extensions;
};

enum class ElementKind {
  Text,       // a label
  Button,     // raises its key as its event
  Separator,  // horizontal line
  Input,      // single-line input
  Multiline,  // multi-line input with both scroll bars
  Hidden,     // single-line input that is never shown
  BrowseFiles,  // button: file-open dialog, result into `target`
  SaveAs,       // button: file-save dialog, result into `target`
};

struct Element {
  ElementKind kind = ElementKind::Text;
  std::string key;  // event name and value key; empty for none
  std::string text;
  Font font;
  std::string foreground;  // "#RRGGBB"; empty: default colours
  std::string background;
  std::string tooltip;
  int width = 0;   // characters; 0: natural size
  int height = 0;  // lines (Multiline)
  /// Input and Multiline: the size the element may shrink to when the
  /// window is made smaller (0: its full size). The window can't be made
  /// smaller than the size at which every element keeps these.
  int min_width = 0;
  int min_height = 0;
  bool expand_x = false;
  /// Multiline: grows in height with the window too.
  bool expand_y = false;
  /// Multiline and Hidden: a change raises the element's event. The report
  /// box raises it on user edits only; a Hidden input when a dialog sets it.
  bool enable_events = false;
  /// BrowseFiles and SaveAs: the input that receives the chosen path(s),
  /// the file types, and (BrowseFiles) whether several files may be chosen.
  std::string target;
  std::vector<FileType> file_types;
  bool multiple = false;
  /// Button: the Return key anywhere in the window (outside a Multiline,
  /// where it breaks the line) raises this button's event too; the button
  /// is drawn as the window's default button.
  bool bind_return_key = false;
  /// Button: a letter that with Alt raises this button's event anywhere in
  /// the window, the report box included (the Windows mnemonic); the
  /// caption underlines its first occurrence. 0: none.
  char mnemonic = 0;
  /// Button and Hidden: a key (Tk's name for it, "F1") that raises this
  /// element's event anywhere in the window, the report box included;
  /// empty: none.
  std::string hotkey;
  /// Hidden: files dropped onto the window (when the platform's drag and
  /// drop is available) become its value, one path per line, and raise
  /// its event.
  bool accepts_drops = false;
};

using Row = std::vector<Element>;
using Values = std::map<std::string, std::string, std::less<>>;

/// The value of input `key`, "" when `values` has none.
inline std::string value_of(const Values& values, std::string_view key) {
  auto it = values.find(key);
  return it == values.end() ? std::string() : it->second;
}

struct Event {
  std::string name;
  Values values;
  /// An edit event of a Multiline: the text each of the user's changes
  /// inserted at once, in order ("" for a change that only deleted).
  std::vector<std::string> inserted;
};

/// One column of a table dialog.
struct DialogColumn {
  std::string heading;
  int width = 0;  // characters; 0: as wide as its heading and texts
  /// The user may change the column's texts; `choices` are offered in a
  /// list beside the typed text (empty: typed only).
  bool editable = false;
  std::vector<std::string> choices;
};

/// A field of a table dialog below its table, in rows of fields.
struct DialogField {
  std::string key;    // the field's value in DialogAnswer::fields
  std::string label;  // the caption before it
  int width = 0;      // characters; 0: a default width
  /// Offered in a list; with `choices_only`, the only values it takes.
  std::vector<std::string> choices;
  bool choices_only = false;
};

/// A modal dialog over the window: a table of texts whose editable
/// columns the user may change, fields below it, OK and キャンセル.
struct TableDialog {
  std::string title;
  std::vector<DialogColumn> columns;
  std::vector<std::vector<std::string>> rows;    // one text per column
  std::vector<std::vector<DialogField>> fields;  // rows of fields
  Values values;                                 // the fields' texts at start
};

/// What the user left in a table dialog on OK.
struct DialogAnswer {
  std::vector<std::vector<std::string>> rows;  // every column, as in TableDialog::rows
  Values fields;
};

/// Checks a dialog's answer on OK: "" to accept it, else the Japanese
/// message an error popup shows while the dialog stays open.
using DialogCheck = std::function<std::string(const DialogAnswer&)>;

/// The window as the event handling sees it.
class Form {
 public:
  virtual ~Form() = default;
  /// Waits for the next event; returns its name (WIN_CLOSED once the window
  /// was closed by its frame) and the current values of all inputs. Throws
  /// what a handler of the toolkit's own (a dialog, a drop) threw meanwhile.
  virtual Event read() = 0;
  /// Replaces an input's text (or a label's caption). Raises no event.
  virtual void update(std::string_view key, std::string_view text) = 0;
  /// A modal error popup titled "エラー" with one "OK" button.
  virtual void popup_error(std::string_view text) = 0;
  /// A modal popup with one OK button; `keep_on_top` keeps it above all
  /// other windows. Returns when the user dismissed it.
  virtual void popup_ok(std::string_view title, std::string_view text, bool keep_on_top) = 0;
  /// Closes the window.
  virtual void close() = 0;
  /// While busy the window shows a busy cursor, its buttons and inputs take
  /// no input, and events that arrive meanwhile are dropped when the busy
  /// state ends. Programmed updates still work. Never throws.
  virtual void set_busy(bool busy) = 0;
  /// What run_job() runs: `step` (index, count) says that report `index`
  /// of `count` comes next (index == count: every report was read) and
  /// throws engine::JobStopped once the user asked the job to stop.
  using Job = std::function<void(const engine::JobStep& step)>;
  /// Runs `job` on a thread of its own and returns once it ended, passing
  /// on what it threw. Meanwhile the window goes on drawing and shows the
  /// job's progress, "n / N" with the name of the report from `reports`,
  /// and a 中止 button that asks the job to stop. Called while busy.
  virtual void run_job(const std::vector<std::string>& reports, const Job& job) = 0;
  /// Shows `dialog` until the user ends it: the answer once OK was pressed
  /// and `check` accepted it, none for キャンセル (Escape, the frame).
  virtual std::optional<DialogAnswer> edit_table(const TableDialog& dialog, const DialogCheck& check) = 0;
};

/// The window busy (Form::set_busy) while it lives.
class BusyWindow {
 public:
  explicit BusyWindow(Form& form) : form_(form) { form_.set_busy(true); }
  ~BusyWindow() { form_.set_busy(false); }
  BusyWindow(const BusyWindow&) = delete;
  BusyWindow& operator=(const BusyWindow&) = delete;

 private:
  Form& form_;
};

/// Opens the window on the toolkit: `title`, the rows top to bottom.
/// Throws std::runtime_error when the toolkit can't start (no display).
std::unique_ptr<Form> open_tk_form(std::string_view title, const std::vector<Row>& rows);

/// Test hook: with TALLYFOLD_FAIL_HANDLERS set (not empty), every handler
/// of a window event throws before it starts, so that a test can prove the
/// window survives a failure in each.
inline void fail_if_forced(std::string_view handler) {
  const char* forced = std::getenv("TALLYFOLD_FAIL_HANDLERS");
  if (forced != nullptr && *forced != '\0') throw std::runtime_error("forced failure: " + std::string(handler));
}

/// Text and button caption of the error popup.
inline constexpr std::string_view ERROR_TITLE = "エラー";
inline constexpr std::string_view OK_CAPTION = "OK";

}  // namespace tallyfold::app
