// wg-quick and OpenVPN texts: recognition, the validators' messages, and the text handed on
// byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "parser_test_support.h"
#include "vpn_config_parser/openvpn_config_validator.h"
#include "vpn_config_parser/wireguard_config_validator.h"

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using namespace parser_test;
using namespace Qt::StringLiterals;

namespace {

constexpr char kWireGuard[] = R"(
# exported by the dashboard
[Interface]
PrivateKey = dGVzdC1wcml2YXRlLWtleS1ub3QtYS1yZWFsLW9uZSE=
Address = 10.8.0.2/32, fd00::2/128
DNS = 1.1.1.1

[Peer]
PublicKey = dGVzdC1wZWVyLXB1YmxpYy1rZXktbm90LXJlYWwtMDA=
Endpoint = wg.example:51820
AllowedIPs = 0.0.0.0/0, ::/0
PersistentKeepalive = 25
)";

constexpr char kOpenVpn[] = R"(client
dev tun
proto udp
remote vpn.example 1194
resolv-retry infinite
nobind
remote-cert-tls server
<ca>
-----BEGIN CERTIFICATE-----
MIIBszCCAVmgAwIBAgIUQ
-----END CERTIFICATE-----
</ca>
<cert>
-----BEGIN CERTIFICATE-----
MIIBtDCCAVqgAwIBAgIUR
-----END CERTIFICATE-----
</cert>
<key>
-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49
-----END PRIVATE KEY-----
</key>
)";

QString crlf(const char* text) { return QString::fromUtf8(text).replace(u"\n"_s, u"\r\n"_s); }

QString wireGuardError(const QString& text) {
  try {
    WireGuardConfigValidator().validate(text);
    return QStringLiteral("<valid>");
  } catch (const FormatError& e) {
    return e.message();
  }
}

QString openVpnError(const QString& text) {
  try {
    OpenVpnConfigValidator().validate(text);
    return QStringLiteral("<valid>");
  } catch (const FormatError& e) {
    return e.message();
  }
}

