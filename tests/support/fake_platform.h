// Fakes of the process and file seams for tests: a process runner that answers from a script
// and records every call, and an in-memory file system that behaves like LocalFiles.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process_runner.h"

namespace testing_support {

struct ProcessCall {
  QString program;
  QStringList arguments;
  std::chrono::milliseconds limit;
};

// Completes every run synchronously. A program without a script fails to start, like a program
// that is not installed.
class FakeProcessRunner final : public platform::ProcessRunner {
 public:
  using Handler = std::function<platform::ProcessResult(const QStringList& arguments)>;

  QCoro::Task<platform::ProcessResult> run(QString program, QStringList arguments,
                                           std::chrono::milliseconds limit) override;

  // Every run of `program` gives `result`.
  void script(const QString& program, platform::ProcessResult result);
  // Runs of `program` give the results in turn; the last one repeats.
  void scriptSequence(const QString& program, std::vector<platform::ProcessResult> results);
  // Runs of `program` give what `handler` makes of the arguments.
  void script(const QString& program, Handler handler);
  // Every run answers `delay` later on `timers`, as a real command takes its time.
  void answerAfter(platform::Timers& timers, std::chrono::milliseconds delay) {
    delayTimers_ = &timers;
    delay_ = delay;
  }

  const std::vector<ProcessCall>& calls() const { return calls_; }
  // "program arg1 arg2" per call, in order.
  QStringList commandLines() const;

 private:
  struct Script {
    std::deque<platform::ProcessResult> results;
    Handler handler;
  };
  std::map<QString, Script> scripts_;
  std::vector<ProcessCall> calls_;
  platform::Timers* delayTimers_ = nullptr;
  std::chrono::milliseconds delay_{0};
};

// Paths are plain texts; folders exist implicitly.
class FakeFiles final : public platform::Files {
 public:
  explicit FakeFiles(QString appSupportDirectory = QStringLiteral("/fake/app-support"));

  QString appSupportDirectory() override { return directory_; }
  bool append(const QString& path, const QByteArray& bytes) override;
  // No permissions here: private files are plain files.
  bool appendPrivate(const QString& path, const QByteArray& bytes) override {
    return append(path, bytes);
  }
  bool restrictToOwner(const QString&) override { return true; }
  bool rename(const QString& from, const QString& to) override;
  bool remove(const QString& path) override;
  bool exists(const QString& path) const override;
  qint64 size(const QString& path) const override;
  QByteArray read(const QString& path) const override;
  bool keepNewest(const QString& path, qint64 bytes) override;

  // Test controls: put a file in place, see every file, and make writes fail (a full disk).
  void setContent(const QString& path, const QByteArray& bytes) { files_[path] = bytes; }
  const std::map<QString, QByteArray>& files() const { return files_; }
  void failWrites(bool fail) { failWrites_ = fail; }
  // Renames onto `path` fail, as onto a folder in that name's place.
  void refuseRenamesOnto(const QString& path) { refusedTargets_.push_back(path); }

 private:
  QString directory_;
  std::map<QString, QByteArray> files_;
  bool failWrites_ = false;
  std::vector<QString> refusedTargets_;
};

}  // namespace testing_support

using testing_support::FakeFiles;
using testing_support::FakeProcessRunner;
using testing_support::ProcessCall;
