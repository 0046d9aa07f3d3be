// Connection-session events as scenarios on virtual time over the scripted backend: the report
// operations are driven directly against a small stand-in for the controller's fields, and the
// requests, their bodies and the diagnostics lines are asserted.
#include "app/home/session_events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/api/control_plane/service.h"
#include "app/api/control_plane/store.h"
#include "app/api/control_plane/types.h"
#include "common/json.h"
#include "platform/system_info.h"
#include "support/client_metadata.h"
#include "support/inline_worker.h"
#include "support/fake_http_transport.h"
#include "support/memory_stores.h"
#include "support/virtual_time.h"
#include "support/fixed_system_info.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace std::chrono_literals;

namespace {

// Every event is posted under kEvents. posted() cuts this prefix off, leaving "sess-1/events" for
// the default profile.
const QString kEventsBase = QStringLiteral("https://a.test/api/v1");
const QString kEvents = kEventsBase + QStringLiteral("/connection-sessions/");

MarluneClientMetadata linuxMetadata() {
  return testMetadata({.platform = QStringLiteral("linux"),
                       .osVersion = QStringLiteral("6.1"),
                       .cpuAbi = QStringLiteral("linux_x64")});
}

// A guest-identity issued profile whose id names the event path. An empty id makes the event
// operations send nothing, as a test below shows.
IssuedProfile issued(const QString& id) {
  return IssuedProfile(
      MarluneApiIdentity(std::nullopt, QStringLiteral("guest-1")), id,
      VpnProfile(QStringLiteral("de-1"), QStringLiteral("Frankfurt"), VpnProtocol::wireGuard,
                 QStringLiteral("DE"), QString(), QString(), QString(), {}, false, {}),
      Json::object(), Json::object(), {});
}

// The controller's fields these operations read and the changes they ask for.
struct EventsHarness {
  // Each read is a lambda over a harness field, evaluated when the operation runs, so a test can
  // flip mounted, telemetry or sessionSeconds between calls. Each report writes back into those
  // fields in the controller's place.
  EventsHarness() {
    service = std::make_unique<ControlPlaneService>(
        MarluneApiConfig(QUrl(kEventsBase), {}), LogSink(), linuxMetadata(), store,
        ControlPlaneService::Platform{http, time, secure, prefs, systemInfo, worker});
    events = std::make_unique<home::SessionEvents>(
        home::SessionEvents::Reads{
            [this] { return mounted; },
            [this] { return telemetry; },
            [this] { return active ? &*active : nullptr; },
            [this] { return connectedId; },
            [this] { return verifiedId; },
            [this] { return connectedWithConnectedAt; },
            [this] { return sessionSeconds; },
            [this] { return service.get(); },
        },
        home::SessionEvents::Reports{
            [this](const QString& id) { connectedId = id; },
            [this](const QString& id) { verifiedId = id; },
            [this] { active.reset(); },
            [this](const QString& level, const QString& message) {
              // Each diagnostic becomes "level: message", the form the expectations below compare
              // against.
              logs.push_back(level.toStdString() + ": " + message.toStdString());
            },
        },
        time);
  }

  // "POST <path>" of every event request, path after the events prefix.
  std::vector<std::string> posted() const {
    std::vector<std::string> out;
    for (const auto& r : http.requests()) {
      // Each request URL is fully encoded and cut after the events prefix, so each entry is the
      // path the event went to.
      out.push_back(r.url.toString(QUrl::FullyEncoded).mid(kEvents.size()).toStdString());
    }
    return out;
  }
  std::vector<std::string> types() const {
    std::vector<std::string> out;
    // When a body has no "event_type", the entry is an empty string.
    for (const auto& r : http.requests()) out.push_back(body(r).value("event_type", ""));
    return out;
  }
  static Json body(const platform::HttpRequest& r) { return Json::parse(r.body->toStdString()); }

