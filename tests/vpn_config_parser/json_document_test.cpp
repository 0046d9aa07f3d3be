// JSON configurations: full documents passed on, single outbounds and issued-outbound envelopes
// turned into sing-box or Xray documents.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "parser_test_support.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace parser_test;
using namespace Qt::StringLiterals;

namespace {

// The generic message for any text that no reader accepts. parseError returns it for malformed
// JSON, unmapped types, unreadable nesting and raw NULs alike, so these rows do not need messages
// of their own.
constexpr char kUnsupported[] = "Unsupported or unrecognized VPN config";
// Every JSON form that carries a WireGuard outbound expects this one message: a full document, a
// single outbound, or an envelope.
constexpr char kWireGuardJson[] =
    "Native WireGuard imports must use wg-quick [Interface]/[Peer] configs. Sing-box WireGuard "
    "JSON outbounds are not supported.";

// An Xray VLESS outbound as the backend issues it.
constexpr char kXrayEnvelope[] = R"({
  "client_config_outbound": {
    "format": "xray_outbound",
    "engine": "xray",
    "outbound": {
      "protocol": "vless",
      "settings": {
        "vnext": [{"address": "x.example", "port": "8443", "users": [{"id": "xr-id", "flow": ""}]}]
      },
      "streamSettings": {"network": "tcp", "security": "reality"}
    }
  }
})";

// The protocol comes from the first outbound object whose sing-box "type" or Xray "protocol" names
// a proxy. The raw config must equal the document without the white space that the loop adds
// around it, so the text is trimmed but otherwise passed on byte for byte.
TEST(JsonDocumentTest, FullDocumentsArePassedOnAsGiven) {
  struct Case {
    const char* name;
    const char* document;
    VpnProtocol protocol;
  };
  // In the first row "direct" is skipped and "x" is no object, so "trojan" is chosen before
  // "vless". "VLESS" matches no type, so "hysteria2" is chosen. Any protocol other than the
  // helpers "freedom", "blackhole" and "dns", compared after trimming and lower-casing, marks
  // Xray, even the number 7. A null or empty protocol counts as absent, and the type then decides.
  // With no proxy at all the result is singBox.
  const Case cases[] = {
      {"first proxy type counts",
       R"({"log":{},"outbounds":[{"type":"direct"},"x",{"type":"trojan"},{"type":"vless"}]})",
       VpnProtocol::trojan},
      {"only direct outbounds", R"({"outbounds":[{"type":"direct","tag":"direct"}]})",
       VpnProtocol::singBox},
      {"empty outbounds", R"({"outbounds":[]})", VpnProtocol::singBox},
      {"type compared exactly", R"({"outbounds":[{"type":"VLESS"},{"type":"hysteria2"}]})",
       VpnProtocol::hysteria2},
      {"xray proxy protocol", R"({"outbounds":[{"protocol":"freedom"},{"protocol":"vless"}]})",
       VpnProtocol::xray},
      {"xray protocol trimmed and lower-cased",
       R"({"outbounds":[{"type":"vless"},{"protocol":" VMess "}]})", VpnProtocol::xray},
      {"xray protocol of another type", R"({"outbounds":[{"protocol":7}]})", VpnProtocol::xray},
      {"only xray helpers read as sing-box",
       R"({"outbounds":[{"protocol":"freedom"},{"protocol":"BLACKHOLE"},{"protocol":"dns",)"
       R"("type":"shadowsocks"},{"protocol":"","type":"vless"}]})",
       VpnProtocol::shadowsocks},
      {"null protocol is none", R"({"outbounds":[{"protocol":null,"type":"vmess"}]})",
       VpnProtocol::vmess},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString document = QString::fromUtf8(c.document);
    // The leading newline and spaces and the trailing newline are added so that the expected raw
    // config shows they are trimmed away.
    const auto result = parse(u"\n  "_s + document + u"\n"_s);
    EXPECT_EQ(result.protocol(), c.protocol);
    EXPECT_EQ(result.rawConfig(), document);
  }
}

