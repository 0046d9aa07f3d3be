// Every road that speaks for the signed-in account, against a backend that has revoked the
// session (or refuses one request): the session is dropped once and the user told once, the
// call ends as it would, and the dead token is not sent again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "connect_road_fixture.h"

namespace {

using namespace connect_road;
using ::testing::Eq;
using ::testing::Optional;

const QString kAuthTokenKey = QStringLiteral("marlunevpn.secure.auth_token");
const QString kDeviceKey = QStringLiteral("marlunevpn.secure.registered_device_credential");
const QString kExpired =
    QStringLiteral("Your account session expired. MarluneVPN is back in guest mode.");
const QByteArray kBearer = "Bearer account-token";

QByteArray regionSummary(const char* plan) {
  return QByteArray(R"({"data":{"plan":{"display_name":")") + plan +
         R"("},"regions":[{"id":10,"slug":"de-fra","name":"Frankfurt","country_code":"de"}]}})";
}

// The issue answer of a node the device prepares itself at `url`.
QByteArray nodePrepareAnswer(const QString& url) {
  Json answer = Json::parse(issueAnswer(0).toStdString());
  answer["data"]["connection"] = {{"strategy", "node_prepare_then_connect"},
                                  {"node_prepare_url", url.toStdString()},
                                  {"authorization_token", "node-token"}};
  return QByteArray::fromStdString(answer.dump());
}

// A signed-in device with a backend location selected, on a warm start.
struct AccountRoad : Road {
  AccountRoad() : Road({autoRegion()}) {
    secure.preload(kAuthTokenKey, QStringLiteral("account-token"));
    secure.preload(kDeviceKey, QStringLiteral("device-cred"));
    page.arrange([](ScenarioPage::Arrangement& s) { s.account.signedIn = true; });
    http.on(kProfiles, FakeReply::json(201, issueAnswer(0)));
    http.on(kBase + "/connection-sessions", FakeReply::json(200));
    answerSummary(regionSummary("free"));
    // For a return to a fresh guest.
    http.on(kBase + "/guest/bootstrap",
            FakeReply::json(201, R"({"data":{"credential":{"token":"guest-2"}}})"));
  }
  void revoke(int status) {
    const QByteArray body = status == 401 ? R"({"message":"Unauthenticated."})"
                                          : R"({"message":"This is not part of your plan."})";
    http.onHeader("Authorization", kBearer, FakeReply::json(status, body));
  }
  int bearerRequests() const {
    int n = 0;
    for (const auto& r : http.requests())
      n += platform::headerValue(r.headers, "Authorization") == kBearer;
    return n;
  }
  bool sessionStored() const { return secure.entries().contains(kAuthTokenKey); }
  int toldExpired() const { return static_cast<int>(messages.count(kExpired)); }
};

struct RoadCase {
  const char* name;
  // The status every request with the account's token gets; 0 keeps the session valid.
  int status;
  // Runs the road; what it leaves is judged by `outcome`, then `again` runs it (or its
  // follow-up) once more, which must not send the dead token.
  std::function<void(AccountRoad&)> act;
  std::function<void(AccountRoad&)> outcome;
  std::function<void(AccountRoad&)> again;
  bool dropped;
  int told;
};

void connectAndSettle(AccountRoad& h) {
  auto action = h.press();
  h.time.advance(10s);
  ASSERT_TRUE(action->done());
}

void expectConnectedAsGuest(AccountRoad& h) {
  EXPECT_EQ(h.page.state().connection.connectionState, S::connected);
  const auto& issued = h.page.state().connection.activeIssuedProfile;
  ASSERT_TRUE(issued);
  EXPECT_FALSE(issued->identity().authToken());
  EXPECT_EQ(issued->identity().deviceCredential(), "guest-1");
}

void pressTwice(AccountRoad& h) {
  connectAndSettle(h);
  connectAndSettle(h);
}