  VirtualTime time;
  testing_support::FakeHttpTransport http{&time};
  MemoryPreferencesStore prefs;
  MemorySecureStore secure;
  ControlPlaneStore store{prefs, secure, time};
  testing_support::EmptySystemInfo systemInfo;
  testing_support::InlineWorker worker;
  std::unique_ptr<ControlPlaneService> service;

  bool mounted = true;
  bool telemetry = true;
  // Each test starts with profile "sess-1" issued, so events have an id to post under.
  std::optional<IssuedProfile> active = issued(QStringLiteral("sess-1"));
  std::optional<QString> connectedId;
  std::optional<QString> verifiedId;
  bool connectedWithConnectedAt = false;
  // The value reported as duration_seconds, read when each event is built rather than when the
  // heartbeat was scheduled.
  std::int64_t sessionSeconds = 0;
  std::vector<std::string> logs;

  // Declared last, so it is destroyed before the service, transport and clock that it uses.
  std::unique_ptr<home::SessionEvents> events;
};

TEST(SessionEventsTest, ConnectedOnceThenHeartbeatsFromSixtySecondsAndNothingAfterAUserStop) {
  EventsHarness h;
  h.http.on(kEvents, testing_support::FakeReply::json(200));
  h.events->reportConnectedIfNeeded();
  h.events->reportConnectedIfNeeded();  // the same id: nothing more
  EXPECT_THAT(h.types(), ElementsAre("connected"));
  EXPECT_EQ(h.connectedId, QStringLiteral("sess-1"));
  EXPECT_THAT(h.posted(), ElementsAre("sess-1/events"));
  EXPECT_FALSE(EventsHarness::body(h.http.requests()[0]).contains("duration_seconds"));
  EXPECT_THAT(h.logs, ElementsAre("debug: Sending connection event \"connected\" (1/3) for "
                                  "profile sess-1.",
                                  "debug: Connection event \"connected\" delivered."));

  // The heartbeat fires exactly 60000 ms after connected. At 59999 ms nothing has gone out, and
  // the next millisecond sends a heartbeat carrying 59, the value at firing time. The next 60 s
  // carry 120.
  h.sessionSeconds = 59;
  h.time.advance(59999ms);
  EXPECT_THAT(h.types(), ElementsAre("connected"));
  h.time.advance(1ms);
  h.sessionSeconds = 120;
  h.time.advance(60s);
  EXPECT_THAT(h.types(), ElementsAre("connected", "heartbeat", "heartbeat"));
  EXPECT_EQ(EventsHarness::body(h.http.requests()[1]).value("duration_seconds", -1), 59);
  EXPECT_EQ(EventsHarness::body(h.http.requests()[2]).value("duration_seconds", -1), 120);

  // A user stop clears the controller's fields and sends nothing; the next tick stops the timer.
  h.active.reset();
  // With both fields cleared, as a user stop leaves them, no disconnected event goes out, and the
  // next heartbeat tick finds no session and stops the timer.
  h.connectedId.reset();
  h.events->reportDisconnectedIfNeeded();
  h.time.advance(10min);
  EXPECT_THAT(h.types(), ElementsAre("connected", "heartbeat", "heartbeat"));
  EXPECT_FALSE(h.events->heartbeatRunning());
}

TEST(SessionEventsTest, FailFailSucceedLogsTheRetriesTwoThenFiveSecondsApart) {
  EventsHarness h;
  h.http.onSequence(kEvents,
                    {testing_support::FakeReply::json(500), testing_support::FakeReply::json(503),
                     testing_support::FakeReply::json(200)});
  h.sessionSeconds = 0;
  // A connected id with no active profile still gets a disconnected event, and the harness's
  // active profile is dropped at once, before any retry.
  h.connectedId = QStringLiteral("sess-1");
  h.events->reportDisconnectedIfNeeded();
  EXPECT_FALSE(h.active);
  EXPECT_EQ(h.http.requests().size(), 1u);
  // The attempts go out at 0, 2000 ms and 7000 ms: a 2 s wait, then a 5 s wait. One millisecond
  // short of each, the count is unchanged.
  h.time.advance(1999ms);
  EXPECT_EQ(h.http.requests().size(), 1u);
  h.time.advance(1ms);
  EXPECT_EQ(h.http.requests().size(), 2u);
  h.time.advance(4999ms);
  EXPECT_EQ(h.http.requests().size(), 2u);
  h.time.advance(1ms);
  ASSERT_EQ(h.http.requests().size(), 3u);
  // The third, successful attempt carries sessionSeconds, which is 0 here.
  EXPECT_EQ(EventsHarness::body(h.http.requests()[2]).value("duration_seconds", -1), 0);

  // Attempts 1 and 2 each give a send line and a "retrying" line. Attempt 3 gives a send line and
  // "delivered after retry 3".
  ASSERT_EQ(h.logs.size(), 6u);
  EXPECT_EQ(h.logs[0],
            "debug: Sending connection event \"disconnected\" (1/3) for profile sess-1.");
  EXPECT_THAT(h.logs[1], ::testing::StartsWith("debug: Connection event \"disconnected\" delivery "
                                               "failed; retrying (1/3): "));
  EXPECT_EQ(h.logs[2],
            "debug: Sending connection event \"disconnected\" (2/3) for profile sess-1.");
  EXPECT_THAT(h.logs[3], ::testing::StartsWith("debug: Connection event \"disconnected\" delivery "
                                               "failed; retrying (2/3): "));
  EXPECT_EQ(h.logs[4],
            "debug: Sending connection event \"disconnected\" (3/3) for profile sess-1.");
  EXPECT_EQ(h.logs[5], "debug: Connection event \"disconnected\" delivered after retry 3.");
}

TEST(SessionEventsTest, ThreeFailuresEndInOneWarnLineAndChangeNoState) {
  EventsHarness h;
  h.http.on(kEvents, testing_support::FakeReply::failure());
  h.events->reportConnectionFailed(QStringLiteral("Handshake timed out."));
  EXPECT_FALSE(h.active);  // dropped at once, whatever delivery does
  // Seven seconds covers the attempts at 0, 2 s and 7 s. After the third failure, no further
  // request follows, even ten minutes on.
  h.time.advance(7s);
  ASSERT_EQ(h.http.requests().size(), 3u);
  EXPECT_EQ(EventsHarness::body(h.http.requests()[0]).value("failure_reason", ""),
            "Handshake timed out.");
  ASSERT_FALSE(h.logs.empty());
  EXPECT_THAT(h.logs.back(), ::testing::StartsWith("warn: Connection event \"connection_failed\" "
                                                   "was not delivered after 3 attempts: "));
  // The warn line ends with the transport's own failure text.
  EXPECT_THAT(h.logs.back(), ::testing::HasSubstr("Connection refused"));
  h.time.advance(10min);
  EXPECT_EQ(h.http.requests().size(), 3u);
  EXPECT_FALSE(h.connectedId);
}

TEST(SessionEventsTest, TelemetryOffSendsNothingButStillDropsTheIssuedProfile) {
  EventsHarness h;
  h.http.on(kEvents, testing_support::FakeReply::json(200));
  h.telemetry = false;
  h.events->reportConnectedIfNeeded();
  EXPECT_FALSE(h.events->heartbeatRunning());
  // An explicit start is ignored while telemetry is off.
  h.events->startHeartbeat();
  EXPECT_FALSE(h.events->heartbeatRunning());
  h.events->reportNetworkInterrupted(QStringLiteral("lost"));
  h.events->reportNetworkRestored();
  ASSERT_TRUE(h.active);
  h.events->reportDisconnectedIfNeeded();
  EXPECT_FALSE(h.active);
  // A fresh profile is issued to show that a failure also drops the profile with telemetry off.
  h.active = issued(QStringLiteral("sess-2"));
  h.events->reportConnectionFailed(QStringLiteral("x"));
  EXPECT_FALSE(h.active);
  h.time.advance(5min);
  EXPECT_THAT(h.http.requests(), IsEmpty());
  EXPECT_THAT(h.logs, IsEmpty());
}

TEST(SessionEventsTest, AnEmptyIdSendsNothingAndOnlyTelemetryOffDropsIt) {
  EventsHarness h;
  h.http.on(kEvents, testing_support::FakeReply::json(200));
  h.active = issued(QString());
  h.events->reportConnectedIfNeeded();
  h.events->reportDisconnectedIfNeeded();
  h.events->reportConnectionFailed(QStringLiteral("x"));
  // With an empty id, no event goes out, the verified id is never recorded, and, with telemetry
  // on, the profile stays.
  h.events->reportPublicIpVerified(*h.active, Json{{"user_ip_verified", true}});
  EXPECT_TRUE(h.active);
  EXPECT_FALSE(h.verifiedId);
  EXPECT_THAT(h.http.requests(), IsEmpty());
  h.telemetry = false;
  // The same failure report with telemetry off drops the profile even though its id is empty.
  h.events->reportConnectionFailed(QStringLiteral("x"));
  EXPECT_FALSE(h.active);
}

TEST(SessionEventsTest, NetworkLostOnlyForAnEstablishedSessionWithItsBody) {
  EventsHarness h;
  h.http.on(kEvents, testing_support::FakeReply::json(200));
  // Verifying: connected never sent, no public_ip_verified, no connection time.
  h.events->reportNetworkInterrupted(QStringLiteral("Network changed."));
  EXPECT_THAT(h.http.requests(), IsEmpty());
  EXPECT_FALSE(h.events->activeIssuedProfileHasEstablishedSession());

  // public_ip_verified already sent for this profile: the session counts as established.
  h.verifiedId = QStringLiteral("sess-1");
  // Either a recorded public_ip_verified for this id or a connected state with a connection time
  // makes the session count as established.
  EXPECT_TRUE(h.events->activeIssuedProfileHasEstablishedSession());
  h.verifiedId.reset();
  h.connectedWithConnectedAt = true;
  EXPECT_TRUE(h.events->activeIssuedProfileHasEstablishedSession());
  h.connectedWithConnectedAt = false;

  h.events->reportConnectedIfNeeded();
  ASSERT_TRUE(h.events->heartbeatRunning());
  h.sessionSeconds = 0;  // entering reconnecting resets the ticker first
  // Once connected has been sent, an interruption posts network_lost and stops the heartbeat,
  // while the issued profile stays.
  h.events->reportNetworkInterrupted(QStringLiteral("Network changed."));
  EXPECT_FALSE(h.events->heartbeatRunning());
  EXPECT_TRUE(h.active);
  ASSERT_THAT(h.types(), ElementsAre("connected", "network_lost"));
  const Json lost = EventsHarness::body(h.http.requests()[1]);
  EXPECT_EQ(lost.value("failure_reason", ""), "Network changed.");
  EXPECT_EQ(lost.value("duration_seconds", -1), 0);
  // network_lost carries the reason, the current duration, and metadata with the client state
  // "waiting_for_network".
  EXPECT_EQ(lost.at("metadata"), Json({{"client_state", "waiting_for_network"}}));

  // Restored: the same metadata; connected is not sent again, and the heartbeat resumes.
  h.sessionSeconds = 42;
  h.events->reportNetworkRestored();
  h.events->reportConnectedIfNeeded();
  ASSERT_THAT(h.types(), ElementsAre("connected", "network_lost", "network_restored"));
  const Json restored = EventsHarness::body(h.http.requests()[2]);
  EXPECT_EQ(restored.value("duration_seconds", -1), 42);
  EXPECT_FALSE(restored.contains("failure_reason"));
  EXPECT_EQ(restored.at("metadata"), Json({{"client_state", "waiting_for_network"}}));
  EXPECT_TRUE(h.events->heartbeatRunning());
  h.time.advance(60s);
  EXPECT_THAT(h.types(), ElementsAre("connected", "network_lost", "network_restored", "heartbeat"));
}

TEST(SessionEventsTest, TelemetryOffAndOnForTheSameIdLeavesTheHeartbeatOff) {
  EventsHarness h;
  h.http.on(kEvents, testing_support::FakeReply::json(200));
  h.events->reportConnectedIfNeeded();
  h.telemetry = false;
  // Stopping the heartbeat while telemetry is off, then turning telemetry back on, leaves the same
  // id already reported. The second report then neither resends connected nor restarts the timer,
  // so five minutes pass without a heartbeat.
  h.events->stopHeartbeat();
  h.telemetry = true;
  h.events->reportConnectedIfNeeded();
  EXPECT_FALSE(h.events->heartbeatRunning());
  h.time.advance(5min);
  EXPECT_THAT(h.types(), ElementsAre("connected"));
  // The next issued profile reports connected again and restarts the heartbeat.
  h.active = issued(QStringLiteral("sess-2"));
  h.events->reportConnectedIfNeeded();
  h.time.advance(60s);
  EXPECT_THAT(h.types(), ElementsAre("connected", "connected", "heartbeat"));
  EXPECT_THAT(h.posted().back(), "sess-2/events");
}

TEST(SessionEventsTest, VisitorLookupReportsVerifiedOnceAndGivesTheAddress) {
  EventsHarness h;
  h.http.on(kEvents, testing_support::FakeReply::json(200));
  h.http.on(kEventsBase + "/network/visitor",
            testing_support::FakeReply::json(
                200, R"({"data":{"is_behind_marlune":true,"visitor_ip":"198.51.100.9"}})"));
  EXPECT_EQ(driveOnVirtualTime(h.time, h.events->lookupBackendVisitorIp()),
            QStringLiteral("198.51.100.9"));
  // A second lookup still gives the address. The loop below keeps only POST requests and finds a
  // single public_ip_verified among them.
  EXPECT_EQ(driveOnVirtualTime(h.time, h.events->lookupBackendVisitorIp()),
            QStringLiteral("198.51.100.9"));
  EXPECT_EQ(h.verifiedId, QStringLiteral("sess-1"));
  std::vector<std::string> verified;
  for (const auto& r : h.http.requests()) {
    if (r.method == "POST") verified.push_back(EventsHarness::body(r).value("event_type", ""));
  }
  EXPECT_THAT(verified, ElementsAre("public_ip_verified"));
  const auto& post = *std::find_if(h.http.requests().begin(), h.http.requests().end(),
                                   [](const auto& r) { return r.method == "POST"; });
  // That one event carries metadata saying the user's address was verified.
  EXPECT_EQ(EventsHarness::body(post).at("metadata"), Json({{"user_ip_verified", true}}));
}

TEST(SessionEventsTest, NothingIsSentOnceThePageIsGone) {
  EventsHarness h;
  // Each event attempt fails only after one second, so the page can go away while the attempt is
  // in flight.
  h.http.on(kEvents, testing_support::FakeReply::failure().after(1s));
  h.events->reportConnectedIfNeeded();
  h.mounted = false;  // the failure arrives after the page went
  h.time.advance(10s);
  // Only the first attempt went out, and no "retrying" line was logged, once the page was gone.
  EXPECT_EQ(h.http.requests().size(), 1u);
  EXPECT_THAT(h.logs, Not(Contains(::testing::HasSubstr("retrying"))));
  // Destroyed with an event waiting between tries: the wait ends without touching anything.
  h.mounted = true;
  h.events->sendConnectionEventSafely(MarluneApiIdentity(), QStringLiteral("x"),
                                      QStringLiteral("heartbeat"));
  h.events.reset();
  h.time.advance(10s);
  // The second request is the new event's first attempt. No retry followed, because the operations
  // object was destroyed during the wait between tries.
  EXPECT_EQ(h.http.requests().size(), 2u);
}

}  // namespace
