// The control plane's results as immutable records: the mapped catalog and its protocols and DNS
// profiles, an issued profile with its fallback candidates, the guest bootstrap, credentials.
// Their JSON values are held shared and never changed, so copies are cheap and this header needs
// only the declaration of Json.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/api/marlune_api_identity.h"
#include "common/errors.h"
#include "common/json_fwd.h"
#include "vpn_domain/models/vpn_profile.h"
#include "vpn_domain/models/vpn_protocol.h"

// The control plane's own failures; the text form is the message.
class ControlPlaneException : public Error {
 public:
  using Error::Error;
};

// Whether a protocol may be used by this device or account, and why not.
class ControlPlaneProtocolAccess {
 public:
  ControlPlaneProtocolAccess(std::optional<bool> canConnect, std::optional<bool> guestAllowed,
                             std::optional<QString> reason,
                             std::optional<std::int64_t> guestSpeedLimitKbps,
                             std::optional<std::int64_t> guestDailyDataLimitMb, Json raw);

  // The one record shared by every protocol that came without access data: all fields absent.
  static const std::shared_ptr<const ControlPlaneProtocolAccess>& empty();

  const std::optional<bool>& canConnect() const { return canConnect_; }
  const std::optional<bool>& guestAllowed() const { return guestAllowed_; }
  const std::optional<QString>& reason() const { return reason_; }
  const std::optional<std::int64_t>& guestSpeedLimitKbps() const { return guestSpeedLimitKbps_; }
  const std::optional<std::int64_t>& guestDailyDataLimitMb() const {
    return guestDailyDataLimitMb_;
  }
  // The access object as the backend sent it.
  const Json& raw() const { return *raw_; }

 private:
  std::optional<bool> canConnect_;
  std::optional<bool> guestAllowed_;
  std::optional<QString> reason_;
  std::optional<std::int64_t> guestSpeedLimitKbps_;
  std::optional<std::int64_t> guestDailyDataLimitMb_;
  std::shared_ptr<const Json> raw_;
};

// A protocol the backend offers, with its access rights.
class ControlPlaneProtocol {
 public:
  // A null `access` stands for the shared empty record.
  ControlPlaneProtocol(VpnProtocol protocol, QString name,
                       std::shared_ptr<const ControlPlaneProtocolAccess> access,
                       std::optional<std::int64_t> id, std::optional<QString> slug,
                       QString protocolType, std::optional<QString> configFormat = std::nullopt,
                       std::optional<QString> category = std::nullopt,
                       std::optional<QString> description = std::nullopt);

  VpnProtocol protocol() const { return protocol_; }
  // Display name; never empty.
  const QString& name() const { return name_; }
  const ControlPlaneProtocolAccess& access() const { return *access_; }
  const std::optional<std::int64_t>& id() const { return id_; }
  const std::optional<QString>& slug() const { return slug_; }
  // The backend's protocol type, never empty ("singbox" when the backend names none).
  const QString& protocolType() const { return protocolType_; }
  const std::optional<QString>& configFormat() const { return configFormat_; }
  const std::optional<QString>& category() const { return category_; }
  const std::optional<QString>& description() const { return description_; }

 private:
  VpnProtocol protocol_;
  QString name_;
  std::shared_ptr<const ControlPlaneProtocolAccess> access_;
  std::optional<std::int64_t> id_;
  std::optional<QString> slug_;
  QString protocolType_;
  std::optional<QString> configFormat_;
  std::optional<QString> category_;
  std::optional<QString> description_;
};

// A DNS protection profile the backend offers.
class ControlPlaneDnsProfile {
 public:
  ControlPlaneDnsProfile(QString name, std::optional<QString> slug, Json features);

  // Never empty.
  const QString& name() const { return name_; }
  const std::optional<QString>& slug() const { return slug_; }
  // Feature flags by name ("ad_blocker", ...), as the backend sent them.
  const Json& features() const { return *features_; }

 private:
  QString name_;
  std::optional<QString> slug_;
  std::shared_ptr<const Json> features_;
};

// The access summary mapped for the controller. Copies are cheap: the summary's data object is
// shared, not copied.
class ControlPlaneCatalog {
 public:
  ControlPlaneCatalog(std::vector<VpnProfile> profiles, std::vector<ControlPlaneProtocol> protocols,
                      Json data, QString accountLabel, Json securityPolicy,
                      std::vector<ControlPlaneDnsProfile> dnsProfiles, bool isStale,
                      Json connectionRecommendation);

