// The selection sent when issuing a catalog profile, its connect filters, and the fallback
// candidates of an issue answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "app/api/control_plane/catalog_mapper.h"
#include "catalog_test_support.h"

namespace cp = control_plane;

namespace {

// Each case differs only in the tag list: id, name, protocol type and location are fixed here. Any
// difference between the expected selections therefore comes from the tags.
VpnProfile profileTagged(QStringList tags) {
  return VpnProfile(QStringLiteral("backend-x"), QStringLiteral("X"), VpnProtocol::singBox,
                    QStringLiteral("DE"), QStringLiteral("Berlin"), QStringLiteral("DE"), QString(),
                    std::move(tags), false, {});
}

// In an auto selection the whole object is forwarded as client_public_keys. In a manual one, one
// of its values is picked as client_public_key.
const Json kKeys = Json::parse(R"({"wireguard": "WG-PUB", "amneziawg": "AWG-PUB"})");
// An empty key object adds no member at all, not an empty client_public_keys.
const Json kNoKeys = Json::object();

// The defaults, id 3 and slug "wg", match what kServerTags and kRegionTags offer, so by default
// this protocol counts as offered. Passing std::nullopt as the slug tests a match by id alone.
ControlPlaneProtocol wireGuardProtocol(std::optional<QString> slug = QStringLiteral("wg"),
                                       std::optional<std::int64_t> id = 3) {
  return ControlPlaneProtocol(VpnProtocol::wireGuard, QStringLiteral("WireGuard"), nullptr, id,
                              std::move(slug), QStringLiteral("wireguard"));
}

// Has no id, so it can be matched against the offered tags only by its slug or its type.
ControlPlaneProtocol protocolOfType(VpnProtocol protocol, const char* type, const char* slug) {
  return ControlPlaneProtocol(protocol, QStringLiteral("P"), nullptr, std::nullopt,
                              QString::fromUtf8(slug), QString::fromUtf8(type));
}

// An exact server offering WireGuard (id 3, slug wg) and VLESS (slug vless-reality).
const QStringList kServerTags = {
    "backend",
    "backend-location-kind:server",
    "backend-selection:manual",
    "backend-server-slug:de-1",
    "backend-available-protocol-id:3",
    "backend-available-protocol-type:WireGuard",
    "backend-available-protocol-slug:wg",
    "backend-available-protocol-type:vless",
    "backend-available-protocol-slug:vless-reality",
};

// The expected selections forward the region slug and the primary category slug but drop region id
// 4. A slug is preferred when both are present, and the id is sent only when it stands alone.
const QStringList kRegionTags = {
    "backend",
    "backend-location-kind:region",
    "backend-selection:auto",
    "backend-region-id:4",
    "backend-region-slug:eu-west",
    "backend-primary-category-slug:streaming",
    "backend-available-protocol-id:3",
    "backend-available-protocol-slug:wg",
};

// An exact server tagged backend-selection:manual still yields "auto" unless a preferred protocol
// it offers is passed. Only then does the selection become manual, carrying one key. A region
// stays auto with or without a protocol and keeps every key.
TEST(CatalogSelectionTest, SelectionForProfile) {
  struct Case {
    const char* name;
    QStringList tags;
    Json keys;
    std::optional<ControlPlaneProtocol> preferred;
    const char* selection;
  };
  // Each expected string fixes the member order too. A server slug beats a region slug, and the
  // last of repeated tags wins. A server id that is not a plain decimal number (twelve, 0x1F) is
  // dropped, and the mode falls back to auto. A filter protocol slug is overwritten in its own
  // position by the preferred protocol.
  const Case cases[] = {
      {"region, auto, keys", kRegionTags, kKeys, std::nullopt,
       R"({"selection_mode":"auto","region_slug":"eu-west","server_category_slug":"streaming",)"
       R"("client_public_keys":{"wireguard":"WG-PUB","amneziawg":"AWG-PUB"}})"},
      {"region, auto, no keys", kRegionTags, kNoKeys, std::nullopt,
       R"({"selection_mode":"auto","region_slug":"eu-west","server_category_slug":"streaming"})"},
      {"region, offered protocol: narrowed, still all keys", kRegionTags, kKeys,
       wireGuardProtocol(),
       R"({"selection_mode":"auto","region_slug":"eu-west","server_category_slug":"streaming",)"
       R"("protocol_slug":"wg","client_public_keys":{"wireguard":"WG-PUB","amneziawg":"AWG-PUB"}})"},
      {"region, the preferred protocol overwrites a filter in its place",
       {"backend-selection:auto", "backend-filter-protocol-slug:ovpn",
        "backend-available-protocol-slug:wg"},
       kNoKeys,
       wireGuardProtocol(),
       R"({"protocol_slug":"wg","selection_mode":"auto"})"},
      {"region, region id only",
       {"backend-selection:auto", "backend-region-id:4"},
       kNoKeys,
       std::nullopt,
       R"({"selection_mode":"auto","region_id":4})"},
      {"region carrying a server slug",
       {"backend-selection:auto", "backend-server-slug:s1", "backend-region-slug:r"},
       kNoKeys,
       std::nullopt,
       R"({"selection_mode":"auto","server_slug":"s1"})"},
      {"server, auto, keys", kServerTags, kKeys, std::nullopt,
       R"({"selection_mode":"auto","server_slug":"de-1",)"
       R"("client_public_keys":{"wireguard":"WG-PUB","amneziawg":"AWG-PUB"}})"},
      {"server, offered WireGuard: manual with its one key", kServerTags, kKeys,
       wireGuardProtocol(),
       R"({"selection_mode":"manual","server_slug":"de-1","protocol_slug":"wg",)"
       R"("client_public_key":"WG-PUB"})"},
      {"server, protocol not offered: as for auto", kServerTags, kKeys,
       protocolOfType(VpnProtocol::trojan, "trojan", "trojan-1"),
       R"({"selection_mode":"auto","server_slug":"de-1",)"
       R"("client_public_keys":{"wireguard":"WG-PUB","amneziawg":"AWG-PUB"}})"},
      {"server, offered only by type: its own slug", kServerTags, kNoKeys,
       protocolOfType(VpnProtocol::vless, "VLESS", "vless-other"),
       R"({"selection_mode":"manual","server_slug":"de-1","protocol_slug":"vless-other"})"},
      {"server, offered by id without a slug", kServerTags, kKeys,
       wireGuardProtocol(std::nullopt, 3),
       R"({"selection_mode":"manual","server_slug":"de-1","protocol_id":3,)"
       R"("client_public_key":"WG-PUB"})"},
      {"server, non-WireGuard protocol: no key", kServerTags, kKeys,
       protocolOfType(VpnProtocol::vless, "vless", "vless-reality"),
       R"({"selection_mode":"manual","server_slug":"de-1","protocol_slug":"vless-reality"})"},
      {"server by id",
       {"backend-selection:manual", "backend-server-id:12"},
       kNoKeys,
       std::nullopt,
       R"({"selection_mode":"auto","server_id":12})"},
      {"the last tag of a key wins",
       {"backend-selection:manual", "backend-server-slug:old", "backend-server-slug:new"},
       kNoKeys,
       std::nullopt,
       R"({"selection_mode":"auto","server_slug":"new"})"},
      {"server id not a number, no slug: auto with the keys",
       {"backend-selection:manual", "backend-server-id:twelve"},
       kKeys,
       std::nullopt,
       R"({"selection_mode":"auto","client_public_keys":{"wireguard":"WG-PUB","amneziawg":"AWG-PUB"}})"},
      {"server ids read back in decimal only",
       {"backend-selection:manual", "backend-server-id:0x1F"},
       kNoKeys,
       std::nullopt,
       R"({"selection_mode":"auto"})"},
      {"imported profile",
       {"developer-import"},
       kNoKeys,
       std::nullopt,
       R"({"selection_mode":"auto"})"},
  };
  // The dump() text is compared rather than the Json values, so a member written in the wrong
  // order fails as well as a wrong value.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cp::selectionForProfile(profileTagged(c.tags), c.keys, c.preferred).dump(),
              c.selection);
  }
}

