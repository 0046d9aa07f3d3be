// Runs a child process straight from its program and argument list (no shell, so no argument
// can change what is run), kills it at its time limit and collects its output.
#include "platform/process_runner.h"

#include <QPointer>
#include <QProcess>
#include <memory>

#include "platform/async.h"
#include "platform/clock.h"

namespace platform {

QtProcessRunner::QtProcessRunner(Timers& timers) : timers_(timers) {}

QCoro::Task<ProcessResult> QtProcessRunner::run(QString program, QStringList arguments,
                                                std::chrono::milliseconds limit) {
  auto* process = new QProcess();
  QPointer<QProcess> guard(process);
  Completer<ProcessResult> done;
  auto timedOut = std::make_shared<bool>(false);

  QObject::connect(process, &QProcess::finished, process,
                   [process, done, timedOut](int exitCode, QProcess::ExitStatus status) {
                     ProcessResult result;
                     result.exitCode = status == QProcess::NormalExit ? exitCode : -1;
                     result.standardOutput = process->readAllStandardOutput();
                     result.standardError = process->readAllStandardError();
                     result.timedOut = *timedOut;
                     done.complete(std::move(result));
                   });
  // A program that cannot start reports only this, never finished().
  QObject::connect(process, &QProcess::errorOccurred, process,
                   [done](QProcess::ProcessError error) {
                     if (error != QProcess::FailedToStart) return;
                     ProcessResult result;
                     result.failedToStart = true;
                     done.complete(std::move(result));
                   });

  process->setProgram(program);
  process->setArguments(arguments);
  // Nothing is fed in: a child that reads its input sees its end at once instead of waiting.
  process->setStandardInputFile(QProcess::nullDevice());
  process->start(QIODevice::ReadOnly);

  TimerHandle timer = timers_.singleShot(limit, [guard, timedOut] {
    if (!guard || guard->state() == QProcess::NotRunning) return;
    *timedOut = true;
    guard->kill();
  });

  const ProcessResult result = co_await done;
  timer.cancel();
  if (guard) guard->deleteLater();
  co_return result;
}

}  // namespace platform
