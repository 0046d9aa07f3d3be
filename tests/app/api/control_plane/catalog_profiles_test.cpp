// Catalog profiles from an access summary: ids and their order, the exact tag lists, the default
// protocol, offered protocols and their option tags.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "app/api/control_plane/catalog_mapper.h"
#include "catalog_test_support.h"

namespace cp = control_plane;
using catalog_test::decodedOptions;
using catalog_test::optionTag;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Collects the ids in the order the mapper produced them, so ElementsAre checks both the count and
// the order of profiles; an empty vector gives an empty list.
std::vector<QString> idsOf(const std::vector<VpnProfile>& profiles) {
  std::vector<QString> ids;
  for (const auto& p : profiles) ids.push_back(p.id());
  return ids;
}

// Returns the first profile whose id matches, found by a linear search. When none matches it
// throws rather than dereferencing end(), and gtest reports the throw as a failure of the test.
// The result points into the vector, so that vector must outlive the reference; the fixture's
// profiles_ does.
const VpnProfile& profileWithId(const std::vector<VpnProfile>& profiles, const QString& id) {
  const auto it = std::find_if(profiles.begin(), profiles.end(),
                               [&id](const VpnProfile& p) { return p.id() == id; });
  if (it == profiles.end()) throw std::runtime_error("no such profile");
  return *it;
}

// Json::parse throws on malformed text, so a typo in a case's summary shows up as an exception and
// not as a wrong list of ids.
std::vector<QString> idsFrom(const char* summaryJson) {
  return idsOf(cp::profilesFromSummary(Json::parse(summaryJson)));
}

// Each test gets a fresh fixture. The fixture file is loaded and mapped once per test, in member
// initializers.
class CatalogProfilesTest : public ::testing::Test {
 protected:
  // Members initialize in declaration order, so summary_ must stay above profiles_, which reads
  // it.
  const Json summary_ = catalog_test::loadFixture("access_summary.json");
  const std::vector<VpnProfile> profiles_ = cp::profilesFromSummary(summary_);
};

// Six ids, so any extra exact-server profile, or a region that is dropped or moved, changes the
// list.
TEST_F(CatalogProfilesTest, RecommendedRegionLeadsAndEachRegionIsFollowedByItsServers) {
  // us-nyc is recommended; nl-ams has one server, so no exact-server profile; sg has no healthy
  // server; the second nl-ams is a duplicate id and goes with its servers.
  EXPECT_THAT(idsOf(profiles_), ElementsAre("backend-region-us-nyc", "backend-server-302",
                                            "backend-region-de-fra", "backend-server-de-fra-1",
                                            "backend-server-de-fra-2", "backend-region-nl-ams"));
}

// at("data") throws if the fixture has no data member. Comparing whole vectors uses VpnProfile's
// ==, so every field and tag must agree, not only the ids.
TEST_F(CatalogProfilesTest, TheSummaryOrItsDataObjectMapAlike) {
  EXPECT_EQ(cp::profilesFromSummary(summary_.at("data")), profiles_);
}

// ElementsAreArray on the tags makes the order in which the mapper writes tags part of what is
// checked. A key may appear several times, and each occurrence is compared in place.
TEST_F(CatalogProfilesTest, RegionProfileHasTheWholeTagVocabularyInOrder) {
  const VpnProfile& region = profileWithId(profiles_, "backend-region-de-fra");
  EXPECT_EQ(region.name(), "Frankfurt");
  EXPECT_EQ(region.city(), "Frankfurt");
  EXPECT_EQ(region.country(), "DE");
  EXPECT_EQ(region.flagEmoji(), "DE");
  // The default protocol comes from the region's servers: VLESS ranks 1 by preference, WireGuard
  // only 2 by sort order.
  EXPECT_EQ(region.protocol(), VpnProtocol::vless);
  // A catalog profile carries no config text; the profile is described by its tags alone.
  EXPECT_EQ(region.rawConfig(), "");
  EXPECT_FALSE(region.isPremium());
  EXPECT_TRUE(region.dnsServers().isEmpty());
  EXPECT_EQ(region.dnsPolicyName(), std::nullopt);

  // The group keys repeat, once for each group: Europe with id 1, then EU core with id 2. Each
  // group's name, slug and id are kept together.
  const QStringList expected = {
      "backend",
      "backend-location-kind:region",
      "backend-selection:auto",
      "backend-filter-region-id:10",
      "backend-filter-server-category-slug:streaming",
      "backend-region-id:10",
      "backend-region-slug:de-fra",
      "backend-region-name:Germany",
      "backend-country-name:Germany",
      "backend-region-city:Frankfurt",
      "backend-region-label:Frankfurt, DE",
      "backend-location-name:Frankfurt",
      "backend-servers-count:2",
      "backend-healthy-servers-count:2",
      "backend-default-protocol-id:5",
      "backend-default-protocol-slug:vless-reality",
      "backend-protocol-type:vless",
      "backend-group-name:Europe",
      "backend-group-slug:europe",
      "backend-group-id:1",
      "backend-group-name:EU core",
      "backend-group-slug:eu-core",
      "backend-group-id:2",
      // Access from the region's policy, then from each server: one key, several values.
      "backend-guest-allowed:false",
      "backend-access-reason:guest_limit",
      "backend-can-connect:true",
      "backend-guest-allowed:true",
      "backend-guest-daily-data-limit-mb:250",
      "backend-category-slug:streaming",
      "backend-category-name:Streaming",
      "backend-primary-category-slug:streaming",
      // Both servers offer WireGuard id 3: one offered protocol, access merged so that it may
      // connect, the reason cleared.
      optionTag(R"({"id":3,"slug":"wg","name":"WireGuard","protocol_type":"wireguard",)"
                R"("access":{"can_connect":true,"reason":null,"guest_allowed":true,)"
                R"("guest_speed_limit_kbps":1024}})"),
      "backend-available-protocol-id:3",
      "backend-available-protocol-type:wireguard",
      "backend-available-protocol-slug:wg",
      "backend-available-protocol-name:WireGuard",
      optionTag(R"({"id":5,"slug":"vless-reality","protocol_type":"vless"})"),
      "backend-available-protocol-id:5",
      "backend-available-protocol-type:vless",
      "backend-available-protocol-slug:vless-reality",
  };
  // A missing, extra or reordered tag fails here, and gmock prints the whole list of tags.
  EXPECT_THAT(region.tags(), ElementsAreArray(expected));
}

