// Reading and writing the profile map form, and the snapshot reader.
#include "vpn_domain/models/vpn_profile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "common/errors.h"
#include "common/json.h"
#include "vpn_domain/models/vpn_connection_snapshot.h"

using ::testing::ElementsAre;

namespace {

// Parses JSON text so that cases can be written as raw string literals rather than built with Json
// initializer lists.
Json parse(const char* text) { return Json::parse(text); }

// Builds a profile in which every required field differs from the fromMap defaults, so a field
// that is lost or reset by a round trip shows up as a mismatch. The two DNS policy fields stay
// unset unless they are passed in.
VpnProfile sampleProfile(std::optional<QString> policyName = std::nullopt,
                         std::optional<QString> policyMode = std::nullopt) {
  return VpnProfile(QStringLiteral("region-de"), QStringLiteral("Germany"), VpnProtocol::wireGuard,
                    QStringLiteral("DE"), QStringLiteral("Frankfurt"), QStringLiteral("DE"),
                    QStringLiteral("[Interface]\n"), {QStringLiteral("a:1"), QStringLiteral("b")},
                    true, {QStringLiteral("1.1.1.1")}, policyName, policyMode);
}

// Collects keys in the order items() yields them. The key-order test compares whole vectors, so it
// checks the order toMap inserted the keys as well as which keys are present.
std::vector<std::string> keysOf(const Json& map) {
  std::vector<std::string> out;
  for (const auto& [k, v] : map.items()) out.push_back(k);
  return out;
}

// An empty object must not throw. Each missing field falls back to a fixed default: singBox for
// the protocol, "Unknown" for the location fields, false for isPremium, and empty for the lists.
// Both policy fields stay absent rather than empty.
TEST(VpnProfileTest, EmptyMapGivesDefaults) {
  const auto p = VpnProfile::fromMap(Json::object());
  EXPECT_EQ(p.id(), "");
  EXPECT_EQ(p.name(), "Imported profile");
  EXPECT_EQ(p.protocol(), VpnProtocol::singBox);
  EXPECT_EQ(p.country(), "Unknown");
  EXPECT_EQ(p.city(), "Unknown");
  // The expected default flag is written as raw UTF-8 bytes, so the comparison is byte-exact.
  EXPECT_EQ(p.flagEmoji(), QString::fromUtf8("\xF0\x9F\x8F\xB3\xEF\xB8\x8F"));
  EXPECT_EQ(p.rawConfig(), "");
  EXPECT_TRUE(p.tags().isEmpty());
  EXPECT_FALSE(p.isPremium());
  EXPECT_TRUE(p.dnsServers().isEmpty());
  EXPECT_FALSE(p.dnsPolicyName());
  EXPECT_FALSE(p.dnsPolicyMode());
}

// Unlike the text fields, a protocol that does not match a value name exactly never throws. Case
// variants, display labels, numbers and null all fall back to singBox.
TEST(VpnProfileTest, ProtocolMatchesValueNameExactly) {
  struct Case {
    const char* name;
    Json value;
    VpnProtocol expected;
  };
  // The "label" and "lower case" rows show that the display label and case-folded spellings are
  // not accepted.
  const Case cases[] = {
      {"label", "WireGuard", VpnProtocol::singBox},
      {"lower case", "wireguard", VpnProtocol::singBox},
      {"value name", "wireGuard", VpnProtocol::wireGuard},
      {"open vpn", "openVpn", VpnProtocol::openVpn},
      {"number", 7, VpnProtocol::singBox},
      {"null", nullptr, VpnProtocol::singBox},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VpnProfile::fromMap(Json{{"protocol", c.value}}).protocol(), c.expected);
  }
}

TEST(VpnProfileTest, ListsKeepTextItemsAndDnsDropsBlankOnes) {
  const auto p = VpnProfile::fromMap(
      parse(R"({"tags":[1,"x",null,"y"],"dnsServers":["1.1.1.1","   ","", " 8.8.8.8 ", 5]})"));
  EXPECT_THAT(p.tags(), ElementsAre("x", "y"));
  EXPECT_THAT(p.dnsServers(), ElementsAre("1.1.1.1", " 8.8.8.8 "));
}

