// The native side of the VPN bridge that this build supplies itself: a simulated engine that
// answers the "vpn_platform" method channel and feeds its three event channels, moving through
// the stages on Timers as a real engine would. Tests script its failures through the public
// methods below; the application runs it unscripted.
//
// Stages (as reported in snapshots):
//   disconnected --connect--> preparing: the configuration is checked with the parser
//   preparing --(delays.preparing)--> connecting, or error with the parser's message
//   connecting --(delays.connecting)--> handshake --> connected, or error (scripted, or no
//     network path). The handshake is one GET to the configuration's endpoint (see
//     tunnel_handshake.h), at most kHandshakeLimit; its failure is logged and changes no stage.
//   connected --drop / network path lost--> reconnecting (lastError says why)
//   connected, reconnecting --restartTunnel answered true--> reconnecting
//   reconnecting --(delays.reconnecting, path reachable)--> handshake --> connected; or error
//     when scripted;
//     while the path is not reachable it waits, and goes on once the path is back
//   connected --drop scripted as a disconnect--> disconnected with lastError
//   any stage with a tunnel --disconnect--> disconnecting --(delays.disconnecting, then the
//     node told of the close when it had accepted a handshake)--> disconnected
//   error --disconnect--> disconnected at once; any stage --connect--> preparing (new profile)
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>

#include "channels/channel_registry.h"
#include "common/json_fwd.h"
#include "common/log_sink.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/http_transport.h"
#include "vpn_domain/models/vpn_connection_stage.h"
#include "vpn_domain/models/vpn_profile.h"

namespace host {

using namespace std::chrono_literals;

// How long each step takes: in the range a real engine takes on a good network.
struct EngineDelays {
  std::chrono::milliseconds preparing = 300ms;      // preparing -> connecting (configuration check)
  std::chrono::milliseconds connecting = 700ms;     // connecting -> connected (handshake)
  std::chrono::milliseconds disconnecting = 200ms;  // disconnecting -> disconnected
  std::chrono::milliseconds reconnecting = 1s;      // reconnecting -> connected (tunnel rebuilt)
};

// The longest the engine waits for a node's handshake answer before it reports connected.
constexpr auto kHandshakeLimit = 1s;

// The device's network path as the engine reports it on "vpn_platform/network_path".
struct NetworkPath {
  QString status = QStringLiteral("satisfied");
  bool isReachable = true;
  QString interfaceType = QStringLiteral("wiredEthernet");
  bool isExpensive = false;
  bool isConstrained = false;
};

// How one method of the bridge answers, until changed.
enum class MethodBehavior {
  normal,       // the engine does its work
  unhandled,    // no implementation: the caller gets MissingHandlerError
  answerNull,   // answers null and does nothing
  engineError,  // raises the PlatformError given to failMethod
};

// What becomes of an established tunnel that drops.
enum class TunnelDrop {
  recover,           // reconnecting, then connected again after delays.reconnecting
  stayReconnecting,  // reconnecting until restartTunnel, connect or disconnect
  fail,              // reconnecting, then error with the given text after delays.reconnecting
  disconnect,        // disconnected at once, the given text as lastError
};

class SimulatedVpnEngine {
 public:
  // Registers the method channel and the three event channels on `registry`, which must outlive
  // the engine. Log lines of the engine's steps go to the log channel and to `log`. Handshakes
  // go through `handshakes` (which must outlive the engine); without one there are none.
  SimulatedVpnEngine(channels::ChannelRegistry& registry, platform::Timers& timers,
                     platform::Clock& clock, LogSink log = {},
                     platform::HttpTransport* handshakes = nullptr);
  // Unregisters; calls still held fail with PlatformError "engine_stopped".
  ~SimulatedVpnEngine();
  SimulatedVpnEngine(const SimulatedVpnEngine&) = delete;
  SimulatedVpnEngine& operator=(const SimulatedVpnEngine&) = delete;

  // --- Scripting. Each connect takes the oldest scripted outcome; unscripted connects succeed.
  // preparing -> connecting -> error with `lastError` as the snapshot's lastError.
  void failNextConnect(QString lastError);
  // The connect call itself raises PlatformError(code, message); the stage does not change.
  void rejectNextConnect(QString code, QString message);
  // preparing -> connecting, and no further until disconnect or another connect.
  void stallNextConnect();
  // Drops the established tunnel. Raises StateError when the stage is not connected.
  void dropTunnel(TunnelDrop how = TunnelDrop::recover,
                  QString lastError = QStringLiteral("The tunnel connection was lost."));
  // The answer of restartTunnel while there is a tunnel to rebuild (true unless set).
  void setRestartTunnelResult(bool restarts);
  // The answer of requestVpnPermission (true unless set).
  void setPermissionGranted(bool granted);
  // Reports a new network path. Losing reachability while connected moves to reconnecting;
  // regaining it resumes a rebuild that waited for the network.
  void setNetworkPath(NetworkPath path);
  void setDelays(EngineDelays delays);
  void setMethodBehavior(const QString& method, MethodBehavior behavior);
  // From now on `method` raises PlatformError(code, message).
  void failMethod(const QString& method, QString code, QString message);
  // Calls of `method` wait (before doing anything) until releaseCalls; then they run as usual.
  void holdCalls(const QString& method);
  void releaseCalls(const QString& method);

