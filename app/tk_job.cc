#include "app/tk_job.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include "app/path_input.hpp"
#include "engine/file_io.hpp"
#include "engine/value_format.hpp"

namespace tallyfold::app::tk {

namespace {

constexpr const char* kStopCommand = "::tallyfold::stop_job";
const std::string kWindow = ".tallyfold_job";

// The timer's only work is to end Tcl_DoOneEvent's wait.
void wake(ClientData) {}

}  // namespace

// What the job's thread and the window's thread share.
struct Jobs::Shared {
  std::mutex mutex;
  std::size_t index = 0;  // the report the job came to
  bool ended = false;
  std::exception_ptr failure;
  std::atomic<bool> stop{false};
  // What the window shows, on the window's thread only.
  std::size_t shown_index = static_cast<std::size_t>(-1);
  bool shown_stop = false;
};

Jobs::Jobs(Session& tk) : tk_(tk) {
  tk_.add_command(kStopCommand, [this](int, Tcl_Obj* const*) {
    stop();
    return TCL_OK;
  });
}

void Jobs::stop() {
  if (current_ == nullptr || current_->stop.exchange(true)) return;
  if (tk_.call("winfo", "exists", kWindow) != "1") return;
  tk_.call(kWindow + ".stop", "configure", "-state", "disabled");
}

// The progress window's texts and bar for the step the job came to.
void Jobs::show(const Shared& shared, const std::vector<std::string>& reports) {
  if (tk_.call("winfo", "exists", kWindow) != "1") return;
  const std::size_t index = shared.shown_index, count = reports.size();
  std::string what, name;
  if (shared.shown_stop) {
    what = "中止しています…";
  } else if (index < count) {
    what = "レポートを読み込んでいます： " + engine::format_count(index + 1) + " / " +
           engine::format_count(count);
    name = file_name_of(reports[index]);
  } else {
    what = "書き出しています…";
  }
  tk_.call(kWindow + ".what", "configure", "-text", what);
  tk_.call(kWindow + ".name", "configure", "-text", name);
  tk_.call(kWindow + ".bar", "configure", "-value", static_cast<int>(std::min(index, count)));
}

void Jobs::run(const std::vector<std::string>& reports, const Form::Job& job) {
  Shared shared;

  // The progress window, centred over the main one: what is read, the bar,
  // 中止 (also Escape and the window's frame).
  const std::string old_focus = tk_.call("focus");
  const std::string w = kWindow;
  tk_.call("toplevel", w, "-class", "TallyfoldProgress");
  struct Window {
    Session& tk;
    ~Window() {
      try {
        if (tk.call("winfo", "exists", kWindow) == "1") tk.call("destroy", kWindow);
      } catch (...) {
        tk.hold_failure(std::current_exception());
      }
    }
  } window{tk_};
  tk_.call("wm", "withdraw", w);
  tk_.call("wm", "title", w, "処理中");
  tk_.call("wm", "transient", w, ".");
  tk_.call("wm", "resizable", w, 0, 0);
  tk_.call("wm", "protocol", w, "WM_DELETE_WINDOW", kStopCommand);
  tk_.call("label", w + ".what", "-anchor", "w", "-justify", "left");
  tk_.call("label", w + ".name", "-anchor", "w", "-justify", "left", "-width", 60);
  tk_.call("ttk::progressbar", w + ".bar", "-orient", "horizontal", "-mode", "determinate", "-length", 440,
           "-maximum", static_cast<int>(std::max<std::size_t>(reports.size(), 1)));
  tk_.call("button", w + ".stop", "-text", "中止", "-width", 8, "-command", kStopCommand);
  tk_.call("pack", w + ".what", w + ".name", "-side", "top", "-fill", "x", "-padx", 18, "-pady", 2);
  tk_.call("pack", w + ".bar", "-side", "top", "-fill", "x", "-padx", 18, "-pady", 8);
  tk_.call("pack", w + ".stop", "-side", "top", "-pady", 8);
  tk_.call("bind", w, "<Escape>", kStopCommand);
  shared.shown_index = 0;
  show(shared, reports);
  tk_.call("update", "idletasks");
  auto num = [&](const char* what, const std::string& of) {
    return std::atoi(tk_.call("winfo", what, of).c_str());
  };
  const int x = num("rootx", ".") + (num("width", ".") - num("reqwidth", w)) / 2;
  const int y = num("rooty", ".") + (num("height", ".") - num("reqheight", w)) / 3;
  tk_.call("wm", "geometry", w, "+" + std::to_string(std::max(x, 0)) + "+" + std::to_string(std::max(y, 0)));
  tk_.call("wm", "deiconify", w);
  tk_.call("focus", w + ".stop");

  // The job's steps only touch the shared state; the window shows them.
  auto body = [&shared, &job] {
    try {
      job([&shared](std::size_t index, std::size_t) {
        {
          std::lock_guard lock(shared.mutex);
          shared.index = index;
        }
        if (shared.stop.load()) throw engine::JobStopped();
      });
    } catch (...) {
      shared.failure = std::current_exception();
    }
    std::lock_guard lock(shared.mutex);
    shared.ended = true;
  };
  std::thread worker;
  // Like every thread of the window's, it leaves the end signals to the
  // main thread, which removes a file being written.
  engine::start_threads_without_end_signals([&] { worker = std::thread(body); });
  current_ = &shared;
  std::exception_ptr window_failure;
  for (;;) {
    std::size_t index;
    {
      std::lock_guard lock(shared.mutex);
      if (shared.ended) break;
      index = shared.index;
    }
    try {
      const bool stopping = shared.stop.load();
      if (!window_failure && (index != shared.shown_index || stopping != shared.shown_stop)) {
        shared.shown_index = index;
        shared.shown_stop = stopping;
        show(shared, reports);
      }
    } catch (...) {
      // The window can't show the progress: the job stops, and the failure
      // is told once it has.
      window_failure = std::current_exception();
      shared.stop = true;
    }
    Tcl_TimerToken timer = Tcl_CreateTimerHandler(kPollMs, wake, nullptr);
    Tcl_DoOneEvent(TCL_ALL_EVENTS);
    Tcl_DeleteTimerHandler(timer);
  }
  worker.join();
  current_ = nullptr;
  if (tk_.alive() && !old_focus.empty() && tk_.call("winfo", "exists", old_focus) == "1")
    tk_.call("focus", old_focus);
  if (shared.failure) std::rethrow_exception(shared.failure);
  if (window_failure) std::rethrow_exception(window_failure);
}

}  // namespace tallyfold::app::tk
