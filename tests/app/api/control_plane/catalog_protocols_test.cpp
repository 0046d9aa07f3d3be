// Protocols, DNS profiles, the security policy and the account label of an access summary, and
// the whole catalog assembled from one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/api/control_plane/catalog_mapper.h"
#include "catalog_test_support.h"

namespace cp = control_plane;
using ::testing::ElementsAre;

namespace {

// The cases show how a protocol's kind, display name and type text are chosen. The type is matched
// without regard to case, and the original spelling is kept in protocolType. When the type is
// unknown or missing, config_format decides the kind. With neither present, the kind is singBox
// and the type text is "singbox". A non-blank name beats the slug, and the slug beats a per-kind
// default name.
TEST(CatalogProtocolsTest, ProtocolFromPayloadMapsTypeFormatAndName) {
  struct Case {
    const char* name;
    const char* payload;
    VpnProtocol protocol;
    const char* displayName;
    const char* protocolType;
  };
  // Each row lists the input payload, then the expected kind, display name and type text. For
  // example, "custom" with config_format "WireGuard" gives wireGuard and the name "WireGuard", but
  // protocolType stays "custom".
  const Case cases[] = {
      {"WireGuard in any case", R"({"protocol_type": "WireGuard"})", VpnProtocol::wireGuard,
       "WireGuard", "WireGuard"},
      {"amneziawg keeps its type", R"({"protocol_type": "amneziawg", "slug": "awg"})",
       VpnProtocol::wireGuard, "awg", "amneziawg"},
      {"openvpn", R"({"protocol_type": "OPENVPN", "name": "OpenVPN UDP"})", VpnProtocol::openVpn,
       "OpenVPN UDP", "OPENVPN"},
      {"vless", R"({"protocol_type": "vless"})", VpnProtocol::vless, "VLESS", "vless"},
      {"vmess", R"({"protocol_type": "vmess"})", VpnProtocol::vmess, "VMess", "vmess"},
      {"trojan", R"({"protocol_type": "trojan"})", VpnProtocol::trojan, "Trojan", "trojan"},
      {"shadowsocks", R"({"protocol_type": "shadowsocks"})", VpnProtocol::shadowsocks,
       "Shadowsocks", "shadowsocks"},
      {"hysteria2", R"({"protocol_type": "hysteria2"})", VpnProtocol::hysteria2, "Hysteria2",
       "hysteria2"},
      {"xray without format is sing-box", R"({"protocol_type": "xray"})", VpnProtocol::singBox,
       "Sing-box", "xray"},
      {"unknown type, wireguard format", R"({"protocol_type": "custom", "config_format":
       "WireGuard"})",
       VpnProtocol::wireGuard, "WireGuard", "custom"},
      {"no type, openvpn format", R"({"config_format": "openvpn"})", VpnProtocol::openVpn,
       "OpenVPN", "openvpn"},
      {"nothing", R"({})", VpnProtocol::singBox, "Sing-box", "singbox"},
      {"blank name falls back to the slug", R"({"name": " ", "slug": "fast", "protocol_type":
       "trojan"})",
       VpnProtocol::trojan, "fast", "trojan"},
  };
  // SCOPED_TRACE tags any failure with the row's name, and EXPECT lets the loop check every row
  // even after one fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = cp::protocolFromPayload(Json::parse(c.payload));
    EXPECT_EQ(p.protocol(), c.protocol);
    EXPECT_EQ(p.name(), c.displayName);
    EXPECT_EQ(p.protocolType(), c.protocolType);
  }
}

// Fields are coerced rather than rejected. The string "12" becomes the id 12, the slug " wg " is
// trimmed to "wg", and an empty config_format reads as no format at all.
TEST(CatalogProtocolsTest, ProtocolFieldsAreReadLeniently) {
  const auto p = cp::protocolFromPayload(Json::parse(R"({
      "id": "12", "slug": " wg ", "protocol_type": "wireguard", "config_format": "",
      "category": "fast", "description": "Modern and quick"})"));
  EXPECT_EQ(p.id(), 12);
  EXPECT_EQ(p.slug(), "wg");
  EXPECT_EQ(p.configFormat(), std::nullopt);
  EXPECT_EQ(p.category(), "fast");
  EXPECT_EQ(p.description(), "Modern and quick");
}

