// The API client through the real Qt HTTP transport against a local fake backend with two base
// paths: failover after a hanging base, the headers on the wire, fresh connections, and answers
// that are too large or never end (with the memory a 400 MB answer takes).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QTcpServer>
#include <iostream>

#include "app/api/marlune_api_client.h"
#include "app/api/marlune_api_identity.h"
#include "app/api/marlune_idempotency_key.h"
#include "common/json.h"
#include "platform/clock.h"
#include "platform/http_transport.h"
#include "support/client_metadata.h"
#include "support/peak_memory.h"
#include "support/fake_http_server.h"
#include "support/keep_alive_http_server.h"
#include "support/raw_http_server.h"
#include "support/run_sync.h"
#include "support/streaming_http_server.h"

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::Pair;
using ::testing::StartsWith;
using namespace std::chrono_literals;

namespace {

// Short enough to keep the test quick, long enough for a loopback answer on a loaded machine.
constexpr auto kAttemptTimeout = 500ms;

// Keeps what the client handed to the transport: the order of the headers is asserted here,
// since the server's header list does not keep it.
class RecordingTransport final : public platform::HttpTransport {
 public:
  explicit RecordingTransport(platform::HttpTransport& inner) : inner_(inner) {}
  QCoro::Task<platform::HttpResponse> send(platform::HttpRequest request) override {
    requests.push_back(request);
    co_return co_await inner_.send(std::move(request));
  }
  std::vector<platform::HttpRequest> requests;

 private:
  platform::HttpTransport& inner_;
};

MarluneClientMetadata linuxMetadata() {
  return testMetadata({.platform = QStringLiteral("linux"),
                       .osVersion = QStringLiteral("6.1"),
                       .cpuAbi = QStringLiteral("linux_x64"),
                       .processors = 2});
}

class MarluneApiClientHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a = server.baseUrl(QStringLiteral("/a/api/v1"));
    b = server.baseUrl(QStringLiteral("/b/api/v1"));
    useCap(MarluneApiBuildSettings::compiled().maxAnswerBytes);
  }
  // A client over both bases whose answers may be at most `maxAnswerBytes` long.
  void useCap(qint64 maxAnswerBytes, std::chrono::milliseconds timeout = kAttemptTimeout) {
    client = std::make_unique<MarluneApiClient>(
        MarluneApiConfig(QUrl(a), {QUrl(b)}),
        [this](const QString& level, const QString& message) {
          logs.emplace_back(level.toStdString(), message.toStdString());
        },
        linuxMetadata(), recorder, maxAnswerBytes);
    client->applyBootstrapConfig(MarluneApiBootstrapConfig({}, std::nullopt, timeout));
  }
  std::string base(const char* path) const {
    return (server.baseUrl() + QString::fromLatin1(path)).toStdString();
  }
  void TearDown() override { server.releaseHangs(); }

  FakeHttpServer server;
  platform::QtTimers timers;
  platform::SystemClock clock;
  platform::QtHttpTransport qtTransport{timers};
  RecordingTransport recorder{qtTransport};
  QString a;
  QString b;
  std::vector<std::pair<std::string, std::string>> logs;
  std::unique_ptr<MarluneApiClient> client;
};

