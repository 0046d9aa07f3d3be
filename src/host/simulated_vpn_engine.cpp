// The simulated engine's steps: the calls of the bridge, the stage machine on Timers, and the
// snapshot, log and network-path events it sends.
#include "host/simulated_vpn_engine.h"

#include <QCoreApplication>

#include "common/errors.h"
#include "common/json.h"
#include "host/autostart_entry.h"
#include "host/tunnel_handshake.h"
#include "host/wire_guard_keys.h"
#include "vpn_config_parser/vpn_config_parser_impl.h"
#include "vpn_platform/channel_names.h"

namespace host {

namespace {

// These bind by reference to the vpn_platform names, so the constructor and the destructor
// register and clear the same strings.
const QString& kMethodChannel = vpn_platform::kMethodChannelName;
const QString& kSnapshotChannel = vpn_platform::kSnapshotChannelName;
const QString& kLogChannel = vpn_platform::kLogChannelName;
const QString& kNetworkPathChannel = vpn_platform::kNetworkPathChannelName;

// Used as lastError both when a connect finds no path and when the path is lost while connected.
const QString kUnreachable = QStringLiteral("Network is unreachable.");

[[noreturn]] void invalidArguments(const QString& message) {
  throw PlatformError(QStringLiteral("invalid_arguments"), message);
}

// A bool argument: the value, nothing when absent, and invalid arguments for another type.
std::optional<bool> boolArgument(const Json& arguments, const char* key, const QString& method) {
  // A non-map fails even when the key is optional, so null arguments are rejected by every method
  // that reads a bool this way.
  if (!arguments.is_object()) {
    invalidArguments(QStringLiteral("%1 needs a map of arguments.").arg(method));
  }
  const auto it = arguments.find(key);
  // Absence is left for the caller to judge: connect keeps the current kill switch, while
  // setKillSwitch and setLaunchAtStartup reject it.
  if (it == arguments.end()) return std::nullopt;
  if (!it->is_boolean()) {
    invalidArguments(QStringLiteral("%1 needs \"%2\" as a bool.").arg(method, key));
  }
  return it->get<bool>();
}

bool hasTunnel(VpnConnectionStage stage) {
  // Used by restartTunnel, which also allows error. Every other stage, disconnecting and
  // disconnected among them, has nothing to rebuild.
  switch (stage) {
    case VpnConnectionStage::preparing:
    case VpnConnectionStage::connecting:
    case VpnConnectionStage::connected:
    case VpnConnectionStage::reconnecting:
      return true;
    default:
      return false;
  }
}

// The node's answer is judged by its status alone; a body that keeps coming is cut off.
constexpr qint64 kHandshakeMaxBodyBytes = 64 * 1024;

// One handshake exchange on a connection of its own, aborted (connection dropped) once
// kHandshakeLimit passes, body included.
platform::HttpRequest handshakeRequest(QUrl url) {
  platform::HttpRequest request;
  request.url = std::move(url);
  request.timeout = kHandshakeLimit;
  // Both limits equal kHandshakeLimit, so the whole exchange, body read included, is bounded by
  // one second.
  request.exchangeLimit = kHandshakeLimit;
  request.maxBodyBytes = kHandshakeMaxBodyBytes;
  request.freshConnection = true;
  return request;
}

// Tells the node behind an accepted handshake at `url` that the tunnel is gone; fails when the
// node does not answer within kHandshakeLimit.
QCoro::Task<> sendHandshakeClose(platform::HttpTransport* http, platform::Timers* timers,
                                 QUrl url) {
  // Only the path is replaced; scheme, host and port stay those of the accepted handshake, so the
  // close reaches the same node.
  url.setPath(QStringLiteral("/handshake/close"));
  platform::HttpRequest request = handshakeRequest(std::move(url));
  // withTimeout bounds the wait too, so the awaiting caller gets an answer or an error within
  // kHandshakeLimit.
  co_await platform::withTimeout(*timers, http->send(std::move(request)), kHandshakeLimit,
                                 QStringLiteral("handshake close"));
}

}  // namespace

SimulatedVpnEngine::SimulatedVpnEngine(channels::ChannelRegistry& registry,
                                       platform::Timers& timers, platform::Clock& clock,
                                       LogSink log, platform::HttpTransport* handshakes)
    : registry_(registry),
      timers_(timers),
      clock_(clock),
      logSink_(std::move(log)),
      handshakes_(handshakes),
      alive_(std::make_shared<bool>(true)) {
  // alive_ is captured by value, so a call held in dispatch can still learn, after its gate opens,
  // that the engine was destroyed.
  registry_.setMethodHandler(kMethodChannel, [this, alive = alive_](QString method, Json args) {
    return dispatch(this, alive, std::move(method), std::move(args));
  });
  // One listener per stream is kept: a new subscription replaces the sink, and cancelling clears
  // it.
  registry_.setStreamHandler(kSnapshotChannel, {[this](channels::EventSink sink) {
                                                  snapshotSink_ = sink;
                                                  // A new listener learns the state at once.
                                                  sink.success(snapshot());
                                                },
                                                [this] { snapshotSink_.reset(); }});
  registry_.setStreamHandler(kLogChannel,
                             {[this](channels::EventSink sink) { logEventSink_ = sink; },
                              [this] { logEventSink_.reset(); }});
  registry_.setStreamHandler(kNetworkPathChannel, {[this](channels::EventSink sink) {
                                                     networkPathSink_ = sink;
                                                     // As with snapshots, a new network-path listener
                                                     // gets the current path at once.
                                                     pushNetworkPath();
                                                   },
                                                   [this] { networkPathSink_.reset(); }});
}

SimulatedVpnEngine::~SimulatedVpnEngine() {
  *alive_ = false;
  // The pending timer step captures this, so it must not fire after destruction.
  cancelStep();
  registry_.setMethodHandler(kMethodChannel, {});
  for (const auto& channel : {kSnapshotChannel, kLogChannel, kNetworkPathChannel}) {
    registry_.setStreamHandler(channel, {});
  }
  // Held calls wake up, see the engine gone and fail.
  const auto holds = std::exchange(holds_, {});
  // Each gate wakes its waiting calls; they see *alive_ false and throw engine_stopped before
  // touching the engine.
  for (const auto& gate : holds) gate.complete({});
}

// --- Scripting

void SimulatedVpnEngine::failNextConnect(QString lastError) {
  // Scripts form a queue; each connect that gets past argument checks takes the front one.
  connectScripts_.push_back({ConnectScript::failInConnecting, {}, std::move(lastError)});
}

void SimulatedVpnEngine::rejectNextConnect(QString code, QString message) {
  connectScripts_.push_back({ConnectScript::reject, std::move(code), std::move(message)});
}

void SimulatedVpnEngine::stallNextConnect() {
  connectScripts_.push_back({ConnectScript::stall, {}, {}});
}

void SimulatedVpnEngine::dropTunnel(TunnelDrop how, QString lastError) {
  // Only an established tunnel can drop; preparing, connecting or reconnecting raise StateError.
  if (stage_ != VpnConnectionStage::connected) {
    throw StateError(QStringLiteral("There is no established tunnel to drop."));
  }
  log(common::kWarn, QStringLiteral("Tunnel interrupted: %1").arg(lastError));
  switch (how) {
    case TunnelDrop::recover:
      beginReconnecting(lastError);
      // beginReconnecting has already set lastError_ to the reason, which the reconnecting
      // snapshot carries until the rebuild succeeds.
      schedule(delays_.reconnecting, &SimulatedVpnEngine::finishReconnecting);
      break;
    case TunnelDrop::stayReconnecting:
      beginReconnecting(lastError);
      // No step is scheduled, so the stage stays reconnecting until restartTunnel, connect or
      // disconnect.
      break;
    case TunnelDrop::fail:
      beginReconnecting(lastError);
      // Set after beginReconnecting; finishReconnecting consumes it and moves to error with this
      // text.
      rebuildFailure_ = lastError;
      schedule(delays_.reconnecting, &SimulatedVpnEngine::finishReconnecting);
      break;
    case TunnelDrop::disconnect:
      cancelStep();
      // Skips the disconnecting stage entirely, but the node that accepted the handshake is still
      // told.
      closeHandshake();
      profile_.reset();
      configChecked_ = false;
      connectedAt_.reset();
      lastError_ = lastError;
      setStage(VpnConnectionStage::disconnected);
      return;
  }
  // Reported last, after the rebuild is arranged, so a listener answering the snapshot with a call
  // of its own is not undone.
  setStage(VpnConnectionStage::reconnecting);
}

void SimulatedVpnEngine::setRestartTunnelResult(bool restarts) { restartResult_ = restarts; }

void SimulatedVpnEngine::setPermissionGranted(bool granted) { permissionGranted_ = granted; }

void SimulatedVpnEngine::setNetworkPath(NetworkPath path) {
  // Only a change from reachable starts a reconnect, so reporting an unreachable path twice moves
  // the stage once.
  const bool wasReachable = networkPath_.isReachable;
  networkPath_ = std::move(path);
  log(common::kInfo, QStringLiteral("Network path: %1, %2 (%3)")
                         .arg(networkPath_.status,
                              networkPath_.isReachable ? QStringLiteral("reachable")
                                                       : QStringLiteral("not reachable"),
                              networkPath_.interfaceType));
  pushNetworkPath();
  // Only a connected tunnel reacts here; a connect still in progress meets the missing path in
  // finishConnecting.
  if (wasReachable && !networkPath_.isReachable && stage_ == VpnConnectionStage::connected) {
    log(common::kWarn, QStringLiteral("Network lost; the tunnel waits to reconnect."));
    beginReconnecting(kUnreachable);
    // Set after beginReconnecting, which clears the flag. No rebuild is scheduled until the path
    // returns.
    waitingForNetwork_ = true;
    setStage(VpnConnectionStage::reconnecting);
  } else if (networkPath_.isReachable && waitingForNetwork_ &&
             stage_ == VpnConnectionStage::reconnecting) {
    waitingForNetwork_ = false;
    schedule(delays_.reconnecting, &SimulatedVpnEngine::finishReconnecting);
  }
}

void SimulatedVpnEngine::setDelays(EngineDelays delays) { delays_ = delays; }

void SimulatedVpnEngine::setMethodBehavior(const QString& method, MethodBehavior behavior) {
  // Replaces any earlier behavior for the method; setting normal again restores the real answers.
  behaviors_.insert(method, behavior);
}

void SimulatedVpnEngine::failMethod(const QString& method, QString code, QString message) {
  // Setting engineError through setMethodBehavior without this call raises the default
  // engine_error instead.
  behaviors_.insert(method, MethodBehavior::engineError);
  methodErrors_.insert(method, {std::move(code), std::move(message)});
}

void SimulatedVpnEngine::holdCalls(const QString& method) {
  // A second hold keeps the existing gate, so calls held before and after both wake on one
  // release.
  if (!holds_.contains(method)) holds_.insert(method, platform::Completer<>());
}

void SimulatedVpnEngine::releaseCalls(const QString& method) {
  const auto it = holds_.find(method);
  if (it == holds_.end()) return;
  // Copied before the erase, because erasing destroys the map's copy of the completer.
  const platform::Completer<> gate = it.value();
  holds_.erase(it);  // calls arriving from now on run at once
  gate.complete({});
}

Json SimulatedVpnEngine::snapshot() const {
  Json map = Json::object();
  // Optional fields are left out rather than sent as null: after reportDown the map is just
  // {"stage": "disconnected"}.
  map["stage"] = name(stage_);
  if (profile_) map["activeProfileId"] = profile_->id();
  if (lastError_) map["lastError"] = *lastError_;
  if (connectedAt_) map["connectedAtEpochMillis"] = *connectedAt_;
  return map;
}

// --- Calls

QCoro::Task<Json> SimulatedVpnEngine::dispatch(SimulatedVpnEngine* engine,
                                               std::shared_ptr<bool> alive, QString method,
                                               Json arguments) {
  // Recorded before any hold, so calls() lists held calls, including those that later fail with
  // engine_stopped.
  engine->calls_.append(method);
  if (engine->holds_.contains(method)) {
    const platform::Completer<> gate = engine->holds_.value(method);
    ++engine->waiting_[method];
    // Woken by releaseCalls or by the destructor; the alive flag tells the two apart.
    co_await gate;
    if (!*alive) {
      throw PlatformError(QStringLiteral("engine_stopped"),
                          QStringLiteral("The VPN engine has stopped."));
    }
    // Decremented only when the engine lives; after destruction the counter is never read.
    --engine->waiting_[method];
  }
  co_return engine->answer(method, arguments);
}

Json SimulatedVpnEngine::answer(const QString& method, const Json& arguments) {
  // The scripted behavior is checked before the method name, so even connect can be made to fail
  // without touching any state.
  switch (behaviors_.value(method, MethodBehavior::normal)) {
    case MethodBehavior::normal:
      break;
    case MethodBehavior::unhandled:
      throw MissingHandlerError(method, kMethodChannel);
    case MethodBehavior::answerNull:
      return Json();
    case MethodBehavior::engineError: {
      const auto error = methodErrors_.value(
          method,
          {QStringLiteral("engine_error"), QStringLiteral("The VPN engine reported an error.")});
      throw PlatformError(error.first, error.second);
    }
  }
  if (method == u"initialize") {
    log(common::kInfo, QStringLiteral("VPN engine ready."));
    return Json();
  }
  if (method == u"getCapabilities") {
    Json capabilities = Json::object();
    capabilities["supportsLifecycle"] = true;
    capabilities["supportsTrafficStats"] = false;
    capabilities["supportsSplitTunnel"] = false;
    return capabilities;
  }
  if (method == u"requestVpnPermission") {
    if (!permissionGranted_) log(common::kWarn, QStringLiteral("VPN permission refused."));
    // The bool goes back to the caller as a JSON bool.
    return permissionGranted_;
  }
  if (method == u"connect") return connect(arguments);
  if (method == u"disconnect") return disconnect();
  if (method == u"restartTunnel") return restartTunnel();
  if (method == u"getConnectionSnapshot") return snapshot();
  if (method == u"setKillSwitch") return setKillSwitch(arguments);
  // Reads the file on disk on each call, so it reflects changes made outside the engine.
  if (method == u"getLaunchAtStartup") return autostartEntryExists();
  if (method == u"setLaunchAtStartup") return setLaunchAtStartup(arguments);
  if (method == u"generateWireGuardKeyPair") return generateWireGuardKeyPair();
  throw MissingHandlerError(method, kMethodChannel);
}

Json SimulatedVpnEngine::connect(const Json& arguments) {
  // This also rejects non-map arguments, so the find on the next line runs on a map. An absent key
  // keeps the previous kill-switch setting.
  const auto killSwitch = boolArgument(arguments, "killSwitch", QStringLiteral("connect"));
  const auto profileMap = arguments.find("profile");
  if (profileMap == arguments.end() || !profileMap->is_object()) {
    invalidArguments(QStringLiteral("connect needs \"profile\" as a map."));
  }
  std::optional<VpnProfile> profile;
  try {
    // Only TypeError from the profile becomes invalid_arguments; other errors propagate as they
    // are.
    profile.emplace(VpnProfile::fromMap(*profileMap));
  } catch (const TypeError& e) {
    invalidArguments(QStringLiteral("connect got an unreadable profile: %1").arg(e.message()));
  }

  // An empty queue yields a default script, which succeeds. Scripts are taken only after the
  // arguments pass, so an invalid call leaves the script for the next connect.
  ConnectScript script;
  if (!connectScripts_.empty()) {
    script = connectScripts_.front();
    connectScripts_.pop_front();
  }
  if (script.kind == ConnectScript::reject) {
    log(common::kError, QStringLiteral("Connect refused: %1").arg(script.message));
    // Thrown before any state changes, so stage, profile and kill switch stay as they were.
    throw PlatformError(script.code, script.message);
  }

  if (killSwitch) killSwitch_ = *killSwitch;
  // Drops the pending step of any earlier attempt and bumps stepNumber_, so a handshake still in
  // flight discards its result.
  cancelStep();
  closeHandshake();  // a tunnel this connect replaces
  profile_ = std::move(profile);
  attempt_ = script.kind;
  // Kept separately from attempt_ so finishConnecting can consume it once.
  attemptFailure_ = script.kind == ConnectScript::failInConnecting
                        ? std::optional<QString>(script.message)
                        : std::nullopt;
  rebuildFailure_.reset();
  configChecked_ = false;
  waitingForNetwork_ = false;
  lastError_.reset();
  connectedAt_.reset();
  // Log the profile by id and protocol only: its configuration holds keys and passwords.
  log(common::kInfo, QStringLiteral("Preparing tunnel for profile %1 (%2), kill switch %3.")
                         .arg(profile_->id(), label(profile_->protocol()),
                              killSwitch_ ? QStringLiteral("on") : QStringLiteral("off")));
  // The step is scheduled before the stage is reported, following setStage's rule of going last.
  schedule(delays_.preparing, &SimulatedVpnEngine::finishPreparing);
  setStage(VpnConnectionStage::preparing);
  return Json();
}

void SimulatedVpnEngine::finishPreparing() {
  try {
    // The parsed result serves only as a check and for its protocol label; the tunnel keeps using
    // the profile's raw config.
    const ParsedVpnConfig parsed = VpnConfigParser().parse(profile_->rawConfig());
    log(common::kInfo, QStringLiteral("Configuration checked: %1.").arg(label(parsed.protocol())));
  } catch (const Error& e) {
    // The parser's messages name what is missing, never the configuration's contents.
    failAttempt(e.message());
    return;
  }
  configChecked_ = true;
  // A stalled attempt schedules nothing, so connecting lasts until disconnect or another connect.
  if (attempt_ == ConnectScript::stall) {
    log(common::kInfo, QStringLiteral("Waiting for the server to answer the handshake."));
  } else {
    schedule(delays_.connecting, &SimulatedVpnEngine::finishConnecting);
  }
  setStage(VpnConnectionStage::connecting);
}

void SimulatedVpnEngine::finishConnecting() {
  if (attemptFailure_) {
    // exchange clears the scripted failure as it is used, so it applies to this attempt only.
    failAttempt(*std::exchange(attemptFailure_, std::nullopt));
    return;
  }
  if (!networkPath_.isReachable) {
    failAttempt(kUnreachable);
    return;
  }
  reportConnected(false);
}

void SimulatedVpnEngine::finishReconnecting() {
  if (rebuildFailure_) {
    // Consumed the same way: one scripted drop ends in one error.
    failAttempt(*std::exchange(rebuildFailure_, std::nullopt));
    return;
  }
  if (!networkPath_.isReachable) {
    // Rebuilt once the path is back (setNetworkPath).
    waitingForNetwork_ = true;
    log(common::kInfo, QStringLiteral("Waiting for the network to rebuild the tunnel."));
    return;
  }
  // The reason is cleared only on a successful rebuild, so reconnecting snapshots keep explaining
  // the drop.
  lastError_.reset();
  reportConnected(true);
}

void SimulatedVpnEngine::reportConnected(bool rebuilt) {
  // The configuration is consulted only when a transport exists; without one the tunnel connects
  // with no handshake.
  const auto target = handshakes_ ? handshakeTarget(profile_->rawConfig()) : std::nullopt;
  if (target) {
    // Connected follows once the node answered or the time is up, so the node knows the tunnel
    // before anyone asks it.
    cancelStep();
    const QString endpoint = target->host + u':' + QString::number(target->port);
    platform::fireAndForget(
        handshakeThenConnect(this, alive_, stepNumber_, handshakeUrl(*target), endpoint, rebuilt),
        logSink_, QStringLiteral("Handshake"));
    return;
  }
  if (handshakes_) {
    // A transport exists but the configuration offers no target, so connected follows at once.
    log(common::kWarn,
        QStringLiteral("No handshake: the configuration names no endpoint or nothing to prove."));
  }
  announceConnected(rebuilt);
}

void SimulatedVpnEngine::announceConnected(bool rebuilt) {
  // The time comes from the injected clock, as epoch milliseconds for the snapshot's
  // connectedAtEpochMillis.
  connectedAt_ = clock_.now().toMSecsSinceEpoch();
  log(common::kInfo, (rebuilt ? QStringLiteral("Tunnel rebuilt for profile %1.")
                              : QStringLiteral("Tunnel up for profile %1."))
                         .arg(profile_->id()));
  setStage(VpnConnectionStage::connected);
}

QCoro::Task<> SimulatedVpnEngine::handshakeThenConnect(SimulatedVpnEngine* engine,
                                                       std::shared_ptr<bool> alive,
                                                       std::uint64_t step, QUrl url,
                                                       QString endpoint, bool rebuilt) {
  const platform::HttpRequest request = handshakeRequest(url);
  std::optional<QString> failure;
  try {
    // The request is started before the wait, which withTimeout cuts off after kHandshakeLimit.
    auto exchange = engine->handshakes_->send(request);
    const platform::HttpResponse response =
        co_await platform::withTimeout(engine->timers_, std::move(exchange), kHandshakeLimit,
                                       QStringLiteral("handshake with ") + endpoint);
    // Only a 2xx status is accepted; a 404, for example, becomes the failure text "HTTP 404".
    if (response.statusCode < 200 || response.statusCode > 299) {
      failure = QStringLiteral("HTTP %1").arg(response.statusCode);
    }
  } catch (const std::exception& e) {
    // Any std::exception, a timeout included, becomes the failure text.
    failure = QString::fromUtf8(e.what());
  }
  // Checked after the wait, because the engine may have been destroyed or the step replaced while
  // the exchange ran.
  if (!*alive || engine->stepNumber_ != step) co_return;  // disconnected or replaced meanwhile
  if (failure) {
    engine->log(common::kWarn,
                QStringLiteral("Handshake with %1 failed: %2").arg(endpoint, *failure));
    // A failed handshake still leads to connected, but with nothing accepted no close is sent
    // later.
    engine->acceptedHandshake_.reset();
  } else {
    engine->log(common::kInfo, QStringLiteral("Handshake with %1 done.").arg(endpoint));
    engine->acceptedHandshake_ = url;
  }
  engine->announceConnected(rebuilt);
}

void SimulatedVpnEngine::closeHandshake() {
  // Nothing to close without an accepted handshake or a transport.
  if (!acceptedHandshake_ || !handshakes_) return;
  // Nobody waits for it: a node that is gone cannot be told.
  platform::fireAndForget(
      sendHandshakeClose(handshakes_, &timers_, *std::exchange(acceptedHandshake_, std::nullopt)),
      [](std::exception_ptr) {});
}

// Two guards: cancel stops the timer step, and the counter makes handshake coroutines started
// under an older number drop their results.
void SimulatedVpnEngine::cancelStep() {
  step_.cancel();
  ++stepNumber_;
}

void SimulatedVpnEngine::finishDisconnecting() {
  if (acceptedHandshake_ && handshakes_) {
    // Down once the node knows it: a device that asks the backend who it is right after the
    // report must not still be seen behind the node.
    cancelStep();
    platform::fireAndForget(closeThenReportDown(this, alive_, stepNumber_,
                                                *std::exchange(acceptedHandshake_, std::nullopt)),
                            logSink_, QStringLiteral("Handshake close"));
    return;
  }
  reportDown();
}

QCoro::Task<> SimulatedVpnEngine::closeThenReportDown(SimulatedVpnEngine* engine,
                                                      std::shared_ptr<bool> alive,
                                                      std::uint64_t step, QUrl url) {
  try {
    // Waits for the answer or kHandshakeLimit, so disconnected is reported only after the node was
    // told or the time ran out.
    co_await sendHandshakeClose(engine->handshakes_, &engine->timers_, std::move(url));
  } catch (const std::exception&) {
    // A node that is gone cannot be told; the tunnel is down all the same.
  }
  if (!*alive || engine->stepNumber_ != step) co_return;  // replaced by a new connect meanwhile
  engine->reportDown();
}

void SimulatedVpnEngine::reportDown() {
  // Clears the profile and configChecked_, so restartTunnel answers false until the next connect.
  profile_.reset();
  configChecked_ = false;
  lastError_.reset();
  connectedAt_.reset();
  log(common::kInfo, QStringLiteral("Tunnel down."));
  setStage(VpnConnectionStage::disconnected);
}

void SimulatedVpnEngine::failAttempt(const QString& lastError) {
  // The profile and configChecked_ stay, so an error after a passed configuration check can still
  // be restarted.
  cancelStep();
  closeHandshake();
  waitingForNetwork_ = false;
  connectedAt_.reset();
  lastError_ = lastError;
  log(common::kError, QStringLiteral("Tunnel failed: %1").arg(lastError));
  setStage(VpnConnectionStage::error);
}

void SimulatedVpnEngine::beginReconnecting(const std::optional<QString>& reason) {
  // The profile and any accepted handshake stay; a successful rebuild handshakes again and
  // replaces acceptedHandshake_.
  cancelStep();
  waitingForNetwork_ = false;
  connectedAt_.reset();
  lastError_ = reason;
}

Json SimulatedVpnEngine::disconnect() {
  // Repeated disconnects answer null and change nothing.
  if (stage_ == VpnConnectionStage::disconnected || stage_ == VpnConnectionStage::disconnecting) {
    return Json();
  }
  cancelStep();
  // Scripted failures are dropped, so they cannot fire after the tunnel goes down.
  attemptFailure_.reset();
  rebuildFailure_.reset();
  waitingForNetwork_ = false;
  if (stage_ == VpnConnectionStage::error) {
    // No tunnel is left to take down.
    finishDisconnecting();
    return Json();
  }
  connectedAt_.reset();
  log(common::kInfo, QStringLiteral("Disconnecting."));
  // From preparing, connecting, connected or reconnecting, the pending step is replaced by the
  // disconnect step.
  schedule(delays_.disconnecting, &SimulatedVpnEngine::finishDisconnecting);
  setStage(VpnConnectionStage::disconnecting);
  return Json();
}

Json SimulatedVpnEngine::restartTunnel() {
  // Only a tunnel whose configuration passed the check can be rebuilt.
  const bool canRestart =
      profile_ && configChecked_ && (hasTunnel(stage_) || stage_ == VpnConnectionStage::error);
  if (!canRestart) {
    log(common::kWarn, QStringLiteral("No tunnel to restart."));
    return false;
  }
  // The scripted false answer changes no state.
  if (!restartResult_) {
    log(common::kWarn, QStringLiteral("The tunnel could not be restarted."));
    return false;
  }
  log(common::kInfo, QStringLiteral("Restarting the tunnel."));
  attemptFailure_.reset();
  rebuildFailure_.reset();
  // A null reason clears lastError for the rebuild.
  beginReconnecting(std::nullopt);
  schedule(delays_.reconnecting, &SimulatedVpnEngine::finishReconnecting);
  setStage(VpnConnectionStage::reconnecting);
  return true;
}

Json SimulatedVpnEngine::setKillSwitch(const Json& arguments) {
  const auto enabled = boolArgument(arguments, "killSwitch", QStringLiteral("setKillSwitch"));
  // Unlike connect, an absent value is rejected here.
  if (!enabled) invalidArguments(QStringLiteral("setKillSwitch needs \"killSwitch\" as a bool."));
  killSwitch_ = *enabled;
  log(common::kInfo,
      killSwitch_ ? QStringLiteral("Kill switch on.") : QStringLiteral("Kill switch off."));
  return Json();
}

Json SimulatedVpnEngine::setLaunchAtStartup(const Json& arguments) {
  const auto enabled = boolArgument(arguments, "enabled", QStringLiteral("setLaunchAtStartup"));
  if (!enabled) invalidArguments(QStringLiteral("setLaunchAtStartup needs \"enabled\" as a bool."));
  if (*enabled) {
    // The path of the running executable; a PlatformError from writing the entry reaches the
    // caller unchanged, and nothing is logged.
    writeAutostartEntry(QCoreApplication::applicationFilePath());
    log(common::kInfo, QStringLiteral("Launch at startup on: %1").arg(autostartEntryPath()));
  } else {
    removeAutostartEntry();
    log(common::kInfo, QStringLiteral("Launch at startup off."));
  }
  return Json();
}

Json SimulatedVpnEngine::generateWireGuardKeyPair() {
  const WireGuardKeys keys = generateWireGuardKeys();
  // Only the fact is logged; the keys go back solely in the answer.
  log(common::kInfo, QStringLiteral("Generated a WireGuard key pair."));
  Json pair = Json::object();
  pair["privateKey"] = keys.privateKey;
  pair["publicKey"] = keys.publicKey;
  return pair;
}

// --- Reports

// Always the last thing a step does: a listener may answer the snapshot at once with a call of
// its own (connect, disconnect, restartTunnel), and nothing may undo that call afterwards.
void SimulatedVpnEngine::setStage(VpnConnectionStage stage) {
  stage_ = stage;
  // A snapshot goes out on every call, even when the stage is unchanged.
  if (snapshotSink_) snapshotSink_->success(snapshot());
}

void SimulatedVpnEngine::schedule(std::chrono::milliseconds delay,
                                  void (SimulatedVpnEngine::*step)()) {
  // One pending step at a time: scheduling replaces the previous one and bumps stepNumber_.
  cancelStep();
  // The timer captures this, which is why the destructor cancels the step first.
  step_ = timers_.singleShot(delay, [this, step] { (this->*step)(); });
}

void SimulatedVpnEngine::pushNetworkPath() const {
  if (!networkPathSink_) return;
  Json event = Json::object();
  event["status"] = networkPath_.status;
  event["isReachable"] = networkPath_.isReachable;
  event["interfaceType"] = networkPath_.interfaceType;
  event["isExpensive"] = networkPath_.isExpensive;
  event["isConstrained"] = networkPath_.isConstrained;
  // Stamped when sent, so the same path reported twice carries two timestamps.
  event["timestampEpochMillis"] = clock_.now().toMSecsSinceEpoch();
  networkPathSink_->success(event);
}

void SimulatedVpnEngine::log(const QString& level, const QString& message) const {
  // Every line goes to the injected sink, and also to the log channel when a listener is
  // subscribed.
  common::log(logSink_, level, message);
  if (!logEventSink_) return;
  Json event = Json::object();
  event["level"] = level;
  event["message"] = message;
  event["timestamp"] = clock_.now().toMSecsSinceEpoch();
  logEventSink_->success(event);
}

}  // namespace host
