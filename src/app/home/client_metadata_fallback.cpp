// Fallback request metadata.
#include "app/home/client_metadata_fallback.h"

#include <QLocale>
#include <QSysInfo>
#include <QThread>
#include <QtGlobal>

namespace home {

MarluneClientMetadata fallbackClientMetadata() {
  // Only the text before the first blank of qVersion() is kept as the runtime version.
  const QString runtime = QString::fromLatin1(qVersion()).section(u' ', 0, 0);
  // Only the operating-system version, locale name, runtime and thread count are read from this
  // machine; every other argument is a fixed string, so every installation that falls back reports
  // the same values for those.
  return MarluneClientMetadata(QStringLiteral("MarluneVPN"), kFallbackPackageName,
                               QStringLiteral("1.0.0"), QStringLiteral("1"),
                               QStringLiteral("windows"), QSysInfo::productVersion(),
                               QStringLiteral("unknown"), QLocale::system().name(), runtime,
                               QStringLiteral("release"), QThread::idealThreadCount());
}

}  // namespace home
