// The account services against a scripted HTTP transport, on in-memory stores and virtual time:
// the request road of sign-in and registration, sign-out, account deletion and what is stored.
#include "app/api/account/account_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <memory>

#include "app/api/control_plane/store.h"
#include "app/api/marlune_api_client.h"
#include "app/api/marlune_api_response.h"
#include "common/time_text.h"
#include "support/client_metadata.h"
#include "support/fake_http_transport.h"
#include "support/memory_stores.h"
#include "support/run_sync.h"
#include "support/virtual_time.h"
#include "support/fixed_system_info.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

namespace {

// The primary base; scripted answers are keyed on it unless a test switches bases through
// useBaseUris.
const QString kBase = QStringLiteral("https://api.test/api/v1");
const QString kSecondBase = QStringLiteral("https://api2.test/api/v1");

// Keys read and preloaded directly in the in-memory secure store, so a test can check exactly what
// a service call stored or removed.
const QString kAccountAuthToken = QStringLiteral("marlunevpn.secure.auth_token");
const QString kCredential = QStringLiteral("marlunevpn.secure.registered_device_credential");
const QString kCredentialExpiresAt =
    QStringLiteral("marlunevpn.secure.registered_device_credential_expires_at");
const QString kAccountGuestToken = QStringLiteral("marlunevpn.secure.guest_token");
const QString kAccountGuestExpiresAt = QStringLiteral("marlunevpn.secure.guest_expires_at");
// The user and device records live in the preferences store, not the secure store, which is why
// expectNoAccountRecords checks both stores.
const QString kAccountUser = QStringLiteral("marlunevpn.account.user");
const QString kDevice = QStringLiteral("marlunevpn.account.device");

// The account token and the user sit inside "data"; the same answer serves both login and
// registration in scriptSignIn.
const QByteArray kLoginAnswer =
    R"({"data":{"token":"account-token","user":{"id":5,"email":"ann@example.com"}}})";
// The credential is nested inside the device object; the tests check that its expiry is stored as
// the same instant in UTC with milliseconds, and that the token never lands in preferences.
const QByteArray kAccountDeviceAnswer =
    R"({"device":{"id":7,"name":"Desk PC","credential":{"token":"device-token","expires_at":"2026-03-01T02:00:00+02:00"}}})";
// Carries one field more than the sign-in user, so a stored user holding that field shows the /me
// refresh took effect.
const QByteArray kAccountMeAnswer = R"({"data":{"user":{"id":5,"email":"ann@example.com","name":"Ann"}}})";

MarluneClientMetadata firstReleaseMetadata() {
  return testMetadata({.appVersion = QStringLiteral("1.0.0"),
                       .appBuild = QStringLiteral("1"),
                       .osVersion = QStringLiteral("10"),
                       .processors = 4});
}

// Gives an empty QString when the header is absent, so tests that must tell absent from empty also
// call hasHeader.
QString headerText(const platform::HttpRequest& request, const char* name) {
  const auto value = platform::headerValue(request.headers, name);
  return value ? QString::fromUtf8(*value) : QString();
}

bool hasHeader(const platform::HttpRequest& request, const char* name) {
  return platform::headerValue(request.headers, name).has_value();
}

std::string body(const platform::HttpRequest& request) {
  return request.body ? request.body->toStdString() : std::string("<none>");
}

class AccountServiceTest : public ::testing::Test {
 protected:
  AccountServiceTest() { useBaseUris({QUrl(kBase)}); }

  // The service is reset first because it was built on the old client; the first URL becomes the
  // primary base and the rest go to the config as further bases. The list must not be empty, since
  // takeFirst needs an element.
  void useBaseUris(QList<QUrl> uris) {
    service.reset();
    const QUrl first = uris.takeFirst();
    api = std::make_unique<MarluneApiClient>(MarluneApiConfig(first, uris), LogSink(),
                                             firstReleaseMetadata(), http);
    service = std::make_unique<AccountService>(*api, controlPlane,
                                               AccountStore(secure, preferences), time, systemInfo);
  }

