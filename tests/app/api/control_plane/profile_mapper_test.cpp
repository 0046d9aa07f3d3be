// The profile mapper: the rewrite steps on their own, then whole issue answers of each kind
// turned into the profile the engine runs.
#include "app/api/control_plane/profile_mapper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errors.h"
#include "common/json.h"

namespace cp = control_plane;

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Checks the control-plane profile mapper in two stages. First, each rewrite step is fed literal
// texts and JSON: the WireGuard protocol key, filling client placeholders, the DNS line policy,
// embedding OpenVPN credentials, and the sing-box and Xray runtime rewrites. Then whole issue
// answers go through issuedVpnProfile and issuedProfile, and the resulting profile's text,
// protocol, identity, tags and DNS data are checked. Most tests are case tables looped under
// SCOPED_TRACE, so a failure names its case. The fixture's static device keys and node-preparation
// JSON are shared by every TEST_F through map's defaults.
Json parse(const char* text) { return Json::parse(text); }

// Collects member names in iteration order. The expected lists are not sorted, so comparing them
// also checks where a rewrite placed or appended each member.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

// Converts to std::string so gmock's ElementsAre can match QStringList contents against string
// literals in order.
std::vector<std::string> stdList(const QStringList& list) {
  std::vector<std::string> out;
  for (const QString& item : list) out.push_back(item.toStdString());
  return out;
}

// Shorthand for building a QString from a UTF-8 literal, used throughout the case tables.
QString q(const char* text) { return QString::fromUtf8(text); }

// ---------------------------------------------------------------------------------------------
// WireGuard protocol key

