// Ping output, probe hosts and the endpoint readers of each configuration kind.
#include <gtest/gtest.h>

#include "app/home/ping_rules.h"
#include "app/home/probe_endpoints.h"
#include "vpn_domain/models/vpn_profile.h"

namespace {

using home::ProbeEndpoint;

// Checks the pure rules behind latency probes: reading the round trip from ping output, the
// platform's ping arguments, host normalization, host and port splitting, and one endpoint reader
// for each configuration format. probeEndpointForProfile picks the reader by the profile's
// protocol and then refuses hosts that fail normalization. host wraps a text as the expected
// endpoint, and each test is a table walked under SCOPED_TRACE.
std::optional<ProbeEndpoint> host(const char* h) { return ProbeEndpoint{QString::fromUtf8(h)}; }

TEST(PingRulesTest, ReadsTheRoundTripFromPingOutput) {
  // Worked values: time<1 gives 1, 12,6 gives 13, 2.5 gives 3 and 0.4 is raised to 1; matching
  // ignores case; Average is read only when no time pattern is present, and an Average of 0 stays
  // 0; time<1 wins even after an earlier time=.
  struct Case {
    const char* name;
    QString output;
    std::optional<int> expected;
  } cases[] = {
      {"below one millisecond", "Reply from 1.2.3.4: bytes=32 time<1ms TTL=57", 1},
      {"decimal comma rounds up", "64 bytes from h: icmp_seq=1 ttl=57 time=12,6 ms", 13},
      {"decimal point", "time=12.4 ms", 12},
      {"half rounds away from zero", "time=2.5 ms", 3},
      {"under one is at least one", "time=0.4ms", 1},
      {"upper case", "TIME=7MS", 7},
      {"only the average", "Minimum = 0ms, Maximum = 0ms, Average = 0ms", 0},
      {"average after the time pattern", "time=5ms Average = 9ms", 5},
      {"time<1 wins over an earlier time=", "time=9ms time<1ms", 1},
      {"no match", "Request timed out.", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(home::parsePingLatency(c.output), c.expected);
  }
}

TEST(PingRulesTest, ArgumentsAskForOneEchoAndEndWithTheHost) {
  const QStringList args = home::pingArguments(QStringLiteral("h.example"));
#ifdef Q_OS_WIN
  EXPECT_EQ(args, (QStringList{"-n", "1", "-w", "4000", "h.example"}));
#else
  EXPECT_EQ(args, (QStringList{"-c", "1", "-W", "4", "h.example"}));
#endif
}

TEST(ProbeEndpointsTest, NormalizesHostsAndRefusesOptionsAndWhiteSpace) {
  // A host is trimmed and one pair of brackets is removed; it becomes empty when blank, when it
  // starts with a dash (even inside brackets), or when it holds any whitespace or control
  // character; a dash further in is kept.
  struct Case {
    const char* name;
    QString host;
    QString expected;
  } cases[] = {
      {"trimmed", "  h.example ", "h.example"},
      {"brackets removed", "[2001:db8::1]", "2001:db8::1"},
      {"empty", "  ", ""},
      {"an option", "-oProxyCommand=x", ""},
      {"an option inside brackets", "[-f]", ""},
      {"inner space", "h example", ""},
      {"tab", "h\texample", ""},
      {"control character", QStringLiteral("h") + QChar(0x07) + QStringLiteral("x"), ""},
      {"a dash later is fine", "my-host.example", "my-host.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(home::normalizeProbeHost(c.host), c.expected);
  }
}

TEST(ProbeEndpointsTest, SplitsHostAndPort) {
  using HostPort = std::optional<std::pair<QString, std::int64_t>>;
  // The text is split at its last colon, so a bare IPv6 address keeps its own colons; brackets are
  // removed, the port must be all digits, and an empty host or port gives none.
  struct Case {
    const char* name;
    QString text;
    HostPort expected;
  } cases[] = {
      {"name and port", "h.example:51820", std::pair{QStringLiteral("h.example"), 51820}},
      {"trimmed", "  1.2.3.4:443 ", std::pair{QStringLiteral("1.2.3.4"), 443}},
      {"bracketed IPv6", "[2001:db8::1]:443", std::pair{QStringLiteral("2001:db8::1"), 443}},
      {"bare IPv6 splits at its last colon", "2001:db8::1:443",
       std::pair{QStringLiteral("2001:db8::1"), 443}},
      {"bracketed IPv6 with a word for a port", "[2001:db8::1]:abc", std::nullopt},
      {"no port", "h.example", std::nullopt},
      {"colon first", ":443", std::nullopt},
      {"colon last", "h.example:", std::nullopt},
      {"port not a number", "h.example:https", std::nullopt},
      {"empty", "   ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(home::parseHostPort(c.text), c.expected);
  }
}

TEST(ProbeEndpointsTest, OpenVpnTakesTheFirstRemoteLine) {
  // The keyword matches in any case and may be followed by tabs; lines starting with ';' or '#'
  // are comments, a remote with no host is passed over, CRLF endings are handled, and
  // remote-random is a separate directive.
  struct Case {
    const char* name;
    QString config;
    std::optional<ProbeEndpoint> expected;
  } cases[] = {
      {"remote with port", "client\nremote vpn.example 1194 udp\n", host("vpn.example")},
      {"remote without port", "remote vpn.example", host("vpn.example")},
      {"upper-case keyword, tabs", "REMOTE\tvpn.example\t443", host("vpn.example")},
      {"commented remotes only", ";remote a.example 1194\n# remote b.example", std::nullopt},
      {"bare remote skipped", "remote\nremote c.example 1194", host("c.example")},
      {"carriage return line ends", "client\r\nremote d.example 1\r\n", host("d.example")},
      {"remote-random is not remote", "remote-random\nremote e.example", host("e.example")},
      {"no remote", "client\ndev tun", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(home::openVpnProbeEndpoint(c.config), c.expected);
  }
}

TEST(ProbeEndpointsTest, WireGuardsFirstEndpointLineDecides) {
  // The first Endpoint line that holds '=' decides: if its port does not read, the result is none
  // rather than the next peer's endpoint; the key matches in any case, with or without spaces.
  struct Case {
    const char* name;
    QString config;
    std::optional<ProbeEndpoint> expected;
  } cases[] = {
      {"endpoint", "[Peer]\nEndpoint = wg.example:51820\n", host("wg.example")},
      {"bracketed IPv6", "[Peer]\nEndpoint = [2001:db8::1]:443", host("2001:db8::1")},
      {"no spaces, lower case", "[peer]\nendpoint=1.2.3.4:1", host("1.2.3.4")},
      {"first peer's port is not a number",
       "[Peer]\nEndpoint = a.example:x\n[Peer]\nEndpoint = b.example:1", std::nullopt},
      {"a line without = is passed over", "[Peer]\nEndpoint\nEndpoint = b.example:1",
       host("b.example")},
      {"no endpoint", "[Interface]\nPrivateKey = k", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(home::wireGuardProbeEndpoint(c.config), c.expected);
  }
}

// The host pinged is the one the engine dials: the text is read by the configuration parser's
// line rules and scans, not by a second set of rules of its own.
TEST(ProbeEndpointsTest, ConfigurationsAreReadByTheParsersRules) {
  // A trailing '#' comment is cut even after tabs and CRLF; an Endpoint under [Interface] belongs
  // to no peer; EndpointV6 is another key; a later Endpoint in the same peer replaces the earlier
  // one; a header with inner spaces still opens a peer.
  struct Case {
    const char* name;
    QString config;
    std::optional<ProbeEndpoint> expected;
  } cases[] = {
      {"endpoint with a trailing comment", "[Peer]\nEndpoint = wg.example:51820 # primary",
       host("wg.example")},
      {"endpoint with a comment and a tab", "[Peer]\r\nEndpoint\t=\twg.example:51820\t#x\r\n",
       host("wg.example")},
      {"an endpoint outside a peer is no peer's",
       "[Interface]\nEndpoint = stray.example:1\n[Peer]\nEndpoint = wg.example:2",
       host("wg.example")},
      {"a longer key is another setting", "[Peer]\nEndpointV6 = other.example:1\nEndpoint = wg.example:2",
       host("wg.example")},
      {"a repeated endpoint replaces the earlier one",
       "[Peer]\nEndpoint = old.example:1\nEndpoint = wg.example:2", host("wg.example")},
      {"spaced peer header", "[ Peer ]\nEndpoint = wg.example:2", host("wg.example")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(home::wireGuardProbeEndpoint(c.config), c.expected);
  }
  // Lines inside <connection> or <auth-user-pass> blocks are not directives; a remote whose port
  // does not read is passed over; a lone CR does not end a line, so the first remote here is part
  // of the client line.
  const Case openVpnCases[] = {
      {"a remote inside a block is no directive",
       "<connection>\nremote inner.example 1\n</connection>\nremote vpn.example 1194",
       host("vpn.example")},
      {"the inline credentials are no directive",
       "<auth-user-pass>\nremote-user\nremote secret\n</auth-user-pass>\nremote vpn.example 1194",
       host("vpn.example")},
      {"a remote whose port does not read is not dialled",
       "remote old.example udp\nremote vpn.example 1194", host("vpn.example")},
      {"a lone carriage return is no line break", "client\rremote d.example 1\nremote vpn.example",
       host("vpn.example")},
  };
  for (const auto& c : openVpnCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(home::openVpnProbeEndpoint(c.config), c.expected);
  }
}

TEST(ProbeEndpointsTest, SingBoxTakesTheFirstProxyOutboundWithServerAndPort) {
  // The first outbound whose type is not direct, dns or block (in any case) and that has a server
  // and a port wins; port falls back to the port key and may be numeric text; a non-numeric port
  // skips that outbound; a missing type skips it; a wrong-typed server or type ends the search
  // with none; non-objects are passed over.
  struct Case {
    const char* name;
    QString config;
    std::optional<ProbeEndpoint> expected;
  } cases[] = {
      {"direct skipped",
       R"({"outbounds":[{"type":"direct","server":"d","server_port":1},
                        {"type":"vless","server":"s.example","server_port":443}]})",
       host("s.example")},
      {"port member as fallback", R"({"outbounds":[{"type":"trojan","server":"t","port":443}]})",
       host("t")},
      {"port as text", R"({"outbounds":[{"type":"Trojan","server":"t","server_port":"443"}]})",
       host("t")},
      {"port text that is no number counts as absent",
       R"({"outbounds":[{"type":"vmess","server":"a","server_port":"x"},
                        {"type":"vmess","server":"b","server_port":2}]})",
       host("b")},
      {"no type skipped",
       R"({"outbounds":[{"server":"a","server_port":1},{"type":"ss","server":"b","port":2}]})",
       host("b")},
      {"dns and block skipped",
       R"({"outbounds":[{"type":"DNS","server":"a","port":1},{"type":"block","server":"b","port":1}]})",
       std::nullopt},
      {"a wrong-typed server ends the search",
       R"({"outbounds":[{"type":"vless","server":7,"server_port":1},
                        {"type":"vless","server":"b","server_port":2}]})",
       std::nullopt},
      {"a wrong-typed type ends the search",
       R"({"outbounds":[{"type":1},{"type":"vless","server":"b","server_port":2}]})", std::nullopt},
      {"non-object elements passed over",
       R"({"outbounds":[3,"x",{"type":"vless","server":"b","server_port":2}]})", host("b")},
      {"outbounds not a list", R"({"outbounds":{}})", std::nullopt},
      {"not an object", R"([1,2])", std::nullopt},
      {"syntax error", R"({"outbounds":[)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(home::singBoxProbeEndpoint(c.config), c.expected);
  }
}

