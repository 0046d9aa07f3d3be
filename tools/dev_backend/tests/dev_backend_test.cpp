// The development backend as the client sees it: the real control-plane service, account
// service, issue-report and help-center clients and the simulated engine talk to it over
// loopback HTTP (real sockets, so real timers with short limits), the stores in memory.
#include "dev_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <QDir>
#include <QHostAddress>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <memory>

#include "app/api/account/account_service.h"
#include "app/api/account/account_store.h"
#include "app/api/control_plane/service.h"
#include "app/api/control_plane/store.h"
#include "app/api/control_plane/visitor_status.h"
#include "app/api/help_center/help_center_client.h"
#include "app/api/help_center/help_center_store.h"
#include "app/api/issue_reports/issue_report_client.h"
#include "app/api/marlune_api_client.h"
#include "app/api/marlune_api_response.h"
#include "app/speed_test/http_speed_test_runner.h"
#include "app/speed_test/speed_test_cancellation.h"
#include "channels/channel_registry.h"
#include "host/simulated_vpn_engine.h"
#include "host/wire_guard_keys.h"
#include "platform/clock.h"
#include "platform/http_stream.h"
#include "platform/http_transport.h"
#include "platform/system_info.h"
#include "support/inline_worker.h"
#include "support/memory_stores.h"
#include "support/run_sync.h"
#include "vpn_config_parser/vpn_config_parser_impl.h"
#include "vpn_platform/method_channel_vpn_platform.h"
#include "vpn_platform/vpn_platform.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

namespace {

// Reports only a time-zone name and leaves every other fact at its default, so what the clients
// send does not depend on the machine running the tests.
class FixedSystemInfo final : public platform::SystemInfo {
 public:
  platform::SystemFacts facts() const override {
    platform::SystemFacts f;
    f.timeZoneName = QStringLiteral("Europe/Berlin");
    return f;
  }
};

// The same client metadata for every service and client in these tests, describing a Linux release
// build.
MarluneClientMetadata linuxMetadata() {
  return MarluneClientMetadata(QStringLiteral("MarluneVPN"), QStringLiteral("org.marlunevpn.app"),
                               QStringLiteral("1.0.0"), QStringLiteral("1"),
                               QStringLiteral("linux"), QStringLiteral("6.1"),
                               QStringLiteral("linux_x64"), QStringLiteral("en_US"),
                               QStringLiteral("6.4.2"), QStringLiteral("release"), 8);
}

QString q(const std::string& text) { return QString::fromStdString(text); }

bool hasTag(const VpnProfile& profile, const QString& tag) { return profile.tags().contains(tag); }

// Each test gets its own backend on a free port (Options{} has port 0) and a fresh service with
// in-memory stores. The backend is declared first, so it is built before the other members and
// destroyed last, after the destructor has closed the service.
class DevBackendTest : public ::testing::Test {
 protected:
  DevBackendTest() {
    backend.start();
    const auto bases = backend.baseUrls();
    // Primary base, secondary base and the comma-joined list of both, in that order, so failover
    // tests can make the first base answer 503.
    build = MarluneApiBuildSettings{q(bases[0]), q(bases[1]), q(bases[0] + "," + bases[1]),
                                    QStringLiteral("marlune.example")};
    // Runs in the constructor body, after every member below has been initialized, so the
    // transport, stores and worker that the service is given already exist.
    service = makeService();
  }
  ~DevBackendTest() override {
    if (service) service->close();
  }

  // An empty environment, so the configuration comes only from the build settings that point at
  // this backend.
  MarluneApiConfig config() { return MarluneApiConfig::fromEnvironment({}, build); }

  std::unique_ptr<ControlPlaneService> makeService() {
    return std::make_unique<ControlPlaneService>(
        config(),
        [this](const QString& level, const QString& message) {
          logLines.append(level + QStringLiteral(": ") + message);
        },
        linuxMetadata(), store,
        ControlPlaneService::Platform{http, clock, secure, prefs, systemInfo, worker});
  }

