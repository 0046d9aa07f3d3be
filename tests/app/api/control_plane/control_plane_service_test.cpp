// The control-plane service as scenarios on virtual time over a scripted transport and in-memory
// stores: each asserts the requests made, in order, and the service's log lines. Start-up roads,
// credential recovery, the bootstrap-configuration refresh, issuing and the visitor check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/api/control_plane/service.h"
#include "app/api/control_plane/store.h"
#include "app/api/marlune_api_response.h"
#include "common/json.h"
#include "common/time_text.h"
#include "platform/http_transport.h"
#include "platform/system_info.h"
#include "support/client_metadata.h"
#include "support/inline_worker.h"
#include "support/fake_http_transport.h"
#include "support/memory_stores.h"
#include "support/run_sync.h"
#include "support/virtual_time.h"
#include "support/fixed_system_info.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Matcher;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;

namespace {

// Matches on the level prefix the Harness log sink writes, so only lines logged at debug level
// count as optional when log lines are compared.
bool isDebugLine(const std::string& line) { return line.starts_with("debug: "); }

// The logged lines a test compares with `expected`: every line that is not a debug line, and
// the debug lines `expected` asks for, in order. Other debug lines drop out, so a debug line
// added on the way breaks no test.
std::vector<std::string> linesThatCount(const std::vector<std::string>& logged,
                                        const std::vector<Matcher<std::string>>& expected) {
  std::vector<std::string> out;
  // `next` is the index of the first expected matcher not yet met. Matchers are used up greedily
  // in log order. For logged {"debug: new", "debug: a", "warn: b"} and expected {"debug: a",
  // "warn: b"}, the first line fails matcher 0 and is dropped as debug, the second sets next to 1,
  // the third sets it to 2, and the result equals the expectation.
  std::size_t next = 0;
  for (const std::string& line : logged) {
    // A line that matches the next matcher is kept even when it is a debug line. This is how an
    // expected debug line is demanded while other debug lines drop out.
    if (next < expected.size() && expected[next].Matches(line)) {
      out.push_back(line);
      ++next;
    } else if (!isDebugLine(line)) {
      out.push_back(line);
    }
  }
  return out;
}

// The lines logged are `expected` in order, with extra debug lines anywhere.
MATCHER_P(HasLogLines, expected, "") {
  // Plain strings in `expected` become equality matchers here. Matchers such as StartsWith pass
  // through unchanged, so both kinds can be mixed in one expectation.
  const std::vector<Matcher<std::string>> wanted(std::begin(expected), std::end(expected));
  // The filtered lines must equal the matchers one for one, in count and order. A missing expected
  // line makes the result shorter, and an extra non-debug line makes it longer.
  return ::testing::ExplainMatchResult(ElementsAreArray(wanted), linesThatCount(arg, wanted),
                                       result_listener);
}

// Checks the matcher itself. Extra debug lines anywhere pass. An extra info line fails. Lines out
// of order fail. A missing expected debug line fails.
TEST(LogLinesTest, ExtraDebugLinesPassAndEveryOtherLineCounts) {
  using Lines = std::vector<std::string>;
  const Lines expected = {"debug: a", "warn: b"};
  // Each "debug: new" line fails the pending matcher and is debug, so it is dropped. What remains
  // is exactly {"debug: a", "warn: b"}.
  EXPECT_THAT((Lines{"debug: new", "debug: a", "debug: new", "warn: b", "debug: new"}),
              HasLogLines(expected));
  // "info: new" is not debug and not the pending "warn: b", so it is kept. The three lines then
  // fail to match two matchers.
  EXPECT_THAT((Lines{"debug: a", "info: new", "warn: b"}), Not(HasLogLines(expected)));
  // "warn: b" fails matcher 0 and is kept as a non-debug line. "debug: a" then matches matcher 0.
  // The result {"warn: b", "debug: a"} is in the wrong order.
  EXPECT_THAT((Lines{"warn: b", "debug: a"}), Not(HasLogLines(expected)));
  // Only "warn: b" is kept, one line against two matchers, so a missing expected debug line fails
  // the comparison.
  EXPECT_THAT((Lines{"warn: b"}), Not(HasLogLines(expected)));
}

// The Harness uses kA as the active base and kB as the next one. The failure cases show a request
// going to kB only after kA answered with a failure or a 503.
const QString kA = QStringLiteral("https://a.test/api/v1");
const QString kB = QStringLiteral("https://b.test/api/v1");

// The keys tests read and preload directly in the fake stores. A preload under any other key would
// go unseen by the service, and these tests would then fail.
const QString kGuestTokenKey = QStringLiteral("marlunevpn.secure.guest_token");
const QString kAuthTokenKey = QStringLiteral("marlunevpn.secure.auth_token");
const QString kDeviceCredentialKey =
    QStringLiteral("marlunevpn.secure.registered_device_credential");
const QString kUserKey = QStringLiteral("marlunevpn.account.user");
const QString kDeviceKey = QStringLiteral("marlunevpn.account.device");

// The access summary the backend answers with, and an older one kept in the store.
const QByteArray kSummary =
    R"({"data":{"servers":[{"id":7,"slug":"de-fra-1","name":"Frankfurt 1","country_code":"DE"}],
        "protocols":[{"id":1,"slug":"wg","name":"WireGuard","protocol_type":"wireguard"}]}})";
// Stored without a "data" wrapper and with a different server from kSummary, so a test can tell a
// catalog built from the store from one built from a fresh answer.
const char* kStoredSummary =
    R"({"servers":[{"id":3,"slug":"nl-ams-1","name":"Amsterdam 1","country_code":"NL"}]})";

// Distinct tokens let a test tell the first guest bootstrap from a rebootstrap. The token is what
// later travels as the X-Device-Credential header.
const QByteArray kGuestAnswer = R"({"data":{"credential":{"token":"guest-1"}}})";
const QByteArray kSecondGuestAnswer = R"({"data":{"credential":{"token":"guest-2"}}})";

// Returns nullopt when the header is absent, so tests can assert that a header was not sent at
// all, which is different from sent empty.
std::optional<std::string> header(const platform::HttpRequest& request, const char* name) {
  const auto value = platform::headerValue(request.headers, name);
  if (!value) return std::nullopt;
  return value->toStdString();
}

// A request with no body yields a default-constructed Json instead of a parse of an empty string.
Json bodyOf(const platform::HttpRequest& request) {
  return request.body ? Json::parse(request.body->toStdString()) : Json();
}

// Rethrows to read what(). Only std::exception types are caught, and a null pointer gives "no
// error", so comparing against an expected message fails readably when nothing was raised.
std::string errorText(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// Everything one service works on: the fakes, the stores and the service itself.
struct Harness {
  // takeFirst needs at least one base. The first becomes the active base and the rest keep their
  // order as the fallback list. The sink writes "level: message", the form every log check here
  // compares against. It captures `this`; `service` is the last member, so it is destroyed before
  // the fakes and stores it refers to.
  explicit Harness(QStringList bases = {kA, kB}) {
    QList<QUrl> uris;
    for (const QString& base : bases) uris.append(QUrl(base));
    const QUrl first = uris.takeFirst();
    service = std::make_unique<ControlPlaneService>(
        MarluneApiConfig(first, uris),
        [this](const QString& level, const QString& message) {
          logs.push_back(level.toStdString() + ": " + message.toStdString());
        },
        testMetadata(), store,
        ControlPlaneService::Platform{http, time, secure, prefs, systemInfo, worker});
  }

  // Stores `bases` as the adopted list, stamped now.
  void storeBaseList(const QStringList& bases,
                     std::optional<std::chrono::seconds> interval = std::nullopt) {
    QList<QUrl> uris;
    for (const QString& base : bases) uris.append(QUrl(base));
    std::optional<std::chrono::milliseconds> ms;
    if (interval) ms = *interval;
    runSync(store.saveApiBaseUris(uris, ms));
  }
  // Saves through ControlPlaneStore instead of the raw preferences.
  // CatalogToShowComesFromTheIndexOrElseTheSummary relies on this to find an index beside the
  // summary that it can damage.
  void storeSummary(const char* data) { runSync(store.saveAccessSummary(Json::parse(data))); }
  // Writes straight into the fake secure store. The service finds it as "stored guest credential"
  // without any guest bootstrap request.
  void storeGuest(const QString& token) { secure.preload(kGuestTokenKey, token); }
  // All four pieces together. AccountTokenWithoutUsableDeviceWorksAsGuest shows that a token
  // alone, with a device credential close to expiry, is used as the guest instead.
  void storeAccount() {
    secure.preload(kAuthTokenKey, QStringLiteral("account-token"));
    secure.preload(kDeviceCredentialKey, QStringLiteral("device-cred"));
    prefs.preload(kUserKey, Json(R"({"id":5})"));
    prefs.preload(kDeviceKey, Json(R"({"id":7})"));
  }
  // A device that has run before: a fresh list and a usable guest.
  void warm(const QStringList& bases = {kA, kB}) {
    storeBaseList(bases);
    storeGuest(QStringLiteral("guest-1"));
    logs.clear();
  }

  template <class T>
  T drive(QCoro::Task<T> task) {
    // Runs the task to completion by advancing virtual time, so delayed fake replies arrive
    // without real waiting. An exception from the task propagates to the caller.
    return driveOnVirtualTime(time, std::move(task));
  }
  template <class T>
  std::exception_ptr driveError(QCoro::Task<T> task) {
    try {
      drive(std::move(task));
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }

  // `refresh` is passed as bootstrapCatalogData's first argument. With true, the tests see a
  // /client/bootstrap-config request only when the stored list is missing or stale.
  ControlPlaneCatalog load(bool refresh = true) {
    return drive(service->bootstrapCatalogData(refresh));
  }
  // Two overlapping loads, the older started first; each runs on as time advances.
  using Load = testing_support::RunSyncState<ControlPlaneCatalog>;
  // Each driver starts its load and returns while the load waits on virtual time. The second call
  // is the newer load, and the done flags flip only when the test advances time. Passing false
  // keeps the configuration request out of both loads.
  std::pair<std::shared_ptr<Load>, std::shared_ptr<Load>> startTwoLoads() {
    const auto older = std::make_shared<Load>();
    const auto newer = std::make_shared<Load>();
    testing_support::runSyncDriver(service->bootstrapCatalogData(false), older);
    testing_support::runSyncDriver(service->bootstrapCatalogData(false), newer);
    return {older, newer};
  }

  // Lines have the form "METHOD url" in the order the fake transport received them, including
  // requests to absolute node URLs.
  std::vector<std::string> requestLines() const {
    std::vector<std::string> out;
    for (const QString& line : http.requestLines()) out.push_back(line.toStdString());
    return out;
  }
  // The service's own lines: the API client's per-attempt lines ("API GET ...") left out.
  std::vector<std::string> serviceLogs() const {
    std::vector<std::string> out;
    for (const auto& line : logs) {
      // Every line from the Harness sink has a "level: " prefix, so the message starts two
      // characters after the first ": ".
      const auto message = line.substr(line.find(": ") + 2);
      // Drops the API client's per-attempt lines. Tests that must see those, such as the node URL
      // test, read `logs` directly.
      if (message.starts_with("API GET ") || message.starts_with("API POST ")) continue;
      out.push_back(line);
    }
    return out;
  }
  bool logged(const std::string& line) const {
    // Exact whole-line comparison over all logged lines, API client lines included, since it reads
    // `logs` instead of serviceLogs.
    return std::find(logs.begin(), logs.end(), line) != logs.end();
  }
  std::vector<std::string> storedBaseList() {
    std::vector<std::string> out;
    // Read back through the store, so the test sees what a later start would load, in stored
    // order.
    for (const QUrl& uri : runSync(store.apiBaseUris()))
      out.push_back(uri.toString().toStdString());
    return out;
  }

  // Declaration order is construction order: `http` takes `&time`, and `store` takes prefs, secure
  // and time, so those three must come first.
  VirtualTime time;
  FakeHttpTransport http{&time};
  MemoryPreferencesStore prefs;
  MemorySecureStore secure;
  ControlPlaneStore store{prefs, secure, time};
  testing_support::BerlinSystemInfo systemInfo;
  testing_support::InlineWorker worker;
  // Appended by the log sink and cleared by tests that want to count only the lines after their
  // set-up.
  std::vector<std::string> logs;
  // Built in the constructor body, after every member it borrows exists.
  std::unique_ptr<ControlPlaneService> service;
};

// at() throws when "data" is absent, so use it only on answers that carry the wrapper.
Json dataOf(const QByteArray& answer) { return Json::parse(answer.toStdString()).at("data"); }

// The catalog a load returns when nothing usable is left. It has no data, no profiles and the
// fixed label, and it is not stale; stale is kept for the stored-summary fallback.
void expectEmptyCatalog(const ControlPlaneCatalog& catalog) {
  EXPECT_TRUE(catalog.data().empty());
  EXPECT_TRUE(catalog.profiles().empty());
  EXPECT_EQ(catalog.accountLabel(), "Access unavailable");
  EXPECT_FALSE(catalog.isStale());
}

// ---- start-up roads -------------------------------------------------------------------------

TEST(ControlPlaneServiceCatalogTest, ColdStartRefreshesTheListBootstrapsAGuestThenLoads) {
  // Nothing is stored, so the load needs the configuration refresh, a new guest and the summary,
  // in that order and all on kA.
  Harness h;
  // The answer lists c before a. The expected order a, c, b keeps the active a first, then places
  // c, then b, which the answer left out but which stays in the list.
  h.http.on(kA + "/client/bootstrap-config",
            FakeReply::json(200, R"({"data":{"api":{"base_urls":["https://c.test/api/v1",
                "https://a.test/api/v1"],"refresh_interval_seconds":1800}}})"));
  h.http.on(kA + "/guest/bootstrap", FakeReply::json(201, kGuestAnswer));
  h.http.on(kA + "/access/summary", FakeReply::json(200, kSummary));

  const ControlPlaneCatalog catalog = h.load();

  EXPECT_FALSE(catalog.isStale());
  EXPECT_EQ(catalog.data(), dataOf(kSummary));
  EXPECT_EQ(catalog.protocols().size(), 1u);
  EXPECT_THAT(h.requestLines(), ElementsAre("GET https://a.test/api/v1/client/bootstrap-config",
                                            "POST https://a.test/api/v1/guest/bootstrap",
                                            "GET https://a.test/api/v1/access/summary"));
  // The guest bootstrap line ends in a generated installation id, so only its fixed start is
  // matched.
  const std::vector<Matcher<std::string>> expected = {
      "debug: Starting control-plane catalog bootstrap.",
      "debug: GET /client/bootstrap-config (startup).",
      "info: API bootstrap endpoints refreshed (startup): https://a.test/api/v1, "
      "https://c.test/api/v1, https://b.test/api/v1",
      "debug: API endpoint order changed from [https://a.test/api/v1, https://b.test/api/v1] to "
      "[https://a.test/api/v1, https://c.test/api/v1, https://b.test/api/v1].",
      StartsWith("debug: POST /guest/bootstrap for installation mrl-"),
      "debug: POST /guest/bootstrap completed.",
      "debug: Using guest device identity.",
      "debug: GET /access/summary with identity headers.",
      "debug: GET /access/summary completed.",
  };
  EXPECT_THAT(h.serviceLogs(), HasLogLines(expected));

  // The guest bootstrap goes out without a device credential, since none exists yet, and carries
  // an idempotency key with the fixed prefix.
  const auto& guestBootstrap = h.http.requests()[1];
  EXPECT_EQ(header(guestBootstrap, "X-Device-Credential"), std::nullopt);
  EXPECT_THAT(header(guestBootstrap, "X-Idempotency-Key").value_or(""),
              StartsWith("guest-bootstrap-"));
  // The summary is asked with the new guest token as the device credential and no Authorization
  // header, because there is no account.
  const auto& summary = h.http.requests()[2];
  EXPECT_EQ(header(summary, "X-Device-Credential"), "guest-1");
  EXPECT_EQ(header(summary, "Authorization"), std::nullopt);

  // What the next start finds.
  EXPECT_THAT(h.storedBaseList(), ElementsAre("https://a.test/api/v1", "https://c.test/api/v1",
                                              "https://b.test/api/v1"));
  // The answer's refresh_interval_seconds is stored, and it replaces the 3600 s that applies when
  // none is stored.
  EXPECT_EQ(runSync(h.store.apiBootstrapRefreshInterval()), std::chrono::seconds(1800));
  EXPECT_EQ(h.secure.entries().at(kGuestTokenKey), "guest-1");
  EXPECT_EQ(runSync(h.store.accessSummary()), dataOf(kSummary));
}

