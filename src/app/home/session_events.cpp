// Connection-session events and the backend visitor lookup. Each event is its own task on the
// event loop; retries of one never delay another, and a dropped event is not queued.
#include "app/home/session_events.h"

#include "app/api/control_plane/service.h"
#include "app/api/control_plane/types.h"
#include "app/api/control_plane/visitor_status.h"
#include "common/json.h"

namespace home {

namespace {

const QString kConnected = QStringLiteral("connected");
const QString kHeartbeat = QStringLiteral("heartbeat");
const QString kDisconnected = QStringLiteral("disconnected");
const QString kConnectionFailed = QStringLiteral("connection_failed");
const QString kNetworkLost = QStringLiteral("network_lost");
const QString kNetworkRestored = QStringLiteral("network_restored");
const QString kPublicIpVerified = QStringLiteral("public_ip_verified");

// Metadata shared by network_lost and network_restored, so both ends of a reconnect carry the
// client state the backend sees.
Json waitingForNetwork() { return Json{{"client_state", "waiting_for_network"}}; }

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

}  // namespace

SessionEvents::SessionEvents(Reads reads, Reports reports, platform::Timers& timers)
    : reads_(std::move(reads)), reports_(std::move(reports)), timers_(timers) {}

SessionEvents::~SessionEvents() { heartbeat_.cancel(); }

// Every event path goes through this filter, because an event is addressed by the issued profile's
// id and an empty id would leave nothing to address.
const IssuedProfile* SessionEvents::profileWithId() const {
  const IssuedProfile* profile = reads_.activeIssuedProfile();
  return profile && !profile->profileId().isEmpty() ? profile : nullptr;
}

// The telemetry switch is checked first: with it off, no profile is returned even when one with an
// id exists.
const IssuedProfile* SessionEvents::reportableProfile() const {
  return reads_.telemetryEnabled() ? profileWithId() : nullptr;
}

void SessionEvents::send(const IssuedProfile& profile, const QString& eventType,
                         std::optional<std::int64_t> durationSeconds,
                         std::optional<QString> failureReason) {
  send(profile, eventType, durationSeconds, std::move(failureReason), Json::object());
}

void SessionEvents::send(const IssuedProfile& profile, const QString& eventType,
                         std::optional<std::int64_t> durationSeconds,
                         std::optional<QString> failureReason, Json metadata) {
  sendConnectionEventSafely(profile.identity(), profile.profileId(), eventType, durationSeconds,
                            std::move(failureReason), std::move(metadata));
}

void SessionEvents::log(const QString& level, const QString& message) const {
  common::log(reports_.log, level, message);
}

void SessionEvents::reportConnectedIfNeeded() {
  const IssuedProfile* profile = reportableProfile();
  // Connected is sent once per id. The recorded id is compared with the current one, so a second
  // call in the same session does nothing.
  if (!profile || reads_.connectedReportedProfileId() == profile->profileId()) return;
  // A copy, since the state update on the next line may replace what the pointer refers to.
  const IssuedProfile reported = *profile;
  // Recorded before the send, so a repeat call while the event is still in flight is already a
  // no-op.
  reports_.connectedReported(reported.profileId());
  startHeartbeat();
  send(reported, kConnected);
}

void SessionEvents::reportDisconnectedIfNeeded() {
  endIssuedProfile(kDisconnected, reads_.sessionSeconds(), std::nullopt);
}

void SessionEvents::reportConnectionFailed(const QString& reason) {
  endIssuedProfile(kConnectionFailed, std::nullopt, reason);
}

void SessionEvents::endIssuedProfile(const QString& eventType,
                                     std::optional<std::int64_t> durationSeconds,
                                     std::optional<QString> failureReason) {
  // With telemetry off the profile is still dropped, but nothing is sent and the heartbeat is not
  // touched here.
  if (!reads_.telemetryEnabled()) {
    reports_.dropActiveIssuedProfile();
    return;
  }
  const IssuedProfile* profile = profileWithId();
  // With telemetry on but no id, the profile is not dropped.
  if (!profile) return;
  // The heartbeat stops before the final event, so no heartbeat follows a disconnected or
  // connection_failed.
  stopHeartbeat();
  send(*profile, eventType, durationSeconds, std::move(failureReason));
  // Dropped only after `send`, which has already taken the identity and id by value into its own
  // task.
  reports_.dropActiveIssuedProfile();
}

void SessionEvents::reportNetworkInterrupted(const QString& reason) {
  // The issued profile is not dropped here, so reportNetworkRestored can resume under the same id.
  if (!reads_.telemetryEnabled() || !activeIssuedProfileHasEstablishedSession()) return;
  const IssuedProfile* profile = profileWithId();
  if (!profile) return;
  stopHeartbeat();
  send(*profile, kNetworkLost, reads_.sessionSeconds(), reason, waitingForNetwork());
}

void SessionEvents::reportNetworkRestored() {
  const IssuedProfile* profile = reportableProfile();
  if (!profile) return;
  // No established-session check here, unlike network_lost; only telemetry and a non-empty id are
  // required.
  send(*profile, kNetworkRestored, reads_.sessionSeconds(), std::nullopt, waitingForNetwork());
  // network_lost stopped the heartbeat, and connected is not sent twice for one id: the
  // restored session resumes its heartbeat here.
  startHeartbeat();
}

void SessionEvents::reportPublicIpVerified(const IssuedProfile& profile, Json metadata) {
  // An event needs the id that names its connection (the path would otherwise be empty).
  if (!reads_.telemetryEnabled() || profile.profileId().isEmpty()) return;
  // Sent once per id, and the id is recorded before sending, in the same way as connected.
  if (reads_.publicIpVerifiedReportedProfileId() == profile.profileId()) return;
  const IssuedProfile reported = profile;
  reports_.publicIpVerifiedReported(reported.profileId());
  send(reported, kPublicIpVerified, std::nullopt, std::nullopt, std::move(metadata));
}

void SessionEvents::startHeartbeat() {
  // With telemetry off no timer is started.
  if (!reads_.telemetryEnabled()) return;
  // Any running heartbeat is cancelled first so that two timers never tick at once, for example
  // when network_restored restarts it.
  heartbeat_.cancel();
  heartbeat_ = timers_.periodic(kHeartbeatInterval, [this] { reportHeartbeat(); });
}

void SessionEvents::reportHeartbeat() {
  const IssuedProfile* profile = reportableProfile();
  // When telemetry was turned off or the profile was dropped mid-session, the heartbeat stops
  // itself at its next tick.
  if (!profile) {
    stopHeartbeat();
    return;
  }
  send(*profile, kHeartbeat, reads_.sessionSeconds());
}

void SessionEvents::stopHeartbeat() {
  heartbeat_.cancel();
  // Replaced by an empty handle after the cancel.
  heartbeat_ = {};
}

// Established means connected or public_ip_verified was already recorded for this id, or the state
// itself is connected with a connection time. Example: with id "p1" and a recorded connected id of
// "p1", the result is true. With both recorded ids "p0" and the state not connected, it is false.
bool SessionEvents::activeIssuedProfileHasEstablishedSession() const {
  const IssuedProfile* profile = profileWithId();
  if (!profile) return false;
  const QString& id = profile->profileId();
  if (reads_.connectedReportedProfileId() == id ||
      reads_.publicIpVerifiedReportedProfileId() == id) {
    return true;
  }
  return reads_.connectedWithConnectedAt();
}

QCoro::Task<std::optional<QString>> SessionEvents::lookupBackendVisitorIp() {
  // Ties the awaits below to `lifetime_`, so after destruction the task ends at its next await.
  const platform::OperationScope scope(lifetime_);
  ControlPlaneService* service = reads_.service();
  if (!service) co_return std::nullopt;
  // The identity and id are taken before the await. Without an active profile the lookup asks with
  // no identity, and `askedFor` stays empty.
  std::optional<MarluneApiIdentity> identity;
  std::optional<QString> askedFor;
  if (const IssuedProfile* profile = reads_.activeIssuedProfile()) {
    identity = profile->identity();
    askedFor = profile->profileId();
  }
  const std::optional<Json> answer = co_await scope(service->verifyVisitor(identity));
  if (!answer) co_return std::nullopt;
  const VisitorNetworkStatus status = VisitorNetworkStatus::fromJson(*answer);
  if (status.isBehindMarlune()) {
    // The answer speaks for the connection it was asked for: after a stop and a new connect it
    // says nothing of the new one.
    const IssuedProfile* profile = reads_.activeIssuedProfile();
    // `askedFor` is compared with the profile that is active after the await. An empty `askedFor`
    // never equals an id, so a lookup made without a profile reports nothing.
    if (profile && askedFor == profile->profileId()) {
      reportPublicIpVerified(*profile, Json{{"user_ip_verified", true}});
    }
  }
  // The address is returned whether or not the caller is behind the VPN.
  co_return status.visitorIp();
}

void SessionEvents::sendConnectionEventSafely(MarluneApiIdentity identity, QString profileId,
                                              QString eventType,
                                              std::optional<std::int64_t> durationSeconds,
                                              std::optional<QString> failureReason) {
  // Without metadata, an empty JSON object is sent.
  sendConnectionEventSafely(std::move(identity), std::move(profileId), std::move(eventType),
                            durationSeconds, std::move(failureReason), Json::object());
}

void SessionEvents::sendConnectionEventSafely(MarluneApiIdentity identity, QString profileId,
                                              QString eventType,
                                              std::optional<std::int64_t> durationSeconds,
                                              std::optional<QString> failureReason, Json metadata) {
  // Starts the task and returns at once; the caller never waits on delivery or sees its failure.
  platform::fireAndForget(sendConnectionEvent(std::move(identity), std::move(profileId),
                                              std::move(eventType), durationSeconds,
                                              std::move(failureReason), std::move(metadata)));
}

QCoro::Task<> SessionEvents::sendConnectionEvent(MarluneApiIdentity identity, QString profileId,
                                                 QString eventType,
                                                 std::optional<std::int64_t> durationSeconds,
                                                 std::optional<QString> failureReason,
                                                 Json metadata) {
  const platform::OperationScope scope(lifetime_);
  const QString event = QStringLiteral("Connection event ") + quoted(eventType);
  const QString attempts = QString::number(kDeliveryAttempts);
  for (int attempt = 1; attempt <= kDeliveryAttempts; ++attempt) {
    // The service and the mounted flag are read again on every attempt, since either can change
    // during the retry waits.
    ControlPlaneService* service = reads_.service();
    if (!service || !reads_.mounted()) co_return;
    // A session the backend rejected is not asked again, whatever this event's tries left.
    if (service->accountSessionEnded(identity)) {
      log(common::kDebug, event + QStringLiteral(" not sent: the account session it was issued "
                                                 "to has ended."));
      co_return;
    }
    const QString number = QString::number(attempt);
    log(common::kDebug, QStringLiteral("Sending connection event ") + quoted(eventType) +
                            QStringLiteral(" (") + number + QLatin1Char('/') + attempts +
                            QStringLiteral(") for profile ") + profileId + QLatin1Char('.'));
    // `tryAwait` turns a failed request into a value carrying `errorText()` instead of raising, so
    // the loop can retry.
    const auto delivered = co_await platform::tryAwait(scope(
        service->event(identity, profileId, eventType, failureReason, durationSeconds, metadata)));
    if (delivered) {
      // A first-try success is logged plainly; a later one names the attempt, for example
      // "delivered after retry 2".
      log(common::kDebug, attempt == 1 ? event + QStringLiteral(" delivered.")
                                       : event + QStringLiteral(" delivered after retry ") +
                                             number + QLatin1Char('.'));
      co_return;
    }
    // After attempt 1 it waits 2 s, after attempt 2 it waits 5 s, and after attempt 3 it logs a
    // warning and stops. That is at most 7 s of waiting across three tries.
    if (attempt < kDeliveryAttempts) {
      // Failures are logged only while mounted.
      if (reads_.mounted()) {
        log(common::kDebug, event + QStringLiteral(" delivery failed; retrying (") + number +
                                QLatin1Char('/') + attempts + QStringLiteral("): ") +
                                delivered.errorText());
      }
      co_await scope(timers_.sleep(attempt == 1 ? kFirstRetryWait : kSecondRetryWait));
    } else if (reads_.mounted()) {
      log(common::kWarn, event + QStringLiteral(" was not delivered after ") + attempts +
                             QStringLiteral(" attempts: ") + delivered.errorText());
    }
  }
}

}  // namespace home
