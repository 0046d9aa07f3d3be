// The Qt transport against a local server: what goes on the wire, what comes back (compressed
// answers inflated), time-outs on the response head only, connection failures, bodies cut short
// and connection reuse.
#include "platform/http_transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>
#include <optional>
#include <thread>

#include "platform/clock.h"
#include "support/fake_http_server.h"
#include "support/run_sync.h"
#include "support/hostile_http_server.h"
#include "support/keep_alive_http_server.h"
#include "support/raw_http_server.h"
#include "support/streaming_http_server.h"
#include "support/virtual_time.h"

using platform::AnswerTooLargeError;
using platform::HttpRequest;
using platform::HttpResponse;
using platform::HttpTransportError;
using platform::QtHttpTransport;
using platform::QtTimers;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing_support::gzipped;
using testing_support::okHead;
using testing_support::RawHttpServer;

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

TEST_F(HttpTransportTest, HeadReturnsTheHeadWithoutWaitingForABody) {
  server.on("HEAD", "/h", FakeResponse(200, "0123456789"));
  const auto response = runSync(transport.send(request("HEAD", QStringLiteral("/h"))), 3s);
  EXPECT_EQ(response.statusCode, 200);
  EXPECT_EQ(response.header("Content-Type"), "application/json");
  EXPECT_EQ(response.body, "");
  EXPECT_EQ(server.requests().at(0).method, "HEAD");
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
  // The head has room to arrive on a loaded machine; the body comes well past the head's limit.
  FakeResponse slow(200, "slow body");
  slow.bodyDelay = 1500ms;
  server.on("GET", "/slow", slow);
  auto r = request("GET", QStringLiteral("/slow"));
  r.timeout = 500ms;
  const auto response = runSync(transport.send(r), 5s);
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
    // The phrase and Qt's message are the same words here: said once.
    EXPECT_EQ(std::string(e.what()).find("refused", 12), std::string::npos) << e.what();
    EXPECT_TRUE(e.neverSent());
  }
}

// A time-out says whether any of the request had left: a TLS handshake the server never answers on
// the request's own connection left nothing; on a shared connection, which may be reused past its
// handshake, that cannot be told, and a server that took the request and says nothing has it.
TEST_F(HttpTransportTest, ATimeOutSaysWhetherTheRequestHadLeft) {
  testing_support::HostileHttpServer silent;
  testing_support::HostileHttpServer mute("/x", testing_support::BadAnswer::endlessHead, {});
  ASSERT_TRUE(silent.listening() && mute.listening());
  struct Case {
    const char* name;
    QUrl url;
    bool fresh;
    bool provablyUnsent;
  };
  const Case cases[] = {
      {"handshake never answered, shared", QUrl(silent.origin("https") + QStringLiteral("/x")),
       false, false},
      {"handshake never answered, fresh", QUrl(silent.origin("https") + QStringLiteral("/x")), true,
       true},
      {"request taken, head never ends", QUrl(mute.origin() + QStringLiteral("/x")), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest r;
    r.method = "POST";
    r.body = QByteArray("{}");
    r.url = c.url;
    r.freshConnection = c.fresh;
    r.timeout = 300ms;
    const std::exception_ptr error = testing_support::runSyncError(transport.send(r), 3s);
    try {
      std::rethrow_exception(error);
    } catch (const platform::UnsentTimeoutError&) {
      EXPECT_TRUE(c.provablyUnsent);
    } catch (const TimeoutError&) {
      EXPECT_FALSE(c.provablyUnsent);
    } catch (...) {
      ADD_FAILURE() << "expected a time-out";
    }
  }
  EXPECT_EQ(mute.requestsTo("/x"), 1);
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

constexpr qint64 kMiB = 1024 * 1024;

// A JSON document of at least `bytes`, as a catalog reads: many small records told apart.
QByteArray catalogText(qint64 bytes) {
  QByteArray out = R"({"servers":[)";
  for (int id = 0; out.size() < bytes; ++id) {
    out += R"({"id":)" + QByteArray::number(id) + R"(,"name":"server-)" +
           QByteArray::number(id * 7919 % 100003) + R"("},)";
  }
  return out + "{}]}";
}