TEST(ControlPlaneServiceCatalogTest, WarmStartMakesOneRequest) {
  Harness h;
  // Stamped with 1800 s and read 10 minutes later, still within the interval, so the configuration
  // request is skipped and the skip line quotes 1800 s.
  h.storeBaseList({kA, kB}, 1800s);
  h.storeGuest(QStringLiteral("guest-1"));
  h.time.advance(10min);
  h.http.on(kA + "/access/summary", FakeReply::json(200, kSummary));

  const ControlPlaneCatalog catalog = h.load();

  EXPECT_EQ(catalog.data(), dataOf(kSummary));
  EXPECT_THAT(h.requestLines(), ElementsAre("GET https://a.test/api/v1/access/summary"));
  EXPECT_THAT(h.serviceLogs(),
              HasLogLines(std::vector<std::string>{
                  "debug: Starting control-plane catalog bootstrap.",
                  "debug: Skipping /client/bootstrap-config (startup); cached API "
                  "endpoints are still fresh for 1800s.",
                  "debug: Using stored guest credential.", "debug: Using guest device identity.",
                  "debug: GET /access/summary with identity headers.",
                  "debug: GET /access/summary completed."}));
}

TEST(ControlPlaneServiceCatalogTest, StoredListStampedInTheFutureCountsAsFresh) {
  Harness h;
  h.storeBaseList({kA, kB});
  h.storeGuest(QStringLiteral("guest-1"));
  // Moves the wall clock two days back, so the list's stamp lies in the future. The load still
  // treats the list as fresh and makes only the summary request.
  h.time.setWallClock(h.time.now().addDays(-2));
  h.http.on(kA + "/access/summary", FakeReply::json(200, kSummary));
  h.load();
  EXPECT_THAT(h.requestLines(), ElementsAre("GET https://a.test/api/v1/access/summary"));
}

// Temporary failures end in the stored catalog, or the empty one when nothing is stored.
TEST(ControlPlaneServiceCatalogTest, FailuresFallBackToTheStoredSummary) {
  // `arrange` sets up the fake answers for one failure. `reason` is the tail of the warning logged
  // when a stored summary is used.
  struct Case {
    const char* name;
    std::function<void(Harness&)> arrange;
    std::vector<std::string> requests;
    std::vector<std::string> lines;  // the lines after "Starting" and the skip line
    const char* reason;
  };
  // The first two cases fail on both bases, so kA and kB are each asked once. The third never
  // reaches the summary because no guest could be bootstrapped.
  const Case cases[] = {
      {"503 from every base",
       [](Harness& h) {
         h.storeGuest(QStringLiteral("guest-1"));
         h.http.on(kA + "/access/summary", FakeReply::json(503, R"({"error":"maintenance"})"));
         h.http.on(kB + "/access/summary", FakeReply::json(503, R"({"error":"maintenance"})"));
       },
       {"GET https://a.test/api/v1/access/summary", "GET https://b.test/api/v1/access/summary"},
       {"debug: Using stored guest credential.", "debug: Using guest device identity.",
        "debug: GET /access/summary with identity headers.",
        "error: /access/summary failed with HTTP 503: {\"error\":\"maintenance\"}"},
       "access summary error"},
      {"transport failure everywhere",
       [](Harness& h) {
         h.storeGuest(QStringLiteral("guest-1"));
         h.http.on(kA + "/access/summary", FakeReply::failure());
         h.http.on(kB + "/access/summary", FakeReply::failure());
       },
       {"GET https://a.test/api/v1/access/summary", "GET https://b.test/api/v1/access/summary"},
       {"debug: Using stored guest credential.", "debug: Using guest device identity.",
        "debug: GET /access/summary with identity headers.",
        "error: Catalog refresh failed before response: Connection refused: refused"},
       "access summary exception"},
      {"no identity: the guest bootstrap fails",
       [](Harness& h) {
         h.http.on(kA + "/guest/bootstrap", FakeReply::failure());
         h.http.on(kB + "/guest/bootstrap", FakeReply::failure());
       },
       {"POST https://a.test/api/v1/guest/bootstrap", "POST https://b.test/api/v1/guest/bootstrap"},
       {"error: POST /guest/bootstrap failed: Connection refused: refused",
        "warn: No usable guest or account identity. Protected catalog calls skipped."},
       "missing identity"},
  };
  for (const auto& c : cases) {
    // Each case runs twice: with a stored summary the load falls back to it, and without one it
    // ends in the empty catalog.
    for (const bool stored : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (stored ? ", summary stored" : ", nothing stored"));
      Harness h;
      // The list is fresh but has no guest; only the first two cases store one in `arrange`, so
      // the third case must bootstrap.
      h.storeBaseList({kA, kB});
      if (stored) h.storeSummary(kStoredSummary);
      c.arrange(h);
      h.logs.clear();

      const ControlPlaneCatalog catalog = h.load();

      EXPECT_EQ(h.requestLines(), c.requests);
      // The opening debug lines and the installation-id line (it carries a random id) are
      // not compared.
      std::vector<std::string> lines = h.serviceLogs();
      std::vector<std::string> expected = c.lines;
      // Only with a stored summary is the warning logged, and then the catalog is stale and holds
      // exactly the stored data. The reason differs per case: "error" for an HTTP status,
      // "exception" for a transport failure.
      if (stored) {
        expected.push_back(std::string("warn: Using stored access summary after ") + c.reason +
                           ".");
        EXPECT_TRUE(catalog.isStale());
        EXPECT_EQ(catalog.data(), Json::parse(kStoredSummary));
      } else {
        expectEmptyCatalog(catalog);
      }
      EXPECT_THAT(lines, HasLogLines(expected));
    }
  }
}

// Statuses below 400 are successes to the API client: answers among them that carry no
// summary (or no configuration) must neither replace nor restamp what is stored.
TEST(ControlPlaneServiceCatalogTest, AnAnswerWithoutASummaryKeepsTheStoredOneAndItsStamp) {
  const FakeReply answers[] = {
      FakeReply::raw(302, "", std::nullopt),
      FakeReply::raw(204, "", std::nullopt),
      FakeReply::raw(200, "", QByteArray("application/json")),
      FakeReply::json(200, "[]"),
      FakeReply::json(200, R"({"data":null})"),
      FakeReply::json(200, R"({"data":[1,2]})"),
      FakeReply::json(200, R"({"data":{}})"),
      FakeReply::json(200, R"({"data":{"servers":"none","protocols":[]}})"),
      // Objects that are something else: an error, a status word, a message.
      FakeReply::json(200, R"({"error":"maintenance"})"),
      FakeReply::json(200, R"({"status":"ok"})"),
      FakeReply::json(200, R"({"data":{"message":"Back in a few minutes."}})"),
      FakeReply::json(200, R"({"message":"Unauthenticated."})"),
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.status);
    SCOPED_TRACE(answer.body.toStdString());
    Harness h;
    h.storeBaseList({kA, kB});
    h.storeGuest(QStringLiteral("guest-1"));
    h.storeSummary(kStoredSummary);
    // The list and the summary were both stored at this instant. The checks below expect both
    // stamps to stay at it.
    const QDateTime stamped = h.time.now();
    // Two hours is past the 3600 s list freshness, so a configuration refresh is attempted. It is
    // still within the 24 h a stored summary stays usable, so the fallback applies.
    h.time.advance(2h);  // the list is due for a refresh, the summary still usable
    h.http.on(kA + "/client/bootstrap-config", answer);
    h.http.on(kA + "/access/summary", answer);
    h.logs.clear();

    const ControlPlaneCatalog catalog = h.load();

    EXPECT_TRUE(catalog.isStale());
    EXPECT_EQ(catalog.data(), Json::parse(kStoredSummary));
    EXPECT_EQ(runSync(h.store.accessSummary()), Json::parse(kStoredSummary));
    // No answer in the list may restamp the summary, or a later start would take an old catalog
    // for a new one.
    EXPECT_EQ(runSync(h.store.accessSummaryUpdatedAt()), stamped);
    EXPECT_EQ(runSync(h.store.apiBaseUrisUpdatedAt()), stamped);
    // The count is one for the load although both its answers were refused.
    EXPECT_EQ(h.service->catalogAnswersRefused(), 1u);
    EXPECT_THAT(h.serviceLogs(),
                HasLogLines(std::vector<std::string>{
                    "warn: GET /client/bootstrap-config failed: The bootstrap configuration "
                    "answer holds no API section.",
                    "error: Catalog refresh failed before response: The access summary answer "
                    "holds no catalog.",
                    "warn: Using stored access summary after access summary exception."}));
  }
}

// Two loads overlap (start-up and resume, say): whichever answers last, the newer load's summary
// is the one stored, index and all; the older answer is handed back to its caller, never stored.
TEST(ControlPlaneServiceCatalogTest, ASupersededLoadStoresNothingOfItsAnswer) {
  // A third distinct summary, so the test can tell the older load's answer from both kSummary and
  // the stored one.
  const QByteArray olderSummary =
      R"({"data":{"servers":[{"id":9,"slug":"fr-par-1","name":"Paris 1","country_code":"FR"}]}})";
  struct Case {
    const char* name;
    std::chrono::seconds olderAnswersAfter;
    std::chrono::seconds newerAnswersAfter;
  };
  // The first timing has the older load answer after the newer finished. The second has it answer
  // first while the newer still waits. Both orders must end with the newer summary stored.
  for (const Case& c : {Case{"the older answers after the newer finished", 5s, 1s},
                        Case{"the older answers while the newer waits", 1s, 5s}}) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.warm();
    h.storeSummary(kStoredSummary);
    // Replies go out in request order: the older load's request gets olderSummary with its delay,
    // and the newer load's request gets kSummary with its delay.
    h.http.onSequence(kA + "/access/summary",
                      {FakeReply::json(200, olderSummary).after(c.olderAnswersAfter),
                       FakeReply::json(200, kSummary).after(c.newerAnswersAfter)});
    const auto [older, newer] = h.startTwoLoads();

    // At 1 s exactly one of the two answers has arrived. In neither timing may the store hold the
    // older load's summary.
    h.time.advance(1s);
    EXPECT_NE(runSync(h.store.accessSummary()), Json::parse(olderSummary)["data"]);
    // By 5 s both answers have arrived and both loads have finished without error.
    h.time.advance(4s);
    ASSERT_TRUE(older->done && newer->done);
    ASSERT_FALSE(older->error || newer->error);
    // The older caller still receives its own answer; only storing it is withheld.
    EXPECT_EQ(older->value->data(), Json::parse(olderSummary)["data"]);
    EXPECT_EQ(runSync(h.store.accessSummary()), Json::parse(kSummary)["data"]);
    // The shown catalog is read from the index. Matching the newer load's profiles proves the
    // index was written from the newer answer as well.
    const auto shown = runSync(h.service->cachedCatalogToShow());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->profiles(), newer->value->profiles());
    EXPECT_TRUE(
        h.logged("debug: Not storing the access summary of a superseded catalog load; a "
                 "newer load has started."));
  }
}

