// The public-IP lookup: echo requests against local servers, and the tries, delays, baseline and
// generation rules on virtual time over the scripted transport.
#include "app/home/public_ip_lookup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/home/public_ip_rules.h"
#include "platform/clock.h"
#include "platform/http_transport.h"
#include "support/fake_http_server.h"
#include "support/fake_http_transport.h"
#include "support/run_sync.h"
#include "support/streaming_http_server.h"
#include "support/virtual_time.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;
using testing_support::FakeReply;

namespace {

using State = ConnectionStateType;

// The controller's public-IP fields and what the lookup asked to change.
struct LookupController {
  home::PublicIpLookup::Reads reads() {
    return {
        [this] { return mounted; },
        [this] { return generation; },
        [this] { return state; },
        [this] { return publicIp; },
        [this] { return baseline; },
        [this] { return running; },
        [this] { return backendAnswer(this); },
    };
  }
  home::PublicIpLookup::Reports reports() {
    return {
        [this](bool value) {
          running = value;
          runningChanges.push_back(value);
        },
        [this](const QString& address, bool asBaseline) {
          publicIp = address;
          if (asBaseline) baseline = address;
        },
    };
  }
  // What _clearPublicIp does to the fields.
  void clear() {
    ++generation;
    running = false;
    publicIp.reset();
  }

  static QCoro::Task<std::optional<QString>> backendAnswer(LookupController* c) {
    c->backendCalls.push_back(c->clock ? c->clock->elapsed() : 0ms);
    std::optional<QString> answer = c->backend;  // co_return moves from what it is given
    co_return answer;
  }

  bool mounted = true;
  std::uint64_t generation = 0;
  State state = State::disconnected;
  std::optional<QString> publicIp;
  std::optional<QString> baseline;
  bool running = false;
  std::optional<QString> backend;
  const platform::Clock* clock = nullptr;
  std::vector<std::chrono::milliseconds> backendCalls;
  std::vector<bool> runningChanges;
};

// Three echo services that answer 503, text without an address, and an address.
TEST(PublicIpLookupEchoTest, AsksEachServiceOnceInOrderUntilOneGivesAnAddress) {
  FakeHttpServer unavailable, noAddress, answering;
  std::mutex mutex;
  std::vector<std::string> order;
  auto record = [&](const char* name, FakeResponse response) {
    return [&mutex, &order, name, response](const RecordedRequest&) {
      std::lock_guard lock(mutex);
      order.push_back(name);
      return response;
    };
  };
  FakeResponse plain503(503, "busy");
  plain503.contentType = "text/plain";
  FakeResponse text(200, "hello there");
  text.contentType = "text/plain";
  FakeResponse address(200, "Your IP: 203.0.113.77\n");
  address.contentType = "text/plain";
  unavailable.on("GET", "/", record("first", plain503));
  noAddress.on("GET", "/", record("second", text));
  answering.on("GET", "/ip", record("third", address));

  platform::QtTimers timers;
  platform::QtHttpTransport http(timers);
  LookupController c;
  home::PublicIpLookup lookup(c.reads(), c.reports(), http, timers,
                              {unavailable.url("/"), noAddress.url("/"), answering.url("/ip")});
  EXPECT_EQ(runSync(lookup.lookup()), QStringLiteral("203.0.113.77"));
  EXPECT_THAT(order, ElementsAre("first", "second", "third"));
  for (const FakeHttpServer* server : {&unavailable, &noAddress, &answering}) {
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].header("accept"), "text/plain");
  }
  EXPECT_THAT(c.backendCalls, IsEmpty());  // not connected: no backend visitor check
}

TEST(PublicIpLookupEchoTest, MalformedUtf8AndAnErrorStatusGiveNone) {
  FakeHttpServer server;
  FakeResponse malformed(200, "\xff\xfe 1.2.3.4");
  malformed.contentType = "text/plain";
  server.on("GET", "/bad", malformed);
  server.on("GET", "/404", FakeResponse(404, "1.2.3.4"));
  platform::QtTimers timers;
  platform::QtHttpTransport http(timers);
  LookupController c;
  home::PublicIpLookup lookup(c.reads(), c.reports(), http, timers, {});
  EXPECT_EQ(runSync(lookup.lookupFrom(server.url("/bad"))), std::nullopt);
  EXPECT_EQ(runSync(lookup.lookupFrom(server.url("/404"))), std::nullopt);
}

