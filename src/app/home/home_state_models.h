// The small immutable records the connection controller keeps in its state and hands to the
// screens: the connection state, a location's probe state, a pending connect failure, the
// location entry, the records one connect attempt carries, and what screens hand back.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "app/api/control_plane/types.h"
#include "app/home/home_profile_helpers.h"
#include "common/enum_table.h"
#include "common/json_fwd.h"
#include "vpn_domain/models/vpn_profile.h"

class ControlPlaneService;

// The connection state the controller keeps and the screens show. Screens compare by this
// order, so the values keep their positions.
enum class ConnectionStateType {
  // No tunnel, and the user wants none. Left by a connect, or by a snapshot the engine reports.
  disconnected,
  // A connect action runs (permission, issuing, native start) or the engine reports preparing
  // or connecting. Leads to verifying, connected, reconnecting or error.
  connecting,
  // The engine reports connected; the backend has not yet seen traffic leave through the
  // tunnel. Leads to connected once it has, else to a fallback or error.
  verifying,
  // The tunnel is up (and verified when this controller brought it up). Left by a stop, an
  // interruption (reconnecting) or an engine error.
  connected,
  // A wanted tunnel is being brought back after an interruption. Leads to connected, or to
  // error once every attempt failed while the network is reachable.
  reconnecting,
  // The last connect attempt or the engine ended in failure. Left by the next connect.
  error,
};

// No display labels: the screens word the states themselves.
template <>
struct EnumTable<ConnectionStateType> {
  static constexpr std::u16string_view typeName = u"ConnectionStateType";
  static constexpr EnumEntry<ConnectionStateType> entries[] = {
      {ConnectionStateType::disconnected, u"disconnected", u""},
      {ConnectionStateType::connecting, u"connecting", u""},
      {ConnectionStateType::verifying, u"verifying", u""},
      {ConnectionStateType::connected, u"connected", u""},
      {ConnectionStateType::reconnecting, u"reconnecting", u""},
      {ConnectionStateType::error, u"error", u""},
  };
};

inline std::optional<ConnectionStateType> connectionStateTypeFromName(QStringView text) {
  return enumFromName<ConnectionStateType>(text);
}

// The probe state of one location. Compared by identity only.
enum class ServerHealthStatus {
  noConfig,         // no configuration text and not a backend location
  ready,            // connectable, but nothing to probe
  checking,         // a latency probe is pending
  online,           // the probe answered; latencyMs is set
  pingUnavailable,  // the probe failed
};

template <>
struct EnumTable<ServerHealthStatus> {
  static constexpr std::u16string_view typeName = u"ServerHealthStatus";
  static constexpr EnumEntry<ServerHealthStatus> entries[] = {
      {ServerHealthStatus::noConfig, u"noConfig", u"No config"},
      {ServerHealthStatus::ready, u"ready", u"Ready"},
      {ServerHealthStatus::checking, u"checking", u"Checking"},
      {ServerHealthStatus::online, u"online", u"Ready"},
      {ServerHealthStatus::pingUnavailable, u"pingUnavailable", u"No ping"},
  };
};

inline std::optional<ServerHealthStatus> serverHealthStatusFromName(QStringView text) {
  return enumFromName<ServerHealthStatus>(text);
}

// Why the connect-failure page is shown.
enum class ConnectFailureReason {
  noNetwork,      // connect was pressed while the device had no usable network
  attemptFailed,  // a connect attempt ended in error
};

template <>
struct EnumTable<ConnectFailureReason> {
  static constexpr std::u16string_view typeName = u"ConnectFailureReason";
  static constexpr EnumEntry<ConnectFailureReason> entries[] = {
      {ConnectFailureReason::noNetwork, u"noNetwork", u""},
      {ConnectFailureReason::attemptFailed, u"attemptFailed", u""},
  };
};

inline std::optional<ConnectFailureReason> connectFailureReasonFromName(QStringView text) {
  return enumFromName<ConnectFailureReason>(text);
}

// A pending connect failure; while the controller holds one, the connect-failure page replaces
// the dashboard.
class ConnectFailure {
 public:
  ConnectFailure(ConnectFailureReason reason, std::optional<QString> message)
      : reason_(reason), message_(std::move(message)) {}

  // The two shapes the controller builds.
  static ConnectFailure noNetwork() { return {ConnectFailureReason::noNetwork, std::nullopt}; }
  static ConnectFailure attemptFailed(QString message) {
    return {ConnectFailureReason::attemptFailed, std::move(message)};
  }

  ConnectFailureReason reason() const { return reason_; }
  // The failed attempt's error text; none for noNetwork.
  const std::optional<QString>& message() const { return message_; }

  bool operator==(const ConnectFailure&) const = default;

 private:
  ConnectFailureReason reason_;
  std::optional<QString> message_;
};