// ---- rejected credentials -------------------------------------------------------------------

// Two loads overlap and both meet a rejection. The newer answers first and recovers: a new
// guest, or a session signed in meanwhile, and its summary stored. The older one's rejection,
// answering last, clears none of that.
TEST(ControlPlaneServiceRecoveryTest, ARejectionMetByASupersededLoadClearsNothingTheNewerStored) {
  struct Case {
    const char* name;
    bool account;
    QString keptKey;
    QString keptValue;
  };
  // The first case expects the guest token the newer load obtained. The second expects an account
  // token written while the older load waited, which the older rejection must leave alone.
  const Case cases[] = {
      {"the newer load re-bootstrapped the guest", false, kGuestTokenKey, "guest-2"},
      {"an account signed in while the older load waited", true, kAuthTokenKey, "account-token-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A single base keeps every rejection on kA, with no failover to another base.
    Harness h({kA});
    h.warm({kA});
    if (c.account) h.storeAccount();
    const FakeReply rejected = FakeReply::json(401, R"({"error":"revoked"})");
    // The first request, the older load's, is refused after 5 s. The second, the newer's, is
    // refused or answered after 1 s. The third is the newer load's retry after its rebootstrap.
    h.http.onSequence(kA + "/access/summary",
                      {rejected.after(5s),
                       (c.account ? FakeReply::json(200, kSummary) : rejected).after(1s),
                       FakeReply::json(200, kSummary)});
    // The first bootstrap goes to the newer load. guest-3 is handed out only if the older load
    // rebootstraps too, and the kept guest-2 shows it did not.
    h.http.onSequence(kA + "/guest/bootstrap",
                      {FakeReply::json(201, kSecondGuestAnswer),
                       FakeReply::json(201, R"({"data":{"credential":{"token":"guest-3"}}})")});
    const auto [older, newer] = h.startTwoLoads();
    // At 2 s the newer load has finished: its 1 s answer, the immediate bootstrap and the
    // immediate retry.
    h.time.advance(2s);
    ASSERT_TRUE(newer->done);
    // Stands for a sign-in that happens after the newer load finished and before the older one's
    // refusal arrives.
    if (c.account) h.secure.preload(kAuthTokenKey, QStringLiteral("account-token-2"));

    // The older load's refusal arrives at 5 s and must clear nothing, drop no account session and
    // still return without error.
    h.time.advance(5s);
    ASSERT_TRUE(older->done);
    ASSERT_FALSE(older->error || newer->error);
    EXPECT_EQ(newer->value->data(), dataOf(kSummary));
    EXPECT_EQ(runSync(h.store.accessSummary()), dataOf(kSummary));
    ASSERT_TRUE(h.secure.entries().contains(c.keptKey));
    EXPECT_EQ(h.secure.entries().at(c.keptKey), c.keptValue);
    EXPECT_EQ(h.service->accountSessionsDropped(), 0u);
    EXPECT_TRUE(h.logged("debug: Leaving the rejected identity of a superseded catalog load to "
                         "the newer load."));
  }
}

TEST(ControlPlaneServiceRecoveryTest, GuestRebootstrapThatReplaysTheRejectedCredential) {
  Harness h({kA});
  h.warm({kA});
  h.storeSummary(kStoredSummary);
  h.logs.clear();
  // The first summary request is refused. The first rebootstrap then hands back guest-1, the very
  // credential just refused. The second summary and second bootstrap answers serve the next load.
  h.http.onSequence(
      kA + "/access/summary",
      {FakeReply::json(401, R"({"error":"invalid credential"})"), FakeReply::json(200, kSummary)});
  h.http.onSequence(kA + "/guest/bootstrap",
                    {FakeReply::json(201, kGuestAnswer), FakeReply::json(201, kSecondGuestAnswer)});

  // The load ends empty instead of retrying: the replayed credential is cleared along with the
  // stored summary.
  expectEmptyCatalog(h.load());

  EXPECT_THAT(h.requestLines(), ElementsAre("GET https://a.test/api/v1/access/summary",
                                            "POST https://a.test/api/v1/guest/bootstrap"));
  const std::vector<Matcher<std::string>> expected = {
      "debug: Starting control-plane catalog bootstrap.",
      StartsWith("debug: Skipping /client/bootstrap-config (startup)"),
      "debug: Using stored guest credential.",
      "debug: Using guest device identity.",
      "debug: GET /access/summary with identity headers.",
      "warn: Guest credential was rejected by catalog API. Rebootstrapping guest.",
      StartsWith("debug: POST /guest/bootstrap for installation "),
      "debug: POST /guest/bootstrap completed.",
      "debug: Using guest device identity.",
      "error: Guest rebootstrap replayed the rejected credential. Clearing guest identity and "
      "stale catalog.",
  };
  EXPECT_THAT(h.serviceLogs(), HasLogLines(expected));
  EXPECT_FALSE(h.secure.entries().contains(kGuestTokenKey));
  EXPECT_EQ(runSync(h.store.accessSummary()), std::nullopt);

  // The next load starts from a new guest.
  h.http.clearRequests();
  // With no guest stored, the next load bootstraps first and gets guest-2. It then takes the
  // second summary answer and sends guest-2 as its credential.
  EXPECT_EQ(h.load().data(), dataOf(kSummary));
  EXPECT_THAT(h.requestLines(), ElementsAre("POST https://a.test/api/v1/guest/bootstrap",
                                            "GET https://a.test/api/v1/access/summary"));
  EXPECT_EQ(header(h.http.requests()[1], "X-Device-Credential"), "guest-2");
}

TEST(ControlPlaneServiceRecoveryTest, RetryAfterAGuestRebootstrap) {
  // `retried` tells whether the summary is asked again after the rebootstrap, and `lastLines` are
  // the lines that must close the log.
  struct Case {
    const char* name;
    FakeReply guestReply;
    FakeReply retryReply;
    bool retried;
    std::vector<std::string> lastLines;
    bool fresh;          // the retry's catalog, else the empty one
    bool guestKept;      // the new guest credential stays stored
    const char* raised;  // what propagates, if anything
  };
  // Outcomes differ per case. A retry refused with 403 clears the new guest. A retry failing with
  // 500 keeps the guest but still ends empty. A transport failure on the retry propagates. A
  // failed rebootstrap ends with no retry and no guest.
  const Case cases[] = {
      {"retry answers",
       FakeReply::json(201, kSecondGuestAnswer),
       FakeReply::json(200, kSummary),
       true,
       {"debug: Retrying GET /access/summary after guest rebootstrap.",
        "debug: Retry GET /access/summary completed."},
       true,
       true,
       nullptr},
      {"replacement rejected too",
       FakeReply::json(201, kSecondGuestAnswer),
       FakeReply::json(403, R"({"error":"forbidden"})"),
       true,
       {"debug: Retrying GET /access/summary after guest rebootstrap.",
        "error: /access/summary retry failed with HTTP 403: {\"error\":\"forbidden\"}",
        "error: Replacement guest credential was rejected. Clearing guest identity and stale "
        "catalog."},
       false,
       false,
       nullptr},
      {"retry fails with another status: the cleared store leaves the empty catalog",
       FakeReply::json(201, kSecondGuestAnswer),
       FakeReply::json(500, ""),
       true,
       {"debug: Retrying GET /access/summary after guest rebootstrap.",
        "error: /access/summary retry failed with HTTP 500: empty response"},
       false,
       true,
       nullptr},
      {"retry fails without an answer: the error propagates",
       FakeReply::json(201, kSecondGuestAnswer),
       FakeReply::failure(QStringLiteral("Connection reset: by peer")),
       true,
       {"debug: Retrying GET /access/summary after guest rebootstrap."},
       false,
       true,
       "Connection reset: by peer"},
      {"re-bootstrap fails",
       FakeReply::json(500, R"({"error":"down"})"),
       FakeReply::json(200, kSummary),
       false,
       {"error: /guest/bootstrap failed with HTTP 500: {\"error\":\"down\"}",
        "warn: Guest rebootstrap did not return a usable credential."},
       false,
       false,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h({kA});
    h.warm({kA});
    h.storeSummary(kStoredSummary);
    // Every case begins with a 401 on the stored guest-1. `retryReply` answers the second summary
    // request, if one is made.
    h.http.onSequence(kA + "/access/summary",
                      {FakeReply::json(401, R"({"error":"expired"})"), c.retryReply});
    h.http.on(kA + "/guest/bootstrap", c.guestReply);

    // The load is caught instead of driven through driveError, because most cases return a catalog
    // and the transport-failure case throws.
    std::optional<ControlPlaneCatalog> catalog;
    std::exception_ptr error;
    try {
      catalog.emplace(h.load());
    } catch (...) {
      error = std::current_exception();
    }

    std::vector<std::string> requests = {"GET https://a.test/api/v1/access/summary",
                                         "POST https://a.test/api/v1/guest/bootstrap"};
    if (c.retried) requests.push_back("GET https://a.test/api/v1/access/summary");
    EXPECT_EQ(h.requestLines(), requests);
    if (c.retried) {
      // The retry carries the new guest credential, not the one refused.
      EXPECT_EQ(header(h.http.requests()[2], "X-Device-Credential"), "guest-2");
    }
    // The last lines, matched from the end.
    const auto logged = h.serviceLogs();
    // Both the log and the expected tail are reversed, so linesThatCount meets the newest lines
    // first. For log [..., "debug: Retrying...", "error: retry failed"] and tail {"debug:
    // Retrying...", "error: retry failed"}, the reversed result starts with "error: retry failed",
    // "debug: Retrying...". Cutting it to the tail's length leaves just those two.
    const std::vector<std::string> last(c.lastLines.rbegin(), c.lastLines.rend());
    std::vector<std::string> lines =
        linesThatCount(std::vector<std::string>(logged.rbegin(), logged.rend()),
                       std::vector<Matcher<std::string>>(last.begin(), last.end()));
    ASSERT_GE(lines.size(), last.size());
    lines.resize(last.size());
    // Any non-debug line logged after the expected tail would come first in the reversed result
    // and fail this comparison.
    EXPECT_EQ(lines, last);
    // No case falls back to the stored summary after the retry, because the stored summary has
    // been cleared.
    EXPECT_FALSE(h.logged("warn: Using stored access summary after access summary retry error."));
    if (c.raised) {
      EXPECT_EQ(errorText(error), c.raised);
      // A propagated error returns no catalog, so the checks on catalog and store below do not
      // apply.
      continue;
    }
    ASSERT_TRUE(catalog);
    if (c.fresh) {
      EXPECT_EQ(catalog->data(), dataOf(kSummary));
      EXPECT_EQ(runSync(h.store.accessSummary()), dataOf(kSummary));
    } else {
      expectEmptyCatalog(*catalog);
      EXPECT_EQ(runSync(h.store.accessSummary()), std::nullopt);
    }
    EXPECT_EQ(h.secure.entries().contains(kGuestTokenKey), c.guestKept);
  }
}

TEST(ControlPlaneServiceRecoveryTest, RejectedAccountFallsBackToTheGuestOnce) {
  Harness h({kA});
  // The list is stored but no guest, so the fallback to the guest must bootstrap one.
  h.storeBaseList({kA});
  h.storeAccount();
  h.storeSummary(kStoredSummary);
  h.logs.clear();
  h.http.onSequence(kA + "/access/summary", {FakeReply::json(401, R"({"error":"session revoked"})"),
                                             FakeReply::json(200, kSummary)});
  h.http.on(kA + "/guest/bootstrap", FakeReply::json(201, kGuestAnswer));

  const ControlPlaneCatalog catalog = h.load();

  EXPECT_EQ(catalog.data(), dataOf(kSummary));
  EXPECT_THAT(h.requestLines(), ElementsAre("GET https://a.test/api/v1/access/summary",
                                            "POST https://a.test/api/v1/guest/bootstrap",
                                            "GET https://a.test/api/v1/access/summary"));
  // The first request carries the account's bearer token and registered device credential. The
  // retry carries only the newly bootstrapped guest credential.
  EXPECT_EQ(header(h.http.requests()[0], "Authorization"), "Bearer account-token");
  EXPECT_EQ(header(h.http.requests()[0], "X-Device-Credential"), "device-cred");
  EXPECT_EQ(header(h.http.requests()[2], "Authorization"), std::nullopt);
  EXPECT_EQ(header(h.http.requests()[2], "X-Device-Credential"), "guest-1");

  // The second "Starting" line shows the load started over as the guest after clearing the
  // account, instead of retrying in place.
  const std::vector<Matcher<std::string>> expected = {
      "debug: Starting control-plane catalog bootstrap.",
      StartsWith("debug: Skipping /client/bootstrap-config (startup)"),
      "debug: Using registered account identity.",
      "debug: GET /access/summary with identity headers.",
      "error: /access/summary failed with HTTP 401: {\"error\":\"session revoked\"}",
      "warn: Account session was rejected by the catalog API. Clearing it and falling back to the "
      "guest identity.",
      "debug: Starting control-plane catalog bootstrap.",
      StartsWith("debug: POST /guest/bootstrap for installation "),
      "debug: POST /guest/bootstrap completed.",
      "debug: Using guest device identity.",
      "debug: GET /access/summary with identity headers.",
      "debug: GET /access/summary completed.",
  };
  EXPECT_THAT(h.serviceLogs(), HasLogLines(expected));
  // The account session is cleared in full: both secure entries and the stored user and device.
  for (const QString& key : {kAuthTokenKey, kDeviceCredentialKey}) {
    EXPECT_FALSE(h.secure.entries().contains(key)) << key.toStdString();
  }
  EXPECT_FALSE(h.prefs.contains(kUserKey));
  EXPECT_FALSE(h.prefs.contains(kDeviceKey));
}

TEST(ControlPlaneServiceRecoveryTest, AccountIdentityRejectedWithoutRecoveryStops) {
  Harness h({kA});
  h.storeBaseList({kA});
  h.storeAccount();
  h.logs.clear();
  h.http.on(kA + "/access/summary", FakeReply::json(403, R"({"error":"forbidden"})"));

  // With false as the second argument, the 403 on the account ends the load with the empty
  // catalog. No guest is bootstrapped, and the account token stays stored.
  expectEmptyCatalog(h.drive(h.service->bootstrapCatalogData(false, false)));

  EXPECT_THAT(h.requestLines(), ElementsAre("GET https://a.test/api/v1/access/summary"));
  EXPECT_THAT(h.serviceLogs(),
              HasLogLines(std::vector<std::string>{
                  "debug: Starting control-plane catalog bootstrap.",
                  "debug: Using registered account identity.",
                  "debug: GET /access/summary with identity headers.",
                  "error: /access/summary failed with HTTP 403: {\"error\":\"forbidden\"}",
                  "error: An account identity came back after the session was cleared. "
                  "Stopping instead of bootstrapping another guest."}));
  EXPECT_TRUE(h.secure.entries().contains(kAuthTokenKey));
}

// The account's stored catalog goes with the session: a failing guest load shows nothing stale.
TEST(ControlPlaneServiceRecoveryTest, RejectedAccountTakesItsStoredCatalogAlong) {
  Harness h({kA});
  h.storeBaseList({kA});
  h.storeAccount();
  h.storeSummary(kStoredSummary);
  h.logs.clear();
  // The account is refused with 403. The guest load that follows meets a 503, which with a stored
  // summary would normally fall back to it.
  h.http.onSequence(kA + "/access/summary", {FakeReply::json(403, R"({"error":"forbidden"})"),
                                             FakeReply::json(503, R"({"error":"maintenance"})")});
  h.http.on(kA + "/guest/bootstrap", FakeReply::json(201, kGuestAnswer));

  expectEmptyCatalog(h.load());

  EXPECT_THAT(h.requestLines(), ElementsAre("GET https://a.test/api/v1/access/summary",
                                            "POST https://a.test/api/v1/guest/bootstrap",
                                            "GET https://a.test/api/v1/access/summary"));
  EXPECT_TRUE(h.logged("error: /access/summary failed with HTTP 503: {\"error\":\"maintenance\"}"));
  // No stale fallback is logged, because the stored summary was cleared with the account session.
  EXPECT_FALSE(h.logged("warn: Using stored access summary after access summary error."));
  EXPECT_EQ(runSync(h.store.accessSummary()), std::nullopt);
  EXPECT_FALSE(h.secure.entries().contains(kAuthTokenKey));
}

// A stored token of blanks still makes an account identity; its rejection takes the account road.
TEST(ControlPlaneServiceRecoveryTest, BlankAccountTokenIsClearedLikeAnyAccountSession) {
  Harness h({kA});
  h.storeBaseList({kA});
  h.storeAccount();
  // Replaces the account token with blanks while the device credential and account records stay.
  h.secure.preload(kAuthTokenKey, QStringLiteral("  "));
  h.logs.clear();
  h.http.onSequence(kA + "/access/summary", {FakeReply::json(401, R"({"error":"revoked"})"),
                                             FakeReply::json(200, kSummary)});
  h.http.on(kA + "/guest/bootstrap", FakeReply::json(201, kGuestAnswer));

  EXPECT_EQ(h.load().data(), dataOf(kSummary));

  ASSERT_THAT(h.requestLines(), ElementsAre("GET https://a.test/api/v1/access/summary",
                                            "POST https://a.test/api/v1/guest/bootstrap",
                                            "GET https://a.test/api/v1/access/summary"));
  // The blank token still counts as an account identity, so the registered device credential is
  // sent first, and the rejection takes the account route instead of the guest-rebootstrap route.
  EXPECT_EQ(header(h.http.requests()[0], "X-Device-Credential"), "device-cred");
  EXPECT_EQ(header(h.http.requests()[2], "X-Device-Credential"), "guest-1");
  EXPECT_TRUE(
      h.logged("warn: Account session was rejected by the catalog API. Clearing it and falling "
               "back to the guest identity."));
  EXPECT_FALSE(
      h.logged("warn: Guest credential was rejected by catalog API. Rebootstrapping guest."));
  EXPECT_FALSE(h.secure.entries().contains(kAuthTokenKey));
  EXPECT_FALSE(h.secure.entries().contains(kDeviceCredentialKey));
}

TEST(ControlPlaneServiceRecoveryTest, AccountTokenWithoutUsableDeviceWorksAsGuest) {
  Harness h({kA});
  h.warm({kA});
  h.secure.preload(kAuthTokenKey, QStringLiteral("account-token"));
  h.secure.preload(kDeviceCredentialKey, QStringLiteral("device-cred"));
  // The device credential is stored to expire one minute from now. With it, the load sends only
  // the guest credential, with no Authorization header.
  h.secure.preload(kDeviceCredentialKey + QStringLiteral("_expires_at"),
                   common::isoUtcText(h.time.now().addSecs(60)));
  h.http.on(kA + "/access/summary", FakeReply::json(200, kSummary));
  h.load();
  EXPECT_EQ(header(h.http.requests()[0], "Authorization"), std::nullopt);
  EXPECT_EQ(header(h.http.requests()[0], "X-Device-Credential"), "guest-1");
}

TEST(ControlPlaneServiceCatalogTest, ShortResponseBodiesInErrorLines) {
  // Sixty characters, so repeated(4) is 240 and repeated(5) is 300.
  const QString sixty = QStringLiteral("0123456789").repeated(6);
  struct Case {
    const char* name;
    QString body;
    std::string logged;
  };
  // Runs of white space, newlines and tabs included, become one space and the ends are trimmed. A
  // body that is all blanks logs "empty response". A 300-character body is cut to its first 240
  // characters plus "...", while exactly 240 is kept whole.
  const Case cases[] = {
      {"white space collapsed", QStringLiteral("  {\"error\":\n\t \"bad   request\"}  "),
       "{\"error\": \"bad request\"}"},
      {"nothing left", QStringLiteral(" \r\n "), "empty response"},
      {"exactly 240 characters", sixty.repeated(4), sixty.repeated(4).toStdString()},
      {"300 characters", sixty.repeated(5), sixty.repeated(4).toStdString() + "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h({kA});
    h.warm({kA});
    // A 400 is not retried on another base here; with only kA configured, the single error line
    // carries the shortened body.
    h.http.on(kA + "/access/summary", FakeReply::raw(400, c.body.toUtf8(), "text/plain"));
    h.load();
    EXPECT_TRUE(h.logged("error: /access/summary failed with HTTP 400: " + c.logged));
  }
}

TEST(ControlPlaneServiceCatalogTest, CachedCatalogIsTheStoredSummaryMarkedStale) {
  Harness h;
  // Nothing is cached before a summary is stored.
  EXPECT_EQ(runSync(h.service->cachedCatalogData()), std::nullopt);
  h.storeSummary(kStoredSummary);
  const auto cached = runSync(h.service->cachedCatalogData());
  ASSERT_TRUE(cached);
  EXPECT_TRUE(cached->isStale());
  EXPECT_EQ(cached->data(), Json::parse(kStoredSummary));
  // A day later the stored summary is gone.
  h.time.advance(24h + 1s);
  EXPECT_EQ(runSync(h.service->cachedCatalogData()), std::nullopt);
}

// The catalog shown while a fresh one loads comes from the index beside the summary (which
// leaves the location lists out of its data), and from the summary itself when the index does
// not serve; either way with the same profiles.
TEST(ControlPlaneServiceCatalogTest, CatalogToShowComesFromTheIndexOrElseTheSummary) {
  for (const bool indexDamaged : {false, true}) {
    SCOPED_TRACE(indexDamaged ? "index damaged" : "index intact");
    Harness h;
    EXPECT_EQ(runSync(h.service->cachedCatalogToShow()), std::nullopt);
    h.storeSummary(kStoredSummary);
    if (indexDamaged) {
      // Writing "[]" under the index key damages the index, so the shown catalog must come from
      // the summary instead.
      h.prefs.preloadDocument(QStringLiteral("marlunevpn.access_summary_index"), "[]");
    }
    const auto shown = runSync(h.service->cachedCatalogToShow());
    const auto whole = runSync(h.service->cachedCatalogData());
    ASSERT_TRUE(shown && whole);
    EXPECT_TRUE(shown->isStale());
    EXPECT_EQ(shown->profiles(), whole->profiles());
    // The index leaves the server list out of its data; only the summary fallback shows "servers".
    EXPECT_EQ(shown->data().contains("servers"), indexDamaged);
    h.time.advance(24h + 1s);
    EXPECT_EQ(runSync(h.service->cachedCatalogToShow()), std::nullopt);
  }
}

// ---- bootstrap configuration ----------------------------------------------------------------

TEST(ControlPlaneServiceBootstrapTest, EmbeddedConfigurationsOfGuestBootstrapAndSummary) {
  Harness h;
  h.storeBaseList({kA, kB});
  // Twenty minutes in, the list is still fresh, so no configuration request is made. The embedded
  // configurations are the only source of change.
  h.time.advance(20min);
  h.logs.clear();
  // No guest is stored, so the guest bootstrap happens, and its embedded base list is applied
  // along the way.
  h.http.on(kA + "/guest/bootstrap",
            FakeReply::json(201, R"({"data":{"credential":{"token":"guest-1"},
                "client_config":{"api":{"base_urls":["https://new.test/api/v1"]}}}})"));
  // The summary embeds only an interval, which is stored without changing the endpoints.
  h.http.on(kA + "/access/summary",
            FakeReply::json(200, R"({"data":{"servers":[],"client_config":{"api":{
                "refresh_interval_seconds":900}}}})"));

  h.load();

  EXPECT_THAT(h.storedBaseList(), ElementsAre("https://a.test/api/v1", "https://new.test/api/v1",
                                              "https://b.test/api/v1"));
  // Applying the embedded list restamps it at the current time.
  EXPECT_EQ(runSync(h.store.apiBaseUrisUpdatedAt()), h.time.now());
  EXPECT_EQ(runSync(h.store.apiBootstrapRefreshInterval()), std::chrono::seconds(900));
  EXPECT_TRUE(
      h.logged("debug: Applied embedded API endpoints from guest_bootstrap: "
               "https://a.test/api/v1, https://new.test/api/v1, https://b.test/api/v1"));
  EXPECT_TRUE(
      h.logged("debug: API endpoint order changed from [https://a.test/api/v1, "
               "https://b.test/api/v1] to [https://a.test/api/v1, https://new.test/api/v1, "
               "https://b.test/api/v1]."));
  EXPECT_TRUE(
      h.logged("debug: Applied embedded API config from access_summary without endpoint "
               "update. Active endpoints: https://a.test/api/v1, https://new.test/api/v1, "
               "https://b.test/api/v1"));
}

