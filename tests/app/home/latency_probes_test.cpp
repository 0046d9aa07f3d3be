// Latency probes: the start rule and the result rules on virtual time over scripted processes,
// and the ping measurement against a fake ping program first on PATH.
#include "app/home/latency_probes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <map>

#include "platform/clock.h"
#include "platform/process_runner.h"
#include "support/fake_platform.h"
#include "support/run_sync.h"
#include "support/virtual_time.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using namespace std::chrono_literals;

namespace {

// Checks home::LatencyProbes: start raises the probe generation, reports the servers it will
// check, pings each server whose configuration yields a usable host, and applies a result only
// while the generation and connection state still allow it. DelayedPing stands in for the process
// runner on VirtualTime, so each reply arrives after a scripted delay and the tests decide when
// time passes. ProbeHarness wires the probes' inputs (mounted, state, servers, generation) and
// outputs (checking ids, measured results, generation raise) to plain fields that the tests read
// and change between steps. Further tests cover measure's parsing and fallback and the
// withLatencyChecking and withLatencyResult list updates. On non-Windows systems FakePingOnPath
// and RealPing run a real script to check the kill limit and how the host is passed.
VpnServer server(const char* id, VpnProtocol protocol, const QString& config) {
  return VpnServer(VpnProfile(QString::fromUtf8(id), QString::fromUtf8(id), protocol,
                              QStringLiteral("DE"), QString(), QString(), config, {}, false, {}),
                   std::nullopt, ServerHealthStatus::ready);
}

// Only the exit code and standard output are set; the timeout and start-failure fields keep their
// defaults.
platform::ProcessResult exited(int code, QByteArray out = {}) {
  platform::ProcessResult r;
  r.exitCode = code;
  r.standardOutput = std::move(out);
  return r;
}

// Answers each ping after a delay on virtual time: the reply for the host, or a failed start.
class DelayedPing final : public platform::ProcessRunner {
 public:
  explicit DelayedPing(platform::Timers& timers) : timers_(timers) {}
  // Records each call as one text line together with its limit, then waits the host's scripted
  // delay; a host with no reply waits 0ms and comes back as failedToStart, which the missing-host
  // case expects to give no latency.
  QCoro::Task<platform::ProcessResult> run(QString program, QStringList arguments,
                                           std::chrono::milliseconds limit) override {
    calls.push_back(program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
    limits.push_back(limit);
    // The host is read from the last argument, since pingArguments ends with the host.
    const QString host = arguments.last();
    const auto it = replies.find(host);
    // The lookup happens before the sleep, so even an unknown host resumes through the timers
    // instead of returning at once.
    const auto reply = it == replies.end() ? std::pair{0ms, platform::ProcessResult{}} : it->second;
    co_await timers_.sleep(reply.first);
    if (it == replies.end()) {
      platform::ProcessResult failed;
      failed.failedToStart = true;
      co_return failed;
    }
    co_return reply.second;
  }

  // Scripted replies keyed by host: the delay on virtual time, then the result to return.
  std::map<QString, std::pair<std::chrono::milliseconds, platform::ProcessResult>> replies;
  QStringList calls;
  // The time limit passed with each call, in call order.
  std::vector<std::chrono::milliseconds> limits;

 private:
  platform::Timers& timers_;
};

struct ProbeHarness {
  ProbeHarness() {
    // Only ovpn and wg give a host: catalog has no configuration, option's host begins with a dash
    // and spaced's host holds a space, so those three are never pinged or reported as checking.
    servers = {
        server("ovpn", VpnProtocol::openVpn, "client\nremote o.example 1194\n"),
        server("catalog", VpnProtocol::wireGuard, ""),
        server("wg", VpnProtocol::wireGuard, "[Peer]\nEndpoint = [2001:db8::1]:51820"),
        server("option", VpnProtocol::openVpn, "remote -oProxyCommand=x 1194"),
        server("spaced", VpnProtocol::wireGuard, "Endpoint = a b:51820"),
    };
    // The ovpn reply comes after 40ms with a time of 12,6 that rounds to 13; the wg reply comes
    // after 60ms with exit code 1 and no time, which gives no latency.
    ping.replies[QStringLiteral("o.example")] = {40ms, exited(0, "time=12,6 ms")};
    ping.replies[QStringLiteral("2001:db8::1")] = {60ms, exited(1, "Request timed out.")};
  }