const RoadCase kRoads[] = {
    {"catalog 401", 401, [](AccountRoad& h) { h.drive(h.page.refreshBackendCatalog(h.page.service())); },
     [](AccountRoad& h) { EXPECT_EQ(h.page.state().account.accessLabel, "Free plan"); },
     [](AccountRoad& h) { h.drive(h.page.refreshBackendCatalog(h.page.service())); }, true, 1},
    {"catalog 403", 403, [](AccountRoad& h) { h.drive(h.page.refreshBackendCatalog(h.page.service())); },
     [](AccountRoad& h) { EXPECT_EQ(h.page.state().account.accessLabel, "Free plan"); },
     [](AccountRoad& h) { h.drive(h.page.refreshBackendCatalog(h.page.service())); }, true, 1},
    // The connect goes on as the guest: one issue with the account, one retry as the guest.
    {"issue 401", 401, connectAndSettle, expectConnectedAsGuest, pressTwice, true, 1},
    // A 403 refuses this request (a plan limit), not the session.
    {"issue 403", 403, connectAndSettle,
     [](AccountRoad& h) {
       EXPECT_EQ(h.page.state().connection.connectionState, S::error);
       EXPECT_EQ(h.failureMessage(), "This is not part of your plan.");
     },
     nullptr, false, 0},
    // The node's own token is refused: the account was not asked about.
    {"node prepare 401", 0,
     [](AccountRoad& h) {
       h.http.on(kProfiles, FakeReply::json(201, nodePrepareAnswer(kBase + "/nodes/prepare")));
       h.http.on(kBase + "/nodes/prepare",
                 FakeReply::json(401, R"({"message":"Bad node token."})"));
       connectAndSettle(h);
     },
     [](AccountRoad& h) { EXPECT_EQ(h.page.state().connection.connectionState, S::error); },
     nullptr, false, 0},
    // Revoked while connected: the heartbeat meets it, and neither a retry, a later heartbeat
    // nor the stop's event carries the token again.
    {"session events 401", 401,
     [](AccountRoad& h) {
       h.http.onHeader("Authorization", kBearer, std::nullopt);
       connectAndSettle(h);
       ASSERT_EQ(h.page.state().connection.connectionState, S::connected);
       h.revoke(401);
       h.time.advance(61s);
     },
     [](AccountRoad& h) { EXPECT_EQ(h.page.state().connection.connectionState, S::connected); },
     [](AccountRoad& h) {
       h.time.advance(130s);
       connectAndSettle(h);
     },
     true, 1},
    // The new session is refused right after the device was registered: the sign-in ends as
    // it does when the user record cannot be read, and the catalog road drops the session.
    {"GET /me 401", 0,
     [](AccountRoad& h) {
       h.secure.remove(kAuthTokenKey);
       h.secure.remove(kDeviceKey);
       h.page.arrange([](ScenarioPage::Arrangement& s) { s.account.signedIn = false; });
       h.http.on(kBase + "/auth/login",
                 FakeReply::json(200, R"({"data":{"token":"account-token","user":{"id":5}}})"));
       h.http.on(
           kBase + "/devices/register",
           FakeReply::json(200, R"({"device":{"id":7,"credential":{"token":"device-cred"}}})"));
       h.http.on(kBase + "/me", FakeReply::json(401, R"({"message":"Unauthenticated."})"));
       h.http.onSequence(kBase + "/access/summary",
                         {FakeReply::json(401, R"({"message":"Unauthenticated."})"),
                          FakeReply::json(200, regionSummary("free"))});
       EXPECT_EQ(
           h.drive(h.page.handleAuthSubmission(AuthSubmission(
               AuthMode::login, QStringLiteral("ann@example.com"), QStringLiteral("secret"), {}))),
           std::nullopt);
       h.time.advance(10s);
     },
     [](AccountRoad& h) { EXPECT_EQ(h.page.state().account.accessLabel, "Free plan"); },
     [](AccountRoad& h) { h.drive(h.page.refreshBackendCatalog(h.page.service())); }, true, 1},
    // The deletion's own rule: back to a fresh guest, with the expiry said by that return.
    {"DELETE /me 401", 401,
     [](AccountRoad& h) {
       EXPECT_EQ(h.drive(h.page.handleDeleteAccount(QStringLiteral("secret"), std::nullopt)),
                 std::nullopt);
       h.time.advance(10s);
     },
     [](AccountRoad& h) { EXPECT_EQ(h.page.state().account.accessLabel, "Free plan"); }, pressTwice,
     true, 1},
    {"DELETE /me 403", 403,
     [](AccountRoad& h) {
       EXPECT_THAT(h.drive(h.page.handleDeleteAccount(QStringLiteral("secret"), std::nullopt)),
                   Optional(Eq("This is not part of your plan.")));
     },
     [](AccountRoad& h) { EXPECT_TRUE(h.page.state().account.signedIn); }, nullptr, false, 0},
    // The user asked to leave: signed out, without word of an expiry.
    {"logout 401", 401, [](AccountRoad& h) { h.drive(h.page.handleSignOut()); },
     [](AccountRoad& h) { EXPECT_FALSE(h.page.state().account.signedIn); }, pressTwice, true, 0},
    // A catalog load still on its way with the old token when the connect has dropped it and
    // the user has signed in again: its late 401 leaves the new session alone.
    {"catalog 401 after a new sign-in", 0,
     [](AccountRoad& h) {
       h.http.onHeader("Authorization", kBearer,
                       FakeReply::json(401, R"({"message":"Unauthenticated."})").after(5s));
       Pending loading(h.page.refreshBackendCatalog(h.page.service()));
       h.revoke(401);
       connectAndSettle(h);
       expectConnectedAsGuest(h);
       ASSERT_FALSE(h.sessionStored());
       h.secure.preload(kAuthTokenKey, QStringLiteral("token-2"));
       h.page.arrange([](ScenarioPage::Arrangement& s) { s.account.signedIn = true; });
       h.time.advance(10s);
       ASSERT_TRUE(loading.done());
     },
     [](AccountRoad& h) {
       EXPECT_EQ(h.secure.entries().at(kAuthTokenKey), QStringLiteral("token-2"));
     },
     nullptr, false, 1},
    // The help center speaks for nobody: its refusal is only the load's failure.
    {"help center 401", 401,
     [](AccountRoad& h) {
       h.http.on(QStringLiteral("https://a.test/help-center/"),
                 FakeReply::json(401, R"({"message":"Unauthenticated."})"));
       EXPECT_NE(driveOnVirtualTimeError(h.time, h.page.loadHelpCenter()), nullptr);
     },
     [](AccountRoad& h) { EXPECT_TRUE(h.page.state().account.signedIn); }, nullptr, false, 0},
    {"issue report 401", 401,
     [](AccountRoad& h) {
       const auto sent = h.drive(h.page.handleIssueReport(HelpIssueReportSubmission(
           "me@example.com", "Slow", "Pages load slowly.", "performance", "low")));
       EXPECT_THAT(sent, Eq(HelpIssueReportResult(false, "Unauthenticated.")));
       h.time.advance(10s);
     },
     [](AccountRoad& h) { EXPECT_EQ(h.page.state().account.accessLabel, "Free plan"); },
     [](AccountRoad& h) {
       h.http.on(kBase + "/issue-reports", FakeReply::json(201, R"({"data":{"id":"R-9"}})"));
       EXPECT_TRUE(
           h.drive(h.page.handleIssueReport(HelpIssueReportSubmission(
                       "me@example.com", "Slow", "Pages load slowly.", "performance", "low")))
               .success());
     },
     true, 1},
};

TEST(RejectedSessionRoadsTest, EachRoadDropsARevokedSessionOnceAndSaysSoOnce) {
  for (const RoadCase& c : kRoads) {
    SCOPED_TRACE(c.name);
    AccountRoad h;
    if (c.status != 0) h.revoke(c.status);
    c.act(h);
    c.outcome(h);
    EXPECT_EQ(!h.sessionStored(), c.dropped) << "session dropped";
    EXPECT_EQ(!h.page.state().account.signedIn, c.dropped) << "shown signed out";
    EXPECT_EQ(h.toldExpired(), c.told) << "told of the expiry";
    if (!c.again) continue;
    const int sent = h.bearerRequests();
    c.again(h);
    EXPECT_EQ(h.bearerRequests(), sent) << "the dead token was sent again";
    EXPECT_EQ(h.toldExpired(), c.told) << "told of the expiry again";
  }
}

}  // namespace
