// The whole client against the development backend, as the application wires it: the real
// HTTP transport on loopback, the preferences file and the secure store's encrypted file in a
// temp folder, the simulated engine (with its handshake) behind the method channel, and real
// timers with short stage delays. Each case starts its own backend on an ephemeral port.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "app/home/home_preference_store.h"
#include "common/json.h"
#include "platform/clock.h"
#include "platform/http_transport.h"
#include "platform/preferences_store.h"
#include "support/folder_writes.h"
#include "support/run_sync.h"
#include "whole_app.h"

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::runSync;
using testing_support::spinUntil;
using whole_app::Client;
using whole_app::guestRegion;

// Every wait here waits for the event it needs; its limit only guards against a hang, so it is
// generous enough for a loaded two-core machine.
constexpr std::chrono::milliseconds kHangGuard = 60s;

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

class EndToEnd : public ::testing::Test {
 protected:
  EndToEnd() {
    // No session bus: the secure store keeps its entries in its encrypted file, and the user's
    // own keyring is never touched.
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            QFile::encodeName(QStringLiteral("unix:path=") + dir_.path() + "/no-bus"));
  }

  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    backend_.start();
  }

  Client& client() {
    if (!client_) client_ = std::make_unique<Client>(backend_, dir_.path() + "/client");
    return *client_;
  }

  // Starts the client and waits for the catalog.
  Client& startClient() {
    Client& c = client();
    c.start();
    const bool loaded =
        spinUntil([&] { return c.logHas(QStringLiteral("Catalog loaded: ")); }, kHangGuard);
    EXPECT_TRUE(loaded) << c.logLines().join(u'\n').toStdString();
    return c;
  }

  bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = kHangGuard) {
    return spinUntil(done, limit);
  }
  void connectAndWait(Client& c) {
    runSync(c.page->handleToggleConnection(), kHangGuard);
    EXPECT_TRUE(waitFor([&] { return c.connection() == ConnectionStateType::connected; }))
        << c.logLines().join(u'\n').toStdString();
  }

  // Quits the client as the application quits, and drops it.
  void quitClient() {
    if (client_) client_->stop();
    client_.reset();
  }

  // One request to the backend beside the client, on a transport of its own.
  platform::HttpResponse ask(const std::string& url, platform::HttpHeaders headers = {}) {
    platform::QtTimers timers;
    platform::QtHttpTransport http(timers);
    platform::HttpRequest request;
    request.url = QUrl(qs(url));
    request.headers = std::move(headers);
    request.timeout = 10s;
    return runSync(http.send(request), kHangGuard);
  }
  // The tokens of the backend's sessions for the account.
  QStringList sessionsOf(const QString& email) {
    const Json sessions = Json::parse(ask(backend_.origin() + "/__dev/sessions").body.toStdString());
    QStringList out;
    for (const auto& [token, owner] : sessions.items()) {
      if (owner == email.toStdString()) out.append(qs(token));
    }
    return out;
  }
  int meStatus(const QString& token) {
    return ask(backend_.baseUrls().front() + "/me", {{"Authorization", "Bearer " + token.toUtf8()}})
        .statusCode;
  }

  QTemporaryDir dir_;
  dev_backend::DevBackend backend_{dev_backend::Options{}};
  std::unique_ptr<Client> client_;
};

TEST_F(EndToEnd, ColdStartAsGuestLoadsTheWholeCatalog) {
  Client& c = startClient();
  const QStringList lines = c.logLines();
  const auto loaded = lines.filter(QStringLiteral("Catalog loaded: "));
  ASSERT_EQ(loaded.size(), 1) << lines.join(u'\n').toStdString();
  const QRegularExpression pattern(
      QStringLiteral(R"(^Catalog loaded: (\d+) locations, (\d+) exact nodes, (\d+) protocols\.$)"));
  const auto match = pattern.match(loaded.front());
  ASSERT_TRUE(match.hasMatch()) << loaded.front().toStdString();
  EXPECT_EQ(match.captured(1).toInt(), int(backend_.catalog().regions().size()));
  EXPECT_GE(match.captured(1).toInt(), 35);
  // Guests are offered the exact servers of the free pool and of the protocols open to them.
  EXPECT_GT(match.captured(2).toInt(), 0);
  EXPECT_LE(match.captured(2).toInt(), int(backend_.catalog().servers().size()));
  EXPECT_EQ(match.captured(3).toInt(), int(backend_.catalog().protocols().size()));

  EXPECT_FALSE(c.state().account.signedIn);
  EXPECT_GE(c.state().servers.servers.size(), backend_.catalog().regions().size());
  EXPECT_EQ(c.connection(), ConnectionStateType::disconnected);
  // The guest credential is kept in the encrypted file, never in the clear.
  const QString secureFile = dir_.path() + "/client/secure-store.enc";
  ASSERT_TRUE(QFile::exists(secureFile));
  EXPECT_FALSE(QFile::exists(dir_.path() + "/client/preferences.json") && [&] {
    QFile f(dir_.path() + "/client/preferences.json");
    f.open(QIODevice::ReadOnly);
    return f.readAll().contains("gst_");
  }());
}