  // Tests that call this after scriptSignIn rely on the later reply for a path taking over from
  // the earlier one.
  void onPath(const QString& path, FakeReply reply) { http.on(kBase + path, std::move(reply)); }

  // Answers for a sign-in road that goes through.
  void scriptSignIn() {
    // Answers for every step of both roads: sign-in or registration, then device registration,
    // then the /me user refresh.
    onPath("/auth/login", FakeReply::json(200, kLoginAnswer));
    onPath("/auth/register", FakeReply::json(201, kLoginAnswer));
    onPath("/devices/register", FakeReply::json(200, kAccountDeviceAnswer));
    onPath("/me", FakeReply::json(200, kAccountMeAnswer));
  }

  // The guest credential: a token plus its expiry. Sign-out keeps it and only account deletion
  // removes it.
  void storeGuestCredential() {
    secure.preload(kAccountGuestToken, QStringLiteral("guest-token"));
    secure.preload(kAccountGuestExpiresAt, QStringLiteral("2026-06-01T00:00:00.000Z"));
  }

  // A signed-in device with its guest credential still stored.
  void storeSignedInAccount() {
    // Together with the guest entries this seeds five secure entries, the count
    // FailedDeleteLeavesEveryLocalRecord expects to survive.
    storeGuestCredential();
    secure.preload(kAccountAuthToken, QStringLiteral("account-token"));
    secure.preload(kCredential, QStringLiteral("device-token"));
    secure.preload(kCredentialExpiresAt, QStringLiteral("2026-03-01T00:00:00.000Z"));
    preferences.preload(kAccountUser, R"({"id":5})");
    preferences.preload(kDevice, R"({"id":7})");
    // The account's catalog, as its last load stored it.
    runSync(controlPlane.saveAccessSummary(Json::parse(R"({"data":{"plan":{"name":"Premium"}}})")));
    ASSERT_TRUE(runSync(controlPlane.accessSummary()));
  }

  // Every record an account adds; the guest entries are checked apart from these, since logout
  // keeps them and deletion removes them.
  void expectNoAccountRecords() {
    EXPECT_FALSE(secure.entries().contains(kAccountAuthToken));
    EXPECT_FALSE(secure.entries().contains(kCredential));
    EXPECT_FALSE(secure.entries().contains(kCredentialExpiresAt));
    EXPECT_FALSE(preferences.contains(kAccountUser));
    EXPECT_FALSE(preferences.contains(kDevice));
    EXPECT_EQ(runSync(controlPlane.accessSummary()), std::nullopt);
    EXPECT_EQ(runSync(controlPlane.accessSummaryUpdatedAt()), std::nullopt);
  }

  // Device registration must send the same installation id that the control-plane store hands out
  // here.
  QString installationId() { return runSync(controlPlane.installationId()); }

