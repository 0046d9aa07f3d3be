// One log line: an event of the native engine's log stream, or one of the application's own
// diagnostic entries.
#pragma once

#include <QDateTime>
#include <QString>

#include "common/json_fwd.h"

class VpnLogEntry {
 public:
  VpnLogEntry(QString level, QString message, QDateTime timestamp)
      : level_(std::move(level)), message_(std::move(message)), timestamp_(std::move(timestamp)) {}

  // Reads an engine log event. "timestamp" is milliseconds since the epoch (an integer, a real
  // truncated toward zero, or the text of an integer literal); when it is absent or unreadable
  // the entry takes `arrival`. A time beyond the representable date range raises RangeError; a
  // level or message present with another type than text raises TypeError.
  static VpnLogEntry fromMap(const Json& map, const QDateTime& arrival);

  // "debug", "info", "warn", "error" as the engine writes them; "info" when it gives none.
  const QString& level() const { return level_; }
  const QString& message() const { return message_; }
  // Local time.
  const QDateTime& timestamp() const { return timestamp_; }

  bool operator==(const VpnLogEntry&) const = default;

 private:
  QString level_;
  QString message_;
  QDateTime timestamp_;
};
