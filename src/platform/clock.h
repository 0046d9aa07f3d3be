// Time as product code sees it: the wall clock, a monotonic stopwatch, and timers. Product code
// never touches QTimer or the system clock directly, so tests can run it on virtual time.
#pragma once

#include <QtCore/qtconfigmacros.h>
#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

#include "common/log_sink.h"

namespace platform {

using namespace std::chrono_literals;

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock time (UTC).
  virtual QDateTime now() const = 0;
  // Monotonic time since an arbitrary origin; only differences mean anything.
  virtual std::chrono::milliseconds elapsed() const = 0;
  // The same time in microseconds, for stopwatches over spans of a few milliseconds. A clock
  // that keeps no finer time gives elapsed().
  virtual std::chrono::microseconds preciseElapsed() const { return elapsed(); }
};

// A scheduled timer. Copies refer to the same timer; dropping a handle does not cancel it.
class TimerHandle {
 public:
  TimerHandle() = default;
  explicit TimerHandle(std::function<void()> cancel);
  // Stops the timer; its callback will not run again. Safe to call more than once.
  void cancel();
  // False once cancelled or, for a single shot, once fired.
  bool isActive() const;
  // Called by timer implementations when a single shot has fired.
  void markFired();

 private:
  struct State {
    bool active = true;
    std::function<void()> cancel;
  };
  std::shared_ptr<State> state_;
};

// A callback that throws is reported as an "error" line and goes no further: neither the event
// loop nor the code that moves time sees it, and later timers run as usual.
class Timers {
 public:
  virtual ~Timers() = default;
  virtual TimerHandle singleShot(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
  virtual TimerHandle periodic(std::chrono::milliseconds interval, std::function<void()> fn) = 0;

  // Resumes the awaiting coroutine after `delay`.
  QCoro::Task<> sleep(std::chrono::milliseconds delay);
};

// The operating system's clock.
class SystemClock final : public Clock {
 public:
  SystemClock();
  QDateTime now() const override;
  std::chrono::milliseconds elapsed() const override;
  std::chrono::microseconds preciseElapsed() const override;

 private:
  std::chrono::steady_clock::time_point origin_;
};

// Timers on the Qt event loop of the calling thread.
class QtTimers final : public Timers {
 public:
  // Failing callbacks are reported to `log` (a Qt warning without one).
  explicit QtTimers(LogSink log = {}) : log_(std::move(log)) {}
  TimerHandle singleShot(std::chrono::milliseconds delay, std::function<void()> fn) override;
  TimerHandle periodic(std::chrono::milliseconds interval, std::function<void()> fn) override;

 private:
  LogSink log_;
};

// What a timer's failing callback is reported as.
inline const QString kTimerCallbackFailed = QStringLiteral("Timer callback failed");

}  // namespace platform
