// The second half of the connect road: a tunnel the engine reports connected is shown connected
// only once the backend sees traffic leave through it from another address; failed attempts are
// retried with the backend's fallback candidates, and when all have failed the engine is shut
// down and the failure page shown, unless the device lost its network while reconnecting.
#include <QStringBuilder>
#include <algorithm>

#include "app/api/control_plane/service.h"
#include "app/api/control_plane/visitor_status.h"
#include "app/home/connect_rules.h"
#include "app/home/connection_machine.h"
#include "app/home/session_events.h"

namespace home {

namespace {

using namespace std::chrono_literals;

constexpr int kVerificationChecks = 5;
constexpr auto kVerificationCheckGap = 2s;
// A connect makes the primary attempt and at most this many fallbacks.
constexpr int kMaxFallbackAttempts = 3;
// Lets the engine settle between a failed attempt and the next one.
constexpr auto kFallbackSettle = 500ms;
constexpr int kTerminalShutdownPasses = 2;
// An engine that does not answer a managed disconnect by then is taken as done with it.
constexpr auto kManagedDisconnectLimit = 6s;
constexpr auto kTerminalShutdownSettle = 300ms;

const QString kConnectionCancelled = QStringLiteral("Connection cancelled.");
const QString kStillOffline = QStringLiteral(
    "The device has no network, so MarluneVPN cannot bring the tunnel back yet. It keeps "
    "trying.");

}  // namespace

bool ConnectionMachine::restoringOffline() const {
  const auto& c = state_.connection;
  const bool restoring =
      c.connectionState == ConnectionStateType::reconnecting ||
      (c.reconnectMode && (c.connectionState == ConnectionStateType::connecting ||
                           c.connectionState == ConnectionStateType::verifying));
  return c.userWantsTunnel && restoring && deviceOffline();
}

bool ConnectionMachine::keepRestoringWhileOffline(std::uint64_t g) {
  if (!restoringOffline()) return false;
  clearNativeConnectAttempt(g);
  enterReconnecting(kStillOffline, g);
  return true;
}

QCoro::Task<> ConnectionMachine::runConnectAttempts(home::NativeConnectPlan plan, std::uint64_t g) {
  const auto& context = plan.fallbackContext();
  const int candidates = context ? static_cast<int>(context->fallbackCandidates().size()) : 0;
  home::NativeConnectAttempt attempt = plan.attempt();
  int position = 0;
  std::optional<QString> error;
  const platform::OperationScope life = operationScope();
  // The location the connect was made for.
  std::optional<VpnServer> chosen;
  if (const auto& location = state_.connection.tunnelLocation) {
    const auto& servers = state_.servers.servers;
    const auto it = std::find_if(servers.begin(), servers.end(), [&location](const VpnServer& s) {
      return s.profile().id() == location->serverId;
    });
    if (it != servers.end()) chosen = *it;
  }
  while (mounted_ && isCurrentConnectionGeneration(g)) {
    const bool fallbackLeft =
        context.has_value() && position < std::min(candidates, kMaxFallbackAttempts);
    error = co_await life(connectNativeAttempt(attempt, g));
    if (!isCurrentConnectionGeneration(g)) co_return;
    if (!error) {
      // The fallback itself stays silent on the road; once it serves, the user learns that
      // the tunnel does not go where they chose.
      const auto& location = state_.connection.tunnelLocation;
      if (chosen && location && location->serverId.isEmpty() &&
          state_.connection.connectionState == ConnectionStateType::connected) {
        showMessage(chosen->displayName() %
                    QStringLiteral(" is unavailable right now. Connected through ") %
                    location->name % u'.');
      }
      co_return;
    }
    if (!fallbackLeft) break;
    addDiagnosticLog(common::kWarn, attempt.label() % QStringLiteral(" failed: ") % *error %
                                        QStringLiteral(". Trying fallback candidate."));
    sessionEvents_->reportConnectionFailed(*error);
    co_await life(disconnectBeforeFallback(g));
    if (!isCurrentConnectionGeneration(g)) co_return;
    std::optional<home::NativeConnectAttempt> next =
        co_await life(host_.issueFallbackConnectAttempt(*context, position, g));
    ++position;
    if (!next) break;
    attempt = std::move(*next);
    // Another server of the chosen location (not of a chosen server) is still the choice.
    const bool sameLocation =
        chosen && !chosen->isExactServer() && attempt.profile().city() == chosen->profile().city();
    // A later fallback back to the chosen location goes where the user chose again.
    const HomeState::Connection::TunnelLocation location =
        sameLocation
            ? HomeState::Connection::TunnelLocation{chosen->profile().id(), chosen->displayName()}
            : HomeState::Connection::TunnelLocation{QString(), home::fallbackLocationName(attempt)};
    setState(Change::connection,
             [&location](HomeState& s) { s.connection.tunnelLocation = location; });
  }

  if (!isCurrentConnectionGeneration(g)) co_return;
  // While a wanted tunnel is being restored without a network the reconnect logic goes on.
  if (restoringOffline()) {
    clearNativeConnectAttempt(g);
    enterReconnecting(kStillOffline, g);
    co_return;
  }
  const QString reason = error.value_or(QString());
  co_await life(disconnectAfterTerminalConnectFailure(g));
  if (!isCurrentConnectionGeneration(g)) co_return;
  clearNativeConnectAttempt(g);
  handleConnectionError(reason);
}

QCoro::Task<std::optional<QString>> ConnectionMachine::verifyNativeConnectedAttempt(
    home::NativeConnectAttempt attempt, std::uint64_t g, VpnConnectionSnapshot snapshot) {
  if (!isCurrentConnectionGeneration(g)) co_return kConnectionCancelled;
  // Only this attempt's flag: a newer attempt keeps its own pending verification.
  const auto endVerification = [this, g] {
    const auto& registered = state_.connection.nativeAttemptGeneration;
    if (!registered || *registered == g) {
      setState(Change::connection, [](HomeState& s) { s.connection.verificationPending = false; });
    }
  };
  addDiagnosticLog(common::kInfo,
                   QStringLiteral("Tunnel is up. Checking MarluneVPN internet access in the "
                                  "background."));
  // Shown as verifying while the verification is pending.
  applySnapshot(snapshot);
  if (!isCurrentConnectionGeneration(g)) {
    endVerification();
    co_return kConnectionCancelled;
  }

  const platform::OperationScope life = operationScope();
  for (int check = 1; check <= kVerificationChecks; ++check) {
    if (!isCurrentConnectionGeneration(g)) {
      endVerification();
      co_return kConnectionCancelled;
    }
    const home::ConnectionVerificationResult result =
        co_await life(verifyConnectionWithBackend(attempt, g));
    if (!isCurrentConnectionGeneration(g)) {
      endVerification();
      co_return kConnectionCancelled;
    }
    if (result.verified()) {
      // The checks take up to about ten seconds, and the report they began with may be out of
      // date: what is shown is what the engine says now. A read that fails leaves that report.
      const auto reread = co_await life(platform::tryAwait(
          platform::withTimeout(seams_.timers, seams_.platform.getConnectionSnapshot(),
                                kSnapshotReadLimit, QStringLiteral("the connection snapshot"))));
      if (!isCurrentConnectionGeneration(g)) {
        endVerification();
        co_return kConnectionCancelled;
      }
      if (reread) snapshot = reread.value();
      endVerification();
      const QString address = result.visitorIp().value_or(QString());
      addDiagnosticLog(common::kInfo, QStringLiteral("MarluneVPN internet access verified (") %
                                          address % QStringLiteral(")."));
      if (snapshot.stage() != VpnConnectionStage::connected) {
        // Lost since: brought back like any wanted tunnel that drops.
        enterReconnecting(home::interruptedTunnelReason(snapshot), g);
        co_return std::nullopt;
      }
      setState(Change::connection, [&address](HomeState& s) {
        s.connection.publicIp = address;
        s.connection.publicIpLookupRunning = false;
      });
      applySnapshot(snapshot, {.allowVerifiedConnected = true, .preserveVerifiedPublicIp = true});
      co_return std::nullopt;
    }
    addDiagnosticLog(check == kVerificationChecks ? common::kWarn : common::kDebug,
                     home::verificationFailureLine(check, kVerificationChecks, result,
                                                   state_.connection.preVpnPublicIp));
    if (check < kVerificationChecks) co_await life(sleeps_.sleep(kVerificationCheckGap));
  }

  endVerification();
  if (deviceOffline()) {
    enterReconnecting(QStringLiteral("The device lost its network while MarluneVPN was checking "
                                     "internet access. MarluneVPN keeps trying."),
                      g);
    co_return std::nullopt;
  }
  clearNativeConnectAttempt(g);
  co_return QStringLiteral(
      "Tunnel started, but MarluneVPN could not verify internet access through the VPN.");
}

QCoro::Task<home::ConnectionVerificationResult> ConnectionMachine::verifyConnectionWithBackend(
    home::NativeConnectAttempt attempt, std::uint64_t g) {
  using Result = home::ConnectionVerificationResult;
  // Held for the call: a fresh-guest reset may replace the controller's service meanwhile.
  const std::shared_ptr<ControlPlaneService> service = host_.controlPlaneService();
  if (!service)
    co_return Result(false, QStringLiteral("Control plane is not ready."), std::nullopt);

  const platform::OperationScope life = operationScope();
  std::optional<MarluneApiIdentity> identity;
  if (attempt.issuedProfile()) identity = attempt.issuedProfile()->identity();
  const auto limit =
      home::connectionVerificationAttemptTimeout(service->worstCaseRequestDuration());
  auto answer = co_await life(platform::tryAwait(platform::withTimeout(
      seams_.timers,
      service->verifyVisitor(
          identity,
          [](const Json& body) { return VisitorNetworkStatus::fromJson(body).isBehindMarlune(); }),
      limit, QStringLiteral("the backend visitor check"))));
  // A check that runs out counts as no answer; other failures end the connect.
  if (!answer && !answer.errorAs<TimeoutError>()) std::rethrow_exception(answer.error());
  if (!answer || !answer.value()) {
    co_return Result(false, QStringLiteral("Backend visitor check did not return a response."),
                     std::nullopt);
  }

  const VisitorNetworkStatus status = VisitorNetworkStatus::fromJson(*answer.value());
  const std::optional<QString> address = status.visitorIp();
  const bool hasAddress = address && !address->trimmed().isEmpty();
  if (status.isBehindMarlune()) {
    if (!hasAddress) {
      co_return Result(false,
                       QStringLiteral("Backend verified Marlune egress without a visitor IP."),
                       std::nullopt);
    }
    if (isPreVpnPublicIp(*address)) {
      co_return Result(
          false, QStringLiteral("Backend visitor IP still matches the pre-VPN baseline."), address);
    }
    // A check that answers after a stop or a newer connect speaks for a connection that is
    // gone: it sends nothing.
    if (attempt.issuedProfile() && isCurrentConnectionGeneration(g)) {
      sessionEvents_->reportPublicIpVerified(
          *attempt.issuedProfile(),
          Json{{"user_ip_verified", true}, {"verification_source", "connection_gate"}});
    }
    co_return Result(true, QStringLiteral("Verified MarluneVPN egress."), address);
  }
  if (!hasAddress) {
    co_return Result(false, QStringLiteral("Backend does not see MarluneVPN egress yet."),
                     std::nullopt);
  }
  if (isPreVpnPublicIp(*address)) {
    co_return Result(false, QStringLiteral("Backend still sees the pre-VPN public IP."), address);
  }
  co_return Result(false, QStringLiteral("Backend does not see MarluneVPN egress yet."), address);
}

bool ConnectionMachine::isPreVpnPublicIp(const QString& address) const {
  const QString baseline = state_.connection.preVpnPublicIp.value_or(QString()).trimmed();
  return !baseline.isEmpty() && baseline == address.trimmed();
}

QCoro::Task<> ConnectionMachine::disconnectBeforeFallback(std::uint64_t g) {
  const platform::OperationScope life = operationScope();
  setState(Change::connection, [](HomeState& s) { s.connection.managedShutdownRunning = true; });
  const auto stopped = co_await life(platform::tryAwait(
      platform::withTimeout(seams_.timers, seams_.platform.disconnect(), kManagedDisconnectLimit,
                            QStringLiteral("the native disconnect"))));
  if (stopped) co_await life(sleeps_.sleep(kFallbackSettle));
  if (isCurrentConnectionGeneration(g)) {
    setState(Change::connection, [](HomeState& s) { s.connection.managedShutdownRunning = false; });
  }
}

QCoro::Task<> ConnectionMachine::disconnectAfterTerminalConnectFailure(std::uint64_t g) {
  const platform::OperationScope life = operationScope();
  setState(Change::connection, [](HomeState& s) { s.connection.managedShutdownRunning = true; });
  bool confirmed = false;
  int passes = 0;
  for (int pass = 0; pass < kTerminalShutdownPasses && !confirmed; ++pass) {
    if (!isCurrentConnectionGeneration(g)) break;
    co_await life(platform::tryAwait(
        platform::withTimeout(seams_.timers, seams_.platform.disconnect(), kManagedDisconnectLimit,
                              QStringLiteral("the native disconnect"))));
    if (!isCurrentConnectionGeneration(g)) break;
    co_await life(sleeps_.sleep(kTerminalShutdownSettle));
    const auto read = co_await life(platform::tryAwait(
        platform::withTimeout(seams_.timers, seams_.platform.getConnectionSnapshot(),
                              kSnapshotReadLimit, QStringLiteral("the connection snapshot"))));
    ++passes;
    if (read && (read.value().stage() == VpnConnectionStage::disconnected ||
                 read.value().stage() == VpnConnectionStage::error)) {
      confirmed = true;
    }
  }
  if (!confirmed && passes == kTerminalShutdownPasses) {
    addDiagnosticLog(common::kWarn,
                     QStringLiteral("MarluneVPN could not confirm native adapter shutdown after "
                                    "terminal connection failure."));
  }
  if (isCurrentConnectionGeneration(g)) {
    setState(Change::connection, [](HomeState& s) { s.connection.managedShutdownRunning = false; });
  }
}

void ConnectionMachine::handleConnectionError(const QString& message) {
  if (!mounted_) return;
  setState(Change::connection, [&message](HomeState& s) {
    auto& c = s.connection;
    c.userWantsTunnel = false;
    c.tunnelLocation.reset();
    c.connectionState = ConnectionStateType::error;
    c.sessionSeconds = 0;
    c.connectedAt.reset();
    clearPublicIpFields(c);
    c.pendingConnectFailure = ConnectFailure::attemptFailed(message);
  });
  addDiagnosticLog(common::kError, QStringLiteral("Connection attempt ended: ") % message);
  clearNativeConnectAttempt();
  clearReconnectRetryState();
  sessionEvents_->reportConnectionFailed(message);
  elapsedTimer_.cancel();
  ensurePublicIpLookupForCurrentState();
  host_.startServerLatencyProbes();
}

void ConnectionMachine::handleConnectSequenceError(const std::exception_ptr& error,
                                                   std::uint64_t g) {
  if (!isCurrentConnectionGeneration(g)) return;
  if (maybeEnterReconnectingAfterError(platform::errorText(error), g,
                                       QStringLiteral("connection profile")))
    return;
  if (restoringOffline()) {
    enterReconnecting(kStillOffline, g);
    return;
  }
  // No managed shutdown on this road.
  clearNativeConnectAttempt(g);
  handleConnectionError(home::connectFailureText(error));
}

bool ConnectionMachine::maybeEnterReconnectingAfterError(const QString& errorText, std::uint64_t g,
                                                         const QString& context) {
  const auto& c = state_.connection;
  if (!isCurrentConnectionGeneration(g) || !c.userWantsTunnel || c.nativeDisconnectRunning)
    return false;
  if (!home::looksLikeNetworkTransportError(errorText) || !deviceOffline()) return false;
  enterReconnecting(QStringLiteral("MarluneVPN could not reach the network during ") % context %
                        QStringLiteral(". It keeps trying."),
                    g);
  return true;
}

}  // namespace home
