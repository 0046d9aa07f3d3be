// Start-up in its fixed order, the engine's streams (snapshots, log entries, the network path)
// handed to the connection machine, and the application's lifecycle.
#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <memory>

#include "app/api/account/account_store.h"
#include "app/api/control_plane/service.h"
#include "app/home/connection_machine.h"
#include "app/home/home_page.h"
#include "app/home/profile_store.h"
#include "app/home/server_rules.h"

namespace {

using namespace std::chrono_literals;

}  // namespace

// Cancels all three subscriptions before binding, so a second call never leaves duplicate
// listeners. The second call comes from followEngine after a later engine read. When the engine
// has no lifecycle support, the method returns with none bound.
void HomePageState::bindNativeStreamsIfNeeded() {
  snapshotSubscription_.cancel();
  logSubscription_.cancel();
  networkPathSubscription_.cancel();
  if (!state_.connection.capabilities.supportsLifecycle()) return;
  // Each callback checks this weak handle before touching machine_ or the log, so an event that
  // arrives after the page's lifetime has ended is dropped.
  const auto alive = lifetime_.weak();
  // Stream errors are ignored; the subscriptions stay.
  snapshotSubscription_ = seams_.platform.watchConnectionSnapshots().listen(
      [this, alive](const VpnConnectionSnapshot& snapshot) {
        if (!alive.expired()) machine_->applySnapshot(snapshot);
      },
      [](std::exception_ptr) {});
  logSubscription_ = seams_.platform.watchLogs().listen(
      [this, alive](const VpnLogEntry& entry) {
        if (!alive.expired()) appendLogEntry(entry);
      },
      [](std::exception_ptr) {});
  networkPathSubscription_ = seams_.platform.watchNetworkPath().listen(
      [this, alive](const VpnNetworkPathSnapshot& path) {
        if (!alive.expired()) machine_->handleNetworkPathSnapshot(path);
      },
      [](std::exception_ptr) {});
}

// Does nothing unless mounted_. It wires the lifecycle signals first and then starts bootstrap
// without waiting for it; a start-up failure only reaches the log sink.
void HomePageState::initState() {
  if (!mounted_) return;
  // Resumed: the application became active again; detached: it is about to quit. The first
  // activation of the window is the launch, not a return, and is not reported.
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    // The bool is shared because the lambda is copied into the connection and must keep its value
    // across calls. Example: launched inactive, it starts false; the first Active sets it to true
    // without a report; an Active after a later Inactive reports resumed.
    auto activeBefore = std::make_shared<bool>(gui->applicationState() == Qt::ApplicationActive);
    lifecycleConnections_.push_back(
        QObject::connect(gui, &QGuiApplication::applicationStateChanged, this,
                         [this, activeBefore](Qt::ApplicationState state) {
                           switch (state) {
                             case Qt::ApplicationActive:
                               if (*activeBefore)
                                 didChangeAppLifecycleState(AppLifecycleState::resumed);
                               *activeBefore = true;
                               return;
                             // The Qt states map one to one onto the page's own states;
                             // didChangeAppLifecycleState acts only on resumed and detached.
                             case Qt::ApplicationInactive:
                               didChangeAppLifecycleState(AppLifecycleState::inactive);
                               return;
                             case Qt::ApplicationHidden:
                               didChangeAppLifecycleState(AppLifecycleState::hidden);
                               return;
                             case Qt::ApplicationSuspended:
                               didChangeAppLifecycleState(AppLifecycleState::paused);
                               return;
                           }
                         }));
  }
  // Quitting is reported as detached, which stops a tunnel that is still being set up.
  if (auto* app = QCoreApplication::instance()) {
    lifecycleConnections_.push_back(
        QObject::connect(app, &QCoreApplication::aboutToQuit, this,
                         [this] { didChangeAppLifecycleState(AppLifecycleState::detached); }));
  }
  platform::fireAndForget(bootstrap(), logSink(), QStringLiteral("Start-up failed"));
}

