// The account, local-reset and issue-report actions against the scripted backend: what is sent,
// what the controller is left with, and the texts the screens get.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/home/account_action_rules.h"
#include "controller_harness.h"
#include "host/autostart_entry.h"

namespace {

using namespace std::chrono_literals;
using controller_harness::Harness;
using controller_harness::kBase;
using controller_harness::ScenarioPage;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Optional;
using S = ConnectionStateType;

// The presence of the account token stands for signed in, and that of the guest token for a stored
// guest identity.
const QString kTokenKey = QStringLiteral("marlunevpn.secure.auth_token");
const QString kGuestKey = QStringLiteral("marlunevpn.secure.guest_token");

struct AccountTest : controller_harness::ScenarioTest {
  // The one request to `path`, as the backend got it.
  std::optional<platform::HttpRequest> requestTo(const QString& path) const {
    // Only the path is compared, and the first matching request wins. Where two requests share a
    // path, the first one is returned.
    for (const auto& r : h.http.requests()) {
      if (r.url.path() == QUrl(kBase + path).path()) return r;
    }
    return std::nullopt;
  }
  static Json bodyOf(const platform::HttpRequest& r) {
    // A request without a body parses as an empty object, so value() lookups return their
    // defaults.
    return common::parseJson(r.body.value_or(QByteArray("{}")));
  }
};

TEST_F(AccountTest, DeletionWithABlankPasswordAsksForItWithoutAnyRequestOrLogLine) {
  h.secure.preload(kTokenKey, "account-token");
  // A password of only spaces counts as blank, and is refused before any request or log line is
  // made.
  const auto answer = h.drive(h.page.handleDeleteAccount(QStringLiteral("   "), std::nullopt));
  EXPECT_THAT(answer, Optional(Eq("Enter your current account password to delete this account.")));
  EXPECT_THAT(h.http.requests(), IsEmpty());
  EXPECT_THAT(h.logLines(), IsEmpty());
}

TEST_F(AccountTest, DeletionSendsThePasswordAsTypedAndReturnsToGuestMode) {
  h.secure.preload(kTokenKey, "account-token");
  h.page.arrange([](ScenarioPage::Arrangement& s) { s.account.signedIn = true; });
  // A 204 with an empty body counts as a successful deletion.
  h.http.on(kBase + "/me", FakeReply::json(204, ""));
  const auto answer =
      h.drive(h.page.handleDeleteAccount(QStringLiteral(" pass word "), QStringLiteral("moving")));
  EXPECT_THAT(answer, Eq(std::nullopt));
  const auto request = requestTo("/me");
  ASSERT_TRUE(request.has_value());
  EXPECT_THAT(request->method, Eq("DELETE"));
  // The password is sent untrimmed, even though blankness was judged on its trimmed form.
  EXPECT_THAT(bodyOf(*request).value("password", std::string()), Eq(" pass word "));
  EXPECT_THAT(h.logLines(), Contains("warn: Signed-in account deletion requested."));
  EXPECT_THAT(h.messages, ElementsAre("Account deleted. MarluneVPN is back in guest mode."));
  EXPECT_FALSE(h.page.state().account.signedIn);
  EXPECT_FALSE(h.secure.entries().contains(kTokenKey));
}

TEST_F(AccountTest, AnExpiredSessionDuringDeletionClearsTheIdentityAndIsNoError) {
  h.secure.preload(kTokenKey, "account-token");
  h.page.arrange([](ScenarioPage::Arrangement& s) { s.account.signedIn = true; });
  // The service in use before the deletion is kept, to check below that it gets replaced.
  const auto oldService = h.startService();
  // A 401 is read as an expired session, not as a failed deletion, so no error text is returned.
  h.http.on(kBase + "/me", FakeReply::json(401, R"({"message":"Token expired."})"));
  const auto answer = h.drive(h.page.handleDeleteAccount(QStringLiteral("secret"), std::nullopt));
  EXPECT_THAT(answer, Eq(std::nullopt));
  EXPECT_THAT(h.messages,
              ElementsAre("Your account session expired. MarluneVPN is back in guest mode."));
  EXPECT_FALSE(h.page.state().account.signedIn);
  EXPECT_FALSE(h.secure.entries().contains(kTokenKey));
  // The guest token is gone as well, so the new guest mode starts with no identity stored.
  EXPECT_FALSE(h.secure.entries().contains(kGuestKey));
  EXPECT_NE(h.page.service(), oldService);
}

TEST_F(AccountTest, LocalResetWhileConnectedStopsTheTunnelThenWipesEverything) {
  const VpnProfile imported = controller_harness::importedProfile();
  h.storeImported({imported});
  // The engine is already connected when the page starts, so the page adopts that tunnel rather
  // than starting one.
  h.engineAlreadyConnected(imported);
  h.start();
  h.time.advance(1s);
  ASSERT_THAT(h.page.displayConnectionState(), Eq(S::connected));
  ASSERT_THAT(h.page.state().servers.servers, Not(IsEmpty()));
  // Launch at startup is on in the system; the reset turns it off there too (the default).
  h.page.setLaunchAtStartup(true);
  // Flushing lets the queued autostart change reach the system before the reset.
  h.time.flush();
  ASSERT_TRUE(host::autostartEntryExists());

  const auto answer = h.drive(h.page.handleClearLocalAppData());
  h.time.advance(1s);
  EXPECT_THAT(answer, Eq(std::nullopt));
  // The tunnel is stopped exactly once, before anything is wiped.
  EXPECT_THAT(h.callsOf("disconnect"), Eq(1));
  EXPECT_THAT(h.engine.stage(), Eq(VpnConnectionStage::disconnected));
  // Secure storage is wiped in one call, not key by key.
  EXPECT_THAT(h.secure.deleteAllCount(), Eq(1));
  EXPECT_THAT(h.prefs.getString(QStringLiteral("marlunevpn.imported_profiles")), Eq(std::nullopt));
  EXPECT_THAT(h.messages,
              ElementsAre("Local app data cleared. MarluneVPN is back in fresh guest mode."));
  EXPECT_THAT(h.page.state().servers.servers, IsEmpty());
  EXPECT_THAT(h.page.state().servers.importedProfiles, IsEmpty());
  // All preferences are back to their defaults, which also makes launch at startup off.
  EXPECT_THAT(h.page.state().preferences, Eq(HomePreferences()));
  EXPECT_FALSE(host::autostartEntryExists());
  EXPECT_THAT(h.page.state().connection.connectionState, Eq(S::disconnected));
  // The in-memory log starts over; the file keeps the lines that led here.
  for (const auto& line : h.logLines())
    EXPECT_THAT(line, Not(Eq("warn: Hidden local app data reset requested.")));
  // The diagnostics file on FakeFiles outlives the reset, while the in-memory log was cleared.
  const QByteArray file = h.files.read(QStringLiteral("/fake/app-support/diagnostics.log"));
  EXPECT_TRUE(file.contains("Hidden local app data reset requested."));
  EXPECT_TRUE(file.contains("Stopping active VPN tunnel before clearing local app data."));
  EXPECT_TRUE(file.contains("Local app data reset completed: preferences="));
  EXPECT_TRUE(file.contains(", secure_storage=true."));
}

// The system refuses to remove the autostart entry: the reset still completes, but the switch
// shows the entry the system keeps (the next start would read it on anyway) and the user is told,
// as when the switch itself fails.
TEST_F(AccountTest, LocalResetThatCannotTurnLaunchAtStartupOffSaysSoAndShowsItOn) {
  h.start();
  h.time.advance(1s);
  h.page.setLaunchAtStartup(true);
  h.time.flush();
  ASSERT_TRUE(host::autostartEntryExists());
  // From here the engine refuses setLaunchAtStartup, so the reset cannot remove the entry.
  h.engine.failMethod(QStringLiteral("setLaunchAtStartup"), QStringLiteral("denied"),
                      QStringLiteral("The autostart folder is read-only."));

  const auto answer = h.drive(h.page.handleClearLocalAppData());
  h.time.advance(1s);
  EXPECT_THAT(answer, Eq(std::nullopt));
  EXPECT_TRUE(host::autostartEntryExists());
  EXPECT_TRUE(h.page.state().preferences.launchAtStartup());
  EXPECT_THAT(h.messages,
              ElementsAre("Local app data cleared. MarluneVPN is back in fresh guest mode.",
                          "Could not update launch at startup."));
  EXPECT_THAT(h.logLines(), Contains("warn: Launch-at-startup update failed: The autostart folder "
                                     "is read-only."));
}

// The preferences cannot be written, so the save of the guest defaults fails after the old
// service was closed: the controller still ends in guest mode on the new service, which goes
// on to load the guest catalog, and the screen gets the error.
TEST(AccountResetTest, AFailedPreferenceSaveStillEndsInGuestModeOnAnOpenService) {
  Harness h;  // nothing stored in the preferences, so the reset itself writes none
  h.secure.preload(kTokenKey, "account-token");
  h.page.arrange([](ScenarioPage::Arrangement& s) { s.account.signedIn = true; });
  const auto oldService = h.startService();
  // Answers come later, after the reset has ended and the preferences work again.
  h.http.on(kBase, FakeReply::json(404, R"({"message":"not here"})").after(1s));
  h.http.on(kBase + "/guest/bootstrap",
            FakeReply::json(201, R"({"data":{"credential":{"token":"guest-2"}}})").after(1s));
  h.http.on(kBase + "/access/summary",
            FakeReply::json(200, R"({"data":{"plan":{"display_name":"free"},"regions":[
              {"id":10,"slug":"de-fra","name":"Frankfurt","country_code":"de"}]}})")
                .after(1s));

  // Writes fail only while the reset runs and are allowed again right after, so the delayed
  // answers can be stored.
  h.prefs.failWrites(QStringLiteral("disk full"));
  const auto answer = h.drive(h.page.handleClearLocalAppData());
  h.prefs.failWrites(std::nullopt);
  // The reset returns the store's error text, yet the state below shows guest mode was still set
  // up.
  EXPECT_THAT(answer, Optional(Eq("disk full")));
  EXPECT_FALSE(h.page.state().account.signedIn);
  EXPECT_THAT(h.page.state().account.accessLabel, Eq("Guest mode"));
  EXPECT_THAT(h.messages,
              ElementsAre("Local app data cleared. MarluneVPN is back in fresh guest mode."));
  ASSERT_NE(h.page.service(), nullptr);
  EXPECT_NE(h.page.service(), oldService);

  // Ten seconds let the delayed bootstrap and summary arrive, and the new service loads the
  // one-region guest catalog.
  h.time.advance(10s);
  EXPECT_THAT(h.logLines(), Contains("info: Catalog loaded: 1 locations, 0 protocols."));
  EXPECT_THAT(h.page.state().servers.servers.size(), Eq(1u));
  // The plan's display_name "free" is shown as "Free plan".
  EXPECT_THAT(h.page.state().account.accessLabel, Eq("Free plan"));
  h.windDown();
}

