// Names, labels and short codes of the tunnel protocols.
#include "vpn_domain/models/vpn_protocol.h"

namespace {

struct ProtocolInfo {
  const char16_t* name;
  const char16_t* label;
  const char16_t* shortCode;
};

constexpr ProtocolInfo kInfo[] = {
    {u"singBox", u"Sing-box", u"SB"},
    {u"vless", u"VLESS", u"VL"},
    {u"vmess", u"VMess", u"VM"},
    {u"trojan", u"Trojan", u"TR"},
    {u"shadowsocks", u"Shadowsocks", u"SS"},
    {u"hysteria2", u"Hysteria2", u"HY2"},
    {u"xray", u"Xray", u"XR"},
    {u"wireGuard", u"WireGuard", u"WG"},
    {u"openVpn", u"OpenVPN", u"OV"},
};

const ProtocolInfo& info(VpnProtocol p) { return kInfo[static_cast<int>(p)]; }

}  // namespace

QString name(VpnProtocol protocol) { return QString::fromUtf16(info(protocol).name); }
QString label(VpnProtocol protocol) { return QString::fromUtf16(info(protocol).label); }
QString shortCode(VpnProtocol protocol) { return QString::fromUtf16(info(protocol).shortCode); }
QString toString(VpnProtocol protocol) { return QStringLiteral("VpnProtocol.") + name(protocol); }

std::optional<VpnProtocol> vpnProtocolFromName(const QString& text) {
  for (const auto p : kAllVpnProtocols) {
    if (text == QStringView(info(p).name)) return p;
  }
  return std::nullopt;
}
