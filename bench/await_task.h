// Waiting on a task in a benchmark, which has no test support: the event loop runs until the
// task is done.
#pragma once

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <exception>
#include <optional>
#include <utility>

namespace bench {

// Runs the event loop until the task is done; its result, or its error rethrown.
template <class T>
T await(QCoro::Task<T> task) {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
  auto driver = [](QCoro::Task<T> t, std::optional<T>& v, std::exception_ptr& e,
                   bool& d) -> QCoro::Task<> {
    try {
      v.emplace(co_await std::move(t));
    } catch (...) {
      e = std::current_exception();
    }
    d = true;
  };
  auto running = driver(std::move(task), value, error, done);
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}

// The same for a task without a result.
inline void await(QCoro::Task<> task) {
  auto done = [](QCoro::Task<> t) -> QCoro::Task<bool> {
    co_await std::move(t);
    co_return true;
  };
  await(done(std::move(task)));
}

}  // namespace bench
