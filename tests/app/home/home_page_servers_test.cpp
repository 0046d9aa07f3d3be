// The location list and the selection on a scripted backend: catalog refreshes with the stored
// catalog first, the selection that survives them, the security policy, and the user's picks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "controller_harness.h"

using namespace controller_harness;
using ::testing::Contains;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

namespace {

// A summary with the given regions (slug and name each) and one protocol.
QByteArray summaryWithRegions(std::initializer_list<std::pair<const char*, const char*>> regions,
                              Json extra = Json::object()) {
  Json data = {
      {"plan", {{"display_name", "free"}}},
      {"protocols",
       {{{"id", 3}, {"slug", "wg"}, {"name", "WireGuard"}, {"protocol_type", "wireguard"}}}},
      {"regions", Json::array()}};
  int id = 10;
  for (const auto& [slug, name] : regions) {
    data["regions"].push_back(
        {{"id", id++}, {"slug", slug}, {"name", name}, {"country_code", "de"}});
  }
  for (auto& [key, value] : extra.items()) data[key] = value;
  return QByteArray::fromStdString(Json{{"data", data}}.dump());
}

QStringList serverIdsOf(const Harness& h) {
  QStringList ids;
  for (const auto& server : h.page.state().servers.servers) ids.append(server.profile().id());
  return ids;
}

std::optional<QString> storedSelection(const Harness& h) {
  return h.prefs.getString(QStringLiteral("marlunevpn.selected_profile_id"));
}

}  // namespace

TEST(HomePageServersTest, FirstCatalogLocationChosenAndSavedWhenNothingIsSelected) {
  Harness h;
  h.warm();
  h.answerSummary(
      summaryWithRegions({{"de-fra", "Frankfurt"}, {"nl-ams", "Amsterdam"}, {"fr-par", "Paris"}}));
  const auto service = h.startService();

  h.drive(h.page.refreshBackendCatalog(service));

  const QStringList ids = serverIdsOf(h);
  ASSERT_EQ(ids.size(), 3);
  EXPECT_EQ(h.page.state().servers.selectedProfileId, ids[0]);
  EXPECT_EQ(storedSelection(h), ids[0]);
  EXPECT_EQ(h.page.state().account.accessLabel, QStringLiteral("Free plan"));
  EXPECT_EQ(h.page.state().servers.catalogProtocols.size(), 1u);
  EXPECT_THAT(h.logLines(), Contains("info: Refreshing Marlune catalog."));
  EXPECT_THAT(h.logLines(), Contains("info: Catalog loaded: 3 locations, 1 protocols."));
  EXPECT_THAT(h.logLines(), Contains("debug: Catalog applied to UI state."));
}
