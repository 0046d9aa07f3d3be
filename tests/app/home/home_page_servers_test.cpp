// The location list and the selection on a scripted backend: catalog refreshes with the stored
// catalog first, the selection that survives them, the security policy, and the user's picks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <map>

#include "controller_harness.h"

using namespace controller_harness;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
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

TEST(HomePageServersTest, ChosenLocationAndAutoSurviveARefresh) {
  Harness h;
  h.warm();
  h.answerSummary(summaryWithRegions({{"de-fra", "Frankfurt"}, {"nl-ams", "Amsterdam"}}));
  const auto service = h.startService();
  h.drive(h.page.refreshBackendCatalog(service));
  const QString amsterdam = serverIdsOf(h)[1];

  h.page.selectServer(amsterdam);
  EXPECT_EQ(storedSelection(h), amsterdam);
  // The new catalog lists it elsewhere, with a new first location.
  h.answerSummary(
      summaryWithRegions({{"fr-par", "Paris"}, {"de-fra", "Frankfurt"}, {"nl-ams", "Amsterdam"}}));
  h.drive(h.page.refreshBackendCatalog(service));
  EXPECT_EQ(h.page.state().servers.selectedProfileId, amsterdam);
  EXPECT_EQ(storedSelection(h), amsterdam);

  h.page.selectAutoLocation();
  EXPECT_THAT(h.messages, ElementsAre("Auto selected Paris."));
  h.drive(h.page.refreshBackendCatalog(service));
  EXPECT_EQ(h.page.state().servers.selectedProfileId, QStringLiteral("auto"));
  EXPECT_EQ(storedSelection(h), QStringLiteral("auto"));
}

TEST(HomePageServersTest, ChoiceGoneOrUnconnectableIsReplacedByTheFirstCatalogLocation) {
  Harness h;
  h.warm();
  h.answerSummary(summaryWithRegions({{"de-fra", "Frankfurt"}, {"nl-ams", "Amsterdam"}}));
  const auto service = h.startService();
  h.drive(h.page.refreshBackendCatalog(service));
  h.page.selectServer(serverIdsOf(h)[1]);

  h.answerSummary(summaryWithRegions({{"fr-par", "Paris"}, {"de-fra", "Frankfurt"}}));
  h.drive(h.page.refreshBackendCatalog(service));
  EXPECT_EQ(h.page.state().servers.selectedProfileId, serverIdsOf(h)[0]);

  // An imported profile without configuration cannot connect: the catalog's first wins.
  const VpnProfile empty("imported-1", "Home", VpnProtocol::wireGuard, "Germany", "Berlin", "", "",
                         {"developer-import"}, false, {});
  h.page.arrange([&](ScenarioPage::Arrangement& s) {
    s.servers.importedProfiles = {empty};
    s.servers.selectedProfileId = empty.id();
  });
  h.drive(h.page.refreshBackendCatalog(service));
  EXPECT_EQ(serverIdsOf(h)[0], QStringLiteral("imported-1"));
  EXPECT_EQ(h.page.state().servers.servers[0].healthStatus(), ServerHealthStatus::noConfig);
  EXPECT_EQ(h.page.state().servers.selectedProfileId, serverIdsOf(h)[1]);
}

TEST(HomePageServersTest, StoredCatalogUpdatesTheListButNotTheAccessLabel) {
  Harness h;
  h.warm();
  ControlPlaneStore store(h.prefs, h.secure, h.time);
  runSync(store.saveAccessSummary(Json::parse(
      summaryWithRegions({{"de-fra", "Frankfurt"}}, {{"plan", {{"display_name", "pro"}}}})
          .toStdString())));
  h.http.on(kBase + "/access/summary",
            FakeReply::json(200, summaryWithRegions({{"de-fra", "Frankfurt"}, {"nl-ams", "Ams"}}))
                .after(5s));
  const auto service = h.startService();

  auto refresh = h.page.refreshBackendCatalog(service);
  h.time.advance(1s);
  EXPECT_EQ(serverIdsOf(h).size(), 1);
  EXPECT_EQ(h.page.state().account.accessLabel, QStringLiteral("Checking access"));
  EXPECT_THAT(h.logLines(),
              Contains("debug: Showing stored Marlune catalog while refreshing: 1 locations, "
                       "1 protocols."));

  h.drive(std::move(refresh));
  EXPECT_EQ(serverIdsOf(h).size(), 2);
  EXPECT_EQ(h.page.state().account.accessLabel, QStringLiteral("Free plan"));
}

