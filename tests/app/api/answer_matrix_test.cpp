// Every backend endpoint of the client against every kind of answer that is not one, each on a
// primary of its own that answers its path badly, with a second base URL that answers well. Per
// cell: success or failure as the caller sees it, what is stored, wiped or kept, whether the
// second base URL was asked, and how often each was. The expected verdict on an HTTP answer is
// the endpoint's own success rule, the one its reader applies.
#include <gtest/gtest.h>

#include <QUrl>
#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <vector>

#include "app/api/account/account_client.h"
#include "app/api/account/account_service.h"
#include "app/api/account/account_store.h"
#include "app/api/account/device_client.h"
#include "app/api/control_plane/client.h"
#include "app/api/control_plane/store.h"
#include "app/api/help_center/help_center_client.h"
#include "app/api/issue_reports/issue_report_client.h"
#include "app/api/marlune_answer_rule.h"
#include "app/api/marlune_api_client.h"
#include "common/json.h"
#include "platform/clock.h"
#include "platform/http_transport.h"
#include "platform/system_info.h"
#include "support/client_metadata.h"
#include "support/hostile_http_server.h"
#include "support/inline_worker.h"
#include "support/memory_stores.h"
#include "support/run_sync.h"
#include "support/virtual_time.h"
#include "support/fixed_system_info.h"

using testing_support::BadAnswer;
using testing_support::HostileHttpServer;
using namespace std::chrono_literals;

namespace {

// Real timers that run this many times faster than asked: the clients keep their own time-outs
// (15 s for a request, the help center's whole download) and a cell that waits one out still
// ends in well under a second. Only those cells run on them: the others end on their own, and a
// loaded machine must not turn their answers into time-outs.
class FastTimers final : public platform::Timers {
 public:
  // A factor of 20 turns the clients' 15 s request time-out into 750 ms of real time, so a cell
  // that waits one out still ends quickly.
  static constexpr int kFactor = 20;
  platform::TimerHandle singleShot(std::chrono::milliseconds delay,
                                   std::function<void()> fn) override {
    // Integer division of the milliseconds: any delay under 20 ms becomes 0, and 15000 ms becomes
    // 750 ms.
    return real_.singleShot(delay / kFactor, std::move(fn));
  }
  platform::TimerHandle periodic(std::chrono::milliseconds interval,
                                 std::function<void()> fn) override {
    return real_.periodic(interval / kFactor, std::move(fn));
  }