// PROTECTED: the tunnel is up and the backend sees the device behind the node.
void expectVerifiedThrough(Client& c, const dev_backend::DevBackend& backend) {
  ASSERT_EQ(c.connection(), ConnectionStateType::connected);
  const auto tunnels = backend.tunnels();
  ASSERT_EQ(tunnels.size(), 1u) << tunnels.dump();
  const QString exit = qs(tunnels.at(0).at("exit_ip").get<std::string>());
  EXPECT_TRUE(spinUntil([&] { return c.state().connection.publicIp == exit; }, kHangGuard))
      << c.state().connection.publicIp.value_or("none").toStdString() << " vs "
      << exit.toStdString();
}

TEST_F(EndToEnd, ConnectsToAutoVerifiedThroughTheHandshake) {
  Client& c = startClient();
  c.page->selectAutoLocation();
  connectAndWait(c);
  expectVerifiedThrough(c, backend_);
}

TEST_F(EndToEnd, ConnectsToAChosenLocation) {
  Client& c = startClient();
  const auto& servers = c.state().servers.servers;
  std::optional<QString> chosen;
  for (const auto& server : servers) {
    if (!server.isExactServer() && server.displayName().contains(QStringLiteral("Tokyo"))) {
      chosen = server.profile().id();
    }
  }
  if (!chosen) {
    for (const auto& server : servers) {
      if (!server.isExactServer()) chosen = server.profile().id();
    }
  }
  ASSERT_TRUE(chosen);
  c.page->selectServer(*chosen);
  connectAndWait(c);
  expectVerifiedThrough(c, backend_);
  EXPECT_EQ(c.state().servers.selectedProfileId, *chosen);
}

// The location entry (not an exact server) of the catalog region `region`.
std::optional<QString> locationEntry(const Client& c, const dev_backend::Region& region) {
  for (const auto& server : c.state().servers.servers) {
    if (!server.isExactServer() && server.displayName().contains(qs(region.city))) {
      return server.profile().id();
    }
  }
  return std::nullopt;
}

TEST_F(EndToEnd, ARefusingNodeFallsBackToAnotherThatVerifies) {
  Client& c = startClient();
  const auto& refusing = guestRegion(backend_);
  const auto entry = locationEntry(c, refusing);
  ASSERT_TRUE(entry) << refusing.city;
  dev_backend::Faults faults;
  faults.refusingLocation = refusing.slug;
  backend_.setFaults(faults);

  c.page->selectServer(*entry);
  connectAndWait(c);
  expectVerifiedThrough(c, backend_);
  const auto tunnels = backend_.tunnels();
  ASSERT_EQ(tunnels.size(), 1u);
  const int refusedServers = int(refusing.serverIds.size());
  ASSERT_GT(refusedServers, 0);
  for (int id : refusing.serverIds) {
    EXPECT_NE(qs(tunnels.at(0).at("exit_ip").get<std::string>()),
              qs(backend_.catalog().serverById(id)->exitAddress));
  }
}

TEST_F(EndToEnd, ADroppedTunnelIsRebuiltWhenTheAppBecomesActive) {
  Client& c = startClient();
  connectAndWait(c);
  expectVerifiedThrough(c, backend_);

  // The node goes away: the engine loses the tunnel and reports it down. A tunnel the engine
  // still reports as reconnecting is given three checks to recover on its own first.
  c.engine.dropTunnel(host::TunnelDrop::disconnect, QStringLiteral("The node stopped answering."));
  ASSERT_TRUE(waitFor([&] { return c.connection() == ConnectionStateType::reconnecting; }))
      << c.logLines().join(u'\n').toStdString();

  c.page->didChangeAppLifecycleState(HomePageState::AppLifecycleState::resumed);
  EXPECT_TRUE(waitFor([&] { return c.connection() == ConnectionStateType::connected; }, kHangGuard))
      << c.logLines().join(u'\n').toStdString();
  expectVerifiedThrough(c, backend_);
}

TEST_F(EndToEnd, AFirstBaseUrlAnswering503FailsOverToTheSecond) {
  dev_backend::Faults faults;
  faults.unavailableBase = 0;
  backend_.setFaults(faults);
  Client& c = startClient();
  EXPECT_GE(c.state().servers.servers.size(), backend_.catalog().regions().size());
  connectAndWait(c);
  expectVerifiedThrough(c, backend_);
}

