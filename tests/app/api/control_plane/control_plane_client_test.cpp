// The control-plane endpoints over a scripted transport on virtual time: bodies and their key
// order, identity and idempotency headers, answer decoding, the node-prepare step with its URL
// check, and the event path (also through the real Qt transport to a local server).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/api/control_plane/client.h"
#include "app/api/marlune_api_client.h"
#include "common/json.h"
#include "platform/http_transport.h"
#include "platform/system_info.h"
#include "support/client_metadata.h"
#include "support/fake_http_server.h"
#include "support/fake_http_transport.h"
#include "support/run_sync.h"
#include "support/virtual_time.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::StartsWith;
using namespace std::chrono_literals;

namespace {

// The API client is built with the first base as primary and the second as its only fallback.
// Tests use them to show which calls move on to the second base after a failure and which stop at
// the first.
const QString kClientBaseA = QStringLiteral("https://a.test/api/v1");
const QString kClientBaseB = QStringLiteral("https://b.test/api/v1");

// Only the time zone is filled in. The public field lets a test change it after the client was
// built, to show the zone is read at each call.
class ViennaSystemInfo final : public platform::SystemInfo {
 public:
  platform::SystemFacts facts() const override {
    platform::SystemFacts f;
    f.timeZoneName = timeZoneName;
    return f;
  }
  QString timeZoneName = QStringLiteral("Europe/Vienna");
};

// The de_AT locale is what the bootstrap body and the issue client_metadata are expected to carry.
MarluneClientMetadata austrianMetadata() {
  return testMetadata({.locale = QStringLiteral("de_AT")});
}

// Member names in the order the object holds them, so a test can assert the order in which a
// request body was written and not just its content.
std::vector<std::string> memberKeysOf(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

// A default-constructed Json stands for a request without a body.
Json requestBodyOf(const platform::HttpRequest& request) {
  return request.body ? Json::parse(request.body->toStdString()) : Json();
}

// std::nullopt tells an absent header apart from an empty one.
std::optional<std::string> headerOf(const platform::HttpRequest& request, const char* name) {
  const auto value = platform::headerValue(request.headers, name);
  if (!value) return std::nullopt;
  return value->toStdString();
}

// Header names in the order the request holds them, for the identity-before-idempotency ordering
// checks.
std::vector<std::string> headerNames(const platform::HttpRequest& request) {
  std::vector<std::string> out;
  for (const auto& [name, value] : request.headers) out.push_back(name.toStdString());
  return out;
}

std::vector<std::string> stdLines(const QStringList& lines) {
  std::vector<std::string> out;
  for (const QString& line : lines) out.push_back(line.toStdString());
  return out;
}

// Rethrows the stored exception to read what(). A null pointer gives "no error", so a call that
// unexpectedly succeeded fails the comparison instead of crashing.
std::string errorMessage(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// Guest identity: no account token, only a device credential, which is sent as X-Device-Credential
// with no Authorization header.
const MarluneApiIdentity kGuest(std::nullopt, QStringLiteral("guest-cred"));
// Account identity: sent as a Bearer Authorization header followed by X-Device-Credential.
const MarluneApiIdentity kAccount(QStringLiteral("account-token"), QStringLiteral("device-cred"));

// Members are constructed in declaration order. time, http, systemInfo and logs come before api
// and client, which take references to them in the initializer list, so moving api or client above
// them would hand over unconstructed objects.
class ControlPlaneClientTest : public ::testing::Test {
 protected:
  ControlPlaneClientTest()
      : api(MarluneApiConfig(QUrl(kClientBaseA), {QUrl(kClientBaseB)}), sink(), austrianMetadata(), http),
        client(api, austrianMetadata(), time, systemInfo, sink()) {}

  // The lambda captures this and appends to logs, so warnings from both the API client and the
  // control-plane client can be asserted as level/message pairs.
  LogSink sink() {
    return [this](const QString& level, const QString& message) {
      logs.emplace_back(level.toStdString(), message.toStdString());
    };
  }

  VirtualTime time;
  FakeHttpTransport http{&time};
  ViennaSystemInfo systemInfo;
  std::vector<std::pair<std::string, std::string>> logs;
  MarluneApiClient api;
  ControlPlaneClient client;
};

// ---- guest bootstrap ------------------------------------------------------------------------

TEST_F(ControlPlaneClientTest, GuestBootstrapSendsTheDeviceFactsWithAKeyAndNoIdentity) {
  // The token is returned with its surrounding blanks trimmed, and the expiry offset of +01:00 is
  // read back as UTC, one hour earlier.
  http.on(kClientBaseA + "/guest/bootstrap",
          FakeReply::json(201, R"({"data":{"credential":{"token":" guest-1 ",
                               "expires_at":"2026-02-01T10:00:00+01:00"},"plan":"free"}})"));
  // The zone is the one of the moment of the call, not of the client's construction.
  systemInfo.timeZoneName = QStringLiteral("W. Europe Standard Time");

  const GuestBootstrap result = runSync(client.bootstrapGuest(QStringLiteral("mrl-1-abc")));

  EXPECT_EQ(result.credential().token(), "guest-1");
  EXPECT_EQ(result.credential().expiresAt(),
            QDateTime(QDate(2026, 2, 1), QTime(9, 0), QTimeZone::utc()));
  EXPECT_EQ(result.data().value("plan", ""), "free");

  ASSERT_EQ(http.requests().size(), 1u);
  const auto& request = http.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url.toString(), kClientBaseA + "/guest/bootstrap");
  const Json body = requestBodyOf(request);
  // The body members must appear in exactly this order. The locale comes from austrianMetadata and
  // the timezone from systemInfo at call time.
  EXPECT_THAT(memberKeysOf(body), ElementsAre("installation_id", "platform", "device_name", "app_version",
                                        "locale", "timezone"));
  EXPECT_EQ(body, Json::parse(R"({"installation_id":"mrl-1-abc","platform":"windows",
      "device_name":"Marlune windows device","app_version":"1.4.0","locale":"de_AT",
      "timezone":"W. Europe Standard Time"})"));
  // Only the fixed prefix is checked, since the rest of the key varies between runs.
  EXPECT_THAT(headerOf(request, "X-Idempotency-Key").value_or(""),
              StartsWith("guest-bootstrap-1767225600000-"));
  // Guest bootstrap runs before any identity exists, so neither identity header may be sent.
  EXPECT_EQ(headerOf(request, "Authorization"), std::nullopt);
  EXPECT_EQ(headerOf(request, "X-Device-Credential"), std::nullopt);
}

