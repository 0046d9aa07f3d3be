// The handshake: what each kind of configuration proves to which endpoint, and how the engine's
// stages wait for the node's answer (on virtual time, the nodes a scripted transport).
#include "host/tunnel_handshake.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QUrlQuery>

#include "engine_fixture.h"
#include "host/wire_guard_keys.h"
#include "vpn_config_parser/vpn_config_parser_impl.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace host_tests {
namespace {

using host::TunnelDrop;

// Lowercase hex SHA-256 of the text; for configurations without a WireGuard key, the expected
// proof is this digest of the user id or password.
QString sha256(const char* text) {
  return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

// One key pair for the whole file.
const host::WireGuardKeys kKeys = host::generateWireGuardKeys();

// Builds a WireGuard text with CR LF line ends and the endpoint line appended last; an empty
// argument leaves no endpoint at all.
QString wireGuard(const QString& endpoint) {
  return QStringLiteral(
             "[Interface]\r\nPrivateKey = %1\r\nAddress = 10.7.0.2/32\r\n\r\n[Peer]\r\n"
             "PublicKey = cHVibGljLWtleS1vZi10aGUtc2VydmVyLXBlZXI=\r\nAllowedIPs = 0.0.0.0/0\r\n%2")
      .arg(kKeys.privateKey, endpoint);
}

// Two remotes and inline credentials; the first remote is the target and the password line, the
// second in the block, is hashed as the proof.
const char* kOpenVpn =
    "client\ndev tun\nproto udp\nremote ovpn.example 1195 udp\nremote backup.example 1194\n"
    "<ca>\nAAAA\n</ca>\n<auth-user-pass>\nmrl-7\nopen-sesame\n</auth-user-pass>\n";

// The direct outbound comes first and is passed over for the vless one, whose uuid is the proof.
const char* kSingBoxVless = R"({"outbounds":[{"type":"direct","tag":"direct"},
  {"type":"vless","tag":"proxy","server":"203.0.113.5","server_port":8443,"uuid":"u-1"}]})";
// The port is given as text and must still be read as a number.
const char* kSingBoxHysteria =
    R"({"outbounds":[{"type":"hysteria2","server":"hy.example","server_port":"9443","password":"pw-2"}]})";
// Xray form where the server sits under vnext and the proof is the user id.
const char* kXrayVless = R"({"outbounds":[{"protocol":"freedom"},{"protocol":"vless",
  "settings":{"vnext":[{"address":"x.example","port":443,"users":[{"id":"id-3"}]}]}}]})";
// Xray form where the server sits under servers and the proof is the password.
const char* kXrayTrojan = R"({"outbounds":[{"protocol":"trojan",
  "settings":{"servers":[{"address":"t.example","port":4443,"password":"pw-4"}]}}]})";

