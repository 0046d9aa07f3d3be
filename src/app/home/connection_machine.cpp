// The connection machine's core: its scopes and generations, the state updates it sends through
// the controller, the engine's network path and snapshot reads with the 1 s poll, the public-IP
// fields, and what the other groups and the helpers ask of it.
#include "app/home/connection_machine.h"

#include <utility>

#include "app/api/control_plane/service.h"
#include "app/home/public_ip_lookup.h"
#include "app/home/public_ip_rules.h"
#include "app/home/session_events.h"

namespace home {

namespace {

using namespace std::chrono_literals;

constexpr auto kSnapshotPollInterval = 1s;

// Preparing, connecting, connected and reconnecting mean a tunnel is wanted. Disconnecting is
// the engine still carrying out a stop (a quit's own disconnect): no wish for a tunnel.
bool stageWantsTunnel(VpnConnectionStage stage) {
  return stage != VpnConnectionStage::disconnected && stage != VpnConnectionStage::error &&
         stage != VpnConnectionStage::disconnecting;
}

}  // namespace

ConnectionMachine::ConnectionMachine(Host& host, const HomeState& state, Seams seams)
    : host_(host), state_(state), seams_(std::move(seams)), sessionEvents_(&seams_.sessionEvents) {}

ConnectionMachine::~ConnectionMachine() { dispose(); }

void ConnectionMachine::dispose() {
  if (!mounted_) return;
  mounted_ = false;
  lifetime_.reset();
  elapsedTimer_.cancel();
  snapshotPollTimer_.cancel();
  reconnectRetryTimer_.cancel();
  sleeps_.endAll();
}

void ConnectionMachine::takeStartupReport(HomeState::Connection& c,
                                          const PlatformCapabilities& capabilities,
                                          VpnConnectionStage stage) {
  c.capabilities = capabilities;
  c.userWantsTunnel = stageWantsTunnel(stage);
  c.engineKnown = true;
}

void ConnectionMachine::engineRead() {
  if (!mounted_ || !std::exchange(pressWaitingForEngine_, false)) return;
  if (isStopConnectionRequest()) return;
  platform::fireAndForget(handleToggleConnection(), host_.logSink(),
                          QStringLiteral("The connect pressed during start-up failed"));
}

bool ConnectionMachine::setState(Changes changed, const std::function<void(HomeState&)>& mutate) {
  if (!mounted_) return false;
  const bool updated = host_.update(changed, mutate);
  if (changed.testFlag(Change::connection) && state_.connection.snapshotRefreshRunning) {
    snapshotRefreshShown_ = true;
  }
  return updated;
}

void ConnectionMachine::addDiagnosticLog(const QString& level, const QString& message) {
  host_.log(level, message);
}

void ConnectionMachine::showMessage(const QString& text) {
  if (mounted_) host_.showMessage(text);
}

platform::OperationScope ConnectionMachine::operationScope() const {
  return platform::OperationScope(lifetime_);
}

platform::OperationScope ConnectionMachine::connectionScope(std::uint64_t generation) const {
  // Read only while the lifetime holds, so `this` is still there.
  platform::OperationScope scope(
      lifetime_, [this]() -> std::uint64_t { return state_.connection.connectionGeneration; });
  if (scope.generation() != generation) throw platform::StaleOperation();
  return scope;
}

bool ConnectionMachine::isCurrentConnectionGeneration(std::uint64_t generation) const {
  return mounted_ && generation == state_.connection.connectionGeneration;
}

void ConnectionMachine::clearNativeConnectAttempt(std::optional<std::uint64_t> generation) {
  if (generation && state_.connection.nativeAttemptGeneration != generation) return;
  setState(Change::connection, [](HomeState& s) { clearNativeAttemptFields(s.connection); });
}

bool ConnectionMachine::deviceOffline() const {
  const auto& path = state_.connection.lastNetworkPath;
  return path && !path->isReachable();
}

void ConnectionMachine::handleNetworkPathSnapshot(const VpnNetworkPathSnapshot& path) {
  // A report of the path already known changes nothing.
  if (!mounted_ || state_.connection.lastNetworkPath == path) return;
  const bool offline = !path.isReachable();
  const bool changed = offline != state_.connection.deviceOffline;
  setState(Change::connection, [&path, offline](HomeState& s) {
    s.connection.lastNetworkPath = path;
    s.connection.deviceOffline = offline;
  });
  if (!changed) return;
  if (offline) {
    addDiagnosticLog(common::kWarn, QStringLiteral("This device has no usable network."));
  } else {
    addDiagnosticLog(common::kInfo, QStringLiteral("This device has a usable network again."));
  }
}

QCoro::Task<> ConnectionMachine::refreshConnectionSnapshot() {
  if (state_.connection.snapshotRefreshRunning) co_return;
  // No screen reads the flag, and the poll sets it every second: it goes up unannounced and
  // comes down within the snapshot's own change, so a read costs the screens one signal.
  setState(Changes(), [](HomeState& s) { s.connection.snapshotRefreshRunning = true; });
  snapshotRefreshShown_ = false;
  const platform::OperationScope life = operationScope();
  const auto read = co_await life(platform::tryAwait(
      platform::withTimeout(seams_.timers, seams_.platform.getConnectionSnapshot(),
                            kSnapshotReadLimit, QStringLiteral("the connection snapshot"))));
  // Failures are silent: the next read tries again.
  if (read && mounted_) applySnapshot(read.value(), {.endsSnapshotRefresh = true});
  // A snapshot that changed nothing, or no snapshot: a signal only if one showed the flag up.
  if (state_.connection.snapshotRefreshRunning) {
    setState(snapshotRefreshShown_ ? Changes(Change::connection) : Changes(),
             [](HomeState& s) { s.connection.snapshotRefreshRunning = false; });
  }
}

void ConnectionMachine::startConnectionPollingIfNeeded() {
  snapshotPollTimer_.cancel();
  if (!state_.connection.capabilities.supportsLifecycle()) return;
  snapshotPollTimer_ =
      seams_.timers.periodic(kSnapshotPollInterval, [this, alive = lifetime_.weak()] {
        if (!alive.expired()) platform::fireAndForget(refreshConnectionSnapshot());
      });
}

void clearPublicIpFields(HomeState::Connection& c) {
  ++c.publicIpGeneration;
  c.publicIpLookupRunning = false;
  c.publicIp.reset();
}

void ConnectionMachine::clearPublicIp() {
  setState(Change::connection, [](HomeState& s) { clearPublicIpFields(s.connection); });
}

void ConnectionMachine::captureInsecurePublicIpBeforeConnect(HomeState::Connection& c) const {
  if (auto baseline = baselineBeforeConnect(c.publicIp, c.connectionState)) {
    c.preVpnPublicIp = std::move(baseline);
  }
}

void ConnectionMachine::ensurePublicIpLookupForCurrentState() {
  if (!mounted_) return;
  // A stop shows disconnected before the engine has taken the tunnel down, and an address
  // looked up meanwhile is the tunnel's. The snapshot that reports the tunnel gone asks again.
  const bool tunnelGoing = lastNativeStage_ &&
                           *lastNativeStage_ != VpnConnectionStage::disconnected &&
                           *lastNativeStage_ != VpnConnectionStage::error;
  if (state_.connection.connectionState == ConnectionStateType::disconnected && tunnelGoing) return;
  seams_.publicIpLookup.ensureLookupForCurrentState();
}

void ConnectionMachine::dismissConnectFailure() {
  setState(Change::connection, [](HomeState& s) { s.connection.pendingConnectFailure.reset(); });
}

void ConnectionMachine::startOverAfterFailedAttempt() {
  if (state_.connection.connectionState != ConnectionStateType::error) return;
  setState(Change::connection, [](HomeState& s) {
    s.connection.connectionState = ConnectionStateType::disconnected;
    s.connection.sessionSeconds = 0;
    clearPublicIpFields(s.connection);
  });
}

void ConnectionMachine::dropIssuedProfile() {
  setState(Change::connection, [](HomeState& s) {
    s.connection.activeIssuedProfile.reset();
    s.connection.connectedReportedProfileId.reset();
    s.connection.publicIpVerifiedReportedProfileId.reset();
  });
}

void ConnectionMachine::refreshPublicIpAfterSignOut() {
  clearPublicIp();
  ensurePublicIpLookupForCurrentState();
}

void ConnectionMachine::resetConnectionForGuestMode() {
  replacedSession_.reset();
  elapsedTimer_.cancel();
  clearNativeConnectAttempt();
  sessionEvents_->stopHeartbeat();
  setState(Change::connection, [](HomeState& s) {
    auto& c = s.connection;
    c.connectionState = ConnectionStateType::disconnected;
    c.activeIssuedProfile.reset();
    c.connectedReportedProfileId.reset();
    c.publicIpVerifiedReportedProfileId.reset();
    c.tunnelLocation.reset();
    c.sessionSeconds = 0;
    c.connectedAt.reset();
    c.userWantsTunnel = false;
    clearPublicIpFields(c);
  });
}

void ConnectionMachine::noteConnectedReported(const QString& id) {
  setState(Change::connection,
           [&id](HomeState& s) { s.connection.connectedReportedProfileId = id; });
}

void ConnectionMachine::notePublicIpVerifiedReported(const QString& id) {
  setState(Change::connection,
           [&id](HomeState& s) { s.connection.publicIpVerifiedReportedProfileId = id; });
}

void ConnectionMachine::forgetIssuedProfile() {
  setState(Change::connection, [](HomeState& s) { s.connection.activeIssuedProfile.reset(); });
}

void ConnectionMachine::setPublicIpLookupRunning(bool running) {
  setState(Change::connection,
           [running](HomeState& s) { s.connection.publicIpLookupRunning = running; });
}

void ConnectionMachine::takePublicIp(const QString& address, bool asBaseline) {
  setState(Change::connection, [&](HomeState& s) {
    s.connection.publicIp = address;
    if (asBaseline) s.connection.preVpnPublicIp = address;
  });
}

}  // namespace home