// A region's filter tags are written in a fixed order: region, server, server category, then
// protocol (id before slug), with selection_mode last. A filter-given mode moves to the front.
// Non-decimal ids are skipped, while -3 is kept. When no filter is usable, the location's own tags
// are used instead.
TEST(CatalogSelectionTest, ConnectFiltersOfARegion) {
  struct Case {
    const char* name;
    QStringList filterTags;
    const char* selection;
  };
  const Case cases[] = {
      {"region id only: mode last",
       {"backend-filter-region-id:4"},
       R"({"region_id":4,"selection_mode":"auto"})"},
      {"given mode comes first",
       {"backend-filter-selection-mode:manual", "backend-filter-region-id:4"},
       R"({"selection_mode":"manual","region_id":4})"},
      {"every filter in its order",
       {"backend-filter-protocol-slug:wg", "backend-filter-protocol-id:3",
        "backend-filter-server-category-slug:streaming", "backend-filter-server-category-id:8",
        "backend-filter-server-slug:s1", "backend-filter-server-id:2",
        "backend-filter-region-slug:eu", "backend-filter-region-id:4"},
       R"({"region_id":4,"region_slug":"eu","server_id":2,"server_slug":"s1",)"
       R"("server_category_id":8,"server_category_slug":"streaming","protocol_id":3,)"
       R"("protocol_slug":"wg","selection_mode":"auto"})"},
      {"an id that is not a number is left out",
       {"backend-filter-region-id:four", "backend-filter-region-slug:eu"},
       R"({"region_slug":"eu","selection_mode":"auto"})"},
      {"a hexadecimal id is not a decimal one",
       {"backend-filter-region-id:0x4", "backend-filter-protocol-id:-3"},
       R"({"protocol_id":-3,"selection_mode":"auto"})"},
      {"only unusable filters: the location itself",
       {"backend-filter-server-id:x", "backend-region-slug:eu-west"},
       R"({"selection_mode":"auto","region_slug":"eu-west"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from an auto region with no location tags of its own except where a case
    // adds one. The trailing "auto" therefore comes from the profile's backend-selection tag.
    QStringList tags = {"backend", "backend-selection:auto"};
    tags += c.filterTags;
    EXPECT_EQ(cp::selectionForProfile(profileTagged(tags), kNoKeys, std::nullopt).dump(),
              c.selection);
  }
}

// The key follows the protocol type, compared without regard to case. An `amneziawg` type takes
// that key or none. A `wireguard` type takes its own key and falls back to the `amneziawg` one.
// Any other type of the WireGuard family takes the `wireguard` key.
TEST(CatalogSelectionTest, PreferredKeyFollowsTheProtocolType) {
  struct Case {
    const char* name;
    ControlPlaneProtocol protocol;
    Json keys;
    const char* selection;
  };
  // Offering slug "p" makes each protocolOfType(..., "p") below count as offered, so each case
  // reaches the manual branch.
  const QStringList tags = {"backend-selection:manual", "backend-server-slug:de-1",
                            "backend-available-protocol-slug:p"};
  const Case cases[] = {
      {"amneziawg", protocolOfType(VpnProtocol::wireGuard, "AmneziaWG", "p"), kKeys,
       R"({"selection_mode":"manual","server_slug":"de-1","protocol_slug":"p",)"
       R"("client_public_key":"AWG-PUB"})"},
      {"amneziawg without its key", protocolOfType(VpnProtocol::wireGuard, "amneziawg", "p"),
       Json::parse(R"({"wireguard": "WG-PUB"})"),
       R"({"selection_mode":"manual","server_slug":"de-1","protocol_slug":"p"})"},
      {"wireguard falls back to the amneziawg key",
       protocolOfType(VpnProtocol::wireGuard, "wireguard", "p"),
       Json::parse(R"({"amneziawg": "AWG-PUB"})"),
       R"({"selection_mode":"manual","server_slug":"de-1","protocol_slug":"p",)"
       R"("client_public_key":"AWG-PUB"})"},
      {"WireGuard family under another type", protocolOfType(VpnProtocol::wireGuard, "wg-x", "p"),
       kKeys,
       R"({"selection_mode":"manual","server_slug":"de-1","protocol_slug":"p",)"
       R"("client_public_key":"WG-PUB"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cp::selectionForProfile(profileTagged(tags), c.keys, c.protocol).dump(), c.selection);
  }
}

// A round trip: the tags written by profilesFromSummary must be read back by selectionForProfile
// into the same selection a hand-tagged profile gives.
TEST(CatalogSelectionTest, SelectionOfAMappedExactServer) {
  // The mapper's own tags read back: the exact server of the fixture with its offered WireGuard.
  const auto profiles = cp::profilesFromSummary(catalog_test::loadFixture("access_summary.json"));
  const auto it = std::find_if(profiles.begin(), profiles.end(), [](const VpnProfile& p) {
    return p.id() == "backend-server-de-fra-2";
  });
  // ASSERT rather than EXPECT, so a missing profile stops the test before the end iterator is
  // dereferenced.
  ASSERT_NE(it, profiles.end());
  EXPECT_EQ(cp::selectionForProfile(*it, kKeys, wireGuardProtocol()).dump(),
            R"({"selection_mode":"manual","server_slug":"de-fra-2","protocol_slug":"wg",)"
            R"("client_public_key":"WG-PUB"})");
  // The region's filters came from its connect_filters.
  const auto region = std::find_if(profiles.begin(), profiles.end(), [](const VpnProfile& p) {
    return p.id() == "backend-region-de-fra";
  });
  ASSERT_NE(region, profiles.end());
  // The region's filters give region_id and server_category_slug in filter order, with the mode
  // last.
  EXPECT_EQ(cp::selectionForProfile(*region, kNoKeys, std::nullopt).dump(),
            R"({"region_id":10,"server_category_slug":"streaming","selection_mode":"auto"})");
}

// Kept candidates are numbered from 1 among themselves. The second entry, which lacks a server
// reference, and the "junk" string are dropped, so the third entry gets index 2. Ids win over
// slugs when both are given, and ids sent as strings become numbers. The key is picked by
// protocol_type: none for vless.
TEST(CatalogFallbackCandidatesTest, CandidatesAreNumberedAmongThoseKept) {
  const Json response = Json::parse(R"({"data": {"selection": {"fallback_candidates": [
      {"server_id": 7, "server_slug": "de-7", "protocol_id": 3, "protocol_slug": "wg",
       "protocol_type": "WireGuard", "server_name": "Berlin 7", "protocol_name": "WireGuard"},
      {"protocol_id": 3},
      {"server_slug": "nl-2", "protocol_slug": "awg", "protocol_type": "AmneziaWG"},
      {"server_id": "9", "protocol_id": "5", "protocol_type": "vless"},
      "junk"]}}})");
  // With keys passed, each candidate whose type takes a key gets it as client_public_key.
  const auto candidates = cp::fallbackCandidatesFromProfile(response, kKeys);
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0].index(), 1);
  EXPECT_EQ(candidates[0].selection().dump(),
            R"({"selection_mode":"manual","server_id":7,"protocol_id":3,)"
            R"("client_public_key":"WG-PUB"})");
  // The label uses server_name and protocol_name when both are present. Otherwise it uses the
  // slugs or ids, as the next two candidates show.
  EXPECT_EQ(candidates[0].label(), "Berlin 7 / WireGuard");
  // raw() is the candidate object exactly as it stood in the answer.
  EXPECT_EQ(candidates[0].raw(),
            response.at("data").at("selection").at("fallback_candidates").at(0));
  EXPECT_EQ(candidates[1].index(), 2);
  EXPECT_EQ(candidates[1].selection().dump(),
            R"({"selection_mode":"manual","server_slug":"nl-2","protocol_slug":"awg",)"
            R"("client_public_key":"AWG-PUB"})");
  EXPECT_EQ(candidates[1].label(), "nl-2 / awg");
  EXPECT_EQ(candidates[2].index(), 3);
  EXPECT_EQ(candidates[2].selection().dump(),
            R"({"selection_mode":"manual","server_id":9,"protocol_id":5})");
  EXPECT_EQ(candidates[2].label(), "9 / 5");
}

