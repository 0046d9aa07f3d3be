// The API client over a scripted transport on virtual time: which requests fail over on which
// outcomes, promotion, pinned requests, adopting bootstrap lists, the exact log lines, body
// decoding and the request each attempt hands to the transport.
#include "app/api/marlune_api_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/api/marlune_api_identity.h"
#include "app/api/marlune_api_request_options.h"
#include "common/json.h"
#include "support/client_metadata.h"
#include "support/fake_http_transport.h"
#include "support/run_sync.h"
#include "support/virtual_time.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using namespace std::chrono_literals;

namespace {

const QString kApiBaseA = QStringLiteral("https://a.test/api/v1");
const QString kApiBaseB = QStringLiteral("https://b.test/api/v1");
const QString kC = QStringLiteral("https://c.test/api/v1");

QStringList uriTexts(const QList<QUrl>& uris) {
  QStringList out;
  for (const QUrl& u : uris) out.append(MarluneApiConfig::uriText(u));
  return out;
}

QList<QUrl> urls(const QStringList& list) {
  QList<QUrl> out;
  for (const QString& u : list) out.append(QUrl(u));
  return out;
}

std::string headerString(const platform::HttpRequest& request, const char* name) {
  const auto value = platform::headerValue(request.headers, name);
  return value ? value->toStdString() : std::string("<none>");
}

class MarluneApiClientTest : public ::testing::Test {
 protected:
  using Line = std::pair<std::string, std::string>;

  std::unique_ptr<MarluneApiClient> makeClient(const QStringList& bases, bool failover = true) {
    const QList<QUrl> list = urls(bases);
    MarluneApiConfig config(list.first(), list.mid(1), 15s, {}, failover);
    return std::make_unique<MarluneApiClient>(
        config,
        [this](const QString& level, const QString& message) {
          logs.emplace_back(level.toStdString(), message.toStdString());
        },
        testMetadata(), http);
  }

  template <class T>
  T drive(QCoro::Task<T> task) {
    return driveOnVirtualTime(time, std::move(task));
  }

  template <class T>
  std::exception_ptr driveError(QCoro::Task<T> task) {
    return driveOnVirtualTimeError(time, std::move(task));
  }

  // The base URL of each request the transport saw, in order.
  QStringList hostsTried() const {
    QStringList out;
    for (const auto& r : http.requests()) out.append(r.url.host());
    return out;
  }

  std::vector<Line> linesAt(const char* level) const {
    std::vector<Line> out;
    for (const auto& l : logs) {
      if (l.first == level) out.push_back(l);
    }
    return out;
  }