TEST(ProfileMapperTest, WireGuardProtocolKeyTakesTheFirstSourceThatNamesAFamily) {
  // Each case pairs an answer with the catalog profile's protocol and tags. Expected is the
  // lowercase family key, or nullopt when no source settles on wireguard or amneziawg.
  struct Case {
    const char* name;
    const char* answer;
    VpnProtocol catalogProtocol;
    QStringList tags;
    std::optional<QString> expected;
  };
  // Order traced through the cases: protocol_type is trimmed and lowercased first, so " AmneziaWG
  // " gives amneziawg before any tag is read. A type of another family, such as singbox, is
  // skipped rather than fatal. The answer may sit under data or at the top level. Only the first
  // backend-protocol-type: tag is read, so vless there ends the search even with amneziawg after
  // it. Catalog protocol wireGuard gives wireguard last. A protocol given as a plain string is
  // ignored.
  const Case cases[] = {
      {"answer type in mixed case",
       R"({"data":{"protocol":{"protocol_type":" AmneziaWG "}}})",
       VpnProtocol::wireGuard,
       {q("backend-protocol-type:wireguard")},
       q("amneziawg")},
      {"answer without type: the catalog tag decides",
       R"({"data":{"protocol":{"name":"AmneziaWG"}}})",
       VpnProtocol::wireGuard,
       {q("backend-protocol-type:AmneziaWG")},
       q("amneziawg")},
      {"answer type of another family falls through to the tag",
       R"({"protocol":{"protocol_type":"singbox"}})",
       VpnProtocol::singBox,
       {q("backend"), q("backend-protocol-type:wireguard")},
       q("wireguard")},
      {"only the first protocol-type tag counts",
       R"({})",
       VpnProtocol::vless,
       {q("backend-protocol-type:vless"), q("backend-protocol-type:amneziawg")},
       std::nullopt},
      {"catalog protocol wireGuard without type or tag",
       R"({"data":{}})",
       VpnProtocol::wireGuard,
       {},
       q("wireguard")},
      {"no source names a family",
       R"({"data":{"protocol":"wireguard"}})",
       VpnProtocol::trojan,
       {q("backend-protocol-type:trojan")},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the protocol and tags of this catalog profile vary between cases; the other constructor
    // arguments are filler.
    const VpnProfile catalog(q("backend-region-x"), q("X"), c.catalogProtocol, q("X"), q("X"),
                             q("X"), QString(), c.tags, false, {});
    EXPECT_EQ(cp::wireGuardProtocolKey(parse(c.answer), catalog), c.expected);
  }
}

// ---------------------------------------------------------------------------------------------
// WireGuard client values

TEST(ProfileMapperTest, WireGuardClientValuesFillWhatIsKnownAndLeaveTheRest) {
  // Device private keys by family; the protocol key picks which one replaces the client private
  // key placeholder.
  const Json privateKeys = parse(R"({"wireguard":"WG-PRIVATE=","amneziawg":"AWG-PRIVATE="})");
  const std::string wg =
      "[Interface]\nPrivateKey = {{client.private_key}}\nAddress = {{client.address}}\n"
      "[Peer]\nPublicKey = {{server.wireguard_public_key}}\n";
  // data is the issue answer and nodePrepare the node-preparation reply. expected shows which
  // placeholders got a value and which stay in the text.
  struct Case {
    const char* name;
    std::string text;
    std::optional<QString> protocolKey;
    const char* data;
    const char* nodePrepare;
    std::string expected;
  };
  // Address precedence traced across cases: node preparation client_address, then
  // runtime_credentials.client_address (trimmed), then runtime_credentials.address, then the
  // answer's client_address, then client.address. The server key comes only from node preparation
  // and fills both the wireguard and amneziawg server placeholders. Other placeholders, such as
  // server.host, are never touched.
  const Case cases[] = {
      {"all three from the key and node preparation", wg, q("wireguard"), R"({})",
       R"({"client_address":"10.70.1.44/32","server_public_key":"NODE-PUB="})",
       "[Interface]\nPrivateKey = WG-PRIVATE=\nAddress = 10.70.1.44/32\n[Peer]\nPublicKey = "
       "NODE-PUB=\n"},
      {"amneziawg key and the amneziawg server placeholder",
       "PrivateKey = {{client.private_key}}\nPublicKey = {{server.amneziawg_public_key}}",
       q("amneziawg"), R"({})", R"({"server_public_key":"NODE-PUB="})",
       "PrivateKey = AWG-PRIVATE=\nPublicKey = NODE-PUB="},
      {"node preparation's address wins over the runtime credentials",
       "Address = {{client.address}}", q("wireguard"),
       R"({"runtime_credentials":{"client_address":"10.9.9.9/32"}})",
       R"({"client_address":"10.70.1.44/32"})", "Address = 10.70.1.44/32"},
      {"runtime credentials client_address, trimmed", "Address = {{client.address}}",
       q("wireguard"),
       R"({"runtime_credentials":{"client_address":" 10.1.0.2/32 ","address":"10.1.0.3/32"}})",
       R"({})", "Address = 10.1.0.2/32"},
      {"runtime credentials address", "Address = {{client.address}}", q("wireguard"),
       R"({"runtime_credentials":{"address":"10.1.0.3/32"},"client_address":"10.1.0.4/32"})",
       R"({})", "Address = 10.1.0.3/32"},
      {"answer's client_address", "Address = {{client.address}}", q("wireguard"),
       R"({"client_address":"10.1.0.4/32","client":{"address":"10.1.0.5/32"}})", R"({})",
       "Address = 10.1.0.4/32"},
      {"address only under client", "Address = {{client.address}}", q("wireguard"),
       R"({"client":{"address":"10.1.0.5/32"}})", R"({})", "Address = 10.1.0.5/32"},
      {"no protocol key: the private key stays a placeholder", wg, std::nullopt, R"({})",
       R"({"client_address":"10.70.1.44/32","server_public_key":"NODE-PUB="})",
       "[Interface]\nPrivateKey = {{client.private_key}}\nAddress = 10.70.1.44/32\n[Peer]\n"
       "PublicKey = NODE-PUB=\n"},
      {"no node preparation: address and server key stay", wg, q("wireguard"), R"({})", R"({})",
       "[Interface]\nPrivateKey = WG-PRIVATE=\nAddress = {{client.address}}\n[Peer]\n"
       "PublicKey = {{server.wireguard_public_key}}\n"},
      {"a text without client or server-key placeholders is untouched",
       "remote {{server.host}} 1194", q("wireguard"), R"({})",
       R"({"server_public_key":"NODE-PUB="})", "remote {{server.host}} 1194"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Missing values leave their placeholders in place instead of throwing. The whole-answer test
    // LeftoverPlaceholdersFailTheIssue shows that a later check turns such leftovers into an
    // error.
    EXPECT_EQ(cp::withWireGuardClientValues(QString::fromStdString(c.text), privateKeys,
                                            c.protocolKey, parse(c.data), parse(c.nodePrepare))
                  .toStdString(),
              c.expected);
  }
}

// ---------------------------------------------------------------------------------------------
// WireGuard DNS policy

TEST(ProfileMapperTest, WireGuardDnsLineIsReplacedInPlaceOrAddedToTheInterface) {
  // The second entry carries blanks, so the cases show entries being trimmed before they are
  // joined with ", ".
  const QStringList policy = {q("10.64.0.1"), q(" 10.64.0.2 ")};
  struct Case {
    const char* name;
    std::string text;
    QStringList servers;
    std::optional<QString> protocolKey;
    std::string expected;
  };
  // Rules traced: the first interface line whose key is exactly DNS (leading blanks allowed, key
  // case-sensitive) is rewritten where it stands, and later interface DNS lines are removed while
  // a peer's are kept. With no such line, the new line goes after any blank lines, just before the
  // next header, or last. An empty or all-blank server list gives the default pair. The text's own
  // line ending is reused. No protocol key, or no exact [Interface] header, leaves the text alone.
  const Case cases[] = {
      {"replaced in place",
       "[Interface]\nPrivateKey = k\nDNS = 1.1.1.1\nAddress = a\n[Peer]\nX = y", policy,
       q("wireguard"),
       "[Interface]\nPrivateKey = k\nDNS = 10.64.0.1, 10.64.0.2\nAddress = a\n[Peer]\nX = y"},
      {"added before the next header, after blank lines",
       "[Interface]\nPrivateKey = k\n\n[Peer]\nPublicKey = p\n", policy, q("wireguard"),
       "[Interface]\nPrivateKey = k\n\nDNS = 10.64.0.1, 10.64.0.2\n[Peer]\nPublicKey = p\n"},
      {"further DNS lines of the interface dropped, the peer's kept",
       "[Interface]\n  DNS=1.1.1.1\nDNS = 9.9.9.9\n[Peer]\nDNS = 5.5.5.5",
       {q("10.64.0.1")},
       q("amneziawg"),
       "[Interface]\nDNS = 10.64.0.1\n[Peer]\nDNS = 5.5.5.5"},
      {"no servers: the default pair",
       "[Interface]\nDNS = 1.1.1.1\n[Peer]",
       {},
       q("wireguard"),
       "[Interface]\nDNS = 8.8.8.8, 8.8.4.4\n[Peer]"},
      {"only blank servers: the default pair",
       "[Interface]\n[Peer]",
       {q(" "), q("")},
       q("wireguard"),
       "[Interface]\nDNS = 8.8.8.8, 8.8.4.4\n[Peer]"},
      {"CR LF kept",
       "[Interface]\r\nPrivateKey = k\r\nDNS = 1.1.1.1\r\n\r\n[Peer]\r\nPublicKey = p\r\n", policy,
       q("wireguard"),
       "[Interface]\r\nPrivateKey = k\r\nDNS = 10.64.0.1, 10.64.0.2\r\n\r\n[Peer]\r\nPublicKey = "
       "p\r\n"},
      {"a lower-case dns key is not the DNS line",
       "[Interface]\ndns = 1.1.1.1\n[Peer]",
       {q("10.64.0.1")},
       q("wireguard"),
       "[Interface]\ndns = 1.1.1.1\nDNS = 10.64.0.1\n[Peer]"},
      {"an interface at the end gets the line last",
       "[Peer]\nPublicKey = p\n[Interface]\nA = b",
       {q("10.64.0.1")},
       q("wireguard"),
       "[Peer]\nPublicKey = p\n[Interface]\nA = b\nDNS = 10.64.0.1"},
      {"no protocol key: unchanged", "[Interface]\nDNS = 1.1.1.1\n[Peer]", policy, std::nullopt,
       "[Interface]\nDNS = 1.1.1.1\n[Peer]"},
      {"no [Interface] in that case: unchanged", "[interface]\nDNS = 1.1.1.1\n[Peer]", policy,
       q("wireguard"), "[interface]\nDNS = 1.1.1.1\n[Peer]"},
      {"not a WireGuard text: unchanged", "client\nremote 198.51.100.1 1194\n", policy,
       q("wireguard"), "client\nremote 198.51.100.1 1194\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cp::withWireGuardDnsPolicy(QString::fromStdString(c.text), c.servers, c.protocolKey)
                  .toStdString(),
              c.expected);
  }
}

// ---------------------------------------------------------------------------------------------
// OpenVPN credentials

TEST(ProfileMapperTest, OpenVpnCredentialsAreEmbeddedAndAuthNocacheFiltered) {
  const char* creds = R"({"username":"user","password":"pass"})";
  // The inline block that replaces a bare directive; it always uses LF line endings.
  const std::string block = "<auth-user-pass>\nuser\npass\n</auth-user-pass>\n";
  // Appended after a blank line unless the text already holds a pull-filter for auth-nocache,
  // whatever its case or quoting.
  const std::string filter = "pull-filter ignore auth-nocache\n";
  // With no inline block, a username or password that is missing or blank returns the text byte
  // for byte, CR LF included. An existing inline block, in any case, needs no credentials: nothing
  // is inserted, yet auth-nocache is still dropped and the filter added.
  struct Case {
    const char* name;
    std::string text;
    const char* credentials;
    std::string expected;
  };
  // Otherwise CR LF becomes LF, and the first line that is only auth-user-pass (any case,
  // surrounding blanks) becomes the block. A later bare line and lines naming a file stay. With no
  // bare line, the block is appended after trailing blank lines are trimmed. auth-nocache
  // directives are dropped, but not inside comments or inside other inline blocks. All other lines
  // are kept untrimmed.
  const Case cases[] = {
      {"bare line replaced, auth-nocache dropped",
       "client\ndev tun\nauth-user-pass\nauth-nocache\nverb 3\n", creds,
       "client\ndev tun\n" + block + "verb 3\n\n" + filter},
      {"bare line with blanks and capitals", "client\n\t AUTH-USER-PASS  \nremote h 1194", creds,
       "client\n" + block + "remote h 1194\n\n" + filter},
      {"only the first bare line is replaced", "auth-user-pass\nauth-user-pass\n", creds,
       block + "auth-user-pass\n\n" + filter},
      {"a line naming a file is not bare: the block is appended",
       "client\nauth-user-pass creds.txt\n", creds,
       "client\nauth-user-pass creds.txt\n" + block + "\n" + filter},
      {"no auth-user-pass line: appended after trailing blanks removed",
       "client\nremote h 1194\n\n \n", creds, "client\nremote h 1194\n" + block + "\n" + filter},
      {"CR LF text: the bare line is found and line breaks become LF",
       "client\r\nauth-user-pass\r\nremote h 1194\r\n", creds,
       "client\n" + block + "remote h 1194\n\n" + filter},
      {"an inline block is kept and nothing inserted, even without credentials",
       "client\n<Auth-User-Pass>\na\nb\n</Auth-User-Pass>\nAUTH-NOCACHE\n", R"({})",
       "client\n<Auth-User-Pass>\na\nb\n</Auth-User-Pass>\n\n" + filter},
      {"existing pull-filter with quotes: no second one",
       "client\npull-filter ignore \"auth-nocache\"\nauth-user-pass", creds,
       "client\npull-filter ignore \"auth-nocache\"\n" + block},
      {"existing pull-filter in capitals with apostrophes",
       "client\nPULL-FILTER  Ignore 'Auth-Nocache'\n", creds,
       "client\nPULL-FILTER  Ignore 'Auth-Nocache'\n" + block},
      {"comments and inline blocks are not directives",
       "# auth-nocache\n; auth-nocache\n<tls-auth>\nauth-nocache\n</tls-auth>\nauth-user-pass\n",
       creds,
       "# auth-nocache\n; auth-nocache\n<tls-auth>\nauth-nocache\n</tls-auth>\n" + block + "\n" +
           filter},
      {"lines are kept untrimmed", "  client  \nauth-user-pass", creds,
       "  client  \n" + block + "\n" + filter},
      {"no password: returned exactly, CR LF kept", "client\r\nauth-user-pass\r\nauth-nocache\r\n",
       R"({"username":"user"})", "client\r\nauth-user-pass\r\nauth-nocache\r\n"},
      {"a blank username counts as missing", "client\nauth-user-pass\n",
       R"({"username":"  ","password":"pass"})", "client\nauth-user-pass\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cp::withOpenVpnCredentials(QString::fromStdString(c.text), parse(c.credentials))
                  .toStdString(),
              c.expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Runtime rewrites of JSON documents

TEST(ProfileMapperTest, RuntimeRewritesReturnTextsTheyCannotReadUnchanged) {
  // Each text breaks a condition of the rewrites: not JSON, a top-level array, no outbounds, an
  // empty or non-list outbounds, truncated JSON, or another engine's plain text. Both rewrites
  // must hand these back unchanged rather than fail.
  const char* texts[] = {
      "",
      "not json at all",
      "[{\"outbounds\":[{\"type\":\"vless\"}]}]",
      "{}",
      "{\"outbounds\":[]}",
      "{\"outbounds\":{\"type\":\"vless\"}}",
      "{\"outbounds\":[{\"type\":\"vless\"}]",
      "[Interface]\nPrivateKey = k\n[Peer]\nPublicKey = p\n",
      "client\r\ndev tun\r\nremote 198.51.100.1 1194\r\n",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // The Xray rewrite's third argument adds the system routing members to the tun settings, as
    // XraySystemRoutingMembersOnlyWhenTheTunOwnsRouting shows; here it shows that even with it
    // set, unreadable input is returned unchanged.
    EXPECT_EQ(cp::withMarluneSingBoxInbound(q(text), {q("10.0.0.1")}).toStdString(), text);
    EXPECT_EQ(cp::withMarluneXrayRuntime(q(text), {q("10.0.0.1")}, true).toStdString(), text);
  }
}

TEST(ProfileMapperTest, IsXrayConfigWantsAProxyProtocolAmongTheOutbounds) {
  struct Case {
    const char* name;
    const char* text;
    bool expected;
  };
  // A document counts as Xray when its outbounds list holds an object whose trimmed protocol,
  // compared without case, is something other than freedom, blackhole or dns. sing-box outbounds
  // carry type instead of protocol and never count. Non-object entries and blank protocols are
  // skipped.
  const Case cases[] = {
      {"vless outbound", R"({"outbounds":[{"protocol":"freedom"},{"protocol":" VLESS "}]})", true},
      {"only freedom, blackhole and dns",
       R"({"outbounds":[{"protocol":"freedom"},{"protocol":"Blackhole"},{"protocol":"dns"}]})",
       false},
      {"sing-box outbounds carry a type", R"({"outbounds":[{"type":"vless"}]})", false},
      {"blank protocol", R"({"outbounds":["vless",{"protocol":"  "}]})", false},
      {"outbounds not a list", R"({"outbounds":{"protocol":"vless"}})", false},
      {"not JSON", "vless://id@host:443", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cp::isXrayConfig(q(c.text)), c.expected);
  }
}

TEST(ProfileMapperTest, SingBoxRewriteGivesTheClientSideOfTheDocument) {
  // A server-side document with a mixed inbound, a pinned route interface and a routing mark; the
  // rewrite must drop all three.
  const char* input = R"({
    "log": {"level": "warn"},
    "inbounds": [{"type": "mixed", "tag": "mixed-in", "listen_port": 2080}],
    "outbounds": [
      {"type": "direct", "tag": "direct"},
      {"type": "trojan", "tag": "tr-ams", "server": "203.0.113.7", "server_port": 443,
       "password": "pw"}
    ],
    "route": {"default_interface": "eth0", "rules": [{"ip_is_private": true, "outbound": "direct"}],
              "default_mark": 255}
  })";
  // Expected result: log and outbounds stay. route keeps its rule after the sniff and hijack-dns
  // rules, loses default_interface and default_mark, and gains auto_detect_interface and final set
  // to the first proxy outbound's tag. dns gets one TCP server on port 53 per usable entry, each
  // detoured through that tag. inbounds becomes a single tun whose route_exclude_address covers
  // the proxy's literal server.
  const Json expected = parse(R"({
    "log": {"level": "warn"},
    "outbounds": [
      {"type": "direct", "tag": "direct"},
      {"type": "trojan", "tag": "tr-ams", "server": "203.0.113.7", "server_port": 443,
       "password": "pw"}
    ],
    "route": {
      "rules": [
        {"action": "sniff"},
        {"protocol": "dns", "action": "hijack-dns"},
        {"ip_is_private": true, "outbound": "direct"}
      ],
      "auto_detect_interface": true,
      "final": "tr-ams"
    },
    "dns": {
      "servers": [
        {"type": "tcp", "tag": "marlune-dns", "server": "10.64.0.1", "server_port": 53,
         "detour": "tr-ams"},
        {"type": "tcp", "tag": "marlune-dns-2", "server": "10.64.0.2", "server_port": 53,
         "detour": "tr-ams"}
      ],
      "final": "marlune-dns",
      "strategy": "ipv4_only",
      "timeout": "5s"
    },
    "inbounds": [{
      "type": "tun",
      "tag": "marlune-tun",
      "address": ["172.19.0.1/30", "fdfe:dcba:9876::1/126"],
      "mtu": 1500,
      "dns_mode": "hijack",
      "auto_route": true,
      "stack": "mixed",
      "route_exclude_address": ["203.0.113.7/32"]
    }]
  })");
  // The empty middle entry is dropped and the first is trimmed, leaving two DNS servers.
  const QString out =
      cp::withMarluneSingBoxInbound(q(input), {q(" 10.64.0.1"), q(""), q("10.64.0.2")});
  // Comparing against dump(2) pins the two-space indentation and member order, so the old inbounds
  // member is removed from its place and the new tun inbound ends up last.
  EXPECT_EQ(out.toStdString(), expected.dump(2));
  // A second pass, as the mapper makes on the parsed text, changes nothing.
  EXPECT_EQ(cp::withMarluneSingBoxInbound(out, {q("10.64.0.1"), q("10.64.0.2")}).toStdString(),
            out.toStdString());
}

TEST(ProfileMapperTest, SingBoxRouteExclusionsCoverLiteralProxyAddressesOnly) {
  struct Case {
    const char* name;
    std::vector<const char*> servers;
    std::vector<std::string> expected;  // empty: no route_exclude_address member
  };
  // Only strict literals are excluded. Dotted IPv4 with four pieces from 0 to 255, written without
  // leading zeros or signs, gets /32. Plain IPv6 without brackets, a zone or an embedded IPv4 gets
  // /128, with zero-padded groups kept as written. Host names are skipped. The list is
  // de-duplicated and sorted by character code, so the ".10" entry sorts before the ".9" one.
  const Case cases[] = {
      {"IPv4", {"203.0.113.7"}, {"203.0.113.7/32"}},
      {"IPv4 with blanks around it", {" 198.51.100.4 "}, {"198.51.100.4/32"}},
      {"zero address", {"0.0.0.0"}, {"0.0.0.0/32"}},
      {"IPv6", {"2001:db8::7"}, {"2001:db8::7/128"}},
      {"zero-padded IPv6 groups", {"2001:0db8:0000::0007"}, {"2001:0db8:0000::0007/128"}},
      {"zero-padded IPv4", {"203.000.113.007"}, {}},
      {"IPv4 piece above 255", {"256.1.1.1"}, {}},
      {"three pieces", {"10.1.1"}, {}},
      {"signed piece", {"10.+1.1.1"}, {}},
      {"host name", {"vpn-fra.example.net"}, {}},
      {"hexadecimal-looking host name", {"cafe.example"}, {}},
      {"bracketed IPv6", {"[2001:db8::7]"}, {}},
      {"zoned IPv6", {"fe80::1%en0"}, {}},
      {"IPv4-mapped IPv6", {"::ffff:203.0.113.7"}, {}},
      {"de-duplicated and sorted by character code",
       {"203.0.113.9", "2001:db8::1", "203.0.113.10", "203.0.113.9"},
       {"2001:db8::1/128", "203.0.113.10/32", "203.0.113.9/32"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Non-proxy outbounds and outbounds without a type never count, whatever their server.
    Json outbounds = parse(R"([
      {"type": "direct", "tag": "direct", "server": "192.0.2.1"},
      {"tag": "untyped", "server": "192.0.2.2"},
      {"type": "dns", "tag": "dns-out", "server": "192.0.2.3"}
    ])");
    // Every listed server gets its own vless outbound, all tagged proxy, so duplicates across
    // separate outbounds are what the de-duplication removes.
    for (const char* server : c.servers) {
      outbounds.push_back(Json{{"type", "vless"}, {"tag", "proxy"}, {"server", server}});
    }
    // An empty DNS list is enough here because only the tun inbound is checked, and the rewrite
    // always builds it as the first and only inbound.
    const Json out = common::parseJson(
        cp::withMarluneSingBoxInbound(common::jsonText(Json{{"outbounds", outbounds}}), {}));
    const Json& tun = out.at("inbounds").at(0);
    if (c.expected.empty()) {
      EXPECT_FALSE(tun.contains("route_exclude_address"));
    } else {
      EXPECT_EQ(tun.at("route_exclude_address").get<std::vector<std::string>>(), c.expected);
    }
  }
}

TEST(ProfileMapperTest, SingBoxRouteKeepsExistingRulesAroundTheApplicationsOwn) {
  struct Case {
    const char* name;
    const char* document;
    const char* expectedRoute;
    std::vector<std::string> expectedKeys;
  };
  // Traced: sniff and hijack-dns go first, and matching copies later in the list are removed.
  // Non-object rules like "junk" are dropped, other rules keep their order, auto_detect_interface
  // is forced to true, and an existing final stays. A missing route is appended after inbounds,
  // while a non-object route is rebuilt in its old place. final comes only from the first proxy
  // outbound, and only if it has a tag; a later tagged proxy is not used.
  const Case cases[] = {
      {"rules kept in order, own rules not doubled, final kept",
       R"({"outbounds":[{"type":"vless","tag":"proxy"}],"route":{
           "rules":[{"domain_suffix":["lan"],"outbound":"direct"},{"action":"sniff"},
                    {"protocol":"dns","action":"hijack-dns"},"junk",
                    {"protocol":"dns","outbound":"dns-out"},{"ip_is_private":true}],
           "final":"direct","auto_detect_interface":false}})",
       R"({"rules":[{"action":"sniff"},{"protocol":"dns","action":"hijack-dns"},
                    {"domain_suffix":["lan"],"outbound":"direct"},
                    {"protocol":"dns","outbound":"dns-out"},{"ip_is_private":true}],
           "final":"direct","auto_detect_interface":true})",
       {"outbounds", "route", "dns", "inbounds"}},
      {"no route: one is appended with the proxy as final",
       R"({"outbounds":[{"type":"block","tag":"block"},{"type":"vless","tag":"proxy"}],
           "dns":{"servers":[]}})",
       R"({"auto_detect_interface":true,"rules":[{"action":"sniff"},
           {"protocol":"dns","action":"hijack-dns"}],"final":"proxy"})",
       {"outbounds", "dns", "inbounds", "route"}},
      {"a route that is not an object is replaced in place",
       R"({"route":"auto","outbounds":[{"type":"vless","tag":"proxy"}]})",
       R"({"auto_detect_interface":true,"rules":[{"action":"sniff"},
           {"protocol":"dns","action":"hijack-dns"}],"final":"proxy"})",
       {"route", "outbounds", "dns", "inbounds"}},
      {"a proxy without a tag sets no final",
       R"({"outbounds":[{"type":"vless"},{"type":"trojan","tag":"later"}],"route":{}})",
       R"({"auto_detect_interface":true,"rules":[{"action":"sniff"},
           {"protocol":"dns","action":"hijack-dns"}]})",
       {"outbounds", "route", "dns", "inbounds"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json out = common::parseJson(cp::withMarluneSingBoxInbound(q(c.document), {}));
    EXPECT_EQ(out.at("route"), parse(c.expectedRoute));
    EXPECT_EQ(keysOf(out), c.expectedKeys);
  }
}

