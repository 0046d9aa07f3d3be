// The worker of tests: runs each job at once on the calling thread, so a test on virtual time
// goes the whole way (the job's result is awaited like any other task) and stays deterministic.
// It counts the jobs, so a test can tell that the work went through the worker.
#pragma once

#include "platform/worker.h"

namespace testing_support {

class InlineWorker final : public platform::Worker {
 public:
  int jobsRun() const { return jobsRun_; }

 protected:
  QCoro::Task<> runJob(std::function<void()> job) override {
    ++jobsRun_;
    job();
    co_return;
  }

 private:
  int jobsRun_ = 0;
};

}  // namespace testing_support
