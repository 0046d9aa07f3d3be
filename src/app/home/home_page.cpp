// The controller's core: its state, the state update with its signals, the operation scopes
// that drop stale work, the transient message and the displayed connection state.
#include "app/home/home_page.h"

#include "app/api/control_plane/service.h"
#include "app/home/diagnostic_log_file.h"
#include "app/home/home_preference_store.h"
#include "app/home/latency_probes.h"
#include "app/home/public_ip_lookup.h"
#include "app/home/session_events.h"

namespace home {

ConnectionStateType displayConnectionState(const HomeState::Connection& c) {
  using S = ConnectionStateType;
  const bool up = c.connectionState == S::connected || c.connectionState == S::verifying;
  const bool settingUp = c.connectionState == S::connecting || c.connectionState == S::verifying;
  if ((up && c.deviceOffline && c.userWantsTunnel) || (c.reconnectMode && settingUp)) {
    return S::reconnecting;
  }
  return c.connectionState;
}

}  // namespace home

HomePageState::HomePageState(Seams seams, QObject* parent)
    : QObject(parent), seams_(std::move(seams)) {
  createHelpers();
}

HomePageState::~HomePageState() { dispose(); }

void HomePageState::dispose() {
  if (!mounted_) return;
  for (const auto& connection : lifecycleConnections_) QObject::disconnect(connection);
  lifecycleConnections_.clear();
  disconnectIfSettingUp();
  mounted_ = false;
  lifetime_.reset();
  elapsedTimer_.cancel();
  snapshotPollTimer_.cancel();
  reconnectRetryTimer_.cancel();
  sleeps_.endAll();
  if (sessionEvents_) sessionEvents_->stopHeartbeat();
  snapshotSubscription_.cancel();
  logSubscription_.cancel();
  networkPathSubscription_.cancel();
  if (controlPlaneService_) controlPlaneService_->close();
  // Even while connected: the icon must not claim a tunnel once the controller is gone.
  if (seams_.appIconBadge) platform::fireAndForget(seams_.appIconBadge->clear());
}

QCoro::Task<> HomePageState::shutdown() {
  // The page is gone after dispose(); only the seams, which outlive it, are used from here.
  HomePreferenceStore& preferences = seams_.preferenceStore;
  platform::Timers& timers = seams_.timers;
  DiagnosticLogFile& logFile = seams_.logFile;
  dispose();
  const bool saved = co_await preferences.finishSaves(timers, kShutdownSaveLimit);
  if (!saved) {
    logFile.write(common::kWarn,
                  QStringLiteral("Quit before every settings save reached the disk."));
  }
}

ConnectionStateType HomePageState::displayConnectionState() const {
  return home::displayConnectionState(state_.connection);
}

bool HomePageState::setState(Changes changed, const std::function<void(HomeState&)>& mutate) {
  if (!mounted_) return false;
  mutate(state_);
  // Fixed order, so a screen that listens to several concerns sees them consistently.
  const std::pair<Change, void (HomePageState::*)()> kSignals[] = {
      {Change::connection, &HomePageState::connectionChanged},
      {Change::servers, &HomePageState::serversChanged},
      {Change::account, &HomePageState::accountChanged},
      {Change::preferences, &HomePageState::preferencesChanged},
      {Change::log, &HomePageState::logChanged},
      {Change::panels, &HomePageState::panelsChanged},
      {Change::sessionTick, &HomePageState::sessionTick},
  };
  for (const auto& [change, signal] : kSignals) {
    if (changed.testFlag(change)) (this->*signal)();
  }
  return true;
}

platform::OperationScope HomePageState::operationScope() const {
  return platform::OperationScope(lifetime_);
}

platform::OperationScope HomePageState::operationScope(Generation generation) const {
  // Read only while the lifetime holds, so `this` is still there.
  return platform::OperationScope(lifetime_, [this, generation]() -> std::uint64_t {
    switch (generation) {
      case Generation::connection:
        return state_.connection.connectionGeneration;
      case Generation::action:
        return state_.connection.actionGeneration;
      case Generation::publicIp:
        return state_.connection.publicIpGeneration;
      case Generation::latencyProbe:
        return state_.servers.latencyProbeGeneration;
    }
    return 0;
  });
}

void HomePageState::showMessage(const QString& text) {
  if (mounted_) emit message(text);
}

bool HomePageState::isCurrentConnectionGeneration(std::uint64_t generation) const {
  return mounted_ && generation == state_.connection.connectionGeneration;
}

void HomePageState::clearNativeConnectAttempt(std::optional<std::uint64_t> generation) {
  if (generation && state_.connection.nativeAttemptGeneration != generation) return;
  setState(Change::connection, [](HomeState& s) { home::clearNativeAttemptFields(s.connection); });
}