TEST(ProfileMapperTest, SingBoxDnsServersDetourThroughTheProxyWhenItHasATag) {
  // With no tagged proxy there is nothing to detour through, so the servers carry no detour
  // member. With no servers passed, the default pair is used.
  const Json untagged = common::parseJson(cp::withMarluneSingBoxInbound(
      q(R"({"outbounds":[{"type":"direct","tag":"direct"},{"type":"vless"}]})"), {}));
  EXPECT_EQ(untagged.at("dns"), parse(R"({"servers":[
      {"type":"tcp","tag":"marlune-dns","server":"8.8.8.8","server_port":53},
      {"type":"tcp","tag":"marlune-dns-2","server":"8.8.4.4","server_port":53}],
      "final":"marlune-dns","strategy":"ipv4_only","timeout":"5s"})"));

  const Json threeServers = common::parseJson(
      cp::withMarluneSingBoxInbound(q(R"({"outbounds":[{"type":"hysteria2","tag":"hy"}]})"),
                                    {q("10.0.0.1"), q("10.0.0.2"), q("10.0.0.3")}));
  std::vector<std::string> tags;
  // Tags share one base name, and the second and third servers get the suffixes -2 and -3. Every
  // server detours through the hysteria2 outbound's tag, which shows that type counts as a proxy.
  for (const Json& server : threeServers.at("dns").at("servers")) {
    tags.push_back(server.at("tag").get<std::string>());
    EXPECT_EQ(server.at("detour"), "hy");
  }
  EXPECT_THAT(tags, ElementsAre("marlune-dns", "marlune-dns-2", "marlune-dns-3"));
}

