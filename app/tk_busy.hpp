// The window's busy state: while an export runs the window shows a busy
// cursor and its buttons and inputs take no input.
#pragma once

#include <string>
#include <vector>

#include "app/tk_binding.hpp"

namespace tallyfold::app::tk {

class BusyState {
 public:
  explicit BusyState(Session& tk) : tk_(tk) {}

  /// A button or input that is locked while busy.
  void add_control(const std::string& widget) { controls_.push_back(widget); }
  bool on() const { return busy_; }
  /// Never throws: it runs from a destructor on the way out of an export; a
  /// failure is held by the session. Leaving the busy state first handles, and so drops, what the user did
  /// meanwhile.
  void set(bool busy);
  /// Runs `write` on a control with the control unlocked for it (a locked
  /// Tk widget refuses programmed changes too).
  template <class F>
  void unlocked(const std::string& widget, F write) {
    if (busy_) set_state(widget, true);
    write();
    if (busy_) set_state(widget, false);
  }

 private:
  void set_state(const std::string& widget, bool enabled);

  Session& tk_;
  std::vector<std::string> controls_;
  bool busy_ = false;
};

}  // namespace tallyfold::app::tk
