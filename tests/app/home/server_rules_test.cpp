// Location list rules over values: which profiles connect and the catalog summary of log lines.
#include "app/home/server_rules.h"

#include <gtest/gtest.h>

#include "common/json.h"

using namespace home;

namespace {

VpnProfile profile(QString id, QStringList tags, QString rawConfig = {}) {
  return VpnProfile(std::move(id), "Name", VpnProtocol::wireGuard, "Germany", "Berlin", "",
                    std::move(rawConfig), std::move(tags), false, {});
}

// Builds `regions` profiles tagged as regions and `exactServers` tagged as servers, all also
// tagged "backend", plus `protocols` WireGuard protocol entries. For example, catalogOf(2, 3, 4)
// gives r0, r1, s0, s1, s2 and four protocols, which the label reads as "2 locations, 3 exact
// nodes, 4 protocols".
ControlPlaneCatalog catalogOf(int regions, int exactServers, int protocols) {
  std::vector<VpnProfile> profiles;
  for (int i = 0; i < regions; ++i) {
    profiles.push_back(
        profile(QStringLiteral("r%1").arg(i), {"backend", "backend-location-kind:region"}));
  }
  for (int i = 0; i < exactServers; ++i) {
    profiles.push_back(
        profile(QStringLiteral("s%1").arg(i), {"backend", "backend-location-kind:server"}));
  }
  std::vector<ControlPlaneProtocol> list;
  for (int i = 0; i < protocols; ++i) {
    // Protocol entries differ only in the index passed fourth, so several entries with the same
    // name still each count toward the protocol total.
    list.emplace_back(VpnProtocol::wireGuard, "WireGuard", nullptr, i, std::nullopt, "wireguard");
  }
  return ControlPlaneCatalog(std::move(profiles), std::move(list), Json::object(), "Free plan",
                             Json::object(), {}, false, Json::object());
}

}  // namespace

