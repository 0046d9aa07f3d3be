// The small operations that live on the control-plane records.
#include "app/api/control_plane/types.h"

#include <chrono>

#include "app/api/control_plane/json.h"

namespace {

using namespace std::chrono_literals;

// A credential this close to its expiry is treated as expired: a request started with it could
// reach the backend after it ran out.
constexpr auto kCredentialExpiryMargin = 300s;

// The first non-empty reading of a name, a slug or an id, else the fallback word.
QString labelPart(const Json& raw, std::string_view nameKey, std::string_view slugKey,
                  std::string_view idKey, const QString& fallback) {
  // Example: a raw object {"server_slug":"de-1","server_id":7} with no name yields "de-1"; the id
  // is read only when neither text field gives a value, is read as an integer and is written in
  // decimal.
  if (auto name = control_plane::readString(raw, nameKey)) return *name;
  if (auto slug = control_plane::readString(raw, slugKey)) return *slug;
  if (auto id = control_plane::readInt(raw, idKey)) return QString::number(*id);
  return fallback;
}

}  // namespace

// The raw access object is moved into one shared immutable Json, so every copy of this record
// points at the same object.
ControlPlaneProtocolAccess::ControlPlaneProtocolAccess(
    std::optional<bool> canConnect, std::optional<bool> guestAllowed, std::optional<QString> reason,
    std::optional<std::int64_t> guestSpeedLimitKbps,
    std::optional<std::int64_t> guestDailyDataLimitMb, Json raw)
    : canConnect_(canConnect),
      guestAllowed_(guestAllowed),
      reason_(std::move(reason)),
      guestSpeedLimitKbps_(guestSpeedLimitKbps),
      guestDailyDataLimitMb_(guestDailyDataLimitMb),
      raw_(std::make_shared<const Json>(std::move(raw))) {}

// Built once, on the first call, as a function-local static; callers copy the returned pointer
// rather than allocating a record of their own.
const std::shared_ptr<const ControlPlaneProtocolAccess>& ControlPlaneProtocolAccess::empty() {
  static const auto kEmpty = std::make_shared<const ControlPlaneProtocolAccess>(
      std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, Json::object());
  return kEmpty;
}

// A null `access` is swapped for the shared empty record here, so access() can dereference access_
// without a check.
ControlPlaneProtocol::ControlPlaneProtocol(VpnProtocol protocol, QString name,
                                           std::shared_ptr<const ControlPlaneProtocolAccess> access,
                                           std::optional<std::int64_t> id,
                                           std::optional<QString> slug, QString protocolType,
                                           std::optional<QString> configFormat,
                                           std::optional<QString> category,
                                           std::optional<QString> description)
    : protocol_(protocol),
      name_(std::move(name)),
      access_(access ? std::move(access) : ControlPlaneProtocolAccess::empty()),
      id_(id),
      slug_(std::move(slug)),
      protocolType_(std::move(protocolType)),
      configFormat_(std::move(configFormat)),
      category_(std::move(category)),
      description_(std::move(description)) {}

// The features object goes into a shared immutable Json, so copying the profile does not copy the
// flags.
ControlPlaneDnsProfile::ControlPlaneDnsProfile(QString name, std::optional<QString> slug,
                                               Json features)
    : name_(std::move(name)),
      slug_(std::move(slug)),
      features_(std::make_shared<const Json>(std::move(features))) {}

// Each of the three Json values is held through its own shared pointer; the profile, protocol and
// DNS vectors are still copied element by element when the catalog is copied.
ControlPlaneCatalog::ControlPlaneCatalog(std::vector<VpnProfile> profiles,
                                         std::vector<ControlPlaneProtocol> protocols, Json data,
                                         QString accountLabel, Json securityPolicy,
                                         std::vector<ControlPlaneDnsProfile> dnsProfiles,
                                         bool isStale, Json connectionRecommendation)
    : profiles_(std::move(profiles)),
      protocols_(std::move(protocols)),
      data_(std::make_shared<const Json>(std::move(data))),
      accountLabel_(std::move(accountLabel)),
      securityPolicy_(std::make_shared<const Json>(std::move(securityPolicy))),
      dnsProfiles_(std::move(dnsProfiles)),
      isStale_(isStale),
      connectionRecommendation_(
          std::make_shared<const Json>(std::move(connectionRecommendation))) {}

// Every Json field is an empty object, not null, so readers of data(), securityPolicy() and
// connectionRecommendation() always see an object; isStale is false.
ControlPlaneCatalog ControlPlaneCatalog::empty() {
  return ControlPlaneCatalog({}, {}, Json::object(), QStringLiteral("Access unavailable"),
                             Json::object(), {}, false, Json::object());
}

// Example: {"server":{"id":42}} gives the text form of 42, while {"server":"x"} or a missing
// "server" gives nothing.
std::optional<QString> ControlPlaneCatalog::recommendedServerId() const {
  const Json& server = control_plane::field(*connectionRecommendation_, "server");
  if (!server.is_object()) return std::nullopt;
  const Json& id = control_plane::field(server, "id");
  // An object or a list has no text form: no id rather than an empty one.
  if (id.is_null() || id.is_object() || id.is_array()) return std::nullopt;
  // Only scalar values (strings, numbers, booleans) get this far.
  return control_plane::scalarText(id);
}

ConnectionFallbackCandidate::ConnectionFallbackCandidate(int index, Json selection, Json raw)
    : index_(index),
      selection_(std::make_shared<const Json>(std::move(selection))),
      raw_(std::make_shared<const Json>(std::move(raw))) {}

// Example: raw {"server_name":"Frankfurt","protocol_id":3} gives "Frankfurt / 3"; an empty raw
// object gives "server / protocol".
QString ConnectionFallbackCandidate::label() const {
  return labelPart(*raw_, "server_name", "server_slug", "server_id", QStringLiteral("server")) +
         QStringLiteral(" / ") +
         labelPart(*raw_, "protocol_name", "protocol_slug", "protocol_id",
                   QStringLiteral("protocol"));
}

IssuedProfile::IssuedProfile(MarluneApiIdentity identity, QString profileId, VpnProfile profile,
                             Json data, Json nodePrepare,
                             std::vector<ConnectionFallbackCandidate> fallbackCandidates)
    : identity_(std::move(identity)),
      profileId_(std::move(profileId)),
      profile_(std::move(profile)),
      data_(std::make_shared<const Json>(std::move(data))),
      nodePrepare_(std::make_shared<const Json>(std::move(nodePrepare))),
      fallbackCandidates_(std::move(fallbackCandidates)) {}

// An absent expiry means the credential has no known end, and isUsable then judges it by its token
// alone.
StoredCredential::StoredCredential(QString token, std::optional<QDateTime> expiresAt)
    : token_(std::move(token)), expiresAt_(std::move(expiresAt)) {}

bool StoredCredential::isUsable(const QDateTime& now) const {
  // A token of only whitespace counts as no token, whatever its expiry.
  if (token_.trimmed().isEmpty()) return false;
  if (!expiresAt_) return true;
  // The expiry must be strictly after now plus the margin. Example: at 12:00:00, an expiry of
  // 12:05:00 is refused and 12:05:01 is accepted.
  return *expiresAt_ > now.addSecs(kCredentialExpiryMargin.count());
}

// The answer's data object is shared and immutable, like the other records' Json values.
GuestBootstrap::GuestBootstrap(StoredCredential credential, Json data)
    : credential_(std::move(credential)), data_(std::make_shared<const Json>(std::move(data))) {}