TEST_F(HttpTransportTest, ABodyCutShortIsAFailureNotAResponse) {
  const QByteArray packed = gzipped(catalogText(2 * kMiB));
  const QByteArray halfPacked = packed.left(packed.size() / 2);
  struct Case {
    const char* name;
    QByteArray answer;
    std::optional<qint64> cap;
  };
  // API requests always read under a cap; an answer the size of a large catalog is several
  // times what the transport lets Qt read ahead. Servers compress JSON where the client accepts
  // it, and the length they announce is that of the compressed body.
  const Case kCases[] = {
      {"short body", okHead(100) + R"({"partial":)", std::nullopt},
      {"short body under a cap", okHead(100) + R"({"partial":)", 32 * kMiB},
      {"long body", okHead(6 * kMiB) + QByteArray(4 * kMiB, 'x'), std::nullopt},
      {"long body under a cap", okHead(6 * kMiB) + QByteArray(4 * kMiB, 'x'), 32 * kMiB},
      {"gzip body", okHead(packed.size(), "gzip") + halfPacked, std::nullopt},
      {"gzip body under a cap", okHead(packed.size(), "gzip") + halfPacked, 32 * kMiB},
      {"gzip body ended by the close", okHead(std::nullopt, "gzip") + halfPacked, 32 * kMiB},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RawHttpServer raw(c.answer, true);
    HttpRequest r;
    r.url = raw.url();
    r.timeout = 2s;
    r.maxBodyBytes = c.cap;
    try {
      const auto response = runSync(transport.send(r), 3s);
      ADD_FAILURE() << "a cut-off body came back as a " << response.statusCode << " response of "
                    << response.body.size() << " bytes";
    } catch (const HttpTransportError& e) {
      EXPECT_THAT(e.what(), StartsWith("Connection reset"));
    }
  }
}

TEST_F(HttpTransportTest, ACompressedAnswerComesBackInflated) {
  // What an access summary is like: several MiB of JSON, and the server compresses it.
  const std::string catalog = catalogText(3 * kMiB).toStdString();
  server.on("GET", "/summary", FakeResponse(200, catalog));
  auto r = request("GET", QStringLiteral("/summary"));
  r.maxBodyBytes = 32 * kMiB;
  const HttpResponse response = runSync(transport.send(r));
  EXPECT_EQ(response.header("content-encoding"), "gzip") << "the server compressed it";
  EXPECT_EQ(response.body.toStdString(), catalog);
  EXPECT_EQ(server.requests().at(0).header("Accept-Encoding"), "gzip");

  // A caller that names its own encodings gets the body as it came.
  r.headers = {{"Accept-Encoding", "gzip"}};
  const HttpResponse packed = runSync(transport.send(r));
  EXPECT_EQ(packed.body.size(), packed.header("content-length").value_or("0").toLongLong());
  EXPECT_LT(packed.body.size(), static_cast<qsizetype>(catalog.size()));

  struct Case {
    const char* name;
    QByteArray answer;
    qint64 cap;
    std::optional<QByteArray> body;  // none: fails with `error`
    const char* error;
  };
  // Past 10 MiB and compressed 400-fold: a long but ordinary answer, which Qt's own inflating
  // refuses as a decompression bomb.
  const QByteArray spaces(11 * kMiB, ' ');
  const QByteArray packedSpaces = okHead(gzipped(spaces).size(), "gzip") + gzipped(spaces);
  const QByteArray twoMembers = gzipped("{\"a\":") + gzipped("1}");
  const Case kCases[] = {
      {"answer that compresses well", packedSpaces, 32 * kMiB, spaces, ""},
      {"answer in two gzip members", okHead(twoMembers.size(), "gzip") + twoMembers, 32 * kMiB,
       QByteArray(R"({"a":1})"), ""},
      {"answer that is not gzip", okHead(11, "gzip") + R"({"plain":1})", 32 * kMiB, std::nullopt,
       "The response body is not valid gzip data"},
      {"answer that inflates past the cap", packedSpaces, 4 * kMiB, std::nullopt,
       "The server's answer is larger than 4 MiB."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RawHttpServer raw(c.answer, false);
    HttpRequest one;
    one.url = raw.url();
    one.timeout = 2s;
    one.maxBodyBytes = c.cap;
    if (c.body) {
      EXPECT_EQ(runSync(transport.send(one), 5s).body, *c.body);
    } else {
      EXPECT_EQ(runSyncErrorText(transport.send(one), 5s), c.error);
    }
  }
}

TEST_F(HttpTransportTest, RequestsInFlightFailWhenTheTransportGoes) {
  const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"partial\":";
  struct Case {
    const char* name;
    QByteArray answer;  // what the server sends before it falls silent
    bool fresh;
  };
  const Case kCases[] = {
      {"no head yet", "", false},
      {"head seen, body pending", head, false},
      {"fresh connection, body pending", head, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RawHttpServer raw(c.answer, false);
    auto own = std::make_unique<QtHttpTransport>(timers);
    HttpRequest r;
    r.url = raw.url();
    r.timeout = 5s;
    r.freshConnection = c.fresh;
    auto pending = own->send(r);
    ASSERT_TRUE(testing_support::spinUntil([&] { return raw.answered(); }, 2s));
    testing_support::spinUntil([] { return false; }, 50ms);  // let the client read what came
    own.reset();
    // Well before the head limit, and as a failure: neither a hang nor a cut-off response.
    EXPECT_THROW(runSync(std::move(pending), 1s), HttpTransportError);
  }
}

// A caller that fails over to the next address when its request fails: the failure that the
// going transport hands out must not start a request on it.
QCoro::Task<int> sendTwice(platform::HttpTransport* transport, HttpRequest r) {
  int failures = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      co_await transport->send(r);
    } catch (const std::exception&) {
      ++failures;
    }
  }
  co_return failures;
}