// Refreshes overlap (start-up and a resume, say): whichever answers last, the list shows the
// newer refresh's catalog and the store keeps it; the older answer is dropped.
TEST(HomePageServersTest, AnOlderRefreshThatAnswersLateIsNeitherShownNorStored) {
  const QByteArray paris = summaryWithRegions({{"fr-par", "Paris"}});
  struct Case {
    const char* name;
    FakeReply older;
    std::chrono::seconds newerAnswersAfter;
  };
  const Case cases[] = {
      {"the older answers after the newer finished", FakeReply::json(200, paris).after(5s), 1s},
      {"the older answers while the newer waits", FakeReply::json(200, paris).after(1s), 5s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.warm();
    h.http.onSequence(kBase + "/access/summary",
                      {c.older, FakeReply::json(200, summaryWithRegions({{"de-fra", "Frankfurt"},
                                                                         {"nl-ams", "Amsterdam"}}))
                                    .after(c.newerAnswersAfter)});
    const auto service = h.startService();

    auto older = h.page.refreshBackendCatalog(service);
    auto newer = h.page.refreshBackendCatalog(service);
    h.time.advance(1s);
    EXPECT_THAT(serverIdsOf(h), Not(Contains("backend-region-fr-par")));
    h.drive(std::move(newer));
    h.time.advance(10s);

    EXPECT_NE(driveOnVirtualTimeError(h.time, std::move(older)), nullptr);
    EXPECT_THAT(serverIdsOf(h), ElementsAre("backend-region-de-fra", "backend-region-nl-ams"));
    ControlPlaneStore store(h.prefs, h.secure, h.time);
    const auto stored = runSync(store.accessSummary());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value("regions", Json::array()).size(), 2u);
    EXPECT_THAT(h.logLines(), Contains("debug: Dropping the catalog of a superseded refresh; a "
                                       "newer refresh has started."));
    h.windDown();
  }
}

// An older refresh's answer holds no catalog and comes while a newer refresh waits: the newer
// refresh's list is shown without the error the older answer would have set.
TEST(HomePageServersTest, AnOlderRefreshsEmptyAnswerSetsNoErrorOverTheNewerList) {
  Harness h;
  h.warm();
  h.http.onSequence(kBase + "/access/summary",
                    {FakeReply::json(200, R"({"data":null})").after(1s),
                     FakeReply::json(200, summaryWithRegions({{"de-fra", "Frankfurt"}})).after(5s)});
  const auto service = h.startService();

  auto older = h.page.refreshBackendCatalog(service);
  auto newer = h.page.refreshBackendCatalog(service);
  h.drive(std::move(newer));

  EXPECT_NE(driveOnVirtualTimeError(h.time, std::move(older)), nullptr);
  EXPECT_THAT(serverIdsOf(h), ElementsAre("backend-region-de-fra"));
  EXPECT_EQ(h.page.state().servers.catalogError, std::nullopt);
  h.windDown();
}

// A summary with regions, exact servers, protocols and a recommendation.
Json catalogFixture() {
  QFile file(QStringLiteral(MARLUNE_TEST_DATA_DIR "/catalog/access_summary.json"));
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("missing catalog fixture");
  return Json::parse(file.readAll().toStdString());
}

