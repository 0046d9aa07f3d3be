// The bridge's calls on the "vpn_platform" channel, the failures each one tolerates, and the
// three event streams read into records.
#include "vpn_platform/method_channel_vpn_platform.h"

#include <optional>

#include "common/errors.h"
#include "common/json.h"
#include "vpn_platform/channel_names.h"

namespace {

using vpn_platform::kLogChannelName;
using vpn_platform::kMethodChannelName;
using vpn_platform::kNetworkPathChannelName;
using vpn_platform::kSnapshotChannelName;

// Raised by connect when no native handler answers the call.
const QString kConnectUnavailable =
    QStringLiteral("Native VPN bridge is not implemented yet for this platform.");
const QString kKeyGenerationUnavailable =
    QStringLiteral("WireGuard key generation is unavailable.");
const QString kKeyGenerationEmpty = QStringLiteral("WireGuard key generation returned empty keys.");

// The calls below are free coroutines holding a copy of the channel, so a call in flight never
// reaches back into the bridge object.

// The engine's answer, or nothing when no native handler implements the method. Every other
// failure reaches the caller unchanged.
QCoro::Task<std::optional<Json>> invokeTolerant(channels::MethodChannel channel, QString method,
                                                Json arguments) {
  // Stays empty only when MissingHandlerError is caught. A handler that answers null still fills
  // it with a null Json, which callers treat differently from no handler.
  std::optional<Json> answer;
  try {
    answer = co_await channel.invokeMethod(method, arguments);
  } catch (const MissingHandlerError&) {
  }
  co_return answer;
}

// A bool answer; a missing handler or null gives false.
QCoro::Task<bool> queryBool(channels::MethodChannel channel, QString method) {
  // A present answer that is neither null nor a bool raises TypeError naming the method.
  const std::optional<Json> answer = co_await invokeTolerant(channel, method, Json());
  if (!answer || answer->is_null()) co_return false;
  if (!answer->is_boolean()) {
    throw TypeError(QStringLiteral("The engine's answer to \"%1\" must be a bool.").arg(method));
  }
  co_return answer->get<bool>();
}

// A map answer, or nothing for a missing handler or null.
QCoro::Task<std::optional<Json>> queryMap(channels::MethodChannel channel, QString method) {
  std::optional<Json> answer = co_await invokeTolerant(channel, method, Json());
  if (!answer || answer->is_null()) co_return std::nullopt;
  if (!answer->is_object()) {
    throw TypeError(QStringLiteral("The engine's answer to \"%1\" must be a map.").arg(method));
  }
  co_return answer;
}

// A call that only informs the engine: a missing handler is silent, the answer is not used.
QCoro::Task<> inform(channels::MethodChannel channel, QString method, Json arguments) {
  // The answer is discarded, but any failure other than a missing handler still reaches the
  // caller.
  co_await invokeTolerant(channel, method, std::move(arguments));
}

QCoro::Task<PlatformCapabilities> capabilities(channels::MethodChannel channel) {
  const std::optional<Json> answer = co_await queryMap(channel, QStringLiteral("getCapabilities"));
  // With no handler, or a null answer, the platform reports no capabilities instead of failing.
  if (!answer) co_return PlatformCapabilities::none();
  co_return PlatformCapabilities::fromMap(*answer);
}

QCoro::Task<VpnConnectionSnapshot> snapshot(channels::MethodChannel channel) {
  const std::optional<Json> answer =
      co_await queryMap(channel, QStringLiteral("getConnectionSnapshot"));
  // Missing handler or null reads as disconnected; a map with a malformed id or error still raises
  // TypeError from fromMap.
  if (!answer) co_return VpnConnectionSnapshot::disconnectedSnapshot();
  co_return VpnConnectionSnapshot::fromMap(*answer);
}

// Only a missing handler becomes UnsupportedError; any answer, even null, counts as a started
// tunnel.
QCoro::Task<> startTunnel(channels::MethodChannel channel, Json arguments) {
  const std::optional<Json> answer =
      co_await invokeTolerant(channel, QStringLiteral("connect"), std::move(arguments));
  if (!answer) throw UnsupportedError(kConnectUnavailable);
}

QCoro::Task<WireGuardKeyPair> keyPair(channels::MethodChannel channel) {
  // Without a handler the channel's own missing-implementation error reaches the caller.
  const Json answer = co_await channel.invokeMethod(QStringLiteral("generateWireGuardKeyPair"));
  // A null answer means the engine cannot generate keys; a map whose private or public key is
  // empty is rejected as well.
  if (answer.is_null()) throw UnsupportedError(kKeyGenerationUnavailable);
  if (!answer.is_object()) {
    throw TypeError(
        QStringLiteral("The engine's answer to \"generateWireGuardKeyPair\" must be a map."));
  }
  WireGuardKeyPair pair = WireGuardKeyPair::fromMap(answer);
  if (pair.privateKey().isEmpty() || pair.publicKey().isEmpty()) {
    throw UnsupportedError(kKeyGenerationEmpty);
  }
  co_return pair;
}

// Passes a map through unchanged; anything else raises TypeError worded for the stream, such as "A
// log event must be a map."
const Json& eventMap(const Json& event, const char* what) {
  if (!event.is_object()) throw TypeError(QStringLiteral("A %1 event must be a map.").arg(what));
  return event;
}

}  // namespace

