// Text forms of the shared error kinds.
#include "common/errors.h"

#include "common/json.h"

namespace {

// Whole seconds print without a fraction and others as a decimal, so 5000 ms reads "TimeoutError
// after 5s: …" and 1500 ms reads "1.5s".
std::string timeoutText(std::chrono::milliseconds limit, const QString& waitedFor) {
  const auto ms = limit.count();
  const QString seconds = ms % 1000 == 0 ? QString::number(ms / 1000)
                                         : QString::number(static_cast<double>(ms) / 1000.0);
  return QStringLiteral("TimeoutError after %1s: %2").arg(seconds, waitedFor).toStdString();
}

}  // namespace

// message() keeps only what was waited for, while what() carries the full text with the limit.
TimeoutError::TimeoutError(std::chrono::milliseconds limit, QString waitedFor)
    : Error(waitedFor, timeoutText(limit, waitedFor)), limit_(limit) {}

// what() falls back to the code when the message is empty; the details are copied once into a
// shared value, so copies of the error share them.
PlatformError::PlatformError(QString code, QString message, const Json& details)
    : Error(message, (message.isEmpty() ? code : message).toStdString()),
      code_(std::move(code)),
      details_(std::make_shared<const Json>(details)) {}

PlatformError::PlatformError(QString code, QString message)
    : PlatformError(std::move(code), std::move(message), Json()) {}

// Here the message and the text form are the same string.
MissingHandlerError::MissingHandlerError(const QString& method, const QString& channel)
    : Error(QStringLiteral("No handler for method %1 on channel %2").arg(method, channel)),
      method_(method),
      channel_(channel) {}