 private:
  // The Qt timers do the actual waiting; this class only shortens what it hands them.
  platform::QtTimers real_;
};

// The largest answer the cells' API clients take.
constexpr qint64 kCap = 64 * 1024;

// The keys the stores are preloaded under by signedIn and looked up by the checkStores functions;
// a cell's verdict on what was stored, wiped or kept reads only these keys.
const QString kMatrixAuthToken = QStringLiteral("marlunevpn.secure.auth_token");
const QString kDeviceCredential = QStringLiteral("marlunevpn.secure.registered_device_credential");
const QString kMatrixGuestToken = QStringLiteral("marlunevpn.secure.guest_token");
const QString kMatrixUser = QStringLiteral("marlunevpn.account.user");

// Good answers served on both servers: the Cell constructor puts the device and account-record
// answers on every server, so only the endpoint's own path carries the bad answer.
const QByteArray kSessionAnswer = R"({"data":{"token":"account-token","user":{"id":5}}})";
const QByteArray kMatrixDeviceAnswer = R"({"device":{"id":7,"credential":{"token":"device-token"}}})";
const QByteArray kMatrixMeAnswer = R"({"data":{"user":{"id":5,"email":"ann@example.com"}}})";

// Declared ahead because Endpoint's call and checkStores take a Cell& before Cell is defined.
struct Cell;

// One backend call: the path it hits, the rule its reader applies, and four flags that expected()
// combines into the predicted verdict and request counts.
struct Endpoint {
  const char* name;
  std::string path;  // as the server sees it
  // The same rule object the endpoint's reader uses, so the matrix's expected verdict on an HTTP
  // answer cannot drift from the real one.
  const MarluneAnswerRule* rule;
  // May move on to the next base URL after a time-out or a transport error.
  bool retryable;
  // Asks the list of base URLs (not a pinned one, not the help center's one host).
  bool failsOver;
  // Goes over a connection of its own, which cannot have gone stale.
  bool freshConnection;
  // The caller never sees a failure (signing out works offline).
  bool neverFails;
  // The good body comes first and is what the well-answering paths serve; the last member is a
  // size, kCap plus 16 KiB for the API clients and one byte past the compiled limit for the help
  // center.
  HostileHttpServer::Bodies bodies;
  // Runs the endpoint through its client on the given cell; a failure surfaces as an exception
  // from the task, which the driver records in the cell's outcome.
  std::function<QCoro::Task<>(Cell&)> call;
  // What the cell's outcome left in the stores.
  std::function<void(Cell&, bool succeeded)> checkStores = [](Cell&, bool) {};
};

// One endpoint against one kind of answer, on servers and stores of its own.
struct Cell {
  // The primary answers the endpoint's path with the bad kind; the second server starts with an
  // empty path and no bodies and only gets good answers in the loop below.
  Cell(const Endpoint& e, BadAnswer k, platform::HttpTransport& http, platform::Timers& t)
      : endpoint(e),
        kind(k),
        primary(e.path, k, e.bodies),
        second(std::string(), BadAnswer::empty200, {}),
        timers(t),
        transport(http),
        controlPlaneStore(preferences, secure, clock),
        accounts(secure, preferences),
        api(MarluneApiConfig(QUrl(primaryBase()), {QUrl(secondBase())}), {}, testMetadata(), http,
            kCap) {
    // Both servers answer the device, account-record and endpoint paths well; what the primary
    // makes of the endpoint's path under its bad kind is the server's own logic.
    for (HostileHttpServer* server : {&primary, &second}) {
      server->answer("/api/v1/devices/register", kMatrixDeviceAnswer);
      server->answer("/api/v1/me", kMatrixMeAnswer);
      server->answer(e.path, e.bodies.good);
    }
  }

  QString primaryBase() const {
    // Only the silent kind gives the primary an https origin, and expected() counts no request to
    // its path for that kind.
    return primary.origin(kind == BadAnswer::silent ? "https" : "http") + QStringLiteral("/api/v1");
  }
  QString secondBase() const { return second.origin() + QStringLiteral("/api/v1"); }
  // A new client on each call, built over this cell's own api, clock and system info, so no cell
  // shares them with another.
  ControlPlaneClient controlPlane() {
    return ControlPlaneClient(api, testMetadata(), clock, systemInfo);
  }
  // Built over the cell's control-plane store and account store, which read and write the same
  // memory stores that checkStores inspects.
  AccountService accountService() {
    return AccountService(api, controlPlaneStore, accounts, clock, systemInfo);
  }
  // True when the secure store has any entry under the key, whatever its value.
  bool holds(const QString& key) const { return secure.entries().count(key) > 0; }

