#include "app/tk_busy.hpp"

#include <stdexcept>

namespace tallyfold::app::tk {

void BusyState::set_state(const std::string& widget, bool enabled) {
  tk_.call(widget, "configure", "-state", enabled ? "normal" : "disabled");
}

void BusyState::set(bool busy) {
  if (!tk_.alive() || busy == busy_) return;
  try {
    if (busy) {
      busy_ = true;
      for (const std::string& w : controls_) set_state(w, false);
      // A window laid over the main one takes the pointer and shows the
      // busy cursor; the disabled controls take no keys.
      tk_.call("tk", "busy", "hold", ".");
      tk_.call("update", "idletasks");
      return;
    }
    // What the user did meanwhile is still queued: handle it now, while the
    // controls take nothing and no event is queued, so that it is dropped.
    tk_.call("update");
  } catch (...) {
    tk_.hold_failure(std::current_exception());
  }
  busy_ = false;
  if (!tk_.alive()) return;
  try {
    tk_.call("tk", "busy", "forget", ".");
  } catch (...) {
    tk_.hold_failure(std::current_exception());
  }
  for (const std::string& w : controls_) {
    try {
      set_state(w, true);
    } catch (...) {
      tk_.hold_failure(std::current_exception());
    }
  }
}

}  // namespace tallyfold::app::tk
