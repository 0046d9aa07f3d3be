// The connect road keeping what it shows true, as stories on virtual time: a dropped tunnel is
// rebuilt while the 1 s poll runs, a sign-out leaves the connection alone, answers that come
// late stay with their own attempt, session events follow the connection they belong to, the
// location list is probed once the tunnel is gone, and the dashboard names the location the
// tunnel goes through.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/home/latency_probes.h"
#include "app/home/ping_rules.h"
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

namespace {

// A backend location whose connects are issued without fallbacks and whose events arrive.
struct UpkeepRoad : Road {
  UpkeepRoad() : Road({autoRegion()}) {
    http.on(kProfiles, FakeReply::json(201, issueAnswer(0)));
    http.on(kSessions, FakeReply::json(200));
  }
};

platform::ProcessResult pingReply(const char* output) {
  platform::ProcessResult result;
  result.exitCode = 0;
  result.standardOutput = output;
  return result;
}

const VpnServer& onlyServer(const Road& h) { return h.page.state().servers.servers.front(); }

// ---- the reconnect check under the poll ------------------------------------------------------

TEST(ConnectRoadUpkeepTest, UnderThePollADroppedTunnelIsRebuiltOnTheChecksOwnTimings) {
  struct DropCase {
    const char* name;
    host::TunnelDrop drop;
    // Three checks 6 s apart for an engine that keeps recovering; the first for one that is down.
    std::chrono::milliseconds rebuiltAt;
  };
  const DropCase cases[] = {
      {"the engine stays reconnecting", host::TunnelDrop::stayReconnecting, 18s},
      {"the engine reports disconnected", host::TunnelDrop::disconnect, 6s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Road h;
    h.page.startConnectionPollingIfNeeded();
    h.connectFully();
    h.engine.dropTunnel(c.drop);
    h.time.advance(1s);
    EXPECT_EQ(h.page.displayConnectionState(), S::reconnecting);
    h.time.advance(c.rebuiltAt - 1s - 100ms);
    EXPECT_FALSE(h.logged("info: Rebuilding the MarluneVPN tunnel."));

    h.time.advance(100ms);
    EXPECT_TRUE(h.logged("info: Rebuilding the MarluneVPN tunnel."));
    EXPECT_EQ(h.count("restartTunnel"), 1);
    h.time.advance(3s);
    EXPECT_EQ(h.page.displayConnectionState(), S::connected);
    EXPECT_EQ(h.engine.stage(), VpnConnectionStage::connected);
    EXPECT_EQ(h.states.back(), S::connected);
  }
}

// ---- sign-out --------------------------------------------------------------------------------

TEST(ConnectRoadUpkeepTest, ASignOutWhileReconnectingKeepsTheTunnelWantedAndShownAsItIs) {
  UpkeepRoad h;
  h.connectFully();
  h.engine.dropTunnel(host::TunnelDrop::stayReconnecting);
  ASSERT_EQ(h.page.displayConnectionState(), S::reconnecting);

  Pending signOut(h.page.handleSignOut());
  h.time.advance(1s);
  ASSERT_TRUE(signOut.done());
  EXPECT_FALSE(h.page.state().account.signedIn);
  EXPECT_EQ(h.page.displayConnectionState(), S::reconnecting);
  EXPECT_TRUE(h.page.state().connection.userWantsTunnel);
  ASSERT_TRUE(h.page.state().connection.activeIssuedProfile);
  EXPECT_EQ(h.page.state().connection.activeIssuedProfile->profileId(), "prof-1");

  // The reconnect check still runs and rebuilds; a press then stops what is shown.
  h.time.advance(20s);
  EXPECT_EQ(h.count("restartTunnel"), 1);
  EXPECT_EQ(h.page.displayConnectionState(), S::connected);
  auto stop = h.press();
  h.time.advance(1s);
  EXPECT_TRUE(stop->done());
  EXPECT_EQ(h.page.state().connection.connectionState, S::disconnected);
  EXPECT_THAT(h.tunnelCalls(),
              ElementsAre("requestVpnPermission", "connect", "restartTunnel", "disconnect"));
}

TEST(ConnectRoadUpkeepTest, ASignOutDuringVerificationLetsTheConnectFinishAndReportItsSession) {
  UpkeepRoad h;
  h.http.on(kVisitor, FakeReply::json(200, visitorAnswer(true, kTunnelExit)).after(1s));
  auto action = h.press();
  h.time.advance(2500ms);
  ASSERT_EQ(h.page.state().connection.connectionState, S::verifying);

  Pending signOut(h.page.handleSignOut());
  h.time.advance(3s);
  EXPECT_TRUE(signOut.done());
  EXPECT_TRUE(action->done());
  EXPECT_EQ(h.page.state().connection.connectionState, S::connected);
  EXPECT_THAT(h.states, ElementsAre(S::disconnected, S::connecting, S::verifying, S::connected));
  h.time.advance(60s);
  EXPECT_THAT(sessionEvents(h), Contains("prof-1 connected"));
  EXPECT_THAT(sessionEvents(h), Contains("prof-1 heartbeat"));
}

// ---- late answers ----------------------------------------------------------------------------

TEST(ConnectRoadUpkeepTest, ALateConnectCallOfASupersededAttemptSendsNoDisconnectAfterTheNewer) {
  Road h;
  h.engine.holdCalls("connect");
  auto first = h.press();
  h.time.advance(500ms);
  auto stop = h.press();
  h.time.advance(1s);
  auto second = h.press();
  h.time.advance(500ms);
  h.engine.releaseCalls("connect");  // the engine runs both calls in the order they came
  h.time.advance(5s);

  EXPECT_TRUE(first->done());
  EXPECT_TRUE(second->done());
  EXPECT_THAT(h.tunnelCalls(), ElementsAre("requestVpnPermission", "connect", "disconnect",
                                           "requestVpnPermission", "connect"));
  EXPECT_TRUE(
      h.logged("debug: A superseded connect call returned after a newer connect started; its "
               "tunnel is left to the newer connect."));
  EXPECT_EQ(h.page.state().connection.connectionState, S::connected);
  EXPECT_EQ(h.engine.stage(), VpnConnectionStage::connected);
}

// A connect pressed while a stop's disconnect is still on its way reaches the engine only once
// that disconnect has answered: an engine that carries the disconnect out after the connect
// would take the new tunnel down.
TEST(ConnectRoadUpkeepTest, AConnectPressedWhileAStopIsPendingWaitsForItsDisconnect) {
  Road h;
  h.connectFully();
  h.engine.holdCalls("disconnect");
  auto stop = h.press();
  auto connect = h.press();  // the screens show disconnected: this press connects
  h.time.advance(3s);
  EXPECT_EQ(h.count("connect"), 1);
  EXPECT_EQ(h.page.state().connection.connectionState, S::connecting);

  h.engine.releaseCalls("disconnect");
  h.time.advance(5s);
  EXPECT_TRUE(stop->done());
  EXPECT_TRUE(connect->done());
  EXPECT_EQ(h.count("connect"), 2);
  EXPECT_EQ(h.engine.stage(), VpnConnectionStage::connected);
  EXPECT_EQ(h.page.state().connection.connectionState, S::connected);
  EXPECT_FALSE(h.page.state().connection.pendingConnectFailure);
}

// The tunnel of that connect keeps the upkeep of any other, even when the stop's disconnect
// never answers: a drop is rebuilt.
TEST(ConnectRoadUpkeepTest, ATunnelConnectedAfterAPendingStopIsRebuiltWhenItDrops) {
  Road h;
  h.connectFully();
  h.engine.holdCalls("disconnect");
  auto stop = h.press();
  auto connect = h.press();
  for (int i = 0; i < 60 && h.page.state().connection.connectionState != S::connected; ++i) {
    h.time.advance(500ms);
  }
  ASSERT_EQ(h.page.state().connection.connectionState, S::connected);
  ASSERT_TRUE(connect->done());

  h.engine.dropTunnel(host::TunnelDrop::disconnect);
  EXPECT_EQ(h.page.state().connection.connectionState, S::reconnecting);
  h.time.advance(15s);
  EXPECT_EQ(h.page.state().connection.connectionState, S::connected);
  EXPECT_EQ(h.engine.stage(), VpnConnectionStage::connected);
  EXPECT_TRUE(stop->done());
}

// The grace for the engine's stale disconnected reports runs from the call it follows, not from
// the attempt's start before that wait.
TEST(ConnectRoadUpkeepTest, AConnectThatWaitedForAStopKeepsItsGraceAfterTheCall) {
  Road h;
  h.connectFully();
  h.engine.holdCalls("disconnect");
  auto stop = h.press();
  auto connect = h.press();
  h.time.advance(2s);  // past the grace counted from the attempt's start
  // The engine takes the connect without starting anything: every read says disconnected.
  h.engine.setMethodBehavior("connect", host::MethodBehavior::answerNull);
  h.engine.releaseCalls("disconnect");
  h.time.advance(200ms);  // the settle and the read after the stop: the connect call goes out
  ASSERT_TRUE(stop->done());
  ASSERT_EQ(h.count("connect"), 2);

  h.time.advance(2500ms);  // reads 1 s (inside the grace) and 2 s after the call
  EXPECT_FALSE(connect->done());
  EXPECT_EQ(h.page.state().connection.connectionState, S::connecting);
  h.time.advance(1s);  // the second counted read
  EXPECT_TRUE(
      h.logged("error: Connection attempt ended: Native VPN tunnel stopped before "
               "reporting connected."));
}

// Until that connect reaches the engine, what the engine reports is the tunnel being stopped:
// neither shown as the connect's progress nor taken as the selection, with or without the poll.
TEST(ConnectRoadUpkeepTest, APickConnectedWhileAStopIsPendingKeepsItsLocation) {
  for (const bool poll : {false, true}) {
    SCOPED_TRACE(poll ? "with the poll" : "without the poll");
    Road h({localProfile(),
            VpnProfile(QStringLiteral("local-2"), QStringLiteral("Away"), VpnProtocol::wireGuard,
                       QStringLiteral("SE"), QStringLiteral("Stockholm"), QStringLiteral("SE"),
                       wireGuardConfig(), {}, false, {})});
    if (poll) h.page.startConnectionPollingIfNeeded();
    h.connectFully();
    h.engine.holdCalls("disconnect");
    auto stop = h.press();
    h.page.selectServer(QStringLiteral("local-2"));
    auto connect = h.press();
    h.time.advance(2500ms);  // the old tunnel still reports connected
    EXPECT_EQ(h.page.state().connection.connectionState, S::connecting);
    EXPECT_EQ(h.page.state().servers.selectedProfileId, "local-2");

    h.engine.releaseCalls("disconnect");  // the engine reports the old tunnel going
    h.time.advance(5s);
    EXPECT_TRUE(connect->done());
    EXPECT_EQ(h.page.state().connection.connectionState, S::connected);
    ASSERT_TRUE(h.engine.activeProfile());
    EXPECT_EQ(h.engine.activeProfile()->id(), "local-2");
    EXPECT_EQ(h.page.state().servers.selectedProfileId, "local-2");
    EXPECT_EQ(h.prefs.getString(QStringLiteral("marlunevpn.selected_profile_id")), "local-2");
  }
}

// ---- the engine's word after the checks ------------------------------------------------------

// The backend checks take up to about ten seconds, and the engine may lose the tunnel meanwhile:
// once a check passes, what is shown is what the engine reports then.
TEST(ConnectRoadUpkeepTest, ATunnelLostDuringTheChecksIsNotShownConnectedWhenACheckPasses) {
  Road h;
  h.http.onSequence(kVisitor, {FakeReply::json(200, visitorAnswer(false, kTunnelExit)),
                               FakeReply::json(200, visitorAnswer(true, kTunnelExit))});
  auto action = h.press();
  h.time.advance(2500ms);  // connected, the first check failed; the next comes 2 s after it
  ASSERT_EQ(h.page.state().connection.connectionState, S::verifying);
  h.engine.dropTunnel(host::TunnelDrop::disconnect);
  h.time.advance(2s);
  ASSERT_TRUE(h.logged("info: MarluneVPN internet access verified (198.51.100.7)."));
  EXPECT_TRUE(action->done());
  EXPECT_EQ(h.page.state().connection.connectionState, S::reconnecting);
  EXPECT_THAT(h.states, Not(Contains(S::connected)));

  h.time.advance(15s);  // the reconnect check rebuilds it
  EXPECT_EQ(h.page.state().connection.connectionState, S::connected);
  EXPECT_EQ(h.engine.stage(), VpnConnectionStage::connected);
}

TEST(ConnectRoadUpkeepTest, AVisitorCheckAnsweringAfterAStopSendsNoSessionEvent) {
  UpkeepRoad h;
  h.http.on(kVisitor, FakeReply::json(200, visitorAnswer(true, kTunnelExit)).after(2s));
  auto action = h.press();
  h.time.advance(3s);  // the check asked at 2 s answers at 4 s
  ASSERT_EQ(h.page.state().connection.connectionState, S::verifying);
  auto stop = h.press();
  h.time.advance(5s);
  EXPECT_TRUE(action->done());
  EXPECT_EQ(h.page.state().connection.connectionState, S::disconnected);
  EXPECT_THAT(sessionEvents(h), IsEmpty());
}

// ---- session events --------------------------------------------------------------------------

TEST(ConnectRoadUpkeepTest, ARestoredSessionResumesItsHeartbeat) {
  UpkeepRoad h;
  h.connectFully();
  h.time.advance(2s);  // past the grace after connected
  h.page.applySnapshot(VpnConnectionSnapshot(VpnConnectionStage::disconnected, std::nullopt,
                                             QStringLiteral("The node stopped answering.")));
  ASSERT_EQ(h.page.state().connection.connectionState, S::reconnecting);
  h.page.applySnapshot(
      VpnConnectionSnapshot(VpnConnectionStage::connected, QStringLiteral("prof-1")));
  ASSERT_EQ(h.page.state().connection.connectionState, S::connected);
  h.time.advance(130s);
  EXPECT_THAT(sessionEvents(h),
              ElementsAre("prof-1 public_ip_verified", "prof-1 connected", "prof-1 network_lost",
                          "prof-1 network_restored", "prof-1 heartbeat", "prof-1 heartbeat"));
}

// ---- latency probes --------------------------------------------------------------------------

TEST(ConnectRoadUpkeepTest, APingThatRanWhileATunnelCameUpIsNeverShown) {
  Road h;
  h.processes.script(home::kPingProgram, pingReply("time=13 ms"));
  h.processes.answerAfter(h.time, 2s);
  h.page.startServerLatencyProbes();
  ASSERT_EQ(onlyServer(h).healthStatus(), ServerHealthStatus::checking);
  h.engine.holdCalls("disconnect");  // the stop's disconnect has not answered yet
  auto connect = h.press();
  h.time.advance(500ms);
  auto stop = h.press();
  ASSERT_EQ(h.page.state().connection.connectionState, S::disconnected);
  h.time.advance(2s);  // the ping of the pass started before the connect answers
  EXPECT_NE(onlyServer(h).healthStatus(), ServerHealthStatus::online);
  EXPECT_EQ(onlyServer(h).latencyMs(), std::nullopt);

  // Once the tunnel is gone a new pass measures again.
  h.engine.releaseCalls("disconnect");
  h.time.advance(3s);
  EXPECT_EQ(onlyServer(h).healthStatus(), ServerHealthStatus::online);
  EXPECT_EQ(onlyServer(h).latencyMs(), 13);
}

TEST(ConnectRoadUpkeepTest, AStopProbesTheLocationsTheTunnelHeldAtChecking) {
  Road h;
  h.processes.script(home::kPingProgram, pingReply("time=13 ms"));
  h.connectFully();
  // The start-up catalog arrived while the tunnel was up: its locations wait at checking.
  h.page.arrange([](ScenarioPage::Arrangement& s) {
    s.servers.servers = home::withLatencyChecking(s.servers.servers, {QStringLiteral("local-1")});
  });
  h.page.startServerLatencyProbes();
  ASSERT_THAT(h.processes.calls(), IsEmpty());

  auto stop = h.press();
  h.time.advance(1s);
  EXPECT_TRUE(stop->done());
  EXPECT_EQ(h.processes.calls().size(), 1u);
  EXPECT_EQ(onlyServer(h).healthStatus(), ServerHealthStatus::online);
  EXPECT_EQ(onlyServer(h).latencyMs(), 13);
}

// A pass of the latency probes tells the location list what it shows, the checking marks and
// each result: the pass's own number, which no screen shows, goes without a signal of its own.
TEST(ConnectRoadUpkeepTest, AProbePassTellsTheLocationListOnlyWhatItShows) {
  struct PassCase {
    const char* name;
    bool connected;
    int told;
  };
  const PassCase cases[] = {{"disconnected, the checking mark and the ping's answer", false, 2},
                            {"connected, the probes are held", true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Road h;
    h.processes.script(home::kPingProgram, pingReply("time=13 ms"));
    if (c.connected) h.connectFully();
    int told = 0;
    QObject::connect(&h.page, &HomePageState::serversChanged, &h.page, [&told] { ++told; });
    h.page.startServerLatencyProbes();
    EXPECT_EQ(told, c.told);
  }
}

// ---- where the tunnel goes -------------------------------------------------------------------

TEST(ConnectRoadUpkeepTest, AFallbackThatServesIsNamedOnTheDashboardAndOnceInAMessage) {
  Road h({autoRegion()});
  h.http.onSequence(kProfiles,
                    {FakeReply::json(201, issueAnswer(1)),
                     FakeReply::json(201, issueAnswer(0, "prof-2", "Amsterdam 3", "Amsterdam"))});
  h.http.on(kSessions, FakeReply::json(200));
  h.engine.failNextConnect(QStringLiteral("Handshake refused."));
  auto action = h.press();
  h.time.advance(10s);

  EXPECT_TRUE(action->done());
  ASSERT_EQ(h.page.state().connection.connectionState, S::connected);
  EXPECT_EQ(h.page.tunnelLocationNote(), "Connected through Amsterdam 3");
  EXPECT_EQ(h.messages.count("Frankfurt is unavailable right now. Connected through Amsterdam 3."),
            1);
  // The strip keeps the selection.
  EXPECT_EQ(h.page.resolveActiveServer()->profile().id(), "region-de");

  auto stop = h.press();
  h.time.advance(1s);
  EXPECT_EQ(h.page.tunnelLocationNote(), std::nullopt);

  // Another server of the same location is still the location chosen: nothing to say.
  h.http.onSequence(kProfiles, {FakeReply::json(201, issueAnswer(1, "prof-3")),
                                FakeReply::json(201, issueAnswer(0, "prof-4", "Frankfurt 5"))});
  h.messages.clear();
  h.engine.failNextConnect(QStringLiteral("Handshake refused."));
  auto again = h.press();
  h.time.advance(10s);
  ASSERT_EQ(h.page.state().connection.connectionState, S::connected);
  EXPECT_EQ(h.page.tunnelLocationNote(), std::nullopt);
  EXPECT_THAT(h.messages, IsEmpty());
}

TEST(ConnectRoadUpkeepTest, APickWhileConnectedSaysItAppliesAtTheNextConnect) {
  Road h({localProfile(), autoRegion()});
  h.connectFully();
  EXPECT_EQ(h.page.tunnelLocationNote(), std::nullopt);

  h.page.selectServer(QStringLiteral("region-de"));
  EXPECT_EQ(h.page.state().servers.selectedProfileId, "region-de");
  EXPECT_EQ(h.page.state().connection.connectionState, S::connected);
  EXPECT_EQ(h.page.tunnelLocationNote(), "Connected through Oslo");
  EXPECT_THAT(h.messages, ElementsAre("Frankfurt will be used when you next connect."));

  // Back to the tunnel's own location: nothing more to say.
  h.page.selectServer(QStringLiteral("local-1"));
  EXPECT_EQ(h.page.tunnelLocationNote(), std::nullopt);
  EXPECT_EQ(h.messages.size(), 1);
}

// ---- engines that flap, stops after a loss, later fallbacks, older lookups, quits -----------

TEST(ConnectRoadUpkeepTest, AnEngineFlappingBetweenRecoveringStagesStillGetsItsRebuild) {
  Road h;
  h.connectFully();
  h.engine.dropTunnel(host::TunnelDrop::stayReconnecting);
  ASSERT_EQ(h.page.displayConnectionState(), S::reconnecting);
  // A poll that finds the engine's own retries going back and forth every second.
  for (int second = 1; second <= 20; ++second) {
    h.time.advance(1s);
    h.page.applySnapshot(VpnConnectionSnapshot(
        second % 2 ? VpnConnectionStage::connecting : VpnConnectionStage::reconnecting,
        QStringLiteral("local-1")));
    ASSERT_EQ(h.page.displayConnectionState(), S::reconnecting) << second;
  }
  // Three checks 6 s apart find the engine still recovering: the third rebuilds.
  EXPECT_EQ(h.count("restartTunnel"), 1);
}

TEST(ConnectRoadUpkeepTest, AStopAfterTheEngineLostTheTunnelProbesTheLocationsHeldAtChecking) {
  Road h;
  h.processes.script(home::kPingProgram, pingReply("time=13 ms"));
  h.connectFully();
  h.engine.dropTunnel(host::TunnelDrop::disconnect, QStringLiteral("The node went away."));
  h.time.advance(1s);
  ASSERT_EQ(h.page.displayConnectionState(), S::reconnecting);
  // A catalog merged while reconnecting: its locations wait at checking.
  h.page.arrange([](ScenarioPage::Arrangement& s) {
    s.servers.servers = home::withLatencyChecking(s.servers.servers, {QStringLiteral("local-1")});
  });
  h.page.startServerLatencyProbes();
  ASSERT_THAT(h.processes.calls(), IsEmpty());

  auto stop = h.press();
  h.time.advance(1s);
  EXPECT_TRUE(stop->done());
  EXPECT_EQ(h.page.state().connection.connectionState, S::disconnected);
  EXPECT_EQ(h.processes.calls().size(), 1u);
  EXPECT_EQ(onlyServer(h).healthStatus(), ServerHealthStatus::online);
  EXPECT_EQ(onlyServer(h).latencyMs(), 13);
}

TEST(ConnectRoadUpkeepTest, AFallbackBackToTheChosenLocationNamesNoOtherLocation) {
  Road h({autoRegion()});
  h.http.onSequence(
      kProfiles, {FakeReply::json(201, issueAnswer(2)),
                  FakeReply::json(201, issueAnswer(0, "prof-2", "Amsterdam 3", "Amsterdam")),
                  FakeReply::json(201, issueAnswer(0, "prof-3", "Frankfurt 2"))});
  h.http.on(kSessions, FakeReply::json(200));
  h.engine.failNextConnect(QStringLiteral("Handshake refused."));
  h.engine.failNextConnect(QStringLiteral("Handshake refused."));
  auto action = h.press();
  h.time.advance(20s);

  EXPECT_TRUE(action->done());
  ASSERT_EQ(h.page.state().connection.connectionState, S::connected);
  ASSERT_TRUE(h.page.state().connection.activeIssuedProfile);
  ASSERT_EQ(h.page.state().connection.activeIssuedProfile->profileId(), "prof-3");
  EXPECT_EQ(h.page.tunnelLocationNote(), std::nullopt);
  EXPECT_THAT(h.messages, IsEmpty());
}


TEST(ConnectRoadUpkeepTest, AVisitorLookupOfAnEarlierConnectionSendsNoEventForTheNextOne) {
  UpkeepRoad h;
  h.http.onSequence(kProfiles, {FakeReply::json(201, issueAnswer(0)),
                                FakeReply::json(201, issueAnswer(0, "prof-2"))});
  h.connectFully();
  // The engine rebuilds a dropped tunnel by itself; the address is then asked of the backend
  // 8 s later, and its answer takes 5 s.
  h.http.on(kVisitor, FakeReply::json(200, visitorAnswer(true, kTunnelExit)).after(5s));
  h.engine.dropTunnel(host::TunnelDrop::recover);
  h.time.advance(1s);
  ASSERT_EQ(h.page.state().connection.connectionState, S::connected);
  h.time.advance(9s);
  auto stop = h.press();
  h.time.advance(500ms);
  auto again = h.press();  // prof-2: its own checks answer 5 s after they ask
  h.time.advance(3500ms);  // the earlier lookup has answered; prof-2 is not verified yet
  ASSERT_EQ(h.page.state().connection.connectionState, S::verifying);
  EXPECT_THAT(sessionEvents(h), Not(Contains("prof-2 public_ip_verified")));

  h.time.advance(10s);
  ASSERT_EQ(h.page.state().connection.connectionState, S::connected);
  EXPECT_THAT(sessionEvents(h), Contains("prof-2 public_ip_verified"));
}


TEST(ConnectRoadUpkeepTest, AQuitAtAnyWaitOfTheConnectRoadLeavesNothingRunning) {
  struct QuitCase {
    const char* name;
    std::function<void(UpkeepRoad&)> arrange;
    std::chrono::milliseconds quitAfter;
  };
  const QuitCase cases[] = {
      {"the permission held", [](UpkeepRoad& h) { h.engine.holdCalls("requestVpnPermission"); },
       500ms},
      {"the connect call held", [](UpkeepRoad& h) { h.engine.holdCalls("connect"); }, 500ms},
      {"the visitor check late",
       [](UpkeepRoad& h) {
         h.http.on(kVisitor, FakeReply::json(200, visitorAnswer(true, kTunnelExit)).after(4s));
       },
       3s},
      {"a fallback issue late",
       [](UpkeepRoad& h) {
         h.http.onSequence(kProfiles, {FakeReply::json(201, issueAnswer(1)),
                                       FakeReply::json(201, issueAnswer(0, "prof-2")).after(5s)});
         h.engine.failNextConnect(QStringLiteral("Handshake refused."));
       },
       4s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpkeepRoad h;
    c.arrange(h);
    auto action = h.press();
    h.time.advance(c.quitAfter);
    EXPECT_FALSE(action->done());
    h.page.dispose();
    h.engine.releaseCalls("requestVpnPermission");
    h.engine.releaseCalls("connect");
    h.time.advance(60s);
    EXPECT_TRUE(action->done());
    EXPECT_THAT(h.messages, IsEmpty());
  }
}


TEST(ConnectRoadUpkeepTest, AfterTwoRestoresOneHeartbeatRuns) {
  UpkeepRoad h;
  h.connectFully();
  for (int drop = 0; drop < 2; ++drop) {
    h.time.advance(2s);  // past the grace after connected
    h.page.applySnapshot(VpnConnectionSnapshot(VpnConnectionStage::disconnected, std::nullopt,
                                               QStringLiteral("The node stopped answering.")));
    ASSERT_EQ(h.page.state().connection.connectionState, S::reconnecting);
    h.page.applySnapshot(
        VpnConnectionSnapshot(VpnConnectionStage::connected, QStringLiteral("prof-1")));
    ASSERT_EQ(h.page.state().connection.connectionState, S::connected);
  }
  h.time.advance(121s);
  EXPECT_EQ(sessionEvents(h).count("prof-1 heartbeat"), 2);
  EXPECT_EQ(sessionEvents(h).count("prof-1 network_restored"), 2);
  EXPECT_EQ(sessionEvents(h).count("prof-1 connected"), 1);
}


TEST(ConnectRoadUpkeepTest, APickWhileConnectedStaysThroughThePoll) {
  Road h({localProfile(), autoRegion()});
  h.page.startConnectionPollingIfNeeded();
  h.connectFully();
  h.page.selectServer(QStringLiteral("region-de"));
  ASSERT_THAT(h.messages, ElementsAre("Frankfurt will be used when you next connect."));
  h.time.advance(3s);
  EXPECT_EQ(h.page.state().servers.selectedProfileId, "region-de");
  EXPECT_EQ(h.page.tunnelLocationNote(), "Connected through Oslo");

  // Nor does the engine's report of taking the old tunnel down bring the old location back.
  auto stop = h.press();
  h.time.advance(2s);
  EXPECT_EQ(h.page.state().connection.connectionState, S::disconnected);
  EXPECT_EQ(h.page.state().servers.selectedProfileId, "region-de");
}

}  // namespace
