// The native engine's stage, as its snapshots report it. Values travel by name.
#pragma once

#include <QString>
#include <array>
#include <optional>

enum class VpnConnectionStage {
  disconnected,   // no tunnel; a connect call leads out
  preparing,      // the engine accepted a connect and sets up
  connecting,     // the tunnel is being brought up; leads to connected or error
  connected,      // traffic flows through the tunnel
  reconnecting,   // an established tunnel was interrupted and is being rebuilt
  disconnecting,  // a disconnect is in progress; leads to disconnected
  error,          // the last attempt failed; lastError says why
};

inline constexpr std::array kAllVpnConnectionStages = {
    VpnConnectionStage::disconnected, VpnConnectionStage::preparing,
    VpnConnectionStage::connecting,   VpnConnectionStage::connected,
    VpnConnectionStage::reconnecting, VpnConnectionStage::disconnecting,
    VpnConnectionStage::error,
};

QString name(VpnConnectionStage stage);
QString label(VpnConnectionStage stage);
// "VpnConnectionStage.connected"
QString toString(VpnConnectionStage stage);
std::optional<VpnConnectionStage> vpnConnectionStageFromName(const QString& name);