TEST_F(MarluneApiClientHttpTest, HangingFirstBaseFailsOverToTheSecondWithTheSameKey) {
  FakeResponse hang;
  hang.hang = true;
  server.on("POST", "/a/api/v1/connection-profiles", hang);
  server.on("POST", "/b/api/v1/connection-profiles", FakeResponse(201, R"({"profile_id":"p1"})"));

  MarluneHeaderMap headers =
      MarluneApiIdentity(QStringLiteral("account-token"), QStringLiteral("device-cred"))
          .toHeaders();
  const QString key = MarluneIdempotencyKey::create(QStringLiteral("connection-profile"), clock);
  headers.set(QStringLiteral("X-Idempotency-Key"), key);
  const auto response = runSync(
      client->postJson(QStringLiteral("/connection-profiles"), Json{{"region", "de"}}, headers));

  EXPECT_EQ(response.statusCode(), 201);
  EXPECT_EQ(response.json().value("profile_id", ""), "p1");
  const std::string shortA = server.baseUrl(QStringLiteral("/a/api/v1")).toStdString();
  const std::string shortB = server.baseUrl(QStringLiteral("/b/api/v1")).toStdString();
  EXPECT_THAT(logs,
              ElementsAre(Pair("debug", "API POST /connection-profiles using " + shortA + "."),
                          Pair("warn", "API POST /connection-profiles timed out on " + shortA +
                                           "; trying next endpoint."),
                          Pair("debug", "API POST /connection-profiles using " + shortB + "."),
                          Pair("info", "API active endpoint promoted to " + shortB +
                                           " after POST /connection-profiles.")));

  // Order, as handed to the transport.
  ASSERT_EQ(recorder.requests.size(), 2u);
  std::vector<std::string> names;
  for (const auto& [k, v] : recorder.requests[1].headers) names.push_back(k.toStdString());
  EXPECT_THAT(names, ElementsAre("Accept", "User-Agent", "X-Marlune-Client", "X-Marlune-Package",
                                 "X-Marlune-App-Version", "X-Marlune-App-Build",
                                 "X-Marlune-Platform", "X-Marlune-OS-Version", "X-Marlune-CPU-ABI",
                                 "X-Marlune-Locale", "X-Marlune-Runtime-Version",
                                 "X-Marlune-Build-Mode", "X-Marlune-Processors", "Authorization",
                                 "X-Device-Credential", "X-Idempotency-Key", "Content-Type"));

  // Presence and values, on the wire, for both attempts.
  const auto onWire = server.requests();
  ASSERT_EQ(onWire.size(), 2u);
  EXPECT_EQ(onWire[0].path, "/a/api/v1/connection-profiles");
  EXPECT_EQ(onWire[1].path, "/b/api/v1/connection-profiles");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Accept", "application/json"},
      {"User-Agent",
       "MarluneVPN/1.4.0+27 (package=org.marlunevpn.app; os=linux; os_version=6.1; "
       "arch=linux_x64; locale=en_US; mode=release; processors=2) Qt/6.4.2"},
      {"X-Marlune-Client", "MarluneVPN"},
      {"X-Marlune-Package", "org.marlunevpn.app"},
      {"X-Marlune-App-Version", "1.4.0"},
      {"X-Marlune-App-Build", "27"},
      {"X-Marlune-Platform", "linux"},
      {"X-Marlune-OS-Version", "6.1"},
      {"X-Marlune-CPU-ABI", "linux_x64"},
      {"X-Marlune-Locale", "en_US"},
      {"X-Marlune-Runtime-Version", "6.4.2"},
      {"X-Marlune-Build-Mode", "release"},
      {"X-Marlune-Processors", "2"},
      {"Authorization", "Bearer account-token"},
      {"X-Device-Credential", "device-cred"},
      {"X-Idempotency-Key", key.toStdString()},
      {"Content-Type", "application/json"},
  };
  for (const auto& request : onWire) {
    SCOPED_TRACE(request.path);
    for (const auto& [name, value] : expected) EXPECT_EQ(request.header(name), value) << name;
    EXPECT_EQ(request.body, R"({"region":"de"})");
  }
  EXPECT_THAT(key.toStdString(), ::testing::StartsWith("connection-profile-"));
}

TEST_F(MarluneApiClientHttpTest, ServerErrorFailsOverAndTheBodyIsNotBoundByTheTimeOut) {
  server.on("GET", "/a/api/v1/access/summary", FakeResponse(503, R"({"error":"busy"})"));
  FakeResponse slowBody(200, R"({"data":{"regions":[]}})");
  // Longer than the time-out as a whole, though no piece is later than it.
  slowBody.bodyDelay = kAttemptTimeout / 2;
  slowBody.bodyPieces = 4;
  server.on("GET", "/b/api/v1/access/summary", slowBody);

  const auto response = runSync(client->get(QStringLiteral("/access/summary")));
  EXPECT_EQ(response.statusCode(), 200);
  EXPECT_EQ(response.body(), R"({"data":{"regions":[]}})");
  EXPECT_EQ(client->activeBaseUri().toString(), b);
  EXPECT_THAT(server.requestLines(),
              ElementsAre("GET /a/api/v1/access/summary", "GET /b/api/v1/access/summary"));
}