  // Refers into the static list from allEndpoints, which outlives every cell.
  const Endpoint& endpoint;
  BadAnswer kind;
  // Declaration order matters: members are built in this order, so both servers exist before api
  // reads primaryBase() and secondBase(), and the memory stores and clock exist before
  // controlPlaneStore and accounts take them.
  HostileHttpServer primary;
  HostileHttpServer second;
  platform::Timers& timers;
  platform::HttpTransport& transport;
  testing_support::VirtualTime clock;
  testing_support::InlineWorker worker;
  testing_support::BerlinSystemInfo systemInfo;
  testing_support::MemoryPreferencesStore preferences;
  testing_support::MemorySecureStore secure;
  ControlPlaneStore controlPlaneStore;
  AccountStore accounts;
  MarluneApiClient api;
  // Shared with the driver, which marks it done and keeps any exception when the call's task ends.
  std::shared_ptr<testing_support::RunSyncState<void>> outcome;
};

// An identity whose first part is empty and whose second is the guest credential that signedIn
// also stores.
MarluneApiIdentity guest() { return MarluneApiIdentity(std::nullopt, QStringLiteral("guest-1")); }

// A signed-in device: the account's records and the guest credential under them.
void signedIn(Cell& c) {
  // Preloaded before the call, so sign-out and deletion have records to wipe or keep, and
  // checkStores can tell which happened.
  c.secure.preload(kMatrixAuthToken, QStringLiteral("account-token"));
  c.secure.preload(kDeviceCredential, QStringLiteral("device-token"));
  c.secure.preload(kMatrixGuestToken, QStringLiteral("guest-1"));
  c.preferences.preload(kMatrixUser, Json{{"id", 5}});
}

// Makes a Task<Json> into a Task<> so every call fits the one function type; the value is dropped,
// but an exception still passes through the co_await.
QCoro::Task<> discard(QCoro::Task<Json> task) { co_await std::move(task); }

// Each entry's four flags come in the order retryable, failsOver, freshConnection, neverFails.
std::vector<Endpoint> endpoints() {
  using R = HostileHttpServer::Bodies;
  // 80 KiB, which is 16 KiB more than the API clients take.
  const qint64 pastCap = kCap + 16 * 1024;
  // The connection the node preparation is asked for; the node-preparation call captures it by
  // value.
  const Json prepareAsked = Json::parse(
      R"({"data":{"connection":{"strategy":"node_prepare_then_connect",
          "node_prepare_url":"/nodes/prepare","authorization_token":"node-token"}}})");
  // The order of this list fixes each endpoint's test index; the test names come from the endpoint
  // names.
  return {
      {"bootstrap configuration", "/api/v1/client/bootstrap-config",
       &ControlPlaneClient::kBootstrapConfigAnswer, true, true, false, false,
       R{R"({"data":{"api":{"base_urls":["https://api.example.com/api/v1"]}}})",
         R"({"status":"ok"})", R"({"data":{"api":"https://api.example.com/api/v1"}})", pastCap},
       [](Cell& c) { return discard(c.controlPlane().bootstrapConfig()); }},
      {"guest bootstrap", "/api/v1/guest/bootstrap", &ControlPlaneClient::kGuestBootstrapAnswer,
       true, true, false, false,
       R{R"({"data":{"credential":{"token":"guest-1"}}})", R"({"status":"ok"})",
         R"({"data":{"credential":"guest-1"}})", pastCap},
       [](Cell& c) -> QCoro::Task<> {
         // The bootstrap result is not kept; only success or failure counts here.
         co_await c.controlPlane().bootstrapGuest(QStringLiteral("mrl-1"));
       }},
      {"device registration", "/api/v1/devices/register", &DeviceClient::kRegistrationAnswer, false,
       true, true, false,
       R{kMatrixDeviceAnswer, R"({"status":"ok"})",
         R"({"device":{"credential":{"token":["device-token"]}}})", pastCap},
       [](Cell& c) -> QCoro::Task<> {
         // Built directly on the cell's api with a fixed account token, so no sign-in is needed
         // first.
         co_await DeviceClient(c.api, c.systemInfo)
             .registerDevice(QStringLiteral("account-token"), QStringLiteral("mrl-1"),
                             QStringLiteral("Desk"));
       }},
      {"sign-in", "/api/v1/auth/login", &AccountClient::kSignInAnswer, false, true, true, false,
       R{kSessionAnswer, R"({"message":"Unauthenticated."})",
         R"({"data":{"token":{"value":"account-token"}}})", pastCap},
       [](Cell& c) -> QCoro::Task<> {
         // Sign-in stores the account token only when the answer is taken, so the check expects it
         // exactly when the call succeeded.
         co_await c.accountService().login(QStringLiteral("Desk"),
                                           QStringLiteral("ann@example.com"), QStringLiteral("pw"));
       },
       [](Cell& c, bool succeeded) { EXPECT_EQ(c.holds(kMatrixAuthToken), succeeded); }},
      {"registration", "/api/v1/auth/register", &AccountClient::kRegistrationAnswer, true, true,
       false, false,
       R{kSessionAnswer, R"({"status":"ok"})", R"({"data":{"token":["account-token"]}})", pastCap},
       [](Cell& c) -> QCoro::Task<> {
         co_await c.accountService().registerAccount(QStringLiteral("Desk"),
                                                     QStringLiteral("ann@example.com"),
                                                     QStringLiteral("Ann"), QStringLiteral("pw"));
       },
       [](Cell& c, bool succeeded) { EXPECT_EQ(c.holds(kMatrixAuthToken), succeeded); }},
      {"sign-out", "/api/v1/auth/logout", &AccountClient::kLogoutAnswer, false, true, true, true,
       R{R"({"message":"Signed out."})", R"({"status":"ok"})", R"({"data":[]})", pastCap},
       [](Cell& c) -> QCoro::Task<> {
         // The device must look signed in first, so there is an account token for the sign-out to
         // remove.
         signedIn(c);
         co_await c.accountService().logout();
       },
       [](Cell& c, bool) {
         // Whatever the answer, the account token is gone and the guest credential stays, which is
         // why this endpoint never fails.
         EXPECT_FALSE(c.holds(kMatrixAuthToken));
         EXPECT_TRUE(c.holds(kMatrixGuestToken));
       }},
      {"account record", "/api/v1/me", &AccountClient::kMeAnswer, true, true, false, false,
       R{kMatrixMeAnswer, R"({"status":"ok"})", R"({"data":{"user":"ann"}})", pastCap},
       [](Cell& c) {
         // Reads the record with a fixed token and stores nothing, so this endpoint keeps the
         // default store check.
         return discard(
             AccountClient(c.api, c.clock, c.systemInfo).me(QStringLiteral("account-token")));
       }},
      {"account deletion", "/api/v1/me", &AccountClient::kDeleteAnswer, false, true, true, false,
       R{R"({"message":"Account deleted."})", R"({"status":"ok"})", R"({"data":"deleted"})",
         pastCap},
       [](Cell& c) -> QCoro::Task<> {
         // Loads every record first, so the check can see whether deletion wiped all of them or
         // none.
         signedIn(c);
         co_await c.accountService().deleteAccount(QStringLiteral("pw"), std::nullopt);
       },
       [](Cell& c, bool succeeded) {
         // Every record goes with the account, and stays when it was not deleted.
         EXPECT_EQ(c.holds(kMatrixAuthToken), !succeeded);
         // The device credential and guest credential must follow the account token: wiped
         // together on success, all kept on failure.
         EXPECT_EQ(c.holds(kDeviceCredential), !succeeded);
         EXPECT_EQ(c.holds(kMatrixGuestToken), !succeeded);
         // The user record sits in preferences, not the secure store, and follows the same rule.
         EXPECT_EQ(c.preferences.contains(kMatrixUser), !succeeded);
       }},
      {"access summary", "/api/v1/access/summary", &ControlPlaneClient::kAccessSummaryAnswer, true,
       true, false, false,
       R{R"({"data":{"servers":[{"id":7,"slug":"de-fra-1"}],"protocols":[{"id":1}]}})",
         R"({"data":{"message":"Back soon."}})",
         R"({"data":{"servers":{"id":7},"protocols":"wireguard"}})", pastCap},
       [](Cell& c) { return discard(c.controlPlane().accessSummary(guest())); }},
      {"connection profile", "/api/v1/connection-profiles", &ControlPlaneClient::kIssueAnswer, true,
       true, false, false,
       R{R"({"data":{"profile_id":"p1","client_config":"[Interface]\nPrivateKey = x\n"}})",
         R"({"data":{"profile_id":"p1"}})", R"({"data":{"profile_id":"p1","client_config":12}})",
         pastCap},
       [](Cell& c) {
         // Empty objects for the last two arguments keep the request to its region alone.
         return discard(c.controlPlane().issueProfile(guest(), Json{{"region_slug", "de"}},
                                                      Json::object(), Json::object()));
       }},
      {"node preparation", "/api/v1/nodes/prepare", &ControlPlaneClient::kNodePrepareAnswer, false,
       true, true, false,
       R{R"({"data":{"client_address":"10.7.0.2/32"}})", R"({"status":"ok"})",
         R"({"data":"prepared"})", pastCap},
       [prepareAsked](Cell& c) {
         // The preparation is asked through the prepared connection, and the client key is passed
         // alongside.
         return discard(c.controlPlane().prepareNode(prepareAsked, QStringLiteral("client-key")));
       }},
      {"session event", "/api/v1/connection-sessions/p1/events", &ControlPlaneClient::kEventAnswer,
       false, true, true, false,
       R{R"({"data":{"id":1}})", R"({"status":"ok"})", R"({"data":[]})", pastCap},
       [](Cell& c) {
         // Needs no discard, since this task already has the type that call wants.
         return c.controlPlane().event(guest(), QStringLiteral("p1"), QStringLiteral("connected"),
                                       std::nullopt, std::nullopt, Json::object());
       }},
      {"visitor check", "/api/v1/network/visitor", &ControlPlaneClient::kVisitorAnswer, true, false,
       true, false,
       R{R"({"data":{"is_behind_marlune":true,"visitor_ip":"203.0.113.5"}})",
         R"({"data":{"visitor_ip":"203.0.113.5"}})", R"({"data":{"is_behind_marlune":"true"}})",
         pastCap},
       [](Cell& c) { return discard(c.controlPlane().visitor(QUrl(c.primaryBase()), guest())); }},
      {"help center", "/help-center/mobile-help-center.en.json", &HelpCenterClient::kContentAnswer,
       false, false, false, false,
       R{R"({"categories":[{"id":"start","title":"Start"}],"articles":[]})", R"({"status":"ok"})",
         R"({"categories":"all","articles":{}})",
         MarluneApiBuildSettings::compiled().maxAnswerBytes + 1},
       [](Cell& c) -> QCoro::Task<> {
         // Goes straight over the cell's transport, timers and worker rather than api, so a
         // waiting cell's fast timers also shorten the download's own time-out; its URL uses the
         // same https-for-silent rule as primaryBase().
         HelpCenterClient client(
             testMetadata(), c.transport, c.timers, c.worker,
             HelpCenterStore(c.preferences, c.clock),
             QUrl(c.primary.origin(c.kind == BadAnswer::silent ? "https" : "http") +
                  QStringLiteral("/help-center/mobile-help-center.en.json")));
         // Only the outcome counts; its check looks for any document left in preferences.
         co_await client.load();
       },
       [](Cell& c, bool succeeded) { EXPECT_EQ(!c.preferences.documents().isEmpty(), succeeded); }},
      {"issue report", "/api/v1/issue-reports", &IssueReportClient::kReportAnswer, true, true,
       false, false,
       R{R"({"data":{"id":"r-1"}})", R"({"data":null})", R"({"data":{"id":["r-1"]}})", pastCap},
       [](Cell& c) -> QCoro::Task<> {
         // Only an email and a description are filled in; every other field of the submission
         // keeps its default.
         IssueReportClient::Submission report;
         report.email = QStringLiteral("ann@example.com");
         report.description = QStringLiteral("It does not connect.");
         // Built on the cell's api and clock, so the report goes through the same base URL list as
         // the other API clients.
         co_await IssueReportClient(c.api, c.clock).submit(report);
       }},
  };
}