TEST(ProfileMapperTest, XrayRewriteReplacesTheClientSideAndKeepsTheRestInPlace) {
  const char* input = R"({
    "log": {"loglevel": "info"},
    "outbounds": [
      {"protocol": "freedom", "tag": "direct"},
      {"protocol": " VLESS ", "tag": " edge ", "settings": {}}
    ]
  })";
  // Traced: outbounds are kept as written, untrimmed. dns becomes UseIPv4 with the trimmed
  // servers. inbounds becomes one tun with sniffing. routing gets IPIfNonMatch and one rule from
  // the tun to the first proxy's tag, trimmed here from " edge " to edge. Members the input lacked
  // are appended in the order dns, inbounds, routing.
  const Json expected = parse(R"({
    "log": {"loglevel": "info"},
    "outbounds": [
      {"protocol": "freedom", "tag": "direct"},
      {"protocol": " VLESS ", "tag": " edge ", "settings": {}}
    ],
    "dns": {"queryStrategy": "UseIPv4", "servers": ["10.64.0.1"]},
    "inbounds": [{
      "tag": "marlune-tun",
      "protocol": "tun",
      "settings": {"name": "marlune-xray0", "MTU": 1500},
      "sniffing": {"enabled": true, "destOverride": ["http", "tls", "quic"]}
    }],
    "routing": {
      "domainStrategy": "IPIfNonMatch",
      "rules": [{"type": "field", "inboundTag": ["marlune-tun"], "outboundTag": "edge"}]
    }
  })");
  // Left at its default, the third argument adds no system routing members to the tun settings.
  EXPECT_EQ(cp::withMarluneXrayRuntime(q(input), {q(" 10.64.0.1 ")}).toStdString(),
            expected.dump(2));
}

TEST(ProfileMapperTest, XrayRewriteOwnsOneRoutingRuleAndKeepsTheBackendsOthers) {
  const char* input = R"({
    "routing": {
      "rules": [
        {"type": "field", "inboundTag": ["marlune-tun"], "outboundTag": "old-proxy"},
        {"type": "field", "ip": ["geoip:private"], "outboundTag": "direct"},
        "kept-as-is",
        {"type": "field", "inboundTag": ["marlune-tun", "other"], "outboundTag": "older"},
        {"type": "field", "inboundTag": ["marlune-tun"], "outboundTag": "  "}
      ],
      "domainStrategy": "AsIs"
    },
    "inbounds": [{"protocol": "socks", "port": 1080}],
    "outbounds": [{"protocol": "trojan", "tag": "tr"}],
    "dns": {"servers": ["1.1.1.1"]}
  })";
  const Json out = common::parseJson(cp::withMarluneXrayRuntime(q(input), {}));
  // All four members already existed, so each one is rewritten in its own place rather than
  // appended.
  EXPECT_EQ(keysOf(out), (std::vector<std::string>{"routing", "inbounds", "outbounds", "dns"}));
  // Rules naming the tun in inboundTag with a non-blank outboundTag are owned by the rewrite. The
  // first is repointed in place to the proxy tag and later ones are removed, even one that also
  // lists another inbound. A rule with a blank outboundTag, other rules, non-object entries and
  // domainStrategy AsIs are all kept.
  EXPECT_EQ(out.at("routing"), parse(R"({
      "rules": [
        {"type": "field", "inboundTag": ["marlune-tun"], "outboundTag": "tr"},
        {"type": "field", "ip": ["geoip:private"], "outboundTag": "direct"},
        "kept-as-is",
        {"type": "field", "inboundTag": ["marlune-tun"], "outboundTag": "  "}
      ],
      "domainStrategy": "AsIs"})"));
  // With an empty server list Xray also gets the default pair, and the backend's dns member is
  // replaced outright.
  EXPECT_EQ(out.at("dns"), parse(R"({"queryStrategy":"UseIPv4","servers":["8.8.8.8","8.8.4.4"]})"));
  EXPECT_EQ(out.at("inbounds").size(), 1u);

  // A null domainStrategy counts as absent and is set to IPIfNonMatch in its own position.
  // Unrelated members such as x stay, and rules is appended last.
  const Json nullStrategy = common::parseJson(cp::withMarluneXrayRuntime(
      q(R"({"outbounds":[{"protocol":"vless"}],"routing":{"domainStrategy":null,"x":1}})"), {}));
  EXPECT_EQ(keysOf(nullStrategy.at("routing")),
            (std::vector<std::string>{"domainStrategy", "x", "rules"}));
  EXPECT_EQ(nullStrategy.at("routing").at("domainStrategy"), "IPIfNonMatch");
}

