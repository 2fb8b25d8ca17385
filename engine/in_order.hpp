// Jobs spread over the machine's cores and taken in their list's order. The
// CSV export reads its reports this way: each report is read and scanned by
// whichever thread is free, and the file gets their records in the order
// the reports were given, as if one thread had read them one by one.
//
// Job i runs as job(i, slot), slot = i % slots(). A slot belongs to its job
// from the job's start until the job after it is taken, so storage kept per
// slot (a read buffer, the records) can hold the job's result meanwhile and
// is reused by the jobs after it. At most slots() jobs are started and not
// yet given up by the taker: memory stays that of slots() jobs.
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
/// one and at most four (each holds a job's storage).
std::size_t work_threads() noexcept;

class InOrderJobs {
 public:
  using Job = std::function<void(std::size_t index, std::size_t slot)>;

  /// Prepares jobs 0 .. count-1, run on up to `threads` threads, the one
  /// that calls take() among them (so 1 runs every job on that thread,
  /// inside take()). The other threads start here, with the end signals
  /// blocked (start_threads_without_end_signals()); when the system can't
  /// start one, the work is shared by those it did start.
  InOrderJobs(std::size_t count, std::size_t threads, Job job);
  /// Starts no further job, waits for the running ones to end.
  ~InOrderJobs();

  InOrderJobs(const InOrderJobs&) = delete;
  InOrderJobs& operator=(const InOrderJobs&) = delete;

  /// Slots of per-job storage the jobs of `threads` threads use: two more
  /// than the threads, so that every thread has a job while the taker holds
  /// one and a long job doesn't keep the others waiting for a slot at once.
  static constexpr std::size_t slots_for(std::size_t threads) noexcept { return (threads > 0 ? threads : 1) + 2; }
  std::size_t slots() const noexcept { return slots_.size(); }

  /// The slot of the next job in order, once it has ended; a call after the
  /// last job was taken throws std::logic_error. The slot of the job taken before is given up. While
  /// waiting, the calling thread runs a job itself: the one it waits for
  /// when no thread has started it, else one further on. An exception the
  /// job threw passes on here, in order: the jobs before it were taken
  /// first.
  std::size_t take();

 private:
  struct Slot {
    std::size_t done = 0;   ///< 1 + the index of the last job ended in it
    std::exception_ptr error;
  };

  /// Starts the next job when its slot is free; false when none may start.
  /// Runs it with the lock released.
  bool run_next(std::unique_lock<std::mutex>& lock);
  void help();

  std::size_t count_;
  Job job_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  std::size_t next_start_ = 0;  ///< the job started next
  std::size_t held_ = 0;        ///< the lowest job whose slot isn't free
  std::size_t next_take_ = 0;   ///< the job take() returns next
  bool stopping_ = false;
  std::vector<std::thread> helpers_;
};

}  // namespace tallyfold::engine
