// Start-up and lifecycle as stories on virtual time: the simulated engine (or none), scripted
// stores and backend; what the controller adopts, subscribes, polls, logs and leaves alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "controller_harness.h"

namespace {

using namespace std::chrono_literals;
using controller_harness::Harness;
using controller_harness::importedProfile;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::Ge;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using S = ConnectionStateType;

// The channel that engine calls go through; the missing-handler test registers its handler on it.
const QString kEngineChannel = QStringLiteral("vpn_platform");
// The preference key that holds the selected profile id. The selection tests preload it and read
// it back.
const QString kSelectedKey = QStringLiteral("marlunevpn.selected_profile_id");

// A catalog summary with one protocol and two regions. Together with one imported profile it gives
// three servers after the merge.
const QByteArray kTwoRegionSummary = R"({"data": {
  "protocols": [{"id": 3, "slug": "wg", "name": "WireGuard", "protocol_type": "wireguard"}],
  "regions": [{"id": 10, "slug": "de-fra", "name": "Frankfurt", "country_code": "de"},
              {"id": 11, "slug": "nl-ams", "name": "Amsterdam", "country_code": "nl"}]}})";

using StartupTest = controller_harness::ScenarioTest;

// Every engine method throws a missing-handler error. Start-up makes exactly its four calls in
// this order and then never calls the engine again. A connect still reaches connected with no
// engine call.
TEST_F(StartupTest, WithoutANativeHandlerNothingIsFollowedAndConnectsArePreviews) {
  QStringList calls;
  h.registry.setMethodHandler(kEngineChannel, [&calls](QString method, Json) -> QCoro::Task<Json> {
    calls.append(method);
    // The co_return after the throw is never reached; it is there only so the lambda is a
    // coroutine.
    throw MissingHandlerError(method, QStringLiteral("vpn_platform"));
    co_return Json();
  });
  h.start();
  EXPECT_THAT(calls, ElementsAre("initialize", "getCapabilities", "getLaunchAtStartup",
                                 "getConnectionSnapshot"));
  EXPECT_FALSE(h.page.state().connection.capabilities.supportsLifecycle());
  EXPECT_FALSE(h.page.state().connection.userWantsTunnel);
  // No poll and no stream: time passes without a single engine call.
  h.time.advance(10s);
  EXPECT_THAT(calls, SizeIs(4));

  h.drive(h.page.handleToggleConnection());
  h.time.advance(5s);
  EXPECT_THAT(h.page.state().connection.connectionState, Eq(S::connected));
  EXPECT_THAT(calls, SizeIs(4));
}

// The engine already has a tunnel up on "home-wg" while the stored selection says "other".
// Start-up adopts that tunnel without a connect call and marks the user as wanting it. It also
// switches the selection to the tunnel's profile, stores it and leaves the badge clear.
TEST_F(StartupTest, AdoptsTheEnginesTunnelWithoutConnectingAndSelectsItsProfile) {
  const VpnProfile profile = importedProfile();
  h.storeImported({importedProfile(QStringLiteral("other")), profile});
  h.prefs.preload(kSelectedKey, "other");
  h.engineAlreadyConnected(profile);
  const int connectsBefore = h.callsOf("connect");

  h.start();
  h.time.advance(3s);
  const auto& c = h.page.state().connection;
  EXPECT_TRUE(c.userWantsTunnel);
  EXPECT_THAT(h.page.displayConnectionState(), Eq(S::connected));
  EXPECT_THAT(h.callsOf("connect"), Eq(connectsBefore));
  EXPECT_THAT(h.page.state().servers.selectedProfileId, Eq("home-wg"));
  EXPECT_THAT(h.prefs.getString(kSelectedKey), Eq("home-wg"));
  EXPECT_THAT(h.badge.badgeState(), Eq("clear"));
}