// Reads in a fixed order: imported profiles, stored selection, preferences, account session,
// engine, launch-at-startup state, engine snapshot, then the control-plane service. Only after all
// reads is the state set once. Engine following, latency probes and the catalog refresh run after
// that.
QCoro::Task<> HomePageState::bootstrap() {
  const auto scope = operationScope();
  // Reading the imported profiles, the preferences and the account session never stops the
  // start-up: one bad stored value must not keep the app from running, and nothing stored is
  // written over because of it.
  auto importedRead = co_await scope(platform::tryAwait(seams_.profileStore.loadProfiles()));
  std::vector<VpnProfile> imported;
  if (importedRead) {
    imported = std::move(importedRead.value());
  } else {
    addDiagnosticLog(common::kWarn, QStringLiteral("Imported profiles could not be read: ") +
                                        importedRead.errorText());
  }
  auto selectionRead =
      co_await scope(platform::tryAwait(seams_.profileStore.loadSelectedProfileId()));
  // Left empty when the read failed, which is different from a stored value; startupSelection then
  // falls back to other candidates.
  std::optional<QString> storedSelection;
  if (selectionRead) {
    storedSelection = selectionRead.value();
  } else {
    addDiagnosticLog(common::kWarn, QStringLiteral("The selected location could not be read: ") +
                                        selectionRead.errorText());
  }
  const StartupPreferences loaded = co_await scope(loadPreferencesForStartup());
  HomePreferences preferences = loaded.preferences;
  // True when the defaults stand in for an unreadable record. Later policy and launch-at-startup
  // saves are then skipped, so the stored keys survive.
  storedPreferencesUnread_ = !loaded.fromStore;
  auto session = co_await scope(platform::tryAwait(hasStoredAccountSession()));
  if (!session) {
    addDiagnosticLog(common::kWarn, QStringLiteral("The account session could not be read: ") +
                                        session.errorText());
  }
  // A failed session read counts as signed out.
  const bool signedIn = session && session.value();

  // An engine that fails here is asked again (on a press or a resume); the rest of start-up
  // goes on, so the locations and the catalog do not wait for it.
  auto capabilities = co_await scope(platform::tryAwait(initializeEngine()));
  // The system's real launch-at-startup state wins over the stored flag. A difference corrects the
  // record and saves it, unless the stored record was never read.
  const bool launchAtStartup =
      co_await scope(loadLaunchAtStartupState(preferences.launchAtStartup()));
  if (launchAtStartup != preferences.launchAtStartup()) {
    preferences = preferences.copyWith({.launchAtStartup = launchAtStartup});
    if (!storedPreferencesUnread_) {
      platform::fireAndForget(seams_.preferenceStore.save(preferences), logSink(),
                              QStringLiteral("Saving preferences failed"));
    }
  }
  // engine is set only when both the capabilities and a snapshot were read; otherwise engineError
  // holds the error of whichever read failed first.
  std::optional<EngineReport> engine;
  QString engineError;
  if (capabilities) {
    auto snapshot = co_await scope(platform::tryAwait(seams_.platform.getConnectionSnapshot()));
    if (snapshot) {
      engine = EngineReport{capabilities.value(), snapshot.value()};
    } else {
      engineError = snapshot.errorText();
    }
  } else {
    engineError = capabilities.errorText();
  }
  // Without an engine report, the selection is worked out as if the engine were disconnected.
  const VpnConnectionSnapshot snapshot =
      engine ? engine->snapshot : VpnConnectionSnapshot::disconnectedSnapshot();
  std::shared_ptr<ControlPlaneService> service = co_await scope(createControlPlaneService());
  // Disposed meanwhile: nothing is applied, and the new service goes with the page.
  if (!mounted_) {
    service->close();
    co_return;
  }

  // Before the catalog arrives, the list is built from the imported profiles alone.
  std::vector<VpnServer> servers = mergeServers(imported);
  const QString selection = startupSelection(servers, snapshot, storedSelection);
  controlPlaneService_ = service;
  // One setState carries all four change kinds, so observers see a single consistent start-up
  // state. The machine's start-up report is taken only when the engine answered.
  setState(Change::connection | Change::servers | Change::account | Change::preferences,
           [&](HomeState& s) {
             s.servers.importedProfiles = std::move(imported);
             s.preferences = preferences;
             s.account.signedIn = signedIn;
             s.servers.servers = std::move(servers);
             s.servers.selectedProfileId = selection;
             if (engine) {
               home::ConnectionMachine::takeStartupReport(s.connection, engine->capabilities,
                                                          snapshot.stage());
             }
           });
  // On failure, noteEngineUnread sets the flag that lets a resume or a press read the engine
  // again.
  if (engine) {
    followEngine(snapshot);
  } else {
    noteEngineUnread(engineError);
  }
  // Both run after the state is set, so they work on the merged list and the stored selection.
  startServerLatencyProbes();
  refreshBackendCatalogInBackground(service);
}