// A missing token reads as an empty one and a null expiry is accepted. The credential is then
// unusable at the current virtual time.
TEST_F(ControlPlaneClientTest, GuestBootstrapWithoutTokenGivesAnUnusableCredential) {
  http.on(kClientBaseA + "/guest/bootstrap", FakeReply::json(200, R"({"credential":{"expires_at":null}})"));
  const GuestBootstrap result = runSync(client.bootstrapGuest(QStringLiteral("mrl-1")));
  EXPECT_EQ(result.credential().token(), "");
  EXPECT_FALSE(result.credential().isUsable(time.now()));
}

// A 503 from the first base moves the call to the second. Both attempts must carry the same
// idempotency key so the server can treat them as one bootstrap.
TEST_F(ControlPlaneClientTest, GuestBootstrapKeepsItsKeyWhenItMovesToTheNextBase) {
  http.on(kClientBaseA + "/guest/bootstrap", FakeReply::json(503));
  http.on(kClientBaseB + "/guest/bootstrap", FakeReply::json(200, R"({"credential":{"token":"g"}})"));
  runSync(client.bootstrapGuest(QStringLiteral("mrl-1")));
  ASSERT_EQ(http.requests().size(), 2u);
  EXPECT_EQ(headerOf(http.requests()[0], "X-Idempotency-Key"),
            headerOf(http.requests()[1], "X-Idempotency-Key"));
}

// ---- issuing --------------------------------------------------------------------------------