TEST_F(MarluneApiClientHttpTest, StalledBodyFailsAtTheTimeOutInsteadOfHangingTheRequest) {
  // The head comes at once, then the body falls silent for good (until the test ends).
  FakeResponse stalled(200, R"({"data":{}})");
  stalled.bodyDelay = 60s;
  server.on("GET", "/a/api/v1/client/bootstrap-config", stalled);
  server.on("GET", "/b/api/v1/client/bootstrap-config", stalled);

  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(runSync(client->get(QStringLiteral("/client/bootstrap-config")), 5s), TimeoutError);
  // One stall limit per base URL, well short of the body's delay.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  EXPECT_THAT(server.requestLines(), ElementsAre("GET /a/api/v1/client/bootstrap-config",
                                                 "GET /b/api/v1/client/bootstrap-config"));
}

TEST_F(MarluneApiClientHttpTest, ClientErrorStopsAtTheFirstBase) {
  server.on("POST", "/a/api/v1/auth/login", FakeResponse(401, R"({"error":"bad"})"));
  const auto error =
      runSyncError(client->postJson(QStringLiteral("/auth/login"), Json{{"email", "x@y.test"}}));
  ASSERT_TRUE(error);
  try {
    std::rethrow_exception(error);
  } catch (const MarluneApiException& e) {
    EXPECT_EQ(e.response().statusCode(), 401);
    EXPECT_EQ(e.response().body(), R"({"error":"bad"})");
  }
  EXPECT_THAT(server.requestLines(), ElementsAre("POST /a/api/v1/auth/login"));
}

TEST_F(MarluneApiClientHttpTest, ASignInMovesOnWhenThePrimaryRefusesTheConnection) {
  // A free port with nothing listening stands for the primary host being down.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const QString down = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(probe.serverPort());
  probe.close();
  client = std::make_unique<MarluneApiClient>(
      MarluneApiConfig(QUrl(down), {QUrl(b)}),
      [this](const QString& level, const QString& message) {
        logs.emplace_back(level.toStdString(), message.toStdString());
      },
      linuxMetadata(), recorder);
  server.on("POST", "/b/api/v1/auth/login", FakeResponse(200, R"({"data":{"token":"t"}})"));

  const auto response =
      runSync(client->postJson(QStringLiteral("/auth/login"), Json{{"email", "x@y.test"}}), 5s);
  EXPECT_EQ(response.statusCode(), 200);
  EXPECT_THAT(server.requestLines(), ElementsAre("POST /b/api/v1/auth/login"));
  EXPECT_EQ(client->activeBaseUri().toString(), b);
}

// A pooled connection can go stale just as a request is written to it; the server then closes
// it without an answer, and that request may not be sent again. A request that may not be
// repeated (a POST without an idempotency key) goes on a connection of its own, so it never
// meets a stale one; one that may be repeated moves on to the next base URL as before.
TEST_F(MarluneApiClientHttpTest, ARequestThatMayNotBeRepeatedNeverMeetsAStaleConnection) {
  testing_support::KeepAliveHttpServer keepAlive;
  ASSERT_TRUE(keepAlive.listening());
  keepAlive.dropReused = true;
  client = std::make_unique<MarluneApiClient>(
      MarluneApiConfig(keepAlive.url(QStringLiteral("/api/v1")), {}), LogSink{}, linuxMetadata(),
      recorder);

  EXPECT_EQ(runSync(client->get(QStringLiteral("/ping")), 5s).statusCode(), 200);
  for (const char* path : {"/auth/login", "/devices/register", "/auth/logout"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(runSyncErrorText(client->postJson(QLatin1String(path), Json{{"a", 1}}), 5s), "");
  }
  EXPECT_EQ(keepAlive.requests(), 4);
  EXPECT_EQ(keepAlive.dropped(), 0);
}

// A GET may run twice: one whose kept-alive connection closes before any answer goes once more
// on a new connection to the same base URL, and neither fails nor demotes it.
TEST_F(MarluneApiClientHttpTest, AGetThatMeetsAStaleConnectionIsSentOnceMoreOnANewOne) {
  testing_support::KeepAliveHttpServer keepAlive;
  testing_support::KeepAliveHttpServer second;
  ASSERT_TRUE(keepAlive.listening() && second.listening());
  keepAlive.dropReused = true;
  client =
      std::make_unique<MarluneApiClient>(MarluneApiConfig(keepAlive.url(QStringLiteral("/api/v1")),
                                                          {second.url(QStringLiteral("/api/v1"))}),
                                         LogSink{}, linuxMetadata(), recorder);

  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runSyncErrorText(client->get(QStringLiteral("/ping")), 5s), "");
  }
  // The second GET met the stale connection, and went again on a new one.
  EXPECT_EQ(keepAlive.requests(), 2);
  EXPECT_EQ(keepAlive.dropped(), 1);
  EXPECT_EQ(second.requests(), 0);
  EXPECT_EQ(client->activeBaseUri(), keepAlive.url(QStringLiteral("/api/v1")));
}

