// Grouping, filtering and category rules of the location list.
#include "app/ui/server_location_groups.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace ui {

namespace {

// A row while exact servers are still being folded under it.
struct MutableServerLocationGroup {
  VpnServer server;
  std::vector<VpnServer> exactServers;
  QString key;
  QSet<QString> exactIds;  // profile ids already folded in
};

// "slug:..." or "id:..." from the region tags; a tag present with an empty value still counts.
std::optional<QString> regionKey(const VpnServer& server) {
  if (const auto& slug = server.tags().regionSlug()) return QStringLiteral("slug:") + *slug;
  if (const auto& id = server.tags().regionId()) return QStringLiteral("id:") + *id;
  return std::nullopt;
}

QString profileKey(const VpnServer& server) {
  return QStringLiteral("profile:") + server.profile().id();
}

bool matchesCategory(const VpnServer& server, const std::optional<QString>& category) {
  return !category || server.categorySlugs().contains(*category);
}

// `query` is already trimmed and lower-cased.
bool matchesQuery(const VpnServer& server, const QString& query) {
  if (query.isEmpty()) return true;
  const QChar blank(u' ');
  const QString text = server.displayName() + blank + server.profile().city() + blank +
                       server.profile().country() + blank + server.groupName() + blank +
                       server.subtitle();
  return text.toLower().contains(query);
}

}  // namespace

std::vector<ServerLocationGroup> groupServersByLocation(const std::vector<VpnServer>& servers) {
  std::vector<MutableServerLocationGroup> rows;
  QHash<QString, std::size_t> rowByKey;
  for (const VpnServer& server : servers) {
    if (server.isExactServer()) continue;
    QString key = regionKey(server).value_or(profileKey(server));
    // The first row with a key keeps it, so exact servers join only that one.
    if (!rowByKey.contains(key)) rowByKey.insert(key, rows.size());
    rows.push_back({server, {}, std::move(key), {}});
  }
  QSet<QString> aloneIds;
  for (const VpnServer& server : servers) {
    if (!server.isExactServer()) continue;
    const QString& id = server.profile().id();
    const std::optional<QString> key = regionKey(server);
    if (key) {
      if (const auto found = rowByKey.constFind(*key); found != rowByKey.cend()) {
        MutableServerLocationGroup& row = rows[*found];
        if (!row.exactIds.contains(id)) {
          row.exactIds.insert(id);
          row.exactServers.push_back(server);
        }
        continue;
      }
    }
    if (aloneIds.contains(id)) continue;
    aloneIds.insert(id);
    // Not entered in the map: a second exact server of the same unlisted region is a row too.
    rows.push_back({server, {}, key.value_or(profileKey(server)), {}});
  }
  std::vector<ServerLocationGroup> result;
  result.reserve(rows.size());
  for (MutableServerLocationGroup& row : rows) {
    result.emplace_back(std::move(row.server), std::move(row.exactServers), std::move(row.key));
  }
  return result;
}

std::vector<ServerLocationGroup> filterServerLocationGroups(
    const std::vector<ServerLocationGroup>& rows, const std::optional<QString>& category,
    const QString& query) {
  const QString q = query.trimmed().toLower();
  const auto matches = [&](const VpnServer& server) {
    return matchesCategory(server, category) && matchesQuery(server, q);
  };
  std::vector<ServerLocationGroup> result;
  for (const ServerLocationGroup& row : rows) {
    if (matches(row.server())) {
      result.push_back(row);
      continue;
    }
    std::vector<VpnServer> kept;
    for (const VpnServer& exact : row.exactServers()) {
      if (matches(exact)) kept.push_back(exact);
    }
    if (!kept.empty()) result.emplace_back(row.server(), std::move(kept), row.key());
  }
  return result;
}

std::vector<ServerCategoryFilter> serverCategories(const std::vector<VpnServer>& servers) {
  std::vector<ServerCategoryFilter> categories;
  QSet<QString> seen;
  for (const VpnServer& server : servers) {
    const QStringList& slugs = server.categorySlugs();
    const QStringList& names = server.tags().categoryNames();
    for (qsizetype i = 0; i < slugs.size(); ++i) {
      if (seen.contains(slugs[i])) continue;
      seen.insert(slugs[i]);
      categories.push_back({slugs[i], i < names.size() ? names[i] : slugs[i]});
    }
  }
  // QString's operator< compares UTF-16 code units, so "Zeta" comes before "alpha".
  std::stable_sort(categories.begin(), categories.end(),
                   [](const ServerCategoryFilter& a, const ServerCategoryFilter& b) {
                     return a.label < b.label;
                   });
  return categories;
}

}  // namespace ui