TEST(ProbeEndpointsTest, XrayTakesTheFirstProxyOutboundsFirstVnextServer) {
  // The first proxy outbound's first vnext entry gives the address and the port, and the port may
  // be text; a tag of direct in any case is skipped, a servers list is not read and an empty vnext
  // is skipped; a wrong-typed address or tag ends the search; an entry with no port gives none.
  struct Case {
    const char* name;
    QString config;
    std::optional<ProbeEndpoint> expected;
  } cases[] = {
      {"vnext server",
       R"({"outbounds":[{"protocol":"freedom","tag":"direct"},
          {"protocol":"vless","settings":{"vnext":[{"address":"x.example","port":443}]}}]})",
       host("x.example")},
      {"tag direct skipped",
       R"({"outbounds":[{"protocol":"vmess","tag":"DIRECT","settings":{"vnext":[{"address":"a","port":1}]}},
          {"protocol":"vmess","settings":{"vnext":[{"address":"b","port":"2"}]}}]})",
       host("b")},
      {"servers list instead of vnext skipped",
       R"({"outbounds":[{"protocol":"trojan","settings":{"servers":[{"address":"a","port":1}]}}]})",
       std::nullopt},
      {"empty vnext skipped",
       R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[]}},
          {"protocol":"vless","settings":{"vnext":[{"address":"b","port":2}]}}]})",
       host("b")},
      {"wrong-typed address ends the search",
       R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":1,"port":1}]}},
          {"protocol":"vless","settings":{"vnext":[{"address":"b","port":2}]}}]})",
       std::nullopt},
      {"wrong-typed tag ends the search",
       R"({"outbounds":[{"protocol":"vless","tag":[]},
          {"protocol":"vless","settings":{"vnext":[{"address":"b","port":2}]}}]})",
       std::nullopt},
      {"missing port",
       R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"a"}]}}]})",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(home::xrayProbeEndpoint(c.config), c.expected);
  }
}