// Each access field is looked up under several key spellings, with and without a guest_ prefix.
// Boolean flags also accept the strings "true" and "1".
TEST(CatalogProtocolsTest, AccessRecordReadsFlagsAndLimitsUnderTheirAlternativeKeys) {
  struct Case {
    const char* name;
    const char* access;
    std::optional<bool> canConnect;
    std::optional<bool> guestAllowed;
    std::optional<QString> reason;
    std::optional<std::int64_t> speed;
    std::optional<std::int64_t> daily;
  };
  // In the third row, guest_daily_mb_cap holds "x", which is not a number, so the lookup moves on
  // to daily_data_limit_mb and yields 70. A blocked row's reason is trimmed of its surrounding
  // spaces.
  const Case cases[] = {
      {"guest keys", R"({"can_connect": true, "guest_allowed": "true",
        "guest_speed_limit_kbps": 2048, "guest_daily_data_limit_mb": "500"})",
       true, true, std::nullopt, 2048, 500},
      {"plain keys", R"({"can_connect": "1", "speed_limit_kbps": 100, "daily_mb_cap": 9})", true,
       std::nullopt, std::nullopt, 100, 9},
      {"second and third daily spellings", R"({"guest_daily_mb_cap": "x",
        "daily_data_limit_mb": 70})",
       std::nullopt, std::nullopt, std::nullopt, std::nullopt, 70},
      {"blocked", R"({"can_connect": false, "reason": " subscription_required "})", false,
       std::nullopt, QStringLiteral("subscription_required"), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json access = Json::parse(c.access);
    // The access object is wrapped under an "access" key, because protocolFromPayload reads it
    // from there.
    Json payload = Json::object();
    payload["access"] = access;
    const auto p = cp::protocolFromPayload(payload);
    EXPECT_EQ(p.access().canConnect(), c.canConnect);
    EXPECT_EQ(p.access().guestAllowed(), c.guestAllowed);
    EXPECT_EQ(p.access().reason(), c.reason);
    EXPECT_EQ(p.access().guestSpeedLimitKbps(), c.speed);
    EXPECT_EQ(p.access().guestDailyDataLimitMb(), c.daily);
    // raw() keeps the access object exactly as parsed, including keys the mapper does not
    // interpret.
    EXPECT_EQ(p.access().raw(), access);
  }
}

// A missing access key, an empty object and a non-object value all give the same result.
TEST(CatalogProtocolsTest, MissingOrEmptyAccessIsTheSharedEmptyRecord) {
  for (const char* payload : {R"({})", R"({"access": {}})", R"({"access": "open"})"}) {
    SCOPED_TRACE(payload);
    // The comparison is by address, so every protocol without usable access must share the one
    // record returned by empty(), not just an equal copy.
    EXPECT_EQ(&cp::protocolFromPayload(Json::parse(payload)).access(),
              ControlPlaneProtocolAccess::empty().get());
  }
}