// Built once on first use; the parameter range, the name generator and every test read the same
// vector, so cell references into it stay valid.
const std::vector<Endpoint>& allEndpoints() {
  static const std::vector<Endpoint> all = endpoints();
  return all;
}

// failsInTransport treats a kind as a transport failure by its place in BadAnswer, from cutShort
// on; every kind before that is a complete HTTP answer judged by the endpoint's rule.
constexpr BadAnswer kKinds[] = {
    BadAnswer::moved301,
    BadAnswer::found302,
    BadAnswer::temporaryRedirect307,
    BadAnswer::permanentRedirect308,
    BadAnswer::noContent204,
    BadAnswer::empty200,
    BadAnswer::html200,
    BadAnswer::jsonNull,
    BadAnswer::emptyList,
    BadAnswer::withoutMembers,
    BadAnswer::wrongTypes,
    BadAnswer::cutShort,
    BadAnswer::pastCap,
    BadAnswer::resetAfterHead,
    BadAnswer::endlessHead,
    BadAnswer::closeOnRequest,
    BadAnswer::silent,
};

// Kinds that are no HTTP answer at all: the request fails in the transport.
bool failsInTransport(BadAnswer kind) { return kind >= BadAnswer::cutShort; }

// The caller's verdict, and how many requests each server's endpoint path should have counted.
struct Expected {
  bool succeeds;
  int primaryRequests;
  int secondRequests;
};

