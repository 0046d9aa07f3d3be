// The connection machine as the screens see it: no change of the connection state goes without
// its signal, and a change that leaves nothing new emits nothing more than it did.
#include <functional>

#include "connect_road_fixture.h"

namespace connect_road {
namespace {

using ::testing::Eq;

// The fields of the connection state that the road moves behind its visible state: flags,
// counters and times. A screen that caches the state on connectionChanged must never hold an
// older value of any of them once the road is at rest.
struct Bookkeeping {
  S connectionState;
  bool userWantsTunnel;
  bool connectActionRunning;
  bool nativeDisconnectRunning;
  bool snapshotRefreshRunning;
  bool reconnectRetryRunning;
  int reconnectRecoveryWaits;
  std::uint64_t connectionGeneration;
  std::uint64_t actionGeneration;
  std::uint64_t publicIpGeneration;
  std::optional<QDateTime> connectedAt;
  std::optional<VpnNetworkPathSnapshot> lastNetworkPath;
  std::optional<QString> preVpnPublicIp;
  bool operator==(const Bookkeeping&) const = default;
};

Bookkeeping bookkeepingOf(const HomeState::Connection& c) {
  return {c.connectionState,
          c.userWantsTunnel,
          c.connectActionRunning,
          c.nativeDisconnectRunning,
          c.snapshotRefreshRunning,
          c.reconnectRetryRunning,
          c.reconnectRecoveryWaits,
          c.connectionGeneration,
          c.actionGeneration,
          c.publicIpGeneration,
          c.connectedAt,
          c.lastNetworkPath,
          c.preVpnPublicIp};
}

// Records the connection state at every connectionChanged and compares it with the state at
// rest, in small slices of virtual time.
struct SignalledRoad : Road {
  SignalledRoad() {
    signalled = bookkeepingOf(page.state().connection);
    QObject::connect(&page, &HomePageState::connectionChanged, &page,
                     [this] { signalled = bookkeepingOf(page.state().connection); });
  }
  // Advances `span` in 100 ms slices; after each one the last signal must tell the state.
  void advanceChecking(std::chrono::milliseconds span, const char* action) {
    for (std::chrono::milliseconds done{0}; done < span; done += 100ms) {
      time.advance(100ms);
      ASSERT_TRUE(bookkeepingOf(page.state().connection) == signalled)
          << action << ": a change of the connection state went without connectionChanged, "
          << done.count() + 100 << " ms in";
    }
  }
  Bookkeeping signalled{};
};

struct Action {
  const char* name;
  std::function<void(SignalledRoad&)> act;
  std::chrono::milliseconds rest;
};

struct SignalCase {
  const char* name;
  std::vector<Action> actions;
  // That the road went where the case says.
  std::function<void(const SignalledRoad&)> reached;
};

void press(SignalledRoad& r) { r.press(); }

TEST(ConnectionMachineSignalTest, NoChangeOfTheConnectionStateGoesUnsignalled) {
  const SignalCase cases[] = {
      {"connect, then stop",
       {{"connect", press, 3s}, {"stop", press, 1s}},
       [](const SignalledRoad& r) {
         EXPECT_THAT(r.tunnelCalls(),
                     ::testing::ElementsAre("requestVpnPermission", "connect", "disconnect"));
       }},
      {"the 1 s poll while connected, then a stop",
       {{"poll", [](SignalledRoad& r) { r.page.startConnectionPollingIfNeeded(); }, 1500ms},
        {"connect", press, 3s},
        {"polled reads", [](SignalledRoad&) {}, 3s},
        {"stop", press, 2s}},
       [](const SignalledRoad& r) {
         EXPECT_THAT(r.count(QStringLiteral("getConnectionSnapshot")), ::testing::Ge(6));
         EXPECT_EQ(r.page.state().connection.connectionState, S::disconnected);
       }},
      {"a dropped tunnel rebuilt by the reconnect check",
       {{"connect", press, 3s},
        {"drop",
         [](SignalledRoad& r) {
           r.engine.dropTunnel(host::TunnelDrop::disconnect,
                               QStringLiteral("The tunnel connection was lost."));
         },
         20s}},
       [](const SignalledRoad& r) {
         EXPECT_THAT(r.count(QStringLiteral("restartTunnel")), ::testing::Ge(1));
         EXPECT_EQ(r.page.state().connection.connectionState, S::connected);
       }},
      {"a rebuild the engine refuses, connected anew",
       {{"connect", press, 3s},
        {"drop",
         [](SignalledRoad& r) {
           r.engine.setRestartTunnelResult(false);
           r.engine.dropTunnel(host::TunnelDrop::disconnect,
                               QStringLiteral("The tunnel connection was lost."));
         },
         20s}},
       [](const SignalledRoad& r) {
         EXPECT_THAT(r.count(QStringLiteral("connect")), Eq(2));
         EXPECT_EQ(r.page.state().connection.connectionState, S::connected);
       }},
      {"network paths, the same reachability through another interface",
       {{"wired", [](SignalledRoad& r) { r.engine.setNetworkPath(networkPath(true)); }, 500ms},
        {"wireless",
         [](SignalledRoad& r) {
           host::NetworkPath path = networkPath(true);
           path.interfaceType = QStringLiteral("wifi");
           r.engine.setNetworkPath(path);
         },
         500ms},
        {"offline", [](SignalledRoad& r) { r.engine.setNetworkPath(networkPath(false)); }, 500ms},
        {"connect refused offline", press, 500ms}},
       [](const SignalledRoad& r) {
         EXPECT_TRUE(r.page.state().connection.pendingConnectFailure.has_value());
         EXPECT_THAT(r.count(QStringLiteral("connect")), Eq(0));
       }},
      {"a stop the engine refuses",
       {{"connect", press, 3s},
        {"refused stop",
         [](SignalledRoad& r) {
           r.engine.failMethod(QStringLiteral("disconnect"), QStringLiteral("busy"),
                               QStringLiteral("The adapter is busy."));
           r.press();
         },
         3s}},
       [](const SignalledRoad& r) {
         EXPECT_EQ(r.page.state().connection.connectionState, S::error);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignalledRoad r;
    for (const auto& action : c.actions) {
      action.act(r);
      r.advanceChecking(action.rest, action.name);
    }
    c.reached(r);
  }
}

// The poll reads the engine every second; while nothing but the machine's own bookkeeping moves,
// the location list and the session card are not told to repaint.
TEST(ConnectionMachineSignalTest, TheSteadyPollWhileConnectedLeavesTheLocationListAlone) {
  Road h;
  h.page.startConnectionPollingIfNeeded();
  h.connectFully();
  h.time.advance(2s);  // the first reads after the connect
  int serversChanged = 0;
  QObject::connect(&h.page, &HomePageState::serversChanged, &h.page,
                   [&serversChanged] { ++serversChanged; });
  const int readsBefore = h.count(QStringLiteral("getConnectionSnapshot"));
  h.time.advance(5s);
  EXPECT_THAT(h.count(QStringLiteral("getConnectionSnapshot")) - readsBefore, ::testing::Ge(5));
  EXPECT_EQ(serversChanged, 0);
  EXPECT_EQ(h.page.state().connection.connectionState, S::connected);
}

// The protocol the dashboard shows comes from the connection the machine keeps: the issued one
// while the tunnel is up, the selection again once the stop has dropped the issued profile.
TEST(ConnectionMachineReadTest, LiveProtocolLabelFollowsTheIssuedProfileOfTheTunnel) {
  Road h({autoRegion()});
  h.http.on(kProfiles, FakeReply::json(201, issueAnswer(0)));
  h.http.on(kBase + "/connection-sessions", FakeReply::json(200));
  ASSERT_EQ(h.page.liveProtocolLabel(), QStringLiteral("Auto"));
  h.connectFully();
  EXPECT_EQ(h.page.liveProtocolLabel(), QStringLiteral("WireGuard"));
  h.press();
  h.time.advance(1s);
  EXPECT_EQ(h.page.state().connection.connectionState, S::disconnected);
  EXPECT_EQ(h.page.liveProtocolLabel(), QStringLiteral("Auto"));
}

}  // namespace
}  // namespace connect_road
