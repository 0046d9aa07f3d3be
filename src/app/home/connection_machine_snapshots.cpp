// How the engine's reports become the controller's connection state, and how a wanted tunnel
// is kept: snapshot application in its fixed rule order, the session ticker, the reconnect
// check that rebuilds a tunnel, the user's stop, and the preview paths for an engine without
// lifecycle support.
#include <QStringBuilder>
#include <algorithm>

#include "app/home/connect_rules.h"
#include "app/home/connection_machine.h"
#include "app/home/profile_store.h"
#include "app/home/session_events.h"

namespace home {

namespace {

using namespace std::chrono_literals;
using S = ConnectionStateType;
using Stage = VpnConnectionStage;

// After a connected state, a disconnected report is deferred this long.
constexpr auto kConnectedGrace = 2s;
constexpr auto kSessionTick = 1s;
// The reconnect check waits this long unless told otherwise; a pending check is not pushed
// back, whatever the engine reports meanwhile.
constexpr auto kReconnectCheckDelay = 6s;
// Checks in a row that may find the engine still recovering before the tunnel is rebuilt.
constexpr int kRecoveryWaitsBeforeRebuild = 2;
// A restart the engine has not answered by then counts as failed: the next check follows.
constexpr auto kRestartLimit = 6s;
constexpr auto kDisconnectLimit = 8s;
constexpr auto kDisconnectSettle = 150ms;
constexpr auto kPreviewConnectDelay = 1400ms;

bool isOneOf(S state, std::initializer_list<S> states) {
  return std::find(states.begin(), states.end(), state) != states.end();
}

bool isFailureStage(Stage stage) { return stage == Stage::error || stage == Stage::disconnected; }

}  // namespace

void ConnectionMachine::applySnapshot(const VpnConnectionSnapshot& snapshot,
                                      home::SnapshotOptions options) {
  if (!mounted_) return;
  const auto& c = state_.connection;
  const S prev = c.connectionState;
  const Stage stage = snapshot.stage();
  const std::optional<Stage> previousStage = lastNativeStage_;
  lastNativeStage_ = stage;
  // A refused stop is tried again once the engine reports another stage.
  if (refusedStopStage_ && *refusedStopStage_ != stage) refusedStopStage_.reset();

  // An error stays on screen until the user acts.
  if (!c.userWantsTunnel && prev == S::error && stage == Stage::disconnected) return;
  // A tunnel nobody wants is taken down, never adopted.
  if (!c.userWantsTunnel &&
      (stage == Stage::preparing || stage == Stage::connecting || stage == Stage::connected)) {
    if (!c.nativeDisconnectRunning && !refusedStopStage_) {
      platform::fireAndForget(disconnectNative(false), host_.logSink(),
                              QStringLiteral("Stopping an unwanted tunnel failed"));
    }
    return;
  }
  // A connect begun while a stop's disconnect is pending has not reached the engine yet: what
  // the engine reports is the tunnel being stopped, neither this connect's progress nor a
  // location to take as the selection.
  if (c.userWantsTunnel && pendingStop_ && !pendingStop_->isDone()) return;
  // A managed shutdown's own failure reports are not failures of the connection.
  if (c.managedShutdownRunning && isOneOf(prev, {S::connecting, S::verifying, S::connected}) &&
      isFailureStage(stage))
    return;
  // An interrupted wanted tunnel goes to reconnecting.
  if (shouldReconnectAfterNativeInterruption(snapshot)) {
    // A snapshot keeps a pending check where it is, or the 1 s poll (and an engine whose own
    // retries go back and forth between stages) would push the check back for ever.
    if (prev == S::reconnecting && reconnectRetryTimer_.isActive()) return;
    enterReconnecting(home::interruptedTunnelReason(snapshot));
    return;
  }
  // The running attempt reads the stage itself.
  if (shouldDeferNativeFailureSnapshotDuringConnect(snapshot)) return;

  // A connect still running has not verified the tunnel the engine reports (its checks failed,
  // or the next attempt has not begun them): shown connected only once a check passes.
  const bool unverified =
      c.verificationPending || (prev != S::connected && connectSequenceGeneration_ &&
                                *connectSequenceGeneration_ == c.connectionGeneration);
  const S next = home::nextConnectionState(stage, prev, c.userWantsTunnel, unverified,
                                           options.allowVerifiedConnected);
  const std::optional<QString>& activeId = snapshot.activeProfileId();
  const auto& servers = state_.servers.servers;
  const bool adoptable =
      activeId && std::any_of(servers.begin(), servers.end(), [&activeId](const VpnServer& s) {
        return s.profile().id() == *activeId;
      });
  // An error of another profile than the selection is not ours to show.
  if (next == S::error && activeId && *activeId != state_.servers.selectedProfileId) return;
  // The attempt's end, the reconnect reset and the new state land in the one state change
  // below, so no screen sees a half-applied state.
  const bool clearAttempt =
      (next == S::connected && options.allowVerifiedConnected) || next == S::error;
  const bool restoredDue = next == S::connected && c.interruptedSessionEstablished;
  const bool clearRetry =
      next == S::connected || (!c.userWantsTunnel && (next == S::disconnected || next == S::error));
  if (clearRetry) reconnectRetryTimer_.cancel();
  bool adopt = false;
  switch (stage) {
    case Stage::disconnected:
      adopt = options.allowDisconnectedSelectionOverride;
      break;
    case Stage::error:
      adopt = false;
      break;
    default:
      adopt = true;
      break;
  }
  // The tunnel this controller already knows keeps the user's pick made since: only a tunnel it
  // did not know yet (a running one at start-up, another one the engine switched to) is taken
  // as the selection. Nor is a tunnel nobody wants, which the engine is taking down.
  const bool knownTunnel = activeId && c.tunnelLocation && c.tunnelLocation->serverId == *activeId;
  const bool unwantedGoing = stage == Stage::disconnecting && !c.userWantsTunnel &&
                             !options.allowDisconnectedSelectionOverride;
  const bool adopted = adopt && adoptable && !knownTunnel && !unwantedGoing &&
                       *activeId != state_.servers.selectedProfileId;
  const bool clearIp = home::snapshotClearsPublicIp(prev, next);

  const QDateTime now = seams_.clock.now().toLocalTime();
  const auto monotonicNow = seams_.clock.elapsed();
  setState(Change::connection | (adopted ? Change::servers : Changes()), [&](HomeState& s) {
    auto& conn = s.connection;
    if (clearAttempt) clearNativeAttemptFields(conn);
    if (clearRetry) clearReconnectRetryFields(conn);
    if (isOneOf(next, {S::connecting, S::verifying, S::connected}) &&
        isOneOf(prev, {S::disconnected, S::error})) {
      captureInsecurePublicIpBeforeConnect(conn);
    }
    conn.connectionState = next;
    if (adopted) s.servers.selectedProfileId = *activeId;
    // A tunnel this controller did not start (adopted at start-up or restored by the engine),
    // or another listed one the engine switched to, goes where the engine says.
    if (adoptable && (!conn.tunnelLocation || conn.tunnelLocation->serverId != *activeId) &&
        isOneOf(next, {S::connecting, S::connected, S::reconnecting})) {
      const auto it = std::find_if(servers.begin(), servers.end(), [&activeId](const VpnServer& v) {
        return v.profile().id() == *activeId;
      });
      conn.tunnelLocation = HomeState::Connection::TunnelLocation{*activeId, it->displayName()};
    }
    if (next != S::connected) {
      if (next == S::disconnected || next == S::error) conn.failureSnapshotGraceUntil.reset();
      elapsedTimer_.cancel();
      conn.connectedAt.reset();
      conn.sessionSeconds = 0;
    } else {
      conn.failureSnapshotGraceUntil = monotonicNow + kConnectedGrace;
      conn.connectedAt =
          home::connectedAtFromSnapshot(snapshot).value_or(conn.connectedAt.value_or(now));
      conn.sessionSeconds = home::elapsedSecondsSince(*conn.connectedAt, now);
    }
    if (clearIp && !options.preserveVerifiedPublicIp) clearPublicIpFields(conn);
    if (options.endsSnapshotRefresh) conn.snapshotRefreshRunning = false;
  });

  // A wanted tunnel the engine sets up without an attempt of ours is being restored. The
  // engine's disconnecting report during a managed shutdown is the shutdown itself.
  if (next == S::reconnecting || (next == S::connecting && c.userWantsTunnel &&
                                  !c.nativeAttemptGeneration && !c.managedShutdownRunning)) {
    setState(Change::connection, [](HomeState& s) { s.connection.reconnectMode = true; });
    if (!reconnectRetryTimer_.isActive()) scheduleReconnectRetry();
  }
  if (adopted) {
    platform::fireAndForget(seams_.profileStore.saveSelectedProfileId(*activeId), host_.logSink(),
                            QStringLiteral("Saving the selected location failed"));
  }
  if (next == S::connected && (prev != S::connected || !elapsedTimerStarted_)) {
    startElapsedTimer();
    sessionEvents_->reportConnectedIfNeeded();
    if (restoredDue) sessionEvents_->reportNetworkRestored();
  }
  if (isOneOf(next, {S::connected, S::verifying, S::connecting})) {
    host_.retireLatencyProbes(!isOneOf(prev, {S::connected, S::verifying, S::connecting}));
  }
  ensurePublicIpLookupForCurrentState();
  // A stop shows disconnected before the engine has taken the tunnel down, so the state does
  // not move when it is gone; the report that it is gone starts the pass the locations the
  // tunnel held at "Checking" wait for.
  if (next == S::disconnected && prev == S::disconnected && isFailureStage(stage) &&
      previousStage && !isFailureStage(*previousStage)) {
    host_.startServerLatencyProbes();
    return;
  }
  if (next == prev || !(next == S::disconnected || next == S::error)) return;
  if (prev == S::connected && next == S::disconnected) sessionEvents_->reportDisconnectedIfNeeded();
  if (next == S::error) {
    const QString reason = snapshot.lastError().value_or(QString());
    sessionEvents_->reportConnectionFailed(
        reason.isEmpty() ? QStringLiteral("VPN connection failed.") : reason);
  }
  host_.startServerLatencyProbes();
}

bool ConnectionMachine::shouldReconnectAfterNativeInterruption(
    const VpnConnectionSnapshot& snapshot) const {
  const auto& c = state_.connection;
  if (!c.userWantsTunnel || c.nativeDisconnectRunning || c.managedShutdownRunning) return false;
  if (!isFailureStage(snapshot.stage())) return false;
  if (c.connectionState == S::connected || c.connectionState == S::reconnecting) return true;
  // A tunnel being restored without an attempt of ours (an adopted or restarted one) is still
  // wanted; a connect sequence that is running reads the engine itself.
  return c.connectionState == S::connecting && c.reconnectMode && !c.nativeAttemptGeneration &&
         connectSequenceGeneration_ != c.connectionGeneration;
}

bool ConnectionMachine::shouldDeferNativeFailureSnapshotDuringConnect(
    const VpnConnectionSnapshot& snapshot) const {
  const auto& c = state_.connection;
  if (!c.userWantsTunnel || !isFailureStage(snapshot.stage()) ||
      !isOneOf(c.connectionState, {S::connecting, S::verifying, S::connected, S::reconnecting}))
    return false;
  if (snapshot.stage() == Stage::disconnected && c.failureSnapshotGraceUntil &&
      seams_.clock.elapsed() < *c.failureSnapshotGraceUntil)
    return true;
  if (!c.nativeAttemptGeneration) {
    // Between attempts (the protocol dialog, a fallback being issued) the running connect
    // sequence still owns the state.
    if (connectSequenceGeneration_ && isCurrentConnectionGeneration(*connectSequenceGeneration_))
      return c.connectionState == S::connecting || c.connectionState == S::verifying;
    return c.nativeDisconnectRunning;
  }
  if (isCurrentConnectionGeneration(*c.nativeAttemptGeneration)) {
    return c.connectionState == S::connecting || c.connectionState == S::verifying;
  }
  return c.nativeDisconnectRunning;
}

void ConnectionMachine::startElapsedTimer() {
  elapsedTimer_.cancel();
  if (!state_.connection.connectedAt) {
    const QDateTime now = seams_.clock.now().toLocalTime();
    setState(Change::connection, [&now](HomeState& s) { s.connection.connectedAt = now; });
  }
  elapsedTimerStarted_ = true;
  elapsedTimer_ = seams_.timers.periodic(kSessionTick, [this, alive = lifetime_.weak()] {
    if (alive.expired() || !mounted_) return;
    const auto& c = state_.connection;
    if (c.connectionState != S::connected || !c.connectedAt) return;
    const int seconds = home::elapsedSecondsSince(*c.connectedAt, seams_.clock.now().toLocalTime());
    setState(Change::sessionTick,
             [seconds](HomeState& s) { s.connection.sessionSeconds = seconds; });
  });
}

void ConnectionMachine::enterReconnecting(const QString& reason,
                                          std::optional<std::uint64_t> generation) {
  const auto& c = state_.connection;
  if (!mounted_ || !c.userWantsTunnel || c.nativeDisconnectRunning) return;
  if (generation && !isCurrentConnectionGeneration(*generation)) return;
  if (c.connectionState != S::reconnecting) {
    // A tunnel already being restored (the engine's own retry showed it connecting, or the
    // reconnect's own connect runs) is the same interruption once it has entered reconnecting:
    // it was reported then. Restoring through the engine's stages alone reported nothing yet.
    const bool sameInterruption = c.reconnectMode && c.interruptionEntered;
    const bool established = sameInterruption
                                 ? c.interruptedSessionEstablished
                                 : sessionEvents_->activeIssuedProfileHasEstablishedSession();
    clearNativeConnectAttempt(generation);
    elapsedTimer_.cancel();
    sessionEvents_->stopHeartbeat();
    setState(Change::connection, [](HomeState& s) {
      s.connection.reconnectMode = true;
      s.connection.connectionState = S::reconnecting;
      s.connection.sessionSeconds = 0;
      s.connection.connectedAt.reset();
      clearPublicIpFields(s.connection);
    });
    addDiagnosticLog(common::kWarn, reason);
    setState(Change::connection, [established](HomeState& s) {
      s.connection.interruptedSessionEstablished = established;
      s.connection.interruptionEntered = true;
    });
    if (established && !sameInterruption) sessionEvents_->reportNetworkInterrupted(reason);
    ensurePublicIpLookupForCurrentState();
  }
  scheduleReconnectRetry();
}

void ConnectionMachine::scheduleReconnectRetry(std::optional<std::chrono::milliseconds> delay) {
  const auto& c = state_.connection;
  if (!mounted_ || !c.userWantsTunnel || c.nativeDisconnectRunning) return;
  if (!(c.connectionState == S::reconnecting ||
        (c.reconnectMode && c.connectionState == S::connecting)))
    return;
  // A pending check of this connection stays where it is: whatever the engine reports
  // meanwhile (the 1 s poll, an engine whose own retries swing between stages) must not push
  // it back. Only a given delay (the resume's) moves it.
  if (!delay && reconnectRetryTimer_.isActive() &&
      reconnectArmedGeneration_ == c.connectionGeneration)
    return;
  reconnectArmedGeneration_ = c.connectionGeneration;
  reconnectRetryTimer_.cancel();
  reconnectRetryTimer_ = seams_.timers.singleShot(
      delay.value_or(kReconnectCheckDelay),
      [this, armed = c.connectionGeneration, alive = lifetime_.weak()] {
        if (alive.expired()) return;
        platform::fireAndForget(retryConnectAfterInterruption(armed), host_.logSink(),
                                QStringLiteral("The reconnect check failed"));
      });
}

bool ConnectionMachine::reconnectCheckWanted(std::uint64_t armedGeneration) const {
  const auto& c = state_.connection;
  // A stop and a new connect since the check was armed make it another connection's.
  return isCurrentConnectionGeneration(armedGeneration) && c.userWantsTunnel &&
         !c.nativeDisconnectRunning &&
         (c.connectionState == S::reconnecting ||
          (c.connectionState == S::connecting && c.reconnectMode));
}

QCoro::Task<> ConnectionMachine::retryConnectAfterInterruption(std::uint64_t armedGeneration) {
  if (!reconnectCheckWanted(armedGeneration) || state_.connection.reconnectRetryRunning) co_return;
  setReconnectRetryRunning(true);
  const platform::OperationScope life = operationScope();
  const auto outcome = co_await life(platform::tryAwait(reconnectCheckSteps(armedGeneration)));
  // The check never fails outward: any failure (the read's time-out too) means another check.
  if (!outcome) scheduleReconnectRetry();
  setReconnectRetryRunning(false);
}

QCoro::Task<> ConnectionMachine::reconnectCheckSteps(std::uint64_t armedGeneration) {
  const platform::OperationScope life = operationScope();
  const auto& c = state_.connection;
  const VpnConnectionSnapshot snapshot = co_await life(
      platform::withTimeout(seams_.timers, seams_.platform.getConnectionSnapshot(),
                            kSnapshotReadLimit, QStringLiteral("the connection snapshot")));
  // A connected engine is applied by the stream or the poll.
  if (!reconnectCheckWanted(armedGeneration) || snapshot.stage() == Stage::connected) {
    setReconnectRetryRunning(false);
    co_return;
  }
  setState(Change::connection, [](HomeState& s) { ++s.connection.reconnectRecoveryWaits; });
  const bool recovering = snapshot.stage() == Stage::preparing ||
                          snapshot.stage() == Stage::connecting ||
                          snapshot.stage() == Stage::reconnecting;
  if (recovering && c.reconnectRecoveryWaits <= kRecoveryWaitsBeforeRebuild) {
    setReconnectRetryRunning(false);
    scheduleReconnectRetry();
    co_return;
  }
  addDiagnosticLog(common::kInfo, QStringLiteral("Rebuilding the MarluneVPN tunnel."));
  const bool restarted =
      co_await life(platform::withTimeout(seams_.timers, seams_.platform.restartTunnel(),
                                          kRestartLimit, QStringLiteral("the tunnel restart")));
  setReconnectRetryRunning(false);
  if (!isCurrentConnectionGeneration(armedGeneration) || !c.userWantsTunnel ||
      c.nativeDisconnectRunning)
    co_return;
  if (restarted) {
    setState(Change::connection, [](HomeState& s) { s.connection.reconnectRecoveryWaits = 0; });
    scheduleReconnectRetry();
    co_return;
  }
  // Refused: a full connect, shown as reconnecting while it runs.
  co_await life(connectSelectedProfile(true));
}

void ConnectionMachine::setReconnectRetryRunning(bool running) {
  if (state_.connection.reconnectRetryRunning == running) return;
  setState(Change::connection,
           [running](HomeState& s) { s.connection.reconnectRetryRunning = running; });
}

void clearReconnectRetryFields(HomeState::Connection& c) {
  c.reconnectRetryRunning = false;
  c.reconnectRecoveryWaits = 0;
  c.reconnectMode = false;
  c.interruptedSessionEstablished = false;
  c.interruptionEntered = false;
}

void clearNativeAttemptFields(HomeState::Connection& c) {
  c.verificationPending = false;
  c.nativeAttemptGeneration.reset();
  c.nativeAttemptStartedAt.reset();
  c.failureSnapshotGraceUntil.reset();
}

void ConnectionMachine::clearReconnectRetryState() {
  reconnectRetryTimer_.cancel();
  setState(Change::connection, [](HomeState& s) { clearReconnectRetryFields(s.connection); });
}

QCoro::Task<> ConnectionMachine::stopConnection() {
  const bool wasConnected = state_.connection.connectionState == S::connected;
  setState(Change::connection, [](HomeState& s) {
    s.connection.pendingConnectFailure.reset();
    s.connection.verificationPending = false;
    ++s.connection.connectionGeneration;
    // A managed shutdown belongs to the connection that started it.
    s.connection.managedShutdownRunning = false;
    // The running connect action is abandoned: it learns so from the new generation.
    ++s.connection.actionGeneration;
    s.connection.connectActionRunning = false;
  });
  if (!wasConnected) {
    addDiagnosticLog(common::kInfo, QStringLiteral("Connection attempt cancelled by user."));
  }
  if (state_.connection.capabilities.supportsLifecycle()) {
    co_await operationScope()(disconnectNative());
  } else {
    disconnectPreview();
  }
}

QCoro::Task<> ConnectionMachine::disconnectNative(bool refreshSnapshot) {
  // One disconnect at a time, unless a connect has begun since the running one was sent: that
  // connect is stopped as well.
  if (state_.connection.nativeDisconnectRunning && !state_.connection.userWantsTunnel) co_return;
  const platform::SharedTask<void> stop(stopNativeTunnel(refreshSnapshot));
  pendingStop_ = stop;
  co_await stop.join();
}

QCoro::Task<> ConnectionMachine::stopNativeTunnel(bool refreshSnapshot) {
  refusedStopStage_.reset();
  reconnectRetryTimer_.cancel();
  elapsedTimer_.cancel();
  sessionEvents_->stopHeartbeat();
  // One state change: the screens show disconnected before the engine has answered. No
  // disconnected event: the backend's record of this connection is dropped silently.
  setState(Change::connection, [](HomeState& s) {
    auto& c = s.connection;
    c.nativeDisconnectRunning = true;
    ++c.connectionGeneration;
    clearNativeAttemptFields(c);
    clearReconnectRetryFields(c);
    c.managedShutdownRunning = false;
    c.userWantsTunnel = false;
    c.activeIssuedProfile.reset();
    c.connectedReportedProfileId.reset();
    c.publicIpVerifiedReportedProfileId.reset();
    c.tunnelLocation.reset();
    c.connectedAt.reset();
    // A failure page still shown keeps the error it tells of (a tunnel the engine started
    // again meanwhile is stopped under it).
    if (!(c.connectionState == S::error && c.pendingConnectFailure)) {
      c.connectionState = S::disconnected;
    }
    c.sessionSeconds = 0;
    clearPublicIpFields(c);
  });
  replacedSession_.reset();
  const std::uint64_t stopGeneration = state_.connection.connectionGeneration;
  // The engine had lost the tunnel already, so no report of it going will come: the locations
  // the tunnel held at "Checking" are probed now.
  if (lastNativeStage_ && isFailureStage(*lastNativeStage_)) host_.startServerLatencyProbes();

  const platform::OperationScope life = operationScope();
  const auto stopped = co_await life(platform::tryAwait(
      platform::withTimeout(seams_.timers, seams_.platform.disconnect(), kDisconnectLimit,
                            QStringLiteral("the native disconnect"))));
  std::exception_ptr passOn;
  if (stopped) {
    if (refreshSnapshot) {
      co_await life(sleeps_.sleep(kDisconnectSettle));
      co_await life(refreshConnectionSnapshot());
    }
  } else if (stopped.errorAs<TimeoutError>()) {
    addDiagnosticLog(common::kWarn,
                     QStringLiteral("The platform did not confirm the disconnect in time. "
                                    "MarluneVPN is reporting it as off."));
  } else if (stopped.errorAs<PlatformError>()) {
    const QString text = home::connectFailureText(stopped.error());
    if (isCurrentConnectionGeneration(stopGeneration)) {
      handleConnectionError(text);
      // Asked again only once the engine reports another stage, or by the user's next press.
      refusedStopStage_ = lastNativeStage_;
    } else {
      // The refusal belongs to this stop; the newer connect is left alone.
      addDiagnosticLog(common::kWarn,
                       QStringLiteral("The platform refused a disconnect after a newer connect "
                                      "started: ") %
                           text);
    }
  } else {
    passOn = stopped.error();
  }
  setState(Change::connection, [](HomeState& s) { s.connection.nativeDisconnectRunning = false; });
  if (passOn) std::rethrow_exception(passOn);
}

void ConnectionMachine::disconnectPreview() {
  reconnectRetryTimer_.cancel();
  elapsedTimer_.cancel();
  setState(Change::connection, [](HomeState& s) {
    auto& c = s.connection;
    ++c.connectionGeneration;
    clearNativeAttemptFields(c);
    clearReconnectRetryFields(c);
    c.userWantsTunnel = false;
    c.tunnelLocation.reset();
    c.connectedAt.reset();
    c.connectionState = S::disconnected;
    c.sessionSeconds = 0;
    clearPublicIpFields(c);
  });
  ensurePublicIpLookupForCurrentState();
  host_.startServerLatencyProbes();
}

void ConnectionMachine::connectPreview() {
  const std::uint64_t g = state_.connection.connectionGeneration + 1;
  setState(Change::connection, [this, g](HomeState& s) {
    auto& c = s.connection;
    c.connectionGeneration = g;
    c.userWantsTunnel = true;
    captureInsecurePublicIpBeforeConnect(c);
    c.connectionState = S::connecting;
    c.sessionSeconds = 0;
    c.connectedAt.reset();
    clearPublicIpFields(c);
  });
  seams_.timers.singleShot(kPreviewConnectDelay, [this, g, alive = lifetime_.weak()] {
    if (alive.expired() || !isCurrentConnectionGeneration(g) || !state_.connection.userWantsTunnel)
      return;
    const QDateTime now = seams_.clock.now().toLocalTime();
    setState(Change::connection, [&now](HomeState& s) {
      s.connection.connectionState = S::connected;
      s.connection.connectedAt = now;
      s.connection.sessionSeconds = 0;
    });
    startElapsedTimer();
    ensurePublicIpLookupForCurrentState();
  });
}

}  // namespace home
