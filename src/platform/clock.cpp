// The system clock, timer handles and the QTimer-based timers.
#include "platform/clock.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace platform {

TimerHandle::TimerHandle(std::function<void()> cancel)
    : state_(std::make_shared<State>(State{true, std::move(cancel)})) {}

void TimerHandle::cancel() {
  if (!state_ || !state_->active) return;
  state_->active = false;
  auto fn = std::move(state_->cancel);
  if (fn) fn();
}

bool TimerHandle::isActive() const { return state_ && state_->active; }

void TimerHandle::markFired() {
  if (state_) state_->active = false;
}

namespace {

struct SleepAwaiter {
  Timers& timers;
  std::chrono::milliseconds delay;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    timers.singleShot(delay, [handle] { handle.resume(); });
  }
  void await_resume() const noexcept {}
};

TimerHandle startQtTimer(std::chrono::milliseconds delay, bool repeat, std::function<void()> fn,
                         LogSink log) {
  auto* timer = new QTimer();
  timer->setSingleShot(!repeat);
  timer->setTimerType(Qt::PreciseTimer);
  QPointer<QTimer> guard(timer);
  auto firing = std::make_shared<bool>(false);
  // Deleted at once unless cancelled from its own callback: a deferred delete asked for after
  // the event loop ended (an owner going at exit) would never run.
  auto handle = std::make_shared<TimerHandle>([guard, firing] {
    if (!guard) return;
    guard->stop();
    if (*firing) {
      guard->deleteLater();
    } else {
      delete guard.data();
    }
  });
  QObject::connect(timer, &QTimer::timeout, timer,
                   [timer, repeat, handle, firing, fn = std::move(fn), log = std::move(log)] {
                     if (!repeat) {
                       handle->markFired();
                       timer->deleteLater();
                     }
                     *firing = true;
                     common::callReporting(fn, log, kTimerCallbackFailed);
                     *firing = false;
                   });
  // QTimer takes an int of milliseconds; a longer wait (a backend-given limit of weeks) is
  // held at the longest it can carry instead of wrapping round to a tiny or negative one.
  constexpr std::chrono::milliseconds kLongest{std::numeric_limits<int>::max()};
  timer->start(std::clamp(delay, std::chrono::milliseconds(0), kLongest));
  return *handle;
}

}  // namespace

QCoro::Task<> Timers::sleep(std::chrono::milliseconds delay) {
  co_await SleepAwaiter{*this, delay};
}

SystemClock::SystemClock() : origin_(std::chrono::steady_clock::now()) {}

QDateTime SystemClock::now() const { return QDateTime::currentDateTimeUtc(); }

std::chrono::milliseconds SystemClock::elapsed() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               origin_);
}

std::chrono::microseconds SystemClock::preciseElapsed() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               origin_);
}

TimerHandle QtTimers::singleShot(std::chrono::milliseconds delay, std::function<void()> fn) {
  return startQtTimer(delay, false, std::move(fn), log_);
}

TimerHandle QtTimers::periodic(std::chrono::milliseconds interval, std::function<void()> fn) {
  return startQtTimer(interval, true, std::move(fn), log_);
}

}  // namespace platform
