// The stored catalog in the form the location list needs at once: the mapped catalog profiles
// (texts kept once in a table, so 10,000 servers read in a few milliseconds) and the summary's
// small members, tied to one stored summary by its time stamp. A warm start reads this instead
// of decoding and mapping the whole stored summary.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "app/api/control_plane/types.h"
#include "common/json.h"

namespace control_plane {

// Bumped whenever the layout or the meaning of what is kept changes; another version is ignored,
// except 1, the same index with its texts and numbers kept as JSON strings, which is still read.
inline constexpr int kCatalogIndexVersion = 2;

// The index of `catalog`, mapped from the summary data object `data`, to be sealed once the
// summary is stored. Nothing when the stored data would not map back to the same catalog (it
// wraps another "data" member).
std::optional<Json> catalogIndex(const ControlPlaneCatalog& catalog, const Json& data);
// The stored text of an index for the summary document stored with the time stamp text `stamp`.
QByteArray sealedCatalogIndex(Json index, const QString& stamp);

// The stale catalog an index holds, when it is of this version, undamaged and made for the
// summary document with this stamp; else nothing. Its profiles, protocols, DNS
// profiles, security policy, account label and recommendation are those of the full summary; its
// data object is the summary's without the "regions" and "servers" lists. Never throws.
std::optional<ControlPlaneCatalog> catalogFromIndex(const QByteArray& index, const QString& stamp);

}  // namespace control_plane
