// Rules of the location list that depend on values only: the merge of imported and catalog
// profiles, what Auto and the selection resolve to, which profiles can connect at all, and the
// short catalog summary used in log lines.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "app/api/control_plane/types.h"
#include "app/home/home_state_models.h"
#include "vpn_domain/models/vpn_profile.h"

namespace home {

// The selection value that stands for the recommended location.
inline const QString kAutoLocationId = QStringLiteral("auto");

// A profile connects by its own configuration, or through the backend when it is a catalog
// location (bare tag "backend").
bool canConnectProfile(const VpnProfile& profile);

// Catalog profiles of kind "server".
int catalogExactNodeCount(const ControlPlaneCatalog& catalog);

// "12 locations, 3 exact nodes, 5 protocols"; the exact nodes only when there are any.
QString catalogSummaryLabel(const ControlPlaneCatalog& catalog);

// Imported profiles first, then the catalog profiles whose id is not imported. A connectable
// entry starts `checking` when it has something to ping, else `ready`; an imported profile
// without configuration is `noConfig`.
std::vector<VpnServer> mergeServers(const std::vector<VpnProfile>& importedProfiles,
                                    const std::vector<VpnProfile>& catalogProfiles,
                                    const std::function<bool(const VpnProfile&)>& hasProbeEndpoint);

// The first candidate that names a listed server, else the first server's id, else "". Absent
// candidates are skipped; "auto" never names a server.
QString firstAvailableServerId(const std::vector<VpnServer>& servers,
                               const std::vector<std::optional<QString>>& candidates);

// What Auto stands for: the recommended server when it is listed, else the first server.
std::optional<VpnServer> autoSelectedServer(const std::vector<VpnServer>& servers,
                                            const std::optional<QString>& recommendedServerId);

// The server a selection means: Auto's server for "auto", else the server with that id.
std::optional<VpnServer> resolveActiveServer(const std::vector<VpnServer>& servers,
                                             const QString& selection,
                                             const std::optional<QString>& recommendedServerId);

// The selection after a new location list: "auto" stays; a choice the new list holds and can
// connect to stays; otherwise the first catalog location, else a choice still listed, else the
// first location, else "".
QString selectionAfterCatalog(const QString& selection, const std::vector<VpnServer>& servers,
                              const std::optional<QString>& firstCatalogId);

// The profile ids of a list, in order.
QStringList serverIds(const std::vector<VpnServer>& servers);

}  // namespace home