TEST_F(HttpTransportTest, ACallerThatRetriesWhileTheTransportGoesStartsNoRequestOnIt) {
  RawHttpServer raw("", false);
  auto own = std::make_unique<QtHttpTransport>(timers);
  HttpRequest r;
  r.url = raw.url();
  r.timeout = 5s;
  auto pending = sendTwice(own.get(), r);
  ASSERT_TRUE(testing_support::spinUntil([&] { return raw.answered(); }, 2s));
  own.reset();
  EXPECT_EQ(runSync(std::move(pending), 1s), 2);
}

TEST_F(HttpTransportTest, ABodyThatFallsSilentIsBoundedWhenTheRequestAsks) {
  const QByteArray stalled = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"partial\":";
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> stall;
    std::optional<std::chrono::milliseconds> whole;
  };
  const Case kCases[] = {
      {"stall limit", 200ms, std::nullopt},
      {"limit on the whole exchange", std::nullopt, 200ms},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RawHttpServer raw(stalled, false);
    HttpRequest r;
    r.url = raw.url();
    r.timeout = 5s;
    r.bodyStall = c.stall;
    r.exchangeLimit = c.whole;
    try {
      const auto response = runSync(transport.send(r), 3s);
      FAIL() << "a stalled body came back as a " << response.statusCode << " response";
    } catch (const TimeoutError& e) {
      EXPECT_EQ(e.limit(), 200ms);
      EXPECT_THAT(e.what(), HasSubstr("body of http://127.0.0.1"));
    }
    EXPECT_TRUE(testing_support::spinUntil([&] { return raw.peerClosed(); }, 2s));
  }
}

TEST_F(HttpTransportTest, ABodyPastTheCapFailsAndDropsTheConnection) {
  constexpr qint64 kCap = 1024 * 1024;
  // Read as it arrives: an endless body ends at the cap, not when memory does.
  testing_support::StreamingHttpServer streaming;
  HttpRequest endless;
  endless.url = streaming.url(QStringLiteral("/__down?bytes=400000000"));
  endless.timeout = 5s;
  endless.maxBodyBytes = kCap;
  try {
    const auto response = runSync(transport.send(endless), 5s);
    FAIL() << "a body past the cap came back as a " << response.statusCode << " response";
  } catch (const AnswerTooLargeError& e) {
    EXPECT_STREQ(e.what(), "The server's answer is larger than 1 MiB.");
  }
  EXPECT_TRUE(streaming.sawHangUp("/__down"));
  EXPECT_LT(streaming.transfersTo("/__down").back().bytes, 64 * kCap);

  // A length announced past the cap fails before the body is read.
  RawHttpServer announced("HTTP/1.1 200 OK\r\nContent-Length: 400000000\r\n\r\n{", false);
  HttpRequest r;
  r.url = announced.url();
  r.timeout = 5s;
  r.maxBodyBytes = kCap;
  EXPECT_THROW(runSync(transport.send(r), 3s), AnswerTooLargeError);
  EXPECT_TRUE(testing_support::spinUntil([&] { return announced.peerClosed(); }, 2s));

  // A body of exactly the cap is an answer.
  server.on("GET", "/full", FakeResponse(200, std::string(kCap, 'x')));
  auto full = request("GET", QStringLiteral("/full"));
  full.maxBodyBytes = kCap;
  EXPECT_EQ(runSync(transport.send(full)).body.size(), kCap);
}