// The exact-server profile selects manually and has its own server id and slug tags. It also has
// protocol-id and protocol-slug tags, which the region profile lacks.
TEST_F(CatalogProfilesTest, ExactServerProfileHasTheWholeTagVocabularyInOrder) {
  const VpnProfile& server = profileWithId(profiles_, "backend-server-de-fra-1");
  EXPECT_EQ(server.name(), "Frankfurt 1");
  EXPECT_EQ(server.city(), "Frankfurt");
  EXPECT_EQ(server.country(), "DE");
  EXPECT_EQ(server.flagEmoji(), "DE");
  // The region defaults to VLESS, while this server alone offers only WireGuard, so its default is
  // WireGuard.
  EXPECT_EQ(server.protocol(), VpnProtocol::wireGuard);
  EXPECT_EQ(server.rawConfig(), "");

  const QStringList expected = {
      "backend",
      "backend-location-kind:server",
      "backend-selection:manual",
      "backend-server-id:101",
      "backend-server-slug:de-fra-1",
      "backend-server-name:Frankfurt 1",
      "backend-region-id:10",
      "backend-region-slug:de-fra",
      "backend-region-name:Frankfurt",
      "backend-country-name:Frankfurt",
      "backend-region-city:Frankfurt",
      "backend-region-label:Frankfurt, DE",
      "backend-default-protocol-id:3",
      "backend-default-protocol-slug:wg",
      "backend-protocol-id:3",
      "backend-protocol-slug:wg",
      "backend-protocol-type:wireguard",
      "backend-default-protocol-name:WireGuard",
      // The server has no group of its own: the region's.
      "backend-group-name:Europe",
      "backend-group-slug:europe",
      "backend-group-id:1",
      "backend-can-connect:true",
      "backend-guest-allowed:false",
      "backend-access-reason:guest_limit",
      // The inactive P2P category is left out.
      "backend-category-slug:streaming",
      "backend-category-name:Streaming",
      "backend-primary-category-slug:streaming",
      optionTag(R"({"id":3,"slug":"wg","name":"WireGuard","protocol_type":"wireguard",)"
                R"("access":{"can_connect":false,"reason":"capacity"}})"),
      "backend-available-protocol-id:3",
      "backend-available-protocol-type:wireguard",
      "backend-available-protocol-slug:wg",
      "backend-available-protocol-name:WireGuard",
  };
  EXPECT_THAT(server.tags(), ElementsAreArray(expected));
}

// Only selected tags are checked through tagValues, which returns the values of every tag with the
// given key, in tag order.
TEST_F(CatalogProfilesTest, ReferencedServerIsCompletedFromTheTopLevelRecord) {
  // The region lists de-fra-2 by slug with an empty protocol list; the full record's protocols,
  // group and access apply.
  const VpnProfile& server = profileWithId(profiles_, "backend-server-de-fra-2");
  // VLESS comes from the full top-level record; the reference itself listed no protocols.
  EXPECT_EQ(server.protocol(), VpnProtocol::vless);
  EXPECT_THAT(profile_tags::tagValues(server.tags(), profile_tags::kGroupSlug),
              ElementsAre("eu-core"));
  EXPECT_THAT(profile_tags::tagValues(server.tags(), profile_tags::kAvailableProtocolId),
              ElementsAre("3", "5"));
  // The id 102 also comes from the full record, because the region referred to the server by slug
  // only.
  EXPECT_THAT(profile_tags::tagValues(server.tags(), profile_tags::kServerId), ElementsAre("102"));
}

