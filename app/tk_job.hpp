// A job of the window on a thread of its own. While it runs the window goes
// on drawing (Tk's event loop runs here), and a small window over it shows
// the job's progress and a 中止 button.
//
// Tcl is called from this thread only: the job's thread leaves its steps in
// state shared under a lock, which the event loop here looks at between
// events (a timer wakes it at least every kPollMs), and nothing of Tcl's
// runs on the job's thread.
#pragma once

#include <string>
#include <vector>

#include "app/form.hpp"
#include "app/tk_binding.hpp"

namespace tallyfold::app::tk {

class Jobs {
 public:
  /// Adds the Tcl command that 中止 calls.
  explicit Jobs(Session& tk);
  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;

  /// Form::run_job(): runs `job` and returns once it ended, passing on what
  /// it threw.
  void run(const std::vector<std::string>& reports, const Form::Job& job);

  /// How often the event loop looks at the job while nothing else happens.
  static constexpr int kPollMs = 50;

 private:
  struct Shared;
  void stop();
  void show(const Shared& shared, const std::vector<std::string>& reports);

  Session& tk_;
  Shared* current_ = nullptr;  // the running job's state, while one runs
};

}  // namespace tallyfold::app::tk
