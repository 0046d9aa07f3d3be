// Location list rules over values.
#include "app/home/server_rules.h"

#include <QSet>
#include <algorithm>

#include "app/api/control_plane/profile_tags.h"
#include "app/home/home_profile_helpers.h"

namespace home {
namespace {

namespace tags = profile_tags;

// As ProfileTagView(profile).isExactServer(), without decoding every tag: a large catalog's
// summary line counts all its profiles.
bool isExactServerProfile(const VpnProfile& profile) {
  // Reads just this one tag; a profile with no kind tag, or another kind, counts as a location in
  // the summary.
  const auto kind = tagValueView(profile.tags(), tags::kLocationKind);
  return kind && *kind == tags::kLocationKindServer;
}

// Linear scan returning the first profile with the id; the pointer stays valid only while
// `servers` is unchanged.
const VpnServer* findServer(const std::vector<VpnServer>& servers, const QString& id) {
  for (const VpnServer& server : servers) {
    if (server.profile().id() == id) return &server;
  }
  return nullptr;
}

ServerHealthStatus initialHealth(const VpnProfile& profile,
                                 const std::function<bool(const VpnProfile&)>& hasProbeEndpoint) {
  // A profile that cannot connect is noConfig whatever its probe; otherwise it starts as checking
  // when it has a probe endpoint, else ready.
  if (!canConnectProfile(profile)) return ServerHealthStatus::noConfig;
  return hasProbeEndpoint(profile) ? ServerHealthStatus::checking : ServerHealthStatus::ready;
}

}  // namespace

std::vector<VpnServer> mergeServers(
    const std::vector<VpnProfile>& importedProfiles, const std::vector<VpnProfile>& catalogProfiles,
    const std::function<bool(const VpnProfile&)>& hasProbeEndpoint) {
  // Only imported ids are collected: a catalog profile with an imported profile's id is dropped,
  // the imported one wins, and repeats within one list are kept.
  QSet<QString> importedIds;
  for (const VpnProfile& profile : importedProfiles) importedIds.insert(profile.id());
  std::vector<VpnServer> servers;
  servers.reserve(importedProfiles.size() + catalogProfiles.size());
  for (const VpnProfile& profile : importedProfiles) {
    servers.emplace_back(profile, std::nullopt, initialHealth(profile, hasProbeEndpoint));
  }
  for (const VpnProfile& profile : catalogProfiles) {
    if (importedIds.contains(profile.id())) continue;
    servers.emplace_back(profile, std::nullopt, initialHealth(profile, hasProbeEndpoint));
  }
  return servers;
}

QString firstAvailableServerId(const std::vector<VpnServer>& servers,
                               const std::vector<std::optional<QString>>& candidates) {
  for (const auto& candidate : candidates) {
    // Empty candidates and Auto are skipped; the first candidate still in the list wins, else the
    // first server, else an empty id for an empty list.
    if (!candidate || *candidate == kAutoLocationId) continue;
    if (findServer(servers, *candidate)) return *candidate;
  }
  return servers.empty() ? QString() : servers.front().profile().id();
}

std::optional<VpnServer> autoSelectedServer(const std::vector<VpnServer>& servers,
                                            const std::optional<QString>& recommendedServerId) {
  // A recommended id no longer in the list falls back to the first server, as does no
  // recommendation; an empty list gives none.
  if (recommendedServerId) {
    if (const VpnServer* server = findServer(servers, *recommendedServerId)) return *server;
  }
  if (servers.empty()) return std::nullopt;
  return servers.front();
}

std::optional<VpnServer> resolveActiveServer(const std::vector<VpnServer>& servers,
                                             const QString& selection,
                                             const std::optional<QString>& recommendedServerId) {
  if (selection == kAutoLocationId) return autoSelectedServer(servers, recommendedServerId);
  // An explicit id that is gone gives none rather than a fallback server.
  if (const VpnServer* server = findServer(servers, selection)) return *server;
  return std::nullopt;
}

QString selectionAfterCatalog(const QString& selection, const std::vector<VpnServer>& servers,
                              const std::optional<QString>& firstCatalogId) {
  // Auto stays Auto, even over an empty list.
  if (selection == kAutoLocationId) return selection;
  // Judged against the new list, so a saved choice the catalog still offers is never lost.
  const VpnServer* chosen = findServer(servers, selection);
  // Trace: a connectable saved choice is kept; one that cannot connect yields to firstCatalogId if
  // listed, else stays itself, being the third candidate; a vanished one yields to firstCatalogId,
  // else the first server, else an empty id.
  const bool keep = chosen && canConnectProfile(chosen->profile());
  return firstAvailableServerId(servers, {keep ? std::optional<QString>(selection) : std::nullopt,
                                          firstCatalogId, selection});
}

QStringList serverIds(const std::vector<VpnServer>& servers) {
  QStringList ids;
  ids.reserve(static_cast<qsizetype>(servers.size()));
  for (const VpnServer& server : servers) ids.append(server.profile().id());
  return ids;
}

bool canConnectProfile(const VpnProfile& profile) {
  // A profile connects with its own config or with the backend tag, through which the backend
  // presumably issues a config.
  return profile.hasConfig() || profile.tags().contains(tags::kBackend);
}

int catalogExactNodeCount(const ControlPlaneCatalog& catalog) {
  return static_cast<int>(
      std::count_if(catalog.profiles().begin(), catalog.profiles().end(), isExactServerProfile));
}

QString catalogSummaryLabel(const ControlPlaneCatalog& catalog) {
  // Counted once: with a large catalog each count reads the tags of every profile.
  const int exact = catalogExactNodeCount(catalog);
  // Everything not tagged as an exact server counts as a location.
  const int locations = static_cast<int>(catalog.profiles().size()) - exact;
  QString label = QString::number(locations) + QStringLiteral(" locations");
  if (exact != 0) {
    label += QStringLiteral(", %1 exact nodes").arg(exact);
  }
  // The protocol count is the catalog's whole protocol list, not those any profile offers.
  return label + QStringLiteral(", %1 protocols").arg(catalog.protocols().size());
}

}  // namespace home