// The recommended region is listed first in the fixture test above; here its tags and options are
// checked.
TEST_F(CatalogProfilesTest, RecommendedRegionOffersProtocolsNamedByIdTypeAndObject) {
  const VpnProfile& region = profileWithId(profiles_, "backend-region-us-nyc");
  // The first four tags: the marker "backend-recommended" comes right after the selection tag and
  // before any id tags.
  EXPECT_THAT(region.tags().mid(0, 4),
              ElementsAre("backend", "backend-location-kind:region", "backend-selection:auto",
                          "backend-recommended"));
  EXPECT_EQ(region.country(), "US");
  // Two servers matched by region slug, no servers_count: the count of those servers.
  EXPECT_THAT(profile_tags::tagValues(region.tags(), profile_tags::kServersCount),
              ElementsAre("2"));
  // Three healthy servers while only two matched, so this count is not worked out from the matched
  // servers.
  EXPECT_THAT(profile_tags::tagValues(region.tags(), profile_tags::kHealthyServersCount),
              ElementsAre("3"));

  // New York 1 names WireGuard and VLESS by id and OpenVPN by type; New York 2 brings its own
  // OpenVPN object without an id, a protocol of its own identity.
  const std::vector<Json> options = decodedOptions(region.tags());
  // Four options for three protocol types: the OpenVPN object without an id is kept apart from
  // OpenVPN id 9.
  ASSERT_EQ(options.size(), 4u);
  // Comparing dump() texts also checks the order of members, because dump writes them in the order
  // they are stored.
  EXPECT_EQ(options[0].dump(),
            R"({"id":3,"slug":"wg","name":"WireGuard","protocol_type":"wireguard",)"
            R"("config_format":"wireguard","category":"fast","access":{"can_connect":true,)"
            R"("guest_allowed":true,"guest_speed_limit_kbps":2048,"guest_daily_mb_cap":500}})");
  // options[1] is the VLESS option; its access is checked in the next test.
  EXPECT_EQ(options[2].dump(),
            R"({"id":9,"slug":"ovpn","protocol_type":"openvpn","config_format":"openvpn"})");
  // Same slug and type as options[2] but no id, so it is a separate option with its own name.
  EXPECT_EQ(
      options[3].dump(),
      R"({"slug":"ovpn","name":"OpenVPN","protocol_type":"openvpn","config_format":"openvpn"})");
  // Markers already seen (type openvpn, slug ovpn) are not written twice.
  EXPECT_THAT(profile_tags::tagValues(region.tags(), profile_tags::kAvailableProtocolType),
              ElementsAre("wireguard", "vless", "openvpn"));
  // The names appear once per type: the id-less OpenVPN option contributes the only "OpenVPN"
  // name, because option 2 had none.
  EXPECT_THAT(profile_tags::tagValues(region.tags(), profile_tags::kAvailableProtocolName),
              ElementsAre("WireGuard", "VLESS Reality", "OpenVPN"));
  EXPECT_EQ(region.protocol(), VpnProtocol::vless);
}

// Round trip: each decoded option tag must parse back into a protocol whose fields match the
// payload.
TEST_F(CatalogProfilesTest, OptionTagsDecodeBackIntoProtocols) {
  const VpnProfile& region = profileWithId(profiles_, "backend-region-us-nyc");
  const std::vector<Json> options = decodedOptions(region.tags());
  ASSERT_EQ(options.size(), 4u);

  const ControlPlaneProtocol wireGuard = cp::protocolFromPayload(options[0]);
  EXPECT_EQ(wireGuard.protocol(), VpnProtocol::wireGuard);
  EXPECT_EQ(wireGuard.name(), "WireGuard");
  EXPECT_EQ(wireGuard.id(), 3);
  EXPECT_EQ(wireGuard.slug(), "wg");
  EXPECT_EQ(wireGuard.configFormat(), "wireguard");
  EXPECT_EQ(wireGuard.category(), "fast");
  // The guest limits are read from the access object that was carried inside the option tag.
  EXPECT_EQ(wireGuard.access().guestSpeedLimitKbps(), 2048);
  EXPECT_EQ(wireGuard.access().guestDailyDataLimitMb(), 500);

  const ControlPlaneProtocol vless = cp::protocolFromPayload(options[1]);
  EXPECT_EQ(vless.protocol(), VpnProtocol::vless);
  EXPECT_EQ(vless.access().canConnect(), false);
  EXPECT_EQ(vless.access().reason(), "subscription_required");

  // An empty access object is not carried in the tag: the shared empty record.
  const ControlPlaneProtocol openVpn = cp::protocolFromPayload(options[2]);
  EXPECT_EQ(openVpn.protocol(), VpnProtocol::openVpn);
  // Option 2 has no name, so the slug "ovpn" serves as the name.
  EXPECT_EQ(openVpn.name(), "ovpn");
  // Pointer comparison: the access must be the shared empty instance itself, not just an equal
  // empty record.
  EXPECT_EQ(&openVpn.access(), ControlPlaneProtocolAccess::empty().get());
}

