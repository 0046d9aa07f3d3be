// The names of the engine's channels: one method channel and its three event channels. The
// bridge calls them and the engine behind them registers them, so both take the names from here.
#pragma once

#include <QString>

namespace vpn_platform {

inline const QString kMethodChannelName = QStringLiteral("vpn_platform");
inline const QString kSnapshotChannelName = QStringLiteral("vpn_platform/snapshots");
inline const QString kLogChannelName = QStringLiteral("vpn_platform/logs");
inline const QString kNetworkPathChannelName = QStringLiteral("vpn_platform/network_path");

}  // namespace vpn_platform
