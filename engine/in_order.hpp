// Jobs spread over the machine's cores and taken in their list's order. The
// CSV export reads its reports this way: each report is read and scanned by
// whichever thread is free, and the file gets their records in the order
// the reports were given, as if one thread had read them one by one.
//
// Job i runs as job(i, slot, worker). Its slot, i % slots(), belongs to it
// from its start until the job after it is taken: storage kept per slot can
// hold the job's result meanwhile and is reused by the jobs after it. At
// most slots() jobs are started and not yet given up by the taker. Its
// worker, below workers_for(threads), is the thread running it, which runs
// one job at a time: storage kept per worker serves a job's work that
// doesn't outlive it (a report's bytes, say).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tallyfold::engine {

/// The threads in-order work uses on this machine: one per core, at least
/// one and at most four.
std::size_t work_threads() noexcept;

class InOrderJobs {
 public:
  using Job = std::function<void(std::size_t index, std::size_t slot, std::size_t worker)>;

  /// Prepares jobs 0 .. count-1 and starts `threads` threads (at least one,
  /// at most one per job) that run them, with the end signals blocked
  /// (start_threads_without_end_signals()). When the system can't start
  /// one, those it did start share the work; with none, take() runs each
  /// job itself.
  InOrderJobs(std::size_t count, std::size_t threads, Job job);
  /// Starts no further job, waits for the running ones to end.
  ~InOrderJobs();

  InOrderJobs(const InOrderJobs&) = delete;
  InOrderJobs& operator=(const InOrderJobs&) = delete;

  /// The slots that `threads` threads use: four per thread and two more, so
  /// that the threads go on with the jobs after a long one while it runs
  /// (a window of a slot per thread leaves them waiting for it).
  static constexpr std::size_t slots_for(std::size_t threads) noexcept { return 4 * (threads > 0 ? threads : 1) + 2; }
  /// The workers `threads` threads take: one per thread, and the taker.
  static constexpr std::size_t workers_for(std::size_t threads) noexcept { return (threads > 0 ? threads : 1) + 1; }
  std::size_t slots() const noexcept { return slots_.size(); }

  /// The slot of the next job in order, once it has ended; the slot of the
  /// job taken before is given up. A job no thread has started by then
  /// runs here. An exception the job threw passes on here, in order: the
  /// jobs before it were taken first. A call after the last job was taken
  /// throws std::logic_error. First it calls job_step(index, count)
  /// (engine/job_steps.hpp): what that throws passes on, nothing taken.
  std::size_t take();

 private:
  struct Slot {
    std::size_t done = 0;  ///< 1 + the index of the last job ended in it
    std::exception_ptr error;
  };

  /// Runs the next job on `worker`, with the lock released, when it may
  /// start (its slot is free); false when it may not.
  bool run_next(std::unique_lock<std::mutex>& lock, std::size_t worker);
  void help(std::size_t worker);

  std::size_t count_;
  std::size_t taker_;  ///< the taker's worker number
  Job job_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  std::size_t next_start_ = 0;  ///< the job started next
  std::size_t next_take_ = 0;   ///< the job take() returns next
  bool stopping_ = false;
  std::vector<std::thread> helpers_;
};

}  // namespace tallyfold::engine