// A table of summaries and the exact ids each must give, in order. An empty list means no profiles
// at all.
TEST(CatalogProfilesEdgeTest, RegionsAreKeptOrLeftOut) {
  struct Case {
    const char* name;
    const char* summary;
    std::vector<QString> ids;
  };
  // Worked ids: "São Paulo" has no slug or id, so the id comes from its name, with the non-ASCII
  // letter becoming a hyphen: s-o-paulo. "!!!" leaves nothing usable and falls back to "region",
  // and {} falls back to the last-resort id. Healthy counts of 0, "0" and -1 drop a region, while
  // a missing count keeps it.
  const Case cases[] = {
      {"no healthy servers, as a number or a text",
       R"({"regions": [{"slug": "a", "healthy_servers_count": 0},
                       {"slug": "b", "healthy_servers_count": "0"},
                       {"slug": "c", "healthy_servers_count": -1},
                       {"slug": "d"}]})",
       {"backend-region-d"}},
      {"one server gives only the region",
       R"({"regions": [{"id": 1, "slug": "a"}],
           "servers": [{"id": 5, "slug": "s5", "region_id": 1, "protocols": [{"id": 3}]}]})",
       {"backend-region-a"}},
      {"two servers give both, one without protocol objects is left out",
       R"({"regions": [{"id": 1, "slug": "a"}],
           "servers": [{"id": 5, "slug": "s5", "region": {"id": 1}, "protocols": [{"id": 3}]},
                       {"id": 6, "region_id": "1", "protocols": ["wg"]},
                       {"id": 7, "region_id": 1, "protocols": [{"id": 3}]}]})",
       {"backend-region-a", "backend-server-s5", "backend-server-7"}},
      {"a server already produced is not repeated",
       R"({"regions": [{"slug": "a", "servers": [{"id": 5}, {"id": 6}]},
                       {"slug": "b", "servers": [{"id": 6}, {"id": 7}]}],
           "servers": [{"id": 5, "protocols": [{"id": 3}]}, {"id": 6, "protocols": [{"id": 3}]},
                       {"id": 7, "protocols": [{"id": 3}]}]})",
       {"backend-region-a", "backend-server-5", "backend-server-6", "backend-region-b",
        "backend-server-7"}},
      {"region ids by slug, id, location name and the last resort",
       R"({"regions": [{"slug": "x", "id": 9}, {"id": 9}, {"name": "São Paulo"},
                       {"city_name": "!!!"}, {}]})",
       {"backend-region-x", "backend-region-9", "backend-region-s-o-paulo", "backend-region-region",
        "backend-region-marlune-location"}},
      {"servers match by region id before slug",
       R"({"regions": [{"id": 1, "slug": "a"}, {"id": 2, "slug": "b"}],
           "servers": [{"id": 5, "region": {"id": 2, "slug": "a"}, "protocols": [{"id": 3}]},
                       {"id": 6, "region": {"slug": "a"}, "protocols": [{"id": 3}]},
                       {"id": 7, "region_slug": "a", "protocols": [{"id": 3}]},
                       {"id": 8, "region_id": 2, "protocols": [{"id": 3}]}]})",
       {"backend-region-a", "backend-server-6", "backend-server-7", "backend-region-b",
        "backend-server-5", "backend-server-8"}},
      {"a region without an id matches by slug alone",
       R"({"regions": [{"slug": "a"}],
           "servers": [{"id": 5, "region": {"id": 2, "slug": "a"}, "protocols": [{"id": 3}]},
                       {"id": 6, "region_slug": "a", "protocols": [{"id": 3}]}]})",
       {"backend-region-a", "backend-server-5", "backend-server-6"}},
      {"recommended by id moves ahead, the rest keep their order",
       R"({"regions": [{"id": 1}, {"id": 2}, {"id": 3}],
           "connection_recommendation": {"region": {"id": 3}}})",
       {"backend-region-3", "backend-region-1", "backend-region-2"}},
      {"recommended by country code when neither slug nor id compares",
       R"({"regions": [{"slug": "a", "country_code": "de"}, {"name": "Paris", "country_code": "fr"}],
           "connection_recommendation": {"region_id": 4, "country_code": "FR"}})",
       {"backend-region-paris", "backend-region-a"}},
      {"slugs decide when both have one, even when the ids agree",
       R"({"regions": [{"id": 1, "slug": "a"}, {"id": 2, "slug": "b"}],
           "connection_recommendation": {"region_slug": "b", "region_id": 1}})",
       {"backend-region-b", "backend-region-a"}},
      {"no regions: servers alone, without protocol objects none",
       R"({"regions": [], "servers": [{"id": 1, "protocols": [{"id": 3}]}, {"id": 2},
                                       {"id": 1, "name": "again", "protocols": [{"id": 3}]}]})",
       {"backend-server-1"}},
      {"nothing", R"({})", {}},
  };
  // SCOPED_TRACE attaches the case name to any failure. EXPECT lets the loop go on, so one run
  // reports every failing case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(idsFrom(c.summary), ElementsAreArray(c.ids));
  }
}

// Only one server and no regions, so the single profile is that server's, and its protocol is the
// chosen default.
TEST(CatalogProfilesEdgeTest, DefaultProtocolIsTheLowestRankFirstAmongEquals) {
  struct Case {
    const char* name;
    const char* protocols;
    VpnProtocol expected;
  };
  // Ranks come from preference.rank or sort_order, and a lower rank wins. In the text case,
  // hysteria2 with sort order "3" beats an unranked trojan, so any rank sorts ahead of no rank.
  const Case cases[] = {
      {"equal ranks: the first",
       R"([{"id": 1, "protocol_type": "trojan", "sort_order": 1},
           {"id": 2, "protocol_type": "vmess", "sort_order": 1}])",
       VpnProtocol::trojan},
      {"preference rank 0 beats sort order 1",
       R"([{"id": 1, "protocol_type": "trojan", "sort_order": 1},
           {"id": 2, "protocol_type": "vmess", "preference": {"rank": 0}}])",
       VpnProtocol::vmess},
      {"a rank as text counts",
       R"([{"id": 1, "protocol_type": "trojan"}, {"id": 2, "protocol_type": "hysteria2",
           "sort_order": "3"}])",
       VpnProtocol::hysteria2},
      {"unranked ones keep their order",
       R"([{"id": 1, "protocol_type": "shadowsocks"}, {"id": 2, "protocol_type": "vless"}])",
       VpnProtocol::shadowsocks},
      {"no type: the config format decides", R"([{"id": 1, "config_format": "openvpn"}])",
       VpnProtocol::openVpn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds {"servers":[{"id":1,"protocols":[...]}]} by hand so that each case supplies only its
    // protocol list.
    Json server = Json::object();
    server["id"] = 1;
    server["protocols"] = Json::parse(c.protocols);
    Json summary = Json::object();
    summary["servers"] = Json::array();
    summary["servers"].push_back(std::move(server));
    const auto profiles = cp::profilesFromSummary(summary);
    // ASSERT stops this case early when the count differs, so profiles[0] is never read out of
    // range.
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].protocol(), c.expected);
  }
}