  // Declaration order matters: controlPlane is built from the three stores declared above it, and
  // service is declared after api so it is destroyed first.
  MemoryPreferencesStore preferences;
  MemorySecureStore secure;
  VirtualTime time;
  testing_support::BerlinSystemInfo systemInfo;
  FakeHttpTransport http;
  ControlPlaneStore controlPlane{preferences, secure, time};
  std::unique_ptr<MarluneApiClient> api;
  std::unique_ptr<AccountService> service;
};

// --- sign-in and registration ---

TEST_F(AccountServiceTest, LoginAuthenticatesRegistersTheDeviceAndRefreshesTheUser) {
  // A guest credential is stored so the login request can be seen carrying it.
  storeGuestCredential();
  scriptSignIn();

  // The password keeps its surrounding blanks; the request body below shows it is sent untrimmed.
  const AuthSession session = runSync(service->login(
      QStringLiteral("Desk PC"), QStringLiteral("ann@example.com"), QStringLiteral(" secret ")));

  EXPECT_EQ(session.token(), "account-token");
  EXPECT_EQ(session.user(), Json::parse(R"({"id":5,"email":"ann@example.com"})"));
  ASSERT_THAT(http.requestLines(), ElementsAre(QString("POST " + kBase + "/auth/login"),
                                               QString("POST " + kBase + "/devices/register"),
                                               QString("GET " + kBase + "/me")));
  const auto& requests = http.requests();
  EXPECT_EQ(body(requests[0]),
            R"({"email":"ann@example.com","password":" secret ","device_name":"Desk PC"})");
  // Login authenticates with the guest token header only: no bearer yet, and no idempotency key,
  // which only registration sends.
  EXPECT_EQ(headerText(requests[0], "X-Device-Credential"), "guest-token");
  EXPECT_FALSE(hasHeader(requests[0], "Authorization"));
  EXPECT_FALSE(hasHeader(requests[0], "X-Idempotency-Key"));
  // Device registration sends the installation id, the device name and the time zone from the
  // fixed system info; it switches to the new account bearer and drops the guest header.
  EXPECT_EQ(body(requests[1]), R"({"installation_id":")" + installationId().toStdString() +
                                   R"(","name":"Desk PC","timezone":"Europe/Berlin"})");
  EXPECT_EQ(headerText(requests[1], "Authorization"), "Bearer account-token");
  EXPECT_FALSE(hasHeader(requests[1], "X-Device-Credential"));
  EXPECT_EQ(headerText(requests[2], "Authorization"), "Bearer account-token");
  EXPECT_EQ(body(requests[2]), "<none>");

  // The stored user is the refreshed one from /me, while the returned session keeps the user from
  // the login answer.
  EXPECT_EQ(secure.entries().at(kAccountAuthToken), "account-token");
  EXPECT_EQ(secure.entries().at(kCredential), "device-token");
  EXPECT_EQ(secure.entries().at(kCredentialExpiresAt), "2026-03-01T00:00:00.000Z");
  EXPECT_EQ(preferences.getString(kAccountUser), R"({"id":5,"email":"ann@example.com","name":"Ann"})");
  // The guest credential stays for a later sign-out.
  EXPECT_EQ(secure.entries().at(kAccountGuestToken), "guest-token");
}

TEST_F(AccountServiceTest, LoginSendsTheStoredGuestTokenWhetherUsableOrNot) {
  struct Case {
    const char* name;
    std::optional<QString> token;
    std::optional<QString> expiresAt;
    std::optional<QString> header;  // nothing: no "X-Device-Credential"
  };
  // The header is sent even when the guest credential has expired; a blank token sends none, and
  // surrounding blanks are trimmed away.
  const Case cases[] = {
      {"no guest credential", std::nullopt, std::nullopt, std::nullopt},
      {"expired guest credential", QStringLiteral("guest-token"),
       QStringLiteral("2025-12-01T00:00:00.000Z"), QStringLiteral("guest-token")},
      {"blank guest token", QStringLiteral("   "), std::nullopt, std::nullopt},
      {"guest token with blanks", QStringLiteral(" guest-token "), std::nullopt,
       QStringLiteral("guest-token")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a cleared guest credential so that entries from an earlier case cannot
    // leak into it.
    runSync(controlPlane.clearGuestCredential());
    if (c.token) secure.preload(kAccountGuestToken, *c.token);
    if (c.expiresAt) secure.preload(kAccountGuestExpiresAt, *c.expiresAt);
    http.clearRequests();
    scriptSignIn();

    EXPECT_EQ(runSync(service->login(QStringLiteral("Desk"), QStringLiteral("a@b.c"),
                                     QStringLiteral("pw")))
                  .token(),
              "account-token");

    ASSERT_FALSE(http.requests().empty());
    const auto& request = http.requests()[0];
    EXPECT_EQ(hasHeader(request, "X-Device-Credential"), c.header.has_value());
    EXPECT_EQ(headerText(request, "X-Device-Credential"), c.header.value_or(QString()));
  }
}

TEST_F(AccountServiceTest, StoredDeviceObjectLeavesOutItsCredential) {
  scriptSignIn();
  runSync(service->login(QStringLiteral("Desk PC"), QStringLiteral("a@b.c"), QStringLiteral("pw")));

  // The device record keeps its id and name but not the credential object of the answer.
  EXPECT_EQ(preferences.getString(kDevice), R"({"id":7,"name":"Desk PC"})");
  // Scans the JSON text of every preference value for the token, so the credential cannot hide in
  // any other record either.
  for (const auto& [key, value] : preferences.values().items()) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(value.dump().find("device-token") != std::string::npos);
  }
  // A fresh AccountStore over the same stores still finds the token, showing it was written to the
  // secure store.
  const auto credential = runSync(AccountStore(secure, preferences).registeredCredential());
  ASSERT_TRUE(credential.has_value());
  EXPECT_EQ(credential->token(), "device-token");
}

