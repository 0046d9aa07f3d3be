// The tunnel protocols the client can run. Values travel by name; the order is the index.
#pragma once

#include <QString>
#include <array>
#include <optional>

enum class VpnProtocol {
  singBox,
  vless,
  vmess,
  trojan,
  shadowsocks,
  hysteria2,
  xray,
  wireGuard,
  openVpn,
};

inline constexpr std::array kAllVpnProtocols = {
    VpnProtocol::singBox,     VpnProtocol::vless,     VpnProtocol::vmess,
    VpnProtocol::trojan,      VpnProtocol::shadowsocks, VpnProtocol::hysteria2,
    VpnProtocol::xray,        VpnProtocol::wireGuard, VpnProtocol::openVpn,
};

// "wireGuard"
QString name(VpnProtocol protocol);
// "WireGuard"
QString label(VpnProtocol protocol);
// "WG"
QString shortCode(VpnProtocol protocol);
// "VpnProtocol.wireGuard"
QString toString(VpnProtocol protocol);
// The value whose name equals the text exactly (case-sensitive).
std::optional<VpnProtocol> vpnProtocolFromName(const QString& name);
