// Location list rules over values: which profiles connect and the catalog summary of log lines.
#include "app/home/server_rules.h"

#include <gtest/gtest.h>

using namespace home;

namespace {

VpnProfile profile(QString id, QStringList tags, QString rawConfig = {}) {
  return VpnProfile(std::move(id), "Name", VpnProtocol::wireGuard, "Germany", "Berlin", "",
                    std::move(rawConfig), std::move(tags), false, {});
}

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