// An answer the old service still awaits comes in while the wipe runs: it must not bring the old
// guest back, or the fresh guest mode would go on with it.
TEST(AccountResetTest, AnAnswerToTheOldServiceDuringTheWipeStoresNothing) {
  Harness h;
  const auto oldService = h.startService();
  // The first bootstrap answer ("guest-old") comes one second late. The second ("guest-new")
  // answers at once.
  h.http.onSequence(
      kBase + "/guest/bootstrap",
      {FakeReply::json(201, R"({"data":{"credential":{"token":"guest-old"}}})").after(1s),
       FakeReply::json(201, R"({"data":{"credential":{"token":"guest-new"}}})")});
  h.answerSummary(R"({"data":{"regions":[]}})");
  // This load on the old service is still waiting for the late "guest-old" answer.
  auto loading = oldService->bootstrapCatalogData(false);
  // Advancing time right after the wipe delivers the late answer in the middle of the reset.
  h.secure.afterNextDeleteAll([&h] { h.time.advance(1s); });

  EXPECT_THAT(h.drive(h.page.handleClearLocalAppData()), Eq(std::nullopt));
  h.time.advance(10s);

  EXPECT_NE(h.page.service(), oldService);
  // The stored guest token is the new service's token, so the old answer stored nothing.
  EXPECT_THAT(h.secure.entries().at(kGuestKey), Eq("guest-new"));
  // Two bootstrap requests were sent, one by the old service and one by the new.
  EXPECT_THAT(h.http.requestLines().count("POST " + kBase + "/guest/bootstrap"), Eq(2));
  h.windDown();
}