TEST(ProfileMapperTest, XrayProxyTagFallsBackToProxy) {
  struct Case {
    const char* name;
    const char* outbounds;
    const char* expected;
  };
  // The rule's outboundTag is the first proxy outbound's trimmed tag. When that outbound has no
  // tag or a blank one, the literal proxy is used, even if a later proxy has a tag. dns outbounds
  // are skipped like freedom.
  const Case cases[] = {
      {"no proxy outbound", R"([{"protocol":"freedom","tag":"direct"}])", "proxy"},
      {"proxy without a tag", R"([{"protocol":"vless"},{"protocol":"trojan","tag":"tr"}])",
       "proxy"},
      {"proxy with a blank tag", R"([{"protocol":"vless","tag":"  "}])", "proxy"},
      {"first proxy after dns", R"([{"protocol":"dns","tag":"dns-out"},
                                    {"protocol":"trojan","tag":"tr"}])",
       "tr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json out = common::parseJson(
        cp::withMarluneXrayRuntime(common::jsonText(Json{{"outbounds", parse(c.outbounds)}}), {}));
    EXPECT_EQ(out.at("routing").at("rules").at(0).at("outboundTag"), c.expected);
  }
}

TEST(ProfileMapperTest, XraySystemRoutingMembersOnlyWhenTheTunOwnsRouting) {
  const QString doc = q(R"({"outbounds":[{"protocol":"vless","tag":"proxy"}]})");
  // With the flag set, the tun settings also gain a gateway subnet, the DNS servers, a default
  // system routing table and automatic outbound interface selection.
  const Json owned = common::parseJson(cp::withMarluneXrayRuntime(doc, {q("10.64.0.1")}, true));
  EXPECT_EQ(owned.at("inbounds").at(0).at("settings"), parse(R"({
      "name": "marlune-xray0", "MTU": 1500, "gateway": ["172.19.0.1/30"], "dns": ["10.64.0.1"],
      "autoSystemRoutingTable": ["0.0.0.0/0"], "autoOutboundsInterface": "auto"})"));
  const Json plain = common::parseJson(cp::withMarluneXrayRuntime(doc, {q("10.64.0.1")}));
  EXPECT_EQ(plain.at("inbounds").at(0).at("settings"),
            parse(R"({"name": "marlune-xray0", "MTU": 1500})"));
}

// ---------------------------------------------------------------------------------------------
// Whole issue answers

class IssuedProfileTest : public ::testing::Test {
 protected:
  // Builds the catalog profile an issue starts from. Its id, city, country and flag are what the
  // mapped profile falls back to when the answer omits them. Its premium flag is true, and mapped
  // profiles are expected to keep it.
  static VpnProfile catalog(VpnProtocol protocol, QStringList tags, QString country = q("Germany"),
                            QString flag = q("de")) {
    return VpnProfile(q("backend-region-de-fra"), q("Frankfurt"), protocol, std::move(country),
                      q("Frankfurt am Main"), std::move(flag), QString(), std::move(tags), true,
                      {});
  }

  // Tags as a backend region entry carries them. The last one is the protocol-type tag that
  // wireGuardProtocolKey reads when the answer gives no type.
  static VpnProfile wireGuardCatalog(const char* protocolType = "wireguard") {
    return catalog(
        VpnProtocol::wireGuard,
        {q("backend"), q("backend-location-kind:region"), q("backend-selection:auto"),
         q("backend-region-slug:de-fra"), q("backend-protocol-type:") + q(protocolType)});
  }

  // issuedVpnProfile takes keys and node preparation first and the platform last. The defaults
  // here give the shared device keys, no node preparation and linux, which leaves Xray system
  // routing off.
  static VpnProfile map(const Json& answer, const VpnProfile& catalogProfile,
                        const Json& privateKeys = kPrivateKeys,
                        const Json& nodePrepare = Json::object(),
                        const QString& platform = q("linux")) {
    return cp::issuedVpnProfile(privateKeys, nodePrepare, answer, catalogProfile, platform);
  }

  // Returns the ControlPlaneException message so cases can compare its exact text. "no error"
  // marks a mapping that unexpectedly succeeded, and any other exception type propagates and fails
  // the test.
  static std::string mapError(const Json& answer, const VpnProfile& catalogProfile,
                              const Json& privateKeys = kPrivateKeys) {
    try {
      map(answer, catalogProfile, privateKeys);
    } catch (const ControlPlaneException& e) {
      return e.message().toStdString();
    }
    return "no error";
  }

  // A WireGuard location issued with node preparation; the backend leaves the keys and the
  // address to the device and the node.
  static Json wireGuardAnswer() {
    // The third DNS entry is empty and the second padded, so mapping must trim and drop entries.
    // runtime_credentials.address is present, so the node-preparation address is seen winning over
    // it when both are given.
    return parse(R"({
      "data": {
        "profile_id": "prof-8c1f",
        "server": {"name": "Frankfurt 3",
                   "region": {"country_code": "de", "city_name": "Frankfurt", "name": "Germany"}},
        "protocol": {"name": "WireGuard", "protocol_type": "wireguard", "slug": "wg"},
        "dns_policy": {"name": "Ad blocking", "mode": "filtered", "profile_slug": "adblock",
                       "servers": ["10.64.0.1", " 10.64.0.2 ", ""]},
        "client_config_format": "wireguard",
        "client_config": "[Interface]\nPrivateKey = {{client.private_key}}\nAddress = {{client.address}}\nDNS = 1.1.1.1\nMTU = 1420\n\n[Peer]\nPublicKey = {{server.wireguard_public_key}}\nEndpoint = 198.51.100.20:51820\nAllowedIPs = 0.0.0.0/0, ::/0\nPersistentKeepalive = 25\n",
        "runtime_credentials": {"address": "10.70.0.9/32"},
        "connection": {"strategy": "node_prepare", "node_prepare_completed": false}
      }
    })");
  }

  // Shared by every TEST_F as map's default. As a static const member of a non-literal type, it is
  // defined outside the class below.
  static const Json kPrivateKeys;
  // Node-preparation reply supplying the client address and server public key that fill the
  // remaining WireGuard placeholders.
  static const Json kNodePrepare;
};

const Json IssuedProfileTest::kPrivateKeys =
    parse(R"({"wireguard":"WG-DEVICE-PRIVATE=","amneziawg":"AWG-DEVICE-PRIVATE="})");
const Json IssuedProfileTest::kNodePrepare =
    parse(R"({"client_address":"10.70.1.44/32","server_public_key":"NODE-PUBLIC="})");

TEST_F(IssuedProfileTest, WireGuardAnswerWithNodePreparation) {
  const VpnProfile p = map(wireGuardAnswer(), wireGuardCatalog(), kPrivateKeys, kNodePrepare);
  // Traced: the device private key, node address and node public key fill the three placeholders.
  // Then the DNS line is rewritten in place from the policy's two usable servers, while MTU and
  // the peer lines stay as issued.
  EXPECT_EQ(p.rawConfig().toStdString(),
            "[Interface]\n"
            "PrivateKey = WG-DEVICE-PRIVATE=\n"
            "Address = 10.70.1.44/32\n"
            "DNS = 10.64.0.1, 10.64.0.2\n"
            "MTU = 1420\n"
            "\n"
            "[Peer]\n"
            "PublicKey = NODE-PUBLIC=\n"
            "Endpoint = 198.51.100.20:51820\n"
            "AllowedIPs = 0.0.0.0/0, ::/0\n"
            "PersistentKeepalive = 25\n");
  EXPECT_EQ(p.protocol(), VpnProtocol::wireGuard);
  EXPECT_EQ(p.id(), "prof-8c1f");
  // Display fields come from the answer: the server and protocol names joined by a middle dot, the
  // country code upper-cased and the city from city_name. The premium flag comes from the catalog
  // profile.
  EXPECT_EQ(p.name(), q("Frankfurt 3 \u00B7 WireGuard"));
  EXPECT_EQ(p.country(), "DE");
  EXPECT_EQ(p.city(), "Frankfurt");
  EXPECT_EQ(p.flagEmoji(), "DE");
  EXPECT_TRUE(p.isPremium());
  // Issued tags are the catalog tags, then backend-issued, the profile id and, when the policy has
  // them, its slug and mode.
  EXPECT_THAT(stdList(p.tags()),
              ElementsAre("backend", "backend-location-kind:region", "backend-selection:auto",
                          "backend-region-slug:de-fra", "backend-protocol-type:wireguard",
                          "backend-issued", "backend-profile-id:prof-8c1f",
                          "dns-policy-slug:adblock", "dns-policy-mode:filtered"));
  EXPECT_THAT(stdList(p.dnsServers()), ElementsAre("10.64.0.1", "10.64.0.2"));
  EXPECT_EQ(p.dnsPolicyName(), q("Ad blocking"));
  EXPECT_EQ(p.dnsPolicyMode(), q("filtered"));
}