// Each case checks which host, port and proof handshakeTarget picks, or that it finds none.
TEST(HandshakeTargetTest, EndpointAndProofOfEachKind) {
  struct Case {
    const char* name;
    QString config;
    QString expected;  // "host port key", or "" for none
  };
  const Case cases[] = {
      {"wireguard, CR LF", wireGuard(QStringLiteral("Endpoint = de-1.vpn.example:51820")),
       QStringLiteral("de-1.vpn.example 51820 ") + kKeys.publicKey},
      {"wireguard, IPv6 endpoint", wireGuard(QStringLiteral("Endpoint = [2001:db8::1]:51820")),
       QStringLiteral("2001:db8::1 51820 ") + kKeys.publicKey},
      {"wireguard without endpoint", wireGuard({}), {}},
      {"wireguard with a key of another length",
       QStringLiteral("[Interface]\nPrivateKey = c2hvcnQ=\n[Peer]\nEndpoint = a.example:1\n"),
       {}},
      {"openvpn, first remote, hashed password", QString::fromLatin1(kOpenVpn),
       QStringLiteral("ovpn.example 1195 ") + sha256("open-sesame")},
      {"openvpn without inline credentials",
       QStringLiteral("client\ndev tun\nremote ovpn.example 1195\nauth-user-pass\n"),
       {}},
      {"sing-box vless skips the direct outbound", QString::fromLatin1(kSingBoxVless),
       QStringLiteral("203.0.113.5 8443 ") + sha256("u-1")},
      {"sing-box hysteria2, port as text", QString::fromLatin1(kSingBoxHysteria),
       QStringLiteral("hy.example 9443 ") + sha256("pw-2")},
      {"xray vnext", QString::fromLatin1(kXrayVless),
       QStringLiteral("x.example 443 ") + sha256("id-3")},
      {"xray servers", QString::fromLatin1(kXrayTrojan),
       QStringLiteral("t.example 4443 ") + sha256("pw-4")},
      {"document without a proxy", QStringLiteral(R"({"outbounds":[{"type":"direct"}]})"), {}},
      {"broken JSON", QStringLiteral("{\"outbounds\": ["), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Target fields are joined as "host port key", and an empty optional becomes an empty string.
    const auto target = host::handshakeTarget(c.config);
    const QString got =
        target ? target->host + u' ' + QString::number(target->port) + u' ' + target->key
               : QString();
    EXPECT_EQ(got.toStdString(), c.expected.toStdString());
  }
}

// Every text the configuration parser passes, the engine reads by the same line rules: trailing
// comments, spaced or capital headers, capital or tab-separated directives, comment lines and
// lines inside blocks mean to the engine what they mean to the parser.
TEST(HandshakeTargetTest, TextsTheParserPassesAreReadByItsLineRules) {
  // Builds a WireGuard text with the headers, key line and endpoint line as given, to vary one
  // line rule at a time.
  const auto wg = [](const char* interfaceHeader, const QString& keyLine, const char* peerHeader,
                     const char* endpointLine) {
    return QStringLiteral(
               "%1\nAddress = 10.7.0.2/32\n%2\n\n%3\n"
               "PublicKey = cHVibGljLWtleS1vZi10aGUtc2VydmVyLXBlZXI=\n"
               "AllowedIPs = 0.0.0.0/0\n%4\n")
        .arg(QLatin1StringView(interfaceHeader), keyLine, QLatin1StringView(peerHeader),
             QLatin1StringView(endpointLine));
  };
  const QString key = QStringLiteral("PrivateKey = ") + kKeys.privateKey;
  const QString endpoint = QStringLiteral("de-1.vpn.example 51820 ") + kKeys.publicKey;
  // Builds an OpenVPN text around the given remote lines, with the same inline credentials each
  // time.
  const auto ovpn = [](const char* remoteLines) {
    return QStringLiteral(
               "client\ndev tun\nproto udp\n%1\n<ca>\nAAAA\n</ca>\n"
               "<auth-user-pass>\nmrl-7\nopen-sesame\n</auth-user-pass>\n")
        .arg(QLatin1StringView(remoteLines));
  };
  const QString remote = QStringLiteral("ovpn.example 1195 ") + sha256("open-sesame");
  struct Case {
    const char* name;
    QString config;
    QString expected;  // "host port key"
  };
  const Case cases[] = {
      {"endpoint with a trailing comment",
       wg("[Interface]", key, "[Peer]", "Endpoint = de-1.vpn.example:51820 # primary"), endpoint},
      {"private key with a trailing comment",
       wg("[Interface]", key + QStringLiteral(" # laptop"), "[Peer]",
          "Endpoint = de-1.vpn.example:51820"),
       endpoint},
      {"headers with spaces inside the brackets",
       wg("[ Interface ]", key, "[ Peer ]", "Endpoint = de-1.vpn.example:51820"), endpoint},
      {"headers in capitals", wg("[INTERFACE]", key, "[PEER]", "ENDPOINT = de-1.vpn.example:51820"),
       endpoint},
      {"remote in capitals", ovpn("REMOTE ovpn.example 1195"), remote},
      {"remote followed by a tab", ovpn("remote\tovpn.example\t1195"), remote},
      {"commented remotes are skipped",
       ovpn("# remote old.example 1\n; remote older.example 2\nremote ovpn.example 1195"), remote},
      {"a remote inside a block is no directive",
       ovpn("<connection>\nremote inner.example 1\n</connection>\nremote ovpn.example 1195"),
       remote},
      {"a comment naming a WireGuard header",
       ovpn("# converted from an [Interface] file\nremote ovpn.example 1195"), remote},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The parser must accept each text first; a throw here fails the case.
    const ParsedVpnConfig parsed = VpnConfigParser().parse(c.config);
    EXPECT_TRUE(parsed.protocol() == VpnProtocol::wireGuard ||
                parsed.protocol() == VpnProtocol::openVpn);
    const auto target = host::handshakeTarget(c.config);
    const QString got =
        target ? target->host + u' ' + QString::number(target->port) + u' ' + target->key
               : QStringLiteral("no target");
    EXPECT_EQ(got.toStdString(), c.expected.toStdString());
  }
  // What the parser refuses, the engine does not read either: here the junk behind a NUL.
  const QString junk =
      QString::fromLatin1(kSingBoxVless) + QChar(u'\0') + QStringLiteral("{{{ not json");
  // The parser refuses a text with a NUL in it, and the engine finds no target in it either.
  EXPECT_FALSE(host::handshakeTarget(junk).has_value());
}

TEST(HandshakeTargetTest, KeyIsEscapedInTheUrl) {
  // An IPv6 host and a key made only of characters that need escaping in a query.
  const host::HandshakeTarget target{QStringLiteral("::1"), 8790, QStringLiteral("a+b/c=")};
  // The host goes in brackets and '+', '/' and '=' are percent-encoded; the close variant only
  // adds "/close" to the path.
  EXPECT_EQ(host::handshakeUrl(target).toString(QUrl::FullyEncoded).toStdString(),
            "http://[::1]:8790/handshake?key=a%2Bb%2Fc%3D");
  EXPECT_EQ(host::handshakeUrl(target, true).toString(QUrl::FullyEncoded).toStdString(),
            "http://[::1]:8790/handshake/close?key=a%2Bb%2Fc%3D");
  // Read back by the node as it was sent.
  EXPECT_EQ(QUrlQuery(host::handshakeUrl(target))
                .queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded),
            QStringLiteral("a+b/c="));
}