// Neither server has a slug, and only the second has a region, so names, ids and country fall
// back.
TEST(CatalogProfilesEdgeTest, ServerOnlyProfileFallsBackForNamesAndCountry) {
  const auto profiles = cp::profilesFromSummary(Json::parse(R"({"servers": [
      {"name": "São Paulo 1", "protocols": [{"protocol_type": "Trojan"}]},
      {"protocols": [{"id": 4}], "region": {"name": "Lisbon", "country_code": "pt"}}]})"));
  ASSERT_EQ(profiles.size(), 2u);
  const VpnProfile& named = profiles[0];
  // The id is built from the name: "São Paulo 1" becomes s-o-paulo-1, in the same way as the
  // region ids above.
  EXPECT_EQ(named.id(), "backend-server-s-o-paulo-1");
  EXPECT_EQ(named.name(), "São Paulo 1");
  // There is no region or country code, so the country is the fallback text and the flag stays
  // empty.
  EXPECT_EQ(named.country(), "Marlune");
  EXPECT_EQ(named.flagEmoji(), "");
  EXPECT_EQ(named.city(), "São Paulo 1");
  EXPECT_EQ(named.protocol(), VpnProtocol::trojan);
  // The type tag keeps the spelling "Trojan" as received, while the protocol enum still resolves
  // to trojan.
  EXPECT_THAT(profile_tags::tagValues(named.tags(), profile_tags::kProtocolType),
              ElementsAre("Trojan"));
  // Without a city name the label is the region's name alone.
  const VpnProfile& unnamed = profiles[1];
  // With no name either, the fallback name "Marlune server" also yields the id.
  EXPECT_EQ(unnamed.id(), "backend-server-marlune-server");
  EXPECT_EQ(unnamed.name(), "Marlune server");
  EXPECT_EQ(unnamed.city(), "Lisbon");
  // The lower-case country code "pt" is upper-cased.
  EXPECT_EQ(unnamed.country(), "PT");
  EXPECT_THAT(profile_tags::tagValues(unnamed.tags(), profile_tags::kRegionLabel),
              ElementsAre("Lisbon"));
  EXPECT_THAT(profile_tags::tagValues(unnamed.tags(), profile_tags::kProtocolType),
              ElementsAre("singbox"));
}

// The label joins the city and the upper-cased code with ", ". It drops the code when there is
// none and uses the name when there is no city. The country falls back when there is no code.
TEST(CatalogProfilesEdgeTest, RegionLabelAndCountry) {
  struct Case {
    const char* name;
    const char* region;
    const char* country;
    const char* label;
  };
  const Case cases[] = {
      {"city and code", R"({"slug": "a", "city_name": "Berlin", "country_code": "de"})", "DE",
       "Berlin, DE"},
      {"city without code", R"({"slug": "a", "city_name": "Berlin"})", "Marlune", "Berlin"},
      {"name without city", R"({"slug": "a", "name": "Germany", "country_code": "de"})", "DE",
       "Germany"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json summary = Json::object();
    summary["regions"] = Json::array();
    summary["regions"].push_back(Json::parse(c.region));
    const auto profiles = cp::profilesFromSummary(summary);
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].country(), c.country);
    EXPECT_THAT(profile_tags::tagValues(profiles[0].tags(), profile_tags::kRegionLabel),
                ElementsAre(c.label));
  }
}

// Server 1 names id 8, which is absent from the top-level list; server 2 gives a single slug as a
// string, not an array.
TEST(CatalogProfilesEdgeTest, ProtocolMissingFromTheTopLevelListStillCountsByItsId) {
  const auto profiles = cp::profilesFromSummary(Json::parse(R"({
      "regions": [{"slug": "a", "protocol_types": ["wireguard"]}],
      "protocols": [{"id": 3, "slug": "wg", "protocol_type": "WireGuard"}],
      "servers": [{"id": 1, "region_slug": "a", "protocol_ids": [3, 8]},
                  {"id": 2, "region_slug": "a", "protocol_slugs": "ovpn"}]})"));
  // One profile: the region has two servers, but neither has protocol objects of its own, so no
  // exact-server profiles are made.
  ASSERT_EQ(profiles.size(), 1u);
  const std::vector<Json> options = decodedOptions(profiles[0].tags());
  // Region type "wireguard" finds WireGuard by its lower-cased type: the same protocol as id 3.
  ASSERT_EQ(options.size(), 3u);
  EXPECT_EQ(options[0].dump(), R"({"id":3,"slug":"wg","protocol_type":"WireGuard"})");
  // Id 8 is kept as a bare option, {"id":8}, because no top-level record completes it.
  EXPECT_EQ(options[1].dump(), R"({"id":8})");
  EXPECT_EQ(options[2].dump(), R"({"slug":"ovpn"})");
  EXPECT_EQ(profiles[0].protocol(), VpnProtocol::wireGuard);
}

// The same protocol id 3 is reported by four servers of one region, and the region's single option
// is the merge of all four reports.
TEST(CatalogProfilesEdgeTest, EveryReportOfARegionProtocolIsMergedInServerOrder) {
  // The first report repeats, a second one opens guest access, then the first comes again:
  // now its speed limit counts, as the guest limit.
  const char* first = R"({"id": 3, "access": {"guest_allowed": false, "speed_limit_kbps": 100}})";
  const char* opening = R"({"id": 3, "access": {"guest_allowed": true}})";
  Json servers = Json::array();
  // Each server's id is the array size plus one at the moment of the push, so the ids run from 1
  // to 4.
  for (const char* report : {first, first, opening, first}) {
    servers.push_back(Json{{"id", servers.size() + 1},
                           {"region_slug", "a"},
                           {"protocols", Json::array({Json::parse(report)})}});
  }
  const auto profiles = cp::profilesFromSummary(
      Json{{"regions", Json::array({Json{{"slug", "a"}}})}, {"servers", servers}});
  // Five profiles: the region plus one exact-server profile for each of the four servers.
  ASSERT_EQ(profiles.size(), 5u);
  const std::vector<Json> options = decodedOptions(profiles[0].tags());
  ASSERT_EQ(options.size(), 1u);
  // The merge gives guest_allowed true from the opening report and keeps speed_limit_kbps 100 from
  // the first one. The reason becomes null, and guest_speed_limit_kbps 100 is derived once guests
  // are allowed.
  EXPECT_EQ(options[0].dump(),
            R"({"id":3,"access":{"guest_allowed":true,"speed_limit_kbps":100,"reason":null,)"
            R"("guest_speed_limit_kbps":100}})");
}