// For example, bootstrap configuration under closeOnRequest (retryable, fails over, pooled
// connection) gives success with 2 primary and 1 second request, while sign-in under the same kind
// gives failure with 1 and 0.
Expected expected(const Endpoint& e, BadAnswer kind) {
  // With the silent kind the primary's path counts nothing, and only a request that fails over
  // reaches the second server.
  if (kind == BadAnswer::silent) {
    // Nothing of the request left: any request may move on.
    return {e.failsOver || e.neverFails, 0, e.failsOver ? 1 : 0};
  }
  if (!failsInTransport(kind)) {
    // The status and body the primary sends for this kind, judged by the endpoint's own rule; such
    // an answer never moves on to the second server.
    const auto answer = HostileHttpServer::parts(kind, e.bodies);
    const bool taken = e.rule->accepts(answer.status, QString::fromUtf8(answer.body));
    return {taken || e.neverFails, 1, 0};
  }
  // A transport failure moves on only when the request may be retried and asks the list of base
  // URLs; the visitor check is retryable but pinned, so it stays at 1 and 0.
  const bool movesOn = e.retryable && e.failsOver;
  // A request that may run twice is sent once more on a connection of its own when its
  // connection closed before any answer: a pooled one may have gone stale.
  const int sent =
      kind == BadAnswer::closeOnRequest && e.retryable && !e.freshConnection && e.failsOver ? 2 : 1;
  return {movesOn || e.neverFails, sent, movesOn ? 1 : 0};
}

