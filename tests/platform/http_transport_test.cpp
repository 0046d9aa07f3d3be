// The Qt transport against a local server: what goes on the wire, what comes back, time-outs
// on the response head only, connection failures and connection reuse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTcpServer>

#include "platform/clock.h"
#include "platform/http_transport.h"
#include "support/fake_http_server.h"
#include "support/run_sync.h"

using platform::HttpRequest;
using platform::HttpResponse;
using platform::HttpTransportError;
using platform::QtHttpTransport;
using platform::QtTimers;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using namespace std::chrono_literals;

namespace {

class HttpTransportTest : public ::testing::Test {
 protected:
  HttpRequest request(const char* method, const QString& path) {
    HttpRequest r;
    r.method = method;
    r.url = server.url(path);
    r.timeout = 2s;
    return r;
  }

  FakeHttpServer server;
  QtTimers timers;
  QtHttpTransport transport{timers};
};

TEST_F(HttpTransportTest, SendsMethodHeadersAndBodyAndReturnsTheResponse) {
  FakeResponse answer(201, R"({"ok":true})");
  answer.headers = {{"X-Answer", "42"}};
  server.on("POST", "/api/v1/things", answer);
  auto r = request("POST", QStringLiteral("/api/v1/things?x=1"));
  r.headers = {{"Content-Type", "application/json"}, {"X-Device-Credential", "cred"}};
  r.body = R"({"name":"a"})";

  const HttpResponse response = runSync(transport.send(r));
  EXPECT_EQ(response.statusCode, 201);
  EXPECT_EQ(response.body, R"({"ok":true})");
  EXPECT_EQ(response.header("x-answer"), "42");
  EXPECT_EQ(response.url, r.url);

  const auto seen = server.requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.path, "/api/v1/things");
  EXPECT_EQ(seen.query, "x=1");
  EXPECT_EQ(seen.header("X-Device-Credential"), "cred");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  EXPECT_EQ(seen.body, R"({"name":"a"})");
}

TEST_F(HttpTransportTest, DeleteCarriesABodyAndErrorStatusesAreResponses) {
  server.on("DELETE", "/me", FakeResponse(409, R"({"error":"conflict"})"));
  auto r = request("DELETE", QStringLiteral("/me"));
  r.body = R"({"confirm":true})";
  const auto response = runSync(transport.send(r));
  EXPECT_EQ(response.statusCode, 409);
  EXPECT_EQ(server.requests().at(0).body, R"({"confirm":true})");
}

TEST_F(HttpTransportTest, RedirectIsReturnedNotFollowed) {
  FakeResponse redirect(302, "");
  redirect.headers = {{"Location", "/elsewhere"}};
  server.on("GET", "/old", redirect);
  const auto response = runSync(transport.send(request("GET", QStringLiteral("/old"))));
  EXPECT_EQ(response.statusCode, 302);
  EXPECT_EQ(response.header("Location"), "/elsewhere");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpTransportTest, HungServerTimesOutAtTheHeadLimit) {
  FakeResponse hang;
  hang.hang = true;
  server.on("GET", "/hang", hang);
  auto r = request("GET", QStringLiteral("/hang"));
  r.timeout = 200ms;
  try {
    runSync(transport.send(r), 3s);
    FAIL() << "expected a time-out";
  } catch (const TimeoutError& e) {
    EXPECT_THAT(e.what(), StartsWith("TimeoutError after 0.2s: "));
    EXPECT_EQ(e.limit(), 200ms);
  }
  server.releaseHangs();
}

TEST_F(HttpTransportTest, SlowBodyIsNotBoundByTheHeadLimit) {
  FakeResponse slow(200, "slow body");
  slow.bodyDelay = 400ms;
  server.on("GET", "/slow", slow);
  auto r = request("GET", QStringLiteral("/slow"));
  r.timeout = 150ms;
  const auto response = runSync(transport.send(r), 3s);
  EXPECT_EQ(response.body, "slow body");
}

TEST_F(HttpTransportTest, ClosedPortGivesConnectionRefused) {
  // Take a free port, then close it again so nothing listens there.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const int port = probe.serverPort();
  probe.close();
  HttpRequest r;
  r.url = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port));
  r.timeout = 2s;
  try {
    runSync(transport.send(r), 3s);
    FAIL() << "expected a transport error";
  } catch (const HttpTransportError& e) {
    EXPECT_THAT(e.what(), StartsWith("Connection refused"));
  }
}

TEST_F(HttpTransportTest, FreshRequestsOpenTheirOwnConnections) {
  server.on("GET", "/a", FakeResponse(200, "a"));
  runSync(transport.send(request("GET", QStringLiteral("/a"))));
  runSync(transport.send(request("GET", QStringLiteral("/a"))));
  auto fresh = request("GET", QStringLiteral("/a"));
  fresh.freshConnection = true;
  runSync(transport.send(fresh));
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].remotePort, seen[1].remotePort) << "shared requests reuse the connection";
  EXPECT_NE(seen[2].remotePort, seen[0].remotePort) << "a fresh request opens its own";
}

TEST(HttpHeadersTest, LookupIgnoresCase) {
  const platform::HttpHeaders headers{{"Content-Type", "text/plain"}, {"content-type", "second"}};
  EXPECT_EQ(platform::headerValue(headers, "CONTENT-TYPE"), "text/plain");
  EXPECT_FALSE(platform::headerValue(headers, "Accept"));
}

}  // namespace
