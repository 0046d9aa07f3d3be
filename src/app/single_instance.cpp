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

// Why nothing can be written in `folder`, found by writing (and removing) a small file there;
// none when that works.
std::optional<QString> writeProblem(const QString& folder) {
  const QByteArray probe = QFile::encodeName(
      QDir(folder).filePath(QStringLiteral(".marlunevpn-write-check-%1").arg(::getpid())));
  const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return QString::fromLocal8Bit(std::strerror(errno));
  const char byte = '\n';
  const bool written = ::write(fd, &byte, 1) == 1 && ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  ::unlink(probe.constData());
  if (!written) return QString::fromLocal8Bit(std::strerror(error));
  return std::nullopt;
}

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
  struct stat info {};
  if (::lstat(QFile::encodeName(path_).constData(), &info) == 0) {
    // A link is never followed: the link itself goes, what it points at is left as it is.
    if (S_ISLNK(info.st_mode)) ::unlink(QFile::encodeName(path_).constData());
    if (S_ISDIR(info.st_mode)) {
      refusal_ =
          QStringLiteral("MarluneVPN could not create its lock file %1: %2.")
              .arg(QDir::toNativeSeparators(path_), QString::fromLocal8Bit(std::strerror(EISDIR)));
      return false;
    }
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
    return true;
  }
  const bool taken = lock_.error() == QLockFile::LockFailedError;
  if (taken && namesAProcess()) {
    refusal_ = kAlreadyRunning;
  } else if (const auto problem = writeProblem(folder_)) {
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
  QFile file(path_);
  if (!file.exists() || file.open(QIODevice::ReadOnly)) return false;
  return ::unlink(QFile::encodeName(path_).constData()) == 0;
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