TEST_F(StartupTest, AStoredAutoOrCatalogSelectionSurvivesTheRestart) {
  // Each stored value runs on its own fresh harness, so the key starts from just its preload. Both
  // "auto" and a catalog id must survive start-up and the later catalog merge.
  for (const char* stored : {"auto", "backend-region-nl-ams"}) {
    SCOPED_TRACE(stored);
    Harness fresh;
    fresh.warm();
    fresh.answerSummary(kTwoRegionSummary);
    fresh.storeImported({importedProfile()});
    fresh.prefs.preload(kSelectedKey, stored);
    fresh.start();
    EXPECT_THAT(fresh.page.state().servers.selectedProfileId, Eq(stored));
    fresh.time.advance(5s);
    // Three servers: the imported profile plus the two catalog regions.
    ASSERT_THAT(fresh.page.state().servers.servers, SizeIs(3));
    EXPECT_THAT(fresh.page.state().servers.selectedProfileId, Eq(stored));
    EXPECT_THAT(fresh.prefs.getString(kSelectedKey), Eq(stored));
    fresh.windDown();
  }
}

// The catalog's merge starts every location over at "checking"; the probes of the new list
// must measure it again.
TEST_F(StartupTest, AnImportedLocationIsMeasuredAfterTheStartUpCatalog) {
  // The imported profile comes first in the merged list. The scripted ping reply gives 12 ms, so
  // it must end online at 12 ms even though the catalog reset its status.
  h.storeImported({importedProfile()});
  h.answerSummary(kTwoRegionSummary);
  platform::ProcessResult reply;
  reply.standardOutput = "Reply from 127.0.0.1: bytes=32 time=12ms TTL=64";
  h.processes.script(QStringLiteral("ping"), reply);
  h.start();
  h.time.advance(5s);
  ASSERT_TRUE(h.logged("debug: Catalog applied to UI state."));
  const auto& servers = h.page.state().servers.servers;
  ASSERT_THAT(servers, SizeIs(3));
  EXPECT_THAT(servers[0].profile().id(), Eq("home-wg"));
  EXPECT_THAT(servers[0].healthStatus(), Eq(ServerHealthStatus::online));
  EXPECT_THAT(servers[0].latencyMs(), Eq(12));
}

// Start-up is held at the snapshot read and the page is disposed. After the read is released, no
// change signal fires, no servers are applied, no timer is left and no HTTP request is sent.
TEST_F(StartupTest, DisposedBeforeTheEndChangesNothingAndStartsNoTimer) {
  h.storeImported({importedProfile()});
  h.engine.holdCalls(QStringLiteral("getConnectionSnapshot"));
  int changes = 0;
  // Counts emissions of the four change signals. Any count above zero means late start-up work
  // wrote into the disposed state.
  for (auto signal : {&HomePageState::connectionChanged, &HomePageState::serversChanged,
                      &HomePageState::preferencesChanged, &HomePageState::accountChanged}) {
    QObject::connect(&h.page, signal, &h.page, [&changes] { ++changes; });
  }
  platform::fireAndForget(h.page.bootstrap());
  h.time.advance(1s);
  h.page.dispose();
  // Requests sent before disposal are dropped, so only later ones are checked.
  h.http.clearRequests();
  h.engine.releaseCalls(QStringLiteral("getConnectionSnapshot"));
  h.time.advance(1s);
  EXPECT_THAT(changes, Eq(0));
  EXPECT_THAT(h.page.state().servers.servers, IsEmpty());
  EXPECT_THAT(h.time.pendingTimers(), Eq(0));
  EXPECT_THAT(h.http.requests(), IsEmpty());
}

