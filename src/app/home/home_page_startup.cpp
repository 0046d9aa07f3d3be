// Start-up and the engine's streams: the profile list, the engine's capabilities and snapshot,
// the control plane; then the snapshot, log and network-path streams, the single-flight
// snapshot refresh and the network path.
#include "app/api/control_plane/service.h"
#include "app/home/home_page.h"
#include "app/home/probe_endpoints.h"
#include "app/home/profile_store.h"
#include "app/home/server_rules.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kSnapshotReadLimit = 3s;

bool stageWantsTunnel(VpnConnectionStage stage) {
  return stage != VpnConnectionStage::disconnected && stage != VpnConnectionStage::error;
}

}  // namespace

QCoro::Task<> HomePageState::bootstrap() {
  const platform::OperationScope life = operationScope();
  std::vector<VpnProfile> imported = co_await life(seams_.profileStore.loadProfiles());
  const std::optional<QString> storedSelection =
      co_await life(seams_.profileStore.loadSelectedProfileId());
  HomePreferences preferences = co_await life(seams_.preferenceStore.load());
  co_await life(seams_.platform.initialize());
  const PlatformCapabilities capabilities = co_await life(seams_.platform.getCapabilities());
  const VpnConnectionSnapshot snapshot = co_await life(seams_.platform.getConnectionSnapshot());
  std::shared_ptr<ControlPlaneService> service = createControlPlaneService();
  if (!mounted_) {
    service->close();
    co_return;
  }

  std::vector<VpnServer> servers = home::mergeServers(imported, {}, [](const VpnProfile& p) {
    return home::probeEndpointForProfile(p).has_value();
  });
  const QString selection = home::firstAvailableServerId(
      servers, {snapshot.activeProfileId(), storedSelection, state_.servers.selectedProfileId});
  controlPlaneService_ = std::move(service);
  setState(Change::connection | Change::servers | Change::preferences, [&](HomeState& s) {
    s.servers.importedProfiles = std::move(imported);
    s.servers.servers = std::move(servers);
    s.servers.selectedProfileId = selection;
    s.preferences = std::move(preferences);
    s.connection.capabilities = capabilities;
    s.connection.userWantsTunnel = stageWantsTunnel(snapshot.stage());
  });
  bindNativeStreamsIfNeeded();
  applySnapshot(snapshot, {.allowDisconnectedSelectionOverride = true});
  startServerLatencyProbes();
}

void HomePageState::bindNativeStreamsIfNeeded() {
  snapshotSubscription_.cancel();
  logSubscription_.cancel();
  networkPathSubscription_.cancel();
  if (!state_.connection.capabilities.supportsLifecycle()) return;
  const auto alive = lifetime_.weak();
  // Stream errors are ignored; the subscriptions stay.
  snapshotSubscription_ = seams_.platform.watchConnectionSnapshots().listen(
      [this, alive](const VpnConnectionSnapshot& snapshot) {
        if (!alive.expired()) applySnapshot(snapshot);
      },
      [](std::exception_ptr) {});
  logSubscription_ = seams_.platform.watchLogs().listen(
      [this, alive](const VpnLogEntry& entry) {
        if (!alive.expired()) appendLogEntry(entry);
      },
      [](std::exception_ptr) {});
  networkPathSubscription_ = seams_.platform.watchNetworkPath().listen(
      [this, alive](const VpnNetworkPathSnapshot& path) {
        if (!alive.expired()) handleNetworkPathSnapshot(path);
      },
      [](std::exception_ptr) {});
}

void HomePageState::handleNetworkPathSnapshot(const VpnNetworkPathSnapshot& path) {
  if (!mounted_) return;
  state_.connection.lastNetworkPath = path;
  const bool offline = !path.isReachable();
  if (offline == state_.connection.deviceOffline) return;
  setState(Change::connection, [offline](HomeState& s) { s.connection.deviceOffline = offline; });
  if (offline) {
    addDiagnosticLog(QStringLiteral("warn"), QStringLiteral("This device has no usable network."));
  } else {
    addDiagnosticLog(QStringLiteral("info"),
                     QStringLiteral("This device has a usable network again."));
  }
}

QCoro::Task<> HomePageState::refreshConnectionSnapshot() {
  if (state_.connection.snapshotRefreshRunning) co_return;
  state_.connection.snapshotRefreshRunning = true;
  const platform::OperationScope life = operationScope();
  const auto read = co_await life(platform::tryAwait(
      platform::withTimeout(seams_.timers, seams_.platform.getConnectionSnapshot(),
                            kSnapshotReadLimit, QStringLiteral("the connection snapshot"))));
  // Failures are silent: the next read tries again.
  if (read && mounted_) applySnapshot(read.value());
  state_.connection.snapshotRefreshRunning = false;
}
