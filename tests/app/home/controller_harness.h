// A whole controller for scenario tests: the simulated engine behind the channels, in-memory
// stores, a scripted backend transport and a scripted protocol prompt, all on virtual time.
// The page is a subclass that reaches the operations the controller's own units call, and sets
// what the start-up would have set before them: the location list, the account and the
// preferences, and what start-up takes from the engine. The connection state itself is only
// ever moved by the connection machine, through the engine and the public operations.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QStringList>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "app/api/control_plane/service.h"
#include "app/api/control_plane/store.h"
#include "app/home/connection_machine.h"
#include "app/home/diagnostic_log_file.h"
#include "app/home/home_page.h"
#include "app/home/profile_store.h"
#include "app/home/protocol_prompt.h"
#include "channels/channel_registry.h"
#include "host/app_icon_badge_service.h"
#include "host/simulated_vpn_engine.h"
#include "platform/system_info.h"
#include "scenario_seams.h"
#include "support/fake_http_transport.h"
#include "support/fake_platform.h"
#include "support/inline_worker.h"
#include "support/memory_stores.h"
#include "support/run_sync.h"
#include "support/virtual_time.h"
#include "vpn_platform/method_channel_vpn_platform.h"

namespace controller_harness {

inline const QString kBase = QStringLiteral("https://a.test/api/v1");

class ScenarioPage : public HomePageState {
 public:
  using HomePageState::HomePageState;

  using HomePageState::applyBackendCatalog;
  using HomePageState::bindNativeStreamsIfNeeded;
  using HomePageState::bootstrap;
  using HomePageState::createControlPlaneService;
  using HomePageState::ensureSelectedProtocolAvailableForProfile;
  using HomePageState::issueFallbackConnectAttempt;
  using HomePageState::nativeConnectPlanForProfile;
  using HomePageState::preferredBackendProtocolForConnect;
  using HomePageState::refreshApiEndpointsIfNeededOnForeground;
  using HomePageState::refreshBackendCatalog;
  using HomePageState::startConnectionPollingIfNeeded;
  using HomePageState::startServerLatencyProbes;
  using HomePageState::withAccountService;
  using HomePageState::withApiClient;

  // What the start-up sequence sets before these operations run, but the connection.
  struct Arrangement {
    HomeState::Servers& servers;
    HomeState::Account& account;
    HomePreferences& preferences;
    HomeState::Panels& panels;
  };
  void arrange(const std::function<void(Arrangement&)>& mutate) {
    setState(Change::servers | Change::account | Change::preferences | Change::panels,
             [&mutate](HomeState& s) {
               Arrangement arrangement{s.servers, s.account, s.preferences, s.panels};
               mutate(arrangement);
             });
  }
  // The whole state, for the screens' tests: a screen shows whatever state it is given, so its
  // tests set any state at once, the connection's too. The controller's own tests use the
  // arrangements above and below.
  void arrangeScreenState(const std::function<void(HomeState&)>& mutate) {
    setState(Change::connection | Change::servers | Change::account | Change::preferences, mutate);
  }
  // Connection states no engine run produces (a failed attempt that still shows a session time,
  // a connected state with no tunnel location), for the rules of the other groups that read
  // them. Everything the engine and the backend can bring about is reached through them.
  void arrangeUnreachableConnection(const std::function<void(HomeState::Connection&)>& mutate) {
    setState(Change::connection, [&mutate](HomeState& s) { mutate(s.connection); });
  }
  // What start-up takes from the engine: its capabilities and, from its stage, whether a
  // tunnel is wanted.
  void arrangeStartupReport(const PlatformCapabilities& capabilities,
                            VpnConnectionStage stage = VpnConnectionStage::disconnected) {
    setState(Change::connection, [&](HomeState& s) {
      home::ConnectionMachine::takeStartupReport(s.connection, capabilities, stage);
    });
  }
  void adoptService(std::shared_ptr<ControlPlaneService> service) {
    controlPlaneService_ = std::move(service);
  }
  const std::shared_ptr<ControlPlaneService>& service() const { return controlPlaneService_; }
};

// Answers the sheet and the dialog from scripts and records what they were shown.
class ScriptedPrompt final : public home::ProtocolPrompt {
 public:
  std::deque<std::optional<QString>> sheetAnswers;
  std::deque<std::optional<home::UnavailableProtocolAction>> dialogAnswers;
  std::vector<home::ProtocolSheetRequest> sheets;
  std::vector<home::UnavailableProtocolRequest> dialogs;

