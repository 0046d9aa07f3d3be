// The controller's core: its state, the state update with its signals, the operation scopes
// that drop stale work, the transient message and the displayed connection state.
#include "app/home/home_page.h"

#include "app/api/control_plane/service.h"
#include "app/home/connection_machine.h"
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

// What the connection machine asks of the controller: the state update with its signals, the
// log and the messages, and the operations of the other groups a connect runs through.
class HomePageState::MachineHost final : public home::ConnectionMachine::Host {
 public:
  explicit MachineHost(HomePageState& page) : page_(page) {}

  bool update(Changes changed, const std::function<void(HomeState&)>& mutate) override {
    return page_.setState(changed, mutate);
  }
  void log(const QString& level, const QString& message) override {
    page_.addDiagnosticLog(level, message);
  }
  LogSink logSink() override { return page_.logSink(); }
  void showMessage(const QString& text) override { page_.showMessage(text); }
  void routeToImportConfig(const QString& text) override {
    page_.setState(Change::panels, [](HomeState& s) { s.panels.serverPageOpen = false; });
    page_.showMessage(text);
  }
  std::optional<VpnServer> resolveActiveServer() const override {
    return page_.resolveActiveServer();
  }
  QCoro::Task<bool> ensureSelectedProtocolAvailableForProfile(VpnProfile profile) override {
    return page_.ensureSelectedProtocolAvailableForProfile(std::move(profile));
  }
  QCoro::Task<std::optional<home::NativeConnectPlan>> nativeConnectPlanForProfile(
      VpnProfile profile, std::uint64_t generation) override {
    return page_.nativeConnectPlanForProfile(std::move(profile), generation);
  }
  QCoro::Task<std::optional<home::NativeConnectAttempt>> issueFallbackConnectAttempt(
      home::BackendFallbackContext context, int position, std::uint64_t generation) override {
    return page_.issueFallbackConnectAttempt(std::move(context), position, generation);
  }
  std::shared_ptr<ControlPlaneService> controlPlaneService() const override {
    return page_.controlPlaneService_;
  }
  void retireLatencyProbes(bool entering) override {
    // Only the first retirement of a tunnel is news to the location list; the later ones (each
    // snapshot while it is up) would repaint it every second for nothing it shows.
    page_.setState(entering ? Changes(Change::servers) : Changes(),
                   [](HomeState& s) { ++s.servers.latencyProbeGeneration; });
  }
  void startServerLatencyProbes() override { page_.startServerLatencyProbes(); }
  void readEngineAgainIfNeeded() override { page_.readEngineAgainIfNeeded(); }

 private:
  HomePageState& page_;
};

HomePageState::HomePageState(Seams seams, QObject* parent)
    : QObject(parent), seams_(std::move(seams)) {
  createHelpers();
  machineHost_ = std::make_unique<MachineHost>(*this);
  machine_ = std::make_unique<home::ConnectionMachine>(
      *machineHost_, state_,
      home::ConnectionMachine::Seams{seams_.platform, seams_.profileStore, seams_.clock,
                                     seams_.timers, *sessionEvents_, *publicIpLookup_});
}

HomePageState::~HomePageState() { dispose(); }

void HomePageState::dispose() {
  if (!mounted_) return;
  for (const auto& connection : lifecycleConnections_) QObject::disconnect(connection);
  lifecycleConnections_.clear();
  disconnectIfSettingUp();
  mounted_ = false;
  lifetime_.reset();
  machine_->dispose();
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
      case Generation::catalogRefresh:
        return state_.servers.catalogRefreshGeneration;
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
