// The native engine's stage, as its snapshots report it. Values travel by name.
#pragma once

#include <QString>
#include <array>
#include <optional>

#include "common/enum_table.h"

enum class VpnConnectionStage {
  disconnected,   // no tunnel; a connect call leads out
  preparing,      // the engine accepted a connect and sets up
  connecting,     // the tunnel is being brought up; leads to connected or error
  connected,      // traffic flows through the tunnel
  reconnecting,   // an established tunnel was interrupted and is being rebuilt
  disconnecting,  // a disconnect is in progress; leads to disconnected
  error,          // the last attempt failed; lastError says why
};

template <>
struct EnumTable<VpnConnectionStage> {
  static constexpr std::u16string_view typeName = u"VpnConnectionStage";
  static constexpr EnumEntry<VpnConnectionStage> entries[] = {
      {VpnConnectionStage::disconnected, u"disconnected", u"Disconnected"},
      {VpnConnectionStage::preparing, u"preparing", u"Preparing"},
      {VpnConnectionStage::connecting, u"connecting", u"Connecting"},
      {VpnConnectionStage::connected, u"connected", u"Connected"},
      {VpnConnectionStage::reconnecting, u"reconnecting", u"Reconnecting"},
      {VpnConnectionStage::disconnecting, u"disconnecting", u"Disconnecting"},
      {VpnConnectionStage::error, u"error", u"Error"},
  };
};

inline constexpr auto kAllVpnConnectionStages = allValues<VpnConnectionStage>();

// name(), label() and toString() ("VpnConnectionStage.connected") come from the table.
inline std::optional<VpnConnectionStage> vpnConnectionStageFromName(const QString& name) {
  return enumFromName<VpnConnectionStage>(name);
}
