// POSIX implementation of engine/flusher.hpp.
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/end_signals.hpp"
#include "engine/flusher.hpp"

namespace tallyfold::engine {

// Runs fdatasync on a background thread that sleeps until more() or stop_soon() sets a flag under
// the mutex and wakes it. Calls to more() during one flush merge into a single further flush. A
// stop drops a request still pending.
Flusher::Flusher(int fd) : fd_(fd) {
  start_threads_without_end_signals([this] { thread_ = std::thread([this] { run(); }); });
}

Flusher::~Flusher() { stop(); }

void Flusher::more() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  wake_.notify_one();
}

void Flusher::stop_soon() noexcept {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
}

int Flusher::stop() noexcept {
  stop_soon();
  if (thread_.joinable()) thread_.join();
  return error_;
}

void Flusher::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return pending_ || stopping_; });
    if (stopping_) return;
    // Cleared before the flush, so a more() that arrives while the lock is released asks for
    // another round.
    pending_ = false;
    lock.unlock();
    int err = ::fdatasync(fd_) == 0 ? 0 : errno;
    lock.lock();
    // EINVAL means the descriptor doesn't support syncing, so it isn't kept as an error.
    if (err != 0 && err != EINVAL && error_ == 0) error_ = err;
  }
}

}  // namespace tallyfold::engine
