// The simulated engine as the connection controller sees it through the bridge: stage
// timelines on virtual time, the configuration check, and every scripted failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/json.h"
#include "engine_fixture.h"
#include "vpn_config_parser/vpn_config_parser_impl.h"

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace host_tests {
namespace {

using host::MethodBehavior;
using host::TunnelDrop;

// Wall-clock milliseconds at `elapsed` into the test (virtual time starts at 2026-01-01Z).
std::string wallAt(std::chrono::milliseconds elapsed) {
  return std::to_string(1'767'225'600'000 + elapsed.count());
}

// The timeline's prefix for a moment `elapsed` into the test.
std::string at(std::chrono::milliseconds elapsed) {
  return std::to_string(elapsed.count()) + "ms ";
}

TEST_F(EngineTest, ConnectAndDisconnectTimelineThroughTheBridge) {
  EXPECT_TRUE(runSync(platform.getCapabilities()).supportsLifecycle());
  EXPECT_TRUE(runSync(platform.requestVpnPermission()));
  runSync(platform.connect(profileWith(validWireGuardConfig()), true));
  // Snapshots read as stage, profile id, error message and connection time, with "-" for an empty
  // field; right after connect returns the engine is already preparing.
  EXPECT_EQ(current(), "preparing de-1 - -");  // connect returned at once
  // Stopping 1 ms short pins the boundary: the preparing stage lasts exactly 300 ms, so connecting
  // starts at 300 ms and not before.
  time.advance(299ms);
  EXPECT_EQ(current(), "preparing de-1 - -");
  time.advance(1ms);
  EXPECT_EQ(current(), "connecting de-1 - -");
  time.advance(700ms);
  // Connecting lasts 700 ms, so the tunnel is up at 300 + 700 = 1000 ms, and the snapshot's last
  // field is the wall-clock time of that moment.
  EXPECT_EQ(current(), "connected de-1 - " + wallAt(1000ms));
  // connect was called with true as its second argument, and the engine keeps that as its kill
  // switch.
  EXPECT_TRUE(engine.killSwitch());

  // Five seconds connected, so the disconnect starts at 1000 + 5000 = 6000 ms and its 200 ms stage
  // ends at 6200 ms.
  time.advance(5s);
  runSync(platform.disconnect());
  time.advance(200ms);
  // The first entry comes from listening at time zero, which delivers the snapshot current at that
  // moment before any call.
  EXPECT_THAT(timeline, ElementsAre("0ms disconnected - - -",  // on listen
                                    "0ms preparing de-1 - -", "300ms connecting de-1 - -",
                                    "1000ms connected de-1 - " + wallAt(1000ms),
                                    "6000ms disconnecting de-1 - -", "6200ms disconnected - - -"));
  EXPECT_EQ(streamErrors, 0);
  // Once disconnected, no timer of the stage timeline is left behind.
  EXPECT_EQ(time.pendingTimers(), 0);
}

// Runs one good connect and disconnect, then a connect whose text carries kSecretMarker and has a
// peer with no key, and checks that neither the log nor the final snapshot ever shows the marker.
TEST_F(EngineTest, StepsAreLoggedWithoutTheConfiguration) {
  runSync(platform.connect(profileWith(validWireGuardConfig()), false));
  time.advance(1s);
  runSync(platform.disconnect());
  time.advance(1s);
  // A rejected configuration must not leak either.
  runSync(platform.connect(
      profileWith(QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 10.7.0.2/32\n[Peer]\n")
                      .arg(kSecretMarker)),
      false));
  time.advance(1s);

  // Both recordings must hold the same lines in the same order, so a step logged on one path only
  // would show up here.
  EXPECT_EQ(logEvents, logLines);  // the log channel and the sink see the same steps
  std::vector<std::string> lines;
  for (const auto& line : logLines) lines.push_back(line.toStdString());
  EXPECT_THAT(lines, Contains(HasSubstr("Preparing tunnel for profile de-1 (WireGuard)")));
  EXPECT_THAT(lines, Contains("info: Configuration checked: WireGuard."));
  EXPECT_THAT(lines, Contains("info: Tunnel up for profile de-1."));
  EXPECT_THAT(lines, Contains("info: Tunnel down."));
  // The parser's reason is logged as an error line even though the configuration text itself never
  // is.
  EXPECT_THAT(lines, Contains(HasSubstr("error: Tunnel failed: WireGuard config is missing")));
  EXPECT_THAT(lines, Each(Not(HasSubstr(kSecretMarker.toStdString()))));
  EXPECT_THAT(current(), Not(HasSubstr(kSecretMarker.toStdString())));
  // The rejected connect left the engine in error for the profile it was asked to use.
  EXPECT_THAT(current(), HasSubstr("error de-1"));
}

// Each text here is refused by the parser, and the engine must end in error carrying exactly that
// parser's message, taken by calling the parser directly.
TEST_F(EngineTest, RejectedConfigurationEndsInErrorWithTheParsersMessage) {
  const QString cases[] = {
      QString(),
      QStringLiteral("  \n\t "),
      QStringLiteral("hello there"),
      QStringLiteral("[Interface]\nPrivateKey = a\nAddress = 10.0.0.2/32\n[Peer]\nPublicKey = b\n"),
      QStringLiteral("vless://@host.example:443"),
  };
  for (const auto& config : cases) {
    SCOPED_TRACE(config.toStdString());
    QString parserMessage;
    try {
      VpnConfigParser().parse(config);
      // Every case must be refused; FAIL stops the test body if parse ever returns.
      FAIL() << "the parser accepted it";
    } catch (const Error& e) {
      parserMessage = e.message();
    }
    // Expected snapshot, e.g. for the empty text: "error de-1 ", then the parser's message, then "
    // -" for the missing connection time.
    const std::string error = "error de-1 " + parserMessage.toStdString() + " -";
    const auto t0 = time.elapsed();
    // Clearing per case and taking t0 makes the expected timeline absolute to this case only,
    // since virtual time keeps running across iterations.
    timeline.clear();
    runSync(platform.connect(profileWith(config), false));
    // A refused text ends at the same 300 ms mark where a good one would move on to connecting.
    time.advance(300ms);
    EXPECT_EQ(current(), error);
    time.advance(10s);  // it never goes on to connecting
    EXPECT_THAT(timeline, ElementsAre(at(t0) + "preparing de-1 - -", at(t0 + 300ms) + error));
    // After an error there is no accepted configuration, so restartTunnel answers false.
    EXPECT_FALSE(runSync(platform.restartTunnel()));  // nothing valid to rebuild
    runSync(platform.disconnect());
    // No time is advanced: from error the engine goes straight to disconnected, with no
    // disconnecting stage.
    EXPECT_EQ(current(), "disconnected - - -");  // an error leaves no tunnel to take down
  }
}

// Two faults are queued and each later connect uses the next one: the first fails after its
// stages, the second is refused outright, the third runs normally.
TEST_F(EngineTest, ScriptedConnectFailuresAreTakenInOrder) {
  engine.failNextConnect(QStringLiteral("Handshake did not complete."));
  engine.rejectNextConnect(QStringLiteral("E_BUSY"), QStringLiteral("Engine busy"));
  const VpnProfile profile = profileWith(validWireGuardConfig());

  runSync(platform.connect(profile, false));
  time.advance(1s);
  // The scripted failure replaces connected at the 1000 ms mark with error and its message.
  EXPECT_EQ(current(), "error de-1 Handshake did not complete. -");

  // A refusal surfaces from the call itself as a PlatformError with its code and message, not as a
  // stage.
  EXPECT_EQ(failureOf([&] { runSync(platform.connect(profile, false)); }),
            "PlatformError: E_BUSY Engine busy");
  EXPECT_EQ(current(), "error de-1 Handshake did not complete. -");  // the refusal changed nothing

  // Starting at 1000 ms, this connect reaches connected at 1000 + 1000 = 2000 ms.
  runSync(platform.connect(profile, false));  // unscripted: succeeds
  time.advance(1s);
  EXPECT_EQ(current(), "connected de-1 - " + wallAt(2000ms));
  // The refused connect left no entry; the new preparing starts at 1000 ms, the same moment as the
  // error.
  EXPECT_THAT(
      timeline,
      ElementsAre("0ms disconnected - - -", "0ms preparing de-1 - -", "300ms connecting de-1 - -",
                  "1000ms error de-1 Handshake did not complete. -", "1000ms preparing de-1 - -",
                  "1300ms connecting de-1 - -", "2000ms connected de-1 - " + wallAt(2000ms)));
}

// A stalled connect keeps the connecting stage for good; ten virtual minutes pass without
// connected.
TEST_F(EngineTest, StalledConnectStaysConnectingUntilDisconnected) {
  engine.stallNextConnect();
  runSync(platform.connect(profileWith(validWireGuardConfig()), false));
  time.advance(10min);
  EXPECT_EQ(current(), "connecting de-1 - -");
  // Disconnect still works from the stalled stage and takes its usual 200 ms.
  runSync(platform.disconnect());
  time.advance(200ms);
  EXPECT_EQ(current(), "disconnected - - -");
}

// A second connect at 500 ms, while de-1 is still preparing or connecting, takes over.
TEST_F(EngineTest, AConnectReplacesTheTunnelInProgress) {
  runSync(platform.connect(profileWith(validWireGuardConfig(), QStringLiteral("de-1")), false));
  time.advance(500ms);
  runSync(platform.connect(profileWith(validWireGuardConfig(), QStringLiteral("nl-2")), false));
  time.advance(1s);
  // nl-2 runs its own full 1000 ms from 500 ms, so it is connected at 1500 ms and the snapshot
  // names nl-2.
  EXPECT_EQ(current(), "connected nl-2 - " + wallAt(1500ms));
}

// Tests start from a connected de-1 with an empty timeline; establish is also called per case
// after the previous case disconnected.
class EstablishedTunnelTest : public EngineTest {
 protected:
  void SetUp() override { establish(); }
  void establish() {
    runSync(platform.connect(profileWith(validWireGuardConfig()), false));
    time.advance(1s);
    ASSERT_EQ(engine.stage(), VpnConnectionStage::connected);
    // Clearing here leaves only what happens after the tunnel is up.
    timeline.clear();
  }
};

// Each way of dropping is given the message "Lost." and its timeline is compared with offsets
// counted from the drop.
TEST_F(EstablishedTunnelTest, DroppedTunnelsEndAsScripted) {
  struct Case {
    const char* name;
    TunnelDrop how;
    // Each entry reads "offset rest"; a bare "connected" is expanded below with its wall-clock
    // time.
    std::vector<std::string> expected;  // offsets from the drop, snapshot
  };
  const Case cases[] = {
      {"recovers", TunnelDrop::recover, {"0 reconnecting de-1 Lost. -", "1000 connected"}},
      {"stays reconnecting", TunnelDrop::stayReconnecting, {"0 reconnecting de-1 Lost. -"}},
      {"fails", TunnelDrop::fail, {"0 reconnecting de-1 Lost. -", "1000 error de-1 Lost. -"}},
      {"disconnects", TunnelDrop::disconnect, {"0 disconnected - Lost. -"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    establish();
    const auto t0 = time.elapsed();
    engine.dropTunnel(c.how, QStringLiteral("Lost."));
    // Ten seconds is more than any scripted end needs, so every case has finished when the
    // timeline is read.
    time.advance(10s);
    std::vector<std::string> expected;
    for (const auto& e : c.expected) {
      const auto space = e.find(' ');
      // For "1000 connected" the text before the space gives offset 1000 ms and rest "connected".
      const auto offset = std::chrono::milliseconds(std::stoi(e.substr(0, space)));
      std::string rest = e.substr(space + 1);
      // A rebuilt tunnel reports when it came up again.
      if (rest == "connected") rest = "connected de-1 - " + wallAt(t0 + offset);
      // If t0 were 2000 ms, "1000 connected" would become "3000ms connected de-1 - " followed by
      // wallAt(3000ms).
      expected.push_back(at(t0 + offset) + rest);
    }
    EXPECT_EQ(timeline, expected);
    // Disconnecting and waiting out its stage lets the next establish begin from disconnected.
    runSync(platform.disconnect());
    time.advance(1s);
  }
}

// A listener may answer a snapshot at once with a call of its own (coroutines start eagerly and
// the engine answers without waiting); the step that sent the snapshot must not undo that call.
TEST_F(EstablishedTunnelTest, ACallMadeWhileASnapshotIsDeliveredIsNotUndone) {
  // Connects to a second profile so the final state shows whether this call or the first one won.
  const auto connectElsewhere = [this] {
    runSync(platform.connect(profileWith(validWireGuardConfig(), QStringLiteral("nl-2")), false));
  };
  const auto stop = [this] { runSync(platform.disconnect()); };
  struct Case {
    const char* name;
    std::function<void()> trigger;
    VpnConnectionStage reactOn;
    std::function<void()> reaction;
    std::string finalState;  // stage and active profile once everything has run
  };
  // Each trigger starts a step that sends a snapshot at stage reactOn; the reaction made from
  // inside that delivery must decide the final state.
  const Case cases[] = {
      {"stopped while preparing", connectElsewhere, VpnConnectionStage::preparing, stop,
       "disconnected -"},
      {"stopped once the configuration is checked", connectElsewhere,
       VpnConnectionStage::connecting, stop, "disconnected -"},
      {"stopped when the tunnel drops", [this] { engine.dropTunnel(); },
       VpnConnectionStage::reconnecting, stop, "disconnected -"},
      {"stopped when the restart begins", [this] { runSync(platform.restartTunnel()); },
       VpnConnectionStage::reconnecting, stop, "disconnected -"},
      {"reconnected elsewhere while disconnecting", stop, VpnConnectionStage::disconnecting,
       connectElsewhere, "connected nl-2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    establish();
    bool reacted = false;
    // The listener runs inside the engine's delivery of the snapshot, so the reaction's call
    // happens while the step that sent it is still on the stack.
    auto listener = platform.watchConnectionSnapshots().listen([&](const VpnConnectionSnapshot& s) {
      // The reacted flag makes the reaction run once, also ignoring snapshots that the reaction
      // itself produces.
      if (reacted || s.stage() != c.reactOn) return;
      reacted = true;
      c.reaction();
    });
    c.trigger();
    time.advance(10s);
    EXPECT_TRUE(reacted);
    // Compares the stage name and the active profile id, with "-" when no profile is active.
    EXPECT_EQ(name(engine.stage()).toStdString() + " " +
                  (engine.activeProfile() ? engine.activeProfile()->id().toStdString() : "-"),
              c.finalState);
    // Cancelled before cleanup so the disconnect below cannot set off the reaction again.
    listener.cancel();
    runSync(platform.disconnect());
    time.advance(1s);
  }
}

// On a fresh fixture nothing is connected, and dropTunnel throws StateError directly rather than
// through the bridge.
TEST_F(EngineTest, OnlyAnEstablishedTunnelCanBeDropped) {
  EXPECT_THROW(engine.dropTunnel(), StateError);
}

TEST_F(EstablishedTunnelTest, RestartRebuildsTheTunnelOrIsRefused) {
  // Dropped without a message, the snapshot carries the engine's default loss message and stays
  // reconnecting.
  engine.dropTunnel(TunnelDrop::stayReconnecting);
  engine.setRestartTunnelResult(false);
  // A refused restart answers false and leaves the snapshot as it was, message included.
  EXPECT_FALSE(runSync(platform.restartTunnel()));
  EXPECT_EQ(current(), "reconnecting de-1 The tunnel connection was lost. -");

  engine.setRestartTunnelResult(true);
  EXPECT_TRUE(runSync(platform.restartTunnel()));
  // An accepted restart clears the message at once and stays reconnecting for its stage.
  EXPECT_EQ(current(), "reconnecting de-1 - -");
  time.advance(1s);
  // The drop and restart happened at 1000 ms, so the rebuilt tunnel is up at 2000 ms.
  EXPECT_EQ(current(), "connected de-1 - " + wallAt(2000ms));

  runSync(platform.disconnect());
  time.advance(1s);
  // Once disconnected there is no tunnel, so restartTunnel answers false.
  EXPECT_FALSE(runSync(platform.restartTunnel()));  // nothing left to restart
}

TEST_F(EstablishedTunnelTest, LosingTheNetworkPathWaitsToReconnect) {
  channels::StreamSubscription pathSubscription;
  std::vector<VpnNetworkPathSnapshot> paths;
  pathSubscription = platform.watchNetworkPath().listen(
      [&](const VpnNetworkPathSnapshot& p) { paths.push_back(p); });
  // Listening delivers the current path at once, before any change.
  ASSERT_EQ(paths.size(), 1u);  // one event on listen
  EXPECT_EQ(paths[0], VpnNetworkPathSnapshot(VpnNetworkPathStatus::satisfied, true,
                                             QStringLiteral("wiredEthernet")));

  engine.setNetworkPath(
      {QStringLiteral("unsatisfied"), false, QStringLiteral("wifi"), false, false});
  // setNetworkPath notifies listeners at once, without advancing time.
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[1].status(), VpnNetworkPathStatus::unsatisfied);
  EXPECT_FALSE(paths[1].isReachable());
  time.advance(1min);
  // The tunnel went to reconnecting the moment the path was lost and stays there for a full minute
  // while the path is unreachable.
  EXPECT_EQ(current(), "reconnecting de-1 Network is unreachable. -");

  // An empty path value lets the engine reconnect; with the path lost at 1000 ms and one minute
  // waited, the tunnel is up 1000 ms later, at 62000 ms.
  engine.setNetworkPath({});
  time.advance(1s);
  EXPECT_EQ(current(), "connected de-1 - " + wallAt(62000ms));
  // Only two entries: the loss at 1000 ms and the recovery at 62000 ms, with no extra stages in
  // between.
  EXPECT_THAT(timeline, ElementsAre("1000ms reconnecting de-1 Network is unreachable. -",
                                    "62000ms connected de-1 - " + wallAt(62000ms)));
}

// With an unreachable path before the connect, the attempt ends in error with the path's message
// instead of connected.
TEST_F(EngineTest, ConnectingWithoutANetworkPathFails) {
  engine.setNetworkPath(
      {QStringLiteral("unsatisfied"), false, QStringLiteral("other"), false, false});
  runSync(platform.connect(profileWith(validWireGuardConfig()), false));
  time.advance(1s);
  EXPECT_EQ(current(), "error de-1 Network is unreachable. -");
}

TEST_F(EngineTest, DelaysCanBeSet) {
  // With preparing at 50 ms and connecting at 2 s, connected lands at 2050 ms; a disconnect at
  // 3000 ms takes 1 s and ends at 4000 ms.
  engine.setDelays({.preparing = 50ms, .connecting = 2s, .disconnecting = 1s, .reconnecting = 3s});
  runSync(platform.connect(profileWith(validWireGuardConfig()), false));
  time.advance(3s);
  runSync(platform.disconnect());
  time.advance(1s);
  EXPECT_THAT(timeline,
              ElementsAre("0ms disconnected - - -", "0ms preparing de-1 - -",
                          "50ms connecting de-1 - -", "2050ms connected de-1 - " + wallAt(2050ms),
                          "3000ms disconnecting de-1 - -", "4000ms disconnected - - -"));
}

// Held calls neither answer nor act while time passes; each acts only when released, and in
// release order.
TEST_F(EstablishedTunnelTest, HeldCallsAnswerOnlyWhenReleased) {
  engine.holdCalls(QStringLiteral("getConnectionSnapshot"));
  engine.holdCalls(QStringLiteral("disconnect"));
  Pending<VpnConnectionSnapshot> poll(platform.getConnectionSnapshot());
  Pending<void> stop(platform.disconnect());
  time.advance(1min);
  EXPECT_FALSE(poll.done());
  EXPECT_FALSE(stop.done());
  EXPECT_EQ(engine.heldCallCount(QStringLiteral("disconnect")), 1);
  // The held disconnect has not run yet, so the tunnel is still connected a minute later.
  EXPECT_EQ(engine.stage(), VpnConnectionStage::connected);  // a held call has not acted yet

  engine.releaseCalls(QStringLiteral("disconnect"));
  // Release runs the disconnect there and then, so its step begins before the next line.
  EXPECT_TRUE(stop.done());
  EXPECT_EQ(engine.stage(), VpnConnectionStage::disconnecting);
  engine.releaseCalls(QStringLiteral("getConnectionSnapshot"));
  ASSERT_TRUE(poll.done());
  // The snapshot poll was held from the start but answers with the state at its release, after the
  // disconnect had begun.
  EXPECT_EQ(describe(*poll.state->value), "disconnecting de-1 - -");  // the state at release
  // Releasing empties the queue for that method.
  EXPECT_EQ(engine.heldCallCount(QStringLiteral("disconnect")), 0);
}

// Builds the clock, registry, engine and bridge by hand, so the engine can be destroyed while a
// call is still held.
TEST(EngineLifetimeTest, CallsHeldWhenTheEngineGoesAwayFail) {
  VirtualTime time;
  channels::ChannelRegistry registry;
  auto engine = std::make_unique<host::SimulatedVpnEngine>(registry, time, time);
  MethodChannelVpnPlatform bridge(registry, time);
  engine->holdCalls(QStringLiteral("getConnectionSnapshot"));
  Pending<VpnConnectionSnapshot> poll(bridge.getConnectionSnapshot());
  // Destroying the engine answers its held calls, so the pending poll is done right after reset.
  engine.reset();
  ASSERT_TRUE(poll.done());
  EXPECT_EQ(failureOf([&] { std::rethrow_exception(poll.state->error); }),
            "PlatformError: engine_stopped The VPN engine has stopped.");
  // With the engine gone the bridge sees no native side at all.
  EXPECT_EQ(describe(runSync(bridge.getConnectionSnapshot())), "disconnected - - -");
}

TEST_F(EngineTest, MethodsCanBeLeftUnhandledAnswerNullOrFail) {
  // A refused permission comes back as false, not as an error.
  engine.setPermissionGranted(false);
  EXPECT_FALSE(runSync(platform.requestVpnPermission()));

  engine.setMethodBehavior(QStringLiteral("connect"), MethodBehavior::unhandled);
  // An unhandled connect reaches the caller as UnsupportedError with the bridge's message.
  EXPECT_EQ(
      failureOf([&] { runSync(platform.connect(profileWith(validWireGuardConfig()), false)); }),
      "UnsupportedError: Native VPN bridge is not implemented yet for this platform.");
  engine.setMethodBehavior(QStringLiteral("generateWireGuardKeyPair"), MethodBehavior::unhandled);
  // For key generation an unhandled method is passed through as MissingHandlerError.
  EXPECT_EQ(failureOf([&] { runSync(platform.generateWireGuardKeyPair()); }),
            "MissingHandlerError");
  engine.setMethodBehavior(QStringLiteral("getCapabilities"), MethodBehavior::unhandled);
  // An unhandled capabilities call reads as no capabilities.
  EXPECT_EQ(runSync(platform.getCapabilities()), PlatformCapabilities::none());

  engine.setMethodBehavior(QStringLiteral("connect"), MethodBehavior::normal);
  runSync(platform.connect(profileWith(validWireGuardConfig()), false));
  time.advance(1s);
  engine.setMethodBehavior(QStringLiteral("getConnectionSnapshot"), MethodBehavior::answerNull);
  // A null answer reads as disconnected, even though the tunnel was connected a moment before.
  EXPECT_EQ(current(), "disconnected - - -");
  engine.setMethodBehavior(QStringLiteral("generateWireGuardKeyPair"), MethodBehavior::answerNull);
  // A null answer to key generation becomes UnsupportedError.
  EXPECT_EQ(failureOf([&] { runSync(platform.generateWireGuardKeyPair()); }),
            "UnsupportedError: WireGuard key generation is unavailable.");

  engine.failMethod(QStringLiteral("setKillSwitch"), QStringLiteral("E_FW"),
                    QStringLiteral("The firewall refused the rule."));
  EXPECT_EQ(failureOf([&] { runSync(platform.setKillSwitch(true)); }),
            "PlatformError: E_FW The firewall refused the rule.");
  // The failed call left the kill switch off, yet it was still received and recorded once.
  EXPECT_FALSE(engine.killSwitch());
  EXPECT_EQ(engine.calls().count(QStringLiteral("setKillSwitch")), 1);
}

// The kill switch follows the last call that set it: its own call turns it on, and connect with
// false then turns it off.
TEST_F(EngineTest, KillSwitchIsKeptFromConnectAndFromItsOwnCall) {
  runSync(platform.setKillSwitch(true));
  EXPECT_TRUE(engine.killSwitch());
  runSync(platform.connect(profileWith(validWireGuardConfig()), false));
  EXPECT_FALSE(engine.killSwitch());
  EXPECT_TRUE(logLines.contains(QStringLiteral("info: Kill switch on.")));
}

TEST_F(EngineTest, MalformedArgumentsAreEngineErrors) {
  // A raw channel on the bridge's channel name sends arguments the bridge would never encode,
  // straight to the engine.
  const channels::MethodChannel channel(registry, QStringLiteral("vpn_platform"));
  struct Case {
    const char* method;
    Json arguments;
  };
  // Covers null arguments, a profile that is not an object, a wrongly typed field, a missing flag
  // and flags of the wrong type.
  const Case cases[] = {
      {"connect", nullptr},
      {"connect", Json::parse(R"({"profile": "de-1", "killSwitch": true})")},
      {"connect", Json::parse(R"({"profile": {"name": 5}, "killSwitch": true})")},
      {"connect", Json::parse(R"({"profile": {}, "killSwitch": "yes"})")},
      {"setKillSwitch", Json::object()},
      {"setKillSwitch", Json::parse(R"({"killSwitch": 1})")},
      {"setLaunchAtStartup", Json::parse(R"({"enabled": null})")},
  };
  for (const auto& c : cases) {
    // The parentheses make the right side a std::string first, since adding a const char* to a
    // string literal would not compile.
    SCOPED_TRACE(c.method + (" " + c.arguments.dump()));
    EXPECT_THAT(
        failureOf([&] { runSync(channel.invokeMethod(QString::fromUtf8(c.method), c.arguments)); }),
        HasSubstr("PlatformError: invalid_arguments"));
  }
  // No malformed call changed the stage.
  EXPECT_EQ(engine.stage(), VpnConnectionStage::disconnected);
  // An unknown method name is MissingHandlerError, not invalid_arguments.
  EXPECT_EQ(failureOf([&] { runSync(channel.invokeMethod(QStringLiteral("selfDestruct"))); }),
            "MissingHandlerError");
}

}  // namespace
}  // namespace host_tests