// The expected values were written out by hand and are compared as whole strings, so the padding
// and the alphabet both count.
TEST(CatalogProfilesEdgeTest, OptionTagIsPaddedBase64UrlOfTheCompactJson) {
  // Written out by hand: padding kept, "-" and "_" of the URL-safe alphabet, non-ASCII as UTF-8.
  const auto profiles = cp::profilesFromSummary(Json::parse(R"({"servers": [{"id": 1,
      "protocols": [{"id": 7, "slug": "wg"}, {"slug": "z?>", "name": "Zürich ~~?"}]}]})"));
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_THAT(profile_tags::tagValues(profiles[0].tags(), profile_tags::kAvailableProtocolOption),
              ElementsAre("eyJpZCI6Nywic2x1ZyI6IndnIn0=",
                          "eyJzbHVnIjoiej8-IiwibmFtZSI6IlrDvHJpY2ggfn4_In0="));
}

// Each text is put into slug, name and access.reason. The expected tag is built with the library's
// own dump, so the escaping must match it byte for byte.
TEST(CatalogProfilesEdgeTest, OptionTagTextsAreEscapedAsTheCompactJson) {
  // Each text as the option's slug and name: the tag holds what nlohmann's compact form writes.
  const char* const texts[] = {
      "quote \" and back\\slash",
      "line\nbreak\rand\ttab",
      "bell \x07 and unit \x1f",
      "\x7f del and \xc3\xa9",
      "emoji \xf0\x9f\x98\x80",
      "  trimmed  ",
      "a",
      "ab",
      "abc",
  };
  // The texts cover JSON escapes, control characters, DEL, two- and four-byte UTF-8, surrounding
  // spaces and lengths of 1 to 3, which give the three possible padding lengths.
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Json protocol = Json::object();
    protocol["slug"] = text;
    protocol["name"] = std::string(text) + "!";
    protocol["access"] = Json{{"reason", text}, {"guest_allowed", true}};
    const auto profiles = cp::profilesFromSummary(
        Json{{"servers", Json::array({Json{{"id", 1}, {"protocols", Json::array({protocol})}}})}});
    ASSERT_EQ(profiles.size(), 1u);
    Json expected = Json::object();
    // Slug and name are expected trimmed. The access object, reason included, is expected exactly
    // as sent.
    expected["slug"] = QString::fromUtf8(text).trimmed();
    expected["name"] = (QString::fromUtf8(text) + u'!').trimmed();
    expected["access"] = protocol["access"];
    EXPECT_THAT(profile_tags::tagValues(profiles[0].tags(), profile_tags::kAvailableProtocolOption),
                ElementsAre(optionTag(expected.dump().c_str())
                                .mid(profile_tags::kAvailableProtocolOption.size() + 1)));
  }
}

// Checks that whatever the mapper carries from one region to the next leaves every region's
// profiles the same as mapping that region alone.
TEST(CatalogProfilesEdgeTest, EachRegionMapsAsItWouldAlone) {
  // Payloads repeat within a region, in later regions, with other access limits and with ids
  // of their own, and the last region lists the servers of the second again; what the mapper
  // keeps from one region for the next must not change any region's profiles.
  Json servers = Json::array();
  Json regions = Json::array();
  // Builds one WireGuard-type payload with a given id, slug and guest speed limit; the access
  // differs only in that limit.
  const auto payload = [](int id, int limit, const char* slug) {
    return Json{{"id", id},
                {"slug", slug},
                {"protocol_type", "wireguard"},
                {"sort_order", 1},
                {"access", {{"guest_allowed", true}, {"guest_speed_limit_kbps", limit}}}};
  };
  // Six regions of three servers each. A server's id is r*10+s, so region 2, server 1 has id 21.
  for (int r = 0; r < 6; ++r) {
    Json references = Json::array();
    for (int s = 0; s < 3; ++s) {
      const int id = r * 10 + s;
      Json protocols = Json::array();
      // In even regions all three servers report the limit 100, and in odd regions the limits are
      // 100, 101 and 102.
      protocols.push_back(payload(3, r % 2 == 0 ? 100 : 100 + s, "wg"));
      // Region 4 gives each server its own id, 1000+id; elsewhere all share id 5. Regions 0 and 3
      // use slug "vl", the rest "v2".
      protocols.push_back(payload(r == 4 ? 1000 + id : 5, 200, r % 3 == 0 ? "vl" : "v2"));
      // The third server reports id 3 a second time, with the limit 300+r.
      if (s == 2) protocols.push_back(payload(3, 300 + r, "wg"));
      // Without access, repeated reports leave it as it is: each region keeps its servers' own.
      protocols.push_back(Json{{"id", 900 + r}, {"slug", "ovpn"}, {"protocol_type", "openvpn"}});
      servers.push_back(
          Json{{"id", id}, {"slug", "s" + std::to_string(id)}, {"protocols", protocols}});
      references.push_back(Json{{"id", id}});
    }
    regions.push_back(Json{{"slug", "r" + std::to_string(r)}, {"servers", references}});
  }
  // The seventh region lists the same server references as region 1.
  regions.push_back(Json{{"slug", "again"}, {"servers", regions[1]["servers"]}});
  const auto whole = cp::profilesFromSummary(Json{{"regions", regions}, {"servers", servers}});
  // The last region's servers were mapped with the second region.
  ASSERT_EQ(whole.size(), 6u * 4u + 1u);
  for (std::size_t r = 0; r < regions.size(); ++r) {
    SCOPED_TRACE(r);
    const auto alone =
        cp::profilesFromSummary(Json{{"regions", Json::array({regions[r]})}, {"servers", servers}});
    ASSERT_EQ(alone.size(), 4u);
    // Mapped alone, region 6 gets its servers again, so only its region profile is compared with
    // the last whole profile.
    if (r == 6) {
      EXPECT_EQ(alone[0], whole.back());
      continue;
    }
    // Region r's block starts at r*4, which holds because each earlier region produced exactly
    // four profiles.
    EXPECT_THAT(alone, ElementsAreArray(whole.begin() + static_cast<std::ptrdiff_t>(r * 4),
                                        whole.begin() + static_cast<std::ptrdiff_t>(r * 4 + 4)));
  }
}