TEST_F(ControlPlaneClientTest, IssueBodyKeepsTheSelectionOrderAndAddsOnlyNonEmptyObjects) {
  struct Case {
    const char* name;
    const char* selection;
    const char* preferences;
    const char* features;
    std::vector<std::string> keys;
    const char* body;
  };
  // The selection's members come first, in its own order, followed by client_metadata and
  // server_side_node_prepare (always true). client_preferences and features follow only when
  // non-empty. A key the selection already holds stays in place but takes the client's value, as
  // the third case shows with false becoming true and {"x":1} being replaced.
  const Case cases[] = {
      {"empty preferences and features stay out",
       R"({"selection_mode":"auto","region_slug":"de-fra"})",
       "{}",
       "{}",
       {"selection_mode", "region_slug", "client_metadata", "server_side_node_prepare"},
       R"({"selection_mode":"auto","region_slug":"de-fra",
           "client_metadata":{"source":"marlune-desktop","platform":"windows",
                              "app_version":"1.4.0","locale":"de_AT"},
           "server_side_node_prepare":true})"},
      {"both objects follow the fixed fields",
       R"({"selection_mode":"manual","server_id":7})",
       R"({"kill_switch":true})",
       R"({"ad_blocker":true})",
       {"selection_mode", "server_id", "client_metadata", "server_side_node_prepare",
        "client_preferences", "features"},
       R"({"selection_mode":"manual","server_id":7,
           "client_metadata":{"source":"marlune-desktop","platform":"windows",
                              "app_version":"1.4.0","locale":"de_AT"},
           "server_side_node_prepare":true,"client_preferences":{"kill_switch":true},
           "features":{"ad_blocker":true}})"},
      {"keys the selection holds keep their place and take the new value",
       R"({"server_side_node_prepare":false,"selection_mode":"auto","features":{"x":1}})",
       "{}",
       R"({"ad_blocker":false})",
       {"server_side_node_prepare", "selection_mode", "features", "client_metadata"},
       R"({"server_side_node_prepare":true,"selection_mode":"auto",
           "features":{"ad_blocker":false},
           "client_metadata":{"source":"marlune-desktop","platform":"windows",
                              "app_version":"1.4.0","locale":"de_AT"}})"},
  };
  // One route serves every case. clearRequests() at each case start makes requests()[0] the
  // current case's request.
  http.on(kClientBaseA + "/connection-profiles",
          FakeReply::json(201, R"({"data":{"profile_id":"p1","client_config":"[Interface]"}})"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http.clearRequests();
    const Json answer = runSync(client.issueProfile(
        kAccount, Json::parse(c.selection), Json::parse(c.preferences), Json::parse(c.features)));
    // The answer is returned unchanged, including its data wrapper.
    EXPECT_EQ(answer, Json::parse(R"({"data":{"profile_id":"p1","client_config":"[Interface]"}})"));
    ASSERT_EQ(http.requests().size(), 1u);
    const Json body = requestBodyOf(http.requests()[0]);
    EXPECT_EQ(memberKeysOf(body), c.keys);
    EXPECT_EQ(body, Json::parse(c.body));
  }
}

// A transport failure at the first base moves the call to the second. Both attempts carry the
// account identity headers before the idempotency key, and that key stays the same.
TEST_F(ControlPlaneClientTest, IssueSendsTheIdentityThenOneKeyForEveryAttempt) {
  http.on(kClientBaseA + "/connection-profiles", FakeReply::failure());
  http.on(kClientBaseB + "/connection-profiles", FakeReply::json(201, R"({"client_config":"[Interface]"})"));
  runSync(client.issueProfile(kAccount, Json::object(), Json::object(), Json::object()));

  ASSERT_EQ(http.requests().size(), 2u);
  for (const auto& request : http.requests()) {
    const auto names = headerNames(request);
    // A missing header yields the list's size, so it sorts last and fails the ordering checks
    // instead of passing them.
    const auto at = [&](const char* name) {
      return std::find(names.begin(), names.end(), name) - names.begin();
    };
    EXPECT_LT(at("Authorization"), at("X-Device-Credential"));
    EXPECT_LT(at("X-Device-Credential"), at("X-Idempotency-Key"));
    EXPECT_EQ(headerOf(request, "Authorization"), "Bearer account-token");
    EXPECT_EQ(headerOf(request, "X-Device-Credential"), "device-cred");
  }
  EXPECT_THAT(headerOf(http.requests()[0], "X-Idempotency-Key").value_or(""),
              StartsWith("connection-profile-"));
  EXPECT_EQ(headerOf(http.requests()[0], "X-Idempotency-Key"),
            headerOf(http.requests()[1], "X-Idempotency-Key"));
}

// ---- node preparation -----------------------------------------------------------------------