// At a warm start the stored list comes from the index kept beside the summary: the same list,
// in content and order, with the same protocols and Auto, as the whole summary gives.
TEST(HomePageServersTest, StoredListFromTheIndexIsTheListTheWholeSummaryGives) {
  std::map<bool, HomeState> shown;
  for (const bool indexDamaged : {false, true}) {
    SCOPED_TRACE(indexDamaged ? "from the summary" : "from the index");
    Harness h;
    h.warm();
    ControlPlaneStore store(h.prefs, h.secure, h.time);
    runSync(store.saveAccessSummary(catalogFixture()));
    if (indexDamaged) {
      h.prefs.preloadDocument(QStringLiteral("marlunevpn.access_summary_index"), "{\"version\"");
    }
    h.http.on(kBase + "/access/summary", FakeReply::json(503, "{}").after(5s));
    const auto service = h.startService();

    auto refresh = h.page.refreshBackendCatalog(service);
    h.time.advance(1s);
    shown.emplace(indexDamaged, h.page.state());
    h.drive(std::move(refresh));
  }
  const auto& indexed = shown.at(false).servers;
  const auto& whole = shown.at(true).servers;
  ASSERT_EQ(whole.servers.size(), 6u);
  ASSERT_EQ(indexed.servers.size(), whole.servers.size());
  for (std::size_t i = 0; i < whole.servers.size(); ++i) {
    EXPECT_EQ(indexed.servers[i].profile(), whole.servers[i].profile());
    EXPECT_EQ(indexed.servers[i].healthStatus(), whole.servers[i].healthStatus());
  }
  EXPECT_EQ(indexed.recommendedServerId, whole.recommendedServerId);
  EXPECT_EQ(indexed.selectedProfileId, whole.selectedProfileId);
  EXPECT_EQ(indexed.catalogProtocols.size(), whole.catalogProtocols.size());
  EXPECT_EQ(indexed.catalogDnsProfiles.size(), whole.catalogDnsProfiles.size());
  EXPECT_EQ(shown.at(false).account.policyLabel, shown.at(true).account.policyLabel);
}

TEST(HomePageServersTest, FailedLoadShowsTheEmptyCatalog) {
  Harness h;
  h.warm();
  const auto service = h.startService();
  h.secure.failWith(QStringLiteral("Secure storage is unavailable."));

  h.drive(h.page.refreshBackendCatalog(service));

  const QStringList lines = h.logLines();
  const auto failed =
      lines.indexOf("error: Catalog refresh failed: Secure storage is unavailable.");
  ASSERT_GE(failed, 0) << lines.join(u'\n').toStdString();
  EXPECT_EQ(lines.indexOf("info: Catalog loaded: 0 locations, 0 protocols."), failed + 1);
  EXPECT_EQ(h.page.state().account.accessLabel, QStringLiteral("Access unavailable"));
  EXPECT_TRUE(h.page.state().servers.servers.empty());
  EXPECT_EQ(h.page.state().servers.selectedProfileId, QString());
  // The empty state names the error until a load goes through.
  EXPECT_EQ(h.page.state().servers.catalogError,
            std::optional<QString>(QStringLiteral("Secure storage is unavailable.")));
  h.secure.failWith(std::nullopt);
  h.answerSummary(summaryWithRegions({{"de-fra", "Frankfurt"}}));
  h.drive(h.page.refreshBackendCatalog(service));
  EXPECT_EQ(h.page.state().servers.catalogError, std::nullopt);
  EXPECT_EQ(serverIdsOf(h).size(), 1);
}

// A keychain that holds nothing yet and takes nothing (locked, its unlock prompt dismissed):
// the service answers the guest it could not keep with an empty catalog, and the empty state
// says why until a later try goes through.
TEST(HomePageServersTest, AKeychainThatWillNotKeepTheGuestIsShownUntilAResumeLoadsTheCatalog) {
  Harness h;
  runSync(ControlPlaneStore(h.prefs, h.secure, h.time).saveApiBaseUris({QUrl(kBase)}, {}));
  h.http.on(kBase + "/guest/bootstrap",
            FakeReply::json(201, R"({"data":{"credential":{"token":"guest-1"}}})"));
  h.secure.failChangesWith(QStringLiteral("The system keychain is locked."));
  const auto service = h.startService();

  h.drive(h.page.refreshBackendCatalog(service));
  EXPECT_TRUE(h.page.state().servers.servers.empty());
  EXPECT_EQ(h.page.state().servers.catalogError,
            std::optional<QString>(QStringLiteral("The system keychain is locked.")));

  // Unlocked meanwhile: coming back to the app tries again.
  h.secure.failChangesWith(std::nullopt);
  h.answerSummary(summaryWithRegions({{"de-fra", "Frankfurt"}}));
  h.page.didChangeAppLifecycleState(HomePageState::AppLifecycleState::resumed);
  h.time.advance(1s);
  EXPECT_EQ(serverIdsOf(h).size(), 1);
  EXPECT_EQ(h.page.state().servers.catalogError, std::nullopt);
  // The resume's public-IP lookup finds no echo and ends.
  h.time.advance(60s);
}