// The same for a help-center document a load still awaits: it is shown, and not stored again
// over the wipe.
TEST(AccountResetTest, AHelpCenterDocumentArrivingDuringTheWipeIsShownButNotStored) {
  Harness h;
  h.startService();
  h.http.on(QStringLiteral("https://a.test/help-center/"),
            FakeReply::json(200, R"({"articles":[{"id":"a"}]})").after(1s));
  // runSyncDriver fills this shared state when the task ends, so its outcome can be checked after
  // time has moved on.
  auto loaded = std::make_shared<testing_support::RunSyncState<HelpCenterContent>>();
  testing_support::runSyncDriver(h.page.loadHelpCenter(), loaded);
  // As above, the delayed document arrives while the wipe is in progress.
  h.secure.afterNextDeleteAll([&h] { h.time.advance(1s); });

  EXPECT_THAT(h.drive(h.page.handleClearLocalAppData()), Eq(std::nullopt));
  h.time.advance(10s);

  // The load still finishes with its document and no error.
  ASSERT_TRUE(loaded->done);
  ASSERT_FALSE(loaded->error);
  EXPECT_THAT(loaded->value->articles().size(), Eq(1u));
  EXPECT_FALSE(h.prefs.documents().contains(QStringLiteral("marlunevpn.help_center")));
  h.windDown();
}

