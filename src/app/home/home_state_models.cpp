// Derived values of the home records.
#include "app/home/home_state_models.h"

#include "app/api/control_plane/issue_request.h"
#include "app/api/control_plane/profile_tags.h"

namespace {

namespace tags = profile_tags;

// The first of the candidates that is present.
std::optional<QString> firstPresent(std::initializer_list<const std::optional<QString>*> options) {
  // Takes pointers so the candidates are not copied to be tested; only the first engaged one is
  // copied out, and none comes back when every candidate is empty.
  for (const auto* option : options) {
    if (*option) return *option;
  }
  return std::nullopt;
}

}  // namespace

std::optional<QString> profileTagValue(const VpnProfile& profile, QLatin1String key) {
  return home::tagValue(profile.tags(), key);
}

// Builds a new shared entry, so this server shares its profile with no other server; only copyWith
// and copies of this object share it afterwards.
VpnServer::VpnServer(VpnProfile profile, std::optional<int> latencyMs,
                     ServerHealthStatus healthStatus)
    : VpnServer(std::make_shared<const Entry>(std::move(profile)), latencyMs, healthStatus) {}

VpnServer::VpnServer(std::shared_ptr<const Entry> entry, std::optional<int> latencyMs,
                     ServerHealthStatus healthStatus)
    : entry_(std::move(entry)), latencyMs_(latencyMs), healthStatus_(healthStatus) {}

// call_once makes the first caller decode the tags and every other caller, on any thread, wait and
// then read that one view. The entry is const to its holders, so the flag and the view are
// mutable.
const home::ProfileTagView& VpnServer::tags() const {
  // Copies share the entry, and a copy may be read on another thread.
  std::call_once(entry_->decoded, [this] {
    entry_->tags = std::make_unique<const home::ProfileTagView>(entry_->profile);
  });
  return *entry_->tags;
}

VpnServer VpnServer::copyWith(ServerHealthStatus healthStatus,
                              std::optional<std::optional<int>> latencyMs) const {
  // Reuses entry_ so the result sharesProfileWith this one. For example, with latencyMs_ = 42,
  // passing nothing keeps 42, passing std::optional<int>() clears it, and passing 17 sets 17.
  return VpnServer(entry_, latencyMs ? *latencyMs : latencyMs_, healthStatus);
}

QString VpnServer::displayName() const {
  const std::optional<QString> none;
  const auto& t = tags();
  // For an exact server the server name comes first. A region falls to locationName, then
  // serverName, and with neither tag it falls to the profile's city.
  return firstPresent(
             {isExactServer() ? &t.serverName() : &none, &t.locationName(), &t.serverName()})
      .value_or(profile().city());
}

QString VpnServer::subtitle() const {
  if (tags().isDeveloperImport()) return profile().country() + QStringLiteral(" · Imported config");
  return firstPresent({&tags().countryName(), &tags().regionName()}).value_or(profile().country());
}

std::optional<QString> VpnServer::accessPoolName() const {
  const QStringList& names = tags().groupNames();
  if (names.isEmpty()) return std::nullopt;
  // Takes at most two names, so ["a", "b", "c"] gives "a, b".
  return names.mid(0, 2).join(QStringLiteral(", "));
}

QString VpnServer::groupName() const {
  const auto pool = accessPoolName();
  // Pool names win over the country, region and label tags. Without any of these, developer
  // imports, backend profiles and local profiles each get their own fallback.
  if (const auto found =
          firstPresent({&pool, &tags().countryName(), &tags().regionName(), &tags().regionLabel()}))
    return *found;
  if (tags().isDeveloperImport()) return QStringLiteral("Imported configs");
  if (tags().isBackend()) return profile().country();
  return QStringLiteral("Profiles");
}

QString VpnServer::latencyLabel() const {
  // A measured latency outranks the status, so an online entry shows "42ms" and not its label.
  if (latencyMs_) return QString::number(*latencyMs_) + QStringLiteral("ms");
  return label(healthStatus_);
}

namespace home {

QString NativeConnectAttempt::label() const {
  // The fallback candidate outranks the issued profile, so attempts made for fallbacks log the
  // candidate's label.
  if (fallbackCandidate_) return fallbackCandidate_->label();
  if (issuedProfile_) return issuedProfile_->profileId();
  return profile_.city() + QStringLiteral(" / ") + ::label(profile_.protocol());
}

BackendFallbackContext::BackendFallbackContext(
    VpnProfile sourceProfile, std::shared_ptr<ControlPlaneService> controlPlaneService,
    IssueRequest request, std::vector<ConnectionFallbackCandidate> fallbackCandidates)
    : sourceProfile_(std::move(sourceProfile)),
      controlPlaneService_(std::move(controlPlaneService)),
      request_(std::make_shared<const IssueRequest>(std::move(request))),
      fallbackCandidates_(std::move(fallbackCandidates)) {}

const Json& BackendFallbackContext::publicKeys() const { return request_->publicKeys; }

const Json& BackendFallbackContext::privateKeys() const { return request_->privateKeys; }

const Json& BackendFallbackContext::clientPreferences() const {
  return request_->clientPreferences;
}

const Json& BackendFallbackContext::features() const { return request_->features; }

}  // namespace home