// Keeps a pointer to the clock, which must outlive this object and every log stream it hands out,
// since watchLogs captures that pointer.
MethodChannelVpnPlatform::MethodChannelVpnPlatform(channels::ChannelRegistry& registry,
                                                   const platform::Clock& clock)
    : methodChannel_(registry, kMethodChannelName),
      snapshotChannel_(registry, kSnapshotChannelName),
      logChannel_(registry, kLogChannelName),
      networkPathChannel_(registry, kNetworkPathChannelName),
      clock_(&clock) {}

// Each public call passes its channel by value to a free coroutine, so the object only builds the
// call and returns the task.
QCoro::Task<> MethodChannelVpnPlatform::initialize() {
  return inform(methodChannel_, QStringLiteral("initialize"), Json());
}

QCoro::Task<PlatformCapabilities> MethodChannelVpnPlatform::getCapabilities() {
  return capabilities(methodChannel_);
}

QCoro::Task<bool> MethodChannelVpnPlatform::requestVpnPermission() {
  return queryBool(methodChannel_, QStringLiteral("requestVpnPermission"));
}

// Sends {"profile": profile map, "killSwitch": bool}, the argument shape that the engine's connect
// handler receives.
QCoro::Task<> MethodChannelVpnPlatform::connect(VpnProfile profile, bool killSwitch) {
  Json arguments = Json::object();
  arguments["profile"] = profile.toMap();
  arguments["killSwitch"] = killSwitch;
  return startTunnel(methodChannel_, std::move(arguments));
}

QCoro::Task<> MethodChannelVpnPlatform::disconnect() {
  return inform(methodChannel_, QStringLiteral("disconnect"), Json());
}

// False when the engine has no restartTunnel handler or answers null.
QCoro::Task<bool> MethodChannelVpnPlatform::restartTunnel() {
  return queryBool(methodChannel_, QStringLiteral("restartTunnel"));
}

QCoro::Task<VpnConnectionSnapshot> MethodChannelVpnPlatform::getConnectionSnapshot() {
  return snapshot(methodChannel_);
}

QCoro::Task<> MethodChannelVpnPlatform::setKillSwitch(bool killSwitch) {
  Json arguments = Json::object();
  arguments["killSwitch"] = killSwitch;
  return inform(methodChannel_, QStringLiteral("setKillSwitch"), std::move(arguments));
}

QCoro::Task<bool> MethodChannelVpnPlatform::getLaunchAtStartup() {
  return queryBool(methodChannel_, QStringLiteral("getLaunchAtStartup"));
}

QCoro::Task<> MethodChannelVpnPlatform::setLaunchAtStartup(bool enabled) {
  Json arguments = Json::object();
  arguments["enabled"] = enabled;
  return inform(methodChannel_, QStringLiteral("setLaunchAtStartup"), std::move(arguments));
}

QCoro::Task<WireGuardKeyPair> MethodChannelVpnPlatform::generateWireGuardKeyPair() {
  return keyPair(methodChannel_);
}

// Each event is read independently; a non-map event or a malformed field raises TypeError inside
// the map step.
channels::EventStream<VpnConnectionSnapshot> MethodChannelVpnPlatform::watchConnectionSnapshots() {
  return snapshotChannel_.receiveBroadcastStream().map([](const Json& event) {
    return VpnConnectionSnapshot::fromMap(eventMap(event, "snapshot"));
  });
}

channels::EventStream<VpnLogEntry> MethodChannelVpnPlatform::watchLogs() {
  // The pointer is captured rather than this, and now() is read as each log event arrives, so
  // every entry receives its own current time.
  return logChannel_.receiveBroadcastStream().map([clock = clock_](const Json& event) {
    return VpnLogEntry::fromMap(eventMap(event, "log"), clock->now());
  });
}

channels::EventStream<VpnNetworkPathSnapshot> MethodChannelVpnPlatform::watchNetworkPath() {
  return networkPathChannel_.receiveBroadcastStream().map([](const Json& event) {
    return VpnNetworkPathSnapshot::fromMap(eventMap(event, "network path"));
  });
}