  QCoro::Task<std::optional<QString>> chooseProtocol(home::ProtocolSheetRequest request) override {
    sheets.push_back(std::move(request));
    std::optional<QString> answer;
    if (!sheetAnswers.empty()) {
      answer = sheetAnswers.front();
      sheetAnswers.pop_front();
    }
    co_return answer;
  }
  QCoro::Task<std::optional<home::UnavailableProtocolAction>> confirmUnavailableProtocol(
      home::UnavailableProtocolRequest request) override {
    dialogs.push_back(request);
    std::optional<home::UnavailableProtocolAction> answer;
    if (!dialogAnswers.empty()) {
      answer = dialogAnswers.front();
      dialogAnswers.pop_front();
    }
    co_return answer;
  }
};

// An imported WireGuard profile whose endpoint is on 127.0.0.1.
inline VpnProfile importedProfile(QString id = QStringLiteral("home-wg")) {
  return VpnProfile(
      std::move(id), QStringLiteral("Home"), VpnProtocol::wireGuard, QStringLiteral("DE"),
      QStringLiteral("Berlin"), QString(),
      QStringLiteral("[Interface]\nPrivateKey = c2VjcmV0LWtleS1tYXJrZXItZG8tbm90LWxvZw==\n"
                     "Address = 10.7.0.2/32\n\n[Peer]\n"
                     "PublicKey = cHVibGljLWtleS1vZi10aGUtc2VydmVyLXBlZXI=\n"
                     "AllowedIPs = 0.0.0.0/0\nEndpoint = 127.0.0.1:51820\n"),
      {}, false, {});
}

inline MarluneApiBuildSettings testBuild() {
  return MarluneApiBuildSettings{kBase, QString(), QString(), QStringLiteral("www.a.test")};
}

struct Harness {
  Harness() {
    QObject::connect(&page, &HomePageState::message, &page,
                     [this](const QString& text) { messages.append(text); });
    page.setProtocolPrompt(&prompt);
  }

  // A device that has run before: a fresh base-URL list and a usable guest credential, so the
  // backend is asked only what a scenario scripts.
  void warm() {
    ControlPlaneStore store(prefs, secure, time);
    runSync(store.saveApiBaseUris({QUrl(kBase)}, std::nullopt));
    secure.preload(QStringLiteral("marlunevpn.secure.guest_token"), QStringLiteral("guest-1"));
  }
  // Creates the long-lived service as the start-up does and keeps it.
  std::shared_ptr<ControlPlaneService> startService() {
    auto service = drive(page.createControlPlaneService());
    page.adoptService(service);
    return service;
  }
  void answerSummary(const QByteArray& summary) {
    http.on(kBase + "/access/summary", FakeReply::json(200, summary));
  }
  // The imported profiles a former run stored.
  void storeImported(const std::vector<VpnProfile>& profiles) {
    Json list = Json::array();
    for (const auto& p : profiles) list.push_back(p.toMap());
    prefs.preload(QStringLiteral("marlunevpn.imported_profiles"),
                  QString::fromStdString(list.dump()));
  }
  // Brings the engine's own tunnel up before the controller starts, as after a restart.
  void engineAlreadyConnected(const VpnProfile& profile) {
    drive(VpnPlatform(platform).connect(profile, false));
    time.advance(std::chrono::seconds(2));
    ASSERT_THAT(engine.stage(), ::testing::Eq(VpnConnectionStage::connected));
  }
  // Runs the start-up to its end.
  void start() { drive(page.bootstrap()); }
  // Ends the controller and lets every wait still pending run out, so no coroutine outlives the
  // test.
  void windDown() {
    page.dispose();
    time.advance(std::chrono::minutes(5));
  }
  int callsOf(const char* method) const {
    return static_cast<int>(engine.calls().count(QString::fromLatin1(method)));
  }

  template <class T>
  T drive(QCoro::Task<T> task) {
    return driveOnVirtualTime(time, std::move(task));
  }

  // "level: message" of every log entry, oldest first.
  QStringList logLines() const {
    QStringList lines;
    for (const auto& entry : page.state().diagnostics.logEntries) {
      lines.append(entry.level() + QStringLiteral(": ") + entry.message());
    }
    return lines;
  }
  bool logged(const QString& line) const { return logLines().contains(line); }
  // Request lines "METHOD url" in order.
  QStringList requestLines() const {
    QStringList lines;
    for (const auto& request : http.requests()) {
      lines.append(QString::fromLatin1(request.method) + u' ' + request.url.toString());
    }
    return lines;
  }

  VirtualTime time;
  channels::ChannelRegistry registry;
  host::SimulatedVpnEngine engine{registry, time, time};
  MethodChannelVpnPlatform platform{registry, time};
  // What the controller talks to: the bridge and the fake transport, through seams that pass
  // everything on until a scenario scripts them.
  EngineSeam engineSeam{platform, time};
  MemoryPreferencesStore prefs;
  MemorySecureStore secure;
  FakeHttpTransport http{&time};
  Wire wire{http, time};
  platform::QtSystemInfo systemInfo;
  testing_support::InlineWorker worker;
  HomePreferenceStore preferenceStore{prefs};
  // Its warnings reach the controller's log, as in the application.
  ProfileStore profileStore{prefs, [this](const QString& level, const QString& message) {
                              page.logSink()(level, message);
                            }};
  FakeFiles files;
  DiagnosticLogFile logFile{files, time, time};
  ScriptedPrompt prompt;
  FakeProcessRunner processes;
  host::AppIconBadgeService badge{registry};
  ScenarioPage page{{VpnPlatform(engineSeam),
                     profileStore,
                     preferenceStore,
                     logFile,
                     time,
                     time,
                     {wire, secure, prefs, systemInfo, worker, testBuild()},
                     processes,
                     DesktopAppIconBadge(registry)}};
  QStringList messages;
};

// One scenario on a warm device, wound down after it.
struct ScenarioTest : ::testing::Test {
  ScenarioTest() { h.warm(); }
  ~ScenarioTest() override { h.windDown(); }

  Harness h;
};

}  // namespace controller_harness
