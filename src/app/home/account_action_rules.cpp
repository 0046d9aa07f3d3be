// The device name of sign-ins and the log text of issue reports.
#include "app/home/account_action_rules.h"

#include <QStringList>

#include "common/time_text.h"

namespace home {

// The platform is trimmed first, so "  Windows " gives "Marlune Windows device", and an empty or
// all-blank platform gives "Marlune device device".
QString accountDeviceName(const QString& platform) {
  const QString name = platform.trimmed();
  return QStringLiteral("Marlune ") + (name.isEmpty() ? QStringLiteral("device") : name) +
         QStringLiteral(" device");
}

QString issueReportLogText(const std::vector<VpnLogEntry>& entries) {
  QStringList lines;
  lines.reserve(static_cast<qsizetype>(entries.size()));
  for (const auto& entry : entries) {
    // Level and message are used as given apart from upper-casing the level, so a message holding
    // line feeds spans several output lines.
    lines.append(u'[' + common::isoUtcText(entry.timestamp()) + QStringLiteral("][") +
                 entry.level().toUpper() + QStringLiteral("] ") + entry.message());
  }
  // No trailing line feed; an empty list gives an empty string.
  return lines.join(u'\n');
}

}  // namespace home
