// Work that would stall the window if it ran on the event loop's thread: parsing and mapping a
// large outside document. The function runs on another thread as a pure function of the plain
// values it was given (nothing it touches is shared with the main thread), and its result comes
// back to the awaiting coroutine on the main thread, so it is applied there in one step. Beside
// that, the preferences store writes a large document's file on it. Nothing else leaves the main
// thread. The jobs given to one worker run one at a time, in the order they were given: the
// store's writes of one document reach the disk in the order they were made.
#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

class QThreadPool;

namespace platform {

class Worker {
 public:
  virtual ~Worker() = default;

  // Runs `function` (callable without arguments, owning what it reads) and gives its result;
  // what it raises is raised here. Not a coroutine itself: the function is moved into the job at
  // once, never kept in a coroutine frame as a parameter.
  template <class Function>
  QCoro::Task<std::invoke_result_t<Function>> run(Function function) {
    using Result = std::invoke_result_t<Function>;
    auto outcome = std::make_shared<Outcome<Result>>();
    std::function<void()> job = [outcome, function = std::move(function)]() mutable {
      try {
        if constexpr (std::is_void_v<Result>) {
          function();
          outcome->value.emplace();
        } else {
          outcome->value.emplace(function());
        }
      } catch (...) {
        outcome->error = std::current_exception();
      }
    };
    return awaitOutcome<Result>(runJob(std::move(job)), std::move(outcome));
  }

  // Lets go of `value` on the worker: freeing a large catalog takes long too. Nothing else may
  // hold parts of it that are not shared safely between threads.
  template <class T>
  QCoro::Task<> release(T value) {
    return run([value = std::move(value)]() mutable { const T gone = std::move(value); });
  }

 protected:
  // Runs `job` (which raises nothing) and completes on the awaiting thread once it has run.
  virtual QCoro::Task<> runJob(std::function<void()> job) = 0;

 private:
  template <class Result>
  struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<Result>, std::monostate, Result>> value;
    std::exception_ptr error;
  };

  template <class Result>
  static QCoro::Task<Result> awaitOutcome(QCoro::Task<> done,
                                          std::shared_ptr<Outcome<Result>> outcome) {
    co_await std::move(done);
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<Result>) co_return std::move(*outcome->value);
  }
};

// One thread of its own (QtConcurrent::run on a pool of one), awaited through a QFuture: jobs
// run one after the other, so the functions need not be written for two threads at once.
class QtWorker final : public Worker {
 public:
  QtWorker();
  ~QtWorker() override;
  QtWorker(const QtWorker&) = delete;
  QtWorker& operator=(const QtWorker&) = delete;

 protected:
  QCoro::Task<> runJob(std::function<void()> job) override;

 private:
  std::unique_ptr<QThreadPool> pool_;
};

}  // namespace platform