// A device that has run before, signed in, with the long-lived service.
std::shared_ptr<ControlPlaneService> startSignedIn(Harness& h) {
  h.warm();
  h.secure.preload(kTokenKey, "account-token");
  // A stored device credential, together with the account token, makes this a signed-in device
  // that has registered before.
  h.secure.preload(QStringLiteral("marlunevpn.secure.registered_device_credential"), "device-cred");
  h.page.arrange([](ScenarioPage::Arrangement& s) { s.account.signedIn = true; });
  return h.startService();
}

// The backend no longer takes the stored session: the load goes on as a guest, and the
// controller says so at once (Settings must not offer "Sign out" to a guest), once.
TEST(AccountSessionTest, ASessionTheBackendRejectsShowsSignedOutAtOnceAndSaysSoOnce) {
  Harness h;
  const auto service = startSignedIn(h);
  // The first summary request is refused with a 401, and the second one succeeds.
  h.http.onSequence(kBase + "/access/summary",
                    {FakeReply::json(401, R"({"message":"Unauthenticated."})"),
                     FakeReply::json(200, R"({"data":{"regions":[]}})")});

  // The first refresh meets the 401 and drops to guest at once: the flag is cleared and the token
  // removed.
  h.drive(h.page.refreshBackendCatalog(service));
  EXPECT_FALSE(h.page.state().account.signedIn);
  EXPECT_FALSE(h.secure.entries().contains(kTokenKey));
  EXPECT_THAT(h.messages,
              ElementsAre("Your account session expired. MarluneVPN is back in guest mode."));

  h.drive(h.page.refreshBackendCatalog(service));
  // The second refresh succeeds, and no second expired-session message is added.
  EXPECT_THAT(h.messages.size(), Eq(1));
}

// Signed out with the backend out of reach: the guest is not shown the account's catalog.
TEST(AccountSessionTest, SignOutDropsTheAccountsStoredCatalog) {
  Harness h;
  const auto service = startSignedIn(h);
  h.answerSummary(R"({"data":{"plan":{"display_name":"premium"},"regions":[
      {"id":10,"slug":"de-fra","name":"Frankfurt","country_code":"de"}]}})");
  h.drive(h.page.refreshBackendCatalog(service));
  ASSERT_THAT(h.page.state().account.accessLabel, Eq("Premium plan"));

  // Logout and summary both fail. The sign-out is driven to its end, and its outcome is not
  // checked.
  h.http.on(kBase + "/auth/logout", FakeReply::failure());
  h.http.on(kBase + "/access/summary", FakeReply::failure());
  driveOnVirtualTimeError(h.time, h.page.handleSignOut());
  h.time.advance(10s);

  EXPECT_FALSE(h.page.state().account.signedIn);
  EXPECT_THAT(h.page.state().account.accessLabel, Not(Eq("Premium plan")));
  // Nothing is shown to the guest: the account's stored catalog was dropped and no new one
  // arrived.
  EXPECT_THAT(h.page.state().servers.servers, IsEmpty());
  h.windDown();
}