  VirtualTime time;
  FakeHttpTransport http{&time};
  std::vector<Line> logs;
};

TEST_F(MarluneApiClientTest, GetFailsOverAfterATimeOutAndPromotesTheBaseThatAnswered) {
  http.on(kApiBaseA, FakeReply::timeout());
  http.on(kApiBaseB, FakeReply::json(200, R"({"ok":true})"));
  auto client = makeClient({kApiBaseA, kApiBaseB});

  const auto response = drive(client->get(QStringLiteral("/access/summary")));
  EXPECT_EQ(response.statusCode(), 200);
  EXPECT_EQ(response.body(), R"({"ok":true})");
  EXPECT_EQ(response.uri().toString(), kApiBaseB + "/access/summary");
  EXPECT_EQ(time.elapsed(), 15s);  // one time-out, no pause before the next base
  EXPECT_THAT(
      logs,
      ElementsAre(
          Pair("debug", "API GET /access/summary using https://a.test/api/v1."),
          Pair("warn",
               "API GET /access/summary timed out on https://a.test/api/v1; trying next endpoint."),
          Pair("debug", "API GET /access/summary using https://b.test/api/v1."),
          Pair(
              "info",
              "API active endpoint promoted to https://b.test/api/v1 after GET /access/summary.")));
  EXPECT_THAT(uriTexts(client->baseUris()), ElementsAre(kApiBaseB, kApiBaseA));
  EXPECT_EQ(client->activeBaseUri().toString(), kApiBaseB);

  logs.clear();
  http.clearRequests();
  drive(client->get(QStringLiteral("/access/summary")));
  EXPECT_THAT(hostsTried(), ElementsAre("b.test"));
  EXPECT_THAT(logs,
              ElementsAre(Pair("debug", "API GET /access/summary using https://b.test/api/v1.")));
}

TEST_F(MarluneApiClientTest, WhichRequestsMoveOnAfterWhichOutcomes) {
  struct Case {
    const char* name;
    const char* method;
    MarluneHeaderMap headers;
    FakeReply first;
    bool secondTried;
    const char* error;  // what() of the raised error, nullptr: success
  };
  const MarluneHeaderMap keyLower{{QStringLiteral("x-idempotency-key"), QStringLiteral("k-1")}};
  const MarluneHeaderMap keyUpper{{QStringLiteral("X-Idempotency-Key"), QStringLiteral("k-1")}};
  const Case cases[] = {
      {"GET after 503", "GET", {}, FakeReply::json(503), true, nullptr},
      {"GET after a transport error", "GET", {}, FakeReply::failure(), true, nullptr},
      {"GET after a time-out", "GET", {}, FakeReply::timeout(), true, nullptr},
      {"lower-case get", "get", {}, FakeReply::json(500), true, nullptr},
      {"GET 404 raises at once",
       "GET",
       {},
       FakeReply::json(404),
       false,
       "MarluneApiException(statusCode: 404, uri: https://a.test/api/v1/x)"},
      {"GET 401 raises at once",
       "GET",
       {},
       FakeReply::json(401),
       false,
       "MarluneApiException(statusCode: 401, uri: https://a.test/api/v1/x)"},
      {"POST without key, 503",
       "POST",
       {},
       FakeReply::json(503),
       false,
       "MarluneApiException(statusCode: 503, uri: https://a.test/api/v1/x)"},
      {"POST without key, time-out",
       "POST",
       {},
       FakeReply::timeout(),
       false,
       "TimeoutError after 15s: response from https://a.test/api/v1/x"},
      {"POST without key, transport error after sending",
       "POST",
       {},
       FakeReply::failure(QStringLiteral("Connection reset: by peer")),
       false,
       "Connection reset: by peer"},
      // Nothing reached a server: any method moves on.
      {"POST without key, refused", "POST", {}, FakeReply::unreached(), true, nullptr},
      {"DELETE without key, no such host", "DELETE", {},
       FakeReply::unreached(QStringLiteral("Failed host lookup: a.test")), true, nullptr},
      {"POST without key, TLS handshake failed", "POST", {},
       FakeReply::unreached(QStringLiteral("HandshakeException: bad certificate")), true, nullptr},
      {"POST with lower-case key, 503", "POST", keyLower, FakeReply::json(503), true, nullptr},
      {"POST with key, time-out", "POST", keyUpper, FakeReply::timeout(), true, nullptr},
      {"DELETE with key, transport error", "DELETE", keyUpper, FakeReply::failure(), true, nullptr},
      {"POST with key, 422 raises at once", "POST", keyUpper, FakeReply::json(422), false,
       "MarluneApiException(statusCode: 422, uri: https://a.test/api/v1/x)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http.clearRequests();
    http.on(kApiBaseA, c.first);
    http.on(kApiBaseB, FakeReply::json(200));
    auto client = makeClient({kApiBaseA, kApiBaseB});
    const auto error =
        driveError(client->request(QString::fromUtf8(c.method), QStringLiteral("/x"), c.headers));
    const QStringList expectedHosts =
        c.secondTried ? QStringList{"a.test", "b.test"} : QStringList{"a.test"};
    EXPECT_EQ(hostsTried(), expectedHosts);
    if (c.error) {
      ASSERT_TRUE(error);
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
      }
    } else {
      EXPECT_FALSE(error);
    }
  }
}

TEST_F(MarluneApiClientTest, TheLastBaseDecidesAndEarlierFailuresAreOnlyLogged) {
  http.on(kApiBaseA, FakeReply::json(503));
  http.on(kApiBaseB, FakeReply::failure(QStringLiteral("Failed host lookup: b.test")));
  http.on(kC, FakeReply::json(502, R"({"error":"down"})"));
  auto client = makeClient({kApiBaseA, kApiBaseB, kC});

  const auto error = driveError(client->get(QStringLiteral("/me")));
  ASSERT_TRUE(error);
  try {
    std::rethrow_exception(error);
  } catch (const MarluneApiException& e) {
    EXPECT_EQ(e.response().statusCode(), 502);
    EXPECT_EQ(e.response().body(), R"({"error":"down"})");
  }
  EXPECT_THAT(
      linesAt("warn"),
      ElementsAre(
          Pair("warn",
               "API GET /me returned 503 from https://a.test/api/v1; trying next endpoint."),
          Pair("warn",
               "API GET /me failed on https://b.test/api/v1: Failed host lookup: b.test; "
               "trying next endpoint.")));
  EXPECT_THAT(linesAt("info"), IsEmpty());
  EXPECT_THAT(uriTexts(client->baseUris()), ElementsAre(kApiBaseA, kApiBaseB, kC));

  // A transport error on the last base propagates as it is.
  http.on(kC, FakeReply::failure(QStringLiteral("Connection reset: by peer")));
  const auto last = driveError(client->get(QStringLiteral("/me")));
  ASSERT_TRUE(last);
  try {
    std::rethrow_exception(last);
  } catch (const platform::HttpTransportError& e) {
    EXPECT_STREQ(e.what(), "Connection reset: by peer");
  }
}

TEST_F(MarluneApiClientTest, LoggedBaseUrlsKeepOnlySchemeHostOtherPortAndPath) {
  http.on(QStringLiteral("https://user:secret@a.test:8443"), FakeReply::json(500));
  http.on(QStringLiteral("https://b.test"), FakeReply::json(200));
  auto client = makeClient({QStringLiteral("https://user:secret@a.test:8443/api/v1?k=v#frag")});
  client->replaceBaseUris(urls({QStringLiteral("https://user:secret@a.test:8443/api/v1?k=v#frag"),
                                QStringLiteral("https://b.test:443/api/v1")}));

  drive(client->get(QStringLiteral("/x")));
  EXPECT_THAT(
      logs,
      ElementsAre(
          Pair("debug", "API GET /x using https://a.test:8443/api/v1."),
          Pair("warn",
               "API GET /x returned 500 from https://a.test:8443/api/v1; trying next endpoint."),
          Pair("debug", "API GET /x using https://b.test/api/v1."),
          Pair("info", "API active endpoint promoted to https://b.test/api/v1 after GET /x.")));

  EXPECT_EQ(MarluneApiClient::redactedBase(QUrl("http://127.0.0.1:80/a")), "http://127.0.0.1/a");
  EXPECT_EQ(MarluneApiClient::redactedBase(QUrl("http://127.0.0.1:443/a")),
            "http://127.0.0.1:443/a");
  EXPECT_EQ(MarluneApiClient::redactedBase(QUrl("http://[::1]:8080/a")), "http://[::1]:8080/a");
}

TEST_F(MarluneApiClientTest, OneBaseUrlWritesNoUsingLine) {
  http.on(kApiBaseA, FakeReply::json(200));
  auto client = makeClient({kApiBaseA});
  drive(client->postJson(QStringLiteral("/auth/login"), Json{{"email", "a@b.test"}}));
  EXPECT_THAT(logs, IsEmpty());  // the only base is already first: no promotion line either
  EXPECT_EQ(client->activeBaseUri().toString(), kApiBaseA);
}

TEST_F(MarluneApiClientTest, PinnedFreshRequestNeverMovesTheList) {
  http.on(kC, FakeReply::json(200, R"({"data":{"is_behind_marlune":true}})"));
  auto client = makeClient({kApiBaseA, kApiBaseB});

  const auto response = drive(client->getFresh(QUrl(kC), MarluneHeaderMap{}));
  EXPECT_EQ(response.uri().toString(), kC + "/network/visitor");
  ASSERT_EQ(http.requests().size(), 1u);
  EXPECT_TRUE(http.requests()[0].freshConnection);
  EXPECT_THAT(logs, ElementsAre(Pair("debug",
                                     "API GET /network/visitor using a fresh network "
                                     "connection.")));
  EXPECT_THAT(uriTexts(client->baseUris()), ElementsAre(kApiBaseA, kApiBaseB));
  EXPECT_EQ(client->activeBaseUri().toString(), kApiBaseA);

  // Promoting B first, then a pinned success on A: B stays active.
  http.on(kApiBaseA, FakeReply::json(503));
  http.on(kApiBaseB, FakeReply::json(200));
  drive(client->get(QStringLiteral("/x")));
  http.on(kApiBaseA, FakeReply::json(200));
  drive(client->getFresh(QUrl(kApiBaseA), {}));
  EXPECT_THAT(uriTexts(client->baseUris()), ElementsAre(kApiBaseB, kApiBaseA));
  EXPECT_EQ(client->activeBaseUri().toString(), kApiBaseB);

  // One candidate: a time-out surfaces at once even though failover is on.
  http.clearRequests();
  http.on(kC, FakeReply::timeout());
  EXPECT_TRUE(driveError(client->getFresh(QUrl(kC), {})));
  EXPECT_THAT(hostsTried(), ElementsAre("c.test"));
}

TEST_F(MarluneApiClientTest, StatusBelow400IsASuccessAndPromotes) {
  http.on(kApiBaseA, FakeReply::json(503));
  FakeReply redirect = FakeReply::raw(302, {}, std::nullopt);
  redirect.headers.append(std::pair<QByteArray, QByteArray>("location", "https://elsewhere.test/"));
  http.on(kApiBaseB, redirect);
  auto client = makeClient({kApiBaseA, kApiBaseB});
  EXPECT_EQ(drive(client->get(QStringLiteral("/x"))).statusCode(), 302);
  EXPECT_EQ(client->activeBaseUri().toString(), kApiBaseB);
}

TEST_F(MarluneApiClientTest, EachRequestKeepsTheListItStartedWith) {
  http.on(kApiBaseA + "/slow", FakeReply::json(503).after(1s));
  http.on(kApiBaseA + "/fast", FakeReply::json(503));
  http.on(kApiBaseB, FakeReply::json(200));
  auto client = makeClient({kApiBaseA, kApiBaseB, kC});

  auto state = std::make_shared<testing_support::RunSyncState<MarluneApiResponse>>();
  testing_support::runSyncDriver(client->get(QStringLiteral("/slow")), state);
  ASSERT_FALSE(state->done);

  // Meanwhile another request promotes B and the list is replaced altogether.
  drive(client->get(QStringLiteral("/fast")));
  client->replaceBaseUris(urls({QStringLiteral("https://x.test/api/v1")}));
  time.advance(1s);
  ASSERT_TRUE(state->done);
  ASSERT_FALSE(state->error);

  EXPECT_THAT(http.requestLines(),
              ElementsAre("GET https://a.test/api/v1/slow", "GET https://a.test/api/v1/fast",
                          "GET https://b.test/api/v1/fast", "GET https://b.test/api/v1/slow"));
  // The slow request's success promotes B in front of the list that is current by then.
  EXPECT_THAT(uriTexts(client->baseUris()), ElementsAre(kApiBaseB, "https://x.test/api/v1"));
}

TEST_F(MarluneApiClientTest, WithoutFailoverOnlyTheActiveBaseIsTried) {
  http.on(kApiBaseA, FakeReply::timeout());
  http.on(kApiBaseB, FakeReply::json(200));
  auto client = makeClient({kApiBaseA, kApiBaseB}, /*failover=*/false);

  EXPECT_TRUE(driveError(client->get(QStringLiteral("/x"))));
  EXPECT_THAT(hostsTried(), ElementsAre("a.test"));
  EXPECT_THAT(logs, IsEmpty());

  EXPECT_THAT(uriTexts(client->replaceBaseUris(urls({kC, kApiBaseB}))), ElementsAre(kC));
  EXPECT_EQ(client->activeBaseUri().toString(), kC);
  const auto list = client->applyBootstrapConfig(
      MarluneApiBootstrapConfig(urls({"https://x.test/api/v1"}), std::nullopt, 3s));
  EXPECT_THAT(uriTexts(list), ElementsAre(kC));
  EXPECT_EQ(client->requestTimeout(), 3s);
}

TEST_F(MarluneApiClientTest, AdoptingABootstrapListKeepsTheActiveBaseInFront) {
  const QString p = QStringLiteral("https://p.test/api/v1");
  const QString s = QStringLiteral("https://s.test/api/v1");
  auto client = makeClient({p, s});
  client->replaceBaseUris(urls({kApiBaseA}));  // A becomes active
  // The time-out per base URL; the body allowance of a large answer is not part of it.
  EXPECT_EQ(client->worstCaseRequestDuration(), 15s);

  const auto list = client->applyBootstrapConfig(MarluneApiBootstrapConfig::fromJson(Json::parse(
      R"({"api":{"base_urls":["https://x.test/api/v1","https://y.test/api/v1/",
                               "https://a.test/api/v1"],
                  "request_timeout_ms": 4000}})")));
  EXPECT_THAT(uriTexts(list), ElementsAre(kApiBaseA, "https://x.test/api/v1", "https://y.test/api/v1", p, s));
  EXPECT_EQ(client->activeBaseUri().toString(), kApiBaseA);
  EXPECT_EQ(client->worstCaseRequestDuration(), 5 * 4s);