  VirtualTime time;
  DelayedPing ping{time};
  std::vector<VpnServer> servers;
  // Read by the probes both at start and again when each result arrives, so tests change it
  // between steps.
  ConnectionStateType state = ConnectionStateType::disconnected;
  bool mounted = true;
  // The controller's latencyProbeGeneration.
  std::uint64_t generation = 0;
  // Each list of server ids the probes reported as checking, one list per pass.
  std::vector<QStringList> checking;
  // Each applied result as (server id, latency), in arrival order.
  std::vector<std::pair<QString, std::optional<int>>> measured;
  // Inputs come first (mounted, state, servers, generation), then outputs (checking, measured,
  // raise generation), then the runner and the timers.
  home::LatencyProbes probes{
      {[this] { return mounted; }, [this] { return state; },
       [this]() -> const std::vector<VpnServer>& { return servers; },
       [this] { return generation; }},
      {[this](const QStringList& ids) { checking.push_back(ids); },
       [this](const QString& id, std::optional<int> ms) { measured.emplace_back(id, ms); },
       [this] { ++generation; }},
      ping,
      time};
};

TEST(LatencyProbesTest, ProbesEveryServerWithASafeHostAtOnceAndAppliesEachResult) {
  ProbeHarness h;
  h.probes.start();
  // probes.generation reads the harness counter, which start raised through the callback from 0 to
  // 1.
  EXPECT_EQ(h.probes.generation(), 1u);
  ASSERT_THAT(h.checking, ElementsAre(QStringList{"ovpn", "wg"}));
#ifndef Q_OS_WIN
  // Both pings are launched before any time passes, so the probes do not wait for one reply before
  // starting the next.
  EXPECT_THAT(h.ping.calls, ElementsAre("ping -c 1 -W 4 o.example", "ping -c 1 -W 4 2001:db8::1"));
#endif
  // Every ping gets the same 2800ms limit.
  EXPECT_THAT(h.ping.limits, ElementsAre(2800ms, 2800ms));
  EXPECT_THAT(h.measured, IsEmpty());
  // 100ms covers both delays of 40ms and 60ms, so both results are applied in the order they
  // arrive.
  h.time.advance(100ms);
  EXPECT_THAT(h.measured, ElementsAre(Pair("ovpn", 13), Pair("wg", std::nullopt)));
}

TEST(LatencyProbesTest, NoPassWhileATunnelIsBusyOrWithoutAnyProbeHost) {
  ProbeHarness h;
  for (auto held : {ConnectionStateType::connecting, ConnectionStateType::verifying,
                    ConnectionStateType::connected, ConnectionStateType::reconnecting}) {
    h.state = held;
    h.probes.start();
  }
  // Each of the four starts still raises the generation, so results of an earlier pass are
  // dropped.
  EXPECT_EQ(h.probes.generation(), 4u);  // raised first, so older results are dropped
  h.state = ConnectionStateType::error;
  // The only server has a blank sing-box configuration, so this pass finds no host; the generation
  // still rises to 5 while nothing is reported or run.
  h.servers = {server("catalog", VpnProtocol::singBox, " ")};
  h.probes.start();
  EXPECT_EQ(h.probes.generation(), 5u);
  EXPECT_THAT(h.checking, IsEmpty());
  EXPECT_THAT(h.ping.calls, IsEmpty());
}

TEST(LatencyProbesTest, ResultsArrivingAfterAConnectStartedOrANewPassAreDropped) {
  ProbeHarness h;
  h.probes.start();
  h.time.advance(10ms);
  h.state = ConnectionStateType::connecting;  // a connect started
  // Both replies arrive while the state is connecting, so neither is applied.
  h.time.advance(100ms);
  EXPECT_THAT(h.measured, IsEmpty());

  h.state = ConnectionStateType::disconnected;
  h.probes.start();
  // At 50ms only the 40ms ovpn reply of the second pass has arrived; the third start raises the
  // generation, so the second pass's wg reply is dropped and the third pass supplies ovpn and wg.
  h.time.advance(50ms);  // the second pass's first result; a third pass retires the rest
  h.probes.start();
  h.time.advance(100ms);
  EXPECT_THAT(h.measured,
              ElementsAre(Pair("ovpn", 13), Pair("ovpn", 13), Pair("wg", std::nullopt)));
}

TEST(LatencyProbesTest, ResultsOfAGenerationTheControllerRaisedAreDropped) {
  ProbeHarness h;
  h.probes.start();
  h.time.advance(10ms);
  // A tunnel came up and went again meanwhile; its snapshot raised the generation.
  ++h.generation;
  h.time.advance(100ms);
  EXPECT_THAT(h.measured, IsEmpty());
  // One start plus the controller's own increment gives 2, and the results that carry generation 1
  // are not applied.
  EXPECT_EQ(h.probes.generation(), 2u);
}

TEST(LatencyProbesTest, MeasurementFallsBackToTheElapsedTimeOnlyForACleanExit) {
  ProbeHarness h;
  h.ping.replies[QStringLiteral("clean")] = {150ms, exited(0, "no times here")};
  h.ping.replies[QStringLiteral("instant")] = {0ms, exited(0)};
  h.ping.replies[QStringLiteral("failing")] = {10ms, exited(2)};
  platform::ProcessResult killed = exited(0, "time=5 ms");
  killed.timedOut = true;
  h.ping.replies[QStringLiteral("killed-with-output")] = {2800ms, killed};
  platform::ProcessResult killedSilent = exited(0);
  killedSilent.timedOut = true;
  h.ping.replies[QStringLiteral("killed")] = {2800ms, killedSilent};
  // A clean exit without a time gives the elapsed virtual time of 150; the bracketed host is
  // normalized to the same host; an instant clean exit gives 1, so zero is raised to one; a
  // nonzero exit, a failed start and a silent timeout give none; a timed-out run whose output
  // still has time=5 gives 5; a blank host gives none.
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"clean", 150},
      {"[clean]", 150},
      {"instant", 1},
      {"failing", std::nullopt},
      {"missing", std::nullopt},
      {"killed-with-output", 5},
      {"killed", std::nullopt},
      {"  ", std::nullopt},
  };
  for (const auto& [host, expected] : cases) {
    SCOPED_TRACE(host);
    // driveOnVirtualTime runs the measurement to completion by advancing the harness's virtual
    // time.
    EXPECT_EQ(driveOnVirtualTime(h.time, h.probes.measure(QString::fromUtf8(host))), expected);
  }
  EXPECT_EQ(h.ping.calls.size(), 7u);  // the blank host is never run
}