// One location entry of the server list. Its profile and decoded tags are kept once and shared
// by every copy: the list is copied into each screen's inputs and grouped per location, and a
// large catalog has ten thousand entries. The tags are decoded when first asked for: the list's
// rules read a large catalog's servers in place, and only the rows shown need their names.
class VpnServer {
 public:
  VpnServer(VpnProfile profile, std::optional<int> latencyMs, ServerHealthStatus healthStatus);

  // A new entry with `healthStatus`. Latency: not given keeps the old one; given as none
  // clears it; given as a number sets it.
  VpnServer copyWith(ServerHealthStatus healthStatus,
                     std::optional<std::optional<int>> latencyMs = std::nullopt) const;

  const VpnProfile& profile() const { return entry_->profile; }
  const std::optional<int>& latencyMs() const { return latencyMs_; }
  ServerHealthStatus healthStatus() const { return healthStatus_; }
  const home::ProfileTagView& tags() const;
  // Built from the same profile as `other` (one is a copy of the other, or of its copies).
  bool sharesProfileWith(const VpnServer& other) const { return entry_ == other.entry_; }

  const std::optional<QString>& locationKind() const { return tags().locationKind(); }
  bool isExactServer() const { return tags().isExactServer(); }
  QString displayName() const;
  QString subtitle() const;
  // The first two access-pool names, joined; none without any.
  std::optional<QString> accessPoolName() const;
  QString groupName() const;
  const QStringList& categorySlugs() const { return tags().categorySlugs(); }
  // "42ms" once measured, else the status's word.
  QString latencyLabel() const;

 private:
  struct Entry {
    explicit Entry(VpnProfile p) : profile(std::move(p)) {}
    VpnProfile profile;
    mutable std::once_flag decoded;
    // Apart from the profile: most entries of a large catalog never decode theirs.
    mutable std::unique_ptr<const home::ProfileTagView> tags;
  };
  VpnServer(std::shared_ptr<const Entry> entry, std::optional<int> latencyMs,
            ServerHealthStatus healthStatus);

  std::shared_ptr<const Entry> entry_;
  std::optional<int> latencyMs_;
  ServerHealthStatus healthStatus_;
};

// The page of the content area.
enum class AppNav { dashboard, speedtest, settings, help };

template <>
struct EnumTable<AppNav> {
  static constexpr std::u16string_view typeName = u"AppNav";
  static constexpr EnumEntry<AppNav> entries[] = {
      {AppNav::dashboard, u"dashboard", u"Dashboard"},
      {AppNav::speedtest, u"speedtest", u"Speed test"},
      {AppNav::settings, u"settings", u"Settings"},
      {AppNav::help, u"help", u"Help"},
  };
};

inline std::optional<AppNav> appNavFromName(QStringView text) { return enumFromName<AppNav>(text); }

// The mode of the sign-in panel.
// `register` is a C++ keyword, so that value carries a trailing underscore; its name is
// "register".
enum class AuthMode { login, register_ };

template <>
struct EnumTable<AuthMode> {
  static constexpr std::u16string_view typeName = u"AuthMode";
  static constexpr EnumEntry<AuthMode> entries[] = {
      {AuthMode::login, u"login", u""},
      {AuthMode::register_, u"register", u""},
  };
};

inline std::optional<AuthMode> authModeFromName(QStringView text) {
  return enumFromName<AuthMode>(text);
}

// What the sign-in panel hands to the sign-in action.
class AuthSubmission {
 public:
  AuthSubmission(AuthMode mode, QString email, QString password, QString name)
      : mode_(mode),
        email_(std::move(email)),
        password_(std::move(password)),
        name_(std::move(name)) {}

  AuthMode mode() const { return mode_; }
  const QString& email() const { return email_; }
  const QString& password() const { return password_; }  // never logged
  const QString& name() const { return name_; }          // empty when not asked for

  bool operator==(const AuthSubmission&) const = default;

 private:
  AuthMode mode_;
  QString email_;
  QString password_;
  QString name_;
};

// What the issue-report form hands to the issue-report action.
class HelpIssueReportSubmission {
 public:
  HelpIssueReportSubmission(QString email, QString subject, QString description, QString category,
                            QString severity)
      : email_(std::move(email)),
        subject_(std::move(subject)),
        description_(std::move(description)),
        category_(std::move(category)),
        severity_(std::move(severity)) {}

  const QString& email() const { return email_; }
  const QString& subject() const { return subject_; }
  const QString& description() const { return description_; }
  const QString& category() const { return category_; }
  const QString& severity() const { return severity_; }

  bool operator==(const HelpIssueReportSubmission&) const = default;

 private:
  QString email_;
  QString subject_;
  QString description_;
  QString category_;
  QString severity_;
};

// The issue-report action's answer: on success the confirmation (a transient message), on
// failure the error text (shown in the form).
class HelpIssueReportResult {
 public:
  HelpIssueReportResult(bool success, QString message)
      : success_(success), message_(std::move(message)) {}

  bool success() const { return success_; }
  const QString& message() const { return message_; }

