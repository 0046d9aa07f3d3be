// The async building blocks on top of QCoro tasks: a completer that callbacks resolve, a task
// that several callers can join while in flight, a time-out and a fire-and-forget start.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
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

// Raised by an OperationScope when an operation resumes into an owner that is gone or into a
// generation that has moved on. Action runners and fireAndForget drop it silently: the work it
// stops was no longer wanted.
class StaleOperation : public std::exception {
 public:
  const char* what() const noexcept override { return "stale operation"; }
};

// An owner's lifetime: coroutines keep a weak copy and learn after each wait whether the owner
// still exists. The owner holds the token and resets it (or dies) to end its operations.
class LifetimeToken {
 public:
  LifetimeToken() : alive_(std::make_shared<char>(0)) {}
  std::weak_ptr<void> weak() const { return alive_; }
  // Ends every operation that holds this token; later scopes start out stale.
  void reset() { alive_.reset(); }

 private:
  std::shared_ptr<char> alive_;
};

// What one operation belongs to: its owner's lifetime and, optionally, the generation it was
// started in. `co_await scope(task)` resumes with the task's result only while both still hold,
// and throws StaleOperation otherwise (the task's own error included).
class OperationScope {
 public:
  using GenerationGetter = std::function<std::uint64_t()>;

  explicit OperationScope(const LifetimeToken& lifetime) : lifetime_(lifetime.weak()) {}
  // `generation` is read now and again after every wait; the scope is stale once it differs.
  OperationScope(const LifetimeToken& lifetime, GenerationGetter generation)
      : lifetime_(lifetime.weak()), getter_(std::move(generation)) {
    if (getter_) generation_ = getter_();
  }

  // True while the owner lives and the generation is the one this scope began in.
  bool isCurrent() const {
    if (lifetime_.expired()) return false;
    return !getter_ || getter_() == generation_;
  }
  // Throws StaleOperation unless current.
  void check() const {
    if (!isCurrent()) throw StaleOperation();
  }
  std::uint64_t generation() const { return generation_; }

  template <class T>
  QCoro::Task<T> operator()(QCoro::Task<T> task) const {
    return guarded(*this, std::move(task));
  }

 private:
  template <class T>
  static QCoro::Task<T> guarded(OperationScope scope, QCoro::Task<T> task) {
    std::exception_ptr error;
    std::optional<ValueOf<T>> value;
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        value.emplace();
      } else {
        value.emplace(co_await std::move(task));
      }
    } catch (...) {
      error = std::current_exception();
    }
    scope.check();
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*value);
  }

  std::weak_ptr<void> lifetime_;
  GenerationGetter getter_;
  std::uint64_t generation_ = 0;
};

// Sleeps that end with their owner. A coroutine sleeping through them when the owner goes (or
// calls endAll) is resumed at once with StaleOperation and unwinds, instead of waiting on a timer
// that may never fire again and keeping its frames for ever.
class OwnedSleeps {
 public:
  explicit OwnedSleeps(Timers& timers);
  ~OwnedSleeps();
  OwnedSleeps(const OwnedSleeps&) = delete;
  OwnedSleeps& operator=(const OwnedSleeps&) = delete;

  // Resumes after `delay`, or raises StaleOperation when the sleeps end first.
  QCoro::Task<> sleep(std::chrono::milliseconds delay);
  // Cancels the pending sleeps; their coroutines resume with StaleOperation before this returns.
  void endAll();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A task's value or the error it raised, for code that branches on failure instead of
// unwinding. A StaleOperation is never captured: it always unwinds.
template <class T>
class Result {
 public:
  static Result success(ValueOf<T> value) {
    Result r;
    r.value_.emplace(std::move(value));
    return r;
  }
  static Result failure(std::exception_ptr error) {
    Result r;
    r.error_ = std::move(error);
    return r;
  }

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  // The value; rethrows the error when there is none.
  ValueOf<T>& value() {
    if (error_) std::rethrow_exception(error_);
    return *value_;
  }
  const ValueOf<T>& value() const {
    if (error_) std::rethrow_exception(error_);
    return *value_;
  }
  const std::exception_ptr& error() const { return error_; }
  // The error's text form ("" on success).
  QString errorText() const;
  // The error as E when it is one, else nullptr. The object lives in the exception_ptr, which
  // this result keeps alive.
  template <class E>
  const E* errorAs() const {
    if (!error_) return nullptr;
    try {
      std::rethrow_exception(error_);
    } catch (const E& e) {
      return &e;
    } catch (...) {
    }
    return nullptr;
  }

 private:
  std::optional<ValueOf<T>> value_;
  std::exception_ptr error_;
};

template <class T>
QCoro::Task<Result<T>> tryAwait(QCoro::Task<T> task) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      co_return Result<T>::success(std::monostate{});
    } else {
      co_return Result<T>::success(co_await std::move(task));
    }
  } catch (const StaleOperation&) {
    throw;
  } catch (...) {
    co_return Result<T>::failure(std::current_exception());
  }
}

// Waits for every task, in order, then raises the first failure. Writes handed to a store all
// at once this way reach the disk together.
QCoro::Task<> awaitEach(std::vector<QCoro::Task<>> tasks);

// Starts a task nobody waits for. Its failure goes to `onError` (a StaleOperation is dropped
// silently); nothing escapes into the event loop.
void fireAndForget(QCoro::Task<> task, std::function<void(std::exception_ptr)> onError = {});

// The same, with the failure written to a log sink as an "error" line prefixed by `what`.
void fireAndForget(QCoro::Task<> task, const LogSink& log, const QString& what);

// The text of an exception for logs: what() of a std::exception, else "unknown error".
QString errorText(const std::exception_ptr& error);

template <class T>
QString Result<T>::errorText() const {
  return error_ ? platform::errorText(error_) : QString();
}

}  // namespace platform
