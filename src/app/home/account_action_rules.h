// Values the account and issue-report actions send: the device name of a sign-in and the log
// text of an issue report.
#pragma once

#include <QString>
#include <vector>

#include "vpn_platform/vpn_log_entry.h"

namespace home {

// "Marlune " + the trimmed platform ("device" when blank) + " device".
QString accountDeviceName(const QString& platform);

// One line per entry, oldest first: "[" + its time in UTC, ISO-8601 with "Z" + "][" + the level
// in upper case + "] " + the message; joined with line feeds. Not yet sanitized.
QString issueReportLogText(const std::vector<VpnLogEntry>& entries);

}  // namespace home
