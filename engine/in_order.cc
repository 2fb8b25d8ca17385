#include "engine/in_order.hpp"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "engine/file_io.hpp"

namespace tallyfold::engine {

std::size_t work_threads() noexcept {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
}

InOrderJobs::InOrderJobs(std::size_t count, std::size_t threads, Job job)
    : count_(count), job_(std::move(job)), slots_(slots_for(threads)) {
  std::size_t helpers = std::min(std::max<std::size_t>(threads, 1) - 1, count);
  start_threads_without_end_signals([&] {
    try {
      for (std::size_t i = 0; i < helpers; ++i) helpers_.emplace_back([this] { help(); });
    } catch (const std::system_error&) {
      // No more threads now: those started share the work.
    }
  });
}

InOrderJobs::~InOrderJobs() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

bool InOrderJobs::run_next(std::unique_lock<std::mutex>& lock) {
  if (stopping_ || next_start_ == count_ || next_start_ >= held_ + slots_.size()) return false;
  const std::size_t index = next_start_++;
  Slot& slot = slots_[index % slots_.size()];
  lock.unlock();
  std::exception_ptr error;
  try {
    job_(index, index % slots_.size());
  } catch (...) {
    error = std::current_exception();
  }
  lock.lock();
  slot.done = index + 1;
  slot.error = std::move(error);
  changed_.notify_all();
  return true;
}

void InOrderJobs::help() {
  std::unique_lock lock(mutex_);
  while (!stopping_ && next_start_ < count_) {
    if (!run_next(lock)) changed_.wait(lock);
  }
}

std::size_t InOrderJobs::take() {
  std::unique_lock lock(mutex_);
  if (next_take_ == count_) throw std::logic_error("InOrderJobs::take: every job was taken");
  const std::size_t index = next_take_++;
  // The job taken before gives its slot up: a job further on may start.
  held_ = index;
  changed_.notify_all();
  Slot& slot = slots_[index % slots_.size()];
  while (slot.done != index + 1) {
    if (!run_next(lock)) changed_.wait(lock);
  }
  if (slot.error) std::rethrow_exception(std::exchange(slot.error, nullptr));
  return index % slots_.size();
}

}  // namespace tallyfold::engine
