// Protocol keys of the WireGuard-family key pairs a location is issued with.
#include "app/home/wireguard_protocol_keys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using home::wireGuardProtocolKeysForProfile;
using ::testing::ElementsAreArray;

// Expected keys are lower-case, unrepeated, in the order tags first name a WireGuard-family
// protocol; an OpenVPN type tag yields none even when a later tag names WireGuard.
TEST(WireGuardProtocolKeysTest, OrderOfFirstMentionFamilyOnly) {
  struct Case {
    const char* name;
    VpnProtocol protocol;
    QStringList tags;
    QStringList keys;
  };
  // In the first case the type tag AmneziaWG gives amneziawg, the offered WireGuard adds
  // wireguard, and the later amneziawg repeats a listed key, so two keys result.
  const Case cases[] = {
      {"AmneziaWG type, WireGuard offered",
       VpnProtocol::singBox,
       {"backend", "backend-protocol-type:AmneziaWG", "backend-available-protocol-type:WireGuard",
        "backend-available-protocol-type:amneziawg"},
       {"amneziawg", "wireguard"}},
      {"WireGuard profile without tags", VpnProtocol::wireGuard, {"backend"}, {"wireguard"}},
      {"only the first type tag counts",
       VpnProtocol::openVpn,
       {"backend-protocol-type:openvpn", "backend-protocol-type:wireguard"},
       {}},
      {"OpenVPN location",
       VpnProtocol::openVpn,
       {"backend", "backend-protocol-type:openvpn", "backend-available-protocol-type:vless"},
       {}},
      {"near-miss key does not match",
       VpnProtocol::vless,
       {"backend-protocol-types:wireguard", "backend-available-protocol-type:"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only protocol and tags differ between cases, so they alone decide the keys.
    const VpnProfile profile("id", "n", c.protocol, "", "", "", "", c.tags, false, {});
    EXPECT_THAT(wireGuardProtocolKeysForProfile(profile), ElementsAreArray(c.keys));
  }
}
