// The engine's streams as start-up binds them: snapshots, log entries and the network path;
// and the single-flight snapshot refresh.
#include "app/home/home_page.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kSnapshotReadLimit = 3s;

}  // namespace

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