// Start-up runs with corrupt stored profile JSON and with preference writes failing. A warning
// about each is logged and start-up still completes. The record equals the defaults apart from
// launch at startup, and nothing is stored until a setting changes.
TEST_F(StartupTest, ACorruptProfileListAndUnreadablePreferencesAreLoggedAndSurvived) {
  h.prefs.preload(QStringLiteral("marlunevpn.imported_profiles"), "[not json");
  h.prefs.preload(QStringLiteral("marlunevpn.kill_switch"), true);
  // A copy of every stored key, used later to show start-up wrote nothing, the app-open count
  // included.
  const Json before = h.prefs.values();
  h.prefs.failWrites(QStringLiteral("disk full"));
  h.start();
  // Writes succeed again from here, so any later write would show up in the comparison.
  h.prefs.failWrites(std::nullopt);
  h.time.advance(3s);

  const QStringList lines = h.logLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
    return line.startsWith("warn: Stored imported profiles are not valid JSON and were skipped");
  }));
  EXPECT_THAT(lines,
              Contains("warn: Preferences could not be read; using the defaults: disk full"));
  // Start-up went on to the end.
  EXPECT_TRUE(h.page.state().connection.capabilities.supportsLifecycle());
  // The defaults, with launch at startup as the system reports it.
  EXPECT_THAT(h.page.state().preferences.copyWith({.launchAtStartup = false}),
              Eq(HomePreferences()));
  // Nothing written over the stored keys, the app-open count included.
  EXPECT_THAT(h.prefs.values(), Eq(before));
  // Until the user changes a setting: then the record in memory is stored.
  h.page.setShowNotifications(false);
  h.time.flush();
  EXPECT_THAT(h.prefs.getBool(QStringLiteral("marlunevpn.show_notifications")), Eq(false));
}

// initState returns before start-up ends. With getCapabilities held, capabilities are still
// unsupported. After release they become supported and the open count is stored as 1.
TEST_F(StartupTest, InitStateStartsTheStartUpWithoutWaitingForIt) {
  h.engine.holdCalls(QStringLiteral("getCapabilities"));
  h.page.initState();
  EXPECT_FALSE(h.page.state().connection.capabilities.supportsLifecycle());
  h.engine.releaseCalls(QStringLiteral("getCapabilities"));
  h.time.advance(1s);
  EXPECT_TRUE(h.page.state().connection.capabilities.supportsLifecycle());
  EXPECT_THAT(h.page.state().preferences.appOpenCount(), Eq(1));
  EXPECT_THAT(h.prefs.getInt(QStringLiteral("marlunevpn.app_open_count")), Eq(1));
}

// The secure store fails, so the stored token cannot be read and counts as no account. Start-up
// still finishes, and the warning carries the store's error.
TEST_F(StartupTest, AnUnreadableAccountSessionCountsAsNoAccount) {
  h.secure.preload(QStringLiteral("marlunevpn.secure.auth_token"), QStringLiteral("token"));
  h.secure.failWith(QStringLiteral("The keyring is locked."));
  h.start();
  EXPECT_FALSE(h.page.state().account.signedIn);
  EXPECT_TRUE(h.page.state().connection.capabilities.supportsLifecycle());
  EXPECT_THAT(h.logLines(),
              Contains("warn: The account session could not be read: The keyring is locked."));
  h.secure.failWith(std::nullopt);
}

}  // namespace

