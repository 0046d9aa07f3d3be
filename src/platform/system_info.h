// Facts about the machine and the build, as the backend's request metadata reports them.
#pragma once

#include <QString>

namespace platform {

struct SystemFacts {
  QString appName;        // "Marlune VPN"
  QString packageId;      // "org.marlunevpn.app"
  QString appVersion;     // "1.0.0"
  QString buildNumber;    // "1"
  QString osName;         // "linux" or "windows"
  QString osVersion;      // the kernel or product version
  QString locale;         // "en_US"
  int processorCount = 1;
  QString architecture;   // Qt's name: "x86_64", "arm64", "i386"
  QString timeZoneName;   // IANA id
  QString runtimeVersion;  // the Qt version
};

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  virtual SystemFacts facts() const = 0;
};

class QtSystemInfo final : public SystemInfo {
 public:
  SystemFacts facts() const override;
};

}  // namespace platform