// The reports are random but reproducible, and each round compares the same access merged with and
// without extra payload members.
TEST(CatalogProfilesEdgeTest, AccessReportsMergeAlikeWhetherOrNotTheirPayloadsAddMembers) {
  // A report that adds a member to the payload always builds the merged payload; one that does
  // not may be told to leave the entry as it was without building it. Both roads must give the
  // same access, for random reports of one protocol by a region's servers.
  const std::vector<std::pair<const char*, std::vector<Json>>> members = {
      {"can_connect", {true, false, "1", "false", 1, nullptr}},
      {"guest_allowed", {true, false, "true", 0, nullptr}},
      {"reason", {"quota", " ", "other", nullptr}},
      {"guest_speed_limit_kbps", {100, 200, -5, 100.0, "300", nullptr}},
      {"speed_limit_kbps", {100, 400}},
      {"guest_daily_data_limit_mb", {500, 600u}},
      {"daily_mb_cap", {500, 700}},
      {"tier", {1, 1.0, "gold"}},
  };
  // A fixed seed makes every run see the same 400 rounds, so a failure can be replayed.
  std::mt19937 random(20261218);
  const auto randomAccess = [&] {
    Json access = Json::object();
    for (const auto& [key, values] : members) {
      // The pick is taken from values.size()+2 outcomes, and the last two leave the key out.
      // can_connect, for instance, has 6 values, so 2 of 8 picks omit it.
      const std::size_t pick = random() % (values.size() + 2);
      if (pick < values.size()) access[key] = values[pick];
    }
    return access;
  };
  const auto options = [](const Json& servers) {
    const auto profiles = cp::profilesFromSummary(
        Json{{"regions", Json::array({Json{{"slug", "a"}}})}, {"servers", servers}});
    return decodedOptions(profiles.at(0).tags());
  };
  for (int round = 0; round < 400; ++round) {
    Json plain = Json::array();
    Json adding = Json::array();
    for (int s = 0; s < 4; ++s) {
      Json protocol = Json{{"id", 3}};
      // About one protocol in five gets no access object at all.
      if (random() % 5 != 0) protocol["access"] = randomAccess();
      Json server = Json{{"id", s + 1}, {"region_slug", "a"}};
      server["protocols"] = Json::array({protocol});
      // The plain server is pushed as a copy, before extra_s is added, so the two arrays differ
      // only in that member.
      plain.push_back(server);
      protocol["extra_" + std::to_string(s)] = s;
      server["protocols"] = Json::array({protocol});
      adding.push_back(server);
    }
    SCOPED_TRACE(plain.dump());
    // ASSERT stops at the first differing round, whose plain servers the trace prints.
    ASSERT_EQ(options(plain), options(adding));
  }
}

// protocol_types is given as a single string, not an array, and still supplies both the default
// and the type tag.
TEST(CatalogProfilesEdgeTest, RegionWithoutProtocolsTakesItsFirstProtocolType) {
  const auto profiles = cp::profilesFromSummary(
      Json::parse(R"({"regions": [{"slug": "a", "protocol_types": "vmess"}]})"));
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].protocol(), VpnProtocol::vmess);
  EXPECT_THAT(profile_tags::tagValues(profiles[0].tags(), profile_tags::kAvailableProtocolType),
              ElementsAre("vmess"));
}

// Groups come from groups, server_groups, location_group, the flat server_group_* members and each
// server's group.
TEST(CatalogProfilesEdgeTest, GroupsOfARegionComeFromEverySpellingOnce) {
  const auto profiles = cp::profilesFromSummary(Json::parse(R"({
      "regions": [{"slug": "a",
                   "groups": [{"slug": "eu", "name": "Europe"}, {}, {"name": "No key"}],
                   "server_groups": [{"id": 4, "name": "Four"}, {"slug": "eu", "name": "Again"}],
                   "location_group": {"name": "Central"},
                   "server_group_name": "Named", "server_group_slug": "named",
                   "server_group_id": "12",
                   "servers": [{"id": 1, "group": {"slug": "srv"}}, {"id": 2}]}]})"));
  ASSERT_EQ(profiles.size(), 1u);
  const QStringList& tags = profiles[0].tags();
  // {} adds nothing, and "Again" is left out because slug "eu" was already seen. A group without a
  // slug ("No key") still gives its name.
  EXPECT_THAT(profile_tags::tagValues(tags, profile_tags::kGroupName),
              ElementsAre("Europe", "No key", "Four", "Central", "Named"));
  EXPECT_THAT(profile_tags::tagValues(tags, profile_tags::kGroupSlug),
              ElementsAre("eu", "named", "srv"));
  // "12" arrives as text and is written like the numeric 4. Groups without an id write no id tag.
  EXPECT_THAT(profile_tags::tagValues(tags, profile_tags::kGroupId), ElementsAre("4", "12"));
}

