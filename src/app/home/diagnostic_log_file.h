// The diagnostics file: every log line of the controller and the API code, appended to
// "diagnostics.log" in the app-support folder and rotated to "diagnostics.previous.log" past
// 2 MiB; where the rotated copy cannot be made, the log keeps its newest half instead and says so
// once. Callers never wait for it, and a failing disk never reaches them. The application
// root owns the one instance every writer uses.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/clock.h"

namespace platform {
class Files;
}

class DiagnosticLogFile {
 public:
  // Rotated before the next append once the file is larger than this.
  static constexpr std::int64_t kRotateAboveBytes = 2'097'152;

  // All three must outlive this object.
  DiagnosticLogFile(platform::Files& files, platform::Clock& clock, platform::Timers& timers);
  // Writes what is still queued.
  ~DiagnosticLogFile();
  DiagnosticLogFile(const DiagnosticLogFile&) = delete;
  DiagnosticLogFile& operator=(const DiagnosticLogFile&) = delete;

  // Queues one append and returns at once. Appends run one at a time in call order; a failed
  // one loses its message and the next still runs.
  void write(QString level, QString message);

 private:
  struct Line {
    QString level;
    QString message;
  };

  void drain();
  void append(const Line& line);
  // The folder, resolved on first use; an empty text once that failed (and from then on).
  const QString& directory();

  platform::Files& files_;
  platform::Clock& clock_;
  platform::Timers& timers_;
  std::deque<Line> queue_;
  platform::TimerHandle drainTimer_;
  std::optional<QString> directory_;
  bool rotationRefusalSaid_ = false;
};

namespace home {

// The file text of one message: each of its lines (split at "\n", "\r\n" and a lone "\r")
// behind "<local time> [LEVEL] ", joined with line feeds, and a final line feed. The time is
// ISO-8601 without a zone, with milliseconds (QDateTime holds no microseconds).
QString diagnosticLogText(const QDateTime& localTime, const QString& level, const QString& message);

}  // namespace home