  // Waits up to 10 s for the bootstrap, so a backend that hangs fails the test instead of blocking
  // it.
  ControlPlaneCatalog loadCatalog() { return runSync(service->bootstrapCatalogData(true), 10s); }

  // A location profile that offers the protocol, and that protocol from the catalog.
  std::pair<VpnProfile, ControlPlaneProtocol> locationOffering(const ControlPlaneCatalog& catalog,
                                                               const QString& slug) {
    // Returns the first region-kind profile whose tags list the protocol slug, together with that
    // protocol. With the same catalog and slug it always returns the same pair, and a later test
    // relies on that.
    for (const auto& profile : catalog.profiles()) {
      if (hasTag(profile, QStringLiteral("backend-location-kind:region")) &&
          hasTag(profile, QStringLiteral("backend-available-protocol-slug:") + slug)) {
        for (const auto& protocol : catalog.protocols()) {
          if (protocol.slug() == slug) return {profile, protocol};
        }
      }
    }
    // Throws so that a catalog without the protocol fails the test with the slug named.
    throw std::runtime_error("no location offers " + slug.toStdString());
  }

  IssuedProfile issue(const ControlPlaneCatalog& catalog, const QString& slug) {
    auto [profile, protocol] = locationOffering(catalog, slug);
    // Sends both the private and the public keys. The tests below expect the issued configuration
    // to contain no double-brace placeholders.
    return runSync(
        service->issue(profile, {.privateKeys = privateKeys, .publicKeys = publicKeys}, protocol),
        10s);
  }

  // Builds the key object for both WireGuard kinds, either from the private or from the public
  // halves of the two generated key pairs.
  Json keysOf(bool privateOnes) const {
    return Json{{"wireguard", privateOnes ? wg.privateKey : wg.publicKey},
                {"amneziawg", privateOnes ? awg.privateKey : awg.publicKey}};
  }

  std::string logText() const { return logLines.join(u'\n').toStdString(); }