// An address, then padding up to `total` bytes.
std::string paddedAddress(size_t total) {
  std::string body = "203.0.113.77";
  body.resize(total, ' ');
  return body;
}

TEST(PublicIpLookupEchoTest, AnEchoBodyPastItsCapGivesNoneAndItsConnectionIsClosed) {
  FakeHttpServer server;
  FakeResponse full(200, paddedAddress(home::PublicIpLookup::kEchoMaxBodyBytes));
  full.contentType = "text/plain";
  FakeResponse over(200, paddedAddress(home::PublicIpLookup::kEchoMaxBodyBytes + 1));
  over.contentType = "text/plain";
  server.on("GET", "/full", full);
  server.on("GET", "/over", over);
  testing_support::StreamingHttpServer endless;  // as fast as the socket takes it
  platform::QtTimers timers;
  platform::QtHttpTransport http(timers);
  LookupController c;
  home::PublicIpLookup lookup(c.reads(), c.reports(), http, timers, {});

  EXPECT_EQ(runSync(lookup.lookupFrom(server.url("/full"))), QStringLiteral("203.0.113.77"));
  EXPECT_EQ(runSync(lookup.lookupFrom(server.url("/over"))), std::nullopt);
  EXPECT_EQ(runSync(lookup.lookupFrom(endless.url(QStringLiteral("/__down?bytes=400000000")))),
            std::nullopt);
  EXPECT_TRUE(endless.sawHangUp("/__down"));
}

QCoro::Task<> keepResult(QCoro::Task<std::optional<QString>> task,
                         std::shared_ptr<std::optional<std::optional<QString>>> result) {
  *result = co_await std::move(task);
}

// An echo that keeps streaming slowly, below the cap, is aborted when its limits run out
// (opening, the response and the body: 5 s each) and the server sees its connection close then.
// The limits run on virtual time; the socket on the real event loop.
TEST(PublicIpLookupEchoTest, AStreamingEchoIsAbortedAtItsLimitAndItsConnectionClosed) {
  testing_support::StreamingHttpServer echo;
  echo.script([](testing_support::StreamingScript& s) {
    s.chunkBytes = 100;
    s.downloadBitsPerSecond = 8000;  // 1 kB/s
  });
  VirtualTime time;
  platform::QtHttpTransport http(time);
  LookupController c;
  home::PublicIpLookup lookup(c.reads(), c.reports(), http, time, {});
  auto result = std::make_shared<std::optional<std::optional<QString>>>();
  platform::fireAndForget(
      keepResult(lookup.lookupFrom(echo.url(QStringLiteral("/__down?bytes=100000000"))), result));
  ASSERT_TRUE(testing_support::spinUntil(
      [&] {
        const auto t = echo.transfersTo("/__down");
        return !t.empty() && t.back().bytes > 0;
      },
      3s));
  testing_support::spinUntil([] { return false; }, 200ms);  // the client reads the head

  time.advance(3 * home::PublicIpLookup::kEchoStepLimit - 1ms);
  testing_support::spinUntil([] { return false; }, 100ms);
  EXPECT_FALSE(echo.transfersTo("/__down").back().peerClosed);
  EXPECT_FALSE(result->has_value());

  time.advance(1ms);
  EXPECT_TRUE(echo.sawHangUp("/__down"));
  ASSERT_TRUE(testing_support::spinUntil([&] { return result->has_value(); }, 2s));
  EXPECT_EQ(**result, std::nullopt);
}

const QList<QUrl> kEchoes = {QUrl("https://e1.test/"), QUrl("https://e2.test/"),
                             QUrl("https://e3.test/ip")};

struct VirtualHarness {
  VirtualHarness() { c.clock = &time; }
  VirtualTime time;
  testing_support::FakeHttpTransport http{&time};
  LookupController c;
  home::PublicIpLookup lookup{c.reads(), c.reports(), http, time, kEchoes};
};

