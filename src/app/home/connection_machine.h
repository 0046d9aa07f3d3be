// The connection machine: the one writer of HomeState::Connection. It owns the connection
// generations, the session ticker, the snapshot poll and the reconnect check, and runs the
// connect action, the native attempts, the verification with its fallbacks, the reconnect and
// the stop. What it needs of the rest of the controller (the selection, the protocol gate, the
// issuing, the log) it asks through its host; every change it makes goes through the host's
// state update, which emits the signals.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/home/home_page.h"
#include "app/home/home_state_models.h"
#include "common/log_sink.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "vpn_platform/vpn_platform.h"

class ControlPlaneService;
class ProfileStore;

namespace home {

class PublicIpLookup;
class SessionEvents;

// The fields a public-IP clear changes, for use inside a larger state change: the address goes,
// and a running lookup retires at its next check. The baseline stays.
void clearPublicIpFields(HomeState::Connection& connection);
// The fields of an attempt's end and of the reconnect bookkeeping's reset, for the same use.
void clearNativeAttemptFields(HomeState::Connection& connection);
void clearReconnectRetryFields(HomeState::Connection& connection);

// A read of the engine's connection state that has not answered by then tells nothing; the
// deadline of whatever waits on it still holds.
inline constexpr std::chrono::seconds kSnapshotReadLimit{3};

class ConnectionMachine {
 public:
  using Change = HomePageState::Change;
  using Changes = HomePageState::Changes;

  // What the machine asks of the controller around it.
  class Host {
   public:
    virtual ~Host() = default;
    // The controller's state update: runs `mutate`, then emits the signals of `changed`.
    // Nothing while unmounted; false then.
    virtual bool update(Changes changed, const std::function<void(HomeState&)>& mutate) = 0;
    virtual void log(const QString& level, const QString& message) = 0;
    virtual LogSink logSink() = 0;
    virtual void showMessage(const QString& text) = 0;
    // The selection cannot be connected without a configuration: the chooser closes and
    // `text` is shown.
    virtual void routeToImportConfig(const QString& text) = 0;
    virtual std::optional<VpnServer> resolveActiveServer() const = 0;
    // The protocol checks of the selected protocol; false stops the attempt.
    virtual QCoro::Task<bool> ensureSelectedProtocolAvailableForProfile(VpnProfile profile) = 0;
    // None when connection generation `generation` ended meanwhile; errors reach the caller.
    virtual QCoro::Task<std::optional<NativeConnectPlan>> nativeConnectPlanForProfile(
        VpnProfile profile, std::uint64_t generation) = 0;
    virtual QCoro::Task<std::optional<NativeConnectAttempt>> issueFallbackConnectAttempt(
        BackendFallbackContext context, int position, std::uint64_t generation) = 0;
    // The long-lived control-plane service; none before start-up created it.
    virtual std::shared_ptr<ControlPlaneService> controlPlaneService() const = 0;
    // A tunnel is being set up or is up: latency results still pending are dropped. `entering`
    // is true when the tunnel state began with this change.
    virtual void retireLatencyProbes(bool entering) = 0;
    virtual void startServerLatencyProbes() = 0;
    // Start-up could not read the engine: it is asked again now (unless a read runs).
    virtual void readEngineAgainIfNeeded() = 0;
  };

  // The seams the machine runs on; all outlive it.
  struct Seams {
    VpnPlatform platform;
    ProfileStore& profileStore;
    platform::Clock& clock;
    platform::Timers& timers;
    SessionEvents& sessionEvents;
    PublicIpLookup& publicIpLookup;
  };

  // `state` is the controller's state, read here and written through `host` only.
  ConnectionMachine(Host& host, const HomeState& state, Seams seams);
  ~ConnectionMachine();
  ConnectionMachine(const ConnectionMachine&) = delete;
  ConnectionMachine& operator=(const ConnectionMachine&) = delete;

  // Stops the ticker, the poll and the reconnect check; pending operations end at their next
  // wait.
  void dispose();

  // What start-up takes from the engine, inside its own state change: the capabilities and
  // whether the engine's stage means a wanted tunnel.
  static void takeStartupReport(HomeState::Connection& connection,
                                const PlatformCapabilities& capabilities, VpnConnectionStage stage);