// A bare outbound object is wrapped into a document. Tag "proxy" goes after the outbound's own
// members, a direct outbound follows it, and route.final names the tag. The exact dump fixes the
// member order as well as the content.
TEST(JsonDocumentTest, SingleOutboundBecomesASingBoxDocument) {
  const auto result = parse(
      uR"({"type":"vless","server":"v.example","server_port":443,
      "uuid":"id","tls":{"enabled":true}})"_s);
  EXPECT_EQ(result.protocol(), VpnProtocol::vless);
  const Json document = documentOf(result);
  EXPECT_EQ(document.dump(),
            R"({"outbounds":[{"type":"vless","server":"v.example","server_port":443,"uuid":"id",)"
            R"("tls":{"enabled":true},"tag":"proxy"},{"type":"direct","tag":"direct"}],)"
            R"("route":{"auto_detect_interface":true,"final":"proxy"}})");

  // A tag of its own is trimmed and kept in its place.
  const Json tagged = documentOf(parse(uR"({"type":"trojan","tag":" exit-1 ","password":"p"})"_s));
  EXPECT_EQ(tagged["outbounds"][0].dump(), R"({"type":"trojan","tag":"exit-1","password":"p"})");
  EXPECT_EQ(tagged["route"]["final"], "exit-1");
  // A tag that is blank after trimming is replaced by "proxy" in its own first position, not
  // appended at the end.
  const Json blankTag = documentOf(parse(uR"({"tag":"  ","type":"vmess"})"_s));
  EXPECT_EQ(blankTag["outbounds"][0].dump(), R"({"tag":"proxy","type":"vmess"})");
  // A tag of another type counts by its text form.
  const Json numberTag = documentOf(parse(uR"({"tag":7,"type":"vmess"})"_s));
  EXPECT_EQ(numberTag["outbounds"][0].dump(), R"({"tag":"7","type":"vmess"})");
  EXPECT_EQ(numberTag["route"]["final"], "7");
}

// These texts are broken JSON, a trailing comma, a top-level list, text or number, an unmapped
// type, a type in capitals, an object with no type, and a client_config_outbound that is text.
// Each one must give the generic message, not a specific one.
TEST(JsonDocumentTest, TextsThatAreNoUsableJsonAreNotRecognised) {
  const char* texts[] = {
      "{",
      R"({"type":"vless",})",
      "[1,2]",
      R"("vless")",
      "42",
      R"({"type":"socks","server":"s"})",
      R"({"type":"VLESS"})",
      R"({"server":"s"})",
      R"({"client_config_outbound":"text","outbound":[]})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parseError(QString::fromUtf8(text)), kUnsupported);
  }
}

// The first text also holds a later "vless" outbound. The second is a single outbound and the
// third is a top-level envelope. All three must be refused with the WireGuard message.
TEST(JsonDocumentTest, WireGuardJsonIsRefused) {
  const char* texts[] = {
      R"({"outbounds":[{"type":"direct"},{"type":"wireguard"},{"type":"vless"}]})",
      R"({"type":"wireguard","private_key":"k"})",
      R"({"format":"singbox_outbound","outbound":{"type":"wireguard"}})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parseError(QString::fromUtf8(text)), kWireGuardJson);
  }
}

// The envelope under client_config_outbound becomes a whole Xray document: log and dns blocks, a
// tun inbound, the issued outbound with "tag":"proxy" appended, then direct (freedom) and block
// (blackhole) outbounds, and a routing rule from the tun inbound to "proxy". The text port "8443"
// and the empty flow stay as issued. The text uses two-space indentation.
TEST(JsonDocumentTest, XrayEnvelopeBecomesAnXrayDocument) {
  const auto result = parse(QString::fromUtf8(kXrayEnvelope));
  EXPECT_EQ(result.protocol(), VpnProtocol::xray);
  EXPECT_EQ(result.rawConfig(), QStringLiteral(R"({
  "log": {
    "loglevel": "warning"
  },
  "dns": {
    "queryStrategy": "UseIPv4",
    "servers": [
      "8.8.8.8",
      "8.8.4.4"
    ]
  },
  "inbounds": [
    {
      "tag": "marlune-tun",
      "protocol": "tun",
      "settings": {
        "name": "marlune-xray0",
        "MTU": 1500
      },
      "sniffing": {
        "enabled": true,
        "destOverride": [
          "http",
          "tls",
          "quic"
        ]
      }
    }
  ],
  "outbounds": [
    {
      "protocol": "vless",
      "settings": {
        "vnext": [
          {
            "address": "x.example",
            "port": "8443",
            "users": [
              {
                "id": "xr-id",
                "flow": ""
              }
            ]
          }
        ]
      },
      "streamSettings": {
        "network": "tcp",
        "security": "reality"
      },
      "tag": "proxy"
    },
    {
      "tag": "direct",
      "protocol": "freedom"
    },
    {
      "tag": "block",
      "protocol": "blackhole"
    }
  ],
  "routing": {
    "domainStrategy": "IPIfNonMatch",
    "rules": [
      {
        "type": "field",
        "inboundTag": [
          "marlune-tun"
        ],
        "outboundTag": "proxy"
      }
    ]
  }
})"));
}

