/*
 * Keeps the innermost step in a per-thread pointer; scopes must end in reverse order.
 */
#include "engine/job_steps.hpp"

namespace tallyfold::engine {

namespace {
thread_local const JobStep* current_step = nullptr;
}  // namespace

JobSteps::JobSteps(const JobStep& step) noexcept : outer_(current_step) { current_step = &step; }

JobSteps::~JobSteps() { current_step = outer_; }

void job_step(std::size_t index, std::size_t count) {
  // An empty function is skipped, as calling it would throw std::bad_function_call.
  if (current_step != nullptr && *current_step) (*current_step)(index, count);
}

}  // namespace tallyfold::engine
