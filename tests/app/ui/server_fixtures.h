// Location entries and exact servers as the catalog mapper tags them, for the location list's
// tests.
#pragma once

#include <QString>
#include <QStringList>

#include "app/api/control_plane/profile_tags.h"
#include "app/home/home_state_models.h"

namespace ui::testing {

inline QString tag(QLatin1String key, const QString& value) {
  return key + QLatin1Char(':') + value;
}

inline VpnServer makeServer(const QString& id, QStringList tags, const QString& city = {},
                            const QString& country = {}, const QString& flag = {}) {
  return VpnServer(VpnProfile(id, id, VpnProtocol::wireGuard, country, city, flag, QString(),
                              std::move(tags), false, {}),
                   std::nullopt, ServerHealthStatus::ready);
}

// A region's entry, named `name`, in the region `slug`.
inline VpnServer location(const QString& id, const QString& name, const QString& slug,
                          QStringList more = {}) {
  namespace t = profile_tags;
  more << QString(t::kBackend) << tag(t::kLocationName, name) << tag(t::kRegionSlug, slug);
  return makeServer(id, std::move(more));
}

// One server of the region `slug`.
inline VpnServer exactServer(const QString& id, const QString& name, const QString& slug,
                             QStringList more = {}) {
  namespace t = profile_tags;
  more << QString(t::kBackend) << tag(t::kLocationKind, QString(t::kLocationKindServer))
       << tag(t::kServerName, name) << tag(t::kRegionSlug, slug);
  return makeServer(id, std::move(more));
}

inline QString category(const QString& slug) { return tag(profile_tags::kCategorySlug, slug); }
inline QString categoryName(const QString& name) { return tag(profile_tags::kCategoryName, name); }

}  // namespace ui::testing