// initialize must finish before capabilities are asked for; an error from either reaches the
// caller's tryAwait.
QCoro::Task<PlatformCapabilities> HomePageState::initializeEngine() {
  const auto scope = operationScope();
  co_await scope(seams_.platform.initialize());
  co_return co_await scope(seams_.platform.getCapabilities());
}

// Clears the failed flag and binds the streams before applying the snapshot.
// startupSnapshotApplied_ is set first so that a later resume may refresh the snapshot without
// stopping a wanted tunnel.
void HomePageState::followEngine(const VpnConnectionSnapshot& snapshot) {
  engineReadFailed_ = false;
  bindNativeStreamsIfNeeded();
  startupSnapshotApplied_ = true;
  machine_->applySnapshot(snapshot, {.allowDisconnectedSelectionOverride = true});
  machine_->startConnectionPollingIfNeeded();
  machine_->engineRead();
}

void HomePageState::noteEngineUnread(const QString& reason) {
  engineReadFailed_ = true;
  // std::exchange returns the old value: only the first failure is logged and shown, and later
  // ones only set engineReadFailed_.
  if (std::exchange(engineFailureShown_, true)) return;
  addDiagnosticLog(common::kWarn,
                   QStringLiteral("The VPN engine did not answer at start-up: ") + reason);
  showMessage(
      QStringLiteral("The VPN engine did not answer. MarluneVPN asks it again when you "
                     "connect or return to the app."));
}

void HomePageState::readEngineAgainIfNeeded() {
  // engineReadRunning_ keeps a second resume or press from starting a parallel read.
  if (!mounted_ || !engineReadFailed_ || engineReadRunning_) return;
  platform::fireAndForget(readEngineAgain(), logSink(),
                          QStringLiteral("Reading the VPN engine again failed"));
}

// Repeats the start-up engine reads. error keeps the capabilities error, or else the snapshot
// error. The running flag is cleared before either outcome is handled, so a failure here can be
// retried.
QCoro::Task<> HomePageState::readEngineAgain() {
  const auto scope = operationScope();
  engineReadRunning_ = true;
  auto capabilities = co_await scope(platform::tryAwait(initializeEngine()));
  std::optional<VpnConnectionSnapshot> snapshot;
  QString error = capabilities ? QString() : capabilities.errorText();
  if (capabilities) {
    auto read = co_await scope(platform::tryAwait(seams_.platform.getConnectionSnapshot()));
    if (read) {
      snapshot = read.value();
    } else {
      error = read.errorText();
    }
  }
  engineReadRunning_ = false;
  if (!snapshot) {
    noteEngineUnread(error);
    co_return;
  }
  addDiagnosticLog(common::kInfo, QStringLiteral("The VPN engine answered."));
  setState(Change::connection, [&](HomeState& s) {
    home::ConnectionMachine::takeStartupReport(s.connection, capabilities.value(),
                                               snapshot->stage());
  });
  followEngine(*snapshot);
}

// A failed load yields the defaults with fromStore false. Otherwise the open count is raised and
// saved; if that save fails, the record as read is still used with fromStore true, because its
// keys were read.
QCoro::Task<HomePageState::StartupPreferences> HomePageState::loadPreferencesForStartup() {
  const auto scope = operationScope();
  auto read = co_await scope(platform::tryAwait(seams_.preferenceStore.load()));
  if (!read) {
    addDiagnosticLog(
        common::kWarn,
        QStringLiteral("Preferences could not be read; using the defaults: ") + read.errorText());
    co_return StartupPreferences{HomePreferences(), false};
  }
  auto counted =
      co_await scope(platform::tryAwait(seams_.preferenceStore.recordAppOpen(read.value())));
  if (!counted) {
    addDiagnosticLog(common::kWarn, QStringLiteral("The app-open count could not be saved: ") +
                                        counted.errorText());
    co_return StartupPreferences{read.value(), true};
  }
  co_return StartupPreferences{counted.value(), true};
}