TEST(LatencyProbesTest, ResultsReplaceEveryEntryOfTheirServer) {
  // Two entries share id a, the first already online at 5ms, so the list updates must reach both
  // entries, not just the first.
  const std::vector<VpnServer> servers = {
      server("a", VpnProtocol::openVpn, "remote a 1").copyWith(ServerHealthStatus::online, 5),
      server("b", VpnProtocol::openVpn, "remote b 1"),
      server("a", VpnProtocol::openVpn, "remote a 1"),
  };
  // Both a entries become checking and lose their old latency, while b keeps its ready status.
  const auto checking = home::withLatencyChecking(servers, {"a"});
  ASSERT_EQ(checking.size(), 3u);
  for (int i : {0, 2}) {
    EXPECT_EQ(checking[i].healthStatus(), ServerHealthStatus::checking);
    EXPECT_EQ(checking[i].latencyMs(), std::nullopt);
  }
  EXPECT_EQ(checking[1].healthStatus(), ServerHealthStatus::ready);

  // A measured 42 marks every a entry online with that latency.
  const auto online = home::withLatencyResult(checking, "a", 42);
  EXPECT_EQ(online[0].healthStatus(), ServerHealthStatus::online);
  EXPECT_EQ(online[2].latencyMs(), 42);
  EXPECT_EQ(online[1].healthStatus(), ServerHealthStatus::ready);
  // No latency marks the entries pingUnavailable and clears the 42.
  const auto failed = home::withLatencyResult(online, "a", std::nullopt);
  EXPECT_EQ(failed[0].healthStatus(), ServerHealthStatus::pingUnavailable);
  EXPECT_EQ(failed[0].latencyMs(), std::nullopt);
}

