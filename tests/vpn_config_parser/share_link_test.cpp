// Share links: recognition, the messages, defaults, the TLS and transport blocks, decoding and
// the sing-box document each link becomes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "parser_test_support.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace parser_test;
using namespace Qt::StringLiterals;

namespace {

QString vmessLink(const char* payloadJson) {
  return QStringLiteral("vmess://") + base64(QByteArray(payloadJson));
}

// The scheme is matched without case, and spaces, tabs and CR/LF around the link are trimmed. The
// credentials keep their case, and hy2 and hysteria2 both give Hysteria2.
TEST(ShareLinkTest, SchemesAreRecognisedInAnyCaseAndSurroundedByWhiteSpace) {
  struct Case {
    const char* name;
    QString text;
    VpnProtocol protocol;
    const char* credentialKey;
    const char* credential;
  };
  // credentialKey names the member that must hold the credential: "uuid" for VLESS and VMess,
  // "password" for the others.
  const Case cases[] = {
      {"vless", u"  VLESS://UuId-Case@h.example:8443 \n"_s, VpnProtocol::vless, "uuid",
       "UuId-Case"},
      {"vmess", u"\tVMess://"_s + base64(R"({"add":"h.example","id":"Vm-Id"})"), VpnProtocol::vmess,
       "uuid", "Vm-Id"},
      {"trojan", u"\r\nTROJAN://PassWord@h.example\r\n"_s, VpnProtocol::trojan, "password",
       "PassWord"},
      {"shadowsocks", u" SS://aes-256-gcm:PassWord@h.example:8388 "_s, VpnProtocol::shadowsocks,
       "password", "PassWord"},
      {"hy2", u"HY2://PassWord@h.example"_s, VpnProtocol::hysteria2, "password", "PassWord"},
      {"hysteria2", u"Hysteria2://PassWord@h.example"_s, VpnProtocol::hysteria2, "password",
       "PassWord"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = parse(c.text);
    EXPECT_EQ(result.protocol(), c.protocol);
    const Json proxy = documentOf(result)["outbounds"][0];
    EXPECT_EQ(proxy.at(c.credentialKey), c.credential);
    EXPECT_EQ(proxy.at("server"), "h.example");
  }
}

// The host "H.Example" is lower-cased, while the user info, sni and fingerprint values keep their
// case. "security=TLS" still turns TLS on, so that value is compared without case.
TEST(ShareLinkTest, UserInfoAndQueryValuesKeepTheirCase) {
  const Json proxy = proxyOf(u"VLESS://AbC@H.Example?security=TLS&sni=Mixed.Example&fp=Chrome"_s);
  EXPECT_EQ(proxy.at("uuid"), "AbC");
  EXPECT_EQ(proxy.at("server"), "h.example");
  EXPECT_EQ(proxy.at("tls").at("server_name"), "Mixed.Example");
  EXPECT_EQ(proxy.at("tls").at("utls").at("fingerprint"), "Chrome");
}

// A link with a name must give the same document as the link cut before its first '#'. Spaces,
// emoji, a bad escape "%zz" or a second '#' in the name therefore cause no error.
TEST(ShareLinkTest, TheNameAfterTheHashIsNeverRead) {
  const QString links[] = {
      u"vless://u@h.example:443?security=tls#My Server \U0001F1E9\U0001F1EA (fast) 100%"_s,
      u"trojan://p@h.example#name with spaces"_s,
      u"hy2://p@h.example:8443/?sni=s.example#\U0001F680 #2"_s,
      u"ss://aes-256-gcm:pw@h.example:8388#A b%zz"_s,
      vmessLink(R"({"add":"h.example","id":"u"})") + u"#Name with spaces"_s,
  };
  for (const auto& link : links) {
    SCOPED_TRACE(link.toStdString());
    // first(indexOf('#')) keeps only the characters before the first '#'.
    EXPECT_EQ(parse(link).rawConfig(), parse(link.first(link.indexOf(u'#'))).rawConfig());
  }
}

TEST(ShareLinkTest, RejectionsCarryTheirMessages) {
  struct Case {
    const char* name;
    QString text;
    const char* message;
  };
  const Case cases[] = {
      {"empty text", u""_s, "Unsupported or unrecognized VPN config"},
      {"white space", u" \n\t "_s, "Unsupported or unrecognized VPN config"},
      {"plain words", u"hello world"_s, "Unsupported or unrecognized VPN config"},
      {"unknown scheme", u"socks://u@h.example:1080"_s, "Unsupported or unrecognized VPN config"},
      {"vless without user info", u"vless://h.example:443"_s, "VLESS link is missing a UUID."},
      {"vless with empty user info", u"vless://@h.example"_s, "VLESS link is missing a UUID."},
      {"vless without anything", u"vless://"_s, "VLESS link is missing a UUID."},
      {"vless without host", u"vless://u@:443"_s, "VLESS link is missing a server host."},
      {"vmess payload a list", vmessLink("[1,2]"), "VMess link payload is not valid JSON."},
      {"vmess payload a text", vmessLink(R"("add")"), "VMess link payload is not valid JSON."},
      {"vmess without add", vmessLink(R"({"id":"u"})"), "VMess link is missing a server host."},
      {"vmess with empty add", vmessLink(R"({"add":"","id":"u"})"),
       "VMess link is missing a server host."},
      {"vmess without id", vmessLink(R"({"add":"h.example"})"), "VMess link is missing a UUID."},
      {"vmess without both checks the host first", vmessLink("{}"),
       "VMess link is missing a server host."},
      {"trojan without user info", u"trojan://h.example:443"_s,
       "Trojan link is missing a password."},
      {"trojan without host", u"trojan://p@:443"_s, "Trojan link is missing a server host."},
      {"hy2 without user info", u"hy2://h.example"_s, "Hysteria2 link is missing a password."},
      {"hysteria2 without host", u"hysteria2://p@:443"_s,
       "Hysteria2 link is missing a server host."},
      {"ss base64 body without @", u"ss://"_s + base64("aes-256-gcm:pw"),
       "Shadowsocks link is missing server details."},
      {"ss credentials without colon", u"ss://"_s + base64("aes-256-gcm@h.example:1"),
       "Shadowsocks link has invalid credentials."},
      {"ss base64 user info without colon", u"ss://"_s + base64("aes-256-gcm") + u"@h:1"_s,
       "Shadowsocks link has invalid credentials."},
      {"ss bracket never closed", u"ss://aes-256-gcm:pw@[2001:db8::1:8388"_s,
       "Server host is malformed."},
      {"ss nothing after @", u"ss://aes-256-gcm:pw@"_s,
       "Shadowsocks link is missing a server host."},
      {"ss empty brackets", u"ss://aes-256-gcm:pw@[]:8388"_s,
       "Shadowsocks link is missing a server host."},
      {"ss empty method", u"ss://:pw@h.example:8388"_s, "Shadowsocks credentials are incomplete."},
      {"ss empty password", u"ss://aes-256-gcm:@h.example:8388"_s,
       "Shadowsocks credentials are incomplete."},
      {"ss host checked before credentials", u"ss://:@[]:8388"_s,
       "Shadowsocks link is missing a server host."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseError(c.text), c.message);
  }
}

// Each row must throw a FormatError with a non-empty message that does not contain the "s3cr3t"
// text. ADD_FAILURE marks a row that parsed, and an exception of another type escapes the catch
// and fails the test.
TEST(ShareLinkTest, DecodingFailuresAreFormatErrorsThatDoNotQuoteTheSecret) {
  struct Case {
    const char* name;
    QString text;
  };
  // Port 99999 is a decoding failure for VLESS, while Shadowsocks keeps it (see
  // PortsAndTheirDefaults). Malformed escapes and escapes that are no UTF-8 fail in both the user
  // info and the query.
  const Case cases[] = {
      {"port out of range", u"vless://s3cr3t@h.example:99999"_s},
      {"port not a number", u"trojan://s3cr3t@h.example:44a"_s},
      {"space in the path", u"vless://s3cr3t@h.example/a b"_s},
      {"bad escape in the user info", u"trojan://s3cr3t%zz@h.example"_s},
      {"bad escape in the query", u"vless://s3cr3t@h.example?path=%zz"_s},
      {"escape that is no UTF-8 in the user info", u"vless://s3cr3t%C3%28@h.example"_s},
      {"escape that is no UTF-8 in the query", u"hy2://s3cr3t@h.example?sni=%FF"_s},
      {"unclosed IPv6 host", u"vless://s3cr3t@[2001:db8::1"_s},
      {"vmess payload no Base64", u"vmess://s3cr3t!!"_s},
      {"vmess payload no UTF-8", u"vmess://"_s + base64("{\"id\":\"s3cr3t\xff\"}")},
      {"vmess payload no JSON", vmessLink(R"({"add":"h.example","id":"s3cr3t)")},
      {"vmess payload bad literal", vmessLink(R"({"id":s3cr3t})")},
      {"ss user info bad escape", u"ss://aes-256-gcm:s3cr3t%zz@h.example"_s},
      {"ss host bad escape", u"ss://aes-256-gcm:s3cr3t@h.example%zz"_s},
      {"ss base64 body bad padding", u"ss://s3c=r3t"_s},
      {"ss base64 user info no UTF-8", u"ss://"_s + base64("aes:s3cr3t\xc3") + u"@h:1"_s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      parse(c.text);
      ADD_FAILURE() << "parsed";
    } catch (const FormatError& e) {
      EXPECT_FALSE(e.message().isEmpty());
      EXPECT_THAT(e.message().toStdString(), Not(HasSubstr("s3cr3t")));
    }
  }
}

// A wrongly typed value in any of these listed VMess fields throws TypeError, not FormatError.
TEST(ShareLinkTest, MistypedVmessFieldsAreTypeErrors) {
  const char* payloads[] = {
      R"({"add":1,"id":"u"})",
      R"({"add":"h","id":true})",
      R"({"add":"h","id":"u","scy":5})",
      R"({"add":"h","id":"u","security":["auto"]})",
      R"({"add":"h","id":"u","tls":1})",
      R"({"add":"h","id":"u","sni":{}})",
      R"({"add":"h","id":"u","path":1})",
      R"({"add":"h","id":"u","host":false})",
      R"({"add":"h","id":"u","serviceName":2})",
      R"({"add":"h","id":"u","net":["ws"]})",
  };
  for (const char* payload : payloads) {
    SCOPED_TRACE(payload);
    EXPECT_THROW(parse(vmessLink(payload)), TypeError);
  }
  // Null reads as absent, and fields outside the list may have any type.
  const Json proxy = proxyOf(
      vmessLink(R"({"add":"h","id":"u","net":null,"tls":null,"v":2,"ps":7,"allowInsecure":[]})"));
  // The null net and tls fields add no transport or TLS block, and v, ps and allowInsecure are not
  // read. The dump shows the defaults: port 443, security "auto" and alter_id 0.
  EXPECT_EQ(proxy.dump(),
            R"({"type":"vmess","tag":"proxy","server":"h","server_port":443,"uuid":"u",)"
            R"("security":"auto","alter_id":0})");
}

TEST(ShareLinkTest, PortsAndTheirDefaults) {
  struct Case {
    const char* name;
    QString link;
    std::int64_t port;
  };
  // VLESS port 0 and an empty port fall back to 443. A VMess text port is trimmed and may be
  // hexadecimal (" 0x20FB " = 8443), but a real, word or bool falls back to 443. Shadowsocks
  // defaults to 8388, reads "0x1bb" as 443, and keeps 99999 unchecked. After an IPv6 ']' one
  // character is skipped unchecked, so "]x8443" gives 8443. A leading colon is taken as part of
  // the host, so the port stays 8388.
  const Case cases[] = {
      {"vless without port", u"vless://u@h.example"_s, 443},
      {"vless with port", u"vless://u@h.example:8443"_s, 8443},
      {"vless port 0 counts as none", u"vless://u@h.example:0"_s, 443},
      {"vless empty port", u"vless://u@h.example:?security=tls"_s, 443},
      {"trojan without port", u"trojan://p@h.example/"_s, 443},
      {"hysteria2 with port", u"hysteria2://p@h.example:8443/"_s, 8443},
      {"hy2 without port", u"hy2://p@h.example"_s, 443},
      {"vmess port integer", vmessLink(R"({"add":"h","id":"u","port":8443})"), 8443},
      {"vmess port text", vmessLink(R"({"add":"h","id":"u","port":"8443"})"), 8443},
      {"vmess port hex text", vmessLink(R"({"add":"h","id":"u","port":" 0x20FB "})"), 8443},
      {"vmess port real", vmessLink(R"({"add":"h","id":"u","port":8443.5})"), 443},
      {"vmess port word", vmessLink(R"({"add":"h","id":"u","port":"auto"})"), 443},
      {"vmess port bool", vmessLink(R"({"add":"h","id":"u","port":true})"), 443},
      {"vmess port absent", vmessLink(R"({"add":"h","id":"u"})"), 443},
      {"ss without port", u"ss://aes-256-gcm:pw@h.example"_s, 8388},
      {"ss with port", u"ss://aes-256-gcm:pw@h.example:8443"_s, 8443},
      {"ss unreadable port", u"ss://aes-256-gcm:pw@h.example:ab"_s, 8388},
      {"ss hex port", u"ss://aes-256-gcm:pw@h.example:0x1bb"_s, 443},
      {"ss port not range checked", u"ss://aes-256-gcm:pw@h.example:99999"_s, 99999},
      {"ss path after the port", u"ss://aes-256-gcm:pw@h.example:443/"_s, 443},
      {"ss plugin form", u"ss://aes-256-gcm:pw@h.example:443/?plugin=obfs-local%3Bobfs%3Dhttp"_s,
       443},
      {"ss path without port", u"ss://aes-256-gcm:pw@h.example/"_s, 8388},
      {"ss IPv6 with port", u"ss://aes-256-gcm:pw@[2001:db8::1]:8443"_s, 8443},
      {"ss IPv6 without port", u"ss://aes-256-gcm:pw@[2001:db8::1]"_s, 8388},
      {"ss IPv6 with lone colon", u"ss://aes-256-gcm:pw@[2001:db8::1]:"_s, 8388},
      {"ss IPv6 with unreadable port", u"ss://aes-256-gcm:pw@[2001:db8::1]:x1"_s, 8388},
      {"ss IPv6, the character after ] unchecked", u"ss://aes-256-gcm:pw@[2001:db8::1]x8443"_s,
       8443},
      {"ss colon as the first character", u"ss://aes-256-gcm:pw@:8443"_s, 8388},
      {"ss IPv6 with path", u"ss://aes-256-gcm:pw@[2001:db8::1]:8443/?plugin=x"_s, 8443},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(proxyOf(c.link).at("server_port"), c.port);
  }
}

TEST(ShareLinkTest, ServersAreLowerCaseAndIpv6WithoutBrackets) {
  struct Case {
    const char* name;
    QString link;
    const char* server;
  };
  // Link hosts are lower-cased and IPv6 brackets are removed, and a Shadowsocks host is
  // percent-decoded. The VMess "add" value is used exactly as written, capitals included.
  const Case cases[] = {
      {"vless IPv6", u"vless://u@[2001:DB8::1]:443"_s, "2001:db8::1"},
      {"vless host name", u"vless://u@VPN.Example.COM"_s, "vpn.example.com"},
      {"trojan IPv6 loopback", u"trojan://p@[::1]:8443"_s, "::1"},
      {"hy2 IPv4", u"hy2://p@192.0.2.7:443"_s, "192.0.2.7"},
      {"ss IPv6", u"ss://aes-256-gcm:pw@[2001:db8::1]:8443"_s, "2001:db8::1"},
      {"ss escaped host", u"ss://aes-256-gcm:pw@h%2Eexample:8443"_s, "h.example"},
      {"ss colon as the first character", u"ss://aes-256-gcm:pw@:8443"_s, ":8443"},
      {"vmess add as given", vmessLink(R"({"add":"VM.Example","id":"u"})"), "VM.Example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(proxyOf(c.link).at("server"), c.server);
  }
}

// The server is the link's host as written: old IPv4 shorthands are registered names to a URI,
// not addresses to rewrite, and an IPv6 zone is named with its "%" unescaped. The TLS server
// name a link does not give follows the server, and the document reads back unchanged.
TEST(ShareLinkTest, ServerIsTheHostAsWritten) {
  struct Case {
    const char* name;
    QString link;
    const char* server;
  };
  // IPv4 shorthands and leading zeros are kept, and hexadecimal is only lower-cased ("0X7F"
  // becomes "0x7f"). "%25" in a zone becomes "%", the zone keeps its case while the address is
  // lower-cased, and "%30" inside the zone decodes to "0". IPv6 is not shortened. Full-width
  // digits become ASCII "127.1", an international name becomes its lower-case ASCII-compatible
  // form, and a trailing dot stays.
  const Case cases[] = {
      {"vless two-part IPv4 shorthand", u"vless://u@127.1:443?security=tls"_s, "127.1"},
      {"trojan hexadecimal first part", u"trojan://p@0x7f.0.0.1:443"_s, "0x7f.0.0.1"},
      {"hy2 hexadecimal in capitals", u"hy2://p@0X7F.0.0.1:443"_s, "0x7f.0.0.1"},
      {"hysteria2 one decimal number", u"hysteria2://p@2130706433"_s, "2130706433"},
      {"vless leading zeros", u"vless://u@127.000.0.01:443?security=tls"_s, "127.000.0.01"},
      {"vless IPv6 zone", u"vless://u@[fe80::1%25eth0]:443?security=tls"_s, "fe80::1%eth0"},
      {"trojan IPv6 zone keeps its case", u"trojan://p@[FE80::1%25Eth0]:443"_s, "fe80::1%Eth0"},
      {"hy2 zone with an escaped character", u"hy2://p@[fe80::1%25eth%30]"_s, "fe80::1%eth0"},
      {"vless IPv6 not shortened", u"vless://u@[2001:DB8:0:0::1]?security=tls"_s,
       "2001:db8:0:0::1"},
      {"ss IPv6 zone", u"ss://aes-256-gcm:pw@[fe80::1%25eth0]:8388"_s, "fe80::1%eth0"},
      {"ss two-part IPv4 shorthand", u"ss://aes-256-gcm:pw@127.1:8388"_s, "127.1"},
      {"trojan shorthand in full-width digits", u"trojan://p@\uFF11\uFF12\uFF17.\uFF11:443"_s,
       "127.1"},
      {"trojan international name in capitals", u"trojan://p@H\u00C9.Example:443"_s,
       "xn--h-bga.example"},
      {"trojan trailing dot kept", u"trojan://p@Host.Example.:443"_s, "host.example."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedVpnConfig parsed = parse(c.link);
    const Json proxy = documentOf(parsed).at("outbounds").at(0);
    EXPECT_EQ(proxy.at("server"), c.server);
    // None of these links gives an sni, so any TLS block must name the server itself.
    if (proxy.contains("tls")) {
      EXPECT_EQ(proxy["tls"].at("server_name"), c.server);
    }
    // The produced document, read again as a full document, must give the same protocol and the
    // same text.
    const ParsedVpnConfig again = parse(parsed.rawConfig());
    EXPECT_EQ(again.protocol(), parsed.protocol());
    EXPECT_EQ(again.rawConfig(), parsed.rawConfig());
  }
}

TEST(ShareLinkTest, QueryIsDecodedInFormStyle) {
  // '+' decodes to a space ("a b") but "%2B" to a literal '+', and the escaped path decodes to
  // "/ws?ed=2048&x". Of the two flow entries, the second, non-empty one is used. The empty key
  // "=dropped" is ignored, and allowInsecure=1 sets insecure.
  const Json proxy = proxyOf(
      u"vless://u@h.example?security=tls&type=ws&path=%2Fws%3Fed%3D2048%26x&host=a+b"
      "&sni=x%2By&flow=&flow=xtls-rprx-vision&=dropped&fp&allowInsecure=1"_s);
  EXPECT_EQ(memberDump(proxy, "flow"), R"("xtls-rprx-vision")");
  EXPECT_EQ(proxy.at("transport").dump(),
            R"({"type":"ws","path":"/ws?ed=2048&x","headers":{"Host":"a b"}})");
  // "fp" without "=" is present and empty, so no uTLS block.
  EXPECT_EQ(proxy.at("tls").dump(), R"({"enabled":true,"server_name":"x+y","insecure":true})");
}

TEST(ShareLinkTest, TlsBlockFromLinkParameters) {
  struct Case {
    const char* name;
    QString link;
    const char* tls;  // "absent" for no block
  };
  // VLESS gets TLS only for security tls or reality, in any case. Trojan gets TLS unless security
  // is none (also "None") and never gets reality. Hysteria2 always gets TLS and ignores security.
  // sni beats peer, and an empty sni hides both. pbk and sid beat publicKey and shortId even when
  // empty, which leaves reality with no key members. insecure is set only by the value "1".
  const Case cases[] = {
      {"vless without security", u"vless://u@h.example"_s, "absent"},
      {"vless security none", u"vless://u@h.example?security=none"_s, "absent"},
      {"vless tls in capitals", u"vless://u@h.example?security=TLS"_s,
       R"({"enabled":true,"server_name":"h.example"})"},
      {"vless reality", u"vless://u@h.example?security=reality&pbk=PK&sid=S1"_s,
       R"({"enabled":true,"server_name":"h.example",)"
       R"("reality":{"enabled":true,"public_key":"PK","short_id":"S1"}})"},
      {"vless reality long names",
       u"vless://u@h.example?security=reality&publicKey=PK&shortId=S1&sni=s.example&fp=chrome"_s,
       R"({"enabled":true,"server_name":"s.example","utls":{"enabled":true,"fingerprint":"chrome"},)"
       R"("reality":{"enabled":true,"public_key":"PK","short_id":"S1"}})"},
      {"vless reality empty short names win",
       u"vless://u@h.example?security=reality&pbk=&publicKey=PK&sid=&shortId=S1"_s,
       R"({"enabled":true,"server_name":"h.example","reality":{"enabled":true}})"},
      {"empty sni present", u"vless://u@h.example?security=tls&sni=&peer=p.example"_s,
       R"({"enabled":true})"},
      {"peer when no sni", u"vless://u@h.example?security=tls&peer=p.example"_s,
       R"({"enabled":true,"server_name":"p.example"})"},
      {"allowInsecure and fingerprint",
       u"vless://u@h.example?security=tls&allowInsecure=1&fp=ios"_s,
       R"({"enabled":true,"server_name":"h.example","insecure":true,)"
       R"("utls":{"enabled":true,"fingerprint":"ios"}})"},
      {"insecure", u"vless://u@h.example?security=tls&insecure=1"_s,
       R"({"enabled":true,"server_name":"h.example","insecure":true})"},
      {"insecure only as 1", u"vless://u@h.example?security=tls&allowInsecure=true"_s,
       R"({"enabled":true,"server_name":"h.example"})"},
      {"trojan without security", u"trojan://p@h.example"_s,
       R"({"enabled":true,"server_name":"h.example"})"},
      {"trojan security none", u"trojan://p@h.example?security=None"_s, "absent"},
      {"trojan never reality", u"trojan://p@h.example?security=reality&pbk=PK"_s,
       R"({"enabled":true,"server_name":"h.example"})"},
      {"hy2 without parameters", u"hy2://p@h.example"_s,
       R"({"enabled":true,"server_name":"h.example"})"},
      {"hy2 ignores security", u"hy2://p@h.example?security=none&sni=s.example&insecure=1"_s,
       R"({"enabled":true,"server_name":"s.example","insecure":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(memberDump(proxyOf(c.link), "tls"), c.tls);
  }
}

TEST(ShareLinkTest, TransportBlockFromTheTypeParameter) {
  struct Case {
    const char* name;
    const char* query;
    const char* transport;  // "absent" for no block
  };
  // ws and WebSocket give a "ws" transport whose headers are empty without a host. grpc reads
  // serviceName or service_name. h2 and http give an "http" transport with the host split at
  // commas and not trimmed, so "+b.example" keeps its leading space. tcp, unknown types and no
  // type give no block.
  const Case cases[] = {
      {"ws with path and host", "type=ws&path=/ws&host=cdn.example",
       R"({"type":"ws","path":"/ws","headers":{"Host":"cdn.example"}})"},
      {"websocket without host", "type=WebSocket", R"({"type":"ws","headers":{}})"},
      {"grpc service name", "type=grpc&serviceName=svc", R"({"type":"grpc","service_name":"svc"})"},
      {"grpc snake-case name", "type=GRPC&service_name=svc",
       R"({"type":"grpc","service_name":"svc"})"},
      {"grpc without name", "type=grpc", R"({"type":"grpc"})"},
      {"h2 with two hosts", "type=h2&path=/p&host=a.example,b.example",
       R"({"type":"http","path":"/p","host":["a.example","b.example"]})"},
      {"http hosts untrimmed", "type=http&host=a.example,+b.example",
       R"({"type":"http","host":["a.example"," b.example"]})"},
      {"tcp", "type=tcp&path=/p", "absent"},
      {"unknown", "type=quic", "absent"},
      {"none", "path=/p", "absent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString query = QString::fromLatin1(c.query);
    // Each query is tried on both VLESS and Trojan, which must build the same transport block.
    EXPECT_EQ(memberDump(proxyOf(u"vless://u@h.example?"_s + query), "transport"), c.transport);
    EXPECT_EQ(memberDump(proxyOf(u"trojan://p@h.example?"_s + query), "transport"), c.transport);
  }
}

TEST(ShareLinkTest, OutboundMembersComeInTheirOrder) {
  struct Case {
    const char* name;
    QString link;
    std::vector<std::string> keys;
  };
  // Each protocol has a fixed member order, and optional members appear only when set. Hysteria2
  // ignores type=ws and obfs. The loop also fixes the wrapper: outbounds then route, a direct
  // second outbound, and route.final "proxy".
  const Case cases[] = {
      {"vless minimal", u"vless://u@h.example"_s, {"type", "tag", "server", "server_port", "uuid"}},
      {"vless full",
       u"vless://u@h.example?type=grpc&security=reality&pbk=K&flow=xtls-rprx-vision"_s,
       {"type", "tag", "server", "server_port", "uuid", "flow", "tls", "transport"}},
      {"vmess full",
       vmessLink(R"({"net":"ws","tls":"tls","aid":1,"scy":"none","id":"u","port":1,"add":"h"})"),
       {"type", "tag", "server", "server_port", "uuid", "security", "alter_id", "tls",
        "transport"}},
      {"trojan",
       u"trojan://p@h.example?type=ws"_s,
       {"type", "tag", "server", "server_port", "password", "tls", "transport"}},
      {"shadowsocks",
       u"ss://aes-256-gcm:pw@h.example:1"_s,
       {"type", "tag", "server", "server_port", "method", "password"}},
      {"hysteria2",
       u"hy2://p@h.example?type=ws&obfs=salamander"_s,
       {"type", "tag", "server", "server_port", "password", "tls"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json document = documentOf(parse(c.link));
    EXPECT_THAT(keysOf(document), ElementsAre("outbounds", "route"));
    EXPECT_THAT(keysOf(document["outbounds"][0]), ElementsAreArray(c.keys));
    EXPECT_EQ(document["outbounds"][1].dump(), R"({"type":"direct","tag":"direct"})");
    EXPECT_EQ(document["route"].dump(), R"({"auto_detect_interface":true,"final":"proxy"})");
  }
}

TEST(ShareLinkTest, VmessPayloadFields) {
  // The text port "8443" and aid "2" become integers, and "WS" and "TLS" are matched without case.
  // The empty sni falls back to "add" as the server name, and allowInsecure 1 sets insecure. v,
  // ps, type and fp are not carried into the outbound.
  const Json proxy = proxyOf(vmessLink(
      R"({"v":"2","ps":"name","add":"vm.example","port":"8443","id":"uuid-1","aid":"2",)"
      R"("scy":"aes-128-gcm","net":"WS","type":"none","host":"cdn.example","path":"/ray",)"
      R"("tls":"TLS","sni":"","allowInsecure":1,"fp":"chrome"})"));
  EXPECT_EQ(proxy.dump(),
            R"({"type":"vmess","tag":"proxy","server":"vm.example","server_port":8443,)"
            R"("uuid":"uuid-1","security":"aes-128-gcm","alter_id":2,)"
            R"("tls":{"enabled":true,"server_name":"vm.example","insecure":true},)"
            R"("transport":{"type":"ws","path":"/ray","headers":{"Host":"cdn.example"}}})");

  struct Case {
    const char* name;
    const char* payload;
    const char* key;
    const char* value;
  };
  // A non-empty scy beats security, while an empty scy falls through to it. aid 1.5 gives 0.
  // allowInsecure counts as "1" or the integer 1, but not true or 1.0. A grpc transport with an
  // empty path gets only a service name, and an h2 host splits at commas.
  const Case cases[] = {
      {"security when scy is empty", R"({"add":"h","id":"u","scy":"","security":"none"})",
       "security", R"("none")"},
      {"scy first", R"({"add":"h","id":"u","scy":"zero","security":"none"})", "security",
       R"("zero")"},
      {"security default", R"({"add":"h","id":"u"})", "security", R"("auto")"},
      {"alter id text", R"({"add":"h","id":"u","aid":"3"})", "alter_id", "3"},
      {"alter id real", R"({"add":"h","id":"u","aid":1.5})", "alter_id", "0"},
      {"tls off", R"({"add":"h","id":"u","tls":"none","sni":"s"})", "tls", "absent"},
      {"sni named", R"({"add":"h","id":"u","tls":"tls","sni":"s.example"})", "tls",
       R"({"enabled":true,"server_name":"s.example"})"},
      {"allowInsecure text", R"({"add":"h","id":"u","tls":"tls","allowInsecure":"1"})", "tls",
       R"({"enabled":true,"server_name":"h","insecure":true})"},
      {"allowInsecure true is no 1", R"({"add":"h","id":"u","tls":"tls","allowInsecure":true})",
       "tls", R"({"enabled":true,"server_name":"h"})"},
      {"allowInsecure real is no 1", R"({"add":"h","id":"u","tls":"tls","allowInsecure":1.0})",
       "tls", R"({"enabled":true,"server_name":"h"})"},
      {"grpc", R"({"add":"h","id":"u","net":"grpc","serviceName":"svc","path":""})", "transport",
       R"({"type":"grpc","service_name":"svc"})"},
      {"h2 host list", R"({"add":"h","id":"u","net":"h2","host":"a,b"})", "transport",
       R"({"type":"http","host":["a","b"]})"},
      {"tcp", R"({"add":"h","id":"u","net":"tcp","path":"/p"})", "transport", "absent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(memberDump(proxyOf(vmessLink(c.payload)), c.key), c.value);
  }
}

// Base64 appears in standard, url-safe and unpadded forms; all read alike.
TEST(ShareLinkTest, Base64InEveryForm) {
  // Chosen so that the standard form holds "+", "/" and padding.
  const QByteArray vmessJson = R"({"add":"h.example","id":"u","ps":"~~>>???"})";
  // Chosen like the VMess text so that its standard Base64 holds "/" and padding.
  const QByteArray ssCredentials = "aes-256-gcm:p>?~~";
  struct Form {
    const char* name;
    QByteArray::Base64Options options;
  };
  const Form forms[] = {
      {"standard", QByteArray::Base64Encoding},
      {"url-safe", QByteArray::Base64UrlEncoding},
      {"unpadded", QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals},
      {"url-safe unpadded", QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals},
  };
  // These assertions make sure the inputs really differ between the forms, since url-safe Base64
  // replaces '+' and '/' and the unpadded forms drop '='. Without them the loop could pass while
  // testing nothing.
  ASSERT_THAT(base64(vmessJson).toStdString(), HasSubstr("+"));
  ASSERT_THAT(base64(vmessJson).toStdString(), HasSubstr("="));
  ASSERT_THAT(base64(ssCredentials).toStdString(), HasSubstr("/"));
  ASSERT_THAT(base64(ssCredentials).toStdString(), HasSubstr("="));
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    // Each form is tried on a VMess payload, on Shadowsocks user info before '@', and on a whole
    // Shadowsocks body that includes host and port and is followed by a name.
    const Json vmess = proxyOf(u"vmess://"_s + base64(vmessJson, form.options));
    EXPECT_EQ(vmess.at("server"), "h.example");
    const Json userInfo =
        proxyOf(u"ss://"_s + base64(ssCredentials, form.options) + u"@h.example:8388"_s);
    EXPECT_EQ(userInfo.at("password"), "p>?~~");
    const Json whole =
        proxyOf(u"ss://"_s + base64(ssCredentials + "@h.example:8443", form.options) + u"#n"_s);
    EXPECT_EQ(whole.at("password"), "p>?~~");
    EXPECT_EQ(whole.at("server_port"), 8443);
  }
  // Surrounding white space inside the payload is trimmed before decoding.
  EXPECT_EQ(proxyOf(u"vmess:// "_s + base64(vmessJson) + u" #x"_s).at("server"), "h.example");
}

TEST(ShareLinkTest, ShadowsocksCredentialsAndHostPart) {
  struct Case {
    const char* name;
    QString link;
    const char* proxy;
  };
  // Base64 user info splits at its first colon, so the password keeps "pa:ss". Percent-encoded
  // user info decodes "%40", "%2B" and "%3A". A path after the port, a plugin parameter and a
  // query without a path are dropped from the outbound.
  const Case cases[] = {
      {"base64 user info, password with a colon",
       u"ss://"_s + base64("chacha20-ietf-poly1305:pa:ss") + u"@h.example:8388#Label"_s,
       R"({"type":"shadowsocks","tag":"proxy","server":"h.example","server_port":8388,)"
       R"("method":"chacha20-ietf-poly1305","password":"pa:ss"})"},
      {"percent-encoded user info", u"ss://2022-blake3-aes-256-gcm:p%40ss%2B%3Aw@h.example:1"_s,
       R"({"type":"shadowsocks","tag":"proxy","server":"h.example","server_port":1,)"
       R"("method":"2022-blake3-aes-256-gcm","password":"p@ss+:w"})"},
      {"whole body in base64, path after the port",
       u"ss://"_s + base64("aes-128-gcm:pw@h.example:8443/") + u"#n"_s,
       R"({"type":"shadowsocks","tag":"proxy","server":"h.example","server_port":8443,)"
       R"("method":"aes-128-gcm","password":"pw"})"},
      {"plugin is not carried",
       u"ss://"_s + base64("aes-256-gcm:pw") +
           u"@h.example:443/?plugin=obfs-local%3Bobfs%3Dhttp#My%20Node"_s,
       R"({"type":"shadowsocks","tag":"proxy","server":"h.example","server_port":443,)"
       R"("method":"aes-256-gcm","password":"pw"})"},
      {"query without path", u"ss://aes-256-gcm:pw@h.example:443?plugin=v2ray"_s,
       R"({"type":"shadowsocks","tag":"proxy","server":"h.example","server_port":443,)"
       R"("method":"aes-256-gcm","password":"pw"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(proxyOf(c.link).dump(), c.proxy);
  }
}

TEST(ShareLinkTest, DocumentTextIsIndentedByTwoSpaces) {
  // Fixes the exact text: two-space indentation, ": " after each key, and the member order. The
  // names after '#' and the host header are not carried into the text.
  const auto result = parse(
      u"trojan://secret@example.com?sni=cdn.example&type=ws&path=%2Fws&host=cdn.example#Node"_s);
  EXPECT_EQ(result.protocol(), VpnProtocol::trojan);
  EXPECT_EQ(result.rawConfig(), QStringLiteral(R"({
  "outbounds": [
    {
      "type": "trojan",
      "tag": "proxy",
      "server": "example.com",
      "server_port": 443,
      "password": "secret",
      "tls": {
        "enabled": true,
        "server_name": "cdn.example"
      },
      "transport": {
        "type": "ws",
        "path": "/ws",
        "headers": {
          "Host": "cdn.example"
        }
      }
    },
    {
      "type": "direct",
      "tag": "direct"
    }
  ],
  "route": {
    "auto_detect_interface": true,
    "final": "proxy"
  }
})"));
}

TEST(ShareLinkTest, DocumentTextEscapesOnlyQuotesBackslashesAndControls) {
  const auto result =
      parse(u"ss://aes-256-gcm:%C3%A9%22%5C%2F%09%0A%01%08%0C%0D%1B@h.example?type=ws"_s);
  // é stays raw UTF-8, and the quote and backslash are escaped while the slash is not. TAB, LF,
  // BS, FF and CR get their short escapes, and the other controls get four-digit lower-case hex
  // escapes.
  EXPECT_THAT(result.rawConfig().toStdString(),
              HasSubstr("\"password\": \"\xC3\xA9\\\"\\\\/\\t\\n\\u0001\\b\\f\\r\\u001b\""));
  // An empty headers object is written as "{}" on one line, not spread over two.
  EXPECT_THAT(parse(u"vless://u@h.example?type=ws"_s).rawConfig().toStdString(),
              HasSubstr("\"headers\": {}"));
}

}  // namespace