struct PrepareCase {
  const char* name;
  const char* answer;
  std::optional<QString> publicKey;
  // Empty when no request may be made.
  const char* expectedUrl;
  const char* expectedBody;
  const char* expectedResult;  // or the error text when it starts with "!"
};

// Only node_prepare_then_connect leads to a request; any other strategy or none yields {}. When
// the control plane reports the step completed (boolean true, not the string "true"), its
// node_prepare_result or {} is returned with no request. The token goes only over https or over
// http to this machine. A missing URL, a blank token, or any other target gives the same error.
TEST_F(ControlPlaneClientTest, NodePrepareFollowsTheAnswersStrategy) {
  // This route also serves the relative prepare paths, which resolve under the first base.
  http.on(kClientBaseA + "/nodes", FakeReply::json(200, R"({"data":{"server_public_key":"NODE="}})"));
  http.on(QStringLiteral("https://node-7.example/"),
          FakeReply::json(200, R"({"client_address":"10.70.1.44/32"})"));
  http.on(QStringLiteral("http://127.0.0.1:8080/"), FakeReply::json(200, R"({"ok":true})"));

  const PrepareCase cases[] = {
      {"strategy direct", R"({"data":{"connection":{"strategy":"direct",
           "node_prepare_url":"/nodes/p","authorization_token":"t"}}})",
       QStringLiteral("PUB="), "", "", "{}"},
      {"no strategy at all", R"({"data":{"profile_id":"p1"}})", std::nullopt, "", "", "{}"},
      {"prepared by the control plane without a result",
       R"({"data":{"connection":{"strategy":"node_prepare_then_connect",
           "node_prepare_completed":true,"node_prepare_url":"/nodes/p",
           "authorization_token":"t"}}})",
       std::nullopt, "", "", "{}"},
      {"prepared by the control plane with its result",
       R"({"connection":{"strategy":"node_prepare_then_connect","node_prepare_completed":true,
           "node_prepare_result":{"server_public_key":"S="}}})",
       std::nullopt, "", "", R"({"server_public_key":"S="})"},
      {"relative URL goes to the first base",
       R"({"data":{"connection":{"strategy":"node_prepare_then_connect",
           "node_prepare_completed":"true","node_prepare_url":"/nodes/prepare/42",
           "authorization_token":"node-token"}}})",
       QStringLiteral("PUB="), "https://a.test/api/v1/nodes/prepare/42",
       R"({"authorization_token":"node-token","client_public_key":"PUB="})",
       R"({"server_public_key":"NODE="})"},
      {"absolute https URL is used as it stands, without a key",
       R"({"data":{"connection":{"strategy":"node_prepare_then_connect",
           "node_prepare_url":"https://node-7.example/v1/prepare?session=9",
           "authorization_token":"node-token"}}})",
       std::nullopt, "https://node-7.example/v1/prepare?session=9",
       R"({"authorization_token":"node-token"})", R"({"client_address":"10.70.1.44/32"})"},
      {"plain http to this machine is accepted",
       R"({"data":{"connection":{"strategy":"node_prepare_then_connect",
           "node_prepare_url":"http://127.0.0.1:8080/prepare","authorization_token":"t"}}})",
       std::nullopt, "http://127.0.0.1:8080/prepare", R"({"authorization_token":"t"})",
       R"({"ok":true})"},
      {"missing URL", R"({"data":{"connection":{"strategy":"node_prepare_then_connect",
           "authorization_token":"t"}}})",
       std::nullopt, "", "", "!Connection profile is missing node prepare data."},
      {"blank token", R"({"data":{"connection":{"strategy":"node_prepare_then_connect",
           "node_prepare_url":"/nodes/p","authorization_token":"  "}}})",
       std::nullopt, "", "", "!Connection profile is missing node prepare data."},
      {"plain http to another host never gets the token",
       R"({"data":{"connection":{"strategy":"node_prepare_then_connect",
           "node_prepare_url":"http://node-7.example/prepare","authorization_token":"t"}}})",
       QStringLiteral("PUB="), "", "", "!Connection profile is missing node prepare data."},
      {"another scheme never gets the token",
       R"({"data":{"connection":{"strategy":"node_prepare_then_connect",
           "node_prepare_url":"ftp://node-7.example/prepare","authorization_token":"t"}}})",
       std::nullopt, "", "", "!Connection profile is missing node prepare data."},
  };
  // Each case checks either the result or the error text, then whether a request was made, and if
  // so its URL, body and headers.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http.clearRequests();
    const std::string expected = c.expectedResult;
    if (expected.starts_with('!')) {
      EXPECT_EQ(errorMessage(runSyncError(client.prepareNode(Json::parse(c.answer), c.publicKey))),
                expected.substr(1));
    } else {
      EXPECT_EQ(runSync(client.prepareNode(Json::parse(c.answer), c.publicKey)),
                Json::parse(c.expectedResult));
    }
    if (std::string(c.expectedUrl).empty()) {
      EXPECT_THAT(http.requests(), IsEmpty());
      continue;
    }
    ASSERT_EQ(http.requests().size(), 1u);
    const auto& request = http.requests()[0];
    EXPECT_EQ(request.method, "POST");
    // FullyEncoded keeps the query exactly as sent, so an absolute URL must pass through
    // untouched.
    EXPECT_EQ(request.url.toString(QUrl::FullyEncoded).toStdString(), c.expectedUrl);
    EXPECT_EQ(requestBodyOf(request), Json::parse(c.expectedBody));
    // The body order is token first, then client_public_key, which is added only when a key was
    // given.
    EXPECT_EQ(memberKeysOf(requestBodyOf(request)), memberKeysOf(Json::parse(c.expectedBody)));
    // Prepare requests carry none of the control-plane identity headers or an idempotency key;
    // only the body token authorizes them.
    EXPECT_EQ(headerOf(request, "Authorization"), std::nullopt);
    EXPECT_EQ(headerOf(request, "X-Device-Credential"), std::nullopt);
    EXPECT_EQ(headerOf(request, "X-Idempotency-Key"), std::nullopt);
  }
}

