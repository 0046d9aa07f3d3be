// The whole client over a development backend in one folder, assembled as main() assembles it:
// the real HTTP transport kept on loopback, the preferences file, the secure store's encrypted
// file and the diagnostics log under the folder, the simulated engine with short stage delays
// and its handshakes through the transport, and the controller. `Client` runs it headless (the
// end-to-end suite); `WholeApp` puts it under the application root with its window and the home
// page (the whole-app widget test and the screenshot program).
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

#include "app/api/marlune_api_config.h"
#include "app/app.h"
#include "app/home/desktop_app_icon_badge.h"
#include "app/home/diagnostic_log_file.h"
#include "app/home/home_page.h"
#include "app/home/home_preference_store.h"
#include "app/home/profile_store.h"
#include "channels/channel_registry.h"
#include "dev_backend.h"
#include "host/app_icon_badge_service.h"
#include "host/simulated_vpn_engine.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/http_transport.h"
#include "platform/preferences_store.h"
#include "platform/process_runner.h"
#include "platform/secure_store.h"
#include "platform/system_info.h"
#include "vpn_platform/method_channel_vpn_platform.h"

namespace whole_app {

using namespace std::chrono_literals;

// The machine's only network is the backend: the public-IP echo services this build knows
// (wherever it was configured to find them) are answered by the backend's echo, and nothing
// else reaches any other address.
class LoopbackNetwork final : public platform::HttpTransport {
 public:
  LoopbackNetwork(platform::HttpTransport& inner, QUrl echo);
  QCoro::Task<platform::HttpResponse> send(platform::HttpRequest request) override;

 private:
  platform::HttpTransport& inner_;
  QUrl echo_;
};

// No ping here: every probe reports that the command could not be started, so latency stays
// out of what these runs are about.
class NoPing final : public platform::ProcessRunner {
 public:
  QCoro::Task<platform::ProcessResult> run(QString program, QStringList arguments,
                                           std::chrono::milliseconds limit) override;
};

// Where a development backend answers: its two base URLs as the build's built-in list, and its
// public-IP echo.
struct BackendAddress {
  MarluneApiBuildSettings build;
  QUrl echo;
};
BackendAddress addressOf(const dev_backend::DevBackend& backend);
// A backend that runs in another process, at `origin` ("http://127.0.0.1:<port>").
BackendAddress addressAt(const std::string& origin);
// The backend's two base URLs as the build's built-in list.
MarluneApiBuildSettings buildFor(const dev_backend::DevBackend& backend);
// Short enough for a test on real timers, long enough that every stage is reported.
host::EngineDelays shortDelays();

// Keeps this process away from the user's keyring and folders: no session bus (the secure
// store keeps its entries in its encrypted file) and the XDG folders under `folder`.
void isolateFromUser(const QString& folder);

// A region with a server a guest may use, other than the one whose slug is `other`.
const dev_backend::Region& guestRegion(const dev_backend::DevBackend& backend,
                                       const std::string& other = {});
// The shown row of the location list under `list` whose name is `city`, or null.
QWidget* locationRow(const QWidget* list, const QString& city);

// What an installation runs on: the application root's (WholeApp) or a client's own (Client).
struct Roots {
  platform::Clock& clock;
  platform::Timers& timers;
  channels::ChannelRegistry& registry;
  platform::PreferencesStore& preferences;
};

// One installation of the client: its stores, engine and controller, on `roots`.
struct Installation {
  // The secure store, the app-support files and the diagnostics log live under `folder`.
  Installation(dev_backend::DevBackend& backend, const QString& folder, Roots roots);
  Installation(const BackendAddress& backend, const QString& folder, Roots roots);
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  // Makes the controller and starts its start-up without waiting for it.
  HomePageState& start(std::optional<DesktopAppIconBadge> badge = std::nullopt);
  // Disposes the controller, lets its closing requests and the stores' writes end, drops it.
  void stop();

  const HomeState& state() const { return page->state(); }
  QStringList logLines() const;
  bool logHas(const QString& text) const;
  ConnectionStateType connection() const { return state().connection.connectionState; }

  Roots roots;
  platform::KeychainSecureStore secure;
  platform::LocalFiles files;
  platform::QtSystemInfo systemInfo;
  NoPing processes;
  HomePreferenceStore preferenceStore;
  ProfileStore profileStore;
  DiagnosticLogFile logFile;
  MarluneApiBuildSettings build;
  // Goes before the stores: requests it still holds fail into code that writes to them.
  platform::QtHttpTransport transport;
  LoopbackNetwork network;
  host::SimulatedVpnEngine engine;
  MethodChannelVpnPlatform platform;
  std::unique_ptr<HomePageState> page;
};

// The roots of a headless client: its own clock, timers, preferences file and registry.
struct OwnRoots {
  explicit OwnRoots(const QString& folder);
  Roots asRoots() { return Roots{clock, timers, registry, preferences}; }

  platform::SystemClock clock;
  platform::QtTimers timers;
  platform::JsonFilePreferencesStore preferences;
  channels::ChannelRegistry registry;
};

// A headless client in `folder` (preferences.json, secure/, support/).
struct Client : OwnRoots, Installation {
  Client(dev_backend::DevBackend& backend, const QString& folder);
};

// The application as main() builds it: the root with its window, the app-icon badge service,
// the installation on the root's registry, timers and preferences, and the real home page.
class WholeApp {
 public:
  // Settings live in `folder` (the root's data folder); the platform looks light.
  WholeApp(dev_backend::DevBackend& backend, const QString& folder);
  WholeApp(const BackendAddress& backend, const QString& folder);
  ~WholeApp();
  WholeApp(const WholeApp&) = delete;
  WholeApp& operator=(const WholeApp&) = delete;

  // Starts the controller, then the root; true once the window is shown within `limit`.
  bool start(std::chrono::milliseconds limit = 10s);
  // The same without waiting: the window shows once the event loop has run the root's start.
  void launch();

  MarluneVpnApp& app() { return app_; }
  QMainWindow& window() { return app_.window(); }
  Installation& installation() { return *installation_; }
  host::SimulatedVpnEngine& engine() { return installation_->engine; }
  const host::AppIconBadgeService& badge() const { return badge_; }

 private:
  MarluneVpnApp app_;
  // Before the installation: the controller's last badge clear still reaches it.
  host::AppIconBadgeService badge_;
  std::unique_ptr<Installation> installation_;
};

}  // namespace whole_app