// The Xray outbound's own tag is trimmed and kept first, and the routing rule's outboundTag
// follows it. vnext and users given as single objects instead of lists are accepted.
TEST(JsonDocumentTest, XrayOutboundKeepsItsOwnTagInPlace) {
  const Json document = documentOf(
      parse(uR"({"format":"xray_outbound","outbound":{"tag":" exit-1 ","protocol":"vless",)"
            uR"("settings":{"vnext":{"address":"a","port":1,"users":{"id":"u"}}}}})"_s));
  EXPECT_EQ(document["outbounds"][0].dump(),
            R"({"tag":"exit-1","protocol":"vless",)"
            R"("settings":{"vnext":{"address":"a","port":1,"users":{"id":"u"}}}})");
  EXPECT_EQ(document["routing"]["rules"][0]["outboundTag"], "exit-1");
}

TEST(JsonDocumentTest, XrayVlessOutboundChecks) {
  struct Case {
    const char* name;
    const char* outbound;
    const char* message;  // "" when accepted
  };
  // The protocol is compared without case, so "VLESS" is accepted. In lists the first object
  // counts and non-objects (1, "x") are skipped. The address and a text port are trimmed, and a
  // text port may be hexadecimal: " 0x1bb " reads as 443. The port must be a positive integer, so
  // 0, "-1" and 443.0 are refused. A missing protocol leaves nothing after the colon, and the
  // checks run in the order vnext, address or port, then user id.
  const Case cases[] = {
      {"vnext object, users object, integer port",
       R"({"protocol":"VLESS","settings":{"vnext":{"address":"a","port":1,"users":{"id":"u"}}}})",
       ""},
      {"first objects of lists",
       R"({"protocol":"vless","settings":{"vnext":[1,{"address":" a ","port":" 0x1bb ",)"
       R"("users":["x",{"id":" u "}]}]}})",
       ""},
      {"vmess", R"({"protocol":"vmess"})", "Unsupported Xray outbound protocol: vmess."},
      {"no protocol", R"({"settings":{}})", "Unsupported Xray outbound protocol: ."},
      {"no settings", R"({"protocol":"vless"})", "Xray VLESS outbound is missing settings.vnext."},
      {"settings not an object", R"({"protocol":"vless","settings":[{"vnext":{}}]})",
       "Xray VLESS outbound is missing settings.vnext."},
      {"vnext list of no objects", R"({"protocol":"vless","settings":{"vnext":[1,"a"]}})",
       "Xray VLESS outbound is missing settings.vnext."},
      {"port 0", R"({"protocol":"vless","settings":{"vnext":{"address":"a","port":0}}})",
       "Xray VLESS outbound is missing vnext address or port."},
      {"negative port", R"({"protocol":"vless","settings":{"vnext":{"address":"a","port":"-1"}}})",
       "Xray VLESS outbound is missing vnext address or port."},
      {"real port", R"({"protocol":"vless","settings":{"vnext":{"address":"a","port":443.0}}})",
       "Xray VLESS outbound is missing vnext address or port."},
      {"no port", R"({"protocol":"vless","settings":{"vnext":{"address":"a"}}})",
       "Xray VLESS outbound is missing vnext address or port."},
      {"blank address", R"({"protocol":"vless","settings":{"vnext":{"address":"  ","port":1}}})",
       "Xray VLESS outbound is missing vnext address or port."},
      {"null address", R"({"protocol":"vless","settings":{"vnext":{"address":null,"port":1}}})",
       "Xray VLESS outbound is missing vnext address or port."},
      {"no users", R"({"protocol":"vless","settings":{"vnext":{"address":"a","port":1}}})",
       "Xray VLESS outbound is missing user id."},
      {"blank user id",
       R"({"protocol":"vless","settings":{"vnext":{"address":"a","port":1,"users":[{"id":" "}]}}})",
       "Xray VLESS outbound is missing user id."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each outbound is placed in a top-level envelope with format "xray_outbound", so only the
    // outbound checks vary.
    const QString envelope =
        uR"({"format":"xray_outbound","outbound":)"_s + QString::fromUtf8(c.outbound) + u"}"_s;
    // An empty message, whose first character is NUL, marks a row that must parse as Xray.
    if (*c.message == '\0') {
      EXPECT_EQ(parse(envelope).protocol(), VpnProtocol::xray);
    } else {
      EXPECT_EQ(parseError(envelope), c.message);
    }
  }
}

TEST(JsonDocumentTest, EnvelopeFormatAndEngine) {
  struct Case {
    const char* name;
    const char* envelope;
    const char* outcome;  // protocol name, or the message
  };
  // Engine and format are compared without case ("Sing-Box", "SINGBOX_OUTBOUND_JSON", "XRAY"), and
  // the Xray engine wins over an unknown format. Null counts as missing. An unknown format is
  // reported lower-cased, and a non-text one by its text form ("3"). An unmapped or non-text type
  // is reported by its JSON dump ("null", ["vless"]). Both envelope placements beat "outbounds",
  // and a top-level "outbound" alone makes the text an envelope, which then lacks a format.
  const Case cases[] = {
      {"sing-box engine without format",
       R"({"client_config_outbound":{"engine":"Sing-Box","outbound":{"type":"hysteria2"}}})",
       "hysteria2"},
      {"singbox engine", R"({"engine":"singbox","outbound":{"type":"vmess"}})", "vmess"},
      {"singbox_outbound_json format",
       R"({"format":"SINGBOX_OUTBOUND_JSON","outbound":{"type":"trojan"}})", "trojan"},
      {"sing-box_outbound_json format",
       R"({"format":"sing-box_outbound_json","outbound":{"type":"shadowsocks"}})", "shadowsocks"},
      {"singbox_outbound format", R"({"format":"singbox_outbound","outbound":{"type":"vless"}})",
       "vless"},
      {"openvpn type", R"({"format":"singbox_outbound","outbound":{"type":"openvpn"}})", "openVpn"},
      {"xray engine wins over an unknown format",
       R"({"format":"other","engine":"XRAY","outbound":{"protocol":"trojan"}})",
       "Unsupported Xray outbound protocol: trojan."},
      {"neither", R"({"client_config_outbound":{"outbound":{"type":"vless"}}})",
       "Unsupported client_config_outbound format: (missing)."},
      {"null format and engine", R"({"format":null,"engine":null,"outbound":{"type":"vless"}})",
       "Unsupported client_config_outbound format: (missing)."},
      {"unknown format", R"({"format":"Clash_YAML","outbound":{"type":"vless"}})",
       "Unsupported client_config_outbound format: clash_yaml."},
      {"format of another type", R"({"format":3,"outbound":{"type":"vless"}})",
       "Unsupported client_config_outbound format: 3."},
      {"unmapped type", R"({"engine":"singbox","outbound":{"type":"socks"}})",
       "Unsupported sing-box outbound type: socks."},
      {"type of another kind", R"({"engine":"singbox","outbound":{"type":["vless"]}})",
       R"(Unsupported sing-box outbound type: ["vless"].)"},
      {"no type", R"({"engine":"singbox","outbound":{"server":"s"}})",
       "Unsupported sing-box outbound type: null."},
      {"no outbound object", R"({"client_config_outbound":{"format":"singbox_outbound"}})",
       "client_config_outbound is missing outbound object."},
      {"outbound not an object",
       R"({"client_config_outbound":{"engine":"singbox","outbound":[{"type":"vless"}]}})",
       "client_config_outbound is missing outbound object."},
      {"envelope wins over outbounds",
       R"({"outbounds":[{"type":"vless"}],"client_config_outbound":{"engine":"singbox",)"
       R"("outbound":{"type":"trojan"}}})",
       "trojan"},
      {"top-level envelope wins over outbounds",
       R"({"outbounds":[{"type":"vless"}],"outbound":{"type":"trojan"}})",
       "Unsupported client_config_outbound format: (missing)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString text = QString::fromUtf8(c.envelope);
    // outcome holds either the protocol's name or the FormatError message, so one table column can
    // expect either.
    QString outcome;
    try {
      outcome = name(parse(text).protocol());
    } catch (const FormatError& e) {
      outcome = e.message();
    }
    EXPECT_EQ(outcome, c.outcome);
  }
}

// A sing-box envelope's outbound is copied exactly as issued, keeping its own tag "issued", its
// port and its transport. The document holds only outbounds and route, in that order, and
// route.final names the issued tag.
TEST(JsonDocumentTest, SingBoxEnvelopeKeepsTheOutboundAsIssued) {
  const Json document =
      documentOf(parse(uR"({"client_config_outbound":{"engine":"sing-box",
      "outbound":{"type":"vless","tag":"issued","server":"v.example","server_port":8443,
      "uuid":"id","transport":{"type":"grpc"}}}})"_s));
  EXPECT_EQ(document["outbounds"][0].dump(),
            R"({"type":"vless","tag":"issued","server":"v.example","server_port":8443,)"
            R"("uuid":"id","transport":{"type":"grpc"}})");
  EXPECT_THAT(keysOf(document), ElementsAre("outbounds", "route"));
  EXPECT_EQ(document["route"]["final"], "issued");
}

// Copying and writing JSON recurse per level; a hostile document must not overflow the stack.
TEST(JsonDocumentTest, AbsurdlyDeepDocumentsAreNotRecognised) {
  // Builds a single outbound whose "x" holds depth nested empty lists, so the input has depth + 1
  // containers.
  const auto nested = [](int depth) {
    return uR"({"type":"vless","x":)"_s + QString(depth, u'[') + QString(depth, u']') + u"}"_s;
  };
  // 100 levels parse, while 100000 are refused with the generic message instead of recursing that
  // deep.
  EXPECT_EQ(parse(nested(100)).protocol(), VpnProtocol::vless);
  EXPECT_EQ(parseError(nested(100000)), kUnsupported);
  // The same refusal holds inside a full document, here on an Xray "protocol" value that nests
  // 50000 lists.
  EXPECT_EQ(parseError(uR"({"outbounds":[{"protocol":)"_s + QString(50000, u'[') +
                       QString(50000, u']') + u"}]}"_s),
            kUnsupported);
  // Brackets inside texts do not count.
  EXPECT_EQ(parse(uR"({"type":"vless","x":")"_s + QString(1000, u'[') + uR"(\"[{"})"_s).protocol(),
            VpnProtocol::vless);
}

