// Starting tasks nobody waits for, and the log text of an exception.
#include "platform/async.h"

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

}  // namespace platform
