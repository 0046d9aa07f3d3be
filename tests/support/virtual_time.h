// Virtual time for tests: a clock and timers that move only when the test calls advance(), which
// fires due timers in order and resumes sleeping coroutines synchronously.
#pragma once

#include <QDateTime>
#include <QTimeZone>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include "platform/clock.h"
#include "support/run_sync.h"

namespace testing_support {

using namespace std::chrono_literals;

class VirtualTime final : public platform::Clock, public platform::Timers {
 public:
  // Starts at 2026-01-01T00:00:00Z unless told otherwise.
  explicit VirtualTime(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(0, 0),
                                                   QTimeZone::utc()));

  QDateTime now() const override;
  std::chrono::milliseconds elapsed() const override { return elapsed_; }

  platform::TimerHandle singleShot(std::chrono::milliseconds delay,
                                   std::function<void()> fn) override;
  platform::TimerHandle periodic(std::chrono::milliseconds interval,
                                 std::function<void()> fn) override;

  // Moves time forward by `d`, firing every timer that falls due on the way, in due order
  // (timers due at the same moment in the order they were set), each at its own moment.
  void advance(std::chrono::milliseconds d);
  // Fires timers already due now (delay zero), without moving time.
  void flush() { advance(0ms); }
  // Where failing timer callbacks are reported (a Qt warning until set).
  void setLogSink(LogSink log) { log_ = std::move(log); }
  // Sets the wall clock without firing anything (a clock jump).
  void setWallClock(QDateTime time);

  int pendingTimers() const { return static_cast<int>(timers_.size()); }
  // Time until the next due timer, if any.
  std::optional<std::chrono::milliseconds> nextDue() const;

 private:
  struct Entry {
    std::chrono::milliseconds interval;  // zero for a single shot
    std::function<void()> fn;
    platform::TimerHandle handle;
  };
  using Key = std::pair<std::chrono::milliseconds, std::uint64_t>;  // due time, sequence

  platform::TimerHandle add(std::chrono::milliseconds delay, std::chrono::milliseconds interval,
                            std::function<void()> fn);

  QDateTime wallStart_;
  std::chrono::milliseconds wallOffset_{0};
  std::chrono::milliseconds elapsed_{0};
  std::uint64_t sequence_ = 0;
  std::map<Key, std::shared_ptr<Entry>> timers_;
  LogSink log_;
};

// Runs the task to its end, moving virtual time on to each timer it waits on; rethrows what it
// raised. RunSyncTimeout when it still waits with no timer left to fire.
template <class T>
T driveOnVirtualTime(VirtualTime& time, QCoro::Task<T> task) {
  auto state = std::make_shared<RunSyncState<T>>();
  runSyncDriver(std::move(task), state);
  while (!state->done && time.nextDue()) time.advance(*time.nextDue());
  if (!state->done) throw RunSyncTimeout();
  if (state->error) std::rethrow_exception(state->error);
  if constexpr (!std::is_void_v<T>) return std::move(*state->value);
}

// The exception such a run raised, or nullptr when it succeeded.
template <class T>
std::exception_ptr driveOnVirtualTimeError(VirtualTime& time, QCoro::Task<T> task) {
  try {
    driveOnVirtualTime(time, std::move(task));
  } catch (const RunSyncTimeout&) {
    throw;
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

}  // namespace testing_support

using testing_support::driveOnVirtualTime;
using testing_support::driveOnVirtualTimeError;
using testing_support::VirtualTime;
