// One report of the native engine's connection state; only the engine writes its map.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "common/json_fwd.h"
#include "vpn_domain/models/vpn_connection_stage.h"

class VpnConnectionSnapshot {
 public:
  explicit VpnConnectionSnapshot(VpnConnectionStage stage = VpnConnectionStage::disconnected,
                                 std::optional<QString> activeProfileId = std::nullopt,
                                 std::optional<QString> lastError = std::nullopt,
                                 std::optional<std::int64_t> connectedAtEpochMillis = std::nullopt);

  // The snapshot used whenever the engine gives none.
  static VpnConnectionSnapshot disconnectedSnapshot() { return VpnConnectionSnapshot(); }

  // Unknown stages read as disconnected; a non-text id or error raises TypeError.
  static VpnConnectionSnapshot fromMap(const Json& map);

  VpnConnectionStage stage() const { return stage_; }
  const std::optional<QString>& activeProfileId() const { return activeProfileId_; }
  const std::optional<QString>& lastError() const { return lastError_; }
  const std::optional<std::int64_t>& connectedAtEpochMillis() const {
    return connectedAtEpochMillis_;
  }

  bool operator==(const VpnConnectionSnapshot&) const = default;

 private:
  VpnConnectionStage stage_;
  std::optional<QString> activeProfileId_;
  std::optional<QString> lastError_;
  std::optional<std::int64_t> connectedAtEpochMillis_;
};
