// Protocol keys of the WireGuard key pairs a location is issued with.
#include "app/home/wireguard_protocol_keys.h"

#include "app/home/home_profile_helpers.h"

namespace home {
QStringList wireGuardProtocolKeysForProfile(const VpnProfile& profile) {
  QStringList named;
  // Keeps the first position of each key; later repeats are ignored.
  auto add = [&named](const QString& key) {
    if (!named.contains(key)) named.append(key);
  };
  const ProfileTagView view(profile);
  // Lowercased so that "WireGuard" and "wireguard" count as one key.
  if (const auto& type = view.protocolType()) add(type->toLower());
  for (const QString& type : view.availableProtocolTypes()) {
    add(type.toLower());
  }
  if (profile.protocol() == VpnProtocol::wireGuard) add(kWireGuardProtocolKey);
  QStringList keys;
  // Filters in the order first named. Example: type "AmneziaWG", available "vless" and
  // "wireguard", on a WireGuard profile, gives "amneziawg" then "wireguard".
  for (const QString& key : named) {
    if (key == kWireGuardProtocolKey || key == kAmneziaWgProtocolKey) keys.append(key);
  }
  return keys;
}

}  // namespace home