class HandshakeTest : public EngineTest {
 protected:
  // URLs the scripted transport answers: the handshake and its close on the endpoint from the
  // configuration.
  const QString node = QStringLiteral("http://de-1.vpn.example:51820/handshake");
  const QString closeNode = QStringLiteral("http://de-1.vpn.example:51820/handshake/close");
  // The public key as it appears, percent-encoded, in both requests.
  const std::string keyQuery = "?key=" + QUrl::toPercentEncoding(kKeys.publicKey).toStdString();

  void connect() {
    runSync(platform.connect(
        profileWith(wireGuard(QStringLiteral("Endpoint = de-1.vpn.example:51820"))), false));
  }
  // Request lines as the transport recorded them, e.g. "GET " followed by the full URL.
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    for (const auto& line : nodes.requestLines()) out.push_back(line.toStdString());
    return out;
  }
  // Searches every log line for the text as a substring.
  bool logged(const std::string& text) const {
    for (const auto& line : logLines) {
      if (line.toStdString().find(text) != std::string::npos) return true;
    }
    return false;
  }
};

// Nothing goes out while preparing and connecting; the handshake is sent at 1000 ms, when
// connecting ends, and connected is reported in the same step once the node accepts.
TEST_F(HandshakeTest, AcceptedHandshakeComesBeforeConnectedAndIsClosedWithTheTunnel) {
  nodes.on(node, FakeReply::json(200));
  connect();
  time.advance(999ms);
  EXPECT_THAT(requests(), IsEmpty());
  time.advance(1ms);
  EXPECT_THAT(requests(), ElementsAre("GET " + node.toStdString() + keyQuery));
  // Each handshake gets a 1 s limit and a fresh connection.
  EXPECT_EQ(nodes.requests().front().timeout, 1s);
  EXPECT_TRUE(nodes.requests().front().freshConnection);
  EXPECT_EQ(current().substr(0, 14), "connected de-1");
  EXPECT_TRUE(logged("info: Handshake with de-1.vpn.example:51820 done."));

  runSync(platform.disconnect());
  time.advance(200ms);
  // The disconnect sends the close with the same key, after the handshake.
  EXPECT_THAT(requests(), ElementsAre("GET " + node.toStdString() + keyQuery,
                                      "GET " + closeNode.toStdString() + keyQuery));
  EXPECT_EQ(current(), "disconnected - - -");
  // The private key never reaches the log.
  EXPECT_THAT(logLines.join(u'\n').toStdString(), Not(HasSubstr(kKeys.privateKey.toStdString())));
}

