// Facts about this installation that every API request reports: the package, the operating
// system, the processor and the runtime. Gathered once per client or service.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

#include "app/api/marlune_header_map.h"
#include "platform/system_info.h"

// The application's package information.
struct MarluneClientPackageInfo {
  QString appName;
  QString packageName;
  QString version;
  QString buildNumber;
};

class MarluneClientMetadata {
 public:
  MarluneClientMetadata(QString client, QString packageName, QString appVersion, QString appBuild,
                        QString platform, QString osVersion, QString cpuAbi, QString locale,
                        QString runtimeVersion, QString buildMode, int processors);

  // Reads the package information and the system facts. A caller whose read fails builds a
  // fallback record itself.
  static QCoro::Task<MarluneClientMetadata> collect(const platform::SystemInfo& systemInfo);

  // The package information plus the operating-system facts of this machine.
  static MarluneClientMetadata fromPackageInfo(const MarluneClientPackageInfo& info,
                                               const platform::SystemFacts& facts);

  // "x86_64" -> "x64", "arm64"/"aarch64" -> "arm64", "i386" -> "ia32"; others unchanged.
  static QString architectureName(const QString& qtArchitecture);

  const QString& client() const { return client_; }
  const QString& packageName() const { return packageName_; }
  const QString& appVersion() const { return appVersion_; }
  const QString& appBuild() const { return appBuild_; }
  // "windows" or "linux": the operating system this build runs on.
  const QString& platform() const { return platform_; }
  const QString& osVersion() const { return osVersion_; }
  // Operating system and architecture joined by "_" ("windows_x64").
  const QString& cpuAbi() const { return cpuAbi_; }
  const QString& locale() const { return locale_; }
  const QString& runtimeVersion() const { return runtimeVersion_; }
  const QString& buildMode() const { return buildMode_; }
  int processors() const { return processors_; }

  // The eleven "X-Marlune-" fields in their fixed order, values as text (blank ones included;
  // the header builder drops those).
  MarluneHeaderMap toHeaderFields() const;

  bool operator==(const MarluneClientMetadata& other) const = default;

 private:
  QString client_;
  QString packageName_;
  QString appVersion_;
  QString appBuild_;
  QString platform_;
  QString osVersion_;
  QString cpuAbi_;
  QString locale_;
  QString runtimeVersion_;
  QString buildMode_;
  int processors_;
};

// The runtime whose version the requests report, as named in the User-Agent and its header.
inline constexpr char16_t kMarluneRuntimeName[] = u"Qt";