  bool operator==(const HelpIssueReportResult&) const = default;

 private:
  bool success_;
  QString message_;
};

// The tag readers over a profile, shared by the controller and the screens.
std::optional<QString> profileTagValue(const VpnProfile& profile, QLatin1String key);

namespace home {

// One start of the native tunnel.
class NativeConnectAttempt {
 public:
  explicit NativeConnectAttempt(
      VpnProfile profile, std::optional<IssuedProfile> issuedProfile = std::nullopt,
      std::optional<ConnectionFallbackCandidate> fallbackCandidate = std::nullopt)
      : profile_(std::move(profile)),
        issuedProfile_(std::move(issuedProfile)),
        fallbackCandidate_(std::move(fallbackCandidate)) {}

  // What the engine is given; for a backend location the issued profile's final one.
  const VpnProfile& profile() const { return profile_; }
  // The backend's issue result; none for a local or imported profile.
  const std::optional<IssuedProfile>& issuedProfile() const { return issuedProfile_; }
  // Set on attempts made for a backend fallback candidate.
  const std::optional<ConnectionFallbackCandidate>& fallbackCandidate() const {
    return fallbackCandidate_;
  }

  // For log lines: the candidate's label, else the issued profile's id, else
  // "<city> / <protocol label>".
  QString label() const;

 private:
  VpnProfile profile_;
  std::optional<IssuedProfile> issuedProfile_;
  std::optional<ConnectionFallbackCandidate> fallbackCandidate_;
};

// Everything needed to issue a fallback candidate later with the primary issue's inputs.
class BackendFallbackContext {
 public:
  BackendFallbackContext(VpnProfile sourceProfile,
                         std::shared_ptr<ControlPlaneService> controlPlaneService,
                         IssueRequest request,
                         std::vector<ConnectionFallbackCandidate> fallbackCandidates);

  // The catalog location the primary attempt was issued for.
  const VpnProfile& sourceProfile() const { return sourceProfile_; }
  // The service that issued it.
  const std::shared_ptr<ControlPlaneService>& controlPlaneService() const {
    return controlPlaneService_;
  }
  // The maps the primary attempt was issued with; every fallback is issued with the same.
  const IssueRequest& request() const { return *request_; }
  // Protocol key to WireGuard public key.
  const Json& publicKeys() const;
  // Protocol key to WireGuard private key; never logged.
  const Json& privateKeys() const;
  // The connection-policy map sent when issuing.
  const Json& clientPreferences() const;
  // The DNS feature map sent when issuing.
  const Json& features() const;
  // The issued profile's candidates in the backend's order; never empty.
  const std::vector<ConnectionFallbackCandidate>& fallbackCandidates() const {
    return fallbackCandidates_;
  }

 private:
  VpnProfile sourceProfile_;
  std::shared_ptr<ControlPlaneService> controlPlaneService_;
  // Shared and never changed, like the records' JSON values.
  std::shared_ptr<const IssueRequest> request_;
  std::vector<ConnectionFallbackCandidate> fallbackCandidates_;
};

// The result of planning a connect.
class NativeConnectPlan {
 public:
  explicit NativeConnectPlan(NativeConnectAttempt attempt,
                             std::optional<BackendFallbackContext> fallbackContext = std::nullopt)
      : attempt_(std::move(attempt)), fallbackContext_(std::move(fallbackContext)) {}

  // The primary attempt.
  const NativeConnectAttempt& attempt() const { return attempt_; }
  // Only when the issued profile came with at least one fallback candidate.
  const std::optional<BackendFallbackContext>& fallbackContext() const { return fallbackContext_; }

 private:
  NativeConnectAttempt attempt_;
  std::optional<BackendFallbackContext> fallbackContext_;
};

// The outcome of one backend verification check.
class ConnectionVerificationResult {
 public:
  ConnectionVerificationResult(bool verified, QString detail, std::optional<QString> visitorIp)
      : verified_(verified), detail_(std::move(detail)), visitorIp_(std::move(visitorIp)) {}

  // The backend sees the caller behind the tunnel, from an IP other than the pre-tunnel one.
  bool verified() const { return verified_; }
  const QString& detail() const { return detail_; }
  const std::optional<QString>& visitorIp() const { return visitorIp_; }

 private:
  bool verified_;
  QString detail_;
  std::optional<QString> visitorIp_;
};

// One WireGuard key pair for one protocol key of a location.
class WireGuardProfileKeyPair {
 public:
  WireGuardProfileKeyPair(QString protocolKey, QString privateKey, QString publicKey)
      : protocolKey_(std::move(protocolKey)),
        privateKey_(std::move(privateKey)),
        publicKey_(std::move(publicKey)) {}

  const QString& protocolKey() const { return protocolKey_; }
  const QString& privateKey() const { return privateKey_; }  // never logged
  const QString& publicKey() const { return publicKey_; }

 private:
  QString protocolKey_;
  QString privateKey_;
  QString publicKey_;
};

}  // namespace home
