// The installation facts API tests send: one record with ordinary values, any field of which a
// test can change (`testMetadata({.locale = QStringLiteral("de_AT")})`).
#pragma once

#include <QString>

#include "app/api/marlune_client_metadata.h"

namespace testing_support {

struct TestMetadataFields {
  QString client = QStringLiteral("MarluneVPN");
  QString packageName = QStringLiteral("org.marlunevpn.app");
  QString appVersion = QStringLiteral("1.4.0");
  QString appBuild = QStringLiteral("27");
  QString platform = QStringLiteral("windows");
  QString osVersion = QStringLiteral("10.0");
  QString cpuAbi = QStringLiteral("windows_x64");
  QString locale = QStringLiteral("en_US");
  QString runtimeVersion = QStringLiteral("6.4.2");
  QString buildMode = QStringLiteral("release");
  int processors = 8;
};

inline MarluneClientMetadata testMetadata(TestMetadataFields f = {}) {
  return MarluneClientMetadata(
      std::move(f.client), std::move(f.packageName), std::move(f.appVersion), std::move(f.appBuild),
      std::move(f.platform), std::move(f.osVersion), std::move(f.cpuAbi), std::move(f.locale),
      std::move(f.runtimeVersion), std::move(f.buildMode), f.processors);
}

}  // namespace testing_support

using testing_support::testMetadata;
