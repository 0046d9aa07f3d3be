// Where log lines go: one callable taking a level ("debug", "info", "warn", "error") and a
// message. The API client and the control plane take one; the controller owns the real sink.
#pragma once

#include <QString>
#include <functional>

using LogSink = std::function<void(const QString& level, const QString& message)>;

namespace common {

// Calls the sink when it is set.
inline void log(const LogSink& sink, const QString& level, const QString& message) {
  if (sink) sink(level, message);
}

}  // namespace common