TEST(PublicIpLookupTest, ConnectedWithEveryAnswerEqualToTheBaselineTriesEightTimes) {
  VirtualHarness h;
  h.c.state = State::connected;
  h.c.baseline = QStringLiteral("203.0.113.7");
  h.c.backend = QStringLiteral("203.0.113.7");
  h.http.on("https://e", FakeReply::raw(200, "203.0.113.7\n", "text/plain"));
  h.lookup.ensureLookup({State::connected}, 8s);
  EXPECT_TRUE(h.c.running);
  h.time.advance(7999ms);
  EXPECT_THAT(h.c.backendCalls, IsEmpty());
  h.time.advance(1min);
  EXPECT_THAT(h.c.backendCalls, ElementsAre(8s, 9s, 10s, 11s, 12s, 13s, 14s, 15s));
  // The first echo's (stale) address ends each pass; it is judged by the try, not the pass.
  ASSERT_EQ(h.http.requests().size(), 8u);
  for (const auto& r : h.http.requests()) {
    EXPECT_EQ(r.url, kEchoes[0]);
    EXPECT_TRUE(r.freshConnection);  // never a pooled connection from before the tunnel
    EXPECT_EQ(r.timeout, 10s);       // opening and the response, 5 s each
  }
  EXPECT_FALSE(h.c.publicIp);
  EXPECT_EQ(h.c.baseline, QStringLiteral("203.0.113.7"));
  EXPECT_THAT(h.c.runningChanges, ElementsAre(true, false));
}

TEST(PublicIpLookupTest, ConnectedTakesANewBackendAddressWithoutMovingTheBaseline) {
  VirtualHarness h;
  h.c.state = State::connected;
  h.c.baseline = QStringLiteral("203.0.113.7");
  h.c.backend = QStringLiteral("198.51.100.1");
  h.lookup.ensureLookup({State::connected}, 8s);
  h.time.advance(8s);
  EXPECT_EQ(h.c.publicIp, QStringLiteral("198.51.100.1"));
  EXPECT_EQ(h.c.baseline, QStringLiteral("203.0.113.7"));
  EXPECT_THAT(h.http.requests(), IsEmpty());
  EXPECT_FALSE(h.c.running);
}

TEST(PublicIpLookupTest, DisconnectedAcceptsAtOnceAndSetsTheBaseline) {
  VirtualHarness h;
  h.http.on("https://e1.test/", FakeReply::raw(200, "2001:db8::1", "text/plain"));
  h.lookup.ensureLookup({State::disconnected}, 0ms);
  EXPECT_EQ(h.c.publicIp, QStringLiteral("2001:db8::1"));
  EXPECT_EQ(h.c.baseline, QStringLiteral("2001:db8::1"));
  EXPECT_THAT(h.c.runningChanges, ElementsAre(true, false));
  // An address is shown: no second lookup.
  h.lookup.ensureLookup({State::disconnected}, 0ms);
  EXPECT_EQ(h.http.requests().size(), 1u);
}

TEST(PublicIpLookupTest, AStateChangeMidLookupDropsTheAnswerAndEndsAtTheNextCheck) {
  VirtualHarness h;
  h.http.on("https://e1.test/", FakeReply::raw(200, "203.0.113.9", "text/plain").after(2s));
  h.lookup.ensureLookup({State::disconnected}, 0ms);
  h.time.advance(1s);
  h.c.state = State::connecting;
  h.time.advance(1s);  // the answer arrives: dropped
  EXPECT_FALSE(h.c.publicIp);
  EXPECT_FALSE(h.c.baseline);
  EXPECT_TRUE(h.c.running);
  h.time.advance(1s);  // the retry wait, then the check ends it without asking again
  EXPECT_FALSE(h.c.running);
  EXPECT_EQ(h.http.requests().size(), 1u);
  EXPECT_EQ(h.time.pendingTimers(), 0);
}

TEST(PublicIpLookupTest, NoLookupStartsWhileOneRuns) {
  VirtualHarness h;
  h.http.on("https://e1.test/", FakeReply::raw(200, "203.0.113.9", "text/plain").after(2s));
  h.lookup.ensureLookup({State::disconnected}, 0ms);
  h.lookup.ensureLookup({State::disconnected}, 0ms);
  h.time.advance(2s);
  EXPECT_EQ(h.http.requests().size(), 1u);
  EXPECT_EQ(h.c.publicIp, QStringLiteral("203.0.113.9"));
}