TEST_F(AccountServiceTest, RegisterSendsItsBodyAndAFreshIdempotencyKey) {
  // With no guest credential stored, the registration request carries no device-credential header.
  scriptSignIn();  // no guest credential stored

  const AuthSession session =
      runSync(service->registerAccount(QStringLiteral("Laptop"), QStringLiteral("ann@example.com"),
                                       QStringLiteral("Ann"), QStringLiteral("pw")));

  EXPECT_EQ(session.token(), "account-token");
  ASSERT_THAT(http.requestLines(), ElementsAre(QString("POST " + kBase + "/auth/register"),
                                               QString("POST " + kBase + "/devices/register"),
                                               QString("GET " + kBase + "/me")));
  const auto& request = http.requests()[0];
  EXPECT_EQ(
      body(request),
      R"({"name":"Ann","email":"ann@example.com","password":"pw","timezone":"Europe/Berlin"})");
  EXPECT_FALSE(hasHeader(request, "X-Device-Credential"));
  // Key form: a fixed prefix, then digits equal to the virtual clock's milliseconds since the
  // epoch, then sixteen hex characters.
  static const QRegularExpression kKey(QStringLiteral("^auth-register-(\\d+)-[0-9a-f]{16}$"));
  const auto match = kKey.match(headerText(request, "X-Idempotency-Key"));
  ASSERT_TRUE(match.hasMatch()) << headerText(request, "X-Idempotency-Key").toStdString();
  EXPECT_EQ(match.captured(1).toLongLong(), time.now().toMSecsSinceEpoch());
  EXPECT_THAT(body(http.requests()[1]), ::testing::HasSubstr(R"("name":"Laptop")"));
}

// A 503 makes login fail at the first base with a single request, while registration moves to the
// second base and sends the same idempotency key on both attempts.
TEST_F(AccountServiceTest, OnlyRegistrationMovesToTheNextBaseUrlAfterAServerError) {
  useBaseUris({QUrl(kBase), QUrl(kSecondBase)});
  // Registered on the /auth prefix, so it answers both the login and the registration path at the
  // first base.
  http.on(kBase + "/auth", FakeReply::json(503, R"({"error":"busy"})"));
  http.on(kSecondBase + "/auth", FakeReply::json(200, kLoginAnswer));
  http.on(kSecondBase + "/devices/register", FakeReply::json(200, kAccountDeviceAnswer));
  http.on(kSecondBase + "/me", FakeReply::json(200, kAccountMeAnswer));

  const auto loginError = runSyncError(
      service->login(QStringLiteral("Desk"), QStringLiteral("a@b.c"), QStringLiteral("pw")));
  ASSERT_TRUE(loginError);
  try {
    std::rethrow_exception(loginError);
  } catch (const MarluneApiException& e) {
    EXPECT_EQ(e.response().statusCode(), 503);
  } catch (...) {
    ADD_FAILURE() << "not a MarluneApiException";
  }
  EXPECT_THAT(http.requestLines(), ElementsAre(QString("POST " + kBase + "/auth/login")));
  // The failed login stored no account token.
  EXPECT_FALSE(secure.entries().contains(kAccountAuthToken));

  http.clearRequests();
  runSync(service->registerAccount(QStringLiteral("Desk"), QStringLiteral("a@b.c"),
                                   QStringLiteral("Ann"), QStringLiteral("pw")));
  const auto& requests = http.requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].url.toString(), kBase + "/auth/register");
  EXPECT_EQ(requests[1].url.toString(), kSecondBase + "/auth/register");
  EXPECT_EQ(headerText(requests[0], "X-Idempotency-Key"), headerText(requests[1], "X-Idempotency-Key"));
}

