// The steps a job's taker is told of (JobSteps, job_step): their scopes,
// the thread they belong to, and a step that stops the taking.
#include "engine/job_steps.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

#include "engine/in_order.hpp"

namespace tallyfold::engine {
namespace {

// The taker is told of each job before it waits for it; a step that throws
// stops the taking there, and the jobs end as when the taker leaves early.
// Steps belong to the thread that installed them, the inner scope first.
TEST(JobSteps, TakeTellsEachJobAndStopsWhereAStepThrows) {
  std::vector<std::pair<std::size_t, std::size_t>> seen;
  const JobStep step = [&](std::size_t index, std::size_t count) {
    seen.emplace_back(index, count);
    if (index == 3) throw JobStopped();
  };
  int outer_steps = 0;
  const JobStep outer_step = [&](std::size_t, std::size_t) { ++outer_steps; };
  JobSteps outer(outer_step);
  {
    JobSteps inner(step);
    InOrderJobs jobs(10, 3, [](std::size_t, std::size_t, std::size_t) {});
    for (int i = 0; i < 3; ++i) jobs.take();
    EXPECT_THROW(jobs.take(), JobStopped);
    // Another thread has no steps of its own.
    std::thread([] { job_step(7, 8); }).join();
  }
  EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 10}, {1, 10}, {2, 10}, {3, 10}}));
  EXPECT_EQ(outer_steps, 0);
  job_step(5, 6);
  EXPECT_EQ(outer_steps, 1);
}

TEST(JobSteps, NoScopeNoStep) { EXPECT_NO_THROW(job_step(0, 1)); }

}  // namespace
}  // namespace tallyfold::engine
