// The tunnel protocols the client can run. Values travel by name; the order is the index.
#pragma once

#include <QString>
#include <array>
#include <optional>

#include "common/enum_table.h"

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

template <>
struct EnumTable<VpnProtocol> {
  static constexpr std::u16string_view typeName = u"VpnProtocol";
  static constexpr EnumEntry<VpnProtocol> entries[] = {
      {VpnProtocol::singBox, u"singBox", u"Sing-box"},
      {VpnProtocol::vless, u"vless", u"VLESS"},
      {VpnProtocol::vmess, u"vmess", u"VMess"},
      {VpnProtocol::trojan, u"trojan", u"Trojan"},
      {VpnProtocol::shadowsocks, u"shadowsocks", u"Shadowsocks"},
      {VpnProtocol::hysteria2, u"hysteria2", u"Hysteria2"},
      {VpnProtocol::xray, u"xray", u"Xray"},
      {VpnProtocol::wireGuard, u"wireGuard", u"WireGuard"},
      {VpnProtocol::openVpn, u"openVpn", u"OpenVPN"},
  };
};

inline constexpr auto kAllVpnProtocols = allValues<VpnProtocol>();

// name() ("wireGuard"), label() ("WireGuard") and toString() ("VpnProtocol.wireGuard") come
// from the table.
// "WG"
QString shortCode(VpnProtocol protocol);
// The value whose name equals the text exactly (case-sensitive).
inline std::optional<VpnProtocol> vpnProtocolFromName(const QString& name) {
  return enumFromName<VpnProtocol>(name);
}
