// Appending, rotating and formatting the diagnostics file.
#include "app/home/diagnostic_log_file.h"

#include <QDir>
#include <QRegularExpression>

#include "platform/files.h"

namespace {

const QString kLogName = QStringLiteral("diagnostics.log");
const QString kPreviousLogName = QStringLiteral("diagnostics.previous.log");

}  // namespace

namespace home {

QString diagnosticLogText(const QDateTime& localTime, const QString& level,
                          const QString& message) {
  static const QRegularExpression kLineBreak(QStringLiteral("\r\n|\r|\n"));
  QStringList lines = message.split(kLineBreak);
  // A final line break ends the last line instead of starting an empty one.
  if (lines.back().isEmpty()) lines.removeLast();
  const QString prefix = localTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
                         QStringLiteral(" [") + level.toUpper() + QStringLiteral("] ");
  for (QString& line : lines) line.prepend(prefix);
  return lines.join(u'\n') + u'\n';
}

}  // namespace home

DiagnosticLogFile::DiagnosticLogFile(platform::Files& files, platform::Clock& clock,
                                     platform::Timers& timers)
    : files_(files), clock_(clock), timers_(timers) {}

DiagnosticLogFile::~DiagnosticLogFile() {
  drainTimer_.cancel();
  drain();
}

void DiagnosticLogFile::write(QString level, QString message) {
  queue_.push_back({std::move(level), std::move(message)});
  if (drainTimer_.isActive()) return;
  drainTimer_ = timers_.singleShot(std::chrono::milliseconds(0), [this] { drain(); });
}

void DiagnosticLogFile::drain() {
  while (!queue_.empty()) {
    const Line line = std::move(queue_.front());
    queue_.pop_front();
    try {
      append(line);
    } catch (...) {
      // The message is lost; the diagnostics file must never disturb its writers.
    }
  }
}

const QString& DiagnosticLogFile::directory() {
  if (!directory_) {
    directory_ = files_.appSupportDirectory();
    // The log holds the user's addresses before the tunnel and similar private lines.
    if (!directory_->isEmpty()) {
      files_.restrictToOwner(*directory_);
      // What a kill left of an earlier cut of the log.
      files_.removeLeftoverTemporaries(QDir(*directory_).filePath(kLogName));
    }
  }
  return *directory_;
}

void DiagnosticLogFile::append(const Line& line) {
  const QString& folder = directory();
  if (folder.isEmpty()) return;
  const QDir dir(folder);
  const QString logPath = dir.filePath(kLogName);
  QString text;
  if (files_.size(logPath) > kRotateAboveBytes) {
    const QString previousPath = dir.filePath(kPreviousLogName);
    // The rename replaces the older copy (a link in its place too, never followed).
    if (!files_.rename(logPath, previousPath)) {
      // Something the rename cannot replace (a folder) stands at the copy's name: the log still
      // keeps within its bound, and says why once.
      files_.keepNewest(logPath, kRotateAboveBytes / 2);
      if (!rotationRefusalSaid_) {
        rotationRefusalSaid_ = true;
        text = home::diagnosticLogText(
            clock_.now().toLocalTime(), QStringLiteral("warn"),
            QStringLiteral("The diagnostics log could not be moved to %1; it keeps its newest "
                           "half instead")
                .arg(previousPath));
      }
    }
  }
  text += home::diagnosticLogText(clock_.now().toLocalTime(), line.level, line.message);
  files_.appendPrivate(logPath, text.toUtf8());
}