// The parameter is an index into allEndpoints().
class AnswerMatrixTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(AnswerMatrixTest, EveryBadAnswerIsAFailureAndOnlyARequestThatMayMoveOnMovesOn) {
  const Endpoint& endpoint = allEndpoints()[GetParam()];
  // Two transports: one over FastTimers for the cells that wait out a time-out, one over real
  // timers so the other cells never time out on a loaded machine.
  FastTimers fastTimers;
  platform::QtTimers timers;
  platform::QtHttpTransport fastHttp(fastTimers);
  platform::QtHttpTransport http(timers);
  // Held by pointer so each cell keeps its address while its call runs against it, even as the
  // vector grows.
  std::vector<std::unique_ptr<Cell>> cells;
  // All kinds at once: the cells that wait out a time-out wait together.
  for (BadAnswer kind : kKinds) {
    // endlessHead and silent send no answer at all, so only a time-out ends those cells.
    const bool waitsOut = kind == BadAnswer::endlessHead || kind == BadAnswer::silent;
    auto& cell = *cells.emplace_back(
        std::make_unique<Cell>(endpoint, kind, waitsOut ? fastHttp : http,
                               waitsOut ? static_cast<platform::Timers&>(fastTimers) : timers));
    ASSERT_TRUE(cell.primary.listening() && cell.second.listening());
    // The driver starts the call; when it ends, the driver fills this outcome.
    cell.outcome = std::make_shared<testing_support::RunSyncState<void>>();
    testing_support::runSyncDriver(endpoint.call(cell), cell.outcome);
  }
  // Waits up to 20 s for all 17 cells to finish; a cell still running fails the test here.
  ASSERT_TRUE(testing_support::spinUntil(
      [&] {
        return std::all_of(cells.begin(), cells.end(),
                           [](const auto& c) { return c->outcome->done; });
      },
      20s));

  for (const auto& cell : cells) {
    // Each failure names the endpoint and the kind of bad answer.
    SCOPED_TRACE(std::string(endpoint.name) + " answered with " + name(cell->kind));
    const Expected want = expected(endpoint, cell->kind);
    std::string error;
    // Turns the stored exception back into its message, so a wrong verdict shows why the call
    // failed.
    if (cell->outcome->error) {
      try {
        std::rethrow_exception(cell->outcome->error);
      } catch (const std::exception& e) {
        error = e.what();
      }
    }
    // No exception means the caller saw success.
    EXPECT_EQ(!cell->outcome->error, want.succeeds) << error;
    EXPECT_EQ(cell->primary.requestsTo(endpoint.path), want.primaryRequests);
    EXPECT_EQ(cell->second.requestsTo(endpoint.path), want.secondRequests);
    // The stores are checked against the verdict the caller actually saw, not the expected one, so
    // a wrong verdict is not counted twice.
    endpoint.checkStores(*cell, !cell->outcome->error);
  }
}

// Keeps only letters and digits of each name, so "sign-in" becomes "signin" and "bootstrap
// configuration" becomes "bootstrapconfiguration".
INSTANTIATE_TEST_SUITE_P(Endpoints, AnswerMatrixTest,
                         ::testing::Range<std::size_t>(0, allEndpoints().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           std::string out;
                           for (char ch : std::string(allEndpoints()[info.param].name)) {
                             if (std::isalnum(static_cast<unsigned char>(ch))) out += ch;
                           }
                           return out;
                         });