TEST_F(MarluneApiClientHttpTest, PinnedVisitorCheckUsesAConnectionOfItsOwn) {
  server.on("GET", "/a/api/v1/ping", FakeResponse(200, "{}"));
  server.on("GET", "/b/api/v1/network/visitor", FakeResponse(200, R"({"visitor_ip":"1.2.3.4"})"));
  runSync(client->get(QStringLiteral("/ping")));
  runSync(client->get(QStringLiteral("/ping")));
  runSync(client->getFresh(QUrl(b), {}));

  const auto onWire = server.requests();
  ASSERT_EQ(onWire.size(), 3u);
  EXPECT_EQ(onWire[0].remotePort, onWire[1].remotePort);  // the shared connection is kept
  EXPECT_NE(onWire[2].remotePort, onWire[1].remotePort);
  EXPECT_EQ(onWire[2].path, "/b/api/v1/network/visitor");
  EXPECT_EQ(client->activeBaseUri().toString(), a);
}

TEST_F(MarluneApiClientHttpTest, AnAnswerPastTheCapFailsAndFailsOverLikeAnyFailure) {
  constexpr qint64 kCap = 1024 * 1024;
  useCap(kCap, 5s);
  server.on("GET", "/a/api/v1/access/summary", FakeResponse(200, std::string(kCap + 1, ' ')));
  server.on("GET", "/b/api/v1/access/summary", FakeResponse(200, R"({"data":{}})"));

  EXPECT_EQ(runSync(client->get(QStringLiteral("/access/summary"))).body(), R"({"data":{}})");
  EXPECT_THAT(logs, Contains(Pair("warn", "API GET /access/summary failed on " + base("/a/api/v1") +
                                              ": The server's answer is larger than 1 MiB.; "
                                              "trying next endpoint.")));

  // From the last base URL the cap's error reaches the caller.
  server.on("GET", "/a/api/v1/client/bootstrap-config",
            FakeResponse(200, std::string(kCap + 1, ' ')));
  server.on("GET", "/b/api/v1/client/bootstrap-config",
            FakeResponse(200, std::string(2 * kCap, ' ')));
  EXPECT_EQ(runSyncErrorText(client->get(QStringLiteral("/client/bootstrap-config"))),
            "The server's answer is larger than 1 MiB.");
}

TEST_F(MarluneApiClientHttpTest, AnAnswerCutShortFailsOverLikeAnyNetworkFailure) {
  // The first base's server compresses the summary and the connection breaks off halfway.
  const QByteArray packed =
      testing_support::gzipped(R"({"data":{"servers":[)" + QByteArray(100000, ' ') + "]}}");
  testing_support::RawHttpServer cutting(
      testing_support::okHead(packed.size(), "gzip") + packed.left(packed.size() / 2), true);
  a = cutting.origin() + QStringLiteral("/api/v1");
  useCap(MarluneApiBuildSettings::compiled().maxAnswerBytes, 2s);
  server.on("GET", "/b/api/v1/access/summary", FakeResponse(200, R"({"data":{}})"));

  EXPECT_EQ(runSync(client->get(QStringLiteral("/access/summary"))).body(), R"({"data":{}})");
  EXPECT_THAT(logs, Contains(Pair("warn", AllOf(StartsWith("API GET /access/summary failed on " +
                                                           a.toStdString() + ": Connection reset"),
                                                EndsWith("; trying next endpoint.")))));
}

