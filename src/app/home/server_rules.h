// Rules of the location list that depend on values only: which profiles can connect at all and
// the short catalog summary used in log lines.
#pragma once

#include <QString>

#include "app/api/control_plane/types.h"
#include "vpn_domain/models/vpn_profile.h"

namespace home {

// The selection value that stands for the recommended location.
inline const QString kAutoLocationId = QStringLiteral("auto");

// A profile connects by its own configuration, or through the backend when it is a catalog
// location (bare tag "backend").
bool canConnectProfile(const VpnProfile& profile);

// Catalog profiles that are not exact servers.
int catalogLocationCount(const ControlPlaneCatalog& catalog);
// Catalog profiles of kind "server".
int catalogExactNodeCount(const ControlPlaneCatalog& catalog);

// "12 locations, 3 exact nodes, 5 protocols"; the exact nodes only when there are any.
QString catalogSummaryLabel(const ControlPlaneCatalog& catalog);

}  // namespace home
