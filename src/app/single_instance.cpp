// The single-instance lock on QLockFile, and how a refused start says so.
#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSysInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/files.h"

namespace app {

namespace {

// The write check's name: its files are the stored-file module's temporaries of this name, made
// fresh each time, so nothing at a name known beforehand is ever opened.
const QString kWriteCheckName = QStringLiteral(".marlunevpn-write-check");

// A lock of this app is a few short lines; anything larger is not one, and is not read.
constexpr qint64 kMaxLockBytes = 4096;

}  // namespace

const QString SingleInstanceLock::kAlreadyRunning =
    QStringLiteral("MarluneVPN is already running.");

SingleInstanceLock::SingleInstanceLock(const QString& appSupportDirectory)
    : folder_(appSupportDirectory),
      path_(QDir(appSupportDirectory).filePath(QStringLiteral("marlunevpn.lock"))),
      lock_(path_) {
  // Never stale by age: a copy may run for months. A lock whose process has died is still
  // recognised and taken over.
  lock_.setStaleLockTime(0);
}

bool SingleInstanceLock::tryAcquire() {
  if (lock_.isLocked()) return true;
  refusal_.clear();
  switch (platform::storedKind(path_)) {
    case platform::StoredKind::folder:
      refusal_ =
          QStringLiteral("MarluneVPN could not create its lock file %1: %2.")
              .arg(QDir::toNativeSeparators(path_), QString::fromLocal8Bit(std::strerror(EISDIR)));
      return false;
    case platform::StoredKind::link:
    case platform::StoredKind::other:
      // A link is never followed, and a FIFO never waited on: the name itself goes, what a link
      // points at is left as it is.
      platform::removeStoredFile(path_);
      break;
    case platform::StoredKind::file:
      // Not read whole: removed unless a running copy holds it.
      if (platform::storedFileSize(path_) > kMaxLockBytes) lock_.removeStaleLockFile();
      break;
    case platform::StoredKind::absent:
      break;
  }
  bool held = lock_.tryLock(0);
  // A lock that names no process (a crash between creating and writing it, or garbage), and one
  // written on another host (a renamed machine, a restored home folder), are never judged stale
  // by QLockFile itself.
  if (!held && lock_.error() == QLockFile::LockFailedError &&
      (takeOverUnreadableLock() || takeOverOtherHostsLock())) {
    held = lock_.tryLock(0);
  }
  if (held) {
    platform::restrictToOwner(path_);
    // What a kill left of an earlier start's write check; this copy owns the folder now.
    platform::removeLeftoverTemporaries(
        folder_, [](const QString& name) { return name == kWriteCheckName; });
    return true;
  }
  const bool taken = lock_.error() == QLockFile::LockFailedError;
  if (taken && namesAProcess()) {
    refusal_ = kAlreadyRunning;
  } else if (const auto problem =
                 platform::writeProblemBeside(QDir(folder_).filePath(kWriteCheckName))) {
    refusal_ = QStringLiteral("MarluneVPN cannot write to its folder %1: %2.")
                   .arg(QDir::toNativeSeparators(folder_), *problem);
  } else if (taken) {
    refusal_ = kAlreadyRunning;
  } else {
    refusal_ = QStringLiteral("MarluneVPN could not create its lock file %1.")
                   .arg(QDir::toNativeSeparators(path_));
  }
  return false;
}

bool SingleInstanceLock::namesAProcess() const {
  qint64 pid = 0;
  QString host;
  QString application;
  return lock_.getLockInfo(&pid, &host, &application);
}

bool SingleInstanceLock::takeOverUnreadableLock() {
  // It names a process: QLockFile has already judged it held by a running copy.
  if (namesAProcess()) return false;
  // Removed only when no process holds the file's native lock, as a running copy does.
  if (lock_.removeStaleLockFile()) return true;
  // Not even its owner can open it: no copy of this app made it so.
  if (platform::storedKind(path_) != platform::StoredKind::file ||
      platform::readStoredFile(path_, 0)) {
    return false;
  }
  return platform::removeStoredFile(path_);
}

bool SingleInstanceLock::takeOverOtherHostsLock() {
  qint64 pid = 0;
  QString host;
  QString application;
  if (!lock_.getLockInfo(&pid, &host, &application) || host == QSysInfo::machineHostName()) {
    return false;
  }
  // A copy running here holds the file's native lock, and then it is not removed.
  return lock_.removeStaleLockFile();
}

int refuseStart(const QString& message) {
  std::fprintf(stderr, "%s\n", qPrintable(message));
  const QString platform = QGuiApplication::platformName();
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
      platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal")) {
    QMessageBox::information(nullptr, QStringLiteral("Marlune VPN"), message);
  }
  return 1;
}

int refuseSecondStart() { return refuseStart(SingleInstanceLock::kAlreadyRunning); }

}  // namespace app
