// The async building blocks on top of QCoro tasks: a completer that callbacks resolve, a task
// that several callers can join while in flight, a time-out and a fire-and-forget start.
#pragma once

#include <QString>
#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <variant>
#include <vector>

#include "common/errors.h"
#include "common/log_sink.h"
#include "platform/clock.h"

namespace platform {

template <class T>
using ValueOf = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// A value or an error that arrives later, awaited by any number of coroutines. The first
// completion wins; later ones are ignored. Awaiters get a copy of the value.
template <class T = std::monostate>
class Completer {
 public:
  Completer() : state_(std::make_shared<State>()) {}

  void complete(T value) const {
    if (state_->done) return;
    state_->value.emplace(std::move(value));
    finish();
  }
  void fail(std::exception_ptr error) const {
    if (state_->done) return;
    state_->error = std::move(error);
    finish();
  }
  bool isDone() const { return state_->done; }

  auto operator co_await() const noexcept {
    struct Awaiter {
      std::shared_ptr<typename Completer::State> state;
      bool await_ready() const noexcept { return state->done; }
      void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
      T await_resume() const {
        if (state->error) std::rethrow_exception(state->error);
        return *state->value;
      }
    };
    return Awaiter{state_};
  }

 private:
  struct State {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
  };

  void finish() const {
    state_->done = true;
    auto waiters = std::move(state_->waiters);
    state_->waiters.clear();
    for (auto h : waiters) h.resume();
  }

  std::shared_ptr<State> state_;
};

namespace detail {

template <class T>
QCoro::Task<> settle(QCoro::Task<T> task, Completer<ValueOf<T>> completer) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      completer.complete(std::monostate{});
    } else {
      completer.complete(co_await std::move(task));
    }
  } catch (...) {
    completer.fail(std::current_exception());
  }
}

template <class T>
QCoro::Task<T> awaitCompleter(Completer<ValueOf<T>> completer) {
  if constexpr (std::is_void_v<T>) {
    co_await completer;
  } else {
    co_return co_await completer;
  }
}

}  // namespace detail

// An operation started once and joined by every caller while it runs; each gets the result (a
// plain task hands its result to its first awaiter only).
template <class T>
class SharedTask {
 public:
  SharedTask() = default;
  explicit SharedTask(QCoro::Task<T> task) { detail::settle(std::move(task), completer_); }

  QCoro::Task<T> join() const { return detail::awaitCompleter<T>(completer_); }
  bool isDone() const { return completer_.isDone(); }

 private:
  Completer<ValueOf<T>> completer_;
};

// Raises TimeoutError at `limit` unless the task finished first. The losing task keeps running;
// its result is dropped.
template <class T>
QCoro::Task<T> withTimeout(Timers& timers, QCoro::Task<T> task, std::chrono::milliseconds limit,
                           QString waitedFor) {
  Completer<ValueOf<T>> completer;
  detail::settle(std::move(task), completer);
  TimerHandle timer = timers.singleShot(limit, [completer, limit, waitedFor] {
    completer.fail(std::make_exception_ptr(TimeoutError(limit, waitedFor)));
  });
  std::exception_ptr error;
  std::optional<ValueOf<T>> value;
  try {
    value.emplace(co_await completer);
  } catch (...) {
    error = std::current_exception();
  }
  timer.cancel();
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) co_return std::move(*value);
}

// Starts a task nobody waits for. Its failure goes to `onError`; nothing escapes into the
// event loop.
void fireAndForget(QCoro::Task<> task, std::function<void(std::exception_ptr)> onError = {});

// The same, with the failure written to a log sink as an "error" line prefixed by `what`.
void fireAndForget(QCoro::Task<> task, const LogSink& log, const QString& what);

// The text of an exception for logs: what() of a std::exception, else "unknown error".
QString errorText(const std::exception_ptr& error);

}  // namespace platform