  // Start-up (or its retry) has read the engine and applied what it reports: a press that
  // waited for it goes on now, unless the engine already runs a tunnel that was adopted.
  void engineRead();

  // --- The connect button, the engine's reports and the poll.
  QCoro::Task<> handleToggleConnection();
  void applySnapshot(const VpnConnectionSnapshot& snapshot, SnapshotOptions options = {});
  void handleNetworkPathSnapshot(const VpnNetworkPathSnapshot& path);
  // One read of the engine at a time; failures are silent.
  QCoro::Task<> refreshConnectionSnapshot();
  void startConnectionPollingIfNeeded();
  void scheduleReconnectRetry(std::optional<std::chrono::milliseconds> delay = std::nullopt);
  // The stop of a tunnel for an account change (no refresh read afterwards), and the same
  // for an engine without lifecycle support.
  QCoro::Task<> disconnectNative(bool refreshSnapshot = true);
  void disconnectPreview();
  bool deviceOffline() const;

  // --- What the other groups ask (navigation, the location picks, the API bridge, sign-out).
  // The failure page goes.
  void dismissConnectFailure();
  // A new pick after a failed attempt starts over from a clean disconnected state; a running
  // or wanted tunnel is left alone.
  void startOverAfterFailedAttempt();
  // A connect whose profile the backend did not issue has no issued profile.
  void dropIssuedProfile();
  // The address shown may belong to the old identity's lookup: cleared and asked again. The
  // tunnel, the wish and the issued profile stay.
  void refreshPublicIpAfterSignOut();
  // The return to guest mode: shown disconnected, nothing wanted or reported any more, the
  // ticker and the heartbeat stop. Does not stop a tunnel itself.
  void resetConnectionForGuestMode();

  // --- The reports of the helpers with their own timers.
  void noteConnectedReported(const QString& profileId);
  void notePublicIpVerifiedReported(const QString& profileId);
  // The backend no longer knows the issued profile.
  void forgetIssuedProfile();
  void setPublicIpLookupRunning(bool running);
  void takePublicIp(const QString& address, bool asBaseline);

 private:
  bool setState(Changes changed, const std::function<void(HomeState&)>& mutate);
  void addDiagnosticLog(const QString& level, const QString& message);
  void showMessage(const QString& text);
  platform::OperationScope operationScope() const;
  // A scope of connection generation `generation`; raises StaleOperation at once when another
  // generation is current already.
  platform::OperationScope connectionScope(std::uint64_t generation) const;
  bool isCurrentConnectionGeneration(std::uint64_t generation) const;
  // Given a generation, clears only that attempt; without one, whatever attempt is running.
  void clearNativeConnectAttempt(std::optional<std::uint64_t> generation = std::nullopt);

  // Public IP (connection_machine.cpp).
  void clearPublicIp();
  void captureInsecurePublicIpBeforeConnect(HomeState::Connection& connection) const;
  void ensurePublicIpLookupForCurrentState();

  // The connect action and native attempts (connection_machine_connect.cpp).
  bool isStopConnectionRequest() const;
  QCoro::Task<> runConnectionAction(std::function<QCoro::Task<>()> action);
  // `restoring`: started by the reconnect check, so the connect keeps restoring the tunnel
  // whatever stage the engine showed last.
  QCoro::Task<> connectSelectedProfile(bool restoring = false);
  // A connect from its baseline public IP on: the protocol check, the permission, the plan, the
  // native attempt and the verification. Its errors the caller routes through the error rule.
  QCoro::Task<> connectAfterBaseline(VpnProfile profile, std::uint64_t generation);
  void abortPendingConnect(std::uint64_t generation);
  void beginNativeConnectAttempt(std::uint64_t generation);
  QCoro::Task<std::optional<QString>> connectNativeAttempt(NativeConnectAttempt attempt,
                                                           std::uint64_t generation);

