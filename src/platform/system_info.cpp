// Machine facts from Qt and the build constants.
#include "platform/system_info.h"

#include <QLocale>
#include <QSysInfo>
#include <QThread>
#include <QTimeZone>
#include <QtGlobal>

namespace platform {

SystemFacts QtSystemInfo::facts() const {
  SystemFacts f;
  f.appName = QStringLiteral("Marlune VPN");
  f.packageId = QStringLiteral("org.marlunevpn.app");
  f.appVersion = QStringLiteral(MARLUNE_APP_VERSION);
  f.buildNumber = QStringLiteral(MARLUNE_BUILD_NUMBER);
#ifdef Q_OS_WIN
  // Fixed at build time: every build not for Windows reports "linux".
  f.osName = QStringLiteral("windows");
#else
  f.osName = QStringLiteral("linux");
#endif
  // Falls back to the kernel version when Qt cannot name the product and reports "unknown".
  f.osVersion = QSysInfo::productVersion() == u"unknown" ? QSysInfo::kernelVersion()
                                                         : QSysInfo::productVersion();
  f.locale = QLocale::system().name();
  // Qt gives -1 when it cannot count the cores, so this never reports fewer than one processor.
  f.processorCount = std::max(1, QThread::idealThreadCount());
  f.architecture = QSysInfo::currentCpuArchitecture();
  f.timeZoneName = QString::fromUtf8(QTimeZone::systemTimeZoneId());
  f.runtimeVersion = QString::fromLatin1(qVersion());
  return f;
}

}  // namespace platform