// Each way the /me refresh can fail: the session still comes back, the stored user stays the one
// from the login answer, and the device credential is kept.
TEST_F(AccountServiceTest, FailingUserRefreshStillReturnsTheSession) {
  struct Case {
    const char* name;
    FakeReply meReply;
  };
  const Case cases[] = {
      {"server error", FakeReply::json(500, R"({"error":"oops"})")},
      {"unreachable", FakeReply::failure()},
      {"not JSON", FakeReply::raw(200, "<html>", QByteArray("text/html"))},
      {"no user in the answer", FakeReply::json(200, R"({"data":{"user":[]}})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scriptSignIn();
    onPath("/me", c.meReply);

    const AuthSession session = runSync(
        service->login(QStringLiteral("Desk"), QStringLiteral("a@b.c"), QStringLiteral("pw")));

    EXPECT_EQ(session.token(), "account-token");
    EXPECT_EQ(preferences.getString(kAccountUser), R"({"id":5,"email":"ann@example.com"})");
    EXPECT_EQ(secure.entries().at(kCredential), "device-token");
  }
}

// The device may sit under "device" or under "data"; the credential token is trimmed either way.
TEST_F(AccountServiceTest, DeviceAnswersAtTopLevelOrWrappedInDataStoreTheSame) {
  const QByteArray answers[] = {
      R"({"device":{"id":7,"name":"Desk","credential":{"token":" device-token "}}})",
      R"({"data":{"id":7,"name":"Desk","credential":{"token":"device-token"}}})",
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.toStdString());
    // An expiry left from an earlier device goes: this credential never expires.
    secure.preload(kCredentialExpiresAt, QStringLiteral("2026-01-02T00:00:00.000Z"));
    scriptSignIn();
    onPath("/devices/register", FakeReply::json(200, answer));

    runSync(service->login(QStringLiteral("Desk"), QStringLiteral("a@b.c"), QStringLiteral("pw")));

    EXPECT_EQ(preferences.getString(kDevice), R"({"id":7,"name":"Desk"})");
    EXPECT_EQ(secure.entries().at(kCredential), "device-token");
    EXPECT_FALSE(secure.entries().contains(kCredentialExpiresAt));
  }
}

// A redirect or an empty answer is a status below 400, so it arrives as a success: without its
// token (or the device's credential) it must still fail, before anything of it is stored.
TEST_F(AccountServiceTest, AnAnswerWithoutItsTokenOrCredentialFailsAndStoresNothing) {
  const QString kSignInError = QStringLiteral("The sign-in answer carried no account token.");
  const QString kDeviceError =
      QStringLiteral("The device registration answer carried no device credential.");
  struct Case {
    const char* name;
    bool registering;
    QString path;
    FakeReply reply;
    QString error;
    bool tokenStored;  // the account token was stored before the device was registered
  };
  // The first five cases fail before anything is stored; the last three fail at device
  // registration, after the account token and user were already written.
  const Case cases[] = {
      {"login redirected", false, "/auth/login",
       FakeReply::raw(302, "", QByteArray("text/html")), kSignInError, false},
      {"login answered empty", false, "/auth/login", FakeReply::raw(200, "", std::nullopt),
       kSignInError, false},
      {"login without a token", false, "/auth/login",
       FakeReply::json(200, R"({"data":{"user":{"id":5}}})"), kSignInError, false},
      {"login with a blank token", false, "/auth/login",
       FakeReply::json(200, R"({"data":{"token":"  "}})"), kSignInError, false},
      {"registration without a token", true, "/auth/register", FakeReply::json(201, "{}"),
       kSignInError, false},
      {"device without a credential", false, "/devices/register",
       FakeReply::json(200, R"({"device":{"id":7,"credential":{}}})"), kDeviceError, true},
      {"device redirected", false, "/devices/register", FakeReply::raw(302, "", std::nullopt),
       kDeviceError, true},
      {"device with a blank credential", true, "/devices/register",
       FakeReply::json(200, R"({"device":{"id":7,"credential":{"token":" "}}})"), kDeviceError,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case stored so that each case starts signed out.
    runSync(service->clearLocalSession());
    http.clearRequests();
    scriptSignIn();
    onPath(c.path, c.reply);

    auto attempt =
        c.registering ? service->registerAccount(QStringLiteral("Desk"), QStringLiteral("a@b.c"),
                                                 QStringLiteral("Ann"), QStringLiteral("pw"))
                      : service->login(QStringLiteral("Desk"), QStringLiteral("a@b.c"),
                                       QStringLiteral("pw"));
    // The failure must be the service's own message, not an error from reading the reply.
    EXPECT_EQ(runSyncErrorText(std::move(attempt)), c.error.toStdString());

    // The session's own records go with the token; the device's are never stored.
    EXPECT_EQ(secure.entries().contains(kAccountAuthToken), c.tokenStored);
    EXPECT_EQ(preferences.contains(kAccountUser), c.tokenStored);
    EXPECT_FALSE(secure.entries().contains(kCredential));
    EXPECT_FALSE(preferences.contains(kDevice));
    // A failed step ends the road: the /me refresh is never requested.
    EXPECT_FALSE(http.requestLines().contains("GET " + kBase + "/me"));
  }
}

// Wrong password and unreachable backend fail before any token is stored; a refused device
// registration leaves the token stored but no credential, and /me is never reached.
TEST_F(AccountServiceTest, FailuresBeforeTheUserRefreshPropagate) {
  struct Case {
    const char* name;
    QString failingPath;
    FakeReply reply;
    bool tokenStored;
  };
  const Case cases[] = {
      {"wrong password", "/auth/login", FakeReply::json(401, R"({"error":"invalid"})"), false},
      {"backend unreachable", "/auth/login", FakeReply::failure(), false},
      {"device registration refused", "/devices/register", FakeReply::json(422, "{}"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runSync(service->clearLocalSession());
    http.clearRequests();
    scriptSignIn();
    onPath(c.failingPath, c.reply);

    EXPECT_TRUE(runSyncError(
        service->login(QStringLiteral("Desk"), QStringLiteral("a@b.c"), QStringLiteral("pw"))));

    EXPECT_EQ(secure.entries().contains(kAccountAuthToken), c.tokenStored);
    EXPECT_FALSE(secure.entries().contains(kCredential));
    EXPECT_FALSE(http.requestLines().contains("GET " + kBase + "/me"));
  }
}

// --- sign-out ---

TEST_F(AccountServiceTest, LogoutClearsTheAccountAndKeepsTheGuestWhateverTheBackendSays) {
  // Whatever the backend answers, even with a timeout, logout sends exactly one bodiless POST with
  // the bearer and then clears the account.
  struct Case {
    const char* name;
    FakeReply reply;
  };
  const Case cases[] = {
      {"accepted", FakeReply::json(204, "")},
      {"server error", FakeReply::json(500, "{}")},
      {"session already gone", FakeReply::json(401, "{}")},
      {"unreachable", FakeReply::failure()},
      {"timed out", FakeReply::timeout()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    storeSignedInAccount();
    http.clearRequests();
    onPath("/auth/logout", c.reply);

    runSync(service->logout());

    ASSERT_EQ(http.requests().size(), 1u);
    EXPECT_EQ(http.requestLines()[0], "POST " + kBase + "/auth/logout");
    EXPECT_EQ(headerText(http.requests()[0], "Authorization"), "Bearer account-token");
    EXPECT_EQ(body(http.requests()[0]), "<none>");
    // All account records are gone while the guest credential stays, expiry included.
    expectNoAccountRecords();
    EXPECT_EQ(secure.entries().at(kAccountGuestToken), "guest-token");
    EXPECT_EQ(secure.entries().at(kAccountGuestExpiresAt), "2026-06-01T00:00:00.000Z");
  }
}

// An empty stored token counts as no session: no request is sent, yet the local records are still
// cleared.
TEST_F(AccountServiceTest, LogoutWithoutATokenSendsNothingAndStillClears) {
  storeSignedInAccount();
  secure.preload(kAccountAuthToken, QString());

  runSync(service->logout());

  EXPECT_THAT(http.requests(), IsEmpty());
  expectNoAccountRecords();
  EXPECT_TRUE(secure.entries().contains(kAccountGuestToken));
}

TEST_F(AccountServiceTest, LogoutPropagatesErrorsOfTheStores) {
  storeSignedInAccount();
  onPath("/auth/logout", FakeReply::json(204, ""));
  // Unlike backend failures, a failing store write makes logout fail with that store's message.
  preferences.failWrites(QStringLiteral("disk full"));
  EXPECT_EQ(runSyncErrorText(service->logout()), "disk full");
}

// --- account deletion ---

TEST_F(AccountServiceTest, DeleteWithoutASessionRaisesBeforeAnyRequest) {
  storeGuestCredential();
  // Covers both a missing token and an empty stored one; each raises StateError before any request
  // and leaves the guest credential in place.
  for (const std::optional<QString>& token : {std::optional<QString>(), std::optional(QString())}) {
    SCOPED_TRACE(token ? "empty token" : "no token");
    if (token) secure.preload(kAccountAuthToken, *token);

    const auto error = runSyncError(service->deleteAccount(QStringLiteral("pw"), std::nullopt));

    ASSERT_TRUE(error);
    try {
      std::rethrow_exception(error);
    } catch (const StateError& e) {
      EXPECT_STREQ(e.what(), "No signed-in account session is available.");
    } catch (...) {
      ADD_FAILURE() << "not a StateError";
    }
    EXPECT_THAT(http.requests(), IsEmpty());
    EXPECT_TRUE(secure.entries().contains(kAccountGuestToken));
  }
}

// The password is sent untrimmed and the reason trimmed, and a blank reason is left out of the
// body; a successful delete also removes the guest credential.
TEST_F(AccountServiceTest, DeleteSendsPasswordAndATrimmedReasonThenClearsEverything) {
  struct Case {
    const char* name;
    std::optional<QString> reason;
    std::string body;
  };
  const Case cases[] = {
      {"no reason", std::nullopt, R"({"password":" pw "})"},
      {"blank reason", QStringLiteral("   "), R"({"password":" pw "})"},
      {"reason", QStringLiteral("  moving on "), R"({"password":" pw ","reason":"moving on"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    storeSignedInAccount();
    http.clearRequests();
    // Answers with 204 and no body; the delete still counts as done.
    onPath("/me", FakeReply::json(204, ""));

    runSync(service->deleteAccount(QStringLiteral(" pw "), c.reason));

    ASSERT_EQ(http.requests().size(), 1u);
    EXPECT_EQ(http.requestLines()[0], "DELETE " + kBase + "/me");
    EXPECT_EQ(body(http.requests()[0]), c.body);
    EXPECT_EQ(headerText(http.requests()[0], "Authorization"), "Bearer account-token");
    expectNoAccountRecords();
    EXPECT_FALSE(secure.entries().contains(kAccountGuestToken));
    EXPECT_FALSE(secure.entries().contains(kAccountGuestExpiresAt));
  }
}

// A refused delete leaves all five seeded secure entries and both preference records.
TEST_F(AccountServiceTest, FailedDeleteLeavesEveryLocalRecord) {
  storeSignedInAccount();
  onPath("/me", FakeReply::json(403, R"({"error":"wrong password"})"));

  EXPECT_TRUE(runSyncError(service->deleteAccount(QStringLiteral("pw"), std::nullopt)));

  EXPECT_EQ(secure.entries().size(), 5u);
  EXPECT_TRUE(preferences.contains(kAccountUser));
  EXPECT_TRUE(preferences.contains(kDevice));
}

// --- local records ---

TEST(AccountStoreTest, RegisteredCredentialReadsLeniently) {
  MemorySecureStore secure;
  MemoryPreferencesStore preferences;
  AccountStore store(secure, preferences);

  // A missing or empty credential both read as no credential.
  EXPECT_EQ(runSync(store.registeredCredential()), std::nullopt);
  secure.preload(kCredential, QString());
  EXPECT_EQ(runSync(store.registeredCredential()), std::nullopt);

  // Stored text is returned untrimmed here; the offset expiry reads back as the same instant in
  // UTC.
  secure.preload(kCredential, QStringLiteral(" device-token "));
  secure.preload(kCredentialExpiresAt, QStringLiteral("2026-03-01T02:00:00+02:00"));
  auto credential = runSync(store.registeredCredential());
  ASSERT_TRUE(credential.has_value());
  EXPECT_EQ(credential->token(), " device-token ");
  EXPECT_EQ(credential->expiresAt(), QDateTime(QDate(2026, 3, 1), QTime(0, 0), QTimeZone::utc()));

  // An unreadable expiry still gives the credential, only without an expiry.
  secure.preload(kCredentialExpiresAt, QStringLiteral("later"));
  credential = runSync(store.registeredCredential());
  ASSERT_TRUE(credential.has_value());
  EXPECT_EQ(credential->expiresAt(), std::nullopt);
}

// --- lifetime ---

QCoro::Task<> withoutResult(QCoro::Task<AuthSession> task) { co_await std::move(task); }

// Each action is started, then its service is destroyed while the reply is still pending; driving
// virtual time must still let the action finish and update the stores.
TEST_F(AccountServiceTest, ActionsRunToTheirEndAfterTheServiceGoes) {
  // Answers that take a while, so each action is still waiting when its service goes.
  FakeHttpTransport slow(&time);
  // A separate client on the delayed transport, so the fixture's own client and transport stay
  // untouched.
  MarluneApiClient slowApi(MarluneApiConfig(QUrl(kBase), {}), LogSink(), firstReleaseMetadata(),
                           slow);
  for (const char* path : {"/auth/login", "/devices/register", "/me", "/auth/logout"}) {
    const QByteArray answer = QByteArray(path) == "/devices/register" ? kAccountDeviceAnswer
                              : QByteArray(path) == "/me"             ? kAccountMeAnswer
                                                                      : kLoginAnswer;
    // Every reply waits one second of virtual time, so no action can finish before its service is
    // reset.
    slow.on(kBase + QString::fromLatin1(path), FakeReply::json(200, answer).after(1s));
  }
  struct Case {
    const char* name;
    std::function<QCoro::Task<>(AccountService&)> start;
    bool signedInAfter;
  };
  const Case cases[] = {
      {"login",
       [](AccountService& s) {
         return withoutResult(
             s.login(QStringLiteral("Desk"), QStringLiteral("a@b.c"), QStringLiteral("pw")));
       },
       true},
      {"logout", [](AccountService& s) { return s.logout(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    storeSignedInAccount();
    auto own = std::make_unique<AccountService>(
        slowApi, controlPlane, AccountStore(secure, preferences), time, systemInfo);
    auto task = c.start(*own);
    // The service is destroyed here, before the task has run past its first pending request.
    own.reset();
    // Advances virtual time until the task ends, delivering each delayed reply.
    driveOnVirtualTime(time, std::move(task));
    EXPECT_EQ(secure.entries().contains(kAccountAuthToken), c.signedInAfter);
    EXPECT_EQ(preferences.contains(kAccountUser), c.signedInAfter);
  }
}

}  // namespace