// The warning names the host only: the port, path and the query value do not appear in the logged
// text.
TEST_F(ControlPlaneClientTest, RefusedNodePrepareUrlIsLoggedByItsHostOnly) {
  const Json answer = Json::parse(R"({"data":{"connection":{"strategy":"node_prepare_then_connect",
      "node_prepare_url":"http://node-7.example:8080/prepare?secret=1",
      "authorization_token":"node-token"}}})");
  ASSERT_TRUE(runSyncError(client.prepareNode(answer, std::nullopt)));
  EXPECT_THAT(logs, ElementsAre(Pair("warn",
                                     "Refused node prepare URL on host node-7.example: only "
                                     "https, or http to this machine, may carry the "
                                     "authorization token.")));
  EXPECT_THAT(http.requests(), IsEmpty());
}

// A 503 at the first base ends the call with that error, and the second base is never tried. A
// relative URL without a leading slash still resolves under the base path.
TEST_F(ControlPlaneClientTest, NodePrepareGoesToOneBaseOnly) {
  http.on(kClientBaseA + "/nodes", FakeReply::json(503, R"({"error":"busy"})"));
  http.on(kClientBaseB + "/nodes", FakeReply::json(200, "{}"));
  const Json answer = Json::parse(R"({"connection":{"strategy":"node_prepare_then_connect",
      "node_prepare_url":"nodes/prepare","authorization_token":"t"}})");
  const auto error = runSyncError(client.prepareNode(answer, std::nullopt));
  EXPECT_EQ(errorMessage(error),
            "MarluneApiException(statusCode: 503, uri: https://a.test/api/v1/nodes/prepare)");
  EXPECT_THAT(stdLines(http.requestLines()),
              ElementsAre("POST https://a.test/api/v1/nodes/prepare"));
}

// ---- plain answers --------------------------------------------------------------------------

