#include "engine/in_order.hpp"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "engine/file_io.hpp"
#include "engine/job_steps.hpp"

namespace tallyfold::engine {

std::size_t work_threads() noexcept {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
}

InOrderJobs::InOrderJobs(std::size_t count, std::size_t threads, Job job)
    : count_(count), taker_(workers_for(threads) - 1), job_(std::move(job)), slots_(slots_for(threads)) {
  const std::size_t helpers = std::min(std::max<std::size_t>(threads, 1), count);
  start_threads_without_end_signals([&] {
    try {
      for (std::size_t i = 0; i < helpers; ++i) helpers_.emplace_back([this, i] { help(i); });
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

bool InOrderJobs::run_next(std::unique_lock<std::mutex>& lock, std::size_t worker) {
  // The job taken last still holds its slot (job 0's before any was taken).
  const std::size_t held = next_take_ > 0 ? next_take_ - 1 : 0;
  if (stopping_ || next_start_ == count_ || next_start_ >= held + slots_.size()) return false;
  const std::size_t index = next_start_++;
  const std::size_t slot_number = index % slots_.size();
  lock.unlock();
  std::exception_ptr error;
  try {
    job_(index, slot_number, worker);
  } catch (...) {
    error = std::current_exception();
  }
  lock.lock();
  Slot& slot = slots_[slot_number];
  slot.done = index + 1;
  slot.error = std::move(error);
  changed_.notify_all();
  return true;
}

void InOrderJobs::help(std::size_t worker) {
  std::unique_lock lock(mutex_);
  while (!stopping_ && next_start_ < count_) {
    if (!run_next(lock, worker)) changed_.wait(lock);
  }
}

std::size_t InOrderJobs::take() {
  // The caller learns which job it waits for, and may stop here.
  job_step(next_take_, count_);
  std::unique_lock lock(mutex_);
  if (next_take_ == count_) throw std::logic_error("InOrderJobs::take: every job was taken");
  const std::size_t index = next_take_++;
  // The job taken before gives its slot up: a job further on may start.
  changed_.notify_all();
  const Slot& slot = slots_[index % slots_.size()];
  while (slot.done != index + 1) {
    // The taker waits for the threads, which the system shares out fairly
    // among them, rather than working beside them and holding its turn up.
    if (!(next_start_ == index && run_next(lock, taker_))) changed_.wait(lock);
  }
  if (slot.error) std::rethrow_exception(slot.error);
  return index % slots_.size();
}

}  // namespace tallyfold::engine
