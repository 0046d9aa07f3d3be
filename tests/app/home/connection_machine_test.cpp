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

// Each connectionChanged makes the dashboard gather and compare all it shows. Reports that come
// every second while the state rests cost one signal where they change a field and none where
// they change nothing: the poll's read while connected is one update, its flag rides on it.
TEST(ConnectionMachineSignalTest, SteadyReportsCostOneSignalAtMost) {
  struct SteadyCase {
    const char* name;
    std::function<void(Road&)> arrange;
    // Sent once a second besides the poll.
    std::function<void(Road&)> report;
    // A read that applies its snapshot is one update; one that the state ignores is none.
    int signalsPerRead;
  };
  const auto noReport = [](Road&) {};
  const SteadyCase cases[] = {
      {"the poll while connected", [](Road& r) { r.connectFully(); }, noReport, 1},
      {"the poll while a failed attempt is shown",
       [](Road& r) {
         r.engine.failNextConnect(QStringLiteral("Handshake refused."));
         r.press();
         r.time.advance(20s);
         ASSERT_EQ(r.page.state().connection.connectionState, S::error);
       },
       noReport, 0},
      {"the same network path again, disconnected",
       [](Road& r) {
         r.showPublicIp(kBaseline);
         r.engine.setNetworkPath(networkPath(true));
       },
       [](Road& r) { r.engine.setNetworkPath(networkPath(true)); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Road r;
    r.page.startConnectionPollingIfNeeded();
    c.arrange(r);
    r.time.advance(2s);
    int told = 0;
    QObject::connect(&r.page, &HomePageState::connectionChanged, &r.page, [&told] { ++told; });
    const int readsBefore = r.count(QStringLiteral("getConnectionSnapshot"));
    for (int second = 0; second < 5; ++second) {
      c.report(r);
      r.time.advance(1s);
    }
    const int reads = r.count(QStringLiteral("getConnectionSnapshot")) - readsBefore;
    EXPECT_THAT(reads, ::testing::Ge(5));
    EXPECT_EQ(told, c.signalsPerRead * reads);
    EXPECT_FALSE(r.page.state().connection.snapshotRefreshRunning);
  }
}

// A quit ends the machine at whatever it waits on: once the controller is disposed, neither the
// state nor the engine hears from it again, whatever answers come in afterwards.
TEST(ConnectionMachineDisposeTest, NothingMovesAfterADisposeAtAnyWait) {
  struct WaitCase {
    const char* name;
    std::function<void(Road&)> reach;
    // The engine methods held at the dispose, answered after it.
    std::vector<const char*> held;
  };
  const WaitCase cases[] = {
      {"the gap between verification checks",
       [](Road& r) {
         r.verifyWith(false, kTunnelExit);
         r.press();
         r.time.advance(4s);
         ASSERT_EQ(r.page.state().connection.connectionState, S::verifying);
       },
       {}},
      {"an armed reconnect check",
       [](Road& r) {
         r.connectFully();
         r.engine.dropTunnel(host::TunnelDrop::stayReconnecting);
         r.time.advance(1s);
         ASSERT_EQ(r.page.state().connection.connectionState, S::reconnecting);
       },
       {}},
      {"the rebuild of the reconnect check",
       [](Road& r) {
         r.connectFully();
         r.engine.holdCalls(QStringLiteral("restartTunnel"));
         r.engine.dropTunnel(host::TunnelDrop::stayReconnecting);
         r.time.advance(19s);
         ASSERT_EQ(r.engine.heldCallCount(QStringLiteral("restartTunnel")), 1);
       },
       {"restartTunnel"}},
      {"a stop's disconnect",
       [](Road& r) {
         r.connectFully();
         r.engine.holdCalls(QStringLiteral("disconnect"));
         r.press();
         r.time.advance(500ms);
       },
       {"disconnect"}},
      {"a stop during the engine's connect",
       [](Road& r) {
         r.engine.holdCalls(QStringLiteral("connect"));
         r.press();
         r.time.advance(500ms);
         r.press();
         r.time.advance(500ms);
       },
       {"connect"}},
      {"the poll's read",
       [](Road& r) {
         r.connectFully();
         r.page.startConnectionPollingIfNeeded();
         r.engine.holdCalls(QStringLiteral("getConnectionSnapshot"));
         r.time.advance(1500ms);
         ASSERT_EQ(r.engine.heldCallCount(QStringLiteral("getConnectionSnapshot")), 1);
       },
       {"getConnectionSnapshot"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Road r;
    c.reach(r);
    r.page.dispose();
    const Bookkeeping atDispose = bookkeepingOf(r.page.state().connection);
    const int callsAtDispose = static_cast<int>(r.engine.calls().size());
    int told = 0;
    QObject::connect(&r.page, &HomePageState::connectionChanged, &r.page, [&told] { ++told; });
    for (const char* method : c.held) r.engine.releaseCalls(QString::fromLatin1(method));
    r.time.advance(2min);
    EXPECT_TRUE(bookkeepingOf(r.page.state().connection) == atDispose);
    EXPECT_EQ(static_cast<int>(r.engine.calls().size()), callsAtDispose)
        << r.engine.calls().mid(callsAtDispose).join(u',').toStdString();
    EXPECT_EQ(told, 0);
  }
}

// A backend answer that comes after the stop speaks for a connect that is gone: the engine is
// not started with it and the stopped state keeps no profile of it.
TEST(ConnectionMachineLateAnswerTest, AnIssueAnsweringAfterAStopStartsNothing) {
  struct LateCase {
    const char* name;
    std::function<void(Road&)> script;
    std::chrono::milliseconds stopAfter;
    int issuesAtTheStop;
  };
  const LateCase cases[] = {
      {"the first issue",
       [](Road& r) { r.http.on(kProfiles, FakeReply::json(201, issueAnswer(0)).after(3s)); }, 1s,
       1},
      {"a fallback issue",
       [](Road& r) {
         r.engine.failNextConnect(QStringLiteral("Handshake refused."));
         r.http.onSequence(kProfiles, {FakeReply::json(201, issueAnswer(1)),
                                       FakeReply::json(201, issueAnswer(0, "prof-2")).after(5s)});
       },
       5s, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Road r({autoRegion()});
    r.http.on(kBase + "/connection-sessions", FakeReply::json(200));
    c.script(r);
    auto action = r.press();
    r.time.advance(c.stopAfter);
    ASSERT_FALSE(action->done());
    ASSERT_EQ(r.backendRequests().count(QStringLiteral("POST /connection-profiles")),
              c.issuesAtTheStop);
    const int callsBefore = static_cast<int>(r.tunnelCalls().size());
    auto stop = r.press();
    r.time.advance(30s);
    EXPECT_TRUE(action->done());
    // The stop's own disconnect, and no connect with the late profile.
    EXPECT_THAT(r.tunnelCalls().mid(callsBefore), ::testing::ElementsAre("disconnect"));
    EXPECT_EQ(r.page.state().connection.connectionState, S::disconnected);
    EXPECT_FALSE(r.page.state().connection.activeIssuedProfile.has_value());
    EXPECT_FALSE(r.page.state().connection.pendingConnectFailure.has_value());
    EXPECT_FALSE(r.page.state().connection.connectActionRunning);
  }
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