// A list, an empty body or broken JSON is no summary: each fails as a FormatError, which the
// service answers with the stored catalog.
TEST_F(ControlPlaneClientTest, AnswersThatAreNotObjectsAndBrokenJsonFail) {
  http.onSequence(
      kClientBaseA + "/access/summary",
      {FakeReply::json(200, R"([{"id":1}])"), FakeReply::json(200, ""),
       FakeReply::json(200, R"({"data":{"regions":[]}})"), FakeReply::json(200, "{broken")});
  EXPECT_THROW(runSync(client.accessSummary(kGuest)), FormatError);
  EXPECT_THROW(runSync(client.accessSummary(kGuest)), FormatError);
  // A JSON object is returned as it is, even with an empty region list.
  EXPECT_EQ(runSync(client.accessSummary(kGuest)), Json::parse(R"({"data":{"regions":[]}})"));
  // runSyncError hands back the exception so its type can be checked after the call.
  const auto error = runSyncError(client.accessSummary(kGuest));
  ASSERT_TRUE(error);
  EXPECT_THROW(std::rethrow_exception(error), FormatError);

  // A guest identity sends only its device credential.
  EXPECT_EQ(headerOf(http.requests()[0], "X-Device-Credential"), "guest-cred");
  EXPECT_EQ(headerOf(http.requests()[0], "Authorization"), std::nullopt);
}

// A plain GET that must work before any identity exists, so no identity header is sent.
TEST_F(ControlPlaneClientTest, BootstrapConfigCarriesNoIdentity) {
  http.on(kClientBaseA + "/client/bootstrap-config", FakeReply::json(200, R"({"data":{"api":{}}})"));
  EXPECT_EQ(runSync(client.bootstrapConfig()), Json::parse(R"({"data":{"api":{}}})"));
  ASSERT_EQ(http.requests().size(), 1u);
  EXPECT_EQ(http.requests()[0].method, "GET");
  EXPECT_EQ(headerOf(http.requests()[0], "Authorization"), std::nullopt);
  EXPECT_EQ(headerOf(http.requests()[0], "X-Device-Credential"), std::nullopt);
}

// Both calls go to the given second base, not the primary, over a fresh connection. Without an
// identity, neither identity header is sent.
TEST_F(ControlPlaneClientTest, VisitorIsPinnedToTheGivenBaseOverAFreshConnection) {
  http.on(kClientBaseB + "/network/visitor", FakeReply::json(200, R"({"data":{"is_behind_marlune":true}})"));
  EXPECT_EQ(runSync(client.visitor(QUrl(kClientBaseB), kGuest)),
            Json::parse(R"({"data":{"is_behind_marlune":true}})"));
  runSync(client.visitor(QUrl(kClientBaseB), std::nullopt));

  EXPECT_THAT(stdLines(http.requestLines()),
              ElementsAre("GET https://b.test/api/v1/network/visitor",
                          "GET https://b.test/api/v1/network/visitor"));
  EXPECT_TRUE(http.requests()[0].freshConnection);
  EXPECT_EQ(headerOf(http.requests()[0], "X-Device-Credential"), "guest-cred");
  EXPECT_EQ(headerOf(http.requests()[1], "X-Device-Credential"), std::nullopt);
  EXPECT_EQ(headerOf(http.requests()[1], "Authorization"), std::nullopt);
}

// ---- events ---------------------------------------------------------------------------------

TEST_F(ControlPlaneClientTest, EventBodyHoldsOnlyWhatWasGiven) {
  // A 202 answer whose body is not JSON still completes the event call.
  http.on(kClientBaseA + "/connection-sessions", FakeReply::json(202, "not json"));
  // The 1.5 s advance appears as the .500 fraction of occurred_at, which is written with
  // milliseconds in UTC.
  time.advance(1500ms);

  runSync(client.event(kGuest, QStringLiteral("p1"), QStringLiteral("connected"), std::nullopt,
                       std::nullopt, Json::object()));
  runSync(client.event(kAccount, QStringLiteral("p1"), QStringLiteral("connection_failed"),
                       QStringLiteral("handshake timeout"), 0, Json{{"attempt", 2}}));

  ASSERT_EQ(http.requests().size(), 2u);
  const Json first = requestBodyOf(http.requests()[0]);
  // An absent reason, absent duration and empty metadata are all left out of the body.
  EXPECT_THAT(memberKeysOf(first), ElementsAre("event_type", "occurred_at"));
  EXPECT_EQ(first, Json::parse(R"({"event_type":"connected",
                                   "occurred_at":"2026-01-01T00:00:01.500Z"})"));
  const Json second = requestBodyOf(http.requests()[1]);
  EXPECT_THAT(memberKeysOf(second), ElementsAre("event_type", "occurred_at", "failure_reason",
                                          "duration_seconds", "metadata"));
  // A duration of 0 is written, not treated as absent.
  EXPECT_EQ(second.value("duration_seconds", -1), 0);
  EXPECT_EQ(headerOf(http.requests()[1], "Authorization"), "Bearer account-token");
  // Events carry no idempotency key, even with an account identity.
  EXPECT_EQ(headerOf(http.requests()[1], "X-Idempotency-Key"), std::nullopt);
}