TEST(ControlPlaneServiceBootstrapTest, AnswerWithoutUsableUrlsStillSetsTheTimeoutAndTheStamp) {
  Harness h;
  h.storeBaseList({kA, kB});
  // Two hours is past the default 3600 s, so the refresh below runs.
  h.time.advance(2h);
  h.logs.clear();
  // The only URL is plain http, which is not adopted, but the 500 ms request timeout in the same
  // answer still applies.
  h.http.on(kA + "/client/bootstrap-config",
            FakeReply::json(200, R"({"data":{"api":{"base_urls":["http://plain.example/api/v1"],
                "request_timeout_ms":500}}})"));
  // Twice the 15 s request timeout before the answer, twice 500 ms after it.
  EXPECT_EQ(h.service->worstCaseRequestDuration(), 2 * 15s);

  h.drive(h.service->refreshBootstrapConfigIfNeeded(QStringLiteral("foreground")));

  EXPECT_EQ(h.service->worstCaseRequestDuration(), 2 * 500ms);
  EXPECT_THAT(h.storedBaseList(), ElementsAre("https://a.test/api/v1", "https://b.test/api/v1"));
  // The list is unchanged, yet the refresh is stamped, so the next refresh waits out the usual
  // freshness.
  EXPECT_EQ(runSync(h.store.apiBaseUrisUpdatedAt()), h.time.now());
  EXPECT_THAT(h.serviceLogs(),
              HasLogLines(std::vector<std::string>{
                  "debug: GET /client/bootstrap-config (foreground).",
                  "debug: GET /client/bootstrap-config completed without endpoint update "
                  "(foreground). Active endpoints: https://a.test/api/v1, "
                  "https://b.test/api/v1"}));
}

