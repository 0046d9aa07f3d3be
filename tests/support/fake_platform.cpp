// The scripted process runner and the in-memory files.
#include "support/fake_platform.h"

#include <algorithm>

namespace testing_support {

// Stands in for running programs and for the file system. The runner records each call first, then
// sleeps on the given timers if it has any, then answers from the program's script: a handler, or
// a queue of results whose last entry stays so it repeats. The in-memory files map path text to
// bytes. failWrites makes append, rename, remove and keepNewest return false, while reads still
// work.
QCoro::Task<platform::ProcessResult> FakeProcessRunner::run(QString program, QStringList arguments,
                                                            std::chrono::milliseconds limit) {
  calls_.push_back({program, arguments, limit});
  if (delayTimers_) co_await delayTimers_->sleep(delay_);
  const auto it = scripts_.find(program);
  if (it == scripts_.end()) {
    platform::ProcessResult missing;
    missing.failedToStart = true;
    co_return missing;
  }
  Script& script = it->second;
  // The two script overloads set either a handler or results, so this branch takes the handler
  // whenever one is set.
  if (script.handler) co_return script.handler(arguments);
  platform::ProcessResult result = script.results.front();
  // Example: a script of [A, B] gives A, then B on every later run.
  if (script.results.size() > 1) script.results.pop_front();
  co_return result;
}

void FakeProcessRunner::script(const QString& program, platform::ProcessResult result) {
  scriptSequence(program, {std::move(result)});
}

void FakeProcessRunner::scriptSequence(const QString& program,
                                       std::vector<platform::ProcessResult> results) {
  Script script;
  script.results.assign(results.begin(), results.end());
  // An empty sequence becomes one default ProcessResult, so front() above always has a value.
  if (script.results.empty()) script.results.emplace_back();
  scripts_[program] = std::move(script);
}

void FakeProcessRunner::script(const QString& program, Handler handler) {
  Script script;
  script.handler = std::move(handler);
  scripts_[program] = std::move(script);
}

QStringList FakeProcessRunner::commandLines() const {
  QStringList out;
  for (const auto& call : calls_) {
    out.append((QStringList{call.program} + call.arguments).join(u' '));
  }
  return out;
}

FakeFiles::FakeFiles(QString appSupportDirectory) : directory_(std::move(appSupportDirectory)) {}

bool FakeFiles::append(const QString& path, const QByteArray& bytes) {
  if (failWrites_) return false;
  files_[path].append(bytes);
  return true;
}

bool FakeFiles::rename(const QString& from, const QString& to) {
  const auto it = files_.find(from);
  if (failWrites_ || it == files_.end()) return false;
  // The refused check comes before the same-path case, so a rename onto itself still fails if that
  // path is refused.
  if (std::find(refusedTargets_.begin(), refusedTargets_.end(), to) != refusedTargets_.end()) {
    return false;
  }
  if (from == to) return true;
  QByteArray bytes = std::move(it->second);
  files_.erase(it);
  // A file already at the target path is overwritten.
  files_[to] = std::move(bytes);
  return true;
}

bool FakeFiles::remove(const QString& path) {
  if (failWrites_) return false;
  // Removing a missing file returns false.
  return files_.erase(path) > 0;
}

bool FakeFiles::exists(const QString& path) const { return files_.count(path) > 0; }

qint64 FakeFiles::size(const QString& path) const {
  const auto it = files_.find(path);
  return it == files_.end() ? -1 : it->second.size();
}

QByteArray FakeFiles::read(const QString& path) const {
  const auto it = files_.find(path);
  return it == files_.end() ? QByteArray() : it->second;
}

bool FakeFiles::keepNewest(const QString& path, qint64 bytes) {
  const auto it = files_.find(path);
  if (failWrites_ || it == files_.end()) return false;
  if (it->second.size() <= bytes) return true;
  // Keeps the last bytes and drops everything up to and including the first newline. Example:
  // "a\nbb\nc\n" kept to 5 gives "bb\nc\n", then "c\n". With no newline in the kept bytes, the
  // result is empty.
  QByteArray tail = it->second.right(bytes);
  const qsizetype lineEnd = tail.indexOf('\n');
  it->second = tail.mid(lineEnd < 0 ? tail.size() : lineEnd + 1);
  return true;
}

}  // namespace testing_support