  dev_backend::DevBackend backend{dev_backend::Options{}};
  MarluneApiBuildSettings build;
  platform::QtTimers timers;
  platform::SystemClock clock;
  platform::QtHttpTransport http{timers};
  MemoryPreferencesStore prefs;
  MemorySecureStore secure;
  ControlPlaneStore store{prefs, secure, clock};
  FixedSystemInfo systemInfo;
  testing_support::InlineWorker worker;
  QStringList logLines;
  std::unique_ptr<ControlPlaneService> service;
  // wg and awg are declared before privateKeys and publicKeys, so they are initialized first.
  // keysOf reads them, which makes this declaration order required.
  const host::WireGuardKeys wg = host::generateWireGuardKeys();
  const host::WireGuardKeys awg = host::generateWireGuardKeys();
  const Json privateKeys = keysOf(true);
  const Json publicKeys = keysOf(false);
};

TEST_F(DevBackendTest, ColdStartAsGuestLoadsTheSeededCatalog) {
  const ControlPlaneCatalog catalog = loadCatalog();

  // Region profiles are the locations. Server profiles are exact nodes, which the backend offers
  // only for regions with more than one server; expectedExact counts the same way.
  int locations = 0;
  int exactNodes = 0;
  for (const auto& p : catalog.profiles()) {
    if (hasTag(p, QStringLiteral("backend-location-kind:region"))) ++locations;
    if (hasTag(p, QStringLiteral("backend-location-kind:server"))) ++exactNodes;
  }
  int expectedExact = 0;
  QSet<QString> countries;
  for (const auto& region : backend.catalog().regions()) {
    if (region.serverIds.size() > 1) expectedExact += static_cast<int>(region.serverIds.size());
    countries.insert(q(region.countryCode));
  }
  // The fixture's catalog comes from Options{}, that is seed 1 with the default server count, and
  // it yields 40 locations in more than 22 countries.
  EXPECT_EQ(locations, 40);
  EXPECT_GT(countries.size(), 22);
  EXPECT_EQ(exactNodes, expectedExact);
  EXPECT_GT(exactNodes, 0);
  EXPECT_EQ(catalog.protocols().size(), 5u);
  EXPECT_EQ(catalog.dnsProfiles().size(), 3u);
  EXPECT_EQ(catalog.accountLabel(), QStringLiteral("Guest mode"));
  EXPECT_FALSE(catalog.isStale());
  // The recommended location leads the list.
  EXPECT_TRUE(hasTag(catalog.profiles().front(), QStringLiteral("backend-recommended")));

  // Both base URLs were adopted from the bootstrap configuration and stored.
  const auto stored = runSync(store.apiBaseUris());
  ASSERT_EQ(stored.size(), 2);
  EXPECT_EQ(stored[1].toString().toStdString(), backend.baseUrls()[1]);

  // The same seed gives the same world.
  dev_backend::Catalog again(1);
  // Catalog(1) uses the same seed as the fixture's backend, so the same server count and the same
  // last node key show that the catalog depends on the seed alone.
  EXPECT_EQ(again.servers().size(), backend.catalog().servers().size());
  EXPECT_EQ(again.servers().back().nodePublicKey, backend.catalog().servers().back().nodePublicKey);
}

// A catalog of a chosen size: the servers spread over every location, ids unique.
TEST(DevBackendCatalogTest, AServerCountSpreadsThatManyServersOverTheLocations) {
  // Seed 1 both times; the second catalog asks for exactly 1,000 servers.
  const dev_backend::Catalog small(1);
  const dev_backend::Catalog large(1, 1'000);
  EXPECT_EQ(large.servers().size(), 1'000u);
  ASSERT_EQ(large.regions().size(), small.regions().size());
  std::size_t listed = 0;
  for (const auto& region : large.regions()) {
    // Every region gets at least the even share of servers, rounded down: with 40 regions that
    // would be 25 each.
    EXPECT_GE(region.serverIds.size(), 1'000u / large.regions().size()) << region.slug;
    listed += region.serverIds.size();
  }
  EXPECT_EQ(listed, 1'000u);
  // The test requires a server with id 1000 + 1000 to exist in the 1,000-server catalog.
  EXPECT_EQ(large.serverById(1000 + 1'000)->id, 1000 + 1'000);
  // The access summary of this catalog lists every one of the 1,000 servers.
  const Json summary = large.accessSummary(true, "de-fra");
  EXPECT_EQ(summary["data"]["servers"].size(), 1'000u);
}

TEST_F(DevBackendTest, EveryProtocolIssuesAConfigurationTheParserTakes) {
  struct Case {
    const char* slug;
    VpnProtocol protocol;
  };
  // AmneziaWG parses as the WireGuard protocol, and VLESS is left out here because a guest is
  // refused it; it is checked after sign-in below.
  const Case cases[] = {
      {"wg", VpnProtocol::wireGuard},
      {"awg", VpnProtocol::wireGuard},
      {"ovpn-udp", VpnProtocol::openVpn},
      {"hy2", VpnProtocol::hysteria2},
  };
  const ControlPlaneCatalog guestCatalog = loadCatalog();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slug);
    const IssuedProfile issued = issue(guestCatalog, QString::fromLatin1(c.slug));
    const ParsedVpnConfig parsed = VpnConfigParser().parse(issued.profile().rawConfig());
    EXPECT_EQ(parsed.protocol(), c.protocol);
    // A "{{" left in the text would mean the client did not fill in its key and address
    // placeholders.
    EXPECT_FALSE(issued.profile().rawConfig().contains(QStringLiteral("{{")));
    EXPECT_FALSE(issued.fallbackCandidates().empty());  // an automatic selection
    EXPECT_FALSE(issued.nodePrepare().empty());         // prepared through the relative URL
  }

  // VLESS is for accounts only: refused for the guest, issued once signed in.
  const auto [vlessLocation, vlessProtocol] =
      locationOffering(guestCatalog, QStringLiteral("vless-reality"));
  EXPECT_THAT(
      runSyncErrorText(
          service->issue(vlessLocation, {.privateKeys = privateKeys, .publicKeys = publicKeys},
                         vlessProtocol),
          10s),
      HasSubstr("MarluneApiException(statusCode: 403"));

  // A second API client on the same stores: registering saves the account credential where the
  // service finds it, so the next catalog load is an account's.
  MarluneApiClient api(config(), {}, linuxMetadata(), http);
  AccountService accounts(api, store, AccountStore(secure, prefs), clock, systemInfo);
  runSync(accounts.registerAccount(QStringLiteral("Test device"), QStringLiteral("ada@example.org"),
                                   QStringLiteral("Ada"), QStringLiteral("correct horse")),
          10s);
  const ControlPlaneCatalog accountCatalog = loadCatalog();
  // The plan label confirms that the catalog is now an account's; only then is VLESS issued.
  EXPECT_EQ(accountCatalog.accountLabel(), QStringLiteral("Plus Yearly plan"));
  const IssuedProfile vless = issue(accountCatalog, QStringLiteral("vless-reality"));
  EXPECT_EQ(VpnConfigParser().parse(vless.profile().rawConfig()).protocol(), VpnProtocol::vless);
  EXPECT_FALSE(vless.identity().toHeaders().isEmpty());

  // Signed out, the device is a guest again; a deleted account cannot sign in.
  runSync(accounts.logout(), 10s);
  // After logout the stored identity is a guest again, as the label shows.
  EXPECT_EQ(loadCatalog().accountLabel(), QStringLiteral("Guest mode"));
  runSync(accounts.login(QStringLiteral("Test device"), QStringLiteral("ada@example.org"),
                         QStringLiteral("correct horse")),
          10s);
  // A wrong password when deleting the account is answered with 422, and the account survives, as
  // the next delete shows.
  EXPECT_THAT(runSyncErrorText(accounts.deleteAccount(QStringLiteral("wrong"), std::nullopt), 10s),
              HasSubstr("statusCode: 422"));
  runSync(accounts.deleteAccount(QStringLiteral("correct horse"), std::nullopt), 10s);
  // Once the account is deleted, the same login is answered with 401.
  EXPECT_THAT(runSyncErrorText(
                  accounts.login(QStringLiteral("Test device"), QStringLiteral("ada@example.org"),
                                 QStringLiteral("correct horse")),
                  10s),
              HasSubstr("statusCode: 401"));
}

// The engine's tunnel to an issued profile: its handshake makes the visitor check see the exit
// address until the tunnel goes down; a refusing node leaves the device unverified.
TEST_F(DevBackendTest, HandshakeVerifiesTheDeviceUntilTheTunnelGoesDown) {
  channels::ChannelRegistry registry;
  QStringList engineLog;
  // The simulated engine sends its node handshake over the same transport, so it reaches this
  // backend like the API calls do.
  host::SimulatedVpnEngine engine(
      registry, timers, clock,
      [&](const QString& level, const QString& message) {
        engineLog.append(level + u' ' + message);
      },
      &http);
  // Short delays keep each connect and disconnect well inside the 5 s that stageIs waits.
  engine.setDelays({10ms, 10ms, 10ms, 10ms});
  MethodChannelVpnPlatform bridge(registry, clock);
  VpnPlatform platform(bridge);

  // Polls the engine stage for up to 5 s and reports whether that stage was reached.
  const auto stageIs = [&](VpnConnectionStage stage) {
    return testing_support::spinUntil([&] { return engine.stage() == stage; }, 5s);
  };
  // A missing answer is read as an empty object, which is expected to come out as not behind the
  // tunnel.
  const auto visitorOf = [&](const IssuedProfile& issued) {
    const auto answer = runSync(service->verifyVisitor(issued.identity()), 10s);
    return VisitorNetworkStatus::fromJson(answer.value_or(Json::object()));
  };
  // Asks the backend's echo path directly, without the client. On a failed request it returns an
  // empty string, which matches no address.
  const auto echo = [&] {
    httplib::Client client("127.0.0.1", backend.port());
    const auto res = client.Get("/__ip");
    return res ? res->body : std::string();
  };

  const ControlPlaneCatalog catalog = loadCatalog();
  const IssuedProfile issued = issue(catalog, QStringLiteral("wg"));
  EXPECT_FALSE(visitorOf(issued).isBehindMarlune());
  // With no verified tunnel, the backend reports every device at its fixed home address.
  EXPECT_EQ(visitorOf(issued).visitorIp(), QString::fromLatin1(backend.homeAddress()));

  runSync(platform.connect(issued.profile(), false));
  ASSERT_TRUE(stageIs(VpnConnectionStage::connected));
  // The accepted handshake is recorded as exactly one tunnel, and its exit address is what the
  // visitor check and the echo must report from now on.
  const Json tunnels = backend.tunnels();
  ASSERT_EQ(tunnels.size(), 1u);
  const QString exitIp = q(tunnels[0]["exit_ip"].get<std::string>());
  EXPECT_EQ(q(tunnels[0]["profile_id"].get<std::string>()), issued.profileId());
  EXPECT_TRUE(visitorOf(issued).isBehindMarlune());
  EXPECT_EQ(visitorOf(issued).visitorIp(), exitIp);
  EXPECT_EQ(echo(), exitIp.toStdString() + "\n");

  runSync(platform.disconnect());
  ASSERT_TRUE(stageIs(VpnConnectionStage::disconnected));
  // The tunnel may be removed a little after the engine reports disconnected, so the list is
  // polled for up to 2 s.
  EXPECT_TRUE(testing_support::spinUntil([&] { return backend.tunnels().empty(); }, 2s));
  EXPECT_FALSE(visitorOf(issued).isBehindMarlune());
  EXPECT_EQ(echo(), std::string(backend.homeAddress()) + "\n");

  // Tunnels that prove a shared secret instead of a key are tied to their profile the same way.
  for (const char* slug : {"awg", "ovpn-udp", "hy2"}) {
    SCOPED_TRACE(slug);
    // Each of these kinds proves a shared secret rather than the client's key, yet must still be
    // tied to the issued profile id.
    const IssuedProfile other = issue(catalog, QString::fromLatin1(slug));
    runSync(platform.connect(other.profile(), false));
    ASSERT_TRUE(stageIs(VpnConnectionStage::connected));
    ASSERT_EQ(backend.tunnels().size(), 1u);
    EXPECT_EQ(q(backend.tunnels()[0]["profile_id"].get<std::string>()), other.profileId());
    EXPECT_TRUE(visitorOf(other).isBehindMarlune());
    runSync(platform.disconnect());
    ASSERT_TRUE(stageIs(VpnConnectionStage::disconnected));
    EXPECT_TRUE(testing_support::spinUntil([&] { return backend.tunnels().empty(); }, 2s));
  }

  // A node that refuses: connected, but never behind the VPN.
  const QString region = issued.profile()
                             .tags()
                             .filter(QStringLiteral("backend-region-slug:"))
                             .value(0)
                             .section(u':', 1);
  // The region slug comes from the tag "backend-region-slug:<slug>": section(':', 1) keeps the
  // text after the first colon, for example "de-fra" from "backend-region-slug:de-fra". The faults
  // then refuse that region, keep every base up and add no delay.
  backend.setFaults({region.toStdString(), -1, 0ms});
  // locationOffering picks the same location as before for the same catalog and slug, so this
  // profile lands on the refused region.
  const IssuedProfile refused = issue(catalog, QStringLiteral("wg"));
  runSync(platform.connect(refused.profile(), false));
  ASSERT_TRUE(stageIs(VpnConnectionStage::connected));
  EXPECT_FALSE(visitorOf(refused).isBehindMarlune());
  // The refusal shows up in the engine log as an HTTP 503, and the log must never contain the
  // WireGuard private key.
  EXPECT_THAT(engineLog.join(u'\n').toStdString(), HasSubstr("failed: HTTP 503"));
  EXPECT_THAT(engineLog.join(u'\n').toStdString(), Not(HasSubstr(wg.privateKey.toStdString())));
}

TEST_F(DevBackendTest, ABaseAnswering503FailsOverToTheSecond) {
  // Every request under base 0 answers 503, so the catalog can only come from base 1.
  backend.setFaults({"", 0, 0ms});
  const ControlPlaneCatalog catalog = loadCatalog();
  EXPECT_FALSE(catalog.profiles().empty());
  EXPECT_FALSE(catalog.isStale());
  // A fresh, non-stale catalog and no message about a stored summary show that the second base
  // answered and no cached fallback was used.
  EXPECT_THAT(logText(), Not(HasSubstr("Using stored access summary")));
}

TEST_F(DevBackendTest, EventsReportsAndTheHelpCenterReachTheBackend) {
  const ControlPlaneCatalog catalog = loadCatalog();
  const IssuedProfile issued = issue(catalog, QStringLiteral("wg"));
  runSync(service->event(issued.identity(), issued.profileId(), QStringLiteral("connected"),
                         std::nullopt, std::nullopt, Json::object()),
          10s);
  // The backend records each session event with the profile id and event type it received.
  const Json events = backend.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(q(events[0]["profile_id"].get<std::string>()), issued.profileId());
  EXPECT_EQ(events[0]["event_type"], "connected");

  MarluneApiClient api(config(), {}, linuxMetadata(), http);
  IssueReportClient reports(api, clock);
  IssueReportClient::Submission report;
  report.email = QStringLiteral("ada@example.org");
  report.description = QStringLiteral("It does not connect.");
  // The logs carry a private key. The backend must receive that line with the key replaced by
  // [redacted], and the other lines unchanged.
  report.logs = QStringLiteral("PrivateKey = ") + wg.privateKey + QStringLiteral("\nok\n");
  report.identity = issued.identity();
  const auto result = runSync(reports.submit(report), 10s);
  const Json received = backend.issueReports();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(q(received[0]["id"].get<std::string>()), result.id());
  EXPECT_EQ(received[0]["body"]["logs"], "PrivateKey = [redacted]\nok\n");

  // The help-center address is derived from the primary base URL, so it reaches this backend.
  HelpCenterClient help(linuxMetadata(), http, timers, worker, HelpCenterStore(prefs, clock),
                        HelpCenterClient::contentUriFor(QUrl(build.primaryBaseUrl)));
  const HelpCenterContent content = runSync(help.load(), 10s);
  EXPECT_EQ(content.categories().size(), 4u);
  QSet<QString> kinds;
  for (const auto& article : content.articles()) {
    for (const auto& block : article.body()) kinds.insert(block.type());
  }
  // These seven kinds are exactly the ones the help-center document uses, so the set must match it
  // in full.
  EXPECT_EQ(kinds,
            (QSet<QString>{"paragraph", "steps", "bullets", "callout", "warning", "faq", "link"}));
  // A successful load leaves the content in the help-center store, where cached() finds it.
  EXPECT_TRUE(runSync(help.cached()).has_value());
}

TEST_F(DevBackendTest, SpeedTestAndEchoAnswerWithoutTheInternet) {
  // The speed test runs against the backend's own origin, so both directions work on loopback
  // alone; its 60 s limit covers the full run.
  HttpSpeedTestRunner runner(
      SpeedTestEndpoint::withBase(QStringLiteral("Local"), QUrl(q(backend.origin()))), clock,
      timers, platform::qtHttpStreamClientFactory(timers));
  const SpeedTestResult result =
      runSync(runner.run(std::make_shared<SpeedTestCancellation>(), {}), 60s);
  EXPECT_GT(result.downloadMbps(), 0);
  EXPECT_GT(result.uploadMbps(), 0);

  platform::HttpRequest request;
  request.url = QUrl(q(backend.echoUrl()));
  const platform::HttpResponse echo = runSync(http.send(request), 10s);
  EXPECT_EQ(echo.body.toStdString(), std::string(backend.homeAddress()) + "\n");
  // The echo answers with a plain-text address followed by a newline.
  EXPECT_EQ(echo.header("content-type").value_or("").toStdString(), "text/plain");
}

// A POST without a length has an empty body, as production servers read it: a sign-out sent so
// is answered at once and ends the session.
TEST(DevBackendRequestTest, APostWithoutALengthIsReadAsEmptyAndSignOutEndsTheSession) {
  // A backend of its own, outside the fixture, because this test talks to it with a raw socket.
  dev_backend::DevBackend backend(dev_backend::Options{});
  const int port = backend.start();
  httplib::Client client("127.0.0.1", port);
  const auto registered = client.Post(
      "/api/v1/auth/register",
      R"({"name":"Ada","email":"ada@example.org","password":"correct horse","timezone":"UTC"})",
      "application/json");
  ASSERT_TRUE(registered);
  const std::string token =
      dev_backend::Json::parse(registered->body)["data"]["token"].get<std::string>();
  const auto me = [&] {
    const auto res = client.Get("/api/v1/me", {{"Authorization", "Bearer " + token}});
    return res ? res->status : -1;
  };
  ASSERT_EQ(me(), 200);

  QTcpSocket raw;
  raw.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
  ASSERT_TRUE(raw.waitForConnected(2000));
  // No Content-Length and no body: the backend must treat the body as empty and answer at once
  // rather than wait for data.
  raw.write(QByteArray("POST /api/v1/auth/logout HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                       "Authorization: Bearer ") +
            QByteArray::fromStdString(token) + "\r\nAccept: application/json\r\n\r\n");
  const auto started = std::chrono::steady_clock::now();
  // Reads until the end of the response headers, or until 3 s pass with no new data.
  QByteArray answer;
  while (!answer.contains("\r\n\r\n") && raw.waitForReadyRead(3000)) answer += raw.readAll();
  // Answering within 2 s shows that the server did not wait for a body that never comes.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
  // The token no longer works after the logout, so the session has ended.
  EXPECT_EQ(me(), 401);
}

TEST(DevBackendStateTest, StateFileKeepsIdentitiesAcrossRestarts) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // A state file inside a temporary directory that is removed with the test.
  const std::string file = QDir(folder.path()).filePath(QStringLiteral("state.json")).toStdString();

  std::string token;
  {
    // This backend lives only in this block, so it is stopped and destroyed before the next one
    // starts.
    dev_backend::DevBackend first(dev_backend::Options{0, 1, file});
    httplib::Client client("127.0.0.1", first.start());
    const auto res = client.Post("/api/v1/guest/bootstrap", R"({"installation_id":"mrl-1-a"})",
                                 "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 201);
    // The guest token is taken from the bootstrap answer, which must have status 201.
    token = dev_backend::Json::parse(res->body)["data"]["credential"]["token"].get<std::string>();
  }
  // Starts a new backend for each call, with the given state file, and asks for the access summary
  // with the token saved above.
  const auto summaryStatus = [&](const std::string& stateFile) {
    dev_backend::DevBackend backend(dev_backend::Options{0, 1, stateFile});
    httplib::Client client("127.0.0.1", backend.start());
    const auto res = client.Get("/api/v1/access/summary", {{"X-Device-Credential", token}});
    return res ? res->status : -1;
  };
  EXPECT_EQ(summaryStatus(file), 200);
  EXPECT_EQ(summaryStatus(""), 401);  // in memory: a new backend knows nobody
  // After both runs, the folder holds only state.json.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("state.json")});
}

}  // namespace
