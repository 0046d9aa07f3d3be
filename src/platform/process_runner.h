// Child processes: a program and its argument list, never a shell, with a time limit.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <qcoro/qcorotask.h>

namespace platform {

struct ProcessResult {
  int exitCode = -1;
  QByteArray standardOutput;
  QByteArray standardError;
  bool timedOut = false;       // killed at the limit
  bool failedToStart = false;  // the program could not be started
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  virtual QCoro::Task<ProcessResult> run(QString program, QStringList arguments,
                                         std::chrono::milliseconds limit) = 0;
};

class Timers;

class QtProcessRunner final : public ProcessRunner {
 public:
  explicit QtProcessRunner(Timers& timers);
  QCoro::Task<ProcessResult> run(QString program, QStringList arguments,
                                 std::chrono::milliseconds limit) override;

 private:
  Timers& timers_;
};

}  // namespace platform
