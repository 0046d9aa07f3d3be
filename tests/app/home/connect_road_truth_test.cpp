// The connect road telling the truth, as stories on virtual time: nothing is shown connected
// before the engine is known or after the checks failed, a wanted tunnel is rebuilt whatever the
// engine's reports swing through and while the device is offline, every issued profile's
// session is closed, start-up takes no engine's own stop for a wish, the dashboard names the
// location the tunnel uses now, and the engine calls of the road have limits of their own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "connect_road_fixture.h"
#include "controller_harness.h"

using namespace controller_harness;
using namespace connect_road;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace std::chrono_literals;
using S = ConnectionStateType;
using Stage = VpnConnectionStage;

namespace {

// A backend location issued `ids` in turn, without fallbacks; session events arrive.
struct IssuedRoad : Road {
  explicit IssuedRoad(std::vector<const char*> ids = {"prof-1"}, std::vector<VpnProfile> more = {})
      : Road(withRegion(std::move(more))) {
    std::vector<FakeReply> answers;
    for (const char* id : ids) answers.push_back(FakeReply::json(201, issueAnswer(0, id)));
    http.onSequence(kProfiles, answers);
    http.on(kSessions, FakeReply::json(200));
  }
  static std::vector<VpnProfile> withRegion(std::vector<VpnProfile> more) {
    more.insert(more.begin(), autoRegion());
    return more;
  }
};

// The calls of `method` the controller made, answered or not.
int askedOf(const Harness& h, const char* method) {
  const auto& calls = h.engineSeam.calls();
  return static_cast<int>(std::count_if(calls.begin(), calls.end(), [method](const auto& call) {
    return call.method == QLatin1String(method);
  }));
}

// A controller whose start-up runs against the engine and the backend, with one stored location.
struct StartingUp : Harness {
  StartingUp() {
    warm();
    storeImported({localProfile()});
    http.on(kVisitor, FakeReply::json(200, visitorAnswer(true, kTunnelExit)));
  }
  ~StartingUp() { windDown(); }
  S shown() const { return page.displayConnectionState(); }
};

// ---- a press before the engine is known ------------------------------------------------------

TEST(ConnectRoadTruthTest, APressDuringALateStartUpConnectsOnceTheEngineIsKnown) {
  StartingUp h;
  h.engineSeam.faultNext(QStringLiteral("initialize"), {EngineSeam::Fault::late, 5s});
  Pending startUp(h.page.bootstrap());
  Pending press(h.page.handleToggleConnection());
  EXPECT_THAT(h.messages, Contains(QStringLiteral(
                              "MarluneVPN is still starting. It connects as soon as the VPN "
                              "engine has answered.")));
  h.time.advance(4s);
  // The preview would show connected by now, with no tunnel.
  EXPECT_NE(h.shown(), S::connected);
  EXPECT_EQ(h.callsOf("connect"), 0);

  h.time.advance(5s);
  ASSERT_TRUE(startUp.done());
  EXPECT_EQ(h.callsOf("connect"), 1);
  EXPECT_EQ(h.shown(), S::connected);
  EXPECT_EQ(h.engine.stage(), Stage::connected);
}

TEST(ConnectRoadTruthTest, AStartUpEngineCallThatFailsIsAskedAgainAndSaidOnce) {
  struct FailCase {
    const char* name;
    const char* method;
    bool byPress;  // asked again by a press, else by a resume
  };
  const FailCase cases[] = {
      {"initialize, then a press", "initialize", true},
      {"capabilities, then a press", "getCapabilities", true},
      {"snapshot, then a resume", "getConnectionSnapshot", false},
      {"capabilities, then a resume", "getCapabilities", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartingUp h;
    h.engineSeam.faultNext(QString::fromLatin1(c.method), {});
    h.start();
    // The locations are there all the same, and the failure is said once.
    EXPECT_THAT(h.page.state().servers.servers, Not(IsEmpty()));
    EXPECT_EQ(h.messages.count(QStringLiteral("The VPN engine did not answer. MarluneVPN asks it "
                                              "again when you connect or return to the app.")),
              1);
    if (c.byPress) {
      h.drive(h.page.handleToggleConnection());
    } else {
      h.page.didChangeAppLifecycleState(HomePageState::AppLifecycleState::resumed);
      h.time.advance(1s);
      EXPECT_TRUE(h.page.state().connection.capabilities.supportsLifecycle());
      h.drive(h.page.handleToggleConnection());
    }
    h.time.advance(4s);
    EXPECT_EQ(h.callsOf("connect"), 1);
    EXPECT_EQ(h.shown(), S::connected);
    // The poll follows the engine now.
    const int reads = h.callsOf("getConnectionSnapshot");
    h.time.advance(3s);
    EXPECT_GE(h.callsOf("getConnectionSnapshot"), reads + 3);
  }
}

// ---- an engine whose reports swing while the check is pending -------------------------------

TEST(ConnectRoadTruthTest, ReportsSwingingBetweenSettingUpAndDownDoNotStarveTheRebuild) {
  struct SwingCase {
    const char* name;
    Stage first;
    Stage second;
  };
  const SwingCase cases[] = {
      {"connecting and disconnected", Stage::connecting, Stage::disconnected},
      {"preparing and error", Stage::preparing, Stage::error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IssuedRoad h;
    h.page.startConnectionPollingIfNeeded();
    h.connectFully();
    h.engine.dropTunnel(host::TunnelDrop::stayReconnecting);
    h.engine.setRestartTunnelResult(true);
    // The engine's own retries: a report a second for 20 s, the poll reading the same.
    const auto droppedAt = h.time.elapsed();
    for (int second = 0; second < 20; ++second) {
      h.engineSeam.report(
          VpnConnectionSnapshot(second % 2 ? c.second : c.first, QStringLiteral("prof-1")));
      h.time.advance(1s);
      if (h.count("restartTunnel") > 0) break;
    }
    EXPECT_EQ(h.count("restartTunnel"), 1);
    EXPECT_LE(h.time.elapsed() - droppedAt, 19s);
    EXPECT_EQ(sessionEvents(h).count(QStringLiteral("prof-1 network_lost")), 1);
    h.engineSeam.endReports();
  }
}

// ---- a connect whose checks all failed --------------------------------------------------------

TEST(ConnectRoadTruthTest, ATunnelThatFailedItsChecksIsNeverShownOrReportedConnected) {
  struct ShutdownCase {
    const char* name;
    int candidates;
  };
  const ShutdownCase cases[] = {
      {"the terminal shutdown", 0},
      {"the shutdown before a fallback", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IssuedRoad h;
    h.http.onSequence(kProfiles, {FakeReply::json(201, issueAnswer(c.candidates, "prof-1")),
                                  FakeReply::json(201, issueAnswer(0, "prof-2"))});
    h.page.startConnectionPollingIfNeeded();
    h.showPublicIp(kBaseline);
    h.verifyWith(true, kBaseline);
    // The engine answers the shutdown's disconnect late, so its poll still reads connected.
    h.engineSeam.faultNext(QStringLiteral("disconnect"), {EngineSeam::Fault::late, 4s});
    auto action = h.press();
    h.time.advance(16s);
    EXPECT_THAT(h.states, Not(Contains(S::connected)));
    EXPECT_THAT(sessionEvents(h), Not(Contains(QStringLiteral("prof-1 connected"))));
    EXPECT_THAT(sessionEvents(h), Contains(QStringLiteral("prof-1 connection_failed")));
  }
}

// ---- offline while the reconnect's own connect runs -------------------------------------------

TEST(ConnectRoadTruthTest, OfflineTheReconnectsOwnConnectKeepsTheWishAndRebuildsLater) {
  Road h;
  h.page.startConnectionPollingIfNeeded();
  h.connectFully();
  h.engine.setRestartTunnelResult(false);
  h.engine.dropTunnel(host::TunnelDrop::disconnect);
  h.engine.setNetworkPath(networkPath(false));
  // The check finds the engine down, the restart is refused, and the full connect stalls.
  h.engine.stallNextConnect();
  h.time.advance(7s);
  ASSERT_EQ(h.count("connect"), 2);
  h.time.advance(50s);
  EXPECT_EQ(h.page.state().connection.pendingConnectFailure, std::nullopt);
  EXPECT_TRUE(h.page.state().connection.userWantsTunnel);
  EXPECT_EQ(h.page.displayConnectionState(), S::reconnecting);

  h.engine.setNetworkPath(networkPath(true));
  h.time.advance(30s);
  EXPECT_EQ(h.page.displayConnectionState(), S::connected);
  EXPECT_EQ(h.engine.stage(), Stage::connected);
}

// ---- the session a reconnect replaces ---------------------------------------------------------

TEST(ConnectRoadTruthTest, TheSessionAReconnectReplacesIsClosedBeforeTheNextOneBegins) {
  struct ReplaceCase {
    const char* name;
    bool pickLocal;  // the user picked a local location while connected
  };
  const ReplaceCase cases[] = {
      {"another profile issued", false},
      {"a local location picked", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IssuedRoad h({"prof-1", "prof-2"}, {localProfile()});
    h.page.startConnectionPollingIfNeeded();
    h.connectFully();
    if (c.pickLocal) h.page.selectServer(QStringLiteral("local-1"));
    h.engine.setRestartTunnelResult(false);
    // The engine's own reconnecting keeps the heartbeat; its retry stalls until the
    // reconnect's connect, which stalls too, across the first heartbeat.
    h.time.advance(30s);
    h.engine.dropTunnel(host::TunnelDrop::stayReconnecting);
    h.engine.stallNextConnect();
    h.time.advance(35s);
    const QStringList events = sessionEvents(h);
    ASSERT_THAT(events, Contains(QStringLiteral("prof-1 connection_failed")));
    EXPECT_THAT(events, Not(Contains(QStringLiteral("prof-2 heartbeat"))));
    EXPECT_EQ(events.count(QStringLiteral("prof-1 connection_failed")), 1);
  }
}

// ---- start-up while the engine carries out a stop --------------------------------------------

TEST(ConnectRoadTruthTest, AnEngineStillDisconnectingAtStartUpIsNotAWish) {
  StartingUp h;
  h.engineAlreadyConnected(localProfile());
  h.engine.setDelays({.disconnecting = 5s});
  h.drive(VpnPlatform(h.platform).disconnect());
  ASSERT_EQ(h.engine.stage(), Stage::disconnecting);
  // The engine's journal holds the connect that brought the former run's tunnel up.
  const int connectsBefore = h.callsOf("connect");
  h.start();
  EXPECT_FALSE(h.page.state().connection.userWantsTunnel);
  h.time.advance(60s);
  EXPECT_EQ(h.callsOf("restartTunnel"), 0);
  EXPECT_EQ(h.callsOf("connect"), connectsBefore);
  EXPECT_EQ(h.page.state().connection.pendingConnectFailure, std::nullopt);
  EXPECT_EQ(h.page.state().connection.connectionState, S::disconnected);
}

// ---- what the dashboard says of the tunnel's location ----------------------------------------

TEST(ConnectRoadTruthTest, APickAfterARestartSaysItAppliesAtTheNextConnect) {
  StartingUp h;
  // The engine runs a tunnel under an id no location of the list holds (an issued profile).
  VpnProfile issued = localProfile();
  issued = VpnProfile(QStringLiteral("prof-9"), issued.name(), issued.protocol(), issued.country(),
                      issued.city(), issued.flagEmoji(), issued.rawConfig(), {}, false, {});
  h.engineAlreadyConnected(issued);
  h.start();
  h.time.advance(2s);
  ASSERT_EQ(h.shown(), S::connected);
  h.page.selectServer(QStringLiteral("local-1"));
  EXPECT_THAT(h.messages, Contains(QStringLiteral("Oslo will be used when you next connect.")));
  // Where the tunnel goes is not known: no line names it.
  EXPECT_EQ(h.page.tunnelLocationNote(), std::nullopt);
}

TEST(ConnectRoadTruthTest, AfterTheEngineSwitchesTunnelsTheLineNamesTheNewOne) {
  VpnProfile bergen(QStringLiteral("local-2"), QStringLiteral("Work"), VpnProtocol::wireGuard,
                    QStringLiteral("NO"), QStringLiteral("Bergen"), QStringLiteral("NO"),
                    wireGuardConfig(), {}, false, {});
  Road h({localProfile(), bergen});
  h.connectFully();
  h.engineSeam.report(VpnConnectionSnapshot(Stage::connected, QStringLiteral("local-2")));
  EXPECT_EQ(h.page.state().servers.selectedProfileId, "local-2");
  EXPECT_EQ(h.page.tunnelLocationNote(), std::nullopt);
  h.page.selectServer(QStringLiteral("local-1"));
  EXPECT_EQ(h.page.tunnelLocationNote(), "Connected through Bergen");
  h.engineSeam.endReports();
}

// ---- the failure page and the limits of the road's engine calls -------------------------------

TEST(ConnectRoadTruthTest, AFailurePageKeepsItsErrorWhileAnUnwantedTunnelIsStopped) {
  Road h;
  h.engine.failNextConnect(QStringLiteral("The node stopped answering."));
  auto action = h.press();
  h.time.advance(10s);
  ASSERT_EQ(h.failureMessage(), "The node stopped answering.");
  ASSERT_EQ(h.page.state().connection.connectionState, S::error);
  // The engine brings a tunnel up again on its own; it is stopped under the page.
  h.engineSeam.report(VpnConnectionSnapshot(Stage::connecting, QStringLiteral("local-1")));
  h.engineSeam.endReports();
  h.time.advance(2s);
  EXPECT_GE(h.count("disconnect"), 2);
  EXPECT_EQ(h.failureMessage(), "The node stopped answering.");
  EXPECT_EQ(h.page.state().connection.connectionState, S::error);
}

TEST(ConnectRoadTruthTest, TheRoadsDisconnectAndRestartHaveTimeLimitsOfTheirOwn) {
  {
    SCOPED_TRACE("the disconnect before a fallback");
    IssuedRoad h;
    h.http.onSequence(kProfiles, {FakeReply::json(201, issueAnswer(1, "prof-1")),
                                  FakeReply::json(201, issueAnswer(0, "prof-2"))});
    h.engine.failNextConnect(QStringLiteral("The node stopped answering."));
    h.engineSeam.faultNext(QStringLiteral("disconnect"), {EngineSeam::Fault::late, 120s});
    auto action = h.press();
    h.time.advance(12s);
    EXPECT_EQ(h.backendRequests().count(QStringLiteral("POST /connection-profiles")), 2);
    EXPECT_EQ(h.page.displayConnectionState(), S::connected);
  }
  {
    SCOPED_TRACE("the tunnel restart of the reconnect check");
    Road h;
    h.page.startConnectionPollingIfNeeded();
    h.connectFully();
    h.engine.dropTunnel(host::TunnelDrop::disconnect);
    h.engineSeam.faultNext(QStringLiteral("restartTunnel"), {EngineSeam::Fault::late, 120s});
    h.time.advance(7s);
    // Asked of the seam: the engine itself gets a late call only when its wait is over.
    ASSERT_EQ(askedOf(h, "restartTunnel"), 1);
    // The unanswered restart counts as failed after its limit; the next check rebuilds.
    h.time.advance(13s);
    EXPECT_EQ(askedOf(h, "restartTunnel"), 2);
  }
}

}  // namespace