  // --- What the engine reports and saw.
  Json snapshot() const;  // the snapshot map getConnectionSnapshot answers now
  VpnConnectionStage stage() const { return stage_; }
  const std::optional<VpnProfile>& activeProfile() const { return profile_; }
  // The kill-switch setting from connect or setKillSwitch (the simulation carries no traffic to
  // block; the setting is kept and logged so it is never silently dropped).
  bool killSwitch() const { return killSwitch_; }
  const EngineDelays& delays() const { return delays_; }
  const NetworkPath& networkPath() const { return networkPath_; }
  // Method names in the order the calls arrived (held calls included).
  const QStringList& calls() const { return calls_; }
  int heldCallCount(const QString& method) const { return waiting_.value(method); }

 private:
  struct ConnectScript {
    enum Kind { succeed, failInConnecting, reject, stall } kind = succeed;
    QString code;
    QString message;
  };

  // The handshake, then connected, unless the step was replaced meanwhile.
  static QCoro::Task<> handshakeThenConnect(SimulatedVpnEngine* engine, std::shared_ptr<bool> alive,
                                            std::uint64_t step, QUrl url, QString endpoint,
                                            bool rebuilt);
  // Tells the node the tunnel is gone (fire and forget), when a handshake had been accepted.
  void closeHandshake();
  // Tells the node (waiting for its answer, at most kHandshakeLimit), then reports the tunnel
  // down, unless the step was replaced meanwhile.
  static QCoro::Task<> closeThenReportDown(SimulatedVpnEngine* engine, std::shared_ptr<bool> alive,
                                           std::uint64_t step, QUrl url);
  void reportDown();
  // Handshakes when the configuration allows it, then announces connected.
  void reportConnected(bool rebuilt);
  void announceConnected(bool rebuilt);
  void cancelStep();
  static QCoro::Task<Json> dispatch(SimulatedVpnEngine* engine, std::shared_ptr<bool> alive,
                                    QString method, Json arguments);
  Json answer(const QString& method, const Json& arguments);

  Json connect(const Json& arguments);
  Json disconnect();
  Json restartTunnel();
  Json setKillSwitch(const Json& arguments);
  Json setLaunchAtStartup(const Json& arguments);
  Json generateWireGuardKeyPair();

  void finishPreparing();
  void finishConnecting();
  void finishReconnecting();
  void finishDisconnecting();
  void failAttempt(const QString& lastError);
  // Leaves the current step for reconnecting; the caller arranges the rebuild, then reports
  // the stage.
  void beginReconnecting(const std::optional<QString>& reason);

  void setStage(VpnConnectionStage stage);
  void schedule(std::chrono::milliseconds delay, void (SimulatedVpnEngine::*step)());
  void pushNetworkPath() const;
  void log(const QString& level, const QString& message) const;

  channels::ChannelRegistry& registry_;
  platform::Timers& timers_;
  platform::Clock& clock_;
  LogSink logSink_;
  platform::HttpTransport* handshakes_;
  std::shared_ptr<bool> alive_;

  EngineDelays delays_;
  NetworkPath networkPath_;
  bool permissionGranted_ = true;
  bool restartResult_ = true;
  std::deque<ConnectScript> connectScripts_;
  QHash<QString, MethodBehavior> behaviors_;
  QHash<QString, std::pair<QString, QString>> methodErrors_;
  QHash<QString, platform::Completer<>> holds_;
  QHash<QString, int> waiting_;
  QStringList calls_;

  VpnConnectionStage stage_ = VpnConnectionStage::disconnected;
  std::optional<VpnProfile> profile_;
  std::optional<QString> lastError_;
  std::optional<std::int64_t> connectedAt_;
  ConnectScript::Kind attempt_ = ConnectScript::succeed;
  bool configChecked_ = false;             // the active profile passed the parser
  bool waitingForNetwork_ = false;         // a rebuild waits for a reachable path
  std::optional<QString> attemptFailure_;  // a scripted connect that ends in error
  std::optional<QString> rebuildFailure_;  // a scripted drop that ends in error
  bool killSwitch_ = false;
  platform::TimerHandle step_;
  std::uint64_t stepNumber_ = 0;           // moves on whenever the pending step is replaced
  std::optional<QUrl> acceptedHandshake_;  // the node accepted this tunnel's handshake

  std::optional<channels::EventSink> snapshotSink_;
  std::optional<channels::EventSink> logEventSink_;
  std::optional<channels::EventSink> networkPathSink_;
};

}  // namespace host