// Every key is present but null, and the result must equal the empty-map read. Null therefore
// counts as absent, never as a type error.
TEST(VpnProfileTest, NullValuesReadAsAbsent) {
  const auto p = VpnProfile::fromMap(parse(
      R"({"id":null,"name":null,"protocol":null,"country":null,"city":null,"flagEmoji":null,
          "rawConfig":null,"tags":null,"isPremium":null,"dnsServers":null,
          "dnsPolicyName":null,"dnsPolicyMode":null})"));
  EXPECT_EQ(p, VpnProfile::fromMap(Json::object()));
  EXPECT_EQ(p.name(), "Imported profile");
}

// Any present, non-null field of the wrong JSON type throws TypeError. The isPremium 1 case shows
// there is no number-to-bool coercion. Protocol is left out because it falls back instead of
// throwing.
TEST(VpnProfileTest, WrongTypesFailTheRead) {
  const char* cases[] = {
      R"({"name":5})",
      R"({"tags":{}})",
      R"({"isPremium":"yes"})",
      R"({"id":true})",
      R"({"dnsServers":"1.1.1.1"})",
      R"({"dnsPolicyName":3})",
      R"({"rawConfig":[]})",
      R"({"country":1})",
      R"({"city":false})",
      R"({"flagEmoji":[]})",
      R"({"dnsPolicyMode":{}})",
      R"({"isPremium":1})",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    EXPECT_THROW(VpnProfile::fromMap(parse(c)), TypeError);
  }
}

// toMap always emits the ten fixed keys in this order. Each policy key is appended only when it is
// set. Setting only the mode gives eleven keys, with no null placeholder for the name.
TEST(VpnProfileTest, MapFormKeysInOrderAndOptionalKeysOnlyWhenSet) {
  const std::vector<std::string> ten{"id",        "name",      "protocol",  "country",
                                     "city",      "flagEmoji", "rawConfig", "tags",
                                     "isPremium", "dnsServers"};
  EXPECT_EQ(keysOf(sampleProfile().toMap()), ten);
  auto eleven = ten;
  eleven.push_back("dnsPolicyMode");
  EXPECT_EQ(keysOf(sampleProfile(std::nullopt, QStringLiteral("block")).toMap()), eleven);
  auto twelve = ten;
  twelve.insert(twelve.end(), {"dnsPolicyName", "dnsPolicyMode"});
  // With both policies set, the full map is also compared by value. This checks that the protocol
  // is written as its value name, "wireGuard", and not as its label.
  const Json full = sampleProfile(QStringLiteral("strict"), QStringLiteral("block")).toMap();
  EXPECT_EQ(keysOf(full), twelve);
  EXPECT_EQ(full, parse(R"({"id":"region-de","name":"Germany","protocol":"wireGuard",
      "country":"DE","city":"Frankfurt","flagEmoji":"DE","rawConfig":"[Interface]\n",
      "tags":["a:1","b"],"isPremium":true,"dnsServers":["1.1.1.1"],
      "dnsPolicyName":"strict","dnsPolicyMode":"block"})"));
}

// Each variant must survive toMap then fromMap unchanged, including a name set without a mode.
// Equal results must also hash equally under qHash.
TEST(VpnProfileTest, RoundTripAndEquality) {
  for (const auto& p : {sampleProfile(), sampleProfile(QStringLiteral("strict"), std::nullopt),
                        sampleProfile(QStringLiteral("strict"), QStringLiteral("block"))}) {
    EXPECT_EQ(VpnProfile::fromMap(p.toMap()), p);
    EXPECT_EQ(qHash(VpnProfile::fromMap(p.toMap())), qHash(p));
  }
  // Blank DNS entries do not survive the reading direction.
  const auto blank = VpnProfile(QStringLiteral("x"), QStringLiteral("X"), VpnProtocol::xray, {}, {},
                                {}, {}, {}, false, {QStringLiteral(" ")});
  EXPECT_NE(VpnProfile::fromMap(blank.toMap()), blank);
}