TEST(ControlPlaneServiceBootstrapTest, ConcurrentRefreshesShareOneRequest) {
  Harness h;
  // Delayed by one second so that all three calls start while the one request is still waiting.
  // This answer has no "data" wrapper and is still applied.
  h.http.on(kA + "/client/bootstrap-config",
            FakeReply::json(200, R"({"api":{"base_urls":["https://a.test/api/v1"]}})").after(1s));

  auto first = std::make_shared<testing_support::RunSyncState<void>>();
  auto second = std::make_shared<testing_support::RunSyncState<void>>();
  auto third = std::make_shared<testing_support::RunSyncState<void>>();
  // The first call sends the request. The second, also conditional, joins it. The third,
  // unconditional, joins it too instead of sending its own.
  testing_support::runSyncDriver(
      h.service->refreshBootstrapConfigIfNeeded(QStringLiteral("foreground")), first);
  testing_support::runSyncDriver(
      h.service->refreshBootstrapConfigIfNeeded(QStringLiteral("startup")), second);
  testing_support::runSyncDriver(h.service->refreshBootstrapConfig(QStringLiteral("manual")),
                                 third);
  EXPECT_FALSE(first->done || second->done || third->done);

  h.time.advance(1s);

  EXPECT_TRUE(first->done && second->done && third->done);
  // One request for all three callers; the info line names only the first caller's reason.
  EXPECT_THAT(h.requestLines(), ElementsAre("GET https://a.test/api/v1/client/bootstrap-config"));
  EXPECT_THAT(h.serviceLogs(),
              HasLogLines(std::vector<std::string>{
                  "debug: GET /client/bootstrap-config (foreground).",
                  "debug: Bootstrap refresh already in flight; joining it (startup).",
                  "debug: Joining in-flight GET /client/bootstrap-config (manual).",
                  "info: API bootstrap endpoints refreshed (foreground): "
                  "https://a.test/api/v1, https://b.test/api/v1"}));

  // Within the freshness interval later calls are skipped.
  h.logs.clear();
  // The refresh finished at 1 s, so 59 minutes later is still inside the default 3600 s and the
  // call is skipped.
  h.time.advance(59min);
  h.drive(h.service->refreshBootstrapConfigIfNeeded(QStringLiteral("foreground")));
  EXPECT_EQ(h.http.requests().size(), 1u);
  EXPECT_THAT(h.serviceLogs(), HasLogLines(std::vector<std::string>{
                                   "debug: Skipping /client/bootstrap-config "
                                   "(foreground); cached API endpoints are still fresh "
                                   "for 3600s."}));
}

TEST(ControlPlaneServiceBootstrapTest, FailedRefreshesAreKeptSixtySecondsApart) {
  Harness h;
  h.http.onSequence(kA + "/client/bootstrap-config",
                    {FakeReply::json(500, R"({"error":"boom"})"), FakeReply::failure()});
  h.http.onSequence(kB + "/client/bootstrap-config",
                    {FakeReply::json(500, R"({"error":"boom"})"), FakeReply::failure()});

  // Both bases fail with 500, so two requests are made and no stamp is written.
  h.drive(h.service->refreshBootstrapConfigIfNeeded(QStringLiteral("startup")));
  EXPECT_EQ(h.http.requests().size(), 2u);
  EXPECT_EQ(runSync(h.store.apiBaseUrisUpdatedAt()), std::nullopt);

  // Thirty seconds after the failed refresh is inside the 60 s gap, so nothing is sent.
  h.time.advance(30s);
  h.drive(h.service->refreshBootstrapConfigIfNeeded(QStringLiteral("foreground")));
  EXPECT_EQ(h.http.requests().size(), 2u);

  // At 60 s the gap is over; the second answers, transport failures, are met on both bases, making
  // four requests in all.
  h.time.advance(30s);
  h.drive(h.service->refreshBootstrapConfigIfNeeded(QStringLiteral("foreground")));
  EXPECT_EQ(h.http.requests().size(), 4u);

  EXPECT_THAT(h.serviceLogs(),
              HasLogLines(std::vector<std::string>{
                  "debug: GET /client/bootstrap-config (startup).",
                  "error: /client/bootstrap-config failed with HTTP 500: {\"error\":\"boom\"}",
                  "debug: Skipping /client/bootstrap-config (foreground); the previous "
                  "refresh finished less than 60s ago.",
                  "debug: GET /client/bootstrap-config (foreground).",
                  "warn: GET /client/bootstrap-config failed: Connection refused: refused"}));
}

// The backend's interval decides freshness (up to, not including, its end); the 60 s gap holds
// after a successful refresh too.
TEST(ControlPlaneServiceBootstrapTest, StoredIntervalAndTheGapAfterASuccess) {
  Harness h;
  h.http.on(kA + "/client/bootstrap-config",
            FakeReply::json(200, R"({"data":{"api":{"base_urls":["https://a.test/api/v1"],
                "refresh_interval_seconds":30}}})"));
  // Each call uses the conditional refresh, so only freshness and the 60 s gap decide whether a
  // request goes out.
  const auto refresh = [&] {
    h.drive(h.service->refreshBootstrapConfigIfNeeded(QStringLiteral("foreground")));
  };
  refresh();
  ASSERT_EQ(h.http.requests().size(), 1u);
  h.logs.clear();

  // At 29 s the 30 s interval still covers the list, and the line quotes it. At 30 s the interval
  // has ended, but the 60 s gap since the refresh has not, so nothing is sent. At 60 s the gap is
  // over and a second request goes out.
  h.time.advance(29s);
  refresh();
  h.time.advance(1s);
  refresh();
  EXPECT_EQ(h.http.requests().size(), 1u);
  h.time.advance(30s);
  refresh();
  EXPECT_EQ(h.http.requests().size(), 2u);

  EXPECT_THAT(h.serviceLogs(),
              HasLogLines(std::vector<std::string>{
                  "debug: Skipping /client/bootstrap-config (foreground); cached API "
                  "endpoints are still fresh for 30s.",
                  "debug: Skipping /client/bootstrap-config (foreground); the previous "
                  "refresh finished less than 60s ago.",
                  "debug: GET /client/bootstrap-config (foreground).",
                  "info: API bootstrap endpoints refreshed (foreground): "
                  "https://a.test/api/v1, https://b.test/api/v1"}));
}

TEST(ControlPlaneServiceBootstrapTest, CatalogLoadIsNotStoppedByAFailedRefresh) {
  Harness h;
  h.storeGuest(QStringLiteral("guest-1"));
  // Both bases time out, 15 s each, so the load spends 30 s on the refresh before going on to the
  // stored guest and the summary.
  h.http.on(kA + "/client/bootstrap-config", FakeReply::timeout());
  h.http.on(kB + "/client/bootstrap-config", FakeReply::timeout());
  h.http.on(kA + "/access/summary", FakeReply::json(200, kSummary));

  EXPECT_EQ(h.load().data(), dataOf(kSummary));
  EXPECT_EQ(h.time.elapsed(), 30s);
  // The warning names kB, the base the last attempt went to.
  EXPECT_TRUE(
      h.logged("warn: GET /client/bootstrap-config failed: TimeoutError after 15s: "
               "response from https://b.test/api/v1/client/bootstrap-config"));
}

// ---- issuing --------------------------------------------------------------------------------

VpnProfile catalogProfile(QStringList tags) {
  // A catalog profile whose tags alone carry the backend selection. The name and location fields
  // are the same in every test.
  return VpnProfile(QStringLiteral("catalog-1"), QStringLiteral("Germany"), VpnProtocol::wireGuard,
                    QStringLiteral("DE"), QStringLiteral("Frankfurt"), QStringLiteral("DE"),
                    QString(), std::move(tags), true, {});
}

VpnProfile autoRegion() {
  // An automatic selection within a region. The issue request logs region_slug=de-fra and
  // selection_mode=auto for it.
  return catalogProfile({QStringLiteral("backend"), QStringLiteral("backend-location-kind:region"),
                         QStringLiteral("backend-selection:auto"),
                         QStringLiteral("backend-filter-region-slug:de-fra"),
                         QStringLiteral("backend-protocol-type:wireguard")});
}

VpnProfile exactServer() {
  // A named server. Issued with wgProtocol it is a manual selection, and without a protocol it is
  // an automatic one.
  return catalogProfile({QStringLiteral("backend"), QStringLiteral("backend-location-kind:server"),
                         QStringLiteral("backend-server-slug:de-fra-3"),
                         QStringLiteral("backend-available-protocol-slug:wg"),
                         QStringLiteral("backend-available-protocol-type:wireguard"),
                         QStringLiteral("backend-protocol-type:wireguard")});
}

ControlPlaneProtocol wgProtocol() {
  // Passing this as the preferred protocol is what turns exactServer into a manual selection.
  return ControlPlaneProtocol(VpnProtocol::wireGuard, QStringLiteral("WireGuard"), nullptr, 1,
                              QStringLiteral("wg"), QStringLiteral("wireguard"));
}

// Key pairs for two families. The issue picks its family from the answer's protocol_type,
// case-insensitively as the mixed-case row shows.
const Json kPrivateKeys = Json::parse(R"({"wireguard":"WG-PRIV=","amneziawg":"AWG-PRIV="})");
const Json kPublicKeys = Json::parse(R"({"wireguard":"WG-PUB=","amneziawg":"AWG-PUB="})");

// An issue answer that leaves the keys and the address to this device and the node.
Json issueAnswer(const char* protocolType = "wireguard",
                 const char* prepareUrl = "/nodes/prepare/prof-1") {
  // The client_config holds placeholders filled from this device's private key and from the node's
  // address and public key. Of the three fallback candidates, the one with only a server_id is
  // left out, so two remain.
  Json answer = Json::parse(R"({"data":{
    "profile_id":"prof-1",
    "protocol":{"name":"WireGuard","protocol_name":"WireGuard","config_format":"wireguard"},
    "server":{"name":"Frankfurt 3","region":{"country_code":"de","city_name":"Frankfurt"}},
    "client_config":"[Interface]\nPrivateKey = {{client.private_key}}\nAddress = {{client.address}}\n\n[Peer]\nPublicKey = {{server.wireguard_public_key}}\nEndpoint = 198.51.100.20:51820\nAllowedIPs = 0.0.0.0/0\n",
    "connection":{"strategy":"node_prepare_then_connect","authorization_token":"node-token"},
    "fallback_candidates":[
      {"server_slug":"de-fra-4","server_name":"Frankfurt 4","protocol_slug":"wg",
       "protocol_name":"WireGuard","protocol_type":"wireguard"},
      {"server_id":9},
      {"server_slug":"de-ber-1","protocol_slug":"awg","protocol_type":"amneziawg"}]}})");
  // The parameters overwrite the protocol type and the prepare URL, so one template serves the
  // key-family and URL cases.
  Json& data = answer["data"];
  data["protocol"]["protocol_type"] = protocolType;
  data["connection"]["node_prepare_url"] = prepareUrl;
  return answer;
}

const QByteArray kNodePrepareAnswer =
    R"({"data":{"client_address":"10.70.1.44/32","server_public_key":"NODE-PUB="}})";

struct IssueHarness : Harness {
  // Warm, so guest-1 and a fresh list are stored. The two node routes answer the relative prepare
  // URL under kA and the absolute node URL.
  IssueHarness() {
    warm();
    http.on(kA + "/nodes", FakeReply::json(200, kNodePrepareAnswer));
    http.on(QStringLiteral("https://node-7.example/"), FakeReply::json(200, kNodePrepareAnswer));
  }
  void answerIssue(const Json& answer) {
    // Answered with 201, the status the tests use for a created profile.
    http.on(kA + "/connection-profiles",
            FakeReply::json(201, QByteArray::fromStdString(answer.dump())));
  }
  QCoro::Task<IssuedProfile> issue(VpnProfile profile,
                                   std::optional<ControlPlaneProtocol> preferred = std::nullopt,
                                   Json features = Json::object()) {
    // Features default to an empty object, and preferred to none, which makes exactServer an
    // automatic selection.
    return service->issue(std::move(profile),
                          {.privateKeys = kPrivateKeys,
                           .publicKeys = kPublicKeys,
                           .features = std::move(features)},
                          std::move(preferred));
  }
};

