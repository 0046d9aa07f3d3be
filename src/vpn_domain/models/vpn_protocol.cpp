// Short codes of the tunnel protocols.
#include "vpn_domain/models/vpn_protocol.h"

// Maps each protocol to its short code, for example hysteria2 to "HY2" and openVpn to "OV".
QString shortCode(VpnProtocol protocol) {
  switch (protocol) {
    case VpnProtocol::singBox:
      return QStringLiteral("SB");
    case VpnProtocol::vless:
      return QStringLiteral("VL");
    case VpnProtocol::vmess:
      return QStringLiteral("VM");
    case VpnProtocol::trojan:
      return QStringLiteral("TR");
    case VpnProtocol::shadowsocks:
      return QStringLiteral("SS");
    case VpnProtocol::hysteria2:
      return QStringLiteral("HY2");
    case VpnProtocol::xray:
      return QStringLiteral("XR");
    case VpnProtocol::wireGuard:
      return QStringLiteral("WG");
    case VpnProtocol::openVpn:
      return QStringLiteral("OV");
  }
  // Reached only for a value outside the listed enumerators, for example one produced by a cast;
  // it gives an empty string.
  return QString();
}
