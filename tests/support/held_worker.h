// A worker of tests that holds each job until the test lets it run, so that what the main thread
// does while a job is on the worker (reads, later changes, a close) can be shown on virtual time.
// Jobs run in the order they were given, as on the app's worker.
#pragma once

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <utility>

#include "platform/async.h"
#include "platform/worker.h"

namespace testing_support {

class HeldWorker final : public platform::Worker {
 public:
  std::size_t held() const { return jobs_.size(); }
  // Runs the oldest job held; the task that waits on it goes on at once. False when none is held.
  bool runNext() {
    if (jobs_.empty()) return false;
    Held next = std::move(jobs_.front());
    jobs_.pop_front();
    next.job();
    next.done.complete(std::monostate{});
    return true;
  }
  // Ends the oldest job held without running it: the task that waits on it raises `error`, as
  // when the worker itself fails. False when none is held.
  bool failNext(std::exception_ptr error) {
    if (jobs_.empty()) return false;
    Held next = std::move(jobs_.front());
    jobs_.pop_front();
    next.done.fail(std::move(error));
    return true;
  }
  // Runs jobs until none is held, those the finished ones lead to included.
  void runAll() {
    while (runNext()) {
    }
  }

 protected:
  QCoro::Task<> runJob(std::function<void()> job) override {
    platform::Completer<> done;
    jobs_.push_back(Held{std::move(job), done});
    co_await done;
  }

 private:
  struct Held {
    std::function<void()> job;
    platform::Completer<> done;
  };
  std::deque<Held> jobs_;
};

}  // namespace testing_support
