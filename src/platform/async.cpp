// Starting tasks nobody waits for, and the log text of an exception.
#include "platform/async.h"

#include <map>

#include "common/log_redaction.h"

namespace platform {

namespace {

QCoro::Task<> runDetached(QCoro::Task<> task, std::function<void(std::exception_ptr)> onError) {
  std::exception_ptr error;
  try {
    co_await std::move(task);
  } catch (const StaleOperation&) {
    // The owner moved on; nobody is told.
  } catch (...) {
    error = std::current_exception();
  }
  if (error && onError) {
    try {
      onError(error);
    } catch (...) {
      // The error handler itself must not throw into the event loop.
    }
  }
}

}  // namespace

QCoro::Task<> awaitEach(std::vector<QCoro::Task<>> tasks) {
  std::exception_ptr first;
  for (auto& task : tasks) {
    try {
      co_await std::move(task);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

void fireAndForget(QCoro::Task<> task, std::function<void(std::exception_ptr)> onError) {
  runDetached(std::move(task), std::move(onError));
}

void fireAndForget(QCoro::Task<> task, const LogSink& log, const QString& what) {
  fireAndForget(std::move(task), [log, what](std::exception_ptr error) {
    // A transport's message may quote the URL it was asked for, query and all.
    common::log(log, common::kError,
                what + QStringLiteral(": ") + common::withUrlsRedacted(errorText(error)));
  });
}

QString errorText(const std::exception_ptr& error) { return common::exceptionText(error); }

struct OwnedSleeps::State {
  explicit State(Timers& t) : timers(t) {}
  struct Pending {
    TimerHandle timer;
    Completer<> woken;
  };
  Timers& timers;
  std::uint64_t next = 0;
  std::map<std::uint64_t, Pending> pending;
};

OwnedSleeps::OwnedSleeps(Timers& timers) : state_(std::make_shared<State>(timers)) {}

OwnedSleeps::~OwnedSleeps() { endAll(); }

QCoro::Task<> OwnedSleeps::sleep(std::chrono::milliseconds delay) {
  auto state = state_;  // the frame keeps the list it is on, even after the owner went
  const std::uint64_t id = state->next++;
  Completer<> woken;
  TimerHandle timer = state->timers.singleShot(delay, [woken] { woken.complete({}); });
  state->pending.emplace(id, State::Pending{timer, woken});
  std::exception_ptr error;
  try {
    co_await woken;
  } catch (...) {
    error = std::current_exception();
  }
  state->pending.erase(id);
  if (error) std::rethrow_exception(error);
}

void OwnedSleeps::endAll() {
  const auto ended = std::exchange(state_->pending, {});
  for (const auto& [id, sleep] : ended) {
    auto timer = sleep.timer;
    timer.cancel();
  }
  for (const auto& [id, sleep] : ended) sleep.woken.fail(std::make_exception_ptr(StaleOperation()));
}

}  // namespace platform
