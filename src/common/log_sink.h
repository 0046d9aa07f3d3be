// Where log lines go: one callable taking a level ("debug", "info", "warn", "error") and a
// message. The API client and the control plane take one; the controller owns the real sink.
#pragma once

#include <QString>
#include <exception>
#include <functional>

using LogSink = std::function<void(const QString& level, const QString& message)>;

namespace common {

// The four levels a sink is given.
inline const QString kDebug = QStringLiteral("debug");
inline const QString kInfo = QStringLiteral("info");
inline const QString kWarn = QStringLiteral("warn");
inline const QString kError = QStringLiteral("error");

// Calls the sink when it is set.
inline void log(const LogSink& sink, const QString& level, const QString& message) {
  if (sink) sink(level, message);
}

// The text of an exception for logs: what() of a std::exception, else "unknown error".
QString exceptionText(const std::exception_ptr& error);

// Runs a callback that nobody above may see fail (a timer's, a stream listener's): what it
// throws becomes an "error" line "<what>: <text>" on the sink, or a Qt warning without one.
void callReporting(const std::function<void()>& fn, const LogSink& sink, const QString& what);

}  // namespace common
