// The connect button and one start of the native tunnel: the toggle rule, one connect action at
// a time, the connect sequence with its checks and messages, and the native attempt that polls
// the engine up to its deadline.
#include <QStringBuilder>
#include <algorithm>
#include <utility>

#include "app/home/connect_rules.h"
#include "app/home/connection_machine.h"
#include "app/home/server_rules.h"
#include "app/home/session_events.h"

namespace home {

namespace {

using namespace std::chrono_literals;

// A native attempt that has not reported connected by then is given up; measured from its
// start, not from the end of the engine's connect call.
constexpr auto kNativeAttemptDeadline = 45s;
constexpr auto kNativeAttemptPoll = 1s;
// Engines report a stale disconnected stage for a moment after a connect call.
constexpr auto kFailureSnapshotGrace = 1600ms;
// Disconnected reads in a row (after the grace) that end an attempt.
constexpr int kDisconnectedReadsToFail = 2;

const QString kConnectionCancelled = QStringLiteral("Connection cancelled.");
const QString kInterruptedProfileReplaced =
    QStringLiteral("The interrupted connection was replaced by a newly issued profile.");

QCoro::Task<> nothingToDo() { co_return; }

}  // namespace

QCoro::Task<> ConnectionMachine::handleToggleConnection() {
  try {
    if (isStopConnectionRequest()) {
      co_await operationScope()(stopConnection());
      co_return;
    }
    if (state_.connection.connectActionRunning) co_return;
    if (!state_.connection.engineKnown) {
      // Until start-up has read the engine nothing tells a connect from a preview: the press
      // waits for that read, and is told so.
      if (!std::exchange(pressWaitingForEngine_, true)) {
        showMessage(
            QStringLiteral("MarluneVPN is still starting. It connects as soon as the "
                           "VPN engine has answered."));
      }
      host_.readEngineAgainIfNeeded();
      co_return;
    }
    if (deviceOffline()) {
      addDiagnosticLog(
          common::kWarn,
          QStringLiteral("Connect refused: this device has no network to connect through."));
      setState(Change::connection, [](HomeState& s) {
        s.connection.pendingConnectFailure = ConnectFailure::noNetwork();
      });
      co_return;
    }
    setState(Change::connection, [](HomeState& s) { s.connection.pendingConnectFailure.reset(); });
    const bool lifecycle = state_.connection.capabilities.supportsLifecycle();
    co_await runConnectionAction([this, lifecycle]() -> QCoro::Task<> {
      if (lifecycle) return connectSelectedProfile();
      connectPreview();
      return nothingToDo();
    });
  } catch (const platform::StaleOperation&) {
    // The controller went away meanwhile.
  }
}

bool ConnectionMachine::isStopConnectionRequest() const {
  using S = ConnectionStateType;
  const auto& c = state_.connection;
  return c.userWantsTunnel || c.connectionState == S::connected ||
         c.connectionState == S::connecting || c.connectionState == S::verifying ||
         c.connectionState == S::reconnecting;
}

QCoro::Task<> ConnectionMachine::runConnectionAction(std::function<QCoro::Task<>()> action) {
  if (state_.connection.connectActionRunning) co_return;
  const std::uint64_t number = state_.connection.actionGeneration + 1;
  setState(Change::connection, [number](HomeState& s) {
    s.connection.actionGeneration = number;
    s.connection.connectActionRunning = true;
  });
  const auto alive = lifetime_.weak();
  std::exception_ptr error;
  try {
    co_await action();
  } catch (const platform::StaleOperation&) {
  } catch (...) {
    error = std::current_exception();
  }
  if (alive.expired()) co_return;
  // A stop meanwhile abandoned this action and cleared the flag itself.
  if (state_.connection.actionGeneration == number) {
    setState(Change::connection, [](HomeState& s) { s.connection.connectActionRunning = false; });
  }
  if (error) std::rethrow_exception(error);
}

QCoro::Task<> ConnectionMachine::connectSelectedProfile(bool restoring) {
  const std::uint64_t g = state_.connection.connectionGeneration + 1;
  refusedStopStage_.reset();
  // The reconnect's own connect replaces the interrupted session unless it is issued the same
  // profile again; the plan may drop the issued profile before the attempt learns of it.
  const auto& before = state_.connection;
  replacedSession_.reset();
  if (before.connectionState == ConnectionStateType::reconnecting && before.activeIssuedProfile) {
    replacedSession_ = before.activeIssuedProfile;
  }
  setState(Change::connection, [g, restoring](HomeState& s) {
    auto& c = s.connection;
    c.connectionGeneration = g;
    c.userWantsTunnel = true;
    // A connect started by the reconnect check keeps restoring.
    if (restoring) {
      c.reconnectMode = true;
    } else if (c.connectionState != ConnectionStateType::reconnecting) {
      c.reconnectMode = false;
    }
    // A managed shutdown belongs to the connection that started it.
    c.managedShutdownRunning = false;
  });

  const std::optional<VpnServer> server = host_.resolveActiveServer();
  if (!server) {
    // Offline the catalog may still be on its way: the tunnel is wanted until the network is
    // back to say otherwise.
    if (keepRestoringWhileOffline(g)) co_return;
    setState(Change::connection, [](HomeState& s) { s.connection.userWantsTunnel = false; });
    clearNativeConnectAttempt(g);
    showMessage(QStringLiteral("No server catalog is available yet."));
    co_return;
  }
  const VpnProfile profile = server->profile();
  if (!home::canConnectProfile(profile)) {
    setState(Change::connection, [](HomeState& s) { s.connection.userWantsTunnel = false; });
    clearNativeConnectAttempt(g);
    if (mounted_) {
      host_.routeToImportConfig(QStringLiteral("Import a manual VPN config for ") % profile.city() %
                                QStringLiteral(" before connecting."));
    }
    co_return;
  }

  setState(Change::connection, [this, &server](HomeState& s) {
    captureInsecurePublicIpBeforeConnect(s.connection);
    s.connection.connectionState = ConnectionStateType::connecting;
    s.connection.sessionSeconds = 0;
    s.connection.tunnelLocation =
        HomeState::Connection::TunnelLocation{server->profile().id(), server->displayName()};
    clearPublicIpFields(s.connection);
  });
  connectSequenceGeneration_ = g;
  addDiagnosticLog(common::kInfo,
                   QStringLiteral("Connection requested for ") % server->displayName() % u'.');

  const auto alive = lifetime_.weak();
  std::exception_ptr error;
  try {
    co_await connectAfterBaseline(profile, g);
  } catch (const platform::StaleOperation&) {
  } catch (...) {
    error = std::current_exception();
  }
  if (alive.expired()) co_return;
  if (connectSequenceGeneration_ == g) connectSequenceGeneration_.reset();
  // Errors of the protocol gate and the permission request take this road too, so the button
  // never stays at connecting.
  if (error) handleConnectSequenceError(error, g);
}

QCoro::Task<> ConnectionMachine::connectAfterBaseline(VpnProfile profile, std::uint64_t g) {
  const platform::OperationScope scope = connectionScope(g);
  const bool available = co_await scope(host_.ensureSelectedProtocolAvailableForProfile(profile));
  if (!available) {
    abortPendingConnect(g);
    co_return;
  }
  beginNativeConnectAttempt(g);
  const bool permitted = co_await scope(seams_.platform.requestVpnPermission());
  if (!permitted) {
    setState(Change::connection, [](HomeState& s) {
      s.connection.userWantsTunnel = false;
      s.connection.connectionState = ConnectionStateType::disconnected;
      clearPublicIpFields(s.connection);
    });
    clearNativeConnectAttempt(g);
    co_return;
  }
  std::optional<home::NativeConnectPlan> plan =
      co_await scope(host_.nativeConnectPlanForProfile(profile, g));
  if (!plan) {
    clearNativeConnectAttempt(g);
    co_return;
  }
  co_await scope(runConnectAttempts(std::move(*plan), g));
}

void ConnectionMachine::abortPendingConnect(std::uint64_t generation) {
  if (!mounted_) return;
  reconnectRetryTimer_.cancel();
  setState(Change::connection, [generation](HomeState& s) {
    s.connection.userWantsTunnel = false;
    if (s.connection.nativeAttemptGeneration == generation) {
      clearNativeAttemptFields(s.connection);
    }
    clearReconnectRetryFields(s.connection);
    s.connection.connectionState = ConnectionStateType::disconnected;
    s.connection.sessionSeconds = 0;
    s.connection.connectedAt.reset();
    clearPublicIpFields(s.connection);
  });
  ensurePublicIpLookupForCurrentState();
}

void ConnectionMachine::beginNativeConnectAttempt(std::uint64_t generation) {
  const auto now = seams_.clock.elapsed();
  setState(Change::connection, [&](HomeState& s) {
    s.connection.nativeAttemptGeneration = generation;
    s.connection.nativeAttemptStartedAt = now;
    s.connection.failureSnapshotGraceUntil = now + kFailureSnapshotGrace;
  });
}

QCoro::Task<std::optional<QString>> ConnectionMachine::connectNativeAttempt(
    home::NativeConnectAttempt attempt, std::uint64_t g) {
  // Lifetime only: a stale generation is answered below, not unwound.
  const platform::OperationScope life = operationScope();
  // A full reconnect that was issued another profile (or connects a local one): the
  // interrupted session has failed, and only the profile that was lost may later report that it
  // came back.
  if (replacedSession_) {
    const IssuedProfile interrupted = *std::exchange(replacedSession_, std::nullopt);
    if (!attempt.issuedProfile() ||
        attempt.issuedProfile()->profileId() != interrupted.profileId()) {
      setState(Change::connection, [&interrupted](HomeState& s) {
        s.connection.activeIssuedProfile = interrupted;
        s.connection.interruptedSessionEstablished = false;
      });
      sessionEvents_->reportConnectionFailed(kInterruptedProfileReplaced);
    }
  }
  // The heartbeat belongs to the session that sent connected; this attempt's starts with its
  // own.
  sessionEvents_->stopHeartbeat();
  setState(Change::connection, [&attempt](HomeState& s) {
    s.connection.activeIssuedProfile = attempt.issuedProfile();
    s.connection.connectedReportedProfileId.reset();
    s.connection.publicIpVerifiedReportedProfileId.reset();
  });
  beginNativeConnectAttempt(g);
  setState(Change::connection, [](HomeState& s) { s.connection.verificationPending = true; });

  // A stop's disconnect still on its way would take this tunnel down when the engine carries it
  // out, and keeps the reconnect rules off while it runs: the engine is asked once it is done.
  // Its own time limits bound the wait.
  bool waited = false;
  while (pendingStop_ && !pendingStop_->isDone()) {
    waited = true;
    co_await life(platform::tryAwait(pendingStop_->join()));
  }
  if (!isCurrentConnectionGeneration(g)) co_return kConnectionCancelled;
  const auto startedAt = state_.connection.nativeAttemptStartedAt.value_or(seams_.clock.elapsed());
  const auto deadline = startedAt + kNativeAttemptDeadline;
  // The grace for the engine's stale reports runs from the call.
  auto graceFrom = startedAt;
  if (waited) {
    graceFrom = seams_.clock.elapsed();
    setState(Change::connection, [graceFrom](HomeState& s) {
      s.connection.failureSnapshotGraceUntil = graceFrom + kFailureSnapshotGrace;
    });
  }
  const auto timedOut = [this, g] {
    addDiagnosticLog(common::kError,
                     QStringLiteral("VPN did not report connected within 45 seconds."));
    clearNativeConnectAttempt(g);
    return QStringLiteral("VPN connection timed out.");
  };

  // The call counts against the deadline too: an engine that never answers it gets the end of
  // one that never reports connected, and its answer when it comes at last is dropped.
  const auto started = co_await life(platform::tryAwait(platform::withTimeout(
      seams_.timers, seams_.platform.connect(attempt.profile(), state_.preferences.killSwitch()),
      std::max(0ms, deadline - seams_.clock.elapsed()), QStringLiteral("the native connect"))));
  const bool unanswered = !started && started.errorAs<TimeoutError>();
  if (!started && !unanswered) {
    // The attempt stays registered; the caller clears it.
    if (maybeEnterReconnectingAfterError(started.errorText(), g, QStringLiteral("native connect")))
      co_return std::nullopt;
    co_return home::connectFailureText(started.error());
  }
  if (unanswered && isCurrentConnectionGeneration(g)) co_return timedOut();
  if (!isCurrentConnectionGeneration(g)) {
    if (unanswered) {
      // Nothing came back to take down: the stop has told the engine, or a newer connect owns it.
    } else if (state_.connection.userWantsTunnel) {
      // A newer connect owns the engine now: a disconnect sent after its connect would take
      // the new tunnel down.
      addDiagnosticLog(common::kDebug,
                       QStringLiteral("A superseded connect call returned after a newer connect "
                                      "started; its tunnel is left to the newer connect."));
    } else {
      // A stop came while the engine was starting: take the late tunnel down again.
      co_await life(platform::tryAwait(seams_.platform.disconnect()));
    }
    clearNativeConnectAttempt(g);
    co_return kConnectionCancelled;
  }

  int disconnectedReads = 0;
  while (true) {
    if (!isCurrentConnectionGeneration(g)) co_return kConnectionCancelled;
    if (seams_.clock.elapsed() >= deadline) co_return timedOut();
    co_await life(sleeps_.sleep(kNativeAttemptPoll));
    if (!isCurrentConnectionGeneration(g)) co_return kConnectionCancelled;
    // Read for this attempt only; the snapshot is not applied here.
    const auto read = co_await life(platform::tryAwait(
        platform::withTimeout(seams_.timers, seams_.platform.getConnectionSnapshot(),
                              kSnapshotReadLimit, QStringLiteral("the connection snapshot"))));
    if (!read) {
      // A failed read ends the attempt like a failed call: the caller shuts the engine down.
      if (!read.errorAs<TimeoutError>()) co_return home::connectFailureText(read.error());
      continue;
    }
    const VpnConnectionSnapshot snapshot = read.value();
    switch (snapshot.stage()) {
      case VpnConnectionStage::connected:
        co_return co_await life(verifyNativeConnectedAttempt(std::move(attempt), g, snapshot));
      case VpnConnectionStage::error: {
        const QString text = snapshot.lastError().value_or(QString()).isEmpty()
                                 ? QStringLiteral("VPN connection failed.")
                                 : *snapshot.lastError();
        if (maybeEnterReconnectingAfterError(text, g, QStringLiteral("native snapshot")))
          co_return std::nullopt;
        clearNativeConnectAttempt(g);
        co_return text;
      }
      case VpnConnectionStage::disconnected:
        if (seams_.clock.elapsed() - graceFrom < kFailureSnapshotGrace) break;
        if (++disconnectedReads >= kDisconnectedReadsToFail) {
          clearNativeConnectAttempt(g);
          co_return home::nativeDisconnectedConnectFailure(snapshot);
        }
        break;
      default:
        disconnectedReads = 0;
        break;
    }
  }
}

}  // namespace home