TEST(ControlPlaneServiceIssueTest, AutoSelectionWithNodePreparationAndFallbackCandidates) {
  IssueHarness h;
  h.answerIssue(issueAnswer());

  const IssuedProfile issued =
      h.drive(h.issue(autoRegion(), std::nullopt, Json{{"ad_blocker", true}}));

  EXPECT_EQ(issued.profileId(), "prof-1");
  // The profile is issued under the stored guest identity, with no account token.
  EXPECT_EQ(issued.identity(), MarluneApiIdentity(std::nullopt, QStringLiteral("guest-1")));
  EXPECT_EQ(issued.nodePrepare(), dataOf(kNodePrepareAnswer));
  // The private key fills the template on this device, and the public key comes from the node's
  // answer.
  EXPECT_TRUE(issued.profile().rawConfig().contains(u"PrivateKey = WG-PRIV="));
  EXPECT_TRUE(issued.profile().rawConfig().contains(u"PublicKey = NODE-PUB="));
  ASSERT_EQ(issued.fallbackCandidates().size(), 2u);
  // The second candidate's selection is manual and carries the public key of its own protocol
  // family, not the wireguard key the first issue used.
  EXPECT_EQ(issued.fallbackCandidates()[1].selection(),
            Json::parse(R"({"selection_mode":"manual","server_slug":"de-ber-1",
                            "protocol_slug":"awg","client_public_key":"AWG-PUB="})"));

  EXPECT_THAT(h.requestLines(), ElementsAre("POST https://a.test/api/v1/connection-profiles",
                                            "POST https://a.test/api/v1/nodes/prepare/prof-1"));
  const auto& prepare = h.http.requests()[1];
  // Node preparation sends the authorization token from the answer and this device's public key.
  EXPECT_EQ(bodyOf(prepare),
            Json::parse(R"({"authorization_token":"node-token","client_public_key":"WG-PUB="})"));
  // The device credential goes only to the control plane, never to the node.
  EXPECT_EQ(header(prepare, "X-Device-Credential"), std::nullopt);
  EXPECT_EQ(header(h.http.requests()[0], "X-Device-Credential"), "guest-1");

  EXPECT_THAT(
      h.serviceLogs(),
      HasLogLines(std::vector<std::string>{
          "debug: Using stored guest credential.", "debug: Using guest device identity.",
          "debug: POST /connection-profiles starting: region_slug=de-fra, selection_mode=auto, "
          "client_public_keys={\"wireguard\":\"WG-PUB=\",\"amneziawg\":\"AWG-PUB=\"}, "
          "features={\"ad_blocker\":true}",
          "debug: POST /connection-profiles completed: profile_id=prof-1, "
          "protocol_name=WireGuard, protocol_type=wireguard, config_format=wireguard, "
          "has_client_config=true, has_client_config_outbound=false, "
          "connection_strategy=node_prepare_then_connect, fallback_candidates=2",
          "debug: Connection profile prepare strategy: node_prepare_then_connect (prepared by "
          "this device).",
          "debug: Node prepare completed: client_address=10.70.1.44/32, "
          "server_public_key=NODE-PUB=",
          "debug: Backend supplied 2 fallback candidates: #1 Frankfurt 4 / WireGuard, "
          "#2 de-ber-1 / awg"}));
}

TEST(ControlPlaneServiceIssueTest, PrepareStrategyAndNodePrepareLines) {
  // The node's answer for the rows that ask it, with values that must never reach a log line.
  const QByteArray nodeAnswer = R"({"data":{"client_address":"10.70.1.44/32",
      "server_public_key":"NODE-PUB=","authorization_token":"node-token",
      "client_private_key":"NODE-PRIV=","peer":{"preshared_key":"PSK=","port":51820}}})";
  // A configuration that needs nothing from a node.
  const char* completeConfig =
      "[Interface]\nPrivateKey = {{client.private_key}}\nAddress = 10.70.1.44/32\n\n[Peer]\n"
      "PublicKey = NODE-PUB=\nEndpoint = 198.51.100.20:51820\nAllowedIPs = 0.0.0.0/0\n";
  struct Case {
    const char* name;
    const char* connection;  // null: the answer has no connection object
    bool completeConfigGiven;
    bool nodeAsked;
    const char* strategyLine;
    const char* prepareLine;
  };
  // "direct" skips the node even with a prepare URL. A boolean true node_prepare_completed with a
  // result uses that result. The string "true" does not count as completed, so this device asks
  // the node and logs the trimmed error from the control plane.
  const Case cases[] = {
      {"no connection object", nullptr, true, false,
       "debug: Connection profile prepare strategy: direct (prepared by this device).",
       "debug: No node prepare step required."},
      {"direct", R"({"strategy":"direct","node_prepare_url":"/nodes/prepare/prof-1",
           "authorization_token":"node-token"})",
       true, false, "debug: Connection profile prepare strategy: direct (prepared by this device).",
       "debug: No node prepare step required."},
      {"prepared by the control plane", R"({"strategy":"node_prepare_then_connect",
           "node_prepare_completed":true,"authorization_token":"node-token",
           "node_prepare_result":{"client_address":"10.70.1.44/32",
               "server_public_key":"NODE-PUB=","authorization_token":"node-token"}})",
       false, false,
       "debug: Connection profile prepare strategy: node_prepare_then_connect (prepared by the "
       "control plane).",
       "debug: Node prepare completed: client_address=10.70.1.44/32, "
       "server_public_key=NODE-PUB=, authorization_token=[redacted]"},
      {"the control plane's error, the node's secrets redacted",
       R"({"strategy":"node_prepare_then_connect","node_prepare_completed":"true",
           "node_prepare_error":"  node unreachable ","node_prepare_url":"/nodes/prepare/prof-1",
           "authorization_token":"node-token"})",
       false, true,
       "debug: Connection profile prepare strategy: node_prepare_then_connect (prepared by this "
       "device, control plane reported node unreachable).",
       "debug: Node prepare completed: client_address=10.70.1.44/32, "
       "server_public_key=NODE-PUB=, authorization_token=[redacted], "
       "client_private_key=[redacted], peer={\"preshared_key\":\"[redacted]\",\"port\":51820}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IssueHarness h;
    // Replaces the node route of IssueHarness so that the node answers with the secret-bearing
    // values.
    h.http.on(kA + "/nodes", FakeReply::json(200, nodeAnswer));
    Json answer = issueAnswer();
    Json& data = answer["data"];
    if (c.connection) {
      data["connection"] = Json::parse(c.connection);
    } else {
      data.erase("connection");
    }
    // The direct cases get a configuration that needs no node values. The other cases keep the
    // template with placeholders.
    if (c.completeConfigGiven) data["client_config"] = completeConfig;
    h.answerIssue(answer);

    const IssuedProfile issued = h.drive(h.issue(exactServer(), wgProtocol()));

    // Two requests only in the row where this device asks the node itself.
    EXPECT_EQ(h.http.requests().size(), c.nodeAsked ? 2u : 1u);
    // In every row the server key ends up in the configuration, whether from the complete config,
    // from the control plane's prepare result or from the node.
    EXPECT_TRUE(issued.profile().rawConfig().contains(u"PublicKey = NODE-PUB="));
    const auto lines = h.serviceLogs();
    const auto strategy = std::find(lines.begin(), lines.end(), c.strategyLine);
    ASSERT_NE(strategy, lines.end()) << ::testing::PrintToString(lines);
    // Stops at the expected prepare line or at the first non-debug line. The assertions below
    // therefore allow only debug lines between the strategy line and the prepare line.
    const auto next = std::find_if(strategy + 1, lines.end(), [&](const std::string& l) {
      return l == c.prepareLine || !isDebugLine(l);
    });
    ASSERT_NE(next, lines.end());
    EXPECT_EQ(*next, c.prepareLine);
    // Redacted in the log line only: the result keeps what the node said.
    if (c.nodeAsked) {
      EXPECT_EQ(issued.nodePrepare(), dataOf(nodeAnswer));
    }
    // Checks every logged line, API client lines included. Even the device's own private key,
    // filled into the configuration, must appear nowhere.
    for (const auto& line : h.logs) {
      for (const char* secret : {"node-token", "NODE-PRIV=", "PSK=", "WG-PRIV="}) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
      }
    }
  }
}

TEST(ControlPlaneServiceIssueTest, NodePrepareUrlAndKeyFamily) {
  struct Case {
    const char* name;
    const char* protocolType;
    const char* prepareUrl;
    std::vector<std::string> requests;
    const char* publicKey;  // sent to node preparation; null when nothing is sent
  };
  // A relative path without a leading slash resolves under the base. An https node URL is used as
  // given. A plain http URL to another host is refused before anything is sent.
  const Case cases[] = {
      {"relative URL",
       "wireguard",
       "nodes/prepare/prof-1",
       {"POST https://a.test/api/v1/connection-profiles",
        "POST https://a.test/api/v1/nodes/prepare/prof-1"},
       "WG-PUB="},
      {"absolute https URL, AmneziaWG in mixed case",
       "AmneziaWG",
       "https://node-7.example/prepare?n=1",
       {"POST https://a.test/api/v1/connection-profiles",
        "POST https://node-7.example/prepare?n=1"},
       "AWG-PUB="},
      {"plain http absolute URL is refused",
       "wireguard",
       "http://node-7.example/prepare",
       {"POST https://a.test/api/v1/connection-profiles"},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IssueHarness h;
    h.answerIssue(issueAnswer(c.protocolType, c.prepareUrl));
    // Caught so that the success rows and the refused row share one loop.
    const auto error = h.driveError(h.issue(exactServer(), wgProtocol()));
    EXPECT_EQ(h.requestLines(), c.requests);
    if (c.publicKey) {
      EXPECT_EQ(error, nullptr) << errorText(error);
      EXPECT_EQ(bodyOf(h.http.requests()[1]).value("client_public_key", ""), c.publicKey);
      continue;
    }
    ASSERT_TRUE(error);
    // The refused URL leaves the issue without node data, so it ends in ControlPlaneException
    // instead of a transport error.
    EXPECT_THROW(std::rethrow_exception(error), ControlPlaneException);
    EXPECT_EQ(errorText(error), "Connection profile is missing node prepare data.");
    EXPECT_TRUE(
        h.logged("warn: Refused node prepare URL on host node-7.example: only https, or "
                 "http to this machine, may carry the authorization token."));
    EXPECT_TRUE(
        h.logged("error: Node prepare failed before response: Connection profile is "
                 "missing node prepare data."));
  }
}

TEST(ControlPlaneServiceIssueTest, NodePrepareSecretsAreRedactedByNameAndContent) {
  IssueHarness h;
  // Every way a node names a secret, and configurations inside text values.
  h.http.on(kA + "/nodes", FakeReply::json(200, R"({"data":{
      "client_address":"10.70.1.44/32","server_public_key":"NODE-PUB=",
      "authorization":"Bearer S-AUTH","pre_shared_key":"S-PSK1","psk":"S-PSK2",
      "private-key":"S-PRIV","api_key":"S-API","passphrase":"S-PHRASE","uuid":"S-UUID",
      "Pre-Shared-Key":"S-PSK3",
      "config":"[Interface]\nPrivateKey = S-CONF\nAddress = 10.70.1.44/32\n",
      "openvpn":"client\n<auth-user-pass>\nS-USER\nS-PASS\n</auth-user-pass>\n",
      "share":"vless://S-LINK@node.example:443?security=reality",
      "note":"ready"}})"));
  h.answerIssue(issueAnswer());

  h.drive(h.issue(exactServer(), wgProtocol()));

  EXPECT_TRUE(h.logged(
      "debug: Node prepare completed: client_address=10.70.1.44/32, server_public_key=NODE-PUB=, "
      "authorization=[redacted], pre_shared_key=[redacted], psk=[redacted], "
      "private-key=[redacted], api_key=[redacted], passphrase=[redacted], uuid=[redacted], "
      "Pre-Shared-Key=[redacted], config=[redacted], openvpn=[redacted], share=[redacted], "
      "note=ready"))
      << ::testing::PrintToString(h.serviceLogs());
  // Every secret carries the "S-" prefix, so one search over all lines covers every case.
  for (const auto& line : h.logs) EXPECT_EQ(line.find("S-"), std::string::npos) << line;
}

