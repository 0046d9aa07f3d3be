// Reading and writing the profile map form, and the snapshot reader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/json.h"
#include "vpn_domain/models/vpn_connection_snapshot.h"
#include "vpn_domain/models/vpn_profile.h"

using ::testing::ElementsAre;

namespace {

Json parse(const char* text) { return Json::parse(text); }

VpnProfile sampleProfile(std::optional<QString> policyName = std::nullopt,
                         std::optional<QString> policyMode = std::nullopt) {
  return VpnProfile(QStringLiteral("region-de"), QStringLiteral("Germany"), VpnProtocol::wireGuard,
                    QStringLiteral("DE"), QStringLiteral("Frankfurt"), QStringLiteral("DE"),
                    QStringLiteral("[Interface]\n"), {QStringLiteral("a:1"), QStringLiteral("b")},
                    true, {QStringLiteral("1.1.1.1")}, policyName, policyMode);
}

std::vector<std::string> keysOf(const Json& map) {
  std::vector<std::string> out;
  for (const auto& [k, v] : map.items()) out.push_back(k);
  return out;
}

TEST(VpnProfileTest, EmptyMapGivesDefaults) {
  const auto p = VpnProfile::fromMap(Json::object());
  EXPECT_EQ(p.id(), "");
  EXPECT_EQ(p.name(), "Imported profile");
  EXPECT_EQ(p.protocol(), VpnProtocol::singBox);
  EXPECT_EQ(p.country(), "Unknown");
  EXPECT_EQ(p.city(), "Unknown");
  EXPECT_EQ(p.flagEmoji(), QString::fromUtf8("\xF0\x9F\x8F\xB3\xEF\xB8\x8F"));
  EXPECT_EQ(p.rawConfig(), "");
  EXPECT_TRUE(p.tags().isEmpty());
  EXPECT_FALSE(p.isPremium());
  EXPECT_TRUE(p.dnsServers().isEmpty());
  EXPECT_FALSE(p.dnsPolicyName());
  EXPECT_FALSE(p.dnsPolicyMode());
}

TEST(VpnProfileTest, ProtocolMatchesValueNameExactly) {
  struct Case {
    const char* name;
    Json value;
    VpnProtocol expected;
  };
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
  const auto p = VpnProfile::fromMap(parse(
      R"({"tags":[1,"x",null,"y"],"dnsServers":["1.1.1.1","   ","", " 8.8.8.8 ", 5]})"));
  EXPECT_THAT(p.tags(), ElementsAre("x", "y"));
  EXPECT_THAT(p.dnsServers(), ElementsAre("1.1.1.1", " 8.8.8.8 "));
}

TEST(VpnProfileTest, WrongTypesFailTheRead) {
  const char* cases[] = {
      R"({"name":5})",          R"({"tags":{}})",          R"({"isPremium":"yes"})",
      R"({"id":true})",         R"({"dnsServers":"1.1.1.1"})", R"({"dnsPolicyName":3})",
      R"({"rawConfig":[]})",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    EXPECT_THROW(VpnProfile::fromMap(parse(c)), TypeError);
  }
}

TEST(VpnProfileTest, MapFormKeysInOrderAndOptionalKeysOnlyWhenSet) {
  EXPECT_THAT(keysOf(sampleProfile().toMap()),
              ElementsAre("id", "name", "protocol", "country", "city", "flagEmoji", "rawConfig",
                          "tags", "isPremium", "dnsServers"));
  const Json full = sampleProfile(QStringLiteral("strict"), QStringLiteral("block")).toMap();
  EXPECT_EQ(full.size(), 12u);
  EXPECT_EQ(keysOf(full).back(), "dnsPolicyMode");
  EXPECT_EQ(full["protocol"], "wireGuard");
}

TEST(VpnProfileTest, RoundTripAndEquality) {
  const auto p = sampleProfile(QStringLiteral("strict"), std::nullopt);
  EXPECT_EQ(VpnProfile::fromMap(p.toMap()), p);
  EXPECT_EQ(qHash(VpnProfile::fromMap(p.toMap())), qHash(p));

  const auto reordered = VpnProfile(p.id(), p.name(), p.protocol(), p.country(), p.city(),
                                    p.flagEmoji(), p.rawConfig(), {QStringLiteral("b"), QStringLiteral("a:1")},
                                    p.isPremium(), p.dnsServers(), p.dnsPolicyName());
  EXPECT_NE(reordered, p);
}

TEST(VpnProfileTest, HasConfigIgnoresWhiteSpace) {
  EXPECT_FALSE(VpnProfile::fromMap(Json{{"rawConfig", "  \n\t \r\n"}}).hasConfig());
  EXPECT_TRUE(VpnProfile::fromMap(Json{{"rawConfig", " x "}}).hasConfig());
}

TEST(VpnConnectionSnapshotTest, ReadsStageAndTime) {
  struct Case {
    const char* name;
    const char* map;
    VpnConnectionStage stage;
    std::optional<std::int64_t> millis;
  };
  const Case cases[] = {
      {"real truncated", R"({"stage":"connected","connectedAtEpochMillis":1700.9})",
       VpnConnectionStage::connected, 1700},
      {"negative real truncated toward zero", R"({"connectedAtEpochMillis":-5.7})",
       VpnConnectionStage::disconnected, -5},
      {"integer text", R"({"connectedAtEpochMillis":" 1700 "})", VpnConnectionStage::disconnected, 1700},
      {"hex text", R"({"connectedAtEpochMillis":"0x10"})", VpnConnectionStage::disconnected, 16},
      {"fraction text", R"({"connectedAtEpochMillis":"17.5"})", VpnConnectionStage::disconnected,
       std::nullopt},
      {"word", R"({"connectedAtEpochMillis":"soon"})", VpnConnectionStage::disconnected, std::nullopt},
      {"bool", R"({"connectedAtEpochMillis":true})", VpnConnectionStage::disconnected, std::nullopt},
      {"label stage", R"({"stage":"Connected"})", VpnConnectionStage::disconnected, std::nullopt},
      {"error stage", R"({"stage":"error"})", VpnConnectionStage::error, std::nullopt},
      {"stage not text", R"({"stage":3})", VpnConnectionStage::disconnected, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto s = VpnConnectionSnapshot::fromMap(parse(c.map));
    EXPECT_EQ(s.stage(), c.stage);
    EXPECT_EQ(s.connectedAtEpochMillis(), c.millis);
  }
}

TEST(VpnConnectionSnapshotTest, TextFieldsOfAnotherTypeFail) {
  EXPECT_THROW(VpnConnectionSnapshot::fromMap(parse(R"({"activeProfileId":5})")), TypeError);
  EXPECT_THROW(VpnConnectionSnapshot::fromMap(parse(R"({"lastError":{}})")), TypeError);
  const auto s = VpnConnectionSnapshot::fromMap(parse(R"({"activeProfileId":"p","lastError":"x"})"));
  EXPECT_EQ(s.activeProfileId(), "p");
  EXPECT_EQ(s.lastError(), "x");
}

TEST(VpnEnumerationsTest, NamesLabelsAndTextForms) {
  EXPECT_EQ(name(VpnProtocol::openVpn), "openVpn");
  EXPECT_EQ(label(VpnProtocol::singBox), "Sing-box");
  EXPECT_EQ(shortCode(VpnProtocol::hysteria2), "HY2");
  EXPECT_EQ(toString(VpnProtocol::openVpn), "VpnProtocol.openVpn");
  EXPECT_EQ(toString(VpnConnectionStage::disconnecting), "VpnConnectionStage.disconnecting");
  EXPECT_EQ(label(VpnConnectionStage::error), "Error");
  for (const auto p : kAllVpnProtocols) EXPECT_EQ(vpnProtocolFromName(name(p)), p);
  for (const auto s : kAllVpnConnectionStages) EXPECT_EQ(vpnConnectionStageFromName(name(s)), s);
  EXPECT_EQ(static_cast<int>(VpnProtocol::openVpn), 8);
}

}  // namespace
