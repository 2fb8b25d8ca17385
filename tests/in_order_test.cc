#include "engine/in_order.hpp"
#include "engine/job_steps.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tallyfold::engine {
namespace {

// Jobs of uneven length write their index into their slot and check, at
// their end, that the slot is still theirs and that no other job ran on
// their worker meanwhile; the taker checks that each slot it gets holds the
// job it expects and that no more jobs run ahead of it than there are
// slots. Every thread count, with more and fewer jobs than slots.
TEST(InOrderJobs, TakesEveryJobInOrderFromItsOwnSlot) {
  for (std::size_t threads : {1u, 2u, 3u, 4u, 7u}) {
    for (std::size_t count : {0u, 1u, 2u, 5u, 200u}) {
      const std::size_t slots = InOrderJobs::slots_for(threads);
      std::vector<std::atomic<std::size_t>> owner(slots);
      std::vector<std::atomic<int>> runs(count);
      const std::size_t workers = InOrderJobs::workers_for(threads);
      std::vector<std::atomic<int>> busy(workers);
      std::atomic<std::size_t> taken{0}, overrun{0}, stolen{0}, shared{0};
      InOrderJobs jobs(count, threads, [&](std::size_t index, std::size_t slot, std::size_t worker) {
        if (slot != index % slots) stolen++;
        // A worker runs one job at a time.
        if (worker >= workers || busy[worker]++ != 0) shared++;
        // A job starts only while fewer than `slots` jobs, the held one
        // included, are not given up.
        if (index >= taken.load() + slots) overrun++;
        owner[slot] = index;
        runs[index]++;
        std::mt19937 random(static_cast<unsigned>(index));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
        if (owner[slot] != index) stolen++;
        if (worker < workers) busy[worker]--;
      });
      EXPECT_EQ(jobs.slots(), slots);
      for (std::size_t i = 0; i < count; ++i) {
        taken = i;  // from the call on, job i holds its slot
        std::size_t slot = jobs.take();
        ASSERT_EQ(slot, i % slots) << threads << " threads, job " << i;
        ASSERT_EQ(owner[slot].load(), i) << threads << " threads";
        std::this_thread::sleep_for(std::chrono::microseconds(i % 3 == 0 ? 200 : 0));
        ASSERT_EQ(owner[slot].load(), i) << "slot reused while held, " << threads << " threads";
      }
      EXPECT_THROW(jobs.take(), std::logic_error);
      EXPECT_EQ(stolen.load(), 0u) << threads << " threads, " << count << " jobs";
      EXPECT_EQ(overrun.load(), 0u) << threads << " threads, " << count << " jobs";
      EXPECT_EQ(shared.load(), 0u) << threads << " threads, " << count << " jobs";
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << "job " << i;
    }
  }
}

// With several threads the jobs do run side by side: two jobs that each
// wait for the other to start end only when both run at once.
TEST(InOrderJobs, RunsJobsAtTheSameTime) {
  std::atomic<int> started{0};
  std::atomic<bool> together{false};
  InOrderJobs jobs(2, 2, [&](std::size_t, std::size_t, std::size_t) {
    started++;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (started.load() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    if (started.load() == 2) together = true;
  });
  jobs.take();
  jobs.take();
  EXPECT_TRUE(together.load());
}

// A job's exception passes on at its turn, after the jobs before it were
// taken; jobs after it may have run, and the end waits for them.
TEST(InOrderJobs, AFailedJobThrowsAtItsTurn) {
  for (std::size_t threads : {1u, 2u, 4u}) {
    std::atomic<int> running{0};
    {
      InOrderJobs jobs(50, threads, [&](std::size_t index, std::size_t, std::size_t) {
        running++;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        running--;
        if (index == 7 || index == 9) throw std::runtime_error("job " + std::to_string(index));
      });
      for (int i = 0; i < 7; ++i) EXPECT_NO_THROW(jobs.take());
      try {
        jobs.take();
        ADD_FAILURE() << "no exception";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "job 7");
      }
    }
    EXPECT_EQ(running.load(), 0) << "a job still ran after the end, " << threads << " threads";
  }
}

// Ending before every job was taken starts no further job: with the taker
// gone after two jobs, at most the slots' worth ran.
TEST(InOrderJobs, EndingEarlyStartsNoFurtherJob) {
  std::atomic<std::size_t> ran{0};
  {
    InOrderJobs jobs(1000, 3, [&](std::size_t, std::size_t, std::size_t) {
      ran++;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    });
    jobs.take();
    jobs.take();
  }
  std::size_t after = ran.load();
  EXPECT_LE(after, 2 + InOrderJobs::slots_for(3));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ran.load(), after);
}

}  // namespace
}  // namespace tallyfold::engine
