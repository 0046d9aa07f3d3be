// Protocol keys of the WireGuard key pairs a location is issued with.
#include "app/home/wireguard_protocol_keys.h"

#include "app/api/control_plane/profile_tags.h"

namespace home {
namespace {

namespace tags = profile_tags;

// The value of the first "backend-protocol-type:" tag, possibly empty.
std::optional<QString> tagValue(const VpnProfile& profile) {
  const QString prefix = QString(tags::kProtocolType) + u':';
  for (const QString& tag : profile.tags()) {
    if (tag.startsWith(prefix)) return tag.mid(prefix.size());
  }
  return std::nullopt;
}

}  // namespace

QStringList wireGuardProtocolKeysForProfile(const VpnProfile& profile) {
  QStringList named;
  auto add = [&named](const QString& key) {
    if (!named.contains(key)) named.append(key);
  };
  if (auto type = tagValue(profile)) add(type->toLower());
  for (const QString& type : tags::tagValues(profile.tags(), tags::kAvailableProtocolType)) {
    add(type.toLower());
  }
  if (profile.protocol() == VpnProtocol::wireGuard) add(kWireGuardProtocolKey);
  QStringList keys;
  for (const QString& key : named) {
    if (key == kWireGuardProtocolKey || key == kAmneziaWgProtocolKey) keys.append(key);
  }
  return keys;
}

}  // namespace home