// Example: the list holds only imported A, the engine runs nothing listed, and "auto" is stored.
// "auto" is not listed, so it is returned for the catalog merge to judge. If A is stored, the
// candidates go in order: active profile, stored id, current selection.
QString HomePageState::startupSelection(const std::vector<VpnServer>& servers,
                                        const VpnConnectionSnapshot& snapshot,
                                        const std::optional<QString>& storedSelection) const {
  // An empty id never counts as listed.
  const auto listed = [&servers](const std::optional<QString>& id) {
    return id && std::any_of(servers.begin(), servers.end(),
                             [&id](const VpnServer& s) { return s.profile().id() == *id; });
  };
  // The list holds imported profiles only until the catalog arrives: a stored "auto" or catalog
  // id is kept for the catalog's merge to judge, unless the engine runs a listed profile.
  if (!listed(snapshot.activeProfileId()) && storedSelection && !storedSelection->isEmpty() &&
      !listed(storedSelection)) {
    return *storedSelection;
  }
  return home::firstAvailableServerId(
      servers, {snapshot.activeProfileId(), storedSelection, state_.servers.selectedProfileId});
}

// Signed in only with a non-blank token and a registered credential that is usable at the clock's
// current time.
QCoro::Task<bool> HomePageState::hasStoredAccountSession() {
  const auto scope = operationScope();
  const AccountStore accounts(seams_.backend.secureStore, seams_.backend.preferences);
  const std::optional<QString> token = co_await scope(accounts.authToken());
  if (!token || token->trimmed().isEmpty()) co_return false;
  const std::optional<StoredCredential> device = co_await scope(accounts.registeredCredential());
  co_return device && device->isUsable(seams_.clock.now());
}

// Platforms without support keep the stored value, and a failed read keeps it too.
QCoro::Task<bool> HomePageState::loadLaunchAtStartupState(bool stored) {
  if (!supportsLaunchAtStartup()) co_return stored;
  const auto scope = operationScope();
  const auto read = co_await scope(platform::tryAwait(seams_.platform.getLaunchAtStartup()));
  co_return read ? read.value() : stored;
}

void HomePageState::didChangeAppLifecycleState(AppLifecycleState lifecycle) {
  if (!mounted_) return;
  switch (lifecycle) {
    case AppLifecycleState::resumed:
      platform::fireAndForget(refreshApiEndpointsIfNeededOnForeground(), logSink(),
                              QStringLiteral("Endpoint refresh failed"));
      readEngineAgainIfNeeded();
      // Before start-up has taken the wish for a tunnel from the engine, a read would find a
      // running tunnel unwanted and stop it; start-up reads the engine itself.
      if (startupSnapshotApplied_) platform::fireAndForget(machine_->refreshConnectionSnapshot());
      // A catalog that a store kept from loading (a keychain locked until now) is tried again.
      if (state_.servers.catalogError && controlPlaneService_) {
        refreshBackendCatalogInBackground(controlPlaneService_);
      }
      // A reconnect that was waiting is retried at once on return to the app.
      if (state_.connection.connectionState == ConnectionStateType::reconnecting) {
        machine_->scheduleReconnectRetry(0ms);
      }
      return;
    case AppLifecycleState::detached:
      disconnectIfSettingUp();
      return;
    case AppLifecycleState::inactive:
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
      return;
  }
}

// Stops a tunnel that is connecting or verifying, or one the user wants while a native attempt is
// in progress, since nothing will finish it once the app quits.
void HomePageState::disconnectIfSettingUp() {
  const auto& c = state_.connection;
  const bool settingUp = c.connectionState == ConnectionStateType::connecting ||
                         c.connectionState == ConnectionStateType::verifying;
  if (settingUp || (c.userWantsTunnel && c.nativeAttemptGeneration)) {
    // Fire and forget: the application is going away.
    platform::fireAndForget(seams_.platform.disconnect());
  }
}