  // The adopted time-out bounds every later attempt.
  http.on(kApiBaseA, FakeReply::json(200));
  drive(client->get(QStringLiteral("/x")));
  EXPECT_EQ(http.requests().back().timeout, 4000ms);

  // A document without usable URLs changes only the time-out.
  const auto same = client->applyBootstrapConfig(MarluneApiBootstrapConfig::fromJson(Json::parse(
      R"({"api":{"base_urls":["http://public.test/x"],"request_timeout_ms":"2500"}})")));
  EXPECT_EQ(same, list);
  EXPECT_EQ(client->requestTimeout(), 2500ms);
}

TEST_F(MarluneApiClientTest, ReplacingTheListKeepsOrReplacesTheActiveBase) {
  auto client = makeClient({kApiBaseA, kApiBaseB});
  http.on(kApiBaseA, FakeReply::json(503));
  http.on(kApiBaseB, FakeReply::json(200));
  drive(client->get(QStringLiteral("/x")));  // B active

  EXPECT_THAT(uriTexts(client->replaceBaseUris(urls({kC, kApiBaseB, kC}))), ElementsAre(kC, kApiBaseB));
  EXPECT_EQ(client->activeBaseUri().toString(), kApiBaseB);
  EXPECT_THAT(uriTexts(client->replaceBaseUris(urls({kApiBaseA}))), ElementsAre(kApiBaseA));
  EXPECT_EQ(client->activeBaseUri().toString(), kApiBaseA);
  EXPECT_THAT(uriTexts(client->replaceBaseUris({})), ElementsAre(kApiBaseA));
}

TEST_F(MarluneApiClientTest, AnAttemptHandsTheTransportBuiltHeadersAndBody) {
  http.on(kApiBaseA, FakeReply::json(200));
  http.on(kApiBaseB, FakeReply::json(201));
  http.on(kApiBaseA + "/connection-profiles", FakeReply::json(503));
  auto client = makeClient({kApiBaseA, kApiBaseB});

  MarluneHeaderMap headers =
      MarluneApiIdentity(QStringLiteral("tok"), QStringLiteral("dev")).toHeaders();
  headers.set(QStringLiteral("X-Idempotency-Key"), QStringLiteral("connection-profile-1-ab"));
  headers.set(QStringLiteral("content-type"), QStringLiteral("text/plain"));
  drive(client->postJson(QStringLiteral("/connection-profiles"), Json{{"region", "de"}}, headers));

  ASSERT_EQ(http.requests().size(), 2u);
  for (const auto& r : http.requests()) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.body, QByteArray(R"({"region":"de"})"));
    EXPECT_EQ(r.timeout, 15s);
    EXPECT_FALSE(r.freshConnection);
    std::vector<std::string> names;
    for (const auto& [k, v] : r.headers) names.push_back(k.toStdString());
    EXPECT_THAT(
        names,
        ElementsAre("Accept", "User-Agent", "X-Marlune-Client", "X-Marlune-Package",
                    "X-Marlune-App-Version", "X-Marlune-App-Build", "X-Marlune-Platform",
                    "X-Marlune-OS-Version", "X-Marlune-CPU-ABI", "X-Marlune-Locale",
                    "X-Marlune-Runtime-Version", "X-Marlune-Build-Mode", "X-Marlune-Processors",
                    "Authorization", "X-Device-Credential", "X-Idempotency-Key", "content-type"));
    EXPECT_EQ(headerString(r, "content-type"), "application/json");
    EXPECT_EQ(headerString(r, "X-Idempotency-Key"), "connection-profile-1-ab");  // same on both
    EXPECT_EQ(headerString(r, "Authorization"), "Bearer tok");
  }

  // No body, no Content-Type; an empty object is a body.
  drive(client->request(QStringLiteral("delete"), QStringLiteral("/me"), {}));
  EXPECT_EQ(http.requests().back().method, "DELETE");
  EXPECT_FALSE(http.requests().back().body);
  EXPECT_EQ(headerString(http.requests().back(), "Content-Type"), "<none>");
  drive(client->postJson(QStringLiteral("/auth/logout"), Json::object()));
  EXPECT_EQ(http.requests().back().body, QByteArray("{}"));
  EXPECT_EQ(headerString(http.requests().back(), "Content-Type"), "application/json");

  MarluneApiClient::RequestOptions options;
  options.queryParameters = {{QStringLiteral("limit"), QStringLiteral("5")},
                             {QStringLiteral("cursor"), std::nullopt}};
  drive(client->request(QStringLiteral("GET"), QStringLiteral("/items?sort=a"), {}, options));
  EXPECT_EQ(http.requests().back().url.toString(QUrl::FullyEncoded),
            "https://b.test/api/v1/items?sort=a&limit=5");
}

TEST_F(MarluneApiClientTest, BodiesAreDecodedByTheirCharset) {
  struct Case {
    const char* name;
    QByteArray body;
    std::optional<QByteArray> contentType;
    std::optional<QString> text;  // nothing: an error, so the request fails over
  };
  const QString eAcute = QString::fromUtf8("\xc3\xa9");
  const Case cases[] = {
      {"json without charset is UTF-8", "\"\xc3\xa9\"", "application/json", u'"' + eAcute + u'"'},
      {"json with parameters but no charset", "\xc3\xa9", "Application/JSON; v=1", eAcute},
      {"malformed UTF-8 in json", "\"\xc3\x28\"", "application/json", std::nullopt},
      {"explicit charset, quoted and in capitals", "\xc3\xa9", "text/plain; charset=\"UTF-8\"",
       eAcute},
      {"malformed UTF-8 with explicit charset", "\xff", "text/plain; charset=utf-8", std::nullopt},
      {"text without charset is ISO-8859-1", "\xe9", "text/plain", eAcute},
      {"unknown charset is ISO-8859-1", "\xe9", "text/plain; charset=x-unknown", eAcute},
      {"latin1 charset on json", "\xe9", "application/json; charset=iso-8859-1", eAcute},
      {"no content-type is octet-stream", "\xc3\xa9", std::nullopt,
       QString::fromLatin1("\xc3\xa9")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http.clearRequests();
    logs.clear();
    http.on(kApiBaseA, FakeReply::raw(200, c.body, c.contentType));
    http.on(kApiBaseB, FakeReply::json(200, "ok"));
    auto client = makeClient({kApiBaseA, kApiBaseB});
    const auto response = drive(client->get(QStringLiteral("/x")));
    if (c.text) {
      EXPECT_EQ(response.body(), *c.text);
      EXPECT_EQ(http.requests().size(), 1u);
    } else {
      EXPECT_EQ(response.body(), "ok");
      ASSERT_EQ(linesAt("warn").size(), 1u);
      EXPECT_EQ(linesAt("warn")[0].second,
                "API GET /x failed on https://a.test/api/v1: The response body is not valid "
                "UTF-8 text; trying next endpoint.");
    }
  }
}

TEST_F(MarluneApiClientTest, ResponseJsonAndErrorTextForms) {
  const QUrl uri("https://a.test/api/v1/me?x=1");
  EXPECT_TRUE(MarluneApiResponse(200, QString(), uri).json().is_null());
  EXPECT_TRUE(MarluneApiResponse(200, QStringLiteral(" \n\t "), uri).json().is_null());
  EXPECT_EQ(MarluneApiResponse(200, QStringLiteral(R"({"a":[1]})"), uri).json(),
            Json::parse(R"({"a":[1]})"));
  EXPECT_THROW(MarluneApiResponse(200, QStringLiteral("<html>"), uri).json(), FormatError);
  EXPECT_THROW(MarluneApiResponse(200, QStringLiteral(R"({"n":1E400})"), uri).json(), FormatError);
  // A cut-off answer: the error names the position, never the text it stopped in.
  for (const char* body : {R"({"token":"secret-abc)", R"({"token":secret-abc})"}) {
    SCOPED_TRACE(body);
    try {
      (void)MarluneApiResponse(200, QString::fromUtf8(body), uri).json();
      ADD_FAILURE() << "no FormatError";
    } catch (const FormatError& error) {
      EXPECT_THAT(error.what(), ::testing::StartsWith("The response body is not valid JSON"));
      EXPECT_THAT(error.what(), ::testing::Not(::testing::HasSubstr("secret")));
    }
  }

  const MarluneApiException e(MarluneApiResponse(404, QStringLiteral("{}"), uri));
  EXPECT_STREQ(e.what(), "MarluneApiException(statusCode: 404, uri: https://a.test/api/v1/me?x=1)");
  const MarluneApiException withUser(
      MarluneApiResponse(500, {}, QUrl("https://u:secret@a.test/api/v1/x")));
  EXPECT_STREQ(withUser.what(),
               "MarluneApiException(statusCode: 500, uri: https://a.test/api/v1/x)");
}

TEST_F(MarluneApiClientTest, AClosedClientSendsNothing) {
  http.on(kApiBaseA, FakeReply::json(200));
  auto client = makeClient({kApiBaseA, kApiBaseB});
  client->close();
  EXPECT_THROW(drive(client->get(QStringLiteral("/x"))), StateError);
  EXPECT_TRUE(http.requests().empty());
}

TEST_F(MarluneApiClientTest, ARequestInFlightOutlivesItsClient) {
  http.on(kApiBaseA, FakeReply::json(503).after(1s));
  http.on(kApiBaseB, FakeReply::json(200));
  auto client = makeClient({kApiBaseA, kApiBaseB});
  auto state = std::make_shared<testing_support::RunSyncState<MarluneApiResponse>>();
  testing_support::runSyncDriver(client->get(QStringLiteral("/x")), state);
  client.reset();
  time.advance(1s);
  ASSERT_TRUE(state->done);
  EXPECT_FALSE(state->error);
  EXPECT_EQ(state->value->statusCode(), 200);
}

}  // namespace
