// Waits on a task from a test: spins the real event loop until it finishes or `limit` passes,
// and rethrows what it raised (QCoro's own waitFor hangs when the task throws).
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace testing_support {

using namespace std::chrono_literals;

class RunSyncTimeout : public std::runtime_error {
 public:
  RunSyncTimeout() : std::runtime_error("runSync: the task did not finish within its limit") {}
};

// Processes pending Qt events until `done()` or the limit; true when done.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

template <class T>
struct RunSyncState {
  bool done = false;
  std::conditional_t<std::is_void_v<T>, std::monostate, std::optional<T>> value;
  std::exception_ptr error;
};

template <class T>
QCoro::Task<> runSyncDriver(QCoro::Task<T> task, std::shared_ptr<RunSyncState<T>> state) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
    } else {
      state->value.emplace(co_await std::move(task));
    }
  } catch (...) {
    state->error = std::current_exception();
  }
  state->done = true;
}

template <class T>
T runSync(QCoro::Task<T> task, std::chrono::milliseconds limit = 5s) {
  auto state = std::make_shared<RunSyncState<T>>();
  runSyncDriver(std::move(task), state);
  if (!state->done && !spinUntil([&] { return state->done; }, limit)) throw RunSyncTimeout();
  if (state->error) std::rethrow_exception(state->error);
  if constexpr (!std::is_void_v<T>) return std::move(*state->value);
}

// The exception a task raised, or nullptr when it succeeded.
template <class T>
std::exception_ptr runSyncError(QCoro::Task<T> task, std::chrono::milliseconds limit = 5s) {
  try {
    runSync(std::move(task), limit);
  } catch (const RunSyncTimeout&) {
    throw;
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// The text form of what a task raised ("" when it succeeded).
template <class T>
std::string runSyncErrorText(QCoro::Task<T> task, std::chrono::milliseconds limit = 5s) {
  const auto error = runSyncError(std::move(task), limit);
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown";
  }
}

}  // namespace testing_support

using testing_support::runSync;
using testing_support::runSyncError;
using testing_support::runSyncErrorText;