  // Verification, fallbacks and terminal failure (connection_machine_verification.cpp).
  QCoro::Task<> runConnectAttempts(NativeConnectPlan plan, std::uint64_t generation);
  QCoro::Task<std::optional<QString>> verifyNativeConnectedAttempt(NativeConnectAttempt attempt,
                                                                   std::uint64_t generation,
                                                                   VpnConnectionSnapshot snapshot);
  // One backend check of attempt generation `generation`.
  QCoro::Task<ConnectionVerificationResult> verifyConnectionWithBackend(
      NativeConnectAttempt attempt, std::uint64_t generation);
  bool isPreVpnPublicIp(const QString& address) const;
  QCoro::Task<> disconnectBeforeFallback(std::uint64_t generation);
  QCoro::Task<> disconnectAfterTerminalConnectFailure(std::uint64_t generation);
  void handleConnectionError(const QString& message);
  // The error rule of a connect sequence.
  void handleConnectSequenceError(const std::exception_ptr& error, std::uint64_t generation);
  // A wanted tunnel is being restored (reconnecting, or the reconnect's own connect) while the
  // device has no network: no failure ends it then.
  bool restoringOffline() const;
  // While restoring offline, ends the attempt of `g` and goes on reconnecting; false otherwise.
  bool keepRestoringWhileOffline(std::uint64_t g);
  bool maybeEnterReconnectingAfterError(const QString& errorText, std::uint64_t generation,
                                        const QString& context);

  // Snapshots, reconnect and stop (connection_machine_snapshots.cpp, _stop.cpp).
  bool shouldReconnectAfterNativeInterruption(const VpnConnectionSnapshot& snapshot) const;
  bool shouldDeferNativeFailureSnapshotDuringConnect(const VpnConnectionSnapshot& snapshot) const;
  void startElapsedTimer();
  void enterReconnecting(const QString& reason,
                         std::optional<std::uint64_t> generation = std::nullopt);
  // The check armed in connection generation `armedGeneration`; another generation ends it.
  QCoro::Task<> retryConnectAfterInterruption(std::uint64_t armedGeneration);
  bool reconnectCheckWanted(std::uint64_t armedGeneration) const;
  // The reconnect check's work: read the engine, wait while it still recovers, then restart the
  // tunnel or, when that is refused, connect anew. Its failures schedule the next check.
  QCoro::Task<> reconnectCheckSteps(std::uint64_t armedGeneration);
  void setReconnectRetryRunning(bool running);
  void clearReconnectRetryState();
  QCoro::Task<> stopConnection();
  // disconnectNative's work, run once per stop as the shared pendingStop_.
  QCoro::Task<> stopNativeTunnel(bool refreshSnapshot);
  void connectPreview();

  Host& host_;
  const HomeState& state_;
  Seams seams_;
  SessionEvents* sessionEvents_;
  bool mounted_ = true;
  platform::LifetimeToken lifetime_;
  // The machine's own waits on time: ended (with StaleOperation) by dispose().
  platform::OwnedSleeps sleeps_{seams_.timers};

  // The connection generation whose connect sequence is between its first step and its end; a
  // connect the reconnect check started is not an interruption while it runs.
  std::optional<std::uint64_t> connectSequenceGeneration_;
  // The interrupted session that the reconnect's own connect is replacing: it ends with a
  // failure event unless the backend issues the same profile again.
  std::optional<IssuedProfile> replacedSession_;
  // A press came before start-up had read the engine; it connects once the engine is known.
  bool pressWaitingForEngine_ = false;
  // The ticker was started at least once for the current connection.
  bool elapsedTimerStarted_ = false;
  // The stage of the engine's last snapshot; none before the first.
  std::optional<VpnConnectionStage> lastNativeStage_;
  // The stage the engine reported when it refused the last stop: an unwanted tunnel is not
  // stopped again while it keeps reporting it.
  std::optional<VpnConnectionStage> refusedStopStage_;
  // A connectionChanged went out while the poll's read was running, so its flag was shown up.
  bool snapshotRefreshShown_ = false;
  // The latest stop's disconnect with its settle and read; a connect begun meanwhile waits for
  // it before it calls the engine.
  std::optional<platform::SharedTask<void>> pendingStop_;

  // Owned resources, released by dispose().
  platform::TimerHandle elapsedTimer_;
  platform::TimerHandle snapshotPollTimer_;
  platform::TimerHandle reconnectRetryTimer_;
  // The connection generation the pending check was armed in.
  std::uint64_t reconnectArmedGeneration_ = 0;
};

}  // namespace home
