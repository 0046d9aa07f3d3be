// Reports the life of a backend-issued connection as connection-session events (connected, a
// heartbeat every 60 s, disconnected, connection_failed, network_lost, network_restored and
// public_ip_verified) and looks up the visitor address the backend sees. Events are telemetry:
// sent only when the user allows it and only for an issued profile with an id; sending never
// blocks or fails the connection logic. The controller holds one; it reads the controller's
// state through `Reads` and asks for every change of it through `Reports`.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/api/marlune_api_identity.h"
#include "common/json_fwd.h"
#include "common/log_sink.h"
#include "platform/async.h"
#include "platform/clock.h"

class ControlPlaneService;
class IssuedProfile;

namespace home {

class SessionEvents {
 public:
  static constexpr std::chrono::seconds kHeartbeatInterval{60};
  // An event is tried this often, with these waits after the first and the second failure.
  static constexpr int kDeliveryAttempts = 3;
  static constexpr std::chrono::seconds kFirstRetryWait{2};
  static constexpr std::chrono::seconds kSecondRetryWait{5};

  // What it reads of the controller, each at the moment it is needed.
  struct Reads {
    std::function<bool()> mounted;
    std::function<bool()> telemetryEnabled;
    // The current connection's issued profile, or null; read at once, never kept.
    std::function<const IssuedProfile*()> activeIssuedProfile;
    std::function<std::optional<QString>()> connectedReportedProfileId;
    std::function<std::optional<QString>()> publicIpVerifiedReportedProfileId;
    // The state is connected and its connection time is set.
    std::function<bool()> connectedWithConnectedAt;
    std::function<std::int64_t()> sessionSeconds;
    // Null while there is none.
    std::function<ControlPlaneService*()> service;
  };
  // What it asks the controller to change; each is one state update.
  struct Reports {
    std::function<void(const QString& profileId)> connectedReported;
    std::function<void(const QString& profileId)> publicIpVerifiedReported;
    std::function<void()> dropActiveIssuedProfile;
    // The diagnostics log: level ("debug", "warn"), message.
    LogSink log;
  };

  SessionEvents(Reads reads, Reports reports, platform::Timers& timers);
  // Stops the heartbeat; events in flight end at their next wait without touching anything.
  ~SessionEvents();
  SessionEvents(const SessionEvents&) = delete;
  SessionEvents& operator=(const SessionEvents&) = delete;

  // Connected once per issued-profile id; starts the heartbeat.
  void reportConnectedIfNeeded();
  // The tunnel went down while it was wanted; drops the issued profile (also with telemetry off).
  void reportDisconnectedIfNeeded();
  // An attempt or the tunnel failed; drops the issued profile (also with telemetry off).
  void reportConnectionFailed(const QString& reason);
  // Entering reconnecting; only for an established session. The issued profile stays.
  void reportNetworkInterrupted(const QString& reason);
  // Back to connected after a reconnect of an established session; resumes the heartbeat.
  void reportNetworkRestored();
  // public_ip_verified once per issued-profile id, with `metadata`.
  void reportPublicIpVerified(const IssuedProfile& profile, Json metadata);

  void startHeartbeat();
  void reportHeartbeat();
  void stopHeartbeat();
  bool heartbeatRunning() const { return heartbeat_.isActive(); }

  bool activeIssuedProfileHasEstablishedSession() const;

  // The visitor address the backend sees, asking with the issued profile's identity; reports
  // public_ip_verified when the backend says the caller is behind the VPN. None without a
  // service or an answer.
  QCoro::Task<std::optional<QString>> lookupBackendVisitorIp();

  // Starts `sendConnectionEvent` and returns at once; without `metadata` it sends an empty
  // object.
  void sendConnectionEventSafely(MarluneApiIdentity identity, QString profileId, QString eventType,
                                 std::optional<std::int64_t> durationSeconds = std::nullopt,
                                 std::optional<QString> failureReason = std::nullopt);
  void sendConnectionEventSafely(MarluneApiIdentity identity, QString profileId, QString eventType,
                                 std::optional<std::int64_t> durationSeconds,
                                 std::optional<QString> failureReason, Json metadata);
  // Up to three tries, logged; never raises.
  QCoro::Task<> sendConnectionEvent(MarluneApiIdentity identity, QString profileId,
                                    QString eventType, std::optional<std::int64_t> durationSeconds,
                                    std::optional<QString> failureReason, Json metadata);

 private:
  // The issued profile when telemetry is on and its id is not empty.
  const IssuedProfile* reportableProfile() const;
  // The issued profile when its id is not empty.
  const IssuedProfile* profileWithId() const;
  // The last event of an issued profile (disconnected, connection_failed); the profile is
  // dropped even with telemetry off.
  void endIssuedProfile(const QString& eventType, std::optional<std::int64_t> durationSeconds,
                        std::optional<QString> failureReason);
  void send(const IssuedProfile& profile, const QString& eventType,
            std::optional<std::int64_t> durationSeconds = std::nullopt,
            std::optional<QString> failureReason = std::nullopt);
  void send(const IssuedProfile& profile, const QString& eventType,
            std::optional<std::int64_t> durationSeconds, std::optional<QString> failureReason,
            Json metadata);
  void log(const QString& level, const QString& message) const;

  Reads reads_;
  Reports reports_;
  platform::Timers& timers_;
  platform::TimerHandle heartbeat_;
  platform::LifetimeToken lifetime_;
};

}  // namespace home
