// Reading the engine's snapshot map leniently: unknown stages read as disconnected, the time
// from an integer, a real or an integer literal.
#include "vpn_domain/models/vpn_connection_snapshot.h"

#include <cmath>
#include <limits>

#include "common/errors.h"
#include "common/json.h"
#include "common/text.h"

namespace {

// An absent or null key gives nullopt; a key present as a number, bool, list or map raises
// TypeError naming the key.
std::optional<QString> optionalText(const Json& map, const char* key) {
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    throw TypeError(QStringLiteral("VpnConnectionSnapshot \"%1\" must be a text.").arg(key));
  }
  return it->get<QString>();
}

// Never throws: every unreadable or out-of-range form reads as nullopt, so a malformed time cannot
// reject a whole snapshot.
std::optional<std::int64_t> epochMillis(const Json& map) {
  const auto it = map.find("connectedAtEpochMillis");
  if (it == map.end()) return std::nullopt;
  // Unsigned values are checked first because those above the int64 maximum cannot be cast; they
  // read as absent.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(v);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_float()) {
    // A non-finite or out-of-range time cannot be a moment; it reads as absent.
    const double v = std::trunc(it->get<double>());
    if (!std::isfinite(v) || v < -9.2e18 || v > 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  // A text value is handed to parseIntegerLiteral, and its result is returned as it stands.
  if (it->is_string()) return common::parseIntegerLiteral(it->get<QString>());
  return std::nullopt;
}

}  // namespace

VpnConnectionSnapshot::VpnConnectionSnapshot(VpnConnectionStage stage,
                                             std::optional<QString> activeProfileId,
                                             std::optional<QString> lastError,
                                             std::optional<std::int64_t> connectedAtEpochMillis)
    : stage_(stage),
      activeProfileId_(std::move(activeProfileId)),
      lastError_(std::move(lastError)),
      connectedAtEpochMillis_(connectedAtEpochMillis) {}

// A non-object gives the disconnected snapshot without an error; a stage that is absent, not a
// text or unknown reads as disconnected. Only a malformed activeProfileId or lastError throws.
VpnConnectionSnapshot VpnConnectionSnapshot::fromMap(const Json& map) {
  if (!map.is_object()) return disconnectedSnapshot();
  VpnConnectionStage stage = VpnConnectionStage::disconnected;
  if (const auto it = map.find("stage"); it != map.end() && it->is_string()) {
    stage =
        vpnConnectionStageFromName(it->get<QString>()).value_or(VpnConnectionStage::disconnected);
  }
  // C++ leaves the order of argument evaluation unspecified, so when both texts are malformed it
  // is not fixed which key the TypeError names.
  return VpnConnectionSnapshot(stage, optionalText(map, "activeProfileId"),
                               optionalText(map, "lastError"), epochMillis(map));
}