// The bound counts containers of the document the engine gets: 128 of them are read whatever
// they hold, 129 are not.
TEST(JsonDocumentTest, NestingBoundIsOneHundredAndTwentyEightContainers) {
  // Builds a full document with three containers above the lists: the root object, the outbounds
  // list and the outbound object.
  const auto nested = [](int lists, const QString& inner) {
    return uR"({"outbounds":[{"type":"vless","x":)"_s + QString(lists, u'[') + inner +
           QString(lists, u']') + u"}]}"_s;
  };
  // 3 + 125 lists = 128 containers are accepted, and 3 + 124 lists + one inner object = 128 are
  // accepted too. 3 + 126 = 129 and 3 + 125 + {} = 129 are refused, so objects and lists count
  // alike.
  EXPECT_EQ(parse(nested(125, u"1"_s)).protocol(), VpnProtocol::vless);
  EXPECT_EQ(parse(nested(124, uR"({"k":"v"})"_s)).protocol(), VpnProtocol::vless);
  EXPECT_EQ(parseError(nested(126, u""_s)), kUnsupported);
  EXPECT_EQ(parseError(nested(125, u"{}"_s)), kUnsupported);
}

// Wrapping an outbound into a document adds levels. Whatever the parser accepts it reads back
// as the same document, and the deepest outbound that fits still fills the bound.
TEST(JsonDocumentTest, AcceptedOutboundsReadBackAfterWrapping) {
  // Gives depth nested empty lists, for example "[[]]" for depth 2.
  const auto lists = [](int depth) { return QString(depth, u'[') + QString(depth, u']'); };
  // A single outbound has one container above "x" as typed, but the document it produces has
  // three.
  const auto singBox = [&](int depth) {
    return uR"({"type":"vless","server":"h","server_port":1,"uuid":"u","x":)"_s + lists(depth) +
           u"}"_s;
  };
  // The vnext and users objects are there so that the Xray VLESS checks pass and only the nesting
  // can cause a refusal.
  const auto xray = [&](int depth) {
    return uR"({"protocol":"vless","settings":{"vnext":{"address":"a","port":1,)"_s +
           uR"("users":{"id":"i"}}},"x":)"_s + lists(depth) + u"}"_s;
  };
  struct Form {
    const char* name;
    std::function<QString(int)> text;
  };
  // The envelope forms add levels to the input text, but each one produces a document with the
  // same three containers above "x".
  const Form forms[] = {
      {"single outbound", singBox},
      {"envelope as the document",
       [&](int depth) {
         return uR"({"format":"singbox_outbound","outbound":)"_s + singBox(depth) + u"}"_s;
       }},
      {"envelope under client_config_outbound",
       [&](int depth) {
         return uR"({"client_config_outbound":{"engine":"sing-box","outbound":)"_s +
                singBox(depth) + u"}}"_s;
       }},
      {"Xray envelope as the document",
       [&](int depth) {
         return uR"({"format":"xray_outbound","outbound":)"_s + xray(depth) + u"}"_s;
       }},
  };
  // The protocol and document a text gives, or the error.
  const auto outcome = [](const QString& text) -> std::string {
    try {
      const ParsedVpnConfig parsed = parse(text);
      return name(parsed.protocol()).toStdString() + ' ' + parsed.rawConfig().toStdString();
    } catch (const Error& e) {
      return "error " + e.message().toStdString();
    }
  };
  // The produced document holds the outbound in its list: three containers above "x".
  constexpr int kDeepestFitting = 128 - 3;
  for (const auto& form : forms) {
    // The depths run from 124 to 127: two depths that fit and two that exceed the bound by one and
    // by two.
    for (int depth = kDeepestFitting - 1; depth <= kDeepestFitting + 2; ++depth) {
      SCOPED_TRACE(std::string(form.name) + ", lists " + std::to_string(depth));
      const QString text = form.text(depth);
      // A single outbound with 126 lists has only 127 containers as input, but it is refused
      // because its document would hold 129.
      if (depth > kDeepestFitting) {
        EXPECT_EQ(parseError(text), kUnsupported);
        continue;
      }
      const ParsedVpnConfig parsed = parse(text);
      // Reparsing the produced document must give the same protocol and the same text, so an
      // accepted outbound is never written deeper than the bound allows.
      EXPECT_EQ(outcome(parsed.rawConfig()), outcome(text));
    }
  }
}