// A refresh begun before the sign-out answers after the guest's own refresh: the guest's
// catalog stays on show and stored, not the account's.
TEST(AccountSessionTest, ARefreshBegunBeforeTheSignOutThatAnswersLateIsDropped) {
  Harness h;
  const auto service = startSignedIn(h);
  h.http.on(kBase + "/auth/logout", FakeReply::json(200, "{}"));
  // The premium answer waits five seconds and the free one waits one, so the guest's refresh
  // answers first.
  h.http.onSequence(kBase + "/access/summary",
                    {FakeReply::json(200, R"({"data":{"plan":{"display_name":"premium"},"regions":[
                       {"id":10,"slug":"de-fra","name":"Frankfurt","country_code":"de"}]}})")
                         .after(5s),
                     FakeReply::json(200, R"({"data":{"plan":{"display_name":"free"},"regions":[
                       {"id":11,"slug":"nl-ams","name":"Amsterdam","country_code":"nl"}]}})")
                         .after(1s)});

  // Started while still signed in, and not driven until after the sign-out.
  auto beforeSignOut = h.page.refreshBackendCatalog(service);
  h.drive(h.page.handleSignOut());
  h.time.advance(10s);

  // The late premium answer makes the old refresh end with an error instead of being applied.
  EXPECT_NE(driveOnVirtualTimeError(h.time, std::move(beforeSignOut)), nullptr);
  EXPECT_FALSE(h.page.state().account.signedIn);
  EXPECT_THAT(h.page.state().account.accessLabel, Eq("Free plan"));
  ASSERT_THAT(h.page.state().servers.servers.size(), Eq(1u));
  // A backend region's profile id is "backend-region-" followed by its slug, so "nl-ams" gives
  // "backend-region-nl-ams".
  EXPECT_THAT(h.page.state().servers.servers[0].profile().id(), Eq("backend-region-nl-ams"));
  // Reading the store directly checks what was persisted, not only what is on show.
  ControlPlaneStore store(h.prefs, h.secure, h.time);
  const auto stored = runSync(store.accessSummary());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->at("plan").at("display_name"), "free");
  h.windDown();
}

// A refresh begun before a sign-out meets the backend's refusal of that session only after the
// user has signed in again: the new session stays, with its catalog stored and no "expired"
// message.
TEST(AccountSessionTest, TheOldSessionsRefusalAnsweringAfterTheNextSignInKeepsTheNewSession) {
  Harness h;
  const auto service = startSignedIn(h);
  h.http.on(kBase + "/auth/logout", FakeReply::json(200, "{}"));
  h.http.on(kBase + "/auth/login",
            FakeReply::json(200, R"({"data":{"token":"account-token-2","user":{"id":5}}})"));
  h.http.on(kBase + "/devices/register",
            FakeReply::json(200, R"({"device":{"id":7,"credential":{"token":"device-cred-2",
                                       "expires_at":"2099-01-01T00:00:00Z"}}})"));
  h.http.on(kBase + "/me", FakeReply::json(200, R"({"data":{"user":{"id":5}}})"));
  // In the order the test expects them: the late 401 answers the refresh begun before the
  // sign-out, the free answer goes to the guest's refresh, and the premium answer goes to the
  // refresh after the new sign-in.
  h.http.onSequence(kBase + "/access/summary",
                    {FakeReply::json(401, R"({"message":"Unauthenticated."})").after(5s),
                     FakeReply::json(200, R"({"data":{"plan":{"display_name":"free"},"regions":[
                       {"id":11,"slug":"nl-ams","name":"Amsterdam","country_code":"nl"}]}})"),
                     FakeReply::json(200, R"({"data":{"plan":{"display_name":"premium"},"regions":[
                       {"id":10,"slug":"de-fra","name":"Frankfurt","country_code":"de"}]}})")});

  auto beforeSignOut = h.page.refreshBackendCatalog(service);
  h.drive(h.page.handleSignOut());
  // The login returns no error text and stores the new account token.
  EXPECT_EQ(h.drive(h.page.handleAuthSubmission(AuthSubmission(
                AuthMode::login, QStringLiteral("ann@example.com"), QStringLiteral("secret"), {}))),
            std::nullopt);
  h.time.advance(10s);

  // The late 401 ends the old refresh with an error, but it does not sign the new session out.
  EXPECT_NE(driveOnVirtualTimeError(h.time, std::move(beforeSignOut)), nullptr);
  EXPECT_TRUE(h.page.state().account.signedIn);
  EXPECT_THAT(h.messages,
              Not(Contains("Your account session expired. MarluneVPN is back in guest mode.")));
  ASSERT_TRUE(h.secure.entries().contains(kTokenKey));
  EXPECT_THAT(h.secure.entries().at(kTokenKey), Eq("account-token-2"));
  ControlPlaneStore store(h.prefs, h.secure, h.time);
  const auto stored = runSync(store.accessSummary());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->at("plan").at("display_name"), "premium");
  h.windDown();
}