// An answer that holds no catalog is a failed load: the stored catalog stays on show (stale),
// the error is set so the empty list says why and a resume tries again, and a good load
// clears it.
TEST(HomePageServersTest, AnAnswerWithoutACatalogSetsTheCatalogErrorAndKeepsTheStoredList) {
  const QString kNoCatalog = QStringLiteral("The server sent no location list. Try again later.");
  for (const bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "with a stored catalog" : "with nothing stored");
    Harness h;
    h.warm();
    if (stored) {
      runSync(ControlPlaneStore(h.prefs, h.secure, h.time)
                  .saveAccessSummary(Json::parse(
                      summaryWithRegions({{"de-fra", "Frankfurt"}}).toStdString())));
    }
    h.answerSummary(R"({"data":null})");
    const auto service = h.startService();

    h.drive(h.page.refreshBackendCatalog(service));
    EXPECT_EQ(serverIdsOf(h).size(), stored ? 1 : 0);
    EXPECT_EQ(h.page.state().servers.catalogError, std::optional<QString>(kNoCatalog));

    h.answerSummary(summaryWithRegions({{"de-fra", "Frankfurt"}, {"nl-ams", "Amsterdam"}}));
    h.drive(h.page.refreshBackendCatalog(service));
    EXPECT_EQ(serverIdsOf(h).size(), 2);
    EXPECT_EQ(h.page.state().servers.catalogError, std::nullopt);
  }
}

// A rejected guest whose re-bootstrap fails gives the empty catalog: shown, but the chosen
// location stays stored and wins again with the next catalog that lists it.
TEST(HomePageServersTest, AnEmptyCatalogLeavesTheStoredChoiceForTheNextCatalog) {
  Harness h;
  h.warm();
  const QByteArray regions = summaryWithRegions({{"de-fra", "Frankfurt"}, {"nl-ams", "Amsterdam"}});
  h.http.onSequence(kBase + "/access/summary",
                    {FakeReply::json(200, regions), FakeReply::json(401, R"({"message":"no"})"),
                     FakeReply::json(200, regions)});
  h.http.onSequence(kBase + "/guest/bootstrap",
                    {FakeReply::json(503, R"({"message":"busy"})"),
                     FakeReply::json(201, R"({"data":{"credential":{"token":"guest-2"}}})")});
  const auto service = h.startService();
  h.drive(h.page.refreshBackendCatalog(service));
  const QString amsterdam = serverIdsOf(h)[1];
  h.page.selectServer(amsterdam);

  h.drive(h.page.refreshBackendCatalog(service));
  EXPECT_THAT(h.logLines(), Contains("info: Catalog loaded: 0 locations, 0 protocols."));
  EXPECT_TRUE(h.page.state().servers.servers.empty());
  EXPECT_EQ(h.page.state().servers.selectedProfileId, QString());
  EXPECT_EQ(storedSelection(h), amsterdam);

  h.drive(h.page.refreshBackendCatalog(service));
  ASSERT_EQ(serverIdsOf(h).size(), 2);
  EXPECT_EQ(h.page.state().servers.selectedProfileId, amsterdam);
  EXPECT_EQ(storedSelection(h), amsterdam);
}