TEST(ControlPlaneServiceIssueTest, ErrorBodiesNeverEchoWhatTheRequestSent) {
  struct Case {
    const char* name;
    QByteArray body;
    QByteArray contentType;
    std::string line;
  };
  // The node refuses the authorization token this device sent it, and echoes it back.
  const Case cases[] = {
      {"text body", "token node-token is not valid for this node", "text/plain",
       "error: /connection-profiles node prepare failed with HTTP 401: token [redacted] is not "
       "valid for this node"},
      {"JSON body, secret under a secret name and inside a message",
       R"({"error":"denied","authorization_token":"node-token","detail":"node-token expired"})",
       "application/json",
       "error: /connection-profiles node prepare failed with HTTP 401: "
       "{\"error\":\"denied\",\"authorization_token\":\"[redacted]\","
       "\"detail\":\"[redacted] expired\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IssueHarness h;
    // A 401 from the node is an error for this issue. The test requires only that it fails and is
    // logged.
    h.http.on(kA + "/nodes", FakeReply::raw(401, c.body, c.contentType));
    h.answerIssue(issueAnswer());
    EXPECT_TRUE(h.driveError(h.issue(exactServer(), wgProtocol())));
    EXPECT_TRUE(h.logged(c.line)) << ::testing::PrintToString(h.serviceLogs());
    for (const auto& line : h.logs) EXPECT_EQ(line.find("node-token"), std::string::npos) << line;
  }
}

// A node's message may quote the URL it failed on, user information and all, with its slashes
// escaped as many JSON writers do: the logged body is the redacted value, written anew.
TEST(ControlPlaneServiceIssueTest, ErrorBodiesLoseTheSecretsTheyCarryHoweverEscaped) {
  IssueHarness h;
  // The user information sits in a URL with escaped slashes.
  h.http.on(kA + "/nodes",
            FakeReply::raw(502, R"({"error":"upstream https:\/\/node:pw-s3cret@node.example\/x"})",
                           "application/json"));
  h.answerIssue(issueAnswer());
  EXPECT_TRUE(h.driveError(h.issue(exactServer(), wgProtocol())));
  // The logged body is written anew from the parsed JSON: slashes unescaped and the user
  // information gone from the URL.
  EXPECT_TRUE(
      h.logged("error: /connection-profiles node prepare failed with HTTP 502: "
               R"({"error":"upstream https://node.example/x"})"))
      << ::testing::PrintToString(h.serviceLogs());
  for (const auto& line : h.logs) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

TEST(ControlPlaneServiceRecoveryTest, RejectedAccountBodyEchoingItsTokensLogsNeither) {
  Harness h({kA});
  h.storeBaseList({kA});
  h.storeAccount();
  h.logs.clear();
  // The refusal echoes both the bearer token and the device credential in plain text. The retry
  // answer lets the load finish as the guest.
  h.http.onSequence(
      kA + "/access/summary",
      {FakeReply::raw(401, "Bearer account-token revoked (device device-cred)", "text/plain"),
       FakeReply::json(200, kSummary)});
  h.http.on(kA + "/guest/bootstrap", FakeReply::json(201, kGuestAnswer));

  h.load();

  // "Bearer account-token" is redacted as a whole, and the device credential on its own.
  EXPECT_TRUE(h.logged(
      "error: /access/summary failed with HTTP 401: [redacted] revoked (device [redacted])"))
      << ::testing::PrintToString(h.serviceLogs());
  for (const auto& line : h.logs) {
    EXPECT_EQ(line.find("account-token"), std::string::npos) << line;
    EXPECT_EQ(line.find("device-cred"), std::string::npos) << line;
  }
}

TEST(ControlPlaneServiceIssueTest, LoggedNodeUrlsHaveNoQuery) {
  IssueHarness h;
  // The transport's own error message quotes the full URL with its query. That URL too must lose
  // the query in the logged line.
  h.http.on(QStringLiteral("https://node-7.example/"),
            FakeReply::failure(QStringLiteral(
                "Error transferring https://node-7.example/prepare?sig=S-SIG - server replied")));
  // A signature in the query and a fragment, both marked "S-", must appear in no logged line, the
  // API client's included.
  h.answerIssue(issueAnswer("wireguard", "https://node-7.example/prepare?sig=S-SIG#S-FRAG"));

  EXPECT_TRUE(h.driveError(h.issue(exactServer(), wgProtocol())));

  EXPECT_TRUE(
      h.logged("debug: API POST https://node-7.example/prepare using https://a.test/api/v1."))
      << ::testing::PrintToString(h.logs);
  EXPECT_TRUE(
      h.logged("error: Node prepare failed before response: Error transferring "
               "https://node-7.example/prepare - server replied"))
      << ::testing::PrintToString(h.logs);
  for (const auto& line : h.logs) EXPECT_EQ(line.find("S-"), std::string::npos) << line;
}

TEST(ControlPlaneServiceIssueTest, FallbackCandidatesOnlyForAutomaticSelections) {
  {
    SCOPED_TRACE("exact server with a fixed protocol");
    IssueHarness h;
    h.answerIssue(issueAnswer());
    const IssuedProfile issued = h.drive(h.issue(exactServer(), wgProtocol()));
    EXPECT_THAT(issued.fallbackCandidates(), IsEmpty());
    // Exact server with a fixed protocol is sent as manual, and the answer's candidates are then
    // ignored.
    EXPECT_EQ(bodyOf(h.http.requests()[0]).value("selection_mode", ""), "manual");
    EXPECT_FALSE(
        h.logged("debug: Backend supplied 2 fallback candidates: #1 Frankfurt 4 / "
                 "WireGuard, #2 de-ber-1 / awg"));
  }
  {
    SCOPED_TRACE("exact server with any protocol is an automatic selection");
    IssueHarness h;
    h.answerIssue(issueAnswer());
    // Without a preferred protocol the same server is sent as auto, and both usable candidates are
    // kept.
    const IssuedProfile issued = h.drive(h.issue(exactServer()));
    EXPECT_EQ(issued.fallbackCandidates().size(), 2u);
    EXPECT_EQ(bodyOf(h.http.requests()[0]).value("selection_mode", ""), "auto");
  }
  {
    SCOPED_TRACE("a fallback issue collects none and numbers its lines");
    IssueHarness h;
    h.answerIssue(issueAnswer());
    // Index 2 numbers the log lines. The candidate's selection becomes the request body, with
    // client_metadata added.
    const ConnectionFallbackCandidate candidate(
        2, Json::parse(R"({"selection_mode":"manual","server_slug":"de-ber-1",
                           "protocol_slug":"wg","client_public_key":"WG-PUB="})"),
        Json::object());
    const IssuedProfile issued = h.drive(h.service->issueFallback(
        autoRegion(), candidate, {.privateKeys = kPrivateKeys, .publicKeys = kPublicKeys}));
    // A fallback issue collects no further candidates. Its completed line still reports the two
    // the answer listed.
    EXPECT_THAT(issued.fallbackCandidates(), IsEmpty());
    const Json body = bodyOf(h.http.requests()[0]);
    EXPECT_EQ(body.value("server_slug", ""), "de-ber-1");
    EXPECT_TRUE(body.contains("client_metadata"));
    EXPECT_TRUE(
        h.logged("debug: POST /connection-profiles fallback #2 starting: "
                 "selection_mode=manual, server_slug=de-ber-1, protocol_slug=wg, "
                 "client_public_key=WG-PUB="));
    EXPECT_TRUE(
        h.logged("debug: POST /connection-profiles completed for fallback #2: "
                 "profile_id=prof-1, protocol_name=WireGuard, protocol_type=wireguard, "
                 "config_format=wireguard, has_client_config=true, "
                 "has_client_config_outbound=false, "
                 "connection_strategy=node_prepare_then_connect, fallback_candidates=2"));
  }
}

TEST(ControlPlaneServiceIssueTest, IssueWithoutIdentityMakesNoIssueRequest) {
  Harness h;
  h.storeBaseList({kA, kB});
  // Both bases refuse the guest bootstrap, so no identity exists when the issue starts.
  h.http.on(kA + "/guest/bootstrap", FakeReply::json(500, "{}"));
  h.http.on(kB + "/guest/bootstrap", FakeReply::json(500, "{}"));
  const auto error = h.driveError(h.service->issue(
      autoRegion(), {.privateKeys = kPrivateKeys, .publicKeys = kPublicKeys}, std::nullopt));
  ASSERT_TRUE(error);
  EXPECT_THROW(std::rethrow_exception(error), ControlPlaneException);
  // The issue fails before any /connection-profiles request; only the two bootstrap attempts are
  // made.
  EXPECT_EQ(errorText(error), "Device credential is unavailable.");
  EXPECT_THAT(h.requestLines(), ElementsAre("POST https://a.test/api/v1/guest/bootstrap",
                                            "POST https://b.test/api/v1/guest/bootstrap"));
}

TEST(ControlPlaneServiceIssueTest, FailuresAreLoggedAndRaisedUnchanged) {
  struct Case {
    const char* name;
    QString route;
    FakeReply reply;
    std::string line;
    std::string raised;
  };
  // The issue rows fail on both bases. In the timeout row the last attempt went to kB, so the
  // raised text names it. The node rows fail on the prepare URL, which resolves under kA only.
  const Case cases[] = {
      {"issue refused", kA + "/connection-profiles",
       FakeReply::json(422, R"({"error":"no capacity"})"),
       "error: /connection-profiles failed with HTTP 422: {\"error\":\"no capacity\"}",
       "MarluneApiException(statusCode: 422, uri: https://a.test/api/v1/connection-profiles)"},
      {"issue timed out", kA + "/connection-profiles", FakeReply::timeout(),
       "error: POST /connection-profiles timed out: TimeoutError after 15s: response from "
       "https://b.test/api/v1/connection-profiles",
       "TimeoutError after 15s: response from https://b.test/api/v1/connection-profiles"},
      {"issue without answer", kA + "/connection-profiles", FakeReply::failure(),
       "error: POST /connection-profiles failed before response: Connection refused: refused",
       "Connection refused: refused"},
      {"node refused", kA + "/nodes", FakeReply::json(409, R"({"error":"node busy"})"),
       "error: /connection-profiles node prepare failed with HTTP 409: {\"error\":\"node busy\"}",
       "MarluneApiException(statusCode: 409, uri: https://a.test/api/v1/nodes/prepare/prof-1)"},
      {"node timed out", kA + "/nodes", FakeReply::timeout(),
       "error: Node prepare timed out: TimeoutError after 15s: response from "
       "https://a.test/api/v1/nodes/prepare/prof-1",
       "TimeoutError after 15s: response from https://a.test/api/v1/nodes/prepare/prof-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IssueHarness h;
    h.answerIssue(issueAnswer());
    // A working kB issue route, so the node rows reach node preparation even if the issue would
    // move on to kB.
    h.http.on(kB + "/connection-profiles", FakeReply::json(201, "{}"));
    // Takes the place of the route the harness registered earlier, kA's issue answer or its node
    // answer.
    h.http.on(c.route, c.reply);
    // For the issue routes kB fails the same way, so no base can answer the issue.
    if (c.route.endsWith(u"/connection-profiles")) h.http.on(kB + "/connection-profiles", c.reply);
    const auto error = h.driveError(h.issue(autoRegion()));
    EXPECT_EQ(errorText(error), c.raised);
    EXPECT_TRUE(h.logged(c.line)) << ::testing::PrintToString(h.serviceLogs());
  }
}

// Outside the catalog, only a 401 says the account session is gone: it is dropped and the issue
// made once more as the guest. A 403 refuses the one request, and a guest is never dropped.
TEST(ControlPlaneServiceIssueTest, AnAccountSessionRefusedWith401IsDroppedAndIssuedAsTheGuest) {
  struct Case {
    const char* name;
    bool account;
    int status;
    bool droppedAndRetried;
  };
  // Only an account meeting a 401 is dropped and reissued. A 403 refuses that one issue, and a
  // guest meeting a 401 keeps its credential.
  const Case kCases[] = {
      {"account 401", true, 401, true},
      {"account 403", true, 403, false},
      {"guest 401", false, 401, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    IssueHarness h;
    if (c.account) h.storeAccount();
    std::vector<bool> told;
    // Records each notification's argument, so the test can require exactly one, with false, and
    // only when the session was dropped.
    h.service->setAccountSessionDroppedHandler([&told](bool goesOn) { told.push_back(goesOn); });
    h.http.onSequence(kA + "/connection-profiles",
                      {FakeReply::json(c.status, R"({"message":"Not for you."})"),
                       FakeReply::json(201, QByteArray::fromStdString(issueAnswer().dump()))});

    const auto error = h.driveError(h.issue(exactServer(), wgProtocol()));

    EXPECT_EQ(error == nullptr, c.droppedAndRetried) << errorText(error);
    std::vector<platform::HttpRequest> issues;
    for (const auto& r : h.http.requests()) {
      if (r.url.path().endsWith(u"/connection-profiles")) issues.push_back(r);
    }
    ASSERT_EQ(issues.size(), c.droppedAndRetried ? 2u : 1u);
    if (c.droppedAndRetried) {
      // The second issue goes out as the stored guest, with no account token.
      EXPECT_EQ(header(issues[1], "Authorization"), std::nullopt);
      EXPECT_EQ(header(issues[1], "X-Device-Credential"), "guest-1");
      EXPECT_THAT(told, ElementsAre(false));
    } else {
      EXPECT_THAT(told, IsEmpty());
    }
    // The account token stays stored unless the session was dropped.
    EXPECT_EQ(h.secure.entries().contains(kAuthTokenKey), c.account && !c.droppedAndRetried);
  }
}

// ---- visitor check and events ---------------------------------------------------------------

TEST(ControlPlaneServiceVisitorTest, AsksEachBaseUntilOneIsAccepted) {
  const QByteArray direct = R"({"data":{"is_behind_marlune":false,"visitor_ip":"203.0.113.9"}})";
  const QByteArray behind = R"({"is_behind_marlune":true,"visitor_ip":"198.51.100.7"})";
  // As the connection's verification judges: only the JSON boolean true.
  const auto behindVpn = [](const Json& answer) {
    const auto flag = answer.find("is_behind_marlune");
    return flag != answer.end() && *flag == true;
  };
  struct Case {
    const char* name;
    FakeReply a;
    FakeReply b;
    bool withAccept;
    std::optional<Json> expected;
    std::vector<std::string> lines;
  };
  // When the test rejects every answer and no later base answers, the first answer is returned.
  // Without a test the first answer is final. An answer is returned unwrapped from "data" when it
  // has that wrapper, and whole when it does not.
  const Case cases[] = {
      {"first rejected by the test, second fails: the first answer",
       FakeReply::json(200, direct),
       FakeReply::failure(),
       true,
       dataOf(direct),
       {"debug: GET /network/visitor answered from a.test without Marlune egress; asking the "
        "next endpoint.",
        "warn: GET /network/visitor failed on b.test: Connection refused: refused"}},
      // Only the boolean true is behind the VPN; a flag of another kind, or none, is an
      // answer that says no, and it still tells the address the backend saw.
      {"first's flag not a boolean, second fails: the first answer",
       FakeReply::json(200, R"({"data":{"is_behind_marlune":"true","visitor_ip":"203.0.113.9"}})"),
       FakeReply::failure(),
       true,
       Json::parse(R"({"is_behind_marlune":"true","visitor_ip":"203.0.113.9"})"),
       {"debug: GET /network/visitor answered from a.test without Marlune egress; asking the "
        "next endpoint.",
        "warn: GET /network/visitor failed on b.test: Connection refused: refused"}},
      {"first without a flag, no test: the first answer",
       FakeReply::json(200, R"({"data":{"visitor_ip":"203.0.113.9"}})"),
       FakeReply::json(200, behind),
       false,
       Json::parse(R"({"visitor_ip":"203.0.113.9"})"),
       {}},
      {"first fails, second accepted",
       FakeReply::json(503, "{}"),
       FakeReply::json(200, behind),
       true,
       Json::parse(behind.toStdString()),
       {"warn: GET /network/visitor failed on a.test: MarluneApiException(statusCode: 503, uri: "
        "https://a.test/api/v1/network/visitor)"}},
      {"without a test the first answer counts",
       FakeReply::json(200, direct),
       FakeReply::json(200, behind),
       false,
       dataOf(direct),
       {}},
      {"nobody answers",
       FakeReply::failure(),
       FakeReply::json(200, "[broken"),
       true,
       std::nullopt,
       {"warn: GET /network/visitor failed on a.test: Connection refused: refused",
        "warn: GET /network/visitor failed on b.test: "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.http.on(kA + "/network/visitor", c.a);
    h.http.on(kB + "/network/visitor", c.b);
    const auto result =
        h.drive(h.service->verifyVisitor(MarluneApiIdentity(std::nullopt, QStringLiteral("g")),
                                         c.withAccept ? std::function<bool(const Json&)>(behindVpn)
                                                      : std::function<bool(const Json&)>()));
    EXPECT_EQ(result, c.expected);
    std::vector<Matcher<std::string>> wanted;
    // Prefix matchers, since the failure lines end with error text that differs by cause.
    for (const auto& line : c.lines) wanted.push_back(StartsWith(line));
    const auto lines = linesThatCount(h.serviceLogs(), wanted);
    ASSERT_EQ(lines.size(), c.lines.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_THAT(lines[i], StartsWith(c.lines[i]));
    // Every visitor request asks for a fresh connection.
    for (const auto& request : h.http.requests()) EXPECT_TRUE(request.freshConnection);
    // A later base answering does not make it the active base.
    EXPECT_FALSE(
        h.logged("info: API active endpoint promoted to https://b.test/api/v1 after GET "
                 "/network/visitor."));
  }
}

TEST(ControlPlaneServiceVisitorTest, EventIsForwardedUnchanged) {
  Harness h;
  h.http.on(kA + "/connection-sessions", FakeReply::json(200, "{}"));
  // The profile id's slash is percent-encoded as one path segment, and the duration goes into the
  // body as duration_seconds.
  h.drive(h.service->event(MarluneApiIdentity(std::nullopt, QStringLiteral("g")),
                           QStringLiteral("prof/1"), QStringLiteral("disconnected"), std::nullopt,
                           42, Json::object()));
  EXPECT_THAT(h.requestLines(),
              ElementsAre("POST https://a.test/api/v1/connection-sessions/prof%2F1/events"));
  EXPECT_EQ(bodyOf(h.http.requests()[0]).value("duration_seconds", 0), 42);
}

// A service closed (replaced) while its load waits: the late answers change nothing stored.
TEST(ControlPlaneServiceLifetimeTest, ClosedWhileLoadingStoresNothingItsAnswersBring) {
  Harness h;
  h.storeBaseList({kA, kB});
  // Kept so the test can require the list's stamp to be unchanged after the late answer.
  const auto stamp = runSync(h.store.apiBaseUrisUpdatedAt());
  h.storeSummary(kStoredSummary);
  // The bootstrap answer arrives a second after close and carries both a guest token and an
  // embedded base list.
  h.http.on(kA + "/guest/bootstrap",
            FakeReply::json(201, R"({"data":{"credential":{"token":"guest-1"},
                "client_config":{"api":{"base_urls":["https://new.test/api/v1"]}}}})")
                .after(1s));
  h.http.on(kA + "/access/summary", FakeReply::json(200, kSummary));

  auto state = std::make_shared<testing_support::RunSyncState<ControlPlaneCatalog>>();
  testing_support::runSyncDriver(h.service->bootstrapCatalogData(false), state);
  // Closed while the guest bootstrap is pending. The load still finishes without error, no summary
  // is requested, and nothing the answer carries is stored.
  h.service->close();
  h.time.advance(1s);

  ASSERT_TRUE(state->done);
  ASSERT_FALSE(state->error) << errorText(state->error);
  EXPECT_THAT(h.requestLines(), ElementsAre("POST https://a.test/api/v1/guest/bootstrap"));
  EXPECT_FALSE(h.secure.entries().contains(kGuestTokenKey));
  EXPECT_EQ(runSync(h.store.accessSummary()), Json::parse(kStoredSummary));
  EXPECT_THAT(h.storedBaseList(), ElementsAre("https://a.test/api/v1", "https://b.test/api/v1"));
  EXPECT_EQ(runSync(h.store.apiBaseUrisUpdatedAt()), stamp);
}

// The service and the store handle it was given both go while a refresh waits for its answer.
TEST(ControlPlaneServiceLifetimeTest, DestroyedWithItsStoreWhileLoading) {
  VirtualTime time;
  FakeHttpTransport http{&time};
  MemoryPreferencesStore prefs;
  MemorySecureStore secure;
  testing_support::BerlinSystemInfo systemInfo;
  testing_support::InlineWorker worker;
  auto store = std::make_unique<ControlPlaneStore>(prefs, secure, time);
  // A default LogSink, so this test checks only the requests and the stores, not the log lines.
  auto service = std::make_unique<ControlPlaneService>(
      MarluneApiConfig(QUrl(kA), {}), LogSink(), testMetadata(), *store,
      ControlPlaneService::Platform{http, time, secure, prefs, systemInfo, worker});
  http.on(kA + "/client/bootstrap-config",
          FakeReply::json(200, R"({"api":{"base_urls":["https://a.test/api/v1"]}})").after(1s));
  http.on(kA + "/guest/bootstrap", FakeReply::json(201, kGuestAnswer));

  auto state = std::make_shared<testing_support::RunSyncState<ControlPlaneCatalog>>();
  testing_support::runSyncDriver(service->bootstrapCatalogData(true), state);
  // Service and store both go before the configuration answer arrives.
  service.reset();
  store.reset();
  time.advance(1s);

  ASSERT_TRUE(state->done);
  ASSERT_FALSE(state->error) << errorText(state->error);
  // The load still finishes with the empty catalog, and no guest bootstrap follows the refresh.
  expectEmptyCatalog(*state->value);
  EXPECT_EQ(http.requests().size(), 1u);
  // A new store over the same preferences finds no stamp, so the late answer was never stored.
  EXPECT_EQ(runSync(ControlPlaneStore(prefs, secure, time).apiBaseUrisUpdatedAt()), std::nullopt);
  EXPECT_FALSE(secure.entries().contains(kGuestTokenKey));
}

// Whoever closes the service may destroy the platform stores at once: answers that arrive
// afterwards must read nothing from them (ASan reports any read of a destroyed store).
TEST(ControlPlaneServiceLifetimeTest, AnswersAfterCloseReadNothingFromGoneStores) {
  struct Case {
    const char* name;
    bool warm;  // a fresh list and a usable guest stored before the load
    bool refresh;
    QString path;
    FakeReply reply;
  };
  // Each case holds the load on a different first request: the guest bootstrap, the summary after
  // a warm start, or the configuration refresh.
  const Case cases[] = {
      {"guest bootstrap answered", false, false, kA + "/guest/bootstrap",
       FakeReply::json(201, kGuestAnswer)},
      {"summary failed", true, false, kA + "/access/summary", FakeReply::json(503, "{}")},
      {"bootstrap configuration answered", false, true, kA + "/client/bootstrap-config",
       FakeReply::json(200, R"({"api":{"base_urls":["https://a.test/api/v1"]}})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualTime time;
    FakeHttpTransport http{&time};
    testing_support::BerlinSystemInfo systemInfo;
    testing_support::InlineWorker worker;
    auto prefs = std::make_unique<MemoryPreferencesStore>();
    auto secure = std::make_unique<MemorySecureStore>();
    auto store = std::make_unique<ControlPlaneStore>(*prefs, *secure, time);
    if (c.warm) {
      // A fresh list and a stored guest, so the only request is the summary.
      runSync(store->saveApiBaseUris({QUrl(kA)}, std::nullopt));
      secure->preload(kGuestTokenKey, QStringLiteral("guest-1"));
    }
    auto service = std::make_unique<ControlPlaneService>(
        MarluneApiConfig(QUrl(kA), {}), LogSink(), testMetadata(), *store,
        ControlPlaneService::Platform{http, time, *secure, *prefs, systemInfo, worker});
    // The one-second delay lets the test close and destroy the stores while that answer is still
    // pending.
    http.on(c.path, c.reply.after(1s));

    auto state = std::make_shared<testing_support::RunSyncState<ControlPlaneCatalog>>();
    testing_support::runSyncDriver(service->bootstrapCatalogData(c.refresh), state);
    time.advance(100ms);
    ASSERT_FALSE(state->done);
    ASSERT_EQ(http.requests().size(), 1u);
    // The one request sent so far is the case's own, so close lands while its answer is pending.
    EXPECT_TRUE(http.requestLines().front().endsWith(u' ' + c.path))
        << http.requestLines().front().toStdString();
    // Close first, then the stores in reverse order of construction. The service object itself
    // lives on until the end of the case.
    service->close();
    store.reset();
    secure.reset();
    prefs.reset();
    time.advance(1s);

    ASSERT_TRUE(state->done);
    ASSERT_FALSE(state->error) << errorText(state->error);
    expectEmptyCatalog(*state->value);
    // Nothing further is requested once the late answer arrives.
    EXPECT_EQ(http.requests().size(), 1u);
    service.reset();
  }
}

TEST(ControlPlaneServiceVisitorTest, ClosedServiceRefusesRequests) {
  Harness h;
  h.service->close();
  // A closed service fails the call before sending anything.
  EXPECT_TRUE(h.driveError(h.service->event(MarluneApiIdentity(std::nullopt, QStringLiteral("g")),
                                            QStringLiteral("p"), QStringLiteral("connected"),
                                            std::nullopt, std::nullopt, Json::object())));
  EXPECT_THAT(h.http.requests(), IsEmpty());
}

// An event that meets the end of the account session drops it; later events of that session
// send nothing, and a session signed in since is left alone.
TEST(ControlPlaneServiceEventTest, AnEventRefusedWith401EndsTheSessionItSpokeFor) {
  Harness h;
  h.warm();
  h.storeAccount();
  int told = 0;
  h.service->setAccountSessionDroppedHandler([&told](bool) { ++told; });
  // Every event for any profile under this path is refused with 401.
  h.http.on(kA + "/connection-sessions/",
            FakeReply::json(401, R"({"message":"Unauthenticated."})"));
  // The identity the event speaks for: the stored account token and device credential.
  const MarluneApiIdentity session(QStringLiteral("account-token"), QStringLiteral("device-cred"));
  const auto send = [&h](const MarluneApiIdentity& identity) {
    return h.driveError(h.service->event(identity, QStringLiteral("prof-1"),
                                         QStringLiteral("heartbeat"), std::nullopt, 60,
                                         Json::object()));
  };

  // The refused event fails, marks this session ended, removes the token and notifies the handler
  // once.
  EXPECT_NE(send(session), nullptr);
  EXPECT_TRUE(h.service->accountSessionEnded(session));
  EXPECT_FALSE(h.secure.entries().contains(kAuthTokenKey));
  EXPECT_EQ(told, 1);
  // A later event of the ended session still fails, but sends nothing: the request count stays at
  // one.
  EXPECT_NE(send(session), nullptr);
  EXPECT_EQ(h.http.requests().size(), 1u);

  // Signed in again meanwhile: the old session's late refusal leaves the new one stored.
  h.secure.preload(kAuthTokenKey, QStringLiteral("account-token-2"));
  // A refusal of the old token must not clear the token signed in since. The call reports false,
  // the new token stays, and the handler is not notified again.
  EXPECT_FALSE(h.drive(h.service->dropRejectedAccountSession(QStringLiteral("account-token"))));
  EXPECT_EQ(h.secure.entries().at(kAuthTokenKey), "account-token-2");
  EXPECT_EQ(told, 1);
}

}  // namespace