TEST(ConfigValidatorTest, NativeTextsAreHandedOnByteForByte) {
  struct Case {
    const char* name;
    QString text;
    VpnProtocol protocol;
  };
  const Case cases[] = {
      {"wireguard", QString::fromUtf8(kWireGuard), VpnProtocol::wireGuard},
      {"wireguard with CRLF and outer white space", u"  \r\n"_s + crlf(kWireGuard) + u"\t \r\n"_s,
       VpnProtocol::wireGuard},
      {"openvpn", QString::fromUtf8(kOpenVpn), VpnProtocol::openVpn},
      {"openvpn with CRLF", crlf(kOpenVpn) + u"\r\n\r\n"_s, VpnProtocol::openVpn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = parse(c.text);
    EXPECT_EQ(result.protocol(), c.protocol);
    EXPECT_EQ(result.rawConfig().toUtf8(), c.text.toUtf8());
  }
}

TEST(ConfigValidatorTest, WireGuardRecognition) {
  const WireGuardConfigValidator validator;
  EXPECT_TRUE(validator.isWireGuardConfig(QString::fromUtf8(kWireGuard)));
  EXPECT_TRUE(validator.isWireGuardConfig(u"[ INTERFACE ]\n[peer]"_s));
  EXPECT_FALSE(validator.isWireGuardConfig(u"[Interface]\nPrivateKey = k\n"_s));
  EXPECT_FALSE(validator.isWireGuardConfig(u"[Peer]\nPublicKey = k\n"_s));
  EXPECT_FALSE(validator.isWireGuardConfig(u"# [Interface]\n; [Peer]\n"_s));
  // Not WireGuard and not OpenVPN, so the parser ends in the JSON branch.
  EXPECT_EQ(parseError(u"[Interface]\nPrivateKey = k\nAddress = 10.0.0.2/32\n"_s),
            "Unsupported or unrecognized VPN config");
}

TEST(ConfigValidatorTest, WireGuardMessages) {
  const QString interface = u"[Interface]\nPrivateKey = k\nAddress = 10.0.0.2/32\n"_s;
  const QString peer = u"[Peer]\nPublicKey = p\nEndpoint = e:1\nAllowedIPs = 0.0.0.0/0\n"_s;
  struct Case {
    const char* name;
    QString text;
    const char* message;
  };
  const Case cases[] = {
      {"complete", interface + peer, "<valid>"},
      {"keys in any case, CRLF",
       u"[interface]\r\nPRIVATEKEY=k\r\naddress=a\r\n[PEER]\r\npublickey=p\r\nENDPOINT=e\r\n"
       "allowedIPs=x\r\n"_s,
       "<valid>"},
      {"no interface", peer, "WireGuard config is missing an [Interface] section."},
      {"no peer", interface, "WireGuard config is missing a [Peer] section."},
      {"no private key", u"[Interface]\nAddress = a\n"_s + peer,
       "WireGuard config is missing PrivateKey in [Interface]."},
      {"empty private key", u"[Interface]\nPrivateKey =\nAddress = a\n"_s + peer,
       "WireGuard config is missing PrivateKey in [Interface]."},
      {"address only a comment", u"[Interface]\nPrivateKey = k\nAddress = # later\n"_s + peer,
       "WireGuard config is missing Address in [Interface]."},
      {"second interface section adds",
       u"[Interface]\nPrivateKey = k\n"_s + peer + u"[Interface]\nAddress = a\n"_s, "<valid>"},
      {"settings before any section",
       u"PrivateKey = k\nAddress = a\n"_s + u"[Interface]\n"_s + peer,
       "WireGuard config is missing PrivateKey in [Interface]."},
      {"settings of an unknown section",
       u"[Interface]\n[Extra]\nPrivateKey = k\nAddress = a\n"_s + peer,
       "WireGuard config is missing PrivateKey in [Interface]."},
      {"peer settings after an unknown section",
       interface + u"[Peer]\n[Extra]\nPublicKey = p\nEndpoint = e\nAllowedIPs = x\n"_s,
       "WireGuard config is missing Peer PublicKey in [Peer] 1."},
      {"commented key", interface + u"[Peer]\n# PublicKey = p\nEndpoint = e\nAllowedIPs = x\n"_s,
       "WireGuard config is missing Peer PublicKey in [Peer] 1."},
      {"first peer without endpoint", interface + u"[Peer]\nPublicKey = p\nAllowedIPs = x\n"_s,
       "WireGuard config is missing Endpoint in [Peer] 1."},
      {"second peer without allowed IPs",
       interface + peer + u"[Peer]\nPublicKey = q\nEndpoint = f:2\n"_s,
       "WireGuard config is missing AllowedIPs in [Peer] 2."},
      {"line starting with =", interface + peer + u"[Peer]\n=x\nPublicKey = q\nEndpoint = f\n"_s,
       "WireGuard config is missing AllowedIPs in [Peer] 2."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wireGuardError(c.text), c.message);
  }
  // A recognised text that fails validation ends the parse with the validator's message.
  EXPECT_EQ(parseError(interface + peer + u"[Peer]\nPublicKey = q\nEndpoint = f:2\n"_s),
            "WireGuard config is missing AllowedIPs in [Peer] 2.");
}

TEST(ConfigValidatorTest, OpenVpnRecognition) {
  const OpenVpnConfigValidator validator;
  EXPECT_TRUE(validator.isOpenVpnConfig(u"remote vpn.example 1194\n"_s));
  EXPECT_TRUE(validator.isOpenVpnConfig(u"CLIENT\n"_s));
  EXPECT_TRUE(validator.isOpenVpnConfig(u"<CA>\nx\n</CA>\n"_s));
  EXPECT_FALSE(validator.isOpenVpnConfig(u"<cert>\nclient\nremote x\n<ca2>\n"_s));
  EXPECT_FALSE(validator.isOpenVpnConfig(u"# client\n; remote x\nclients\n"_s));
  EXPECT_EQ(parseError(u"remote a.example 1194\nremote b.example 1194\n"_s),
            "OpenVPN config is missing client.");
}

TEST(ConfigValidatorTest, OpenVpnMessages) {
  const QString head = u"client\ndev tun\nremote vpn.example 1194\nproto udp\n"_s;
  const QString ca = u"<ca>\nx\n</ca>\n"_s;
  const QString auth = u"auth-user-pass\n"_s;
  struct Case {
    const char* name;
    QString text;
    const char* message;
  };
  const Case cases[] = {
      {"complete", head + ca + auth, "<valid>"},
      {"directives in capitals", u"CLIENT\nDEV TUN\nREMOTE x\nPROTO tcp\nCA ca.crt\nPKCS12 p\n"_s,
       "<valid>"},
      {"numbered tun", u"client\ndev tun0\nremote x\nproto udp\n"_s + ca + auth, "<valid>"},
      {"no client", u"dev tun\nremote x\nproto udp\n"_s + ca + auth,
       "OpenVPN config is missing client."},
      {"client only inside a block", u"<ca>\nclient\n</ca>\ndev tun\nremote x\nproto udp\n"_s,
       "OpenVPN config is missing client."},
      {"tap", u"client\ndev tap0\nremote x\nproto udp\n"_s + ca + auth,
       "OpenVPN config must use dev tun."},
      {"no dev", u"client\nremote x\nproto udp\n"_s + ca + auth,
       "OpenVPN config must use dev tun."},
      {"first dev counts", u"client\ndev tap\ndev tun\nremote x\nproto udp\n"_s + ca + auth,
       "OpenVPN config must use dev tun."},
      {"no remote", u"client\ndev tun\nproto udp\n"_s + ca + auth,
       "OpenVPN config is missing remote."},
      {"no proto", u"client\ndev tun\nremote x\n"_s + ca + auth,
       "OpenVPN config is missing proto."},
      {"no CA", head + auth,
       "OpenVPN config is missing CA material: add ca, capath, or an inline <ca> block."},
      {"capath", head + u"capath /etc/ssl/certs\n"_s + auth, "<valid>"},
      {"ca directive", head + u"ca ca.crt\n"_s + auth, "<valid>"},
      {"no authentication", head + ca,
       "OpenVPN config is missing authentication material: add cert/key, pkcs12, or "
       "auth-user-pass."},
      {"cert without key", head + ca + u"<cert>\nx\n</cert>\n"_s,
       "OpenVPN config is missing authentication material: add cert/key, pkcs12, or "
       "auth-user-pass."},
      {"cert block and key file", head + ca + u"<cert>\nx\n</cert>\nkey client.key\n"_s, "<valid>"},
      {"pkcs12 block", head + ca + u"<pkcs12>\nx\n</pkcs12>\n"_s, "<valid>"},
      {"auth-user-pass block", head + ca + u"<auth-user-pass>\nu\np\n</auth-user-pass>\n"_s,
       "<valid>"},
      {"closing tag of another name ends the block", u"<ca>\nx\n</other>\n"_s + head + auth,
       "<valid>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(openVpnError(c.text), c.message);
  }
}

TEST(ConfigValidatorTest, OpenVpnScanResult) {
  const auto result = OpenVpnConfigValidator().validate(
      u"client\nREMOTE  a.example\t1194   udp \nremote b.example 443\ndev tun\nproto udp\n"
      "<CA>\nremote inside.example\n</ca>\nauth-user-pass\n"_s);
  EXPECT_THAT(result.directives().value(u"remote"_s),
              ElementsAre("a.example 1194 udp", "b.example 443"));
  EXPECT_EQ(result.firstValue(u"Remote"_s), "a.example 1194 udp");
  EXPECT_EQ(result.firstValue(u"client"_s), "");
  EXPECT_EQ(result.firstValue(u"cipher"_s), std::nullopt);
  EXPECT_THAT(result.inlineBlocks(), UnorderedElementsAre("ca"));
  EXPECT_THAT(result.directives().keys(),
              UnorderedElementsAre("client", "remote", "dev", "proto", "auth-user-pass"));
}

}  // namespace