TEST_F(AccountTest, IssueReportsCarryTheLogInUtcAndTheAnswerId) {
  // The sink writes a warn line straight into the log that the report will carry.
  h.page.logSink()(QStringLiteral("warn"), QStringLiteral("Disk almost full"));
  // The first report's answer has an empty id, and the second's has "R-7".
  h.http.onSequence(kBase + "/issue-reports", {FakeReply::json(201, R"({"data":{"id":""}})"),
                                               FakeReply::json(201, R"({"data":{"id":"R-7"}})")});
  const HelpIssueReportSubmission form(QStringLiteral("me@example.com"), QStringLiteral("Slow"),
                                       QStringLiteral("Pages load slowly."),
                                       QStringLiteral("performance"), QStringLiteral("low"));
  const auto first = h.drive(h.page.handleIssueReport(form));
  // With an empty id, the confirmation carries no " ID:" suffix.
  EXPECT_THAT(first,
              Eq(HelpIssueReportResult(true, "Report sent. Support can contact you by email.")));
  const auto second = h.drive(h.page.handleIssueReport(form));
  EXPECT_THAT(second, Eq(HelpIssueReportResult(
                          true, "Report sent. Support can contact you by email. ID: R-7")));
  EXPECT_THAT(h.logLines(), Contains("info: Issue report submitted: R-7."));

  // This is the first of the two report requests, since requestTo returns the first match.
  const auto request = requestTo("/issue-reports");
  ASSERT_TRUE(request.has_value());
  const Json body = bodyOf(*request);
  // Each log line starts with a bracketed UTC timestamp ending in Z, followed by the level in
  // upper case.
  EXPECT_THAT(body.value("logs", std::string()),
              ::testing::StartsWith("[2026-01-01T00:00:00.000Z][WARN] Disk almost full"));
  const Json& metadata = body["metadata"];
  EXPECT_THAT(metadata.value("screen", std::string()), Eq("dashboard"));
  EXPECT_THAT(metadata.value("connection_state", std::string()), Eq("disconnected"));
  EXPECT_THAT(metadata.value("selected_protocol_key", std::string()), Eq("auto"));
  // No server has been chosen, so server_id is left out entirely rather than sent empty.
  EXPECT_FALSE(metadata.contains("server_id"));
  // The stored guest credential identifies the device.
  EXPECT_TRUE(platform::headerValue(request->headers, "X-Device-Credential").has_value());
}

TEST_F(AccountTest, AnIssueReportWithoutAnyIdentitySendsNoIdentityHeaders) {
  // With the guest token removed and no account token, the request can carry no identity at all.
  h.secure.remove(kGuestKey);
  h.http.on(kBase + "/issue-reports", FakeReply::json(201, R"({"data":{"id":"R-8"}})"));
  const auto result = h.drive(h.page.handleIssueReport(HelpIssueReportSubmission(
      "me@example.com", "Slow", "Pages load slowly.", "performance", "low")));
  EXPECT_TRUE(result.success());
  const auto request = requestTo("/issue-reports");
  ASSERT_TRUE(request.has_value());
  EXPECT_FALSE(platform::headerValue(request->headers, "Authorization").has_value());
  EXPECT_FALSE(platform::headerValue(request->headers, "X-Device-Credential").has_value());
}

