// The process's peak resident memory (Linux), for tests that bound what one answer costs.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <optional>

namespace testing_support {

// The peak resident memory since the last reset, in bytes; none where the system tells none.
inline std::optional<qint64> peakResidentBytes() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (!line.startsWith("VmHWM:")) continue;
    return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
  }
  return std::nullopt;
}

// Starts the peak anew from the current size.
inline bool resetPeakResident() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

}  // namespace testing_support