TEST(PublicIpLookupTest, AClearDuringALookupRetiresItAndAllowsTheNextAtOnce) {
  VirtualHarness h;
  h.http.onSequence("https://e1.test/", {FakeReply::raw(200, "203.0.113.9", "text/plain").after(2s),
                                         FakeReply::raw(200, "198.51.100.3", "text/plain")});
  h.lookup.ensureLookup({State::disconnected}, 0ms);
  h.time.advance(1s);
  h.c.clear();
  EXPECT_FALSE(h.c.running);
  h.lookup.ensureLookup({State::disconnected}, 0ms);  // a new one starts at once
  EXPECT_EQ(h.c.publicIp, QStringLiteral("198.51.100.3"));
  const auto changes = h.c.runningChanges;
  h.time.advance(5s);  // the retired lookup's answer arrives and touches nothing
  EXPECT_EQ(h.c.publicIp, QStringLiteral("198.51.100.3"));
  EXPECT_EQ(h.c.baseline, QStringLiteral("198.51.100.3"));
  EXPECT_EQ(h.c.runningChanges, changes);
  EXPECT_EQ(h.http.requests().size(), 2u);
}

TEST(PublicIpLookupTest, TheCurrentStateChoosesTheLookup) {
  using home::PublicIpLookupPlan;
  EXPECT_EQ(home::publicIpLookupPlan(State::disconnected),
            (PublicIpLookupPlan{{State::disconnected}, 0ms}));
  EXPECT_EQ(home::publicIpLookupPlan(State::error), (PublicIpLookupPlan{{State::error}, 0ms}));
  EXPECT_EQ(home::publicIpLookupPlan(State::connected),
            (PublicIpLookupPlan{{State::connected}, 8s}));
  for (State busy : {State::connecting, State::verifying, State::reconnecting}) {
    EXPECT_EQ(home::publicIpLookupPlan(busy), std::nullopt);
    VirtualHarness h;
    h.c.state = busy;
    h.lookup.ensureLookupForCurrentState();
    EXPECT_THAT(h.c.runningChanges, IsEmpty());
  }
}

TEST(PublicIpLookupTest, AConnectedLookupEndsAtItsFirstCheckWhenTheStateMovedOn) {
  VirtualHarness h;
  h.c.state = State::connected;
  h.c.backend = QStringLiteral("198.51.100.1");
  h.lookup.ensureLookupForCurrentState();
  h.time.advance(3s);
  h.c.state = State::disconnected;
  h.time.advance(5s);
  EXPECT_THAT(h.c.backendCalls, IsEmpty());
  EXPECT_THAT(h.http.requests(), IsEmpty());
  EXPECT_FALSE(h.c.running);
}

// A lookup still between tries when it goes (the backend refusing every request) takes its
// retry wait with it: no timer stays pending, and no frame is left for LeakSanitizer to report.
TEST(PublicIpLookupTest, APendingRetryWaitEndsWithTheLookup) {
  VirtualTime time;
  FakeHttpTransport http;  // without timers every refusal comes at once
  http.on("https://", FakeReply::failure());
  LookupController c;
  auto lookup = std::make_unique<home::PublicIpLookup>(c.reads(), c.reports(), http, time, kEchoes);
  lookup->ensureLookup({State::disconnected}, 0ms);
  ASSERT_EQ(http.requests().size(), 3u);
  ASSERT_EQ(time.pendingTimers(), 1);  // the wait before the second try

  lookup.reset();
  EXPECT_EQ(time.pendingTimers(), 0);
  EXPECT_THAT(c.runningChanges, ElementsAre(true));  // the retired lookup touched nothing

  // The same on the Qt timers, whose pending wait would never fire once the program ends.
  platform::QtTimers timers;
  LookupController qt;
  lookup = std::make_unique<home::PublicIpLookup>(qt.reads(), qt.reports(), http, timers, kEchoes);
  lookup->ensureLookup({State::disconnected}, 0ms);
  ASSERT_EQ(http.requests().size(), 6u);
  lookup.reset();
}

}  // namespace