// The protocol list is read from data when data is itself an array, otherwise from data.protocols,
// otherwise from a top-level protocols member.
TEST(CatalogProtocolsTest, ProtocolsComeFromTheDataListOrTheProtocolsMember) {
  struct Case {
    const char* name;
    const char* summary;
    std::vector<QString> names;
  };
  // Non-object entries such as 3 are dropped, duplicates stay in input order, and a summary with
  // no list yields an empty result.
  const Case cases[] = {
      {"data is the list", R"({"data": [{"name": "A"}, 3, {"name": "B"}]})", {"A", "B"}},
      {"protocols under data",
       R"({"data": {"protocols": [{"name": "A"}, {"name": "A"}]}})",
       {"A", "A"}},
      {"protocols unwrapped", R"({"protocols": [{"name": "C"}]})", {"C"}},
      {"neither", R"({"data": {"regions": []}})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QString> names;
    for (const auto& p : cp::protocolsFromSummary(Json::parse(c.summary))) {
      names.push_back(p.name());
    }
    EXPECT_EQ(names, c.names);
  }
}

// Candidate keys are tried in order: dns_profiles, dnsProfiles and dns_profile_options, then the
// same under security, and all of these also inside data. An empty list, or one with no object
// entries, falls through to the next key.
TEST(CatalogDnsProfilesTest, FirstSpellingWithProfilesWins) {
  struct Case {
    const char* name;
    const char* summary;
    std::vector<QString> slugs;
  };
  const Case cases[] = {
      {"snake case", R"({"dns_profiles": [{"slug": "a"}], "dnsProfiles": [{"slug": "b"}]})", {"a"}},
      {"empty snake case, camel case",
       R"({"dns_profiles": [], "dnsProfiles": [{"slug": "b"}]})",
       {"b"}},
      {"options", R"({"dns_profile_options": [{"slug": "c"}, "x"]})", {"c"}},
      {"under security",
       R"({"dns_profiles": [], "security": {"dns_profiles": [{"slug": "d"},
        {"slug": "e"}]}})",
       {"d", "e"}},
      {"camel case under security", R"({"security": {"dnsProfiles": [{"slug": "f"}]}})", {"f"}},
      {"wrapped in data", R"({"data": {"dnsProfiles": [{"slug": "g"}]}})", {"g"}},
      {"none", R"({"dns_profiles": [1, 2], "security": []})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QString> slugs;
    for (const auto& p : cp::dnsProfilesFromSummary(Json::parse(c.summary))) {
      // A missing slug is shown as "-", so a profile without one still takes part in the list
      // comparison.
      slugs.push_back(p.slug().value_or(QStringLiteral("-")));
    }
    EXPECT_EQ(slugs, c.slugs);
  }
}

// The name falls back from name to label to the slug or key, and finally to "DNS profile". The
// slug is read from slug or key.
TEST(CatalogDnsProfilesTest, ProfileNameSlugAndFeatures) {
  struct Case {
    const char* name;
    const char* payload;
    const char* displayName;
    std::optional<QString> slug;
    const char* features;
  };
  // An explicit features object is used as is, even when empty, and flags written at the profile's
  // top level are then ignored. Without one, only the four known flags are copied from the
  // profile, with any value type, in a fixed order that ignores their order in the input.
  const Case cases[] = {
      {"name and slug", R"({"name": "Strict", "slug": "strict", "features": {"ad_blocker": true}})",
       "Strict", QStringLiteral("strict"), R"({"ad_blocker":true})"},
      {"label", R"({"label": "Family", "key": "family"})", "Family", QStringLiteral("family"),
       R"({})"},
      {"only key", R"({"key": "family"})", "family", QStringLiteral("family"), R"({})"},
      {"nothing", R"({})", "DNS profile", std::nullopt, R"({})"},
      {"empty features object is kept", R"({"slug": "x", "features": {}, "ad_blocker": true})", "x",
       QStringLiteral("x"), R"({})"},
      {"flags on the profile, in their order",
       R"({"slug": "x", "family_filter": false, "other": 1, "ad_blocker": true})", "x",
       QStringLiteral("x"), R"({"ad_blocker":true,"family_filter":false})"},
      {"all four flags", R"({"malware_shield": "on", "tracker_blocker": null, "ad_blocker": 0,
        "family_filter": true})",
       "DNS profile", std::nullopt,
       R"({"ad_blocker":0,"tracker_blocker":null,"malware_shield":"on","family_filter":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = cp::dnsProfileFromPayload(Json::parse(c.payload));
    EXPECT_EQ(p.name(), c.displayName);
    EXPECT_EQ(p.slug(), c.slug);
    // Comparing the dumped text checks the key order as well as the contents.
    EXPECT_EQ(p.features().dump(), c.features);
  }
}

