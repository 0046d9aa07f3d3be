// Lenient readings of the engine's network-path events and the status names.
#include "vpn_platform/network_path_snapshot.h"

#include "common/errors.h"
#include "common/json.h"
#include "common/json_readers.h"

namespace {

using common::textOrJson;

// True only when the key is present and holds the JSON bool true; a missing key, null, the number
// 1 or the text "true" all read as false, so a malformed flag never makes the reading fail.
bool isTrue(const Json& map, const char* key) {
  const auto it = map.find(key);
  return it != map.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

// Null is caught here before textOrJson sees it; any other value is matched by its text form, and
// a name outside the table, such as one with different case, falls back to unknown instead of
// raising.
VpnNetworkPathStatus vpnNetworkPathStatusFromValue(const Json& value) {
  if (value.is_null()) return VpnNetworkPathStatus::unknown;
  return vpnNetworkPathStatusFromName(textOrJson(value)).value_or(VpnNetworkPathStatus::unknown);
}

VpnNetworkPathSnapshot VpnNetworkPathSnapshot::fromMap(const Json& map) {
  if (!map.is_object()) throw TypeError(QStringLiteral("VpnNetworkPathSnapshot must be a map."));
  const auto status = map.find("status");
  const auto interfaceType = map.find("interfaceType");
  // A missing "status" takes unknown directly, and a null one reaches the same value through
  // vpnNetworkPathStatusFromValue.
  return VpnNetworkPathSnapshot(
      status == map.end() ? VpnNetworkPathStatus::unknown : vpnNetworkPathStatusFromValue(*status),
      isTrue(map, "isReachable"),
      interfaceType == map.end() || interfaceType->is_null() ? QStringLiteral("unknown")
                                                             : textOrJson(*interfaceType),
      isTrue(map, "isExpensive"), isTrue(map, "isConstrained"));
}