TEST_F(IssuedProfileTest, AmneziaWgLocationWhoseAnswerOmitsTheTypeUsesTheAmneziaWgKey) {
  // The public key sent for node preparation was the amneziawg one (the catalog tag says so);
  // the private key must be its partner.
  Json answer = wireGuardAnswer();
  answer["data"]["protocol"] = Json{{"name", "AmneziaWG"}};
  answer["data"]["client_config"] =
      "[Interface]\nPrivateKey = {{client.private_key}}\nAddress = {{client.address}}\n"
      "Jc = 4\n[Peer]\nPublicKey = {{server.amneziawg_public_key}}\n"
      "Endpoint = 198.51.100.21:51820\nAllowedIPs = 0.0.0.0/0\n";
  // The answer names AmneziaWG only as a display name with no protocol_type, so the catalog tag
  // picks the amneziawg key. This text has no DNS line, so the line is added just before [Peer].
  const VpnProfile p = map(answer, wireGuardCatalog("amneziawg"), kPrivateKeys, kNodePrepare);
  EXPECT_EQ(p.rawConfig().toStdString(),
            "[Interface]\nPrivateKey = AWG-DEVICE-PRIVATE=\nAddress = 10.70.1.44/32\nJc = 4\n"
            "DNS = 10.64.0.1, 10.64.0.2\n[Peer]\nPublicKey = NODE-PUBLIC=\n"
            "Endpoint = 198.51.100.21:51820\nAllowedIPs = 0.0.0.0/0\n");
}

TEST_F(IssuedProfileTest, LeftoverPlaceholdersFailTheIssue) {
  const std::string unresolved = "Backend returned a VPN config with unresolved placeholders.";
  // With empty keys and the default empty node preparation, all three placeholders survive and the
  // mapping throws.
  EXPECT_EQ(mapError(wireGuardAnswer(), wireGuardCatalog(), Json::object()), unresolved);

  struct Case {
    const char* name;
    const char* config;
  };
  // Leftovers are caught in any engine's text: an unknown client field in a share link, its
  // percent-encoded form, and a server placeholder inside a JSON document.
  const Case cases[] = {
      {"unknown client value", "vless://{{client.uuid}}@203.0.113.5:443"},
      {"encoded placeholder", "vless://%7B%7Bclient.uuid%7D%7D@203.0.113.5:443"},
      {"server placeholder", R"({"outbounds":[{"type":"vless","server":"{{server.host}}"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json answer = Json{{"client_config", c.config}};
    EXPECT_EQ(mapError(answer, catalog(VpnProtocol::vless, {})), unresolved);
  }
}

TEST_F(IssuedProfileTest, MissingOrRejectedConfigurationsFailWithTheirMessage) {
  struct Case {
    const char* name;
    const char* answer;
    std::string expected;
  };
  // A missing, blank or non-text client_config, and a null envelope, all give the empty-config
  // message. An envelope of unknown format names that format. A known format missing its outbound
  // passes on the parser's message. Both envelope failures share the unsupported-envelope prefix.
  const Case cases[] = {
      {"no configuration", R"({"data":{"profile_id":"p"}})",
       "Backend returned an empty VPN config."},
      {"blank text", R"({"client_config":" \n "})", "Backend returned an empty VPN config."},
      {"a number", R"({"client_config":42})", "Backend returned an empty VPN config."},
      {"null envelope falls back to an absent client_config", R"({"client_config_outbound":null})",
       "Backend returned an empty VPN config."},
      {"envelope of an unknown format",
       R"({"client_config_outbound":{"format":"clash","outbound":{"type":"vless"}}})",
       "Backend returned unsupported client_config_outbound: Unsupported client_config_outbound "
       "format: clash."},
      {"envelope the parser does not recognise",
       R"({"client_config_outbound":{"format":"xray_outbound"}})",
       "Backend returned unsupported client_config_outbound: Unsupported or unrecognized VPN "
       "config"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mapError(parse(c.answer), catalog(VpnProtocol::vless, {})), c.expected);
  }
}

TEST_F(IssuedProfileTest, SingBoxEnvelopeBecomesAFullDocumentRewrittenForThisClient) {
  // servers_csv is split on commas, with pieces trimmed and empty ones dropped. client_config is
  // ignored because an envelope is given.
  const Json answer = parse(R"({
    "data": {
      "profile_id": "prof-sb-1",
      "server": {"name": "Amsterdam 1", "region": {"country_code": "nl", "city_name": "Amsterdam"}},
      "protocol": {"name": "VLESS Reality", "protocol_type": "vless"},
      "dns_policy": {"name": "Standard", "servers_csv": "10.64.0.1 , 10.64.0.2,,"},
      "client_config_format": "singbox_outbound_json",
      "client_config_outbound": {
        "format": "singbox_outbound_json",
        "engine": "sing-box",
        "outbound": {"type": "vless", "tag": "proxy-ams", "server": "203.0.113.10",
                     "server_port": 443, "uuid": "6f1c1a44-94a4-4bd4-9a43-2b1ad3d5b001",
                     "flow": "xtls-rprx-vision",
                     "tls": {"enabled": true, "server_name": "cdn.example.org"}}
      },
      "client_config": "ignored when the envelope is given"
    }
  })");
  const VpnProfile p = map(answer, catalog(VpnProtocol::vless, {q("backend")}));
  // The envelope's outbound comes first with a direct outbound after it. The sing-box rewrite then
  // adds route, dns and the tun, excluding the literal server, just as in the standalone rewrite
  // tests.
  const Json expected = parse(R"({
    "outbounds": [
      {"type": "vless", "tag": "proxy-ams", "server": "203.0.113.10", "server_port": 443,
       "uuid": "6f1c1a44-94a4-4bd4-9a43-2b1ad3d5b001", "flow": "xtls-rprx-vision",
       "tls": {"enabled": true, "server_name": "cdn.example.org"}},
      {"type": "direct", "tag": "direct"}
    ],
    "route": {
      "auto_detect_interface": true,
      "final": "proxy-ams",
      "rules": [{"action": "sniff"}, {"protocol": "dns", "action": "hijack-dns"}]
    },
    "dns": {
      "servers": [
        {"type": "tcp", "tag": "marlune-dns", "server": "10.64.0.1", "server_port": 53,
         "detour": "proxy-ams"},
        {"type": "tcp", "tag": "marlune-dns-2", "server": "10.64.0.2", "server_port": 53,
         "detour": "proxy-ams"}
      ],
      "final": "marlune-dns",
      "strategy": "ipv4_only",
      "timeout": "5s"
    },
    "inbounds": [{
      "type": "tun", "tag": "marlune-tun", "address": ["172.19.0.1/30", "fdfe:dcba:9876::1/126"],
      "mtu": 1500, "dns_mode": "hijack", "auto_route": true, "stack": "mixed",
      "route_exclude_address": ["203.0.113.10/32"]
    }]
  })");
  EXPECT_EQ(p.rawConfig().toStdString(), expected.dump(2));
  EXPECT_EQ(p.protocol(), VpnProtocol::vless);
  EXPECT_EQ(p.name(), q("Amsterdam 1 \u00B7 VLESS Reality"));
  EXPECT_EQ(p.country(), "NL");
  // The policy has no slug or mode, so no dns-policy tags are added and dnsPolicyMode below is
  // nullopt.
  EXPECT_THAT(stdList(p.tags()),
              ElementsAre("backend", "backend-issued", "backend-profile-id:prof-sb-1"));
  EXPECT_THAT(stdList(p.dnsServers()), ElementsAre("10.64.0.1", "10.64.0.2"));
  EXPECT_EQ(p.dnsPolicyName(), q("Standard"));
  EXPECT_EQ(p.dnsPolicyMode(), std::nullopt);
}