// Reference 77 has no top-level record and maps as it is. Reference "full" matches a record by
// server_slug and is merged with it.
TEST(CatalogProfilesEdgeTest, ReferenceWithoutAFullRecordIsUsedAsItIs) {
  const auto profiles = cp::profilesFromSummary(Json::parse(R"({
      "regions": [{"slug": "a", "servers": [
        {"id": 77, "name": "Bare", "protocols": [{"id": 3}]},
        {"server_slug": "full", "name": "Override", "protocols": [], "categories": null}]}],
      "servers": [{"id": 5, "slug": "full", "name": "Full", "protocols": [{"id": 4}],
                   "categories": [{"slug": "gaming"}]}]})"));
  EXPECT_THAT(idsOf(profiles),
              ElementsAre("backend-region-a", "backend-server-77", "backend-server-full"));
  const VpnProfile& merged = profiles[2];
  // The reference's name wins over the record's, while its null categories and empty protocol list
  // leave the record's gaming category and protocol 4 in place.
  EXPECT_EQ(merged.name(), "Override");
  EXPECT_THAT(profile_tags::tagValues(merged.tags(), profile_tags::kCategorySlug),
              ElementsAre("gaming"));
  EXPECT_THAT(profile_tags::tagValues(merged.tags(), profile_tags::kAvailableProtocolId),
              ElementsAre("4"));
}

// Numbers of another JSON kind that nlohmann's == takes for equal (7.0 and 7, 1.0 and 1) read
// differently (readInt and readBool give nothing for a real; the option tag keeps the access
// object as received), so protocol payloads that differ only so must not share what is worked
// out of them.
struct KindCase {
  // The two payload texts of a case differ only in the JSON number kind of one member.
  const char* name;
  const char* first;
  const char* second;
};

// The zero case pairs 0 with 0.0 as the id, and 0 with -0.0 inside access.
const KindCase kKindCases[] = {
    {"protocol id", R"({"id": 7, "slug": "wg"})", R"({"id": 7.0, "slug": "wg"})"},
    {"guest speed limit", R"({"id": 7, "access": {"guest_speed_limit_kbps": 1}})",
     R"({"id": 7, "access": {"guest_speed_limit_kbps": 1.0}})"},
    {"can connect", R"({"id": 7, "access": {"can_connect": 1}})",
     R"({"id": 7, "access": {"can_connect": 1.0}})"},
    {"access member kept as received", R"({"id": 7, "access": {"tier": 1}})",
     R"({"id": 7, "access": {"tier": 1.0}})"},
    {"zero", R"({"id": 0, "slug": "wg", "access": {"daily_mb_cap": 0}})",
     R"({"id": 0.0, "slug": "wg", "access": {"daily_mb_cap": -0.0}})"},
};

// A server with one protocol parsed from text and no region, which gives a server-only profile.
Json serverWith(int id, const char* protocol) {
  return Json{{"id", id}, {"protocols", Json::array({Json::parse(protocol)})}};
}

// Both orders are tried, so neither kind may leak into the other, whichever comes first.
TEST(CatalogProfilesEdgeTest, ServerProtocolsOfAnotherNumberKindAreNotTakenForEqual) {
  for (const KindCase& c : kKindCases) {
    for (const auto& [before, after] : {std::pair{c.first, c.second}, std::pair{c.second, c.first}}) {
      SCOPED_TRACE(std::string(c.name) + ": " + before + " then " + after);
      // Server 2's profile mapped after server 1 must equal its profile mapped alone.
      const auto together = cp::profilesFromSummary(
          Json{{"servers", Json::array({serverWith(1, before), serverWith(2, after)})}});
      const auto alone =
          cp::profilesFromSummary(Json{{"servers", Json::array({serverWith(2, after)})}});
      ASSERT_EQ(together.size(), 2u);
      ASSERT_EQ(alone.size(), 1u);
      // A server's profile does not depend on the servers mapped before it.
      EXPECT_EQ(together[1], alone[0]);
    }
  }
}

// Reports of both number kinds are merged into one region option.
TEST(CatalogProfilesEdgeTest, RepeatedRegionReportsOfAnotherNumberKindAreStillMerged) {
  // Each server of region "a" reports one protocol; merging a report equal to the entry leaves
  // it as it was, so repeating the first report must not change how the next one merges.
  const auto regionOptions = [](std::initializer_list<const char*> reports) {
    Json servers = Json::array();
    for (const char* report : reports) {
      // Ids are 1, 2, ... in report order, and every server joins region "a" through region_slug.
      Json server = serverWith(static_cast<int>(servers.size()) + 1, report);
      server["region_slug"] = "a";
      servers.push_back(std::move(server));
    }
    const auto profiles = cp::profilesFromSummary(
        Json{{"regions", Json::array({Json{{"slug", "a"}}})}, {"servers", servers}});
    return decodedOptions(profiles.at(0).tags());
  };
  for (const KindCase& c : kKindCases) {
    for (const auto& [before, after] : {std::pair{c.first, c.second}, std::pair{c.second, c.first}}) {
      SCOPED_TRACE(std::string(c.name) + ": " + before + " then " + after);
      // Reporting "before" twice must merge exactly as reporting it once.
      EXPECT_EQ(regionOptions({before, before, after}), regionOptions({before, after}));
    }
  }
}

}  // namespace