namespace {

// A controller started with the engine's tunnel already up on an imported profile.
struct RunningTest : StartupTest {
  // Starts the page on top of an engine already connected on the imported profile, and asserts
  // after one second that the tunnel was adopted.
  void startConnected() {
    const VpnProfile profile = importedProfile();
    h.storeImported({profile});
    h.engineAlreadyConnected(profile);
    h.start();
    h.time.advance(1s);
    ASSERT_THAT(h.page.displayConnectionState(), Eq(S::connected));
  }
  // Counts exact matches of one log line, for checks that a message appears exactly once.
  int logged(const QString& line) const { return static_cast<int>(h.logLines().count(line)); }
};

// The poll catches the drop and shows reconnecting. After the tunnel is down, a resume leads to at
// least one restartTunnel or connect call. Within five seconds the engine and the display are
// connected again.
TEST_F(RunningTest, ATunnelDroppedUnderThePollIsRebuiltWhenTheAppBecomesActive) {
  startConnected();
  h.engine.dropTunnel(host::TunnelDrop::disconnect);
  h.time.advance(1s);
  EXPECT_THAT(h.page.displayConnectionState(), Eq(S::reconnecting));
  // Resumed before the pending check is due: the check runs at once.
  h.time.advance(2s);
  EXPECT_THAT(h.engine.stage(), Eq(VpnConnectionStage::disconnected));
  const int connects = h.callsOf("connect");
  // The visitor check is scripted to succeed so the rebuilt tunnel can be confirmed.
  h.http.on(controller_harness::kBase + "/network/visitor",
            FakeReply::json(200, R"({"data":{"is_behind_marlune":true,"visitor_ip":"10.9.0.1"}})"));

  h.page.didChangeAppLifecycleState(HomePageState::AppLifecycleState::resumed);
  h.time.flush();
  EXPECT_THAT(h.callsOf("restartTunnel") + h.callsOf("connect") - connects, Ge(1));
  h.time.advance(5s);
  EXPECT_THAT(h.engine.stage(), Eq(VpnConnectionStage::connected));
  EXPECT_THAT(h.page.displayConnectionState(), Eq(S::connected));
}

// A snapshot read that lands between the resume and its check must not push the check back.
TEST_F(RunningTest, ASnapshotLandingAfterTheResumeDoesNotPostponeItsCheck) {
  startConnected();
  h.engine.dropTunnel(host::TunnelDrop::disconnect);
  h.time.advance(1s);
  ASSERT_THAT(h.page.displayConnectionState(), Eq(S::reconnecting));
  h.http.on(controller_harness::kBase + "/network/visitor",
            FakeReply::json(200, R"({"data":{"is_behind_marlune":true,"visitor_ip":"10.9.0.1"}})"));
  // Holding the snapshot read keeps the poll's read pending when the resume arrives. Releasing it
  // right after lets it land between the resume and the resume's check.
  h.engine.holdCalls("getConnectionSnapshot");
  h.time.advance(1s);  // the poll's read is held
  const int rebuilds = h.callsOf("restartTunnel") + h.callsOf("connect");

  h.page.didChangeAppLifecycleState(HomePageState::AppLifecycleState::resumed);
  h.engine.releaseCalls("getConnectionSnapshot");
  h.time.flush();
  EXPECT_THAT(h.callsOf("restartTunnel") + h.callsOf("connect") - rebuilds, Ge(1));
  h.time.advance(5s);
  EXPECT_THAT(h.page.displayConnectionState(), Eq(S::connected));
}

// A resume while connected skips the bootstrap-config request and logs that once. It makes exactly
// one snapshot read and sends no HTTP request. The inactive, hidden and paused states add no read
// and no disconnect.
TEST_F(RunningTest, ResumeWhileConnectedLeavesTheEndpointsAlone) {
  startConnected();
  h.http.clearRequests();
  const int reads = h.callsOf("getConnectionSnapshot");
  h.page.didChangeAppLifecycleState(HomePageState::AppLifecycleState::resumed);
  EXPECT_THAT(logged("debug: Skipping /client/bootstrap-config (foreground); VPN session is "
                     "active or connecting."),
              Eq(1));
  EXPECT_THAT(h.callsOf("getConnectionSnapshot"), Eq(reads + 1));
  EXPECT_THAT(h.requestLines(), IsEmpty());
  // Other lifecycle states do nothing.
  for (auto other :
       {HomePageState::AppLifecycleState::inactive, HomePageState::AppLifecycleState::hidden,
        HomePageState::AppLifecycleState::paused}) {
    h.page.didChangeAppLifecycleState(other);
  }
  EXPECT_THAT(h.callsOf("getConnectionSnapshot"), Eq(reads + 1));
  EXPECT_THAT(h.callsOf("disconnect"), Eq(0));
}

// The path goes reachable, offline twice, then reachable. The duplicate offline report changes
// nothing, so each change is logged exactly once. The default-built path counts as reachable and
// is kept as the last path.
TEST_F(StartupTest, OnlyChangesOfReachabilityAreLogged) {
  h.start();
  host::NetworkPath offline;
  offline.status = QStringLiteral("unsatisfied");
  offline.isReachable = false;
  h.engine.setNetworkPath(host::NetworkPath{});
  h.engine.setNetworkPath(offline);
  EXPECT_TRUE(h.page.state().connection.deviceOffline);
  h.engine.setNetworkPath(offline);
  h.engine.setNetworkPath(host::NetworkPath{});
  EXPECT_FALSE(h.page.state().connection.deviceOffline);
  EXPECT_THAT(h.logLines().count("warn: This device has no usable network."), Eq(1));
  EXPECT_THAT(h.logLines().count("info: This device has a usable network again."), Eq(1));
  ASSERT_TRUE(h.page.state().connection.lastNetworkPath.has_value());
  EXPECT_TRUE(h.page.state().connection.lastNetworkPath->isReachable());
}

// There are 502 success events, because an error event comes between the 501st and the last. The
// list is capped at 500, keeping the newest, so "native 1" and "native 2" drop out. The list then
// runs from "native 3" to "after the error". The error event adds no entry and does not end the
// stream, and no stored file holds the native messages.
TEST_F(StartupTest, NativeLogEventsKeepTheNewest500InMemoryOnly) {
  std::optional<channels::EventSink> logs;
  h.registry.setStreamHandler(QStringLiteral("vpn_platform/logs"),
                              {[&logs](channels::EventSink sink) { logs = sink; }, [] {}});
  h.start();
  h.time.flush();
  ASSERT_TRUE(logs.has_value());
  for (int i = 1; i <= 501; ++i) {
    logs->success(Json{{"level", "info"}, {"message", QStringLiteral("native %1").arg(i)}});
  }
  logs->error(QStringLiteral("broken"), QStringLiteral("a bad event"));
  logs->success(Json{{"level", "warn"}, {"message", "after the error"}});
  h.time.advance(1s);
  const auto& entries = h.page.state().diagnostics.logEntries;
  ASSERT_THAT(entries, SizeIs(500));
  EXPECT_THAT(entries.front().message(), Eq("native 3"));
  EXPECT_THAT(entries.back().message(), Eq("after the error"));
  for (const auto& [path, bytes] : h.files.files()) {
    EXPECT_FALSE(bytes.contains("native ")) << path.toStdString();
  }
}

// While reads are held, the poll keeps exactly one read in flight and skips its ticks. Only after
// that read has run three seconds is it abandoned, and the next tick starts a second one. Nothing
// containing "snapshot" is logged, and once released the display is disconnected.
TEST_F(StartupTest, ASlowSnapshotReadIsAbandonedAtThreeSecondsWithoutASecondReadMeanwhile) {
  h.start();
  h.time.advance(500ms);
  h.engine.holdCalls(QStringLiteral("getConnectionSnapshot"));
  h.time.advance(1s);  // the poll's tick starts one read
  EXPECT_THAT(h.engine.heldCallCount("getConnectionSnapshot"), Eq(1));
  h.time.advance(2s);  // ticks while it runs are skipped
  EXPECT_THAT(h.engine.heldCallCount("getConnectionSnapshot"), Eq(1));
  h.time.advance(1s);  // abandoned at 3 s; the next tick reads again
  EXPECT_THAT(h.engine.heldCallCount("getConnectionSnapshot"), Eq(2));
  h.engine.releaseCalls(QStringLiteral("getConnectionSnapshot"));
  h.time.advance(1s);
  EXPECT_THAT(h.page.displayConnectionState(), Eq(S::disconnected));
  EXPECT_THAT(h.logLines().filter("snapshot", Qt::CaseInsensitive), IsEmpty());
}

// A stalled connect is still connecting when dispose sends one disconnect and one badge update
// that clears the badge. A second dispose sends no further disconnect.
TEST_F(StartupTest, DisposeWhileConnectingDisconnectsOnceAndClearsTheBadge) {
  h.storeImported({importedProfile()});
  h.start();
  h.engine.stallNextConnect();
  platform::fireAndForget(h.page.handleToggleConnection());
  h.time.advance(2s);
  ASSERT_THAT(h.page.state().connection.connectionState, Eq(S::connecting));
  ASSERT_THAT(h.callsOf("disconnect"), Eq(0));
  const int badges = h.badge.updateCount();

  h.page.dispose();
  h.time.advance(1s);
  EXPECT_THAT(h.callsOf("disconnect"), Eq(1));
  EXPECT_THAT(h.badge.updateCount(), Eq(badges + 1));
  EXPECT_THAT(h.badge.badgeState(), Eq("clear"));
  // Disposal is once.
  h.page.dispose();
  h.time.advance(1s);
  EXPECT_THAT(h.callsOf("disconnect"), Eq(1));
}

// The window comes back (a keychain prompt closing, say) while start-up still runs: the
// engine's tunnel is start-up's to adopt.
TEST_F(StartupTest, AResumeDuringStartUpLeavesTheRunningTunnelForStartUpToAdopt) {
  const VpnProfile profile = importedProfile();
  h.storeImported({profile});
  h.engineAlreadyConnected(profile);
  h.engine.holdCalls("initialize");
  // Driving bootstrap with shared state lets the test check later that start-up finished, through
  // done.
  auto startup = std::make_shared<testing_support::RunSyncState<void>>();
  testing_support::runSyncDriver(h.page.bootstrap(), startup);
  h.time.advance(100ms);
  ASSERT_THAT(h.engine.heldCallCount("initialize"), Eq(1));

  // The resume arrives while initialize is held, before start-up has read the tunnel. The resume
  // must not disconnect it, and start-up still adopts it once released.
  h.page.didChangeAppLifecycleState(HomePageState::AppLifecycleState::resumed);
  h.time.advance(1s);
  h.engine.releaseCalls("initialize");
  h.time.advance(3s);
  EXPECT_TRUE(startup->done);
  EXPECT_THAT(h.callsOf("disconnect"), Eq(0));
  EXPECT_THAT(h.engine.stage(), Eq(VpnConnectionStage::connected));
  EXPECT_TRUE(h.page.state().connection.userWantsTunnel);
  EXPECT_THAT(h.page.displayConnectionState(), Eq(S::connected));
}

// Disposing while connected leaves the engine's tunnel up and clears the badge, with one badge
// update in total.
TEST_F(RunningTest, DisposeWhileConnectedKeepsTheTunnel) {
  startConnected();
  h.page.dispose();
  h.time.advance(1s);
  EXPECT_THAT(h.callsOf("disconnect"), Eq(0));
  EXPECT_THAT(h.engine.stage(), Eq(VpnConnectionStage::connected));
  EXPECT_THAT(h.badge.badgeState(), Eq("clear"));
  EXPECT_THAT(h.badge.updateCount(), Eq(1));
}

// Moving to detached while a connect is stalled sends exactly one disconnect.
TEST_F(StartupTest, QuittingStopsATunnelBeingSetUp) {
  h.storeImported({importedProfile()});
  h.start();
  h.engine.stallNextConnect();
  platform::fireAndForget(h.page.handleToggleConnection());
  h.time.advance(2s);
  h.page.didChangeAppLifecycleState(HomePageState::AppLifecycleState::detached);
  h.time.advance(1s);
  EXPECT_THAT(h.callsOf("disconnect"), Eq(1));
}

}  // namespace