// The twelve fields of a profile, to change one at a time.
struct Fields {
  // Copies every accessor of a profile into plain members, so a test can change one field and
  // rebuild through the public constructor.
  explicit Fields(const VpnProfile& p)
      : id(p.id()),
        name(p.name()),
        protocol(p.protocol()),
        country(p.country()),
        city(p.city()),
        flagEmoji(p.flagEmoji()),
        rawConfig(p.rawConfig()),
        tags(p.tags()),
        isPremium(p.isPremium()),
        dnsServers(p.dnsServers()),
        dnsPolicyName(p.dnsPolicyName()),
        dnsPolicyMode(p.dnsPolicyMode()) {}
  // Passes the members back in the constructor's parameter order. This order must stay in step
  // with the constructor's signature.
  VpnProfile make() const {
    return VpnProfile(id, name, protocol, country, city, flagEmoji, rawConfig, tags, isPremium,
                      dnsServers, dnsPolicyName, dnsPolicyMode);
  }
  QString id, name;
  VpnProtocol protocol;
  QString country, city, flagEmoji, rawConfig;
  QStringList tags;
  bool isPremium;
  QStringList dnsServers;
  std::optional<QString> dnsPolicyName, dnsPolicyMode;
};

// Each case changes exactly one field of a fully populated profile and expects inequality. This
// shows that equality compares all twelve fields.
TEST(VpnProfileTest, ProfilesDifferingInAnyOneFieldAreNotEqual) {
  const VpnProfile p = sampleProfile(QStringLiteral("strict"), QStringLiteral("block"));
  struct Case {
    const char* field;
    std::function<void(Fields&)> change;
  };
  // "tags order" shows that list comparison is order-sensitive. "tags longer" appends an empty
  // string, which must still count. Setting the name to an empty QString shows that empty and
  // absent differ.
  const Case kCases[] = {
      {"id", [](Fields& f) { f.id += u'x'; }},
      {"name", [](Fields& f) { f.name += u'x'; }},
      {"protocol", [](Fields& f) { f.protocol = VpnProtocol::openVpn; }},
      {"country", [](Fields& f) { f.country += u'x'; }},
      {"city", [](Fields& f) { f.city += u'x'; }},
      {"flagEmoji", [](Fields& f) { f.flagEmoji += u'x'; }},
      {"rawConfig", [](Fields& f) { f.rawConfig += u'x'; }},
      {"tags order", [](Fields& f) { std::reverse(f.tags.begin(), f.tags.end()); }},
      {"tags longer", [](Fields& f) { f.tags.append(QString()); }},
      {"isPremium", [](Fields& f) { f.isPremium = !f.isPremium; }},
      {"dnsServers", [](Fields& f) { f.dnsServers.clear(); }},
      {"dnsPolicyName empty, not absent", [](Fields& f) { f.dnsPolicyName = QString(); }},
      {"dnsPolicyMode absent", [](Fields& f) { f.dnsPolicyMode.reset(); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.field);
    Fields fields(p);
    c.change(fields);
    EXPECT_NE(fields.make(), p);
  }
  // An unmodified rebuild must compare equal and give the same value from both qHash and
  // std::hash. Without this check, the inequality cases could pass simply because make() changes
  // something.
  const VpnProfile same = Fields(p).make();
  EXPECT_EQ(same, p);
  EXPECT_EQ(qHash(same), qHash(p));
  EXPECT_EQ(std::hash<VpnProfile>()(same), std::hash<VpnProfile>()(p));
}

// hasConfig trims spaces, tabs, CR and LF before checking for content. A config with text inside
// spaces, such as " x ", counts as present.
TEST(VpnProfileTest, HasConfigIgnoresWhiteSpace) {
  EXPECT_FALSE(VpnProfile::fromMap(Json{{"rawConfig", "  \n\t \r\n"}}).hasConfig());
  EXPECT_TRUE(VpnProfile::fromMap(Json{{"rawConfig", " x "}}).hasConfig());
}

// The stage comes only from an exact value name. Anything else, including a label or a non-string,
// yields disconnected.
TEST(VpnConnectionSnapshotTest, ReadsStageAndTime) {
  struct Case {
    const char* name;
    const char* map;
    VpnConnectionStage stage;
    std::optional<std::int64_t> millis;
  };
  // The time accepts integers, reals truncated toward zero (1700.9 to 1700, -5.7 to -5), and
  // trimmed integer text. The "0x10" row reads as 16, so a hex prefix is honoured. Fractional
  // text, words, bools, null, lists, and values outside the signed 64-bit range all give no time
  // rather than throwing.
  const Case cases[] = {
      {"real truncated", R"({"stage":"connected","connectedAtEpochMillis":1700.9})",
       VpnConnectionStage::connected, 1700},
      {"negative real truncated toward zero", R"({"connectedAtEpochMillis":-5.7})",
       VpnConnectionStage::disconnected, -5},
      {"integer text", R"({"connectedAtEpochMillis":" 1700 "})", VpnConnectionStage::disconnected,
       1700},
      {"hex text", R"({"connectedAtEpochMillis":"0x10"})", VpnConnectionStage::disconnected, 16},
      {"fraction text", R"({"connectedAtEpochMillis":"17.5"})", VpnConnectionStage::disconnected,
       std::nullopt},
      {"word", R"({"connectedAtEpochMillis":"soon"})", VpnConnectionStage::disconnected,
       std::nullopt},
      {"bool", R"({"connectedAtEpochMillis":true})", VpnConnectionStage::disconnected,
       std::nullopt},
      {"label stage", R"({"stage":"Connected"})", VpnConnectionStage::disconnected, std::nullopt},
      {"error stage", R"({"stage":"error"})", VpnConnectionStage::error, std::nullopt},
      {"stage not text", R"({"stage":3})", VpnConnectionStage::disconnected, std::nullopt},
      {"integer unchanged", R"({"stage":"connecting","connectedAtEpochMillis":1767225600123})",
       VpnConnectionStage::connecting, 1767225600123},
      {"negative integer text", R"({"connectedAtEpochMillis":"-42"})",
       VpnConnectionStage::disconnected, -42},
      {"beyond 64 bits", R"({"connectedAtEpochMillis":18446744073709551615})",
       VpnConnectionStage::disconnected, std::nullopt},
      {"real beyond 64 bits", R"({"connectedAtEpochMillis":1e300})",
       VpnConnectionStage::disconnected, std::nullopt},
      {"null", R"({"connectedAtEpochMillis":null})", VpnConnectionStage::disconnected,
       std::nullopt},
      {"a list", R"({"connectedAtEpochMillis":[1]})", VpnConnectionStage::disconnected,
       std::nullopt},
      {"absent", R"({"stage":"preparing"})", VpnConnectionStage::preparing, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No case here throws. A malformed time or stage degrades to a default instead of failing the
    // read.
    const auto s = VpnConnectionSnapshot::fromMap(parse(c.map));
    EXPECT_EQ(s.stage(), c.stage);
    EXPECT_EQ(s.connectedAtEpochMillis(), c.millis);
  }
}

// activeProfileId and lastError throw TypeError when given a non-string. This is stricter than the
// forgiving time and stage fields.
TEST(VpnConnectionSnapshotTest, TextFieldsOfAnotherTypeFail) {
  EXPECT_THROW(VpnConnectionSnapshot::fromMap(parse(R"({"activeProfileId":5})")), TypeError);
  EXPECT_THROW(VpnConnectionSnapshot::fromMap(parse(R"({"lastError":{}})")), TypeError);
  const auto s =
      VpnConnectionSnapshot::fromMap(parse(R"({"activeProfileId":"p","lastError":"x"})"));
  EXPECT_EQ(s.activeProfileId(), "p");
  EXPECT_EQ(s.lastError(), "x");
  // A null id and an unknown key "x" still equal the disconnected snapshot. Unrecognised keys are
  // therefore ignored.
  const auto none = VpnConnectionSnapshot::fromMap(parse(R"({"activeProfileId":null,"x":1})"));
  EXPECT_EQ(none, VpnConnectionSnapshot::disconnectedSnapshot());
  EXPECT_FALSE(none.activeProfileId());
  // Even a JSON array, not an object, reads as the disconnected snapshot rather than throwing.
  EXPECT_EQ(VpnConnectionSnapshot::fromMap(Json::array()),
            VpnConnectionSnapshot::disconnectedSnapshot());
}

// Each table lists the enum values in declaration order. The size assertions fail first if a value
// is added to the enum without a row here.
TEST(VpnEnumerationsTest, NamesLabelsAndTextForms) {
  struct ProtocolRow {
    VpnProtocol value;
    const char *name, *label, *shortCode;
  };
  const ProtocolRow kProtocols[] = {
      {VpnProtocol::singBox, "singBox", "Sing-box", "SB"},
      {VpnProtocol::vless, "vless", "VLESS", "VL"},
      {VpnProtocol::vmess, "vmess", "VMess", "VM"},
      {VpnProtocol::trojan, "trojan", "Trojan", "TR"},
      {VpnProtocol::shadowsocks, "shadowsocks", "Shadowsocks", "SS"},
      {VpnProtocol::hysteria2, "hysteria2", "Hysteria2", "HY2"},
      {VpnProtocol::xray, "xray", "Xray", "XR"},
      {VpnProtocol::wireGuard, "wireGuard", "WireGuard", "WG"},
      {VpnProtocol::openVpn, "openVpn", "OpenVPN", "OV"},
  };
  ASSERT_EQ(std::size(kProtocols), kAllVpnProtocols.size());
  for (size_t i = 0; i < std::size(kProtocols); ++i) {
    const auto& row = kProtocols[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(kAllVpnProtocols[i], row.value);  // declaration order is the index
    // The underlying integer value equals the row index. Reordering the enum would break anything
    // that stores or indexes by this number.
    EXPECT_EQ(static_cast<size_t>(row.value), i);
    EXPECT_EQ(name(row.value), row.name);
    EXPECT_EQ(label(row.value), row.label);
    EXPECT_EQ(shortCode(row.value), row.shortCode);
    // toString prefixes the type name, while name() gives the bare value name that fromMap and the
    // name lookups accept.
    EXPECT_EQ(toString(row.value), QStringLiteral("VpnProtocol.") + row.name);
    EXPECT_EQ(vpnProtocolFromName(QString::fromLatin1(row.name)), row.value);
    // Lookup is case-sensitive, so labels such as "WireGuard" are rejected. The same holds for
    // stage labels below.
    EXPECT_EQ(vpnProtocolFromName(QString::fromLatin1(row.label)), std::nullopt);  // case counts
  }

  struct StageRow {
    VpnConnectionStage value;
    const char *name, *label;
  };
  // Stage labels differ from their names only by the capital first letter. That is enough for the
  // case-sensitive lookup to reject them.
  const StageRow kStages[] = {
      {VpnConnectionStage::disconnected, "disconnected", "Disconnected"},
      {VpnConnectionStage::preparing, "preparing", "Preparing"},
      {VpnConnectionStage::connecting, "connecting", "Connecting"},
      {VpnConnectionStage::connected, "connected", "Connected"},
      {VpnConnectionStage::reconnecting, "reconnecting", "Reconnecting"},
      {VpnConnectionStage::disconnecting, "disconnecting", "Disconnecting"},
      {VpnConnectionStage::error, "error", "Error"},
  };
  ASSERT_EQ(std::size(kStages), kAllVpnConnectionStages.size());
  for (size_t i = 0; i < std::size(kStages); ++i) {
    const auto& row = kStages[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(kAllVpnConnectionStages[i], row.value);
    EXPECT_EQ(static_cast<size_t>(row.value), i);
    EXPECT_EQ(name(row.value), row.name);
    EXPECT_EQ(label(row.value), row.label);
    EXPECT_EQ(toString(row.value), QStringLiteral("VpnConnectionStage.") + row.name);
    EXPECT_EQ(vpnConnectionStageFromName(QString::fromLatin1(row.name)), row.value);
    EXPECT_EQ(vpnConnectionStageFromName(QString::fromLatin1(row.label)), std::nullopt);
  }
}

}  // namespace