TEST_F(MarluneApiClientHttpTest, AnEndlessTrickleEndsAtTheAttemptLimitAndFailsOver) {
  // The attempt limit: the time-out plus 1 s for a body of the whole cap at 64 KiB/s.
  constexpr qint64 kCap = 64 * 1024;
  constexpr auto kTimeout = 1s;
  constexpr auto kAttemptLimit = kTimeout + 1s;
  useCap(kCap, kTimeout);
  // The whole-exchange limit is the transport's alone: the worst case stays the time-outs.
  EXPECT_EQ(client->worstCaseRequestDuration(), 2 * kTimeout);
  // 100 s of body, never silent for as long as the time-out, far below the cap.
  FakeResponse trickle(200, std::string(2000, ' '));
  trickle.bodyDelay = 100ms;
  trickle.bodyPieces = 1000;
  server.on("GET", "/a/api/v1/access/summary", trickle);
  server.on("GET", "/b/api/v1/access/summary", FakeResponse(200, R"({"data":{}})"));

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(runSync(client->get(QStringLiteral("/access/summary")), 10s).body(), R"({"data":{}})");
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, kAttemptLimit);
  EXPECT_LT(took, kAttemptLimit + 2s);
  EXPECT_THAT(logs, Contains(Pair("warn", "API GET /access/summary timed out on " +
                                              base("/a/api/v1") + "; trying next endpoint.")));
}

using testing_support::peakResidentBytes;
using testing_support::resetPeakResident;

// A 400 MB answer, streamed without a length as fast as the socket takes it, against the same
// request answered with 1 MB, for a GET and for a POST. The answer is read as it comes and given
// up at the cap, so the peak stays within 64 MiB of the ordinary one.
TEST(MarluneApiClientMemoryTest, A400MbAnswerTakesAtMost64MibMoreThanAnOrdinaryOne) {
  testing_support::StreamingHttpServer backend;
  platform::QtTimers timers;
  platform::QtHttpTransport http(timers);
  MarluneApiClient client(MarluneApiConfig(backend.url(QStringLiteral("/")), {}), {},
                          linuxMetadata(), http);
  if (!peakResidentBytes() || !resetPeakResident()) GTEST_SKIP() << "no peak-memory figures here";
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's quarantine keeps freed memory resident, which would count as the client's;
  // ctest runs this test once more with the quarantine off (api_tests.peak_memory).
  if (!QByteArray(qgetenv("ASAN_OPTIONS")).contains("quarantine_size_mb=0")) {
    GTEST_SKIP() << "needs ASAN_OPTIONS with quarantine_size_mb=0";
  }
#endif

  const auto send = [&client](const char* method, const char* bytes) {
    const QString path = QStringLiteral("/__down?bytes=") + QLatin1String(bytes);
    return std::string(method) == "GET"
               ? client.get(path)
               : client.postJson(path, Json{{"installation_id", "mrl-1"}});
  };
  constexpr qint64 kMiB = 1024 * 1024;
  for (const char* method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    ASSERT_TRUE(resetPeakResident());
    EXPECT_EQ(runSync(send(method, "1000000"), 30s).body().size(), 1000000);
    const qint64 ordinary = *peakResidentBytes();
    ASSERT_TRUE(resetPeakResident());
    EXPECT_EQ(runSyncErrorText(send(method, "400000000"), 60s),
              "The server's answer is larger than 32 MiB.");
    const qint64 large = *peakResidentBytes();

    std::cout << method << " peak memory: ordinary answer " << ordinary / kMiB
              << " MiB, 400 MB answer " << large / kMiB << " MiB\n";
    RecordProperty(std::string(method) + "_ordinary_peak_mib", static_cast<int>(ordinary / kMiB));
    RecordProperty(std::string(method) + "_large_peak_mib", static_cast<int>(large / kMiB));
    EXPECT_LE(large - ordinary, 64 * kMiB);
    EXPECT_LT(backend.transfersTo("/__down").back().bytes, 100'000'000);
  }
}

}  // namespace