TEST_F(EndToEnd, SignsInAndOut) {
  Client& c = startClient();
  const QString email = QStringLiteral("ada@example.com");
  const QString password = QStringLiteral("correct horse battery");
  auto registered = runSync(c.page->handleAuthSubmission(AuthSubmission(
                                AuthMode::register_, email, password, QStringLiteral("Ada"))),
                            kHangGuard);
  ASSERT_FALSE(registered) << registered->toStdString();
  EXPECT_TRUE(c.state().account.signedIn);

  const QStringList tokens = sessionsOf(email);
  ASSERT_FALSE(tokens.isEmpty());
  for (const QString& token : tokens) EXPECT_EQ(meStatus(token), 200);

  const auto signOutStarted = std::chrono::steady_clock::now();
  runSync(c.page->handleSignOut(), kHangGuard);
  EXPECT_FALSE(c.state().account.signedIn);
  // The backend ended the session at once: the old token is refused.
  EXPECT_LT(std::chrono::steady_clock::now() - signOutStarted, 3s);
  EXPECT_TRUE(sessionsOf(email).isEmpty());
  for (const QString& token : tokens) EXPECT_EQ(meStatus(token), 401);

  auto wrong = runSync(c.page->handleAuthSubmission(
                           AuthSubmission(AuthMode::login, email, QStringLiteral("nope"), {})),
                       kHangGuard);
  EXPECT_TRUE(wrong);
  EXPECT_FALSE(c.state().account.signedIn);

  auto signedIn =
      runSync(c.page->handleAuthSubmission(AuthSubmission(AuthMode::login, email, password, {})),
              kHangGuard);
  ASSERT_FALSE(signedIn) << signedIn->toStdString();
  EXPECT_TRUE(c.state().account.signedIn);
  for (const auto& line : c.logLines()) EXPECT_THAT(line.toStdString(), Not(HasSubstr("horse")));
}

TEST_F(EndToEnd, AnIssueReportReachesTheBackendWithSanitisedLogs) {
  Client& c = startClient();
  c.page->logSink()(QStringLiteral("debug"),
                    QStringLiteral("Sent Authorization: Bearer abcdefghijklmnopqrstuvwxyz0123"));
  const auto result = runSync(c.page->handleIssueReport(HelpIssueReportSubmission(
                                  QStringLiteral("ada@example.com"), QStringLiteral("Slow"),
                                  QStringLiteral("Pages load slowly after connecting."),
                                  QStringLiteral("connection"), QStringLiteral("normal"))),
                              kHangGuard);
  EXPECT_TRUE(result.success()) << result.message().toStdString();
  const auto reports = backend_.issueReports();
  ASSERT_EQ(reports.size(), 1u);
  const std::string body = reports.at(0).at("body").dump();
  EXPECT_THAT(body, HasSubstr("Pages load slowly after connecting."));
  EXPECT_THAT(body, HasSubstr("Catalog loaded: "));
  EXPECT_THAT(body, HasSubstr("[redacted]"));
  EXPECT_THAT(body, Not(HasSubstr("abcdefghijklmnopqrstuvwxyz0123")));
}

TEST_F(EndToEnd, TheHelpCenterIsLoadedAndCached) {
  Client& c = startClient();
  EXPECT_FALSE(runSync(c.page->loadCachedHelpCenter(), kHangGuard));
  const auto loaded = runSync(c.page->loadHelpCenter(), kHangGuard);
  EXPECT_GT(loaded.categories().size(), 1u);
  EXPECT_GT(loaded.articles().size(), 1u);

  // Cached across a restart of the client, from the preferences file.
  c.stop();
  client_.reset();
  Client& again = startClient();
  const auto cached = runSync(again.page->loadCachedHelpCenter(), kHangGuard);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->articles().size(), loaded.articles().size());
}

// Waits until no store has written for a while (the disk's own event, not a guess at its
// speed); false when the writes did not stop within the limit.
bool storesSettle(testing_support::FolderWrites& writes) {
  constexpr auto kQuiet = 500ms;
  int seen = writes.peek();
  auto quietSince = std::chrono::steady_clock::now();
  const auto deadline = quietSince + kHangGuard;
  while (std::chrono::steady_clock::now() - quietSince < kQuiet) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    spinUntil([] { return false; }, 20ms);
    if (const int now = writes.peek(); now != seen) {
      seen = now;
      quietSince = std::chrono::steady_clock::now();
    }
  }
  return true;
}