// The rule the matrix reads is the one that decides: a few verdicts stated outright.
TEST(AnswerRuleTest, AStatusOutsideSuccessOrABodyOfAnotherKindIsNoSuccess) {
  // One rule, a status and body, and whether that rule takes them.
  struct Case {
    const MarluneAnswerRule* rule;
    int status;
    const char* body;
    bool accepted;
  };
  // Covers empty bodies on 204 and 201, redirect statuses with good bodies, and bodies of the
  // wrong shape on 200.
  const Case cases[] = {
      {&AccountClient::kDeleteAnswer, 204, "", true},
      {&AccountClient::kDeleteAnswer, 200, R"({"message":"Account deleted."})", true},
      {&AccountClient::kDeleteAnswer, 307, R"({"message":"Account deleted."})", false},
      {&AccountClient::kDeleteAnswer, 200, "<html></html>", false},
      {&AccountClient::kSignInAnswer, 200, R"({"data":{"token":"t"}})", true},
      {&AccountClient::kSignInAnswer, 302, R"({"data":{"token":"t"}})", false},
      {&AccountClient::kSignInAnswer, 200, R"({"data":{"token":"  "}})", false},
      {&IssueReportClient::kReportAnswer, 201, "", true},
      {&IssueReportClient::kReportAnswer, 200, R"({"status":"received"})", true},
      {&IssueReportClient::kReportAnswer, 200, R"({"data":null})", false},
      {&IssueReportClient::kReportAnswer, 200, "[1,2,3]", false},
      {&ControlPlaneClient::kAccessSummaryAnswer, 200, R"({"data":{"regions":[]}})", true},
      {&ControlPlaneClient::kAccessSummaryAnswer, 200, R"({"error":"maintenance"})", false},
      {&ControlPlaneClient::kAccessSummaryAnswer, 200, R"({"data":{"servers":[],"regions":7}})",
       false},
      // The help center's and the visitor check's readers default every member: any object.
      {&HelpCenterClient::kContentAnswer, 200, R"({"support":{}})", true},
      {&HelpCenterClient::kContentAnswer, 200, R"({"categories":"all"})", true},
      {&HelpCenterClient::kContentAnswer, 200, "[]", false},
      {&ControlPlaneClient::kVisitorAnswer, 200, R"({"data":{"is_behind_marlune":"true"}})", true},
      {&ControlPlaneClient::kVisitorAnswer, 200, R"({"data":{"visitor_ip":"203.0.113.5"}})", true},
      {&ControlPlaneClient::kVisitorAnswer, 200, "null", false},
      // The catalog's readers take a list bare or in an object's "data", and the summary in
      // "data" only when that is an object.
      {&ControlPlaneClient::kAccessSummaryAnswer, 200, R"({"data":{"servers":{"data":[{"id":7}]}}})",
       true},
      {&ControlPlaneClient::kAccessSummaryAnswer, 200, R"({"data":null,"servers":[{"id":7}]})",
       true},
      {&ControlPlaneClient::kAccessSummaryAnswer, 200, R"({"data":{"servers":{"id":7}}})", false},
      {&ControlPlaneClient::kEventAnswer, 202, "accepted", true},
      {&ControlPlaneClient::kEventAnswer, 301, "", false},
  };
  for (const Case& c : cases) {
    // The rule's refusal text, the status and the body name each case in a failure.
    SCOPED_TRACE(std::string(c.rule->refusal) + " " + std::to_string(c.status) + " " + c.body);
    EXPECT_EQ(c.rule->accepts(c.status, QString::fromUtf8(c.body)), c.accepted);
    // An answer with an empty URL, enough for the rule's reader.
    const MarluneApiResponse response(c.status, QString::fromUtf8(c.body), QUrl());
    // read must agree with accepts: a taken answer reads without throwing, and a refused one
    // throws FormatError.
    if (c.accepted) {
      EXPECT_NO_THROW(c.rule->read(response));
    } else {
      EXPECT_THROW(c.rule->read(response), FormatError);
    }
  }
}

}  // namespace
