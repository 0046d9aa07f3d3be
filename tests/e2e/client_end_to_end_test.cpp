// The whole client against the development backend, as the application wires it: the real
// HTTP transport on loopback, the preferences file and the secure store's encrypted file in
// temp folders, the simulated engine (with its handshake) behind the method channel, and real
// timers with short stage delays. Each case starts its own backend on an ephemeral port.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "app/home/diagnostic_log_file.h"
#include "app/home/home_page.h"
#include "app/home/home_preference_store.h"
#include "app/home/profile_store.h"
#include "channels/channel_registry.h"
#include "dev_backend.h"
#include "host/simulated_vpn_engine.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/http_transport.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "platform/system_info.h"
#include "support/fake_platform.h"
#include "support/run_sync.h"
#include "vpn_platform/method_channel_vpn_platform.h"

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;
using testing_support::runSync;
using testing_support::spinUntil;

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The machine's only network is the loopback backend: the public-IP echo services this build
// knows are answered by the backend's echo, and nothing else leaves 127.0.0.1.
class LoopbackNetwork final : public platform::HttpTransport {
 public:
  LoopbackNetwork(platform::HttpTransport& inner, QUrl echo)
      : inner_(inner), echo_(std::move(echo)) {}

  QCoro::Task<platform::HttpResponse> send(platform::HttpRequest request) override {
    if (!QHostAddress(request.url.host()).isLoopback()) {
      if (request.method != "GET") {
        throw platform::HttpTransportError(QStringLiteral("Failed host lookup: ") +
                                           request.url.host());
      }
      request.url = echo_;
    }
    co_return co_await inner_.send(std::move(request));
  }

 private:
  platform::HttpTransport& inner_;
  QUrl echo_;
};

// Opens the controller's page operations the tests drive directly.
class EndToEndPage : public HomePageState {
 public:
  using HomePageState::HomePageState;
};

MarluneApiBuildSettings buildFor(const dev_backend::DevBackend& backend) {
  const auto urls = backend.baseUrls();
  return MarluneApiBuildSettings{qs(urls.at(0)), qs(urls.at(1)),
                                 qs(urls.at(0)) + u',' + qs(urls.at(1)),
                                 QStringLiteral("marlune-vpn.example")};
}

host::EngineDelays shortDelays() {
  host::EngineDelays delays;
  delays.preparing = 30ms;
  delays.connecting = 60ms;
  delays.disconnecting = 30ms;
  delays.reconnecting = 60ms;
  return delays;
}

// One installation of the client: its folders, stores, engine and controller.
struct Client {
  Client(dev_backend::DevBackend& backend, const QString& folder)
      : network(transport, QUrl(qs(backend.echoUrl()))),
        preferences(QDir(folder).filePath(QStringLiteral("preferences.json")), LogSink()),
        secure(QStringLiteral("org.marlunevpn.e2e"),
               QDir(folder).filePath(QStringLiteral("secure")), LogSink()),
        files(QDir(folder).filePath(QStringLiteral("support"))),
        build(buildFor(backend)) {
    engine.setDelays(shortDelays());
  }

  platform::SystemClock clock;
  platform::QtTimers timers;
  platform::QtHttpTransport transport{timers};
  LoopbackNetwork network;
  channels::ChannelRegistry registry;
  host::SimulatedVpnEngine engine{registry, timers, clock, LogSink(), &network};
  MethodChannelVpnPlatform platform{registry, clock};
  platform::JsonFilePreferencesStore preferences;
  platform::KeychainSecureStore secure;
  platform::LocalFiles files;
  platform::QtSystemInfo systemInfo;
  FakeProcessRunner processes;  // no ping: latency is not what these cases are about
  HomePreferenceStore preferenceStore{preferences};
  ProfileStore profileStore{preferences, LogSink()};
  DiagnosticLogFile logFile{files, clock, timers};
  MarluneApiBuildSettings build;
  std::unique_ptr<EndToEndPage> page;

  EndToEndPage& start() {
    page = std::make_unique<EndToEndPage>(
        HomePageState::Seams{VpnPlatform(platform),
                             profileStore,
                             preferenceStore,
                             logFile,
                             clock,
                             timers,
                             {network, secure, preferences, systemInfo, build},
                             processes});
    page->initState();
    return *page;
  }
  void stop() {
    if (page) page->dispose();
    // Let closing requests and the stores' writes finish before the objects go.
    spinUntil([] { return false; }, 100ms);
    page.reset();
  }
  ~Client() { stop(); }

  const HomeState& state() const { return page->state(); }
  QStringList logLines() const {
    QStringList lines;
    for (const auto& entry : state().diagnostics.logEntries) lines.append(entry.message());
    return lines;
  }
  bool logHas(const QString& text) const { return logLines().filter(text).size() > 0; }
  ConnectionStateType connection() const { return state().connection.connectionState; }
};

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

}  // namespace