TEST_F(HttpTransportTest, ACappedBodyIsReadNoFurtherAheadThanTheCallerTakesIt) {
  constexpr long kMiB = 1024 * 1024;
  testing_support::StreamingHttpServer streaming;
  HttpRequest endless;
  endless.url = streaming.url(QStringLiteral("/__down?bytes=400000000"));
  endless.timeout = 5s;
  endless.maxBodyBytes = 32 * kMiB;
  auto sent = transport.send(endless);
  ASSERT_TRUE(
      testing_support::spinUntil([&] { return !streaming.transfersTo("/__down").empty(); }, 3s));
  // From the moment the request is in, the caller's thread is busy for a while, so it has not
  // seen the answer's head yet: Qt's network thread must stop reading for it once its read-ahead
  // is full, or the whole answer would pile up in memory before the cap is ever checked. The
  // server then stalls with the read-ahead and the sockets' buffers filled.
  const auto sentSoFar = [&] { return streaming.transfersTo("/__down").back().bytes; };
  long last = sentSoFar();
  bool stalled = false;
  for (auto waited = 0ms; !stalled && waited < 2s; waited += 100ms) {
    std::this_thread::sleep_for(100ms);
    const long now = sentSoFar();
    stalled = now == last;
    last = now;
  }
  EXPECT_TRUE(stalled) << last << " bytes sent and still going";
  EXPECT_LT(last, 16 * kMiB);
  EXPECT_THROW(runSync(std::move(sent), 10s), AnswerTooLargeError);
}

// Sends through the transport it owns and drops it as soon as the answer is in.
QCoro::Task<int> sendThenDropTheTransport(std::shared_ptr<std::unique_ptr<QtHttpTransport>> owner,
                                          HttpRequest request) {
  const HttpResponse response = co_await (*owner)->send(std::move(request));
  owner->reset();
  co_return response.statusCode;
}

TEST_F(HttpTransportTest, ACallerMayDropTheTransportAsSoonAsItsAnswerIsIn) {
  server.on("GET", "/x", FakeResponse(200, "{}"));
  for (const bool fresh : {false, true}) {
    SCOPED_TRACE(fresh);
    auto owner = std::make_shared<std::unique_ptr<QtHttpTransport>>(
        std::make_unique<QtHttpTransport>(timers));
    auto r = request("GET", QStringLiteral("/x"));
    r.freshConnection = fresh;
    EXPECT_EQ(runSync(sendThenDropTheTransport(owner, r)), 200);
    EXPECT_EQ(*owner, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(HttpTransportTest, EveryStatusIsAResponse) {
  for (const int status : {400, 401, 403, 404, 429, 500, 503}) {
    SCOPED_TRACE(status);
    server.on("GET", "/status", FakeResponse(status, R"({"error":"x"})"));
    const auto response = runSync(transport.send(request("GET", QStringLiteral("/status"))));
    EXPECT_EQ(response.statusCode, status);
    EXPECT_EQ(response.body, R"({"error":"x"})");
  }
}

// A server on this thread's event loop that takes each request whole (head and announced body)
// and closes the connection without answering: what a crashed or restarting backend does.
class ClosingHttpServer {
 public:
  ClosingHttpServer() {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      QTcpSocket* socket = server_.nextPendingConnection();
      auto pending = std::make_shared<QByteArray>();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, pending] {
        *pending += socket->readAll();
        const qsizetype end = pending->indexOf("\r\n\r\n");
        if (end < 0) return;
        qint64 length = 0;
        for (const QByteArray& line : pending->left(end).split('\n')) {
          if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        }
        if (pending->size() < end + 4 + length) return;
        heads_.push_back(pending->left(end));
        pending->clear();
        socket->disconnectFromHost();
      });
    });
  }
  QUrl url() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(server_.serverPort()));
  }
  // The request heads that arrived, one per request.
  const std::vector<QByteArray>& heads() const { return heads_; }

 private:
  QTcpServer server_;
  std::vector<QByteArray> heads_;
};

