// The steps of a long operation over a list of reports, for the one who
// waits for it: which report comes next, and a way to stop the operation
// there. The operations keep their signatures: a caller that wants to know
// installs a JobSteps on its thread for the operation's length; every other
// caller pays nothing and notices nothing.
//
// An operation calls job_step() on the thread it was called on before it
// waits for or reads report `index` of `count`: the CSV export (through
// InOrderJobs::take()) and the merge of reports. The merged report calls it
// once more with index == count, after the merge and before the page is
// written. The step may throw (JobStopped, say): the operation then ends as
// on any other failure, and a file it was writing stays as it was, with no
// temporary file left (the safe write's own rule).
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>

namespace tallyfold::engine {

/// What a step throws when the one who waits asked the operation to stop.
class JobStopped : public std::runtime_error {
 public:
  JobStopped() : std::runtime_error("the job was stopped") {}
};

using JobStep = std::function<void(std::size_t index, std::size_t count)>;

/// While it lives, job_step() on this thread calls `step` (which must
/// outlive it). Scopes nest: the inner one is called.
class JobSteps {
 public:
  explicit JobSteps(const JobStep& step) noexcept;
  ~JobSteps();
  JobSteps(const JobSteps&) = delete;
  JobSteps& operator=(const JobSteps&) = delete;

 private:
  const JobStep* outer_;
};

/// Calls the step of this thread's JobSteps, if any; what it throws passes on.
void job_step(std::size_t index, std::size_t count);

}  // namespace tallyfold::engine