TEST_F(EndToEnd, AWarmStartWritesAtMostThreeFilesAndASettingChangesAtMostTwoSmallOnes) {
  startClient();
  quitClient();
  const QString folder = dir_.path() + "/client";
  // The diagnostics log beside the stores is no store.
  testing_support::FolderWrites writes({folder}, {QStringLiteral("diagnostics*.log")});
  Client& warm = startClient();
  ASSERT_TRUE(storesSettle(writes));
  const auto start = writes.take();
  // The catalog index goes with the stored summary, once; the stores beside it write as before.
  const auto index = start.files.count(QStringLiteral("marlunevpn.access_summary_index.json"));
  EXPECT_LE(index, 1) << start.files.join(u' ').toStdString();
  EXPECT_LE(start.writes - index, 3) << start.files.join(u' ').toStdString();

  warm.page->setShowNotifications(false);
  ASSERT_TRUE(spinUntil([&] { return writes.peek() > 0; }, kHangGuard));
  ASSERT_TRUE(storesSettle(writes));
  const auto change = writes.take();
  EXPECT_LE(change.writes, 2) << change.files.join(u' ').toStdString();
  EXPECT_LE(change.bytes, 8 * 1024) << change.files.join(u' ').toStdString();
}

TEST_F(EndToEnd, ChangesMadeJustBeforeQuittingAreFoundAfterARestart) {
  Client& c = startClient();
  c.page->setKillSwitch(true);
  c.page->setShowNotifications(false);
  c.page->setTelemetryEnabled(false);
  c.page->setThreatToggle(QStringLiteral("ads"), true);
  c.page->setThreatToggle(QStringLiteral("tracker"), true);
  quitClient();

  platform::JsonFilePreferencesStore file(dir_.path() + "/client/preferences.json", {});
  const HomePreferences stored = runSync(HomePreferenceStore(file).load());
  EXPECT_TRUE(stored.killSwitch());
  EXPECT_FALSE(stored.showNotifications());
  EXPECT_FALSE(stored.telemetryEnabled());
  EXPECT_TRUE(stored.adBlocker());
  EXPECT_TRUE(stored.trackerBlocker());
}

// A stored file that can be neither read nor written (a folder in its place stops even root)
// is reported and the client works from memory: the whole catalog, a connection, and the folder
// left as it was.
TEST_F(EndToEnd, AStoredFileThatCannotBeWrittenStopsNeitherTheCatalogNorTheConnection) {
  for (const char* blocked :
       {"preferences.json", "marlunevpn.access_summary.json", "secure-store.enc"}) {
    SCOPED_TRACE(blocked);
    const QString folder = dir_.path() + QStringLiteral("/blocked-") + QString::fromLatin1(blocked);
    const QString inside = folder + u'/' + QString::fromLatin1(blocked) + QStringLiteral("/kept");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(inside).absolutePath()));
    {
      QFile file(inside);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("kept");
    }
    auto c = std::make_unique<Client>(backend_, folder);
    c->start();
    ASSERT_TRUE(waitFor([&] { return c->logHas(QStringLiteral("Catalog loaded: ")); }))
        << c->logLines().join(u'\n').toStdString();
    EXPECT_GE(c->state().servers.servers.size(), backend_.catalog().regions().size());
    connectAndWait(*c);
    c->stop();
    c.reset();
    QFile kept(inside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "kept");
  }
}

// Settings or a sign-in lost to a damaged file are told to the user once, with the copy kept.
TEST_F(EndToEnd, DamagedSettingsAndSecureStoreAreToldOnceWithTheCopyKept) {
  const QString folder = dir_.path() + QStringLiteral("/client");
  ASSERT_TRUE(QDir().mkpath(folder));
  for (const char* name : {"preferences.json", "secure-store.enc"}) {
    QFile file(folder + u'/' + QString::fromLatin1(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{damaged");
  }
  Client& c = client();
  c.start();
  QStringList told;
  QObject::connect(c.page, &HomePageState::message, [&](const QString& text) { told << text; });
  ASSERT_TRUE(waitFor([&] { return c.logHas(QStringLiteral("Catalog loaded: ")); }));
  ASSERT_TRUE(waitFor([&] { return told.size() >= 2; })) << told.join(u'\n').toStdString();
  QCoreApplication::processEvents();
  const QStringList settings = told.filter(QStringLiteral("Your settings were reset"));
  const QStringList signIn = told.filter(QStringLiteral("Your sign-in was reset"));
  ASSERT_EQ(settings.size(), 1) << told.join(u'\n').toStdString();
  ASSERT_EQ(signIn.size(), 1) << told.join(u'\n').toStdString();
  const QStringList copies = QDir(folder).entryList({QStringLiteral("*.corrupt-*")}, QDir::Files);
  for (const QString& copy : copies) {
    const QString path = QDir::toNativeSeparators(folder + u'/' + copy);
    EXPECT_TRUE(settings.front().contains(path) || signIn.front().contains(path))
        << copy.toStdString();
  }
  EXPECT_THAT(settings.front().toStdString(), HasSubstr("preferences.json.corrupt-"));
  EXPECT_THAT(signIn.front().toStdString(), HasSubstr("secure-store.enc.corrupt-"));
}

}  // namespace