// Until the node has the close, the device is still seen behind it: the stage stays
// disconnecting until the node answers or its time is up.
TEST_F(HandshakeTest, TheTunnelIsReportedDownOnceTheNodeHasTheClose) {
  struct Case {
    const char* name;
    FakeReply close;
    std::chrono::milliseconds downAt;  // after the disconnect
  };
  // Disconnecting lasts 200 ms, after which the close is sent: a 300 ms reply ends it at 500 ms, a
  // refusal at 200 ms, and silence at 200 ms plus the 1 s limit, 1200 ms.
  const Case cases[] = {
      {"answered at once", FakeReply::json(200), 200ms},
      {"answered late", FakeReply::json(200).after(300ms), 500ms},
      {"refused", FakeReply::failure(), 200ms},
      {"never answered", FakeReply::timeout().after(5s), 1200ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nodes.on(node, FakeReply::json(200));
    nodes.on(closeNode, c.close);
    connect();
    time.advance(1s);
    ASSERT_EQ(current().substr(0, 14), "connected de-1");
    runSync(platform.disconnect());
    // Stopping 1 ms short shows the stage still disconnecting right up to the expected moment.
    time.advance(c.downAt - 1ms);
    EXPECT_THAT(current(), HasSubstr("disconnecting de-1"));
    time.advance(1ms);
    EXPECT_EQ(current(), "disconnected - - -");
    // Lets the scripted replies still waiting run out before the next case.
    time.advance(6s);
  }
}

TEST_F(HandshakeTest, FailedHandshakeIsLoggedAndChangesNoStage) {
  struct Case {
    const char* name;
    FakeReply reply;
    std::chrono::milliseconds connectedAt;
    const char* logLine;
  };
  // Each failure is only logged and connected still comes; a silent node holds connecting until
  // the 1 s limit, so connected comes at 2000 ms.
  const Case cases[] = {
      {"refused by the node", FakeReply::json(503), 1000ms, "failed: HTTP 503"},
      {"no node listening", FakeReply::failure(), 1000ms, "failed: Connection refused"},
      {"no answer within the limit", FakeReply::timeout().after(5s), 2000ms,
       "failed: TimeoutError after 1s"},
      {"an answer past the cap", FakeReply::json(200, QByteArray(64 * 1024 + 1, ' ')), 1000ms,
       "failed: The server's answer is larger than 64 KiB."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nodes.on(node, c.reply);
    // Clearing per case keeps each case's log, timeline and request count its own.
    timeline.clear();
    logLines.clear();
    nodes.clearRequests();
    connect();
    time.advance(c.connectedAt - 1ms);
    EXPECT_THAT(current(), HasSubstr("connecting de-1"));
    time.advance(1ms);
    EXPECT_THAT(current(), HasSubstr("connected de-1"));
    EXPECT_TRUE(logged(c.logLine));
    // Nothing was accepted, so nothing is closed.
    runSync(platform.disconnect());
    time.advance(6s);
    // Only the handshake was sent: a handshake that was not accepted gets no close.
    EXPECT_EQ(nodes.requests().size(), 1u);
    EXPECT_EQ(current(), "disconnected - - -");
  }
}

TEST_F(HandshakeTest, DisconnectWhileWaitingForTheNodeReportsNoConnected) {
  // The handshake goes out at 1000 ms and its answer would come at 1800 ms.
  nodes.on(node, FakeReply::json(200).after(800ms));
  connect();
  time.advance(1500ms);  // the handshake went out at 1000 ms
  // The disconnect at 1500 ms comes while the answer is still due.
  runSync(platform.disconnect());
  time.advance(2s);
  for (const auto& line : timeline) EXPECT_THAT(line, Not(HasSubstr("connected de-1")));
  EXPECT_EQ(current(), "disconnected - - -");
  // The late answer reported nothing and left no timer behind.
  EXPECT_EQ(time.pendingTimers(), 0);
}

TEST_F(HandshakeTest, RebuiltTunnelHandshakesAgain) {
  nodes.on(node, FakeReply::json(200));
  connect();
  time.advance(1s);
  // Recovering rebuilds the tunnel, which handshakes again before it is connected.
  engine.dropTunnel(TunnelDrop::recover);
  EXPECT_THAT(current(), HasSubstr("reconnecting de-1"));
  time.advance(1s);
  EXPECT_THAT(current(), HasSubstr("connected de-1"));
  // One request for the first tunnel and one for the rebuilt one.
  EXPECT_EQ(nodes.requests().size(), 2u);
  EXPECT_TRUE(logged("info: Tunnel rebuilt for profile de-1."));
}

// A text the parser passes with its own line rules gets its handshake before connected.
TEST_F(HandshakeTest, SpacedHeadersAndCommentedEndpointStillHandshake) {
  // The same line rules the parser accepts also lead to a handshake before connected.
  nodes.on(node, FakeReply::json(200));
  QString config = wireGuard(QStringLiteral("Endpoint = de-1.vpn.example:51820 # primary"));
  config.replace(QStringLiteral("[Interface]"), QStringLiteral("[ Interface ]"))
      .replace(QStringLiteral("[Peer]"), QStringLiteral("[ Peer ]"));
  runSync(platform.connect(profileWith(config), false));
  time.advance(1s);
  EXPECT_THAT(requests(), ElementsAre("GET " + node.toStdString() + keyQuery));
  EXPECT_EQ(current().substr(0, 14), "connected de-1");
  EXPECT_FALSE(logged("No handshake"));
}

TEST_F(HandshakeTest, ConfigurationWithNothingToProveConnectsWithoutOne) {
  // The marker key of the shared fixture is not a 32-byte key.
  runSync(platform.connect(profileWith(validWireGuardConfig()), false));
  time.advance(1s);
  EXPECT_THAT(current(), HasSubstr("connected de-1"));
  // Without a usable key nothing is sent; the tunnel connects and a warning is logged.
  EXPECT_THAT(requests(), IsEmpty());
  EXPECT_TRUE(logged("warn: No handshake"));
}

}  // namespace
}  // namespace host_tests
