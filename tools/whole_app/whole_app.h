// The whole client over a development backend in one folder, on the controller's root as main()
// builds it: the real HTTP transport kept on loopback, the preferences file, the secure
// store's encrypted file and the diagnostics log in the folder, and the simulated engine with
// short stage delays and its handshakes through a loopback transport of its own. `Client` runs
// it headless (the end-to-end suite); `WholeApp` puts it under the application with its window
// and the home page (the whole-app widget test and the screenshot program).
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

#include "app/api/marlune_api_config.h"
#include "app/app.h"
#include "app/home/home_page.h"
#include "app/home_controller_root.h"
#include "channels/channel_registry.h"
#include "dev_backend.h"
#include "host/app_icon_badge_service.h"
#include "host/simulated_vpn_engine.h"
#include "platform/clock.h"
#include "platform/http_transport.h"
#include "platform/preferences_store.h"
#include "platform/process_runner.h"

namespace whole_app {

using namespace std::chrono_literals;

// The machine's only network is the backend: the public-IP echo services this build knows
// (wherever it was configured to find them) are answered by the backend's echo, and nothing
// else reaches any other address.
class LoopbackNetwork final : public platform::HttpTransport {
 public:
  LoopbackNetwork(platform::Timers& timers, QUrl echo);
  QCoro::Task<platform::HttpResponse> send(platform::HttpRequest request) override;

 private:
  platform::QtHttpTransport inner_;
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
// The same of a catalog, for a program that has the catalog without the backend serving it.
const dev_backend::Region& guestRegion(const dev_backend::Catalog& catalog,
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

// One installation of the client on `roots`: the native side main() gives it (the simulated
// engine on the registry, no ping) and the controller's root over the backend.
struct Installation {
  // The app-support files (the secure store's encrypted file, the diagnostics log) live in
  // `folder`.
  Installation(dev_backend::DevBackend& backend, const QString& folder, Roots roots);
  Installation(const BackendAddress& backend, const QString& folder, Roots roots);
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  // Makes the controller's root and starts the controller's start-up without waiting for it.
  HomePageState& start();
  // Quits as the application does (the controller goes and the queued settings saves reach
  // the disk), lets the closing requests end, then drops the root.
  void stop();

  const HomeState& state() const { return page->state(); }
  QStringList logLines() const;
  bool logHas(const QString& text) const;
  ConnectionStateType connection() const { return state().connection.connectionState; }

  Roots roots;
  BackendAddress backend;
  QString folder;
  // The engine's handshakes, on a transport of its own as in main().
  LoopbackNetwork handshakes;
  host::SimulatedVpnEngine engine;
  NoPing processes;
  // After the engine: the controller's last disconnect still reaches it.
  std::unique_ptr<HomeControllerRoot> root;
  // The root's controller while it runs.
  HomePageState* page = nullptr;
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

// A headless client in `folder` (preferences.json beside the app-support files).
struct Client : OwnRoots, Installation {
  Client(dev_backend::DevBackend& backend, const QString& folder);
};

// The application as main() builds it: the root with its window, the app-icon badge service,
// the installation on the root's registry, timers and preferences, and the real home page.
class WholeApp {
 public:
  // Settings and the app-support files live in `folder`; the platform looks light.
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
