// The connect road as stories on virtual time: the simulated engine (scripted stages, errors and
// held calls) behind the real bridge, the scripted backend, and snapshots arriving through the
// engine's stream or from the test. Each asserts the engine calls, the backend requests, the
// states shown and the lines that matter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "app/api/control_plane/service.h"
#include "app/home/connect_rules.h"
#include "app/home/public_ip_rules.h"
#include "common/json.h"
#include "connect_road_fixture.h"
#include "controller_harness.h"

using namespace controller_harness;
using namespace connect_road;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace std::chrono_literals;
using S = ConnectionStateType;

namespace {

// ---- the toggle and the checks before the tunnel starts --------------------------------------

TEST(ConnectRoadTest, OfflinePressShowsTheNoNetworkPageWithoutAPermissionRequest) {
  Road h;
  // The network path is made unreachable before the press, so the offline check refuses the
  // connect; the press completes without any virtual time passing.
  h.engine.setNetworkPath(networkPath(false));
  auto action = h.press();

  EXPECT_TRUE(action->done());
  ASSERT_TRUE(h.page.state().connection.pendingConnectFailure);
  EXPECT_EQ(h.page.state().connection.pendingConnectFailure->reason(),
            ConnectFailureReason::noNetwork);
  // The refusal logs two warnings, one for the network state and one for the refused connect, so
  // both are checked.
  EXPECT_TRUE(h.logged("warn: This device has no usable network."));
  EXPECT_TRUE(h.logged("warn: Connect refused: this device has no network to connect through."));
  // Not even the permission request is made: the refusal comes before anything reaches the engine.
  EXPECT_THAT(h.tunnelCalls(), IsEmpty());
  EXPECT_EQ(h.page.state().connection.connectionState, S::disconnected);
  // The refused press leaves no wish for a tunnel behind, so nothing later treats the tunnel as
  // wanted.
  EXPECT_FALSE(h.page.state().connection.userWantsTunnel);
}

// Each case builds its own Road, so the messages, the states and the engine calls start empty for
// it.
TEST(ConnectRoadTest, NothingToConnectEndsBeforeTheTunnelWithAMessage) {
  {
    SCOPED_TRACE("no server");
    // With an empty list the Road constructor selects nothing, since it only selects the first
    // server when there is one.
    Road h(std::vector<VpnProfile>{});
    auto action = h.press();
    EXPECT_TRUE(action->done());
    EXPECT_THAT(h.messages, ElementsAre("No server catalog is available yet."));
    // Only the initial state is recorded: the shown state never left disconnected, because the
    // connection hook appends only a state that differs from the last.
    EXPECT_THAT(h.states, ElementsAre(S::disconnected));
    EXPECT_FALSE(h.page.state().connection.userWantsTunnel);
    EXPECT_FALSE(h.page.state().connection.connectActionRunning);
    EXPECT_THAT(h.tunnelCalls(), IsEmpty());
  }
  {
    SCOPED_TRACE("a location without configuration");
    // A local profile whose configuration is an empty string; the message names it by its city,
    // Oslo.
    Road h({localProfile(QString())});
    // The server page is opened first so the test can show that this refusal closes it.
    h.page.arrange([](ScenarioPage::Arrangement& s) { s.panels.serverPageOpen = true; });
    auto action = h.press();
    EXPECT_TRUE(action->done());
    EXPECT_THAT(h.messages, ElementsAre("Import a manual VPN config for Oslo before connecting."));
    EXPECT_FALSE(h.page.state().panels.serverPageOpen);
    EXPECT_THAT(h.states, ElementsAre(S::disconnected));
    EXPECT_FALSE(h.page.state().connection.userWantsTunnel);
    EXPECT_THAT(h.tunnelCalls(), IsEmpty());
  }
}

// ---- the native attempt ----------------------------------------------------------------------

// The attempt's deadline has just passed: it is logged at once, and the terminal shutdown ends
// the attempt timed out with one disconnect.
void expectTimedOutAtTheDeadline(Road& h, const Pending& action) {
  // Called at the moment the test crosses the 45 s mark, so the deadline line must already be
  // logged before any more time passes.
  EXPECT_TRUE(h.logged("error: VPN did not report connected within 45 seconds."));
  h.time.advance(2s);  // the terminal shutdown
  // Two seconds after the deadline the terminal shutdown has finished and the pressed action has
  // completed.
  EXPECT_TRUE(action.done());
  EXPECT_EQ(h.page.state().connection.connectionState, S::error);
  EXPECT_EQ(h.failureMessage(), "VPN connection timed out.");
  EXPECT_TRUE(h.logged("error: Connection attempt ended: VPN connection timed out."));
  // Verifying never appears: the tunnel never reported connected, so the attempt went straight
  // from connecting to error.
  EXPECT_THAT(h.states, ElementsAre(S::disconnected, S::connecting, S::error));
  // The single disconnect is the terminal shutdown's.
  EXPECT_THAT(h.tunnelCalls(), ElementsAre("requestVpnPermission", "connect", "disconnect"));
}

TEST(ConnectRoadTest, AttemptTimesOutFortyFiveSecondsAfterItsStartEvenWhenConnectReturnsLate) {
  Road h;
  h.engine.holdCalls("connect");
  // With the next connect stalled, the engine does not reach connected even after the held call is
  // released, so only the deadline can end this attempt.
  h.engine.stallNextConnect();
  auto action = h.press();
  h.time.advance(10s);
  // The held call returns at 10 s, well inside the attempt.
  h.engine.releaseCalls("connect");
  // At 44 s after the press (10 s + 34 s) the attempt still runs, which shows its late return did
  // not restart the 45 s count.
  h.time.advance(34s);
  EXPECT_EQ(h.page.state().connection.connectionState, S::connecting);
  EXPECT_FALSE(h.logged("error: VPN did not report connected within 45 seconds."));

  // One more second lands exactly on 45 s after the press.
  h.time.advance(1s);
  expectTimedOutAtTheDeadline(h, *action);
}

// The engine's connect call is held to the attempt's deadline as well: an engine that never
// answers it fails the attempt as one that never reports connected, and its answer when it
// comes at last is dropped.
TEST(ConnectRoadTest, AConnectCallTheEngineNeverAnswersIsGivenUpAtTheDeadline) {
  Road h;
  h.engine.holdCalls("connect");
  auto action = h.press();
  // 44.9 s: just short of the deadline, with the engine still holding the connect call.
  h.time.advance(44900ms);
  EXPECT_EQ(h.page.state().connection.connectionState, S::connecting);
  EXPECT_FALSE(h.logged("error: VPN did not report connected within 45 seconds."));

  // The remaining 100 ms reaches 45 s exactly, with the connect call still unanswered.
  h.time.advance(100ms);
  expectTimedOutAtTheDeadline(h, *action);

  // The held connect is answered only after the attempt has ended; that late answer must change
  // nothing the user sees.
  h.engine.releaseCalls("connect");
  h.time.advance(5s);
  EXPECT_EQ(h.failureMessage(), "VPN connection timed out.");
  EXPECT_FALSE(h.page.state().connection.userWantsTunnel);
  // No native attempt is registered any longer, so the late answer has no attempt to attach to.
  EXPECT_FALSE(h.page.state().connection.nativeAttemptGeneration);
  // The attempt ends once; the late answer does not end it a second time.
  EXPECT_EQ(h.logCount("error: Connection attempt ended: VPN connection timed out."), 1);
  // The tunnel the engine starts that late is nobody's: taken down, never adopted.
  EXPECT_EQ(h.engine.stage(), VpnConnectionStage::disconnected);
}

// The abandoned call's answer, coming while a newer connect runs, is not taken for that
// connect's: the newer one goes on to connected and nothing stops its tunnel.
TEST(ConnectRoadTest, AnAbandonedConnectCallAnsweringDuringTheNextConnectLeavesItAlone) {
  Road h;
  h.engine.holdCalls("connect");
  auto first = h.press();
  // 48 s covers the 45 s deadline and the 2 s terminal shutdown.
  h.time.advance(48s);
  ASSERT_TRUE(first->done());
  ASSERT_EQ(h.failureMessage(), "VPN connection timed out.");
  // Disconnects sent so far are counted here, so any sent during the second connect can be told
  // apart.
  const int disconnects = h.count("disconnect");

  // The second press comes while the engine still holds the first connect call.
  auto second = h.press();
  h.time.advance(500ms);
  h.engine.releaseCalls("connect");  // the engine runs both calls in the order they came
  h.time.advance(5s);
  EXPECT_TRUE(second->done());
  EXPECT_EQ(h.page.state().connection.connectionState, S::connected);
  EXPECT_EQ(h.engine.stage(), VpnConnectionStage::connected);
  // No disconnect is added: the first call's late answer is not taken as a tunnel to stop.
  EXPECT_EQ(h.count("disconnect"), disconnects);
  // Only the first attempt timed out; the second reached connected on its own answer.
  EXPECT_EQ(h.logCount("error: VPN did not report connected within 45 seconds."), 1);
}

// The attempt's own reads of the engine are held to the read limit, so an engine that stops
// answering them cannot keep the attempt past its deadline.
TEST(ConnectRoadTest, AnAttemptWhoseReadsGoUnansweredIsGivenUpAtItsDeadline) {
  Road h;
  // Every snapshot read the attempt makes is now left unanswered by the engine.
  h.engine.holdCalls("getConnectionSnapshot");
  auto action = h.press();
  // 60 s is well past the 45 s deadline; the attempt has ended anyway, so unanswered reads did not
  // keep it waiting.
  h.time.advance(60s);
  EXPECT_TRUE(h.logged("error: VPN did not report connected within 45 seconds."));
  EXPECT_TRUE(action->done());
  EXPECT_EQ(h.page.state().connection.connectionState, S::error);
  EXPECT_EQ(h.failureMessage(), "VPN connection timed out.");
  // The held reads are answered only now, and given a second to arrive, against an attempt that
  // has already ended.
  h.engine.releaseCalls("getConnectionSnapshot");
  h.time.advance(1s);
}

// A read the engine fails (not one it leaves unanswered) ends the attempt as a failed attempt
// does: with the engine's text and the terminal shutdown, so a tunnel the engine has brought up
// meanwhile does not stay up behind the failure page.
TEST(ConnectRoadTest, AnAttemptWhoseReadFailsEndsWithTheTerminalShutdown) {
  Road h;
  auto action = h.press();
  // Steps 100 ms at a time, for at most 4 s, until the engine's own stage is connected, so the
  // read failure comes with a tunnel up.
  for (int i = 0; i < 40 && h.engine.stage() != VpnConnectionStage::connected; ++i) {
    h.time.advance(100ms);
  }
  ASSERT_EQ(h.engine.stage(), VpnConnectionStage::connected);
  // From here every snapshot read fails with this code and text, and the text becomes the failure
  // message.
  h.engine.failMethod("getConnectionSnapshot", "read_failed", "The engine could not read.");
  h.time.advance(10s);
  EXPECT_TRUE(action->done());
  EXPECT_EQ(h.page.state().connection.connectionState, S::error);
  EXPECT_EQ(h.failureMessage(), "The engine could not read.");
  EXPECT_THAT(h.tunnelCalls(), ElementsAre("requestVpnPermission", "connect", "disconnect",
                                           "disconnect"));  // both passes: no read confirms
  // The failure did not leave the tunnel up: the engine ends disconnected.
  EXPECT_EQ(h.engine.stage(), VpnConnectionStage::disconnected);
}

TEST(ConnectRoadTest, TwoCountedDisconnectedReadsEndTheAttemptAndAConnectingReadResetsTheCount) {
  Road h;
  // The engine takes the connect without starting anything: every read says disconnected until
  // the test starts and stops a tunnel itself.
  h.engine.setMethodBehavior("connect", host::MethodBehavior::answerNull);
  auto action = h.press();
  h.time.advance(2500ms);  // read at 1 s (inside the grace) and at 2 s (counted once)
  // The connect behaves normally again, but stalled, so the tunnel the test starts next stays at
  // connecting.
  h.engine.setMethodBehavior("connect", host::MethodBehavior::normal);
  h.engine.stallNextConnect();
  // The test starts a tunnel straight through the platform, not through the page, so the read at 3
  // s sees connecting.
  runSync(h.platform.connect(localProfile(), false));
  h.time.advance(700ms);  // read at 3 s: connecting
  // The test stops that tunnel, so the next read sees disconnected again.
  runSync(h.platform.disconnect());
  h.time.advance(1300ms);  // read at 4 s: disconnected, counted once
  EXPECT_FALSE(action->done());
  // Had the connecting read at 3 s not reset the count, the disconnected reads at 2 s and 4 s
  // would have made two and ended the attempt by now.
  EXPECT_EQ(h.page.state().connection.connectionState, S::connecting);

  h.time.advance(1s);  // read at 5 s: the second one
  EXPECT_TRUE(
      h.logged("error: Connection attempt ended: Native VPN tunnel stopped before "
               "reporting connected."));
  // The terminal shutdown then takes its time before the pressed action completes.
  h.time.advance(2s);
  EXPECT_TRUE(action->done());
  EXPECT_EQ(h.failureMessage(), "Native VPN tunnel stopped before reporting connected.");
  EXPECT_THAT(h.states, ElementsAre(S::disconnected, S::connecting, S::error));
}

TEST(ConnectRoadTest, StopWhileConnectIsPendingTakesTheLateTunnelDownWithoutAStateChange) {
  Road h;
  // Holding connect means the stop press at 0.5 s comes while the engine has not yet answered the
  // connect.
  h.engine.holdCalls("connect");
  auto connect = h.press();
  h.time.advance(500ms);
  // A press while a connect runs acts as a stop.
  auto stop = h.press();
  h.time.advance(1s);
  EXPECT_TRUE(stop->done());
  EXPECT_EQ(h.page.state().connection.connectionState, S::disconnected);
  EXPECT_TRUE(h.logged("info: Connection attempt cancelled by user."));
  const int disconnectsAfterStop = h.count("disconnect");
  // The stop sends exactly one disconnect, even though the engine never answered the connect.
  EXPECT_EQ(disconnectsAfterStop, 1);

  // The connect is answered only now, bringing up a tunnel nobody wants any longer.
  h.engine.releaseCalls("connect");
  h.time.advance(2s);
  EXPECT_TRUE(connect->done());
  // The returning attempt stops the late tunnel; so does the unwanted-tunnel rule, which sees
  // the engine report preparing first.
  EXPECT_EQ(h.count("disconnect"), disconnectsAfterStop + 2);
  EXPECT_EQ(h.page.state().connection.connectionState, S::disconnected);
  // Taking the late tunnel down is not a failure: no failure page is set.
  EXPECT_FALSE(h.page.state().connection.pendingConnectFailure);
  EXPECT_EQ(h.engine.stage(), VpnConnectionStage::disconnected);
  // The shown states never reach error: the late tunnel is taken down without the screens
  // noticing.
  EXPECT_THAT(h.states, ElementsAre(S::disconnected, S::connecting, S::disconnected));
}

TEST(ConnectRoadTest, FailuresBeforeAndAtTheEngineReachTheFailurePage) {
  struct FailureCase {
    const char* name;
    std::function<void(Road&)> arrange;
    QString message;
  };
  // Each case breaks one step: no connect handler, a connect the engine refuses, and a permission
  // request that fails.
  const FailureCase cases[] = {
      {"no connect handler",
       [](Road& h) { h.engine.setMethodBehavior("connect", host::MethodBehavior::unhandled); },
       "Native VPN bridge is not implemented yet for this platform."},
      {"the engine refuses the connect",
       [](Road& h) { h.engine.rejectNextConnect("vpn_busy", "Another VPN is active."); },
       "Another VPN is active."},
      {"the permission request fails",
       [](Road& h) {
         h.engine.failMethod("requestVpnPermission", "permission_error", "Permission failed.");
       },
       "Permission failed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Road per case, so no log line or state carries over from the case before.
    Road h;
    c.arrange(h);
    auto action = h.press();
    // 5 s is far from the 45 s deadline, so the failure comes from the arranged fault, not from a
    // timeout.
    h.time.advance(5s);
    EXPECT_TRUE(action->done());
    EXPECT_EQ(h.page.state().connection.connectionState, S::error);
    EXPECT_EQ(h.failureMessage(), c.message);
    EXPECT_FALSE(h.page.state().connection.connectActionRunning);
    // Each path clears the registered native attempt, as the timeout path does.
    EXPECT_FALSE(h.page.state().connection.nativeAttemptGeneration);
    // The failure page's text and the logged end line carry the same message.
    EXPECT_TRUE(h.logged("error: Connection attempt ended: " + c.message));
  }
}

TEST(ConnectRoadTest, PermissionRefusedGoesBackToDisconnectedWithoutAMessage) {
  Road h;
  // The permission request now answers refused instead of failing.
  h.engine.setPermissionGranted(false);
  auto action = h.press();
  EXPECT_TRUE(action->done());
  // A refusal is not a failure: the state returns to disconnected with no error state and no
  // message.
  EXPECT_THAT(h.states, ElementsAre(S::disconnected, S::connecting, S::disconnected));
  EXPECT_THAT(h.messages, IsEmpty());
  // The engine is only asked for permission; connect is never called.
  EXPECT_THAT(h.tunnelCalls(), ElementsAre("requestVpnPermission"));
  EXPECT_FALSE(h.page.state().connection.userWantsTunnel);
}

// A prompt whose dialog fails, as a broken window service would.
class FailingPrompt final : public home::ProtocolPrompt {
 public:
  // Declines the protocol sheet; the failure this test expects comes from the other dialog.
  QCoro::Task<std::optional<QString>> chooseProtocol(home::ProtocolSheetRequest) override {
    co_return std::nullopt;
  }
  QCoro::Task<std::optional<home::UnavailableProtocolAction>> confirmUnavailableProtocol(
      home::UnavailableProtocolRequest) override {
    // Throws inside the coroutine, so the connect sees the error when it awaits the dialog's task.
    throw StateError(QStringLiteral("The dialog could not be shown."));
    // Never reached; it is what makes this function a coroutine.
    co_return std::nullopt;
  }
};

TEST(ConnectRoadTest, AProtocolGateErrorReachesTheFailurePage) {
  // An Auto region location, whose protocol is WireGuard.
  Road h({autoRegion()});
  FailingPrompt prompt;
  h.page.setProtocolPrompt(&prompt);
  h.page.arrange([](ScenarioPage::Arrangement& s) {
    // A default protocol key the region's WireGuard protocol does not match, which sends the
    // connect to the unavailable-protocol dialog that the failing prompt throws from.
    s.preferences = s.preferences.copyWith({.defaultProtocolKey = QStringLiteral("backend:99")});
  });
  auto action = h.press();
  h.time.advance(1s);
  EXPECT_TRUE(action->done());
  EXPECT_EQ(h.page.state().connection.connectionState, S::error);
  EXPECT_EQ(h.failureMessage(), "The dialog could not be shown.");
  // The protocol gate fails before the tunnel is started, so the engine sees no call at all.
  EXPECT_THAT(h.tunnelCalls(), IsEmpty());
  // The error does not leave the connect marked as running.
  EXPECT_FALSE(h.page.state().connection.connectActionRunning);
}

// ---- verification ----------------------------------------------------------------------------

TEST(ConnectRoadTest, VerificationFailsFiveTimesAgainstTheBaseline) {
  Road h;
  // The address shown before connecting is recorded as the baseline.
  h.showPublicIp(kBaseline);
  // The visitor check then reports that same address, so every verification compares equal to the
  // baseline and fails.
  h.verifyWith(true, kBaseline);
  auto action = h.press();
  // The engine reports connected about 1 s in, and the page moves on to verifying.
  h.time.advance(1s);
  EXPECT_EQ(h.page.state().connection.connectionState, S::verifying);
  // 12 s more is enough for all five verification attempts and the shutdown after them.
  h.time.advance(12s);

  const QString line = QStringLiteral(
      "VPN verification attempt %1/5 failed: Backend visitor IP still matches the "
      "pre-VPN baseline. Backend saw 203.0.113.5; before connecting this device "
      "was 203.0.113.5.");
  // The first four failures are logged at debug level, and only the fifth, which ends the attempt,
  // at warn.
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(h.logged("debug: " + line.arg(i))) << i;
  EXPECT_TRUE(h.logged("warn: " + line.arg(5)));
  EXPECT_TRUE(action->done());
  EXPECT_EQ(h.failureMessage(),
            "Tunnel started, but MarluneVPN could not verify internet access through the VPN.");
  // One visitor request per verification attempt: five in all.
  EXPECT_EQ(h.backendRequests().count("GET /network/visitor"), 5);
  EXPECT_THAT(h.states, ElementsAre(S::disconnected, S::connecting, S::verifying, S::error));
  // The disconnect is the terminal shutdown that follows the failed verification.
  EXPECT_THAT(h.tunnelCalls(), ElementsAre("requestVpnPermission", "connect", "disconnect"));
}

TEST(ConnectRoadTest, VerificationPassesWithANewAddressAndReportsItOnce) {
  Road h({autoRegion()});
  h.showPublicIp(kBaseline);
  // An issue answer with no fallback candidates, for profile "prof-1".
  h.http.on(kProfiles, FakeReply::json(201, issueAnswer(0)));
  // The session endpoint accepts every report, so the session events can be counted afterwards.
  h.http.on(kBase + "/connection-sessions", FakeReply::json(200));
  auto action = h.press();
  h.time.advance(3s);

  EXPECT_TRUE(action->done());
  EXPECT_EQ(h.page.state().connection.connectionState, S::connected);
  // Once verified, the shown public address becomes the tunnel's exit while the baseline is kept
  // apart.
  EXPECT_EQ(h.page.state().connection.publicIp, kTunnelExit);
  EXPECT_EQ(h.page.state().connection.preVpnPublicIp, kBaseline);
  EXPECT_TRUE(
      h.logged("info: Tunnel is up. Checking MarluneVPN internet access in the background."));
  EXPECT_TRUE(h.logged("info: MarluneVPN internet access verified (198.51.100.7)."));
  EXPECT_THAT(h.states, ElementsAre(S::disconnected, S::connecting, S::verifying, S::connected));
  // Counts the public_ip_verified events sent for prof-1; the verification must be reported
  // exactly once.
  int verified = 0;
  for (const auto& request : h.http.requests()) {
    if (request.url.toString().endsWith("/connection-sessions/prof-1/events") &&
        Json::parse(request.body.value_or(QByteArray()).toStdString()).value("event_type", "") ==
            "public_ip_verified") {
      ++verified;
    }
  }
  EXPECT_EQ(verified, 1);
  // Counted from the engine's connection time, 1 s after the press.
  h.time.advance(10s);
  // Three seconds plus ten since the press is 13 s; minus the 1 s before the engine connected,
  // that is 12.
  EXPECT_EQ(h.page.state().connection.sessionSeconds, 12);
}

TEST(ConnectRoadTest, EngineStayingConnectedThroughTheTerminalShutdownIsLogged) {
  Road h;
  // The visitor check says the device is not behind the VPN, so each verification fails.
  h.verifyWith(false, kTunnelExit);
  // The engine takes each disconnect without doing anything, so its tunnel stays connected through
  // the shutdown.
  h.engine.setMethodBehavior("disconnect", host::MethodBehavior::answerNull);
  auto action = h.press();
  // 15 s covers the failed verifications and the whole terminal shutdown.
  h.time.advance(15s);
  EXPECT_TRUE(action->done());
  EXPECT_TRUE(
      h.logged("warn: MarluneVPN could not confirm native adapter shutdown after terminal "
               "connection failure."));
  // The shutdown sent two disconnects, neither of which took the tunnel down, before it logged the
  // warning.
  EXPECT_EQ(h.count("disconnect"), 2);
  EXPECT_EQ(h.failureMessage(),
            "Tunnel started, but MarluneVPN could not verify internet access through the VPN.");
  // The unconfirmed shutdown does not change the verification failure that is shown.
  EXPECT_EQ(h.page.state().connection.connectionState, S::error);
}

// ---- fallbacks and the offline rule -----------------------------------------------------------

TEST(ConnectRoadTest, FiveCandidatesAllFailingMakeFourAttemptsThenTheFailurePage) {
  Road h({autoRegion()});
  // The issue answer offers five fallback candidates.
  h.http.on(kProfiles, FakeReply::json(201, issueAnswer(5)));
  h.http.on(kBase + "/connection-sessions", FakeReply::json(200));
  // Five failing connects are queued, more than will be used.
  for (int i = 0; i < 5; ++i) h.engine.failNextConnect(QStringLiteral("Handshake refused."));
  auto action = h.press();
  h.time.advance(30s);

  EXPECT_TRUE(action->done());
  // Four connects: the issued profile plus three fallbacks, though five candidates were offered.
  EXPECT_EQ(h.count("connect"), 4);
  // Each connect, fallbacks included, is issued its own profile by a POST.
  EXPECT_EQ(h.backendRequests().count("POST /connection-profiles"), 4);
  // The doubled period comes from the engine's text, which ends with a period, followed by the log
  // line's own.
  EXPECT_TRUE(h.logged("warn: prof-1 failed: Handshake refused.. Trying fallback candidate."));
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(h.logged(
        QStringLiteral("warn: Trying backend fallback #%1: Frankfurt %1 / WireGuard.").arg(i)))
        << i;
  }
  // The fourth candidate is never tried: the limit of attempts is reached first.
  EXPECT_FALSE(h.logged("warn: Trying backend fallback #4: Frankfurt 4 / WireGuard."));
  // The failure page shows the last engine text.
  EXPECT_EQ(h.failureMessage(), "Handshake refused.");
  EXPECT_THAT(h.states, ElementsAre(S::disconnected, S::connecting, S::error));
}

TEST(ConnectRoadTest, ATransportErrorWhilePlanningFailsOnlineAndReconnectsOffline) {
  // The same transport error runs once with the network kept and once with it lost.
  for (const bool offline : {false, true}) {
    SCOPED_TRACE(offline ? "offline" : "online");
    Road h({autoRegion()});
    // The issue request fails with a transport error, 2 s after it is sent.
    h.http.on(kProfiles, FakeReply::failure(QStringLiteral("Failed DNS lookup: a.test")).after(2s));
    auto action = h.press();
    h.time.advance(1s);
    // In the offline run the network goes away at 1 s, before the failure arrives at 2 s.
    if (offline) h.engine.setNetworkPath(networkPath(false));
    h.time.advance(30s);
    EXPECT_TRUE(action->done());
    if (offline) {
      // Offline, the transport error is blamed on the network: the tunnel stays wanted, shown
      // reconnecting, with no failure page.
      EXPECT_EQ(h.page.state().connection.connectionState, S::reconnecting);
      EXPECT_TRUE(
          h.logged("warn: MarluneVPN could not reach the network during connection "
                   "profile. It keeps trying."));
      EXPECT_FALSE(h.page.state().connection.pendingConnectFailure);
      EXPECT_TRUE(h.page.state().connection.userWantsTunnel);
    } else {
      EXPECT_EQ(h.page.state().connection.connectionState, S::error);
      ASSERT_TRUE(h.failureMessage());
      // Online, the failure page carries the transport error's text.
      EXPECT_THAT(h.failureMessage()->toStdString(), HasSubstr("Failed DNS lookup"));
    }
    // In both runs the engine is never asked to connect: planning failed before the tunnel.
    EXPECT_EQ(h.count("connect"), 0);
  }
}

// ---- interruptions and the reconnect check ---------------------------------------------------

TEST(ConnectRoadTest, ADroppedTunnelIsRebuiltByTheCheckAfterThreeRecoveringReads) {
  Road h;
  h.connectFully();
  // A drop after which the engine keeps reporting reconnecting on its own.
  h.engine.dropTunnel(host::TunnelDrop::stayReconnecting);
  // The page shows reconnecting at once, without waiting for the check.
  EXPECT_EQ(h.page.state().connection.connectionState, S::reconnecting);
  // 17.9 s: checks at 6 s and 12 s have found the engine recovering and only waited.
  h.time.advance(17900ms);
  EXPECT_EQ(h.count("restartTunnel"), 0);
  EXPECT_FALSE(h.logged("info: Rebuilding the MarluneVPN tunnel."));

  // At 18 s the third check finds it still recovering and rebuilds the tunnel.
  h.time.advance(100ms);
  EXPECT_EQ(h.count("restartTunnel"), 1);
  EXPECT_TRUE(h.logged("info: Rebuilding the MarluneVPN tunnel."));
  h.time.advance(3s);
  EXPECT_EQ(h.page.state().connection.connectionState, S::connected);
  // Reaching connected again leaves reconnect mode.
  EXPECT_FALSE(h.page.state().connection.reconnectMode);
  EXPECT_THAT(h.states, ElementsAre(S::disconnected, S::connecting, S::verifying, S::connected,
                                    S::reconnecting, S::connected));
}

TEST(ConnectRoadTest, NoSnapshotPushesAPendingCheckBack) {
  Road h;
  h.connectFully();
  h.engine.dropTunnel(host::TunnelDrop::stayReconnecting);  // the check is due in 6 s
  // Snapshot reads counted from the drop on, so the check's own read can be seen.
  const int reads = h.count("getConnectionSnapshot");
  h.time.advance(5s);
  // At 5 s a snapshot with the stage already known arrives, 1 s before the check is due.
  h.page.applySnapshot(
      VpnConnectionSnapshot(VpnConnectionStage::reconnecting, QStringLiteral("local-1")));
  h.time.advance(1s);
  EXPECT_EQ(h.count("getConnectionSnapshot"), reads + 1);  // not pushed back by the same stage

  // The check found the engine recovering and armed the next one for 6 s later; a new stage
  // 4 s in does not push it back either.
  h.time.advance(4s);
  // At 10 s, 4 s after the first check, a snapshot with a new stage arrives.
  h.page.applySnapshot(
      VpnConnectionSnapshot(VpnConnectionStage::connecting, QStringLiteral("local-1")));
  h.time.advance(1900ms);
  // 11.9 s: the second check has not read yet.
  EXPECT_EQ(h.count("getConnectionSnapshot"), reads + 1);
  h.time.advance(100ms);
  // At 12 s, 6 s after the first check, the second reads on its original schedule.
  EXPECT_EQ(h.count("getConnectionSnapshot"), reads + 2);
}

TEST(ConnectRoadTest, ADisconnectedCheckRebuildsAtOnceAndARefusedRebuildConnectsAgain) {
  Road h;
  h.connectFully();
  // The engine refuses every rebuild from here.
  h.engine.setRestartTunnelResult(false);
  // A drop in which the engine goes disconnected with a message of its own.
  h.engine.dropTunnel(host::TunnelDrop::disconnect,
                      QStringLiteral("The tunnel connection was lost."));
  EXPECT_EQ(h.page.state().connection.connectionState, S::reconnecting);
  // The engine's message is logged as a warning.
  EXPECT_TRUE(h.logged("warn: The tunnel connection was lost."));

  // The check at 6 s finds the engine disconnected, rebuilds at once instead of waiting three
  // reads, and on the refusal starts a full connect: the second connect.
  h.time.advance(6s);
  EXPECT_EQ(h.count("restartTunnel"), 1);
  EXPECT_EQ(h.count("connect"), 2);
  EXPECT_EQ(h.page.state().connection.connectionState, S::connecting);
  // The connect runs underneath while the screens keep showing reconnecting.
  EXPECT_EQ(h.page.displayConnectionState(), S::reconnecting);
  h.time.advance(3s);
  EXPECT_EQ(h.page.state().connection.connectionState, S::connected);
  // No second connecting is shown between reconnecting and connected.
  EXPECT_THAT(h.states, ElementsAre(S::disconnected, S::connecting, S::verifying, S::connected,
                                    S::reconnecting, S::connected));
  // The full connect asks for permission again, as a pressed connect does.
  EXPECT_THAT(h.tunnelCalls(), ElementsAre("requestVpnPermission", "connect", "restartTunnel",
                                           "requestVpnPermission", "connect"));
}

// Answers the "Protocol unavailable" dialog with Use Auto once the test lets it.
class HeldPrompt final : public home::ProtocolPrompt {
 public:
  QCoro::Task<std::optional<QString>> chooseProtocol(home::ProtocolSheetRequest) override {
    co_return std::nullopt;
  }
  QCoro::Task<std::optional<home::UnavailableProtocolAction>> confirmUnavailableProtocol(
      home::UnavailableProtocolRequest) override {
    // Counts how many times the dialog was shown.
    ++shown;
    // Waits here until the test completes the answer.
    co_await answer;
    co_return home::UnavailableProtocolAction::useAuto;
  }
  int shown = 0;
  platform::Completer<> answer;
};

TEST(ConnectRoadTest, ACheckStartedConnectIsNotInterruptedByItsOwnIdleSnapshot) {
  Road h({autoRegion()});
  h.http.on(kProfiles, FakeReply::json(201, issueAnswer(0)));
  h.http.on(kBase + "/connection-sessions", FakeReply::json(200));
  // Connected before the held prompt and the unmatched default protocol are set, so only the
  // check's later connect meets the gate.
  h.connectFully();
  HeldPrompt prompt;
  h.page.setProtocolPrompt(&prompt);
  h.page.arrange([](ScenarioPage::Arrangement& s) {
    s.preferences = s.preferences.copyWith({.defaultProtocolKey = QStringLiteral("backend:99")});
  });
  h.engine.setRestartTunnelResult(false);
  h.engine.dropTunnel(host::TunnelDrop::disconnect,
                      QStringLiteral("The tunnel connection was lost."));
  h.time.advance(6s);  // the check: rebuild refused; the full connect waits in the protocol gate
  ASSERT_EQ(prompt.shown, 1);
  // While the full connect waits in the gate, an idle disconnected snapshot arrives; it must not
  // be taken as a new drop.
  h.page.applySnapshot(VpnConnectionSnapshot(VpnConnectionStage::disconnected));
  EXPECT_EQ(h.logCount("warn: The tunnel connection was lost."), 1);
  EXPECT_FALSE(h.logged("warn: The MarluneVPN tunnel stopped. MarluneVPN is bringing it back."));

  // The dialog answers Use Auto, and the held full connect goes on.
  prompt.answer.complete({});
  h.time.advance(3s);
  EXPECT_EQ(h.page.state().connection.connectionState, S::connected);
  // Two connects: the first and the check's full connect.
  EXPECT_EQ(h.count("connect"), 2);
  // 20 s more brings no further connect or rebuild: no later check took the idle snapshot as a
  // loss.
  h.time.advance(20s);
  EXPECT_EQ(h.count("connect"), 2);
  EXPECT_EQ(h.count("restartTunnel"), 1);
  // Gives the page back the Road's own prompt before the local one is destroyed, since the page
  // holds only a pointer to it.
  h.page.setProtocolPrompt(&h.prompt);
}

TEST(ConnectRoadTest, ATunnelBeingRestoredThatFallsBackToDisconnectedStaysWanted) {
  Road h;
  h.connectFully();
  h.engine.dropTunnel(host::TunnelDrop::stayReconnecting);
  // The engine sets the tunnel up again on its own, then gives up.
  h.page.applySnapshot(VpnConnectionSnapshot(VpnConnectionStage::connecting));
  EXPECT_EQ(h.page.state().connection.connectionState, S::connecting);
  EXPECT_EQ(h.page.displayConnectionState(), S::reconnecting);
  h.page.applySnapshot(VpnConnectionSnapshot(VpnConnectionStage::disconnected));

  // Falling back to disconnected keeps the tunnel wanted and shown reconnecting rather than
  // disconnected.
  EXPECT_EQ(h.page.state().connection.connectionState, S::reconnecting);
  EXPECT_TRUE(h.logged("warn: The MarluneVPN tunnel stopped. MarluneVPN is bringing it back."));
  // The engine is still recovering: two checks wait for it, the third rebuilds.
  h.time.advance(18s);
  EXPECT_EQ(h.count("restartTunnel"), 1);
  EXPECT_TRUE(h.page.state().connection.userWantsTunnel);
}

TEST(ConnectRoadTest, AStopDuringAManagedShutdownLeavesLaterDropsVisible) {
  Road h;
  h.verifyWith(false, kTunnelExit);
  // Disconnect is held, so the terminal shutdown after the failed verification cannot finish.
  h.engine.holdCalls("disconnect");
  auto first = h.press();
  h.time.advance(11s);  // five failed checks; the terminal shutdown waits for the engine
  ASSERT_TRUE(h.page.state().connection.managedShutdownRunning);
  // The stop comes while the managed shutdown still waits for the engine.
  auto stop = h.press();
  // The held disconnect is answered right after the stop.
  h.engine.releaseCalls("disconnect");
  h.time.advance(10s);
  EXPECT_TRUE(stop->done());
  EXPECT_FALSE(h.page.state().connection.managedShutdownRunning);
  // The stop wins over the verification failure: no failure page remains.
  EXPECT_FALSE(h.page.state().connection.pendingConnectFailure);

  // Later verifications pass, so the next connect can reach connected.
  h.verifyWith(true, kTunnelExit);
  h.connectFully();
  h.engine.dropTunnel(host::TunnelDrop::disconnect,
                      QStringLiteral("The tunnel connection was lost."));
  // A later drop is shown as reconnecting, so the stop during the shutdown did not leave drops
  // hidden.
  EXPECT_EQ(h.page.state().connection.connectionState, S::reconnecting);
}

TEST(ConnectRoadTest, AVisitorCheckThatRunsOutCountsAsNoAnswer) {
  Road h;
  // One base URL: the attempt's wait, sized from the worst case (the time-out per base URL),
  // ends a check whose answer would come far later.
  const auto limit = h.page.service()->worstCaseRequestDuration();
  // The wait of one verification attempt, derived from that limit.
  const auto attempt = home::connectionVerificationAttemptTimeout(limit);
  // The attempt's wait is longer than one request's worst case, so a request ends before the
  // attempt does.
  EXPECT_LT(limit, attempt);
  // The visitor answer is delayed far past both the limit and the attempt's wait.
  h.http.on(kVisitor, FakeReply::json(200, visitorAnswer(true, kTunnelExit)).after(limit + 100s));
  const QString line = QStringLiteral(
      "debug: VPN verification attempt 1/5 failed: Backend visitor check did not return a "
      "response.");
  auto action = h.press();
  // Just short of the attempt's wait measured from 2 s, when verification began.
  h.time.advance(2s + attempt - 1ms);  // the attempt's read at 2 s finds the tunnel up
  EXPECT_FALSE(h.logged(line));
  // The final millisecond ends the attempt's wait, and the check counts as no answer.
  h.time.advance(1ms);
  EXPECT_TRUE(h.logged(line));
  // That is one failed attempt of five, so the page is still verifying.
  EXPECT_EQ(h.page.state().connection.connectionState, S::verifying);
}

TEST(ConnectRoadTest, VerificationFailingWhileOfflineKeepsTheTunnelWanted) {
  Road h;
  h.verifyWith(false, kTunnelExit);
  auto action = h.press();
  // At 2 s the tunnel is up and verification has begun.
  h.time.advance(2s);
  // The network goes away while verification runs.
  h.engine.setNetworkPath(networkPath(false));
  h.time.advance(12s);
  EXPECT_TRUE(action->done());
  // Failed checks while offline do not end on the failure page: the tunnel stays wanted and shown
  // reconnecting.
  EXPECT_EQ(h.page.state().connection.connectionState, S::reconnecting);
  EXPECT_TRUE(
      h.logged("warn: The device lost its network while MarluneVPN was checking internet "
               "access. MarluneVPN keeps trying."));
  EXPECT_FALSE(h.page.state().connection.pendingConnectFailure);
  // No disconnect is sent: the tunnel is kept for when the network returns.
  EXPECT_THAT(h.tunnelCalls(), ElementsAre("requestVpnPermission", "connect"));
}

TEST(ConnectRoadTest, AStopDuringVerificationCancelsItWithoutAFailure) {
  Road h;
  h.verifyWith(false, kTunnelExit);
  auto action = h.press();
  // At 4 s verification runs and keeps failing.
  h.time.advance(4s);
  EXPECT_EQ(h.page.state().connection.connectionState, S::verifying);
  auto stop = h.press();
  // 20 s more is long enough for all five attempts to have run had the stop not cancelled them.
  h.time.advance(20s);
  EXPECT_TRUE(action->done());
  EXPECT_TRUE(stop->done());
  EXPECT_EQ(h.page.state().connection.connectionState, S::disconnected);
  EXPECT_FALSE(h.page.state().connection.pendingConnectFailure);
  // The fifth failure is never logged: the stop cancelled verification before it.
  EXPECT_FALSE(
      h.logged("warn: VPN verification attempt 5/5 failed: Backend does not see "
               "MarluneVPN egress yet. Backend saw 198.51.100.7; before connecting this "
               "device was unknown."));
  // The single disconnect is the stop's.
  EXPECT_THAT(h.tunnelCalls(), ElementsAre("requestVpnPermission", "connect", "disconnect"));
}

// The screens show disconnected at once, but until the engine has taken the tunnel down an
// echo still sees the tunnel's exit; that address is neither shown nor kept as the baseline.
TEST(ConnectRoadTest, AfterAStopThePublicIpIsLookedUpOnceTheEngineReportsTheTunnelDown) {
  Road h;
  h.showPublicIp(kBaseline);
  h.connectFully();
  const QString echo = home::publicIpEchoUrls().front().toString();
  // While the tunnel is still up, the echo service sees the tunnel's exit.
  h.http.on(echo, FakeReply::raw(200, kTunnelExit.toUtf8(), "text/plain"));
  auto stop = h.press();
  // After 100 ms the engine is still taking the tunnel down.
  h.time.advance(100ms);
  ASSERT_EQ(h.engine.stage(), VpnConnectionStage::disconnecting);
  EXPECT_EQ(h.page.state().connection.connectionState, S::disconnected);
  // Meanwhile the shown address is cleared instead of showing the exit the echo reports.
  EXPECT_EQ(h.page.state().connection.publicIp, std::nullopt);

  // The echo now reports the address without the tunnel.
  h.http.on(echo, FakeReply::raw(200, kBaseline.toUtf8(), "text/plain"));
  h.time.advance(1s);
  ASSERT_EQ(h.engine.stage(), VpnConnectionStage::disconnected);
  EXPECT_TRUE(stop->done());
  // Once the engine reports disconnected, the lookup shows the address, and that same address is
  // kept as the baseline.
  EXPECT_EQ(h.page.state().connection.publicIp, kBaseline);
  EXPECT_EQ(h.page.state().connection.preVpnPublicIp, kBaseline);
}

TEST(ConnectRoadTest, ATunnelNobodyWantsIsStoppedWithoutAdoptingIt) {
  Road h;
  // A tunnel is started straight through the platform, with no press, so nobody wants it.
  runSync(h.platform.connect(localProfile(), false));
  h.time.advance(2s);
  EXPECT_EQ(h.page.state().connection.connectionState, S::disconnected);
  EXPECT_EQ(h.count("disconnect"), 1);
  EXPECT_EQ(h.engine.stage(), VpnConnectionStage::disconnected);
  // The page never leaves disconnected: the tunnel was stopped without being adopted.
  EXPECT_THAT(h.states, ElementsAre(S::disconnected));
}

TEST(ConnectRoadTest, WithoutLifecycleSupportThePreviewConnectsAndStopsWithoutTheEngine) {
  Road h;
  // With no capabilities, the page runs a preview that never calls the engine.
  h.page.arrangeStartupReport(PlatformCapabilities::none());
  auto connect = h.press();
  // The press completes at once; the move to connected comes later on its own.
  EXPECT_TRUE(connect->done());
  // Connected comes exactly 1.4 s after the press: 1399 ms is still connecting.
  h.time.advance(1399ms);
  EXPECT_EQ(h.page.state().connection.connectionState, S::connecting);
  h.time.advance(1ms);
  EXPECT_EQ(h.page.state().connection.connectionState, S::connected);

  auto stop = h.press();
  EXPECT_TRUE(stop->done());
  // The stop shows disconnected at once.
  EXPECT_EQ(h.page.state().connection.connectionState, S::disconnected);
  auto again = h.press();
  auto stopAgain = h.press();  // within the 1.4 s: the delayed step does nothing
  h.time.advance(2s);
  // The delayed step of the cancelled second connect did not bring connected back.
  EXPECT_EQ(h.page.state().connection.connectionState, S::disconnected);
  // Not a single tunnel call reaches the engine in the preview.
  EXPECT_THAT(h.tunnelCalls(), IsEmpty());
  EXPECT_THAT(h.states, ElementsAre(S::disconnected, S::connecting, S::connected, S::disconnected,
                                    S::connecting, S::disconnected));
}

TEST(ConnectRoadTest, AnEstablishedBackendSessionReportsTheLossAndTheRestore) {
  Road h({autoRegion()});
  h.http.on(kProfiles, FakeReply::json(201, issueAnswer(0)));
  h.http.on(kBase + "/connection-sessions", FakeReply::json(200));
  h.connectFully();
  // A drop to disconnected after a verified and reported session.
  h.engine.dropTunnel(host::TunnelDrop::disconnect,
                      QStringLiteral("The tunnel connection was lost."));
  h.time.advance(6s);  // the engine has no tunnel left to rebuild: a full connect issues again
  // The rebuild was asked for once before the full connect took over.
  EXPECT_EQ(h.count("restartTunnel"), 1);
  h.time.advance(3s);
  EXPECT_EQ(h.page.state().connection.connectionState, S::connected);

  QStringList events;
  for (const auto& request : h.http.requests()) {
    if (request.url.toString().endsWith("/connection-sessions/prof-1/events")) {
      events.append(QString::fromStdString(
          Json::parse(request.body.value_or(QByteArray()).toStdString()).value("event_type", "")));
    }
  }
  // Both connects report verified and connected, the drop between them is reported as lost, and
  // the restore comes after the second connect.
  EXPECT_THAT(events, ElementsAre("public_ip_verified", "connected", "network_lost",
                                  "public_ip_verified", "connected", "network_restored"));
}

TEST(ConnectRoadTest, SnapshotsThatChangeNothing) {
  Road h;
  h.connectFully();
  // Kept, with the log, to show that a repeated connected snapshot changes neither.
  const auto connectedAt = h.page.state().connection.connectedAt;
  const QStringList before = h.logLines();
  // The engine repeats connected for the selected profile.
  h.page.applySnapshot(
      VpnConnectionSnapshot(VpnConnectionStage::connected, QStringLiteral("local-1")));
  EXPECT_EQ(h.page.state().connection.connectedAt, connectedAt);
  EXPECT_EQ(h.logLines(), before);

  // An engine error of a profile other than the selection, with no tunnel wanted.
  Road idle;
  // An error from another profile while nothing is wanted leaves the page disconnected.
  idle.page.applySnapshot(VpnConnectionSnapshot(VpnConnectionStage::error, QStringLiteral("other"),
                                                QStringLiteral("Elsewhere.")));
  EXPECT_EQ(idle.page.state().connection.connectionState, S::disconnected);
  // The same kind of error for the selected profile is shown.
  idle.page.applySnapshot(VpnConnectionSnapshot(
      VpnConnectionStage::error, QStringLiteral("local-1"), QStringLiteral("Here.")));
  EXPECT_EQ(idle.page.state().connection.connectionState, S::error);

  // After a failure, the engine's disconnected report leaves the failure page.
  Road failed;
  // Failed verification brings this Road to the failure page.
  failed.verifyWith(false, kTunnelExit);
  auto action = failed.press();
  failed.time.advance(15s);
  ASSERT_EQ(failed.page.state().connection.connectionState, S::error);
  // The engine's disconnected report keeps both the error state and the failure.
  failed.page.applySnapshot(VpnConnectionSnapshot(VpnConnectionStage::disconnected));
  EXPECT_EQ(failed.page.state().connection.connectionState, S::error);
  EXPECT_TRUE(failed.page.state().connection.pendingConnectFailure);
}

// ---- the stop --------------------------------------------------------------------------------

TEST(ConnectRoadTest, AStopWhoseDisconnectNeverAnswersIsReportedOffAfterEightSeconds) {
  Road h;
  h.connectFully();
  // The stop's disconnect is held, so the engine never answers it.
  h.engine.holdCalls("disconnect");
  // Snapshot reads counted before the stop, to show none are made while it runs.
  const int reads = h.count("getConnectionSnapshot");
  auto stop = h.press();
  // The stop shows disconnected and gives up the tunnel at once, before any answer.
  EXPECT_EQ(h.page.state().connection.connectionState, S::disconnected);
  EXPECT_FALSE(h.page.state().connection.userWantsTunnel);
  h.time.advance(7900ms);
  // 7.9 s: the stop still waits for the engine.
  EXPECT_FALSE(stop->done());
  h.time.advance(100ms);
  // At 8 s the stop gives up waiting and reports off.
  EXPECT_TRUE(stop->done());
  EXPECT_TRUE(
      h.logged("warn: The platform did not confirm the disconnect in time. MarluneVPN is "
               "reporting it as off."));
  // A stop of a connected tunnel is not logged as a cancelled attempt.
  EXPECT_FALSE(h.logged("info: Connection attempt cancelled by user."));
  h.time.advance(1s);
  // No snapshot reads were made during or after the stop.
  EXPECT_EQ(h.count("getConnectionSnapshot"), reads);
  EXPECT_FALSE(h.page.state().connection.nativeDisconnectRunning);
}

TEST(ConnectRoadTest, AStopTheEngineRefusesShowsTheFailurePage) {
  Road h;
  h.connectFully();
  // The stop's disconnect fails with the engine's code and text.
  h.engine.failMethod("disconnect", "stop_failed", "The adapter could not be stopped.");
  auto stop = h.press();
  // A refused disconnect ends quickly; one second is enough.
  h.time.advance(1s);
  EXPECT_TRUE(stop->done());
  EXPECT_EQ(h.page.state().connection.connectionState, S::error);
  EXPECT_EQ(h.failureMessage(), "The adapter could not be stopped.");
  EXPECT_FALSE(h.page.state().connection.nativeDisconnectRunning);
  // The screens show disconnected at the press, then error once the engine refuses.
  EXPECT_THAT(h.states, ElementsAre(S::disconnected, S::connecting, S::verifying, S::connected,
                                    S::disconnected, S::error));
}

// ---- a connect, a stop and a reconnect check that overlap ------------------------------------


// Two windows in which a connect has no native attempt registered: the "Protocol unavailable"
// dialog is open, and a fallback profile is being issued after a failed attempt.
TEST(ConnectRoadTest, ARunningConnectIsShownConnectingUntilItEndsAndAPressInItStops) {
  {
    SCOPED_TRACE("the protocol dialog is open");
    Road h({autoRegion()});
    // An issue answer for prof-1 with no fallbacks, ready for when the dialog lets the connect go
    // on.
    h.http.on(kProfiles, FakeReply::json(201, issueAnswer(0)));
    h.http.on(kBase + "/connection-sessions", FakeReply::json(200));
    HeldPrompt prompt;
    h.page.setProtocolPrompt(&prompt);
    h.page.arrange([](ScenarioPage::Arrangement& s) {
      // The unmatched default protocol stops this connect in the unavailable-protocol dialog
      // before any native attempt.
      s.preferences = s.preferences.copyWith({.defaultProtocolKey = QStringLiteral("backend:99")});
    });
    // Polling is started so idle reads of the engine arrive while the dialog is open.
    h.page.startConnectionPollingIfNeeded();
    auto action = h.press();
    h.time.advance(3500ms);  // three polled reads of the idle engine
    ASSERT_EQ(prompt.shown, 1);
    // The idle reads did not end the connect: it is still shown connecting.
    EXPECT_THAT(h.states, ElementsAre(S::disconnected, S::connecting));

    // The dialog answers Use Auto, and the connect goes on to the tunnel.
    prompt.answer.complete({});
    h.time.advance(3s);
    EXPECT_TRUE(action->done());
    EXPECT_THAT(h.states, ElementsAre(S::disconnected, S::connecting, S::verifying, S::connected));
    // Gives the page back the Road's prompt before the local one is destroyed.
    h.page.setProtocolPrompt(&h.prompt);
  }
  {
    SCOPED_TRACE("a fallback is being issued");
    Road h({autoRegion()});
    // The first issue offers one candidate; the fallback's issue, for prof-2, answers only 5 s
    // after it is sent.
    h.http.onSequence(kProfiles, {FakeReply::json(201, issueAnswer(1)),
                                  FakeReply::json(201, issueAnswer(0, "prof-2")).after(5s)});
    h.http.on(kBase + "/connection-sessions", FakeReply::json(200));
    // The first connect fails, which leads to the fallback issue.
    h.engine.failNextConnect(QStringLiteral("Handshake refused."));
    h.page.startConnectionPollingIfNeeded();
    auto action = h.press();
    h.time.advance(4s);  // failed at 1 s, shut down by 1.5 s, the fallback issue runs until 6.5 s
    ASSERT_TRUE(h.logged("warn: Trying backend fallback #1: Frankfurt 1 / WireGuard."));
    // Between attempts the connect is still shown connecting, not error.
    EXPECT_THAT(h.states, ElementsAre(S::disconnected, S::connecting));

    // The stop comes while the fallback profile is being issued.
    auto stop = h.press();
    h.time.advance(10s);
    EXPECT_TRUE(stop->done());
    EXPECT_TRUE(action->done());
    EXPECT_EQ(h.page.state().connection.connectionState, S::disconnected);
    // The stop ends the connect without an error being shown.
    EXPECT_THAT(h.states, ElementsAre(S::disconnected, S::connecting, S::disconnected));
    EXPECT_THAT(h.tunnelCalls(),
                ElementsAre("requestVpnPermission", "connect", "disconnect", "disconnect"));
  }
}

TEST(ConnectRoadTest, AStopRefusedAfterANewerConnectStartedLeavesThatConnectAlone) {
  Road h;
  h.connectFully();
  // The stop's disconnect is held and, once answered, refused.
  h.engine.holdCalls("disconnect");
  h.engine.failMethod("disconnect", "stop_failed", "The adapter could not be stopped.");
  auto stop = h.press();
  // This second press comes before the engine answers the stop.
  auto connect = h.press();  // the screens show disconnected: this press connects
  h.time.advance(500ms);
  // The refusal comes only now, after the newer connect has started.
  h.engine.releaseCalls("disconnect");
  h.time.advance(3s);

  EXPECT_TRUE(stop->done());
  EXPECT_TRUE(connect->done());
  EXPECT_EQ(h.page.state().connection.connectionState, S::connected);
  // The newer connect keeps its tunnel wanted and gets no failure page.
  EXPECT_TRUE(h.page.state().connection.userWantsTunnel);
  EXPECT_FALSE(h.page.state().connection.pendingConnectFailure);
  EXPECT_TRUE(
      h.logged("warn: The platform refused a disconnect after a newer connect started: The "
               "adapter could not be stopped."));
  // The refusal is logged as a warning instead of ending the newer connect.
  EXPECT_FALSE(h.logged("error: Connection attempt ended: The adapter could not be stopped."));
  // Two connects: the first one and the newer one.
  EXPECT_EQ(h.count("connect"), 2);
  EXPECT_EQ(h.engine.stage(), VpnConnectionStage::connected);
}

// The connect pressed while an earlier stop's disconnect is still on its way is stopped by the
// next press like any other: shown disconnected at once, and the engine never asked to connect.
TEST(ConnectRoadTest, AConnectStartedWhileAStopIsPendingIsStoppedByTheNextPress) {
  Road h;
  h.connectFully();
  // The stop's disconnect is held.
  h.engine.holdCalls("disconnect");
  auto stop = h.press();
  auto connect = h.press();  // the screens show disconnected: this press connects
  h.time.advance(500ms);
  // The second press made the tunnel wanted again, but its connect has not reached the engine.
  ASSERT_TRUE(h.page.state().connection.userWantsTunnel);
  ASSERT_EQ(h.count("connect"), 1);  // it waits for the stop's disconnect

  // A third press, before the held disconnect is answered, stops that waiting connect.
  auto secondStop = h.press();
  EXPECT_EQ(h.page.state().connection.connectionState, S::disconnected);
  // The stop shows disconnected and gives up the tunnel at once, while the held disconnect is
  // still pending.
  EXPECT_FALSE(h.page.state().connection.userWantsTunnel);
  // The held disconnect is answered only after both stops.
  h.engine.releaseCalls("disconnect");
  h.time.advance(10s);

  EXPECT_TRUE(stop->done());
  EXPECT_TRUE(connect->done());
  EXPECT_TRUE(secondStop->done());
  EXPECT_EQ(h.page.state().connection.connectionState, S::disconnected);
  EXPECT_FALSE(h.page.state().connection.userWantsTunnel);
  EXPECT_FALSE(h.page.state().connection.nativeDisconnectRunning);
  EXPECT_EQ(h.engine.stage(), VpnConnectionStage::disconnected);
  // The connect count stays at one: the waiting connect never reached the engine.
  EXPECT_EQ(h.count("connect"), 1);
}

TEST(ConnectRoadTest, ARefusedStopStaysOnTheErrorAndIsAskedAgainOnlyWhenTheStageChanges) {
  Road h;
  // Polling is started so the engine is read once a second after the stop.
  h.page.startConnectionPollingIfNeeded();
  h.connectFully();
  // Every disconnect from here is refused.
  h.engine.failMethod("disconnect", "stop_failed", "The adapter could not be stopped.");
  auto stop = h.press();
  h.time.advance(10s);  // ten polled reads of the engine, still connected

  EXPECT_TRUE(stop->done());
  // Only one disconnect despite ten reads still connected: the refused stop is not asked again
  // while the stage stays the same.
  EXPECT_EQ(h.count("disconnect"), 1);
  EXPECT_EQ(h.page.state().connection.connectionState, S::error);
  EXPECT_THAT(h.states, ElementsAre(S::disconnected, S::connecting, S::verifying, S::connected,
                                    S::disconnected, S::error));
  // The failure is logged once, not once per read.
  EXPECT_EQ(h.logCount("error: Connection attempt ended: The adapter could not be stopped."), 1);

  // The engine reports something new: the unwanted tunnel is stopped once more.
  h.page.applySnapshot(
      VpnConnectionSnapshot(VpnConnectionStage::connecting, QStringLiteral("local-1")));
  // A new stage prompts one more disconnect of the unwanted tunnel.
  h.time.advance(100ms);
  EXPECT_EQ(h.count("disconnect"), 2);
  // The new try is refused as well, and the error stays.
  EXPECT_EQ(h.page.state().connection.connectionState, S::error);
}

TEST(ConnectRoadTest, OnlyTheProfileThatWasLostReportsItsRestoreAndAReplacedOneEndsFailed) {
  Road h({autoRegion()});
  // The first issue answers prof-1 and the next one prof-2.
  h.http.onSequence(kProfiles, {FakeReply::json(201, issueAnswer(0)),
                                FakeReply::json(201, issueAnswer(0, "prof-2"))});
  h.http.on(kBase + "/connection-sessions", FakeReply::json(200));
  h.connectFully();
  h.engine.dropTunnel(host::TunnelDrop::disconnect,
                      QStringLiteral("The tunnel connection was lost."));
  h.time.advance(6s);  // no tunnel left to rebuild: a full connect is issued a new profile
  ASSERT_EQ(h.count("restartTunnel"), 1);
  h.time.advance(3s);
  // The check's full connect reached connected again with the replacement profile.
  ASSERT_EQ(h.page.state().connection.connectionState, S::connected);

  // The lost profile is closed as failed rather than restored, and the new profile only reports
  // verified and connected, with no restore of its own.
  EXPECT_THAT(sessionEvents(h), ElementsAre("prof-1 public_ip_verified", "prof-1 connected",
                                            "prof-1 network_lost", "prof-1 connection_failed",
                                            "prof-2 public_ip_verified", "prof-2 connected"));
}

TEST(ConnectRoadTest, AReconnectCheckThatOutlivesAStopLeavesTheNextConnectAlone) {
  Road h;
  h.connectFully();
  // Every rebuild is refused.
  h.engine.setRestartTunnelResult(false);
  // The rebuild is held as well, so it is still pending when the stop comes.
  h.engine.holdCalls("restartTunnel");
  h.engine.dropTunnel(host::TunnelDrop::disconnect,
                      QStringLiteral("The tunnel connection was lost."));
  h.time.advance(6s);  // the check asks for a rebuild, which the engine holds
  ASSERT_EQ(h.engine.heldCallCount("restartTunnel"), 1);
  // The stop comes while the check's rebuild waits for the engine.
  auto stop = h.press();
  h.time.advance(1s);
  ASSERT_TRUE(stop->done());
  // A new connect starts after the stop has completed.
  auto connect = h.press();
  h.time.advance(3s);
  ASSERT_EQ(h.page.state().connection.connectionState, S::connected);

  h.engine.releaseCalls("restartTunnel");  // refused: the check's own connect is not started
  // 10 s more shows the check's refused rebuild starts no connect of its own.
  h.time.advance(10s);
  EXPECT_EQ(h.page.state().connection.connectionState, S::connected);
  // After the held rebuild, only the stop's disconnect and the new connect's two calls follow.
  EXPECT_THAT(h.tunnelCalls(), ElementsAre("requestVpnPermission", "connect", "restartTunnel",
                                           "disconnect", "requestVpnPermission", "connect"));
}

TEST(ConnectRoadTest, TheFailurePageShowsTheBackendsTextNeverARawException) {
  struct Answer {
    const char* name;
    FakeReply reply;
    QString message;
  };
  // A message field, a validation error list, and a body with nothing to show.
  const Answer answers[] = {
      {"a message", FakeReply::json(403, R"({"message":"Frankfurt 3 needs a Plus plan."})"),
       QStringLiteral("Frankfurt 3 needs a Plus plan.")},
      {"a validation error", FakeReply::json(422, R"({"errors":{"server":["Unknown server."]}})"),
       QStringLiteral("Unknown server.")},
      {"no message", FakeReply::json(403, "{}"), QStringLiteral("Request failed (403).")},
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.name);
    // A fresh Road per answer, with an Auto region so the connect issues a profile first.
    Road h({autoRegion()});
    h.http.on(kProfiles, answer.reply);
    auto action = h.press();
    // 2 s is enough for the refused issue to end the connect.
    h.time.advance(2s);
    EXPECT_TRUE(action->done());
    EXPECT_EQ(h.page.state().connection.connectionState, S::error);
    // The failure page shows the backend's text, or for an empty body the text built from the
    // status code.
    EXPECT_EQ(h.failureMessage(), answer.message);
    EXPECT_TRUE(h.logged("error: Connection attempt ended: " + answer.message));
  }
}

}  // namespace