// A `ping` of the test's own, first on PATH, for as long as the test runs.
class FakePingOnPath {
 public:
  // Writes the given script after a shell line into the temporary directory, gives the owner
  // execute permission, and prepends that directory to PATH after saving the old value.
  explicit FakePingOnPath(const QByteArray& script) : oldPath_(qgetenv("PATH")) {
    QFile file(dir_.filePath(QStringLiteral("ping")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + script);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The ':' separator is the Unix PATH form, which is why the tests that use this helper are
    // built only outside Windows.
    qputenv("PATH", QFile::encodeName(dir_.path()) + ":" + oldPath_);
  }
  // Restores the saved PATH so later tests find the system ping again.
  ~FakePingOnPath() { qputenv("PATH", oldPath_); }
  // The file where the argument-echoing script writes what it received.
  QString argsFile() const { return dir_.filePath(QStringLiteral("args")); }
  QString dir() const { return dir_.path(); }

 private:
  // QTemporaryDir removes the directory and the fake ping when the helper is destroyed.
  QTemporaryDir dir_;
  QByteArray oldPath_;
};

// Probes that run real processes on the real clock; only `measure` is used.
struct RealPing {
  // Declared before runner, which takes the timers in its initializer, so this member order must
  // stay.
  platform::QtTimers timers;
  platform::QtProcessRunner runner{timers};
  platform::SystemClock clock;
  std::vector<VpnServer> none;
  // The probes are mounted and disconnected with no servers and no-op outputs, so nothing but
  // measure runs real work.
  home::LatencyProbes probes{{[] { return true; }, [] { return ConnectionStateType::disconnected; },
                              [this]() -> const std::vector<VpnServer>& { return none; },
                              [] { return std::uint64_t{0}; }},
                             {[](const QStringList&) {}, [](const QString&, std::optional<int>) {},
                              [] {}},
                             runner,
                             clock};
};

#ifndef Q_OS_WIN
TEST(LatencyProbesProcessTest, APingThatHangsIsKilledAtTheLimit) {
  // exec makes sleep replace the shell, so the process the runner kills at the limit is the one
  // that is sleeping.
  FakePingOnPath fake("exec sleep 30\n");
  RealPing real;
  home::LatencyProbes& probes = real.probes;
  QElapsedTimer took;
  took.start();
  // runSync waits at most 10s, well past the limit, and the killed silent run gives no latency.
  EXPECT_EQ(runSync(probes.measure(QStringLiteral("h.example")), 10s), std::nullopt);
  // The bounds of 2.7s and 4.5s bracket the 2800ms limit with room for scheduling delay.
  EXPECT_GE(took.elapsed(), 2700);
  EXPECT_LT(took.elapsed(), 4500);
}

TEST(LatencyProbesProcessTest, ReadsTheRealProgramsOutputAndPassesTheHostAsOneArgument) {
  // The script writes each argument it received on its own line to args beside itself, then prints
  // a reply line with time=7.4 ms.
  FakePingOnPath reply(
      QByteArray("printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                 "echo '64 bytes from h: icmp_seq=1 ttl=57 time=7.4 ms'\n"));
  RealPing real;
  home::LatencyProbes& probes = real.probes;
  // The host with spaces and brackets is normalized before the run, and 7.4 rounds to 7.
  EXPECT_EQ(runSync(probes.measure(QStringLiteral(" [2001:db8::1] ")), 5s), 7);
  QFile args(reply.argsFile());
  ASSERT_TRUE(args.open(QIODevice::ReadOnly));
  // One argument per line proves the host reached ping as a single, unbracketed, last argument.
  EXPECT_EQ(args.readAll(), QByteArray("-c\n1\n-W\n4\n2001:db8::1\n"));
}
#endif

}  // namespace