VpnProfile profile(VpnProtocol protocol, const QString& config) {
  return VpnProfile(QStringLiteral("p"), QStringLiteral("P"), protocol, QStringLiteral("DE"),
                    QString(), QString(), config, {}, false, {});
}

// vless and hysteria2 are read as sing-box JSON; Xray JSON under sing-box gives none because its
// outbounds carry no server; a blank configuration gives none; hosts the reader finds are still
// refused when they start with a dash or hold a space.
TEST(ProbeEndpointsTest, ProfileEndpointFollowsTheProtocolAndRefusesUnsafeHosts) {
  const QString singBox = R"({"outbounds":[{"type":"vless","server":"s","server_port":1}]})";
  const QString xray =
      R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"x","port":1}]}}]})";
  struct Case {
    const char* name;
    VpnProfile profile;
    std::optional<ProbeEndpoint> expected;
  } cases[] = {
      {"openvpn", profile(VpnProtocol::openVpn, "remote o 1194"), host("o")},
      {"wireguard", profile(VpnProtocol::wireGuard, "[Peer]\nEndpoint = w:1"), host("w")},
      {"xray", profile(VpnProtocol::xray, xray), host("x")},
      {"vless reads as sing-box", profile(VpnProtocol::vless, singBox), host("s")},
      {"hysteria2 reads as sing-box", profile(VpnProtocol::hysteria2, singBox), host("s")},
      {"xray text under sing-box gives none", profile(VpnProtocol::singBox, xray), std::nullopt},
      {"no configuration", profile(VpnProtocol::wireGuard, "  \n"), std::nullopt},
      {"host that is an option", profile(VpnProtocol::openVpn, "remote -oProxyCommand=x 1194"),
       std::nullopt},
      {"host with a space", profile(VpnProtocol::wireGuard, "[Peer]\nEndpoint = a b:51820"),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(home::probeEndpointForProfile(c.profile), c.expected);
  }
}

}  // namespace
