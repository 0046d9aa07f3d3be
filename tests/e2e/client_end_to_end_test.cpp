// The whole client against the development backend, as the application wires it: the real
// HTTP transport on loopback, the preferences file and the secure store's encrypted file in
// temp folders, the simulated engine (with its handshake) behind the method channel, and real
// timers with short stage delays. Each case starts its own backend on an ephemeral port.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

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
        spinUntil([&] { return c.logHas(QStringLiteral("Catalog loaded: ")); }, 10s);
    EXPECT_TRUE(loaded) << c.logLines().join(u'\n').toStdString();
    return c;
  }

  bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    return spinUntil(done, limit);
  }
  void connectAndWait(Client& c) {
    runSync(c.page->handleToggleConnection(), 20s);
    EXPECT_TRUE(waitFor([&] { return c.connection() == ConnectionStateType::connected; }))
        << c.logLines().join(u'\n').toStdString();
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
  const QString secureFile = dir_.path() + "/client/secure/secure-store.enc";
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
  EXPECT_TRUE(spinUntil([&] { return c.state().connection.publicIp == exit; }, 5s))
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
  EXPECT_TRUE(waitFor([&] { return c.connection() == ConnectionStateType::connected; }, 15s))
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
                            15s);
  ASSERT_FALSE(registered) << registered->toStdString();
  EXPECT_TRUE(c.state().account.signedIn);

  runSync(c.page->handleSignOut(), 15s);
  EXPECT_FALSE(c.state().account.signedIn);

  auto wrong = runSync(c.page->handleAuthSubmission(
                           AuthSubmission(AuthMode::login, email, QStringLiteral("nope"), {})),
                       15s);
  EXPECT_TRUE(wrong);
  EXPECT_FALSE(c.state().account.signedIn);

  auto signedIn = runSync(
      c.page->handleAuthSubmission(AuthSubmission(AuthMode::login, email, password, {})), 15s);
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
                              15s);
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
  EXPECT_FALSE(runSync(c.page->loadCachedHelpCenter(), 5s));
  const auto loaded = runSync(c.page->loadHelpCenter(), 15s);
  EXPECT_GT(loaded.categories().size(), 1u);
  EXPECT_GT(loaded.articles().size(), 1u);

  // Cached across a restart of the client, from the preferences file.
  c.stop();
  client_.reset();
  Client& again = startClient();
  const auto cached = runSync(again.page->loadCachedHelpCenter(), 5s);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->articles().size(), loaded.articles().size());
}

}  // namespace
