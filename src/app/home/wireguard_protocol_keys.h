// Which WireGuard-family key pairs a location needs before it can be issued: one per protocol
// key ("wireguard", "amneziawg") named by its tags or its own protocol.
#pragma once

#include <QString>
#include <QStringList>

#include "vpn_domain/models/vpn_profile.h"

namespace home {

inline const QString kWireGuardProtocolKey = QStringLiteral("wireguard");
inline const QString kAmneziaWgProtocolKey = QStringLiteral("amneziawg");

// The protocol keys in the order first named: the location's protocol type, its available
// protocol types, then "wireguard" for a WireGuard profile; only the two WireGuard-family keys
// are kept, each once.
QStringList wireGuardProtocolKeysForProfile(const VpnProfile& profile);

}  // namespace home
