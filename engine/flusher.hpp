// The flushing thread of a safe write on POSIX: what was written so far
// goes to disk (fdatasync) on a thread of its own while the rest is
// produced, so that the last flush before the rename waits only for the
// tail. Windows flushes once, at the end: it has no such thread.
// flusher-posix.cc runs it.
#pragma once

#ifndef _WIN32
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tallyfold::engine {

/// A thread that flushes a file being written to disk (fdatasync) each time
/// more() was called since its last flush, until stop(). Its thread never
/// takes the end signals.
class Flusher {
 public:
  explicit Flusher(int fd);
  Flusher(const Flusher&) = delete;
  Flusher& operator=(const Flusher&) = delete;
  ~Flusher();

  void more();

  /// Starts no further flush; one under way goes on.
  void stop_soon() noexcept;

  /// Waits for a flush under way, ends the thread; returns the first
  /// error met (0 for none).
  int stop() noexcept;

 private:
  void run();

  int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false, stopping_ = false;
  int error_ = 0;
  std::thread thread_;
};

}  // namespace tallyfold::engine
#endif