// The list under data.selection is used whenever it is an array, even an empty one. When it is
// null or absent, the list beside it is read instead. An answer without a "data" wrapper is read
// at its top level. A candidate needs both a server and a protocol reference.
TEST(CatalogFallbackCandidatesTest, WhereTheCandidatesAreTakenFrom) {
  struct Case {
    const char* name;
    const char* response;
    std::vector<QString> labels;
  };
  const Case cases[] = {
      {"empty list under the selection is final",
       R"({"data": {"selection": {"fallback_candidates": []},
           "fallback_candidates": [{"server_id": 1, "protocol_id": 2}]}})",
       {}},
      {"null under the selection: the data list",
       R"({"selection": {"fallback_candidates": null},
           "fallback_candidates": [{"server_id": 1, "protocol_id": 2}]})",
       {"1 / 2"}},
      {"no member under the selection: the data list",
       R"({"data": {"selection": {"mode": "auto"},
           "fallback_candidates": [{"server_slug": "a", "protocol_slug": "b"}]}})",
       {"a / b"}},
      {"candidates without a server or protocol reference are skipped",
       R"({"fallback_candidates": [{"server_id": 1}, {"protocol_id": 2}, {"server_name": "x"}]})",
       {}},
      {"nothing", R"({})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QString> labels;
    // Called without keys, so only the candidates and their labels matter here.
    for (const auto& candidate : cp::fallbackCandidatesFromProfile(Json::parse(c.response))) {
      labels.push_back(candidate.label());
    }
    EXPECT_EQ(labels, c.labels);
  }
}

// Even a `wireguard` type gets no client_public_key when no keys are passed, and no empty member
// is written in its place.
TEST(CatalogFallbackCandidatesTest, WithoutKeysNoKeyIsAdded) {
  const auto candidates = cp::fallbackCandidatesFromProfile(Json::parse(
      R"({"fallback_candidates": [{"server_id": 1, "protocol_id": 2, "protocol_type": "wireguard"}]})"));
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].selection().dump(),
            R"({"selection_mode":"manual","server_id":1,"protocol_id":2})");
}

}  // namespace