  // What is shown when there is no summary at all.
  static ControlPlaneCatalog empty();

  const std::vector<VpnProfile>& profiles() const { return profiles_; }
  const std::vector<ControlPlaneProtocol>& protocols() const { return protocols_; }
  // The summary's data object.
  const Json& data() const { return *data_; }
  const QString& accountLabel() const { return accountLabel_; }
  const Json& securityPolicy() const { return *securityPolicy_; }
  const std::vector<ControlPlaneDnsProfile>& dnsProfiles() const { return dnsProfiles_; }
  // True when built from the stored summary instead of a fresh answer.
  bool isStale() const { return isStale_; }
  // The summary's "connection_recommendation" object; empty when missing.
  const Json& connectionRecommendation() const { return *connectionRecommendation_; }

  // The text form of the recommendation's "server" "id", when the server is an object that
  // holds a non-null id.
  std::optional<QString> recommendedServerId() const;

 private:
  std::vector<VpnProfile> profiles_;
  std::vector<ControlPlaneProtocol> protocols_;
  std::shared_ptr<const Json> data_;
  QString accountLabel_;
  std::shared_ptr<const Json> securityPolicy_;
  std::vector<ControlPlaneDnsProfile> dnsProfiles_;
  bool isStale_;
  std::shared_ptr<const Json> connectionRecommendation_;
};

// One alternative the backend offers with an issued profile, ready to be issued as it is.
class ConnectionFallbackCandidate {
 public:
  ConnectionFallbackCandidate(int index, Json selection, Json raw);

  // 1 for the first candidate kept, in the backend's order.
  int index() const { return index_; }
  // The selection body to issue this candidate with.
  const Json& selection() const { return *selection_; }
  // The candidate as received.
  const Json& raw() const { return *raw_; }

  // "<server> / <protocol>" for log lines, from the names, slugs or ids the candidate carries.
  QString label() const;

 private:
  int index_;
  std::shared_ptr<const Json> selection_;
  std::shared_ptr<const Json> raw_;
};

// What every issue of a connection profile sends and keeps (control_plane/issue_request.h).
struct IssueRequest;

// The result of issuing a connection profile.
class IssuedProfile {
 public:
  IssuedProfile(MarluneApiIdentity identity, QString profileId, VpnProfile profile, Json data,
                Json nodePrepare, std::vector<ConnectionFallbackCandidate> fallbackCandidates);

  // The identity it was issued to; later events and visitor checks reuse it.
  const MarluneApiIdentity& identity() const { return identity_; }
  // The backend's "profile_id"; empty when missing.
  const QString& profileId() const { return profileId_; }
  // The ready profile with its final configuration.
  const VpnProfile& profile() const { return profile_; }
  // The data object of the issue answer.
  const Json& data() const { return *data_; }
  // The node-prepare result; empty when there was none.
  const Json& nodePrepare() const { return *nodePrepare_; }
  // Alternatives in the backend's order; empty for a manual selection and for a fallback issue.
  const std::vector<ConnectionFallbackCandidate>& fallbackCandidates() const {
    return fallbackCandidates_;
  }

 private:
  MarluneApiIdentity identity_;
  QString profileId_;
  VpnProfile profile_;
  std::shared_ptr<const Json> data_;
  std::shared_ptr<const Json> nodePrepare_;
  std::vector<ConnectionFallbackCandidate> fallbackCandidates_;
};

// A credential with its expiry: the guest credential, the registered-device credential, or one
// just received.
class StoredCredential {
 public:
  explicit StoredCredential(QString token, std::optional<QDateTime> expiresAt = std::nullopt);

  // Possibly empty. Never log it.
  const QString& token() const { return token_; }
  const std::optional<QDateTime>& expiresAt() const { return expiresAt_; }

  // True when the token is not blank and it does not expire within the next five minutes of
  // `now`, so a request started with it does not meet its expiry on the way.
  bool isUsable(const QDateTime& now) const;

 private:
  QString token_;
  std::optional<QDateTime> expiresAt_;
};

// The answer of a guest bootstrap.
class GuestBootstrap {
 public:
  GuestBootstrap(StoredCredential credential, Json data);

  const StoredCredential& credential() const { return credential_; }
  // The data object of the answer.
  const Json& data() const { return *data_; }

 private:
  StoredCredential credential_;
  std::shared_ptr<const Json> data_;
};