TEST_F(HttpTransportTest, ARequestThatGetsNoAnswerIsSentOnceAndFails) {
  struct Case {
    const char* name;
    const char* method;
    std::optional<QByteArray> body;
    bool fresh;
  };
  const Case kCases[] = {
      {"POST with a body", "POST", QByteArray(R"({"installation_id":"i"})"), false},
      {"POST without a body", "POST", std::nullopt, false},
      {"GET", "GET", std::nullopt, false},
      {"DELETE with a body", "DELETE", QByteArray(R"({"password":"p"})"), false},
      {"POST on a fresh connection", "POST", QByteArray("{}"), true},
      {"GET on a fresh connection", "GET", std::nullopt, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ClosingHttpServer closing;
    HttpRequest r;
    r.method = c.method;
    r.url = closing.url();
    r.body = c.body;
    r.freshConnection = c.fresh;
    r.timeout = 3s;
    if (c.body) r.headers = {{"Content-Type", "application/json"}};
    try {
      runSync(transport.send(r), 4s);
      ADD_FAILURE() << "expected a transport error";
    } catch (const HttpTransportError& e) {
      EXPECT_THAT(e.what(), StartsWith("Connection reset"));
      EXPECT_FALSE(e.neverSent()) << "the server had the request";
      EXPECT_TRUE(e.closedUnanswered());
    }
    // Anything Qt would send again would have arrived by now.
    testing_support::spinUntil([] { return false; }, 200ms);
    EXPECT_EQ(closing.heads().size(), 1u);
  }
}

TEST_F(HttpTransportTest, APostWithoutABodyAnnouncesItsEmptyLength) {
  server.on("POST", "/auth/logout", FakeResponse(204, ""));
  EXPECT_EQ(runSync(transport.send(request("POST", QStringLiteral("/auth/logout")))).statusCode,
            204);
  const auto seen = server.requests().at(0);
  EXPECT_EQ(seen.header("Content-Length"), "0");
  EXPECT_EQ(seen.body, "");
}

TEST(HttpHeadersTest, LookupIgnoresCase) {
  const platform::HttpHeaders headers{{"Content-Type", "text/plain"}, {"content-type", "second"}};
  EXPECT_EQ(platform::headerValue(headers, "CONTENT-TYPE"), "text/plain");
  EXPECT_FALSE(platform::headerValue(headers, "Accept"));
}

TEST_F(HttpTransportTest, ARequestAfterTheServerClosedAnIdleConnectionGoesThrough) {
  for (const char* method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    testing_support::KeepAliveHttpServer server;
    server.idleClose = 50ms;
    HttpRequest r;
    r.method = method;
    r.url = server.url();
    r.timeout = 3s;
    if (std::string(method) == "POST") r.body = QByteArray("{}");
    EXPECT_EQ(runSync(transport.send(r), 4s).statusCode, 200);
    testing_support::spinUntil([] { return false; }, 200ms);  // the server closes meanwhile
    EXPECT_EQ(runSync(transport.send(r), 4s).statusCode, 200);
    EXPECT_EQ(server.requests(), 2);
  }
}

// `bytes` that do not compress: gzip makes them a little longer.
QByteArray noise(qint64 bytes) {
  QByteArray out(bytes, Qt::Uninitialized);
  quint32 state = 12345;
  for (char& c : out) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return out;
}

// The shapes a compressed answer takes on the wire, and what the caller gets from each.
TEST_F(HttpTransportTest, CompressedAnswersOfEveryShape) {
  const QByteArray json = R"({"a":1})";
  const QByteArray packed = gzipped(json);
  const auto head = [](const char* status, const QByteArray& fields) {
    return QByteArray("HTTP/1.1 ") + status + "\r\n" + fields + "\r\n";
  };
  const auto sized = [](qint64 n) { return "Content-Length: " + QByteArray::number(n) + "\r\n"; };
  const QByteArray gz = "Content-Encoding: gzip\r\n";
  QByteArray chunked = QByteArray::number(packed.size() - 5, 16) + "\r\n" +
                       packed.left(packed.size() - 5) + "\r\n5\r\n" + packed.right(5) +
                       "\r\n0\r\n\r\n";
  constexpr qint64 kCap = 256 * 1024;
  const QByteArray atCap = noise(kCap);
  const QByteArray packedAtCap = gzipped(atCap);
  struct Case {
    const char* name;
    const char* method;
    QByteArray answer;
    bool closeAfter;
    std::optional<qint64> cap;
    int status;                    // 0: fails with an error starting `error`
    QByteArray body;
    const char* error;
  };
  const Case kCases[] = {
      {"head", "HEAD", head("200 OK", gz + sized(packed.size())), false, 1024, 200, {}, ""},
      {"no content", "GET", head("204 No Content", gz), false, 1024, 204, {}, ""},
      {"not modified", "GET", head("304 Not Modified", gz), false, 1024, 304, {}, ""},
      {"empty body", "GET", head("200 OK", gz + sized(0)), false, 1024, 200, {}, ""},
      {"upper case", "GET", head("200 OK", "Content-Encoding: GZIP\r\n" + sized(packed.size())) + packed,
       false, 1024, 200, json, ""},
      {"chunked", "GET", head("200 OK", gz + "Transfer-Encoding: chunked\r\n") + chunked, false,
       1024, 200, json, ""},
      {"chunked cut short", "GET",
       head("200 OK", gz + "Transfer-Encoding: chunked\r\n") + chunked.left(chunked.size() - 12),
       true, 1024, 0, {}, "Connection reset"},
      {"identity", "GET", head("200 OK", "Content-Encoding: identity\r\n" + sized(json.size())) + json,
       false, 1024, 200, json, ""},
      {"trailer cut, closed", "GET", head("200 OK", gz + "Connection: close\r\n") + packed.chopped(4),
       true, 1024, 0, {}, "Connection reset"},
      {"crc and length cut, closed", "GET",
       head("200 OK", gz + "Connection: close\r\n") + packed.chopped(8), true, 1024, 0, {},
       "Connection reset"},
      {"trailer cut, length announced", "GET", head("200 OK", gz + sized(packed.size())) + packed.chopped(4),
       true, 1024, 0, {}, "Connection reset"},
      {"not found", "GET", head("404 Not Found", gz + sized(packed.size())) + packed, false, 1024,
       404, json, ""},
      {"server error", "GET", head("500 Internal Server Error", gz + sized(packed.size())) + packed,
       false, 1024, 500, json, ""},
      {"redirect", "GET",
       head("302 Found", gz + "Location: /y\r\n" + sized(packed.size())) + packed, false, 1024, 302,
       json, ""},
      {"exactly the cap, announced", "GET",
       head("200 OK", gz + sized(packedAtCap.size())) + packedAtCap, false, kCap, 200, atCap, ""},
      {"exactly the cap, closed", "GET",
       head("200 OK", gz + "Connection: close\r\n") + packedAtCap, true, kCap, 200, atCap, ""},
      {"one past the cap", "GET",
       head("200 OK", gz + sized(gzipped(noise(kCap + 1)).size())) + gzipped(noise(kCap + 1)),
       false, kCap, 0, {}, "The server's answer is larger than 256 KiB."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RawHttpServer raw(c.answer, c.closeAfter);
    HttpRequest r;
    r.method = c.method;
    r.url = raw.url();
    r.timeout = 2s;
    r.maxBodyBytes = c.cap;
    if (c.status != 0) {
      const HttpResponse response = runSync(transport.send(r), 3s);
      EXPECT_EQ(response.statusCode, c.status);
      EXPECT_EQ(response.body, c.body);
    } else {
      EXPECT_THAT(runSyncErrorText(transport.send(r), 3s), StartsWith(c.error));
    }
  }
}

// A gzip answer that breaks off mid-stream and falls silent: the body's limits still end it, and
// a transport that goes meanwhile ends it as a failure.
TEST_F(HttpTransportTest, ACompressedBodyThatFallsSilentIsStillBounded) {
  const QByteArray packed = gzipped(catalogText(256 * 1024));
  const QByteArray stalled = okHead(packed.size(), "gzip") + packed.left(packed.size() / 2);
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> stall;
    std::optional<std::chrono::milliseconds> whole;
    bool dropTransport;
  };
  const Case kCases[] = {
      {"stall limit", 200ms, std::nullopt, false},
      {"limit on the whole exchange", std::nullopt, 200ms, false},
      {"transport dropped", std::nullopt, std::nullopt, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing_support::VirtualTime time;
    RawHttpServer raw(stalled, false);
    auto own = std::make_unique<QtHttpTransport>(time);
    HttpRequest r;
    r.url = raw.url();
    r.timeout = 5s;
    r.bodyStall = c.stall;
    r.exchangeLimit = c.whole;
    auto pending = own->send(r);
    ASSERT_TRUE(testing_support::spinUntil([&] { return raw.answered(); }, 2s));
    testing_support::spinUntil([] { return false; }, 100ms);  // let the client read what came
    if (c.dropTransport) {
      own.reset();
    } else {
      time.advance(200ms);
    }
    const std::string error = runSyncErrorText(std::move(pending), 1s);
    if (c.dropTransport) {
      EXPECT_FALSE(error.empty());
    } else {
      EXPECT_THAT(error, HasSubstr("body of http://127.0.0.1"));
    }
    own.reset();
  }
}

}  // namespace
