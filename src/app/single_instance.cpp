// The single-instance lock on QLockFile, and how a refused second start says so.
#include "app/single_instance.h"

#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>

namespace app {

const QString SingleInstanceLock::kAlreadyRunning =
    QStringLiteral("MarluneVPN is already running.");

SingleInstanceLock::SingleInstanceLock(const QString& appSupportDirectory)
    : lock_(QDir(appSupportDirectory).filePath(QStringLiteral("marlunevpn.lock"))) {
  // Never stale by age: a copy may run for months. A lock whose process has died is still
  // recognised and taken over.
  lock_.setStaleLockTime(0);
}

bool SingleInstanceLock::tryAcquire() { return lock_.isLocked() || lock_.tryLock(0); }

int refuseSecondStart() {
  std::fprintf(stderr, "%s\n", qPrintable(SingleInstanceLock::kAlreadyRunning));
  const QString platform = QGuiApplication::platformName();
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
      platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal")) {
    QMessageBox::information(nullptr, QStringLiteral("Marlune VPN"),
                             SingleInstanceLock::kAlreadyRunning);
  }
  return 1;
}

}  // namespace app