// The policy is the first object found under security_policy, security or policy, checked at the
// top level or inside data. Non-object values such as "strict", [1] or null are skipped, and when
// nothing matches the result is an empty object.
TEST(CatalogSecurityPolicyTest, FirstObjectUnderItsKeys) {
  struct Case {
    const char* name;
    const char* summary;
    const char* policy;
  };
  const Case cases[] = {
      {"security_policy first",
       R"({"security_policy": {"a": 1}, "security": {"b": 2}, "policy": {"c": 3}})", R"({"a":1})"},
      {"security", R"({"security_policy": "strict", "security": {"b": 2}, "policy": {"c": 3}})",
       R"({"b":2})"},
      {"policy", R"({"security": [1], "policy": {"c": 3}})", R"({"c":3})"},
      {"wrapped", R"({"data": {"policy": {"c": 3}}})", R"({"c":3})"},
      {"none", R"({"policy": null})", R"({})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cp::securityPolicyFromSummary(Json::parse(c.summary)).dump(), c.policy);
  }
}

// A plan label comes from a plan object's display_name, name, title, code or plan_label, nested
// under plan, subscription, access or entitlement. Such an object beats a plan_name text, which
// beats a tier. Runs of underscores, hyphens and spaces split the label into words, each word is
// capitalised, and " plan" is added unless the last word is already Plan. For example,
// "business__annual" becomes "Business Annual plan". A label made only of separators, like "_-_",
// falls through to identity. The identity "guest" in any case gives "Guest mode", "user" or
// "authenticated" gives "Account active", and anything else gives "Access unavailable".
TEST(CatalogAccountLabelTest, PlanTierOrIdentityNamesTheAccount) {
  struct Case {
    const char* name;
    const char* summary;
    const char* label;
  };
  const Case cases[] = {
      {"plan object display name", R"({"plan": {"display_name": "team_yearly"}})",
       "Team Yearly plan"},
      {"plan text", R"({"plan": "PRO-PLAN"})", "Pro Plan"},
      {"plan object with only a code", R"({"plan": {"code": "basic"}})", "Basic plan"},
      {"subscription plan object", R"({"subscription": {"plan": {"name": "family  max"}}})",
       "Family Max plan"},
      {"plan object beats a plan name text",
       R"({"plan_name": "other", "access": {"plan": {"title": "premium"}}})", "Premium plan"},
      {"empty plan object, plan name text", R"({"plan": {}, "plan_name": "Starter"})",
       "Starter plan"},
      {"entitlement label", R"({"entitlement": {"plan_label": "business__annual"}})",
       "Business Annual plan"},
      {"plan of separators only", R"({"plan_name": "_-_"})", "Access unavailable"},
      {"one-letter words", R"({"plan_name": "x_y"})", "X Y plan"},
      {"tier", R"({"subscription": {"tier": "GOLD"}})", "Gold plan"},
      {"account tier", R"({"account_tier": "free_plan"})", "Free Plan"},
      {"guest", R"({"identity": "Guest"})", "Guest mode"},
      {"user", R"({"identity": "user"})", "Account active"},
      {"authenticated", R"({"data": {"identity": "authenticated"}})", "Account active"},
      {"unknown identity", R"({"identity": "robot"})", "Access unavailable"},
      {"empty", R"({})", "Access unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cp::accountLabelFromSummary(Json::parse(c.summary)), c.label);
  }
}

// The second argument to catalogFromSummary marks the catalog as stale. Without it the catalog is
// fresh, as the last line checks.
TEST(CatalogFromSummaryTest, AssemblesEveryPartOfTheFixture) {
  const Json summary = catalog_test::loadFixture("access_summary.json");
  const ControlPlaneCatalog catalog = cp::catalogFromSummary(summary, true);
  EXPECT_EQ(catalog.profiles().size(), 6u);
  // ASSERT stops the test here if the count is wrong, so index 2 is never read out of range.
  ASSERT_EQ(catalog.protocols().size(), 4u);
  EXPECT_EQ(catalog.protocols()[2].protocolType(), "AmneziaWG");
  EXPECT_EQ(catalog.protocols()[2].protocol(), VpnProtocol::wireGuard);
  // data() holds the summary's whole data member unchanged.
  EXPECT_EQ(catalog.data(), summary.at("data"));
  EXPECT_EQ(catalog.accountLabel(), "Team Yearly plan");
  EXPECT_EQ(catalog.securityPolicy().dump(),
            R"({"kill_switch":{"enforced":true},"dns_leak_protection":true})");
  // The count is asserted first, so index 1 is only read when two profiles exist.
  ASSERT_EQ(catalog.dnsProfiles().size(), 2u);
  EXPECT_EQ(catalog.dnsProfiles()[1].name(), "family");
  EXPECT_EQ(catalog.dnsProfiles()[1].features().dump(),
            R"({"ad_blocker":true,"family_filter":true})");
  EXPECT_TRUE(catalog.isStale());
  EXPECT_EQ(catalog.recommendedServerId(), "301");
  EXPECT_FALSE(cp::catalogFromSummary(summary).isStale());
}

}  // namespace