TEST_F(AccountTest, AFailedIssueReportReturnsTheFriendlyText) {
  h.http.on(kBase + "/issue-reports",
            FakeReply::json(422, R"({"message":"Describe the problem."})"));
  const auto result = h.drive(h.page.handleIssueReport(
      HelpIssueReportSubmission("me@example.com", "Slow", "", "performance", "low")));
  EXPECT_THAT(result, Eq(HelpIssueReportResult(false, "Describe the problem.")));
  // The failure is logged at error level with the same friendly text the screen gets.
  EXPECT_THAT(h.logLines(), Contains("error: Issue report failed: Describe the problem."));
}

}  // namespace

namespace {

TEST(AccountActionRulesTest, DeviceNameAndReportLogText) {
  // The name is trimmed. A blank name falls back to the word "device", which is why it appears
  // twice.
  EXPECT_THAT(home::accountDeviceName(QStringLiteral(" windows ")), Eq("Marlune windows device"));
  EXPECT_THAT(home::accountDeviceName(QStringLiteral("  ")), Eq("Marlune device device"));
  // The local time is one hour ahead of UTC here, so 13:05:09.042 is written as 12:05:09.042Z.
  const QDateTime noonInBerlin(QDate(2026, 3, 1), QTime(13, 5, 9, 42),
                               QTimeZone(QByteArrayLiteral("Europe/Berlin")));
  const std::vector<VpnLogEntry> entries = {
      VpnLogEntry(QStringLiteral("info"), QStringLiteral("first"), noonInBerlin),
      VpnLogEntry(QStringLiteral("error"), QStringLiteral("second"), noonInBerlin.addSecs(1)),
  };
  // Entries are joined by a line feed, with none after the last one.
  EXPECT_THAT(
      home::issueReportLogText(entries),
      Eq("[2026-03-01T12:05:09.042Z][INFO] first\n[2026-03-01T12:05:10.042Z][ERROR] second"));
  // An empty entry list gives an empty text.
  EXPECT_THAT(home::issueReportLogText({}), Eq(""));
}

TEST_F(AccountTest, SignOutResetsTheAccountStateBeforeRaisingTheStoresError) {
  // A tunnel the engine runs, adopted at start-up and up for a while.
  h.storeImported({controller_harness::importedProfile()});
  h.engineAlreadyConnected(controller_harness::importedProfile());
  h.start();
  // After 42 seconds, sessionSeconds has a known lower bound to compare against.
  h.time.advance(42s);
  h.page.arrange([](ScenarioPage::Arrangement& s) { s.account.signedIn = true; });
  // A snapshot of the connection, to show that the sign-out leaves it untouched.
  const HomeState::Connection before = h.page.state().connection;
  ASSERT_THAT(before.connectionState, Eq(S::connected));
  ASSERT_THAT(before.sessionSeconds, testing::Ge(42));
  // Every secure-storage call now fails with this message.
  h.secure.failWith(QStringLiteral("The keyring is locked."));
  const auto error = driveOnVirtualTimeError(h.time, h.page.handleSignOut());
  h.secure.failWith(std::nullopt);
  // The store's error still comes out of handleSignOut, but only after the account state has been
  // reset.
  EXPECT_NE(error, nullptr);
  EXPECT_FALSE(h.page.state().account.signedIn);
  EXPECT_TRUE(h.page.state().panels.authPanelHidden);
  // The tunnel keeps running, so the connection is left as it was.
  EXPECT_THAT(h.page.state().connection.sessionSeconds, testing::Ge(before.sessionSeconds));
  EXPECT_THAT(h.page.state().connection.connectedAt, Eq(before.connectedAt));
  EXPECT_THAT(h.page.state().connection.connectionState, Eq(S::connected));
  // The user's wish for a tunnel survives the sign-out, so it is not cleared along with the
  // account.
  EXPECT_TRUE(h.page.state().connection.userWantsTunnel);
}

}  // namespace
