/*
 * Implements the run loop's job table and the schedule step periodic jobs use to keep their
 * period.
 */
#include "app/run_loop.h"

#include <algorithm>

namespace busprobe {

void AdvanceSchedule(double& nextMs, double nowMs, double periodMs) {
  // Example with period 1: next 10, now 10.4 gives 11; next 10, now 15 gives 11, raised to 15;
  // -kNever starts from now.
  nextMs = (nextMs == -RunLoop::kNever ? nowMs : nextMs) + periodMs;
  if (nextMs < nowMs) nextMs = nowMs;
}

bool RunLoop::install(RunJob slot, Job job) {
  const auto index = static_cast<size_t>(slot);
  if (index >= kJobs || jobs_[index].run || !job.run || !job.nextDueMs) return false;
  jobs_[index] = std::move(job);
  return true;
}

double RunLoop::runDue() {
  // A job that processes window events may come back here; the outer pass finishes the work.
  if (running_) return nextDueMs();
  running_ = true;
  for (const Job& job : jobs_) {
    if (!job.run) continue;
    const double now = clock_.nowMs();
    // The clock is read again for each job, so time spent in earlier jobs counts.
    if (job.nextDueMs() <= now) job.run(now);
  }
  running_ = false;
  return nextDueMs();
}

double RunLoop::nextDueMs() const {
  double next = kNever;
  for (const Job& job : jobs_)
    if (job.nextDueMs) next = std::min(next, job.nextDueMs());
  return next;
}

}  // namespace busprobe