TEST(CatalogSummaryLabelTest, CountsLocationsExactNodesAndProtocols) {
  struct Case {
    const char* name;
    ControlPlaneCatalog catalog;
    QString label;
  };
  // "not singularised" pins that a count of one keeps the plural word. An empty catalog drops the
  // exact-node part, as zero exact servers does.
  const Case cases[] = {
      {"with exact servers", catalogOf(2, 3, 4), "2 locations, 3 exact nodes, 4 protocols"},
      {"without exact servers", catalogOf(2, 0, 4), "2 locations, 4 protocols"},
      {"not singularised", catalogOf(1, 1, 1), "1 locations, 1 exact nodes, 1 protocols"},
      {"empty catalog", ControlPlaneCatalog::empty(), "0 locations, 0 protocols"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(catalogSummaryLabel(c.catalog), c.label);
  }
  // A profile without a kind tag counts as a location; a near-miss tag is not an exact node.
  const ControlPlaneCatalog odd(
      {profile("a", {"backend"}), profile("b", {"backend-location-kind:servers"})}, {},
      Json::object(), "", Json::object(), {}, false, Json::object());
  EXPECT_EQ(catalogSummaryLabel(odd), QStringLiteral("2 locations, 0 protocols"));
}

TEST(CanConnectProfileTest, ByConfigurationOrBackendTag) {
  struct Case {
    const char* name;
    VpnProfile profile;
    bool canConnect;
  };
  // Any non-blank raw configuration makes a profile connectable, and blank text does not. Without
  // configuration, only the exact tag "backend" makes it connectable, so "backend-issued",
  // "backend:x" and "developer-import" do not.
  const Case cases[] = {
      {"configuration", profile("a", {}, "[Interface]\nPrivateKey = x"), true},
      {"white space only", profile("b", {}, " \n\t"), false},
      {"backend tag", profile("c", {"backend"}), true},
      {"backend-like tags only", profile("d", {"backend-issued", "backend:x"}), false},
      {"imported without configuration", profile("e", {"developer-import"}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(canConnectProfile(c.profile), c.canConnect);
  }
}

namespace {

// The given profiles are passed as the imported list, with an empty catalog and a health predicate
// that always answers false. The tests using this helper look only at ids and order.
std::vector<VpnServer> serversOf(std::initializer_list<VpnProfile> profiles) {
  return mergeServers(profiles, {}, [](const VpnProfile&) { return false; });
}

}  // namespace

TEST(MergeServersTest, ImportedFirstCatalogWithoutDuplicateIdsAndStartingHealth) {
  const std::vector<VpnProfile> imported = {
      profile("manual", {}, "[Interface]\nPrivateKey = x"),
      profile("empty", {"developer-import"}),
      profile("shared", {}, "vless://x"),
  };
  const std::vector<VpnProfile> catalog = {
      profile("de", {"backend"}),
      profile("shared", {"backend"}),
      profile("fr", {"backend", "pingable"}),
  };
  // The predicate marks "manual", by its id, and "fr", by its tag. Those are exactly the servers
  // expected to start as checking below.
  const auto servers = mergeServers(imported, catalog, [](const VpnProfile& p) {
    return p.id() == "manual" || p.tags().contains("pingable");
  });
  // Imported profiles come first in their own order, then catalog ones. The catalog's "shared" is
  // left out because an imported profile already holds that id, so six inputs give five servers.
  EXPECT_EQ(serverIds(servers), QStringList({"manual", "empty", "shared", "de", "fr"}));
  std::vector<ServerHealthStatus> health;
  for (const auto& server : servers) {
    health.push_back(server.healthStatus());
    // No server starts with a latency, whatever its health.
    EXPECT_FALSE(server.latencyMs().has_value());
  }
  EXPECT_EQ(health, (std::vector{ServerHealthStatus::checking, ServerHealthStatus::noConfig,
                                 ServerHealthStatus::ready, ServerHealthStatus::ready,
                                 ServerHealthStatus::checking}));
  // The imported one of the shared id is listed.
  EXPECT_EQ(servers[2].profile().rawConfig(), QStringLiteral("vless://x"));
  // Empty inputs give an empty list even when the predicate accepts everything.
  EXPECT_TRUE(mergeServers({}, {}, [](const VpnProfile&) { return true; }).empty());
}

TEST(FirstAvailableServerIdTest, CandidatesThenFirstServer) {
  const auto servers = serversOf({profile("a", {"backend"}), profile("b", {"backend"})});
  struct Case {
    const char* name;
    std::vector<std::optional<QString>> candidates;
    QString id;
  };
  // Candidates are tried in order, skipping nullopt and ids not listed, so "b" wins although "a"
  // comes later. "auto" and empty text never match, and with no match the first server, "a", is
  // returned.
  const Case cases[] = {
      {"first listed candidate", {std::nullopt, "missing", "b", "a"}, "b"},
      {"auto never names a server", {"auto"}, "a"},
      {"no candidates", {}, "a"},
      {"empty text", {""}, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(firstAvailableServerId(servers, c.candidates), c.id);
  }
  // With no servers the answer is an empty QString, even when a candidate is named.
  EXPECT_EQ(firstAvailableServerId({}, {"a"}), QString());
}

TEST(AutoAndActiveServerTest, RecommendedThenFirst) {
  const auto servers = serversOf({profile("region-de", {"backend"}), profile("12", {"backend"}),
                                  profile("region-fr", {"backend"})});
  struct Case {
    const char* name;
    QString selection;
    std::optional<QString> recommended;
    std::optional<QString> active;
  };
  // Under "auto", the recommendation counts only if it equals a listed id exactly; "12 " with its
  // trailing space falls back to the first server. A concrete selection resolves only to a listed
  // server, and an unlisted or empty one gives no server at all rather than a fallback.
  const Case cases[] = {
      {"auto, recommended listed", "auto", "region-fr", "region-fr"},
      {"auto, recommended id only matches exactly", "auto", "12 ", "region-de"},
      {"auto, no recommendation", "auto", std::nullopt, "region-de"},
      {"a listed choice", "12", "region-fr", "12"},
      {"a choice not listed", "gone", "region-fr", std::nullopt},
      {"nothing chosen", "", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto active = resolveActiveServer(servers, c.selection, c.recommended);
    ASSERT_EQ(active.has_value(), c.active.has_value());
    if (active) {
      EXPECT_EQ(active->profile().id(), *c.active);
    }
  }
  // With no servers, auto selection gives nothing even when a recommendation is given.
  EXPECT_FALSE(autoSelectedServer({}, "region-fr").has_value());
}

// What becomes of the selection when a catalog arrives. A saved choice that the new list still
// holds, and can connect to, is kept.
TEST(SelectionAfterCatalogTest, KeepsConnectableChoiceElseFirstCatalogLocation) {
  // Two imported profiles, the first with neither configuration nor backend tag and so
  // unconnectable, followed by two catalog locations.
  const auto servers = serversOf({profile("imported-empty", {"developer-import"}),
                                  profile("imported", {}, "vless://x"), profile("de", {"backend"}),
                                  profile("fr", {"backend"})});
  struct Case {
    const char* name;
    QString selection;
    std::optional<QString> firstCatalogId;
    QString next;
  };
  // Without a catalog id, an unconnectable listed choice is kept. A choice that is gone, however,
  // falls back to the first listed server, even though that server cannot connect.
  const Case cases[] = {
      {"auto stays", "auto", "de", "auto"},
      {"auto stays with no list", "auto", std::nullopt, "auto"},
      {"catalog choice still listed", "fr", "de", "fr"},
      {"imported connectable choice", "imported", "de", "imported"},
      {"choice gone: first catalog location", "gone", "de", "de"},
      {"nothing chosen: first catalog location", "", "de", "de"},
      {"unconnectable choice: first catalog location", "imported-empty", "de", "de"},
      {"unconnectable choice, no catalog: kept", "imported-empty", std::nullopt, "imported-empty"},
      {"choice gone, no catalog: first location", "gone", std::nullopt, "imported-empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(selectionAfterCatalog(c.selection, servers, c.firstCatalogId), c.next);
  }
  // An empty server list with no catalog id yields an empty selection, even for "de".
  EXPECT_EQ(selectionAfterCatalog("de", {}, std::nullopt), QString());
}