class IssuedXrayProfileTest : public IssuedProfileTest {
 protected:
  static Json xrayAnswer() {
    // Only the string DNS entry is usable: null, the object and the nested list are skipped,
    // leaving one server. The port is given as text and appears unchanged in the expected
    // document.
    return parse(R"({
      "data": {
        "profile_id": "prof-xr-7",
        "server": {"name": "Helsinki 2", "region": {"country_code": "fi", "name": "Helsinki"}},
        "protocol": {"name": "VLESS", "protocol_type": "xray"},
        "dns_policy": {"servers": ["10.64.0.1", null, {"ip": "10.64.0.9"}, ["10.64.0.8"]]},
        "client_config_format": "xray_outbound",
        "client_config_outbound": {
          "format": "xray_outbound",
          "outbound": {
            "protocol": "vless",
            "tag": "proxy-fi",
            "settings": {"vnext": [{"address": "198.51.100.30", "port": "443",
                                    "users": [{"id": "0b6d4c7e-1f0a-4e53-9d3c-5b2f3a0c9e11",
                                               "encryption": "none"}]}]},
            "streamSettings": {"network": "tcp", "security": "reality"}
          }
        }
      }
    })");
  }

  // The document built from an Xray envelope: a warning log, the rewritten dns and tun, the
  // envelope's outbound followed by direct and block, and routing to its tag. Only the tun
  // settings differ between platforms, so each test passes them in.
  static Json expectedDocument(const char* tunSettings) {
    Json document = parse(R"({
      "log": {"loglevel": "warning"},
      "dns": {"queryStrategy": "UseIPv4", "servers": ["10.64.0.1"]},
      "inbounds": [{
        "tag": "marlune-tun", "protocol": "tun", "settings": {},
        "sniffing": {"enabled": true, "destOverride": ["http", "tls", "quic"]}
      }],
      "outbounds": [
        {"protocol": "vless", "tag": "proxy-fi",
         "settings": {"vnext": [{"address": "198.51.100.30", "port": "443",
                                 "users": [{"id": "0b6d4c7e-1f0a-4e53-9d3c-5b2f3a0c9e11",
                                            "encryption": "none"}]}]},
         "streamSettings": {"network": "tcp", "security": "reality"}},
        {"tag": "direct", "protocol": "freedom"},
        {"tag": "block", "protocol": "blackhole"}
      ],
      "routing": {
        "domainStrategy": "IPIfNonMatch",
        "rules": [{"type": "field", "inboundTag": ["marlune-tun"], "outboundTag": "proxy-fi"}]
      }
    })");
    document["inbounds"][0]["settings"] = parse(tunSettings);
    return document;
  }
};

TEST_F(IssuedXrayProfileTest, XrayEnvelopeOffWindowsLeavesSystemRoutingToTheEngine) {
  // On linux the tun settings hold only the name and MTU.
  const VpnProfile p =
      map(xrayAnswer(), catalog(VpnProtocol::xray, {}), kPrivateKeys, Json::object(), q("linux"));
  EXPECT_EQ(p.rawConfig().toStdString(),
            expectedDocument(R"({"name": "marlune-xray0", "MTU": 1500})").dump(2));
  EXPECT_EQ(p.protocol(), VpnProtocol::xray);
  EXPECT_EQ(p.city(), "Helsinki");
  EXPECT_THAT(stdList(p.dnsServers()), ElementsAre("10.64.0.1"));
}

TEST_F(IssuedXrayProfileTest, XrayEnvelopeOnWindowsGivesTheTunTheSystemRoutingTable) {
  // The platform text Windows, as written here, turns on the system routing members seen in
  // XraySystemRoutingMembersOnlyWhenTheTunOwnsRouting.
  const VpnProfile p =
      map(xrayAnswer(), catalog(VpnProtocol::xray, {}), kPrivateKeys, Json::object(), q("Windows"));
  EXPECT_EQ(p.rawConfig().toStdString(), expectedDocument(R"({"name": "marlune-xray0", "MTU": 1500,
                                 "gateway": ["172.19.0.1/30"], "dns": ["10.64.0.1"],
                                 "autoSystemRoutingTable": ["0.0.0.0/0"],
                                 "autoOutboundsInterface": "auto"})")
                                             .dump(2));
}

TEST_F(IssuedProfileTest, OpenVpnTextGetsTheRuntimeCredentials) {
  Json answer = parse(R"({
    "data": {
      "profile_id": "prof-ov-3",
      "server": {"name": "Warsaw 1", "region": {"country_code": "pl", "city_name": "Warsaw"}},
      "protocol": {"name": "OpenVPN UDP", "protocol_type": "openvpn"},
      "client_config_format": "openvpn",
      "runtime_credentials": {"username": "mx-2291", "password": "s3cr3t-Pass"}
    }
  })");
  // Given with CR LF endings, so the embedding step's switch to LF shows in the result.
  answer["data"]["client_config"] =
      "client\r\n"
      "dev tun\r\n"
      "proto udp\r\n"
      "remote 198.51.100.40 1194\r\n"
      "resolv-retry infinite\r\n"
      "nobind\r\n"
      "auth-user-pass\r\n"
      "auth-nocache\r\n"
      "remote-cert-tls server\r\n"
      "<ca>\r\n"
      "-----BEGIN CERTIFICATE-----\r\n"
      "MIIBszCCAVmgAwIBAgIUDummyTestCertificateOnly0\r\n"
      "-----END CERTIFICATE-----\r\n"
      "</ca>\r\n"
      "verb 3\r\n";
  const VpnProfile p = map(answer, catalog(VpnProtocol::openVpn, {}));
  // The bare directive becomes the inline block where it stood, auth-nocache is dropped, and the
  // filter follows a blank line at the end.
  EXPECT_EQ(p.rawConfig().toStdString(),
            "client\n"
            "dev tun\n"
            "proto udp\n"
            "remote 198.51.100.40 1194\n"
            "resolv-retry infinite\n"
            "nobind\n"
            "<auth-user-pass>\n"
            "mx-2291\n"
            "s3cr3t-Pass\n"
            "</auth-user-pass>\n"
            "remote-cert-tls server\n"
            "<ca>\n"
            "-----BEGIN CERTIFICATE-----\n"
            "MIIBszCCAVmgAwIBAgIUDummyTestCertificateOnly0\n"
            "-----END CERTIFICATE-----\n"
            "</ca>\n"
            "verb 3\n"
            "\n"
            "pull-filter ignore auth-nocache\n");
  EXPECT_EQ(p.protocol(), VpnProtocol::openVpn);
  EXPECT_EQ(p.name(), q("Warsaw 1 \u00B7 OpenVPN UDP"));

  // Without credentials to embed, the text reaches the engine as issued, CR LF and all.
  answer["data"].erase("runtime_credentials");
  const VpnProfile asIssued = map(answer, catalog(VpnProtocol::openVpn, {}));
  EXPECT_EQ(asIssued.rawConfig().toStdString(), answer["data"]["client_config"].get<std::string>());
  EXPECT_EQ(asIssued.protocol(), VpnProtocol::openVpn);
}