// With imported profiles the empty catalog shows one of them; a pick made then is the choice.
TEST(HomePageServersTest, APickAfterAnEmptyCatalogIsTheChoiceTheNextCatalogJudges) {
  Harness h;
  h.warm();
  h.answerSummary(summaryWithRegions({{"de-fra", "Frankfurt"}, {"nl-ams", "Amsterdam"}}));
  const auto service = h.startService();
  const VpnProfile home("home", "Home", VpnProtocol::wireGuard, "Germany", "Berlin", "",
                        "[Interface]\nPrivateKey = x", {}, false, {});
  const VpnProfile office("office", "Office", VpnProtocol::wireGuard, "Germany", "Bonn", "",
                          "[Interface]\nPrivateKey = y", {}, false, {});
  h.page.arrange([&](ScenarioPage::Arrangement& s) {
    s.servers.importedProfiles = {home, office};
  });
  h.drive(h.page.refreshBackendCatalog(service));
  const QString amsterdam = serverIdsOf(h)[3];
  h.page.selectServer(amsterdam);

  h.page.applyBackendCatalog(ControlPlaneCatalog::empty());
  EXPECT_EQ(h.page.state().servers.selectedProfileId, QStringLiteral("home"));
  EXPECT_EQ(storedSelection(h), amsterdam);
  h.drive(h.page.refreshBackendCatalog(service));
  EXPECT_EQ(h.page.state().servers.selectedProfileId, amsterdam);

  h.page.applyBackendCatalog(ControlPlaneCatalog::empty());
  h.page.selectServer(QStringLiteral("office"));
  h.page.applyBackendCatalog(ControlPlaneCatalog::empty());
  h.drive(h.page.refreshBackendCatalog(service));
  EXPECT_EQ(h.page.state().servers.selectedProfileId, QStringLiteral("office"));
  EXPECT_EQ(storedSelection(h), QStringLiteral("office"));
}

TEST(HomePageServersTest, PolicyKillSwitchReachesTheEngine) {
  for (const bool lifecycle : {true, false}) {
    SCOPED_TRACE(lifecycle ? "engine with lifecycle" : "no lifecycle support");
    Harness h;
    h.warm();
    h.answerSummary(summaryWithRegions({{"de-fra", "Frankfurt"}},
                                       {{"security_policy", {{"kill_switch", true}}}}));
    h.page.arrangeStartupReport(PlatformCapabilities(lifecycle));
    const auto service = h.startService();

    h.drive(h.page.refreshBackendCatalog(service));
    h.time.flush();

    EXPECT_TRUE(h.page.state().preferences.killSwitch());
    EXPECT_EQ(h.page.state().account.policyLabel, QStringLiteral("Backend policy"));
    EXPECT_EQ(h.engine.calls().contains(QStringLiteral("setKillSwitch")), lifecycle);
    EXPECT_EQ(h.engine.killSwitch(), lifecycle);
    EXPECT_EQ(h.logged("info: Kill switch enabled. Traffic is blocked whenever the tunnel is not "
                       "carrying it."),
              lifecycle);
    EXPECT_EQ(h.prefs.getBool(QStringLiteral("marlunevpn.kill_switch")), true);
  }
}

TEST(HomePageServersTest, PolicyLabelsAndAnEmptyPolicy) {
  Harness h;
  h.page.arrange(
      [](ScenarioPage::Arrangement& s) { s.account.policyLabel = QStringLiteral("Old"); });
  struct Case {
    const char* name;
    Json policy;
    QString label;
  };
  const Case cases[] = {
      {"name", {{"name", "Strict"}, {"policy_name", "Other"}}, "Strict"},
      {"policy_name only", {{"policy_name", "Strict"}}, "Strict"},
      {"neither", {{"dns_leak_protection", true}}, "Backend policy"},
      {"empty", Json::object(), "Local policy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.page.applyBackendCatalog(
        ControlPlaneCatalog({}, {}, Json::object(), "Guest", c.policy, {}, false, Json::object()));
    EXPECT_EQ(h.page.state().account.policyLabel, c.label);
  }
  // The empty policy left the preferences as the last policy set them.
  EXPECT_TRUE(h.page.state().preferences.dnsLeakProtection());
}