TEST_F(ControlPlaneClientTest, EventPathHoldsTheProfileIdAsOneSegment) {
  struct Case {
    const char* name;
    QString profileId;
    const char* url;
  };
  // The profile id is percent-encoded as one path segment: slash, ?, = and # are encoded, and %
  // itself becomes %25 so an already-encoded sequence is not decoded. The dots stay, but with the
  // slash encoded they form no dot segment. A space becomes %20 and non-ASCII characters become
  // their UTF-8 bytes.
  const Case cases[] = {
      {"plain id", QStringLiteral("prof-8c1f"),
       "https://a.test/api/v1/connection-sessions/prof-8c1f/events"},
      {"slash, query and fragment characters", QStringLiteral("a/b?c=d#e"),
       "https://a.test/api/v1/connection-sessions/a%2Fb%3Fc%3Dd%23e/events"},
      {"dot segments and percent", QStringLiteral("../..%2F"),
       "https://a.test/api/v1/connection-sessions/..%2F..%252F/events"},
      {"blank and non-ASCII", QStringLiteral("x y\u00e9"),
       "https://a.test/api/v1/connection-sessions/x%20y%C3%A9/events"},
  };
  http.on(kClientBaseA + "/connection-sessions", FakeReply::json(200, "{}"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http.clearRequests();
    runSync(client.event(kGuest, c.profileId, QStringLiteral("connected"), std::nullopt,
                         std::nullopt, Json::object()));
    ASSERT_EQ(http.requests().size(), 1u);
    const QUrl& url = http.requests()[0].url;
    EXPECT_EQ(url.toString(QUrl::FullyEncoded).toStdString(), c.url);
    EXPECT_FALSE(url.hasQuery());
    EXPECT_FALSE(url.hasFragment());
  }
}

// A failure at the first base ends the event call, and the second base gets no attempt.
TEST_F(ControlPlaneClientTest, EventGoesToOneBaseOnly) {
  http.on(kClientBaseA + "/connection-sessions", FakeReply::failure());
  http.on(kClientBaseB + "/connection-sessions", FakeReply::json(200, "{}"));
  EXPECT_TRUE(runSyncError(client.event(kGuest, QStringLiteral("p1"), QStringLiteral("connected"),
                                        std::nullopt, std::nullopt, Json::object())));
  EXPECT_EQ(http.requests().size(), 1u);
}

// The encoded segment must survive the real transport: the server sees one path with no query.
TEST(ControlPlaneClientHttpTest, EncodedEventPathReachesTheServerIntact) {
  FakeHttpServer server;
  // The server sees the decoded path with the reserved characters literally inside it. This holds
  // only if they travelled encoded as one segment rather than being split into a query and
  // fragment.
  const std::string decodedPath = "/api/v1/connection-sessions/p/1?x=y#z/events";
  server.on("POST", decodedPath, FakeResponse(202, "{}"));
  platform::QtTimers timers;
  platform::SystemClock clock;
  platform::QtHttpTransport transport(timers);
  ViennaSystemInfo systemInfo;
  MarluneApiClient api(MarluneApiConfig(QUrl(server.baseUrl(QStringLiteral("/api/v1"))), {}), {},
                       austrianMetadata(), transport);
  api.applyBootstrapConfig(MarluneApiBootstrapConfig({}, std::nullopt, 2000ms));
  ControlPlaneClient client(api, austrianMetadata(), clock, systemInfo);

  // The 5 s bound stops the test instead of letting it hang if the real transport never answers.
  runSync(client.event(kGuest, QStringLiteral("p/1?x=y#z"), QStringLiteral("connected"),
                       std::nullopt, std::nullopt, Json::object()),
          5s);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, decodedPath);
  // An empty query shows that the ? in the id did not start one on the wire.
  EXPECT_EQ(requests[0].query, "");
  EXPECT_THAT(memberKeysOf(Json::parse(requests[0].body)), ElementsAre("event_type", "occurred_at"));
}

}  // namespace