TEST_F(IssuedProfileTest, DnsPolicyServersSkipEntriesThatAreNoAddress) {
  struct Case {
    const char* name;
    const char* policy;
    std::vector<std::string> servers;
    std::string dnsLine;
  };
  // Numbers are kept as their decimal text, and blank strings, null, objects and lists are
  // skipped. A servers list, even an empty one, is used instead of servers_csv. A null policy or
  // no usable servers leaves dnsServers empty, while the WireGuard text still gets the default
  // pair.
  const Case cases[] = {
      {"texts and numbers kept; blanks, null, objects and lists skipped",
       R"({"servers":["10.0.0.1", 53, "  ", null, {"ip":"10.0.0.9"}, ["10.0.0.8"], " 10.0.0.2"]})",
       {"10.0.0.1", "53", "10.0.0.2"},
       "DNS = 10.0.0.1, 53, 10.0.0.2"},
      {"comma-separated text",
       R"({"servers_csv":" 10.0.0.1 ,10.0.0.2 ,, "})",
       {"10.0.0.1", "10.0.0.2"},
       "DNS = 10.0.0.1, 10.0.0.2"},
      {"an empty list wins over the text",
       R"({"servers":[],"servers_csv":"10.0.0.1"})",
       {},
       "DNS = 8.8.8.8, 8.8.4.4"},
      {"no policy", R"(null)", {}, "DNS = 8.8.8.8, 8.8.4.4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json answer = wireGuardAnswer();
    answer["data"]["dns_policy"] = parse(c.policy);
    const VpnProfile p = map(answer, wireGuardCatalog(), kPrivateKeys, kNodePrepare);
    EXPECT_EQ(stdList(p.dnsServers()), c.servers);
    // Newlines on both sides pin a whole DNS line. The next check shows a null entry never reaches
    // the text as the word null.
    EXPECT_THAT(p.rawConfig().toStdString(), HasSubstr("\n" + c.dnsLine + "\n"));
    EXPECT_THAT(p.rawConfig().toStdString(), Not(HasSubstr("null")));
  }
}

TEST_F(IssuedProfileTest, IdentityAndPlaceFallBackToTheCatalogProfile) {
  // No data wrapper, no profile_id, an empty server and only a protocol type, so identity and
  // place must come from the catalog profile.
  const Json answer = parse(R"({"server": {}, "protocol": {"protocol_type": "vless"},
      "dns_policy": {"mode": "strict"},
      "client_config": "vless://6f1c1a44-94a4-4bd4-9a43-2b1ad3d5b001@203.0.113.5:8443"})");
  const VpnProfile p =
      map(answer, catalog(VpnProtocol::vless, {q("backend")}, q("germany"), q("de")));
  // The id falls back to the catalog id and the name to a fixed default text. The country is the
  // catalog country upper-cased, so germany becomes GERMANY, the flag is DE and the city is the
  // catalog city.
  EXPECT_EQ(p.id(), "backend-region-de-fra");
  EXPECT_EQ(p.name(), "Marlune server");
  EXPECT_EQ(p.country(), "GERMANY");
  EXPECT_EQ(p.flagEmoji(), "DE");
  EXPECT_EQ(p.city(), "Frankfurt am Main");
  // The profile-id tag uses the fallback id, and a policy with a mode but no slug adds only the
  // mode tag.
  EXPECT_THAT(stdList(p.tags()),
              ElementsAre("backend", "backend-issued", "backend-profile-id:backend-region-de-fra",
                          "dns-policy-mode:strict"));
  EXPECT_EQ(p.dnsPolicyMode(), q("strict"));
  EXPECT_EQ(p.dnsPolicyName(), std::nullopt);
  // The share link became a document only in the second parse, so it was rewritten once.
  EXPECT_EQ(p.protocol(), VpnProtocol::vless);
  const Json doc = common::parseJson(p.rawConfig());
  // The vless share link is parsed into a sing-box document, so it gets the same members as an
  // envelope, and the link's literal host is excluded from the tun route.
  EXPECT_EQ(keysOf(doc), (std::vector<std::string>{"outbounds", "route", "dns", "inbounds"}));
  EXPECT_EQ(doc.at("inbounds").at(0).at("route_exclude_address"), parse(R"(["203.0.113.5/32"])"));

  // A region name fills the city when city_name is missing.
  const Json cityFromServer = parse(R"({"server": {"name": "Node 9", "region": {"name": "Lyon"}},
      "client_config": "vless://u@203.0.113.5"})");
  const VpnProfile fromServer = map(cityFromServer, catalog(VpnProtocol::vless, {}));
  EXPECT_EQ(fromServer.city(), "Lyon");
  // A named server and a protocol without a name: the server name alone.
  EXPECT_EQ(fromServer.name(), "Node 9");
  // With only a server name and no region, the server name is also used as the city.
  const Json serverNameOnly = parse(R"({"server": {"name": "Node 9"},
      "client_config": "vless://u@203.0.113.5"})");
  EXPECT_EQ(map(serverNameOnly, catalog(VpnProtocol::vless, {})).city(), "Node 9");
}

TEST_F(IssuedProfileTest, ConfigurationGivenAsAnObjectIsRewrittenAsASingBoxDocument) {
  // A client_config given as a JSON object with a null envelope is taken as a sing-box document.
  // The protocol comes from its proxy outbound, trojan, not from the catalog's vless.
  const Json answer = parse(R"({"client_config_outbound": null, "client_config": {
      "outbounds": [{"type": "trojan", "tag": "tr", "server": "vpn.example.net",
                     "password": "pw"}],
      "route": {"rules": [{"domain_suffix": ["corp.example"], "outbound": "tr"}]}}})");
  const VpnProfile p = map(answer, catalog(VpnProtocol::vless, {}));
  EXPECT_EQ(p.protocol(), VpnProtocol::trojan);
  const Json doc = common::parseJson(p.rawConfig());
  EXPECT_EQ(doc.at("route"), parse(R"({"rules": [{"action": "sniff"},
      {"protocol": "dns", "action": "hijack-dns"},
      {"domain_suffix": ["corp.example"], "outbound": "tr"}],
      "auto_detect_interface": true, "final": "tr"})"));
  // The trojan server is a host name, so no route_exclude_address member is added.
  EXPECT_FALSE(doc.at("inbounds").at(0).contains("route_exclude_address"));
}

TEST_F(IssuedProfileTest, UnparsableConfigurationKeepsItsTextAndTakesTheProtocolFromTheAnswer) {
  const std::string opaque = "engine: custom\nopaque settings\n";
  struct Case {
    const char* name;
    const char* protocolType;
    const char* format;
    VpnProtocol expected;
  };
  // Text that matches no known config is kept verbatim. The protocol then comes from protocol_type
  // first, compared without case, so AmneziaWG gives wireGuard. Next comes client_config_format,
  // also without case, then the catalog protocol. The cases show type winning over a conflicting
  // format, and singbox or custom matching nothing.
  const Case cases[] = {
      {"amneziawg type", "AmneziaWG", "", VpnProtocol::wireGuard},
      {"openvpn type", "openvpn", "xray", VpnProtocol::openVpn},
      {"hysteria2 type", "Hysteria2", "", VpnProtocol::hysteria2},
      {"shadowsocks type", "shadowsocks", "", VpnProtocol::shadowsocks},
      {"xray type", "xray", "openvpn", VpnProtocol::xray},
      {"unknown type, openvpn format", "custom", "OpenVPN", VpnProtocol::openVpn},
      {"wireguard format", "", "wireguard", VpnProtocol::wireGuard},
      {"xray_outbound format", "", "xray_outbound", VpnProtocol::xray},
      {"nothing known: the catalog protocol", "singbox", "custom", VpnProtocol::trojan},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json answer = Json{{"client_config", opaque},
                       {"protocol", Json{{"protocol_type", c.protocolType}}},
                       {"client_config_format", c.format}};
    const VpnProfile p = map(answer, catalog(VpnProtocol::trojan, {}));
    EXPECT_EQ(p.protocol(), c.expected);
    EXPECT_EQ(p.rawConfig().toStdString(), opaque);
  }
}

TEST_F(IssuedProfileTest, IssuedProfileCarriesTheAnswerAndItsFallbackCandidates) {
  // The first fallback candidate names no server slug and is skipped; the second keeps its index 1
  // in the original list.
  const Json answer = parse(R"({"data": {
      "client_config": "vless://u@203.0.113.5",
      "selection": {"fallback_candidates": [
        {"server_name": "no reference"},
        {"server_slug": "nl-ams-2", "protocol_slug": "wg", "protocol_type": "WireGuard"}
      ]}}})");
  const Json publicKeys = parse(R"({"wireguard":"WG-DEVICE-PUBLIC="})");
  // The identity is carried into the result and compared for equality, not interpreted.
  const MarluneApiIdentity identity(std::nullopt, q("guest-credential"));
  const VpnProfile source = catalog(VpnProtocol::vless, {q("backend")});

  const IssuedProfile automatic = cp::issuedProfile(identity, answer, source, kPrivateKeys,
                                                    kNodePrepare, q("linux"), publicKeys);
  EXPECT_EQ(automatic.identity(), identity);
  // profileId stays empty because the answer has no profile_id, although profile().id() falls back
  // to the catalog id.
  EXPECT_EQ(automatic.profileId(), "");
  EXPECT_EQ(automatic.profile().id(), "backend-region-de-fra");
  EXPECT_EQ(automatic.data(), answer.at("data"));
  EXPECT_EQ(automatic.nodePrepare(), kNodePrepare);
  ASSERT_EQ(automatic.fallbackCandidates().size(), 1u);
  EXPECT_EQ(automatic.fallbackCandidates()[0].index(), 1);
  // Each kept candidate's selection carries the device's WireGuard public key as
  // client_public_key.
  EXPECT_EQ(automatic.fallbackCandidates()[0].selection().value("client_public_key", ""),
            "WG-DEVICE-PUBLIC=");

  const IssuedProfile manual = cp::issuedProfile(identity, answer, source, kPrivateKeys,
                                                 Json::object(), q("linux"), std::nullopt);
  // Without public keys and node preparation the candidate list is empty.
  EXPECT_TRUE(manual.fallbackCandidates().empty());
  // profileId reads data.profile_id and trims it.
  EXPECT_EQ(cp::profileId(parse(R"({"data":{"profile_id":" 77 "}})")), "77");
}

}  // namespace