TEST(HomePageServersTest, PickingALocation) {
  Harness h;
  const VpnProfile manual("manual", "Manual", VpnProtocol::wireGuard, "Germany", "Berlin", "",
                          "[Interface]\nPrivateKey = x", {}, false, {});
  const VpnProfile empty("empty", "Empty", VpnProtocol::wireGuard, "France", "Lyon", "", "",
                         {"developer-import"}, false, {});
  h.page.applyBackendCatalog(ControlPlaneCatalog::empty());
  h.page.arrange([&](ScenarioPage::Arrangement& s) {
    s.servers.servers = {VpnServer(manual, std::nullopt, ServerHealthStatus::ready),
                         VpnServer(empty, std::nullopt, ServerHealthStatus::noConfig)};
    s.panels.serverPageOpen = true;
  });
  h.page.arrangeUnreachableConnection([](HomeState::Connection& c) {
    c.connectionState = ConnectionStateType::error;
    c.sessionSeconds = 42;
    c.publicIp = QStringLiteral("203.0.113.7");
  });

  h.page.selectServer(QStringLiteral("not-listed"));
  EXPECT_EQ(h.page.state().connection.connectionState, ConnectionStateType::error);

  h.page.selectServer(QStringLiteral("manual"));
  const auto& state = h.page.state();
  EXPECT_EQ(state.servers.selectedProfileId, QStringLiteral("manual"));
  EXPECT_EQ(state.connection.connectionState, ConnectionStateType::disconnected);
  EXPECT_EQ(state.connection.sessionSeconds, 0);
  EXPECT_FALSE(state.connection.publicIp.has_value());
  EXPECT_FALSE(state.panels.serverPageOpen);
  EXPECT_TRUE(h.messages.isEmpty());

  // While connected a pick only moves the selection. The running tunnel's location is not
  // known here, so the pick is also said to apply at the next connect.
  h.page.arrangeUnreachableConnection([](HomeState::Connection& c) {
    c.connectionState = ConnectionStateType::connected;
    c.publicIp = QStringLiteral("198.51.100.1");
  });
  h.page.selectServer(QStringLiteral("empty"));
  EXPECT_EQ(state.servers.selectedProfileId, QStringLiteral("empty"));
  EXPECT_EQ(state.connection.connectionState, ConnectionStateType::connected);
  EXPECT_EQ(state.connection.publicIp, QStringLiteral("198.51.100.1"));
  EXPECT_THAT(h.messages, ElementsAre("Lyon will be used when you next connect.",
                                      "Import a manual VPN config for Lyon before connecting."));
  EXPECT_EQ(storedSelection(h), QStringLiteral("empty"));
}

TEST(HomePageServersTest, AutoWithoutLocations) {
  Harness h;
  h.page.selectServer(QStringLiteral("auto"));
  EXPECT_THAT(h.messages, ElementsAre("No location is available yet."));
  EXPECT_EQ(h.page.state().servers.selectedProfileId, QString());
  EXPECT_FALSE(storedSelection(h).has_value());
}

// A stored choice that the list did not hold yet (the list before the first catalog) is kept
// when the catalog brings it.
TEST(HomePageServersTest, StoredChoiceKeptWhenTheFirstCatalogBringsIt) {
  const QByteArray summary = summaryWithRegions({{"de-fra", "Frankfurt"}, {"nl-ams", "Amsterdam"}});
  QString amsterdam;
  {
    Harness first;
    first.warm();
    first.answerSummary(summary);
    first.drive(first.page.refreshBackendCatalog(first.startService()));
    amsterdam = serverIdsOf(first)[1];
  }
  Harness h;
  h.warm();
  h.answerSummary(summary);
  h.page.arrange([&](ScenarioPage::Arrangement& s) { s.servers.selectedProfileId = amsterdam; });
  h.drive(h.page.refreshBackendCatalog(h.startService()));
  EXPECT_EQ(h.page.state().servers.selectedProfileId, amsterdam);
}

TEST(HomePageServersTest, EngineRefusingThePolicyKillSwitchIsLoggedAndShown) {
  Harness h;
  h.warm();
  h.answerSummary(summaryWithRegions({{"de-fra", "Frankfurt"}},
                                     {{"security_policy", {{"kill_switch", true}}}}));
  h.page.arrangeStartupReport(PlatformCapabilities(true));
  h.engine.failMethod(QStringLiteral("setKillSwitch"), QStringLiteral("firewall"),
                      QStringLiteral("Firewall is busy."));

  h.drive(h.page.refreshBackendCatalog(h.startService()));
  h.time.flush();

  EXPECT_THAT(h.logLines(), Contains("warn: Could not apply the kill switch: Firewall is busy."));
  EXPECT_THAT(h.messages, Contains("Could not apply the kill switch. Firewall is busy."));
  // The preference stays as the policy set it.
  EXPECT_TRUE(h.page.state().preferences.killSwitch());
}