// A raw NUL ends no JSON text: what stands behind it would reach the engine with the document.
TEST(JsonDocumentTest, RawNulMakesAnyJsonFormUnrecognised) {
  // Appends a NUL and non-JSON text after otherwise valid JSON.
  const auto junkAfter = [](const char* json) {
    return QString::fromUtf8(json) + QChar(u'\0') + u"{{{ not json"_s;
  };
  // The rows cover a full document, a single outbound, a top-level envelope, a nested Xray
  // envelope, and a NUL unescaped inside a string value.
  const QString cases[] = {
      junkAfter(R"({"outbounds":[{"type":"vless","server":"h","server_port":1,"uuid":"u"}]})"),
      junkAfter(R"({"type":"vless","server":"h","server_port":1,"uuid":"u"})"),
      junkAfter(R"({"format":"singbox_outbound","outbound":{"type":"trojan","password":"p"}})"),
      junkAfter(R"({"client_config_outbound":{"format":"xray_outbound","outbound":)"
                R"({"protocol":"vless","settings":{"vnext":{"address":"a","port":1,)"
                R"("users":{"id":"i"}}}}}})"),
      // Inside a text, unescaped.
      QString::fromUtf8(R"({"type":"vless","server":"h)") + QChar(u'\0') + u"x\"}"_s,
  };
  for (const QString& text : cases) {
    SCOPED_TRACE(text.toStdString());
    EXPECT_EQ(parseError(text), kUnsupported);
  }
  // A VMess payload is read by the same reader, and its syntax error is the link's answer.
  const QByteArray payload = QByteArray(R"({"add":"h","id":"u"})") + '\0' + "{{{";
  // A NUL in a VMess payload fails the same JSON reader. Its syntax error is reported for the
  // link, not as the generic message, so only the "parse error" substring is fixed.
  EXPECT_THAT(parseError(u"vmess://"_s + base64(payload)).toStdString(), HasSubstr("parse error"));
}

}  // namespace
