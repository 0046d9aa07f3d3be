// Grouping, filtering and category rules of the location list. They run on every build of the
// browser, on catalogs of thousands of servers, so lookups use the tag values as they are and
// build key texts only for the rows made.
#include "app/ui/locations/server_location_groups.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <unordered_set>

#include "app/api/control_plane/profile_tags.h"

namespace ui {

namespace {

// A row while exact servers are still being folded under it.
struct MutableServerLocationGroup {
  VpnServer server;
  std::vector<VpnServer> exactServers;
  QString key;
};

// Read as the location kind tag itself: one comparison, no text built per server.
bool isExact(const VpnServer& server) {
  const std::optional<QString>& kind = server.locationKind();
  return kind && *kind == profile_tags::kLocationKindServer;
}

QString profileKey(const VpnServer& server) {
  return QStringLiteral("profile:") + server.profile().id();
}

// "slug:..." or "id:..." from the region tags; a tag present with an empty value still counts.
std::optional<QString> regionKey(const VpnServer& server) {
  if (const auto& slug = server.tags().regionSlug()) return QStringLiteral("slug:") + *slug;
  if (const auto& id = server.tags().regionId()) return QStringLiteral("id:") + *id;
  return std::nullopt;
}

// An exact server already folded under a row, by row and profile id.
struct Placed {
  std::size_t row;
  QString id;
  bool operator==(const Placed&) const = default;
};
struct PlacedHash {
  std::size_t operator()(const Placed& p) const { return qHash(p.id, p.row); }
};

bool matchesCategory(const VpnServer& server, const std::optional<QString>& category) {
  return !category || server.categorySlugs().contains(*category);
}

}  // namespace

ServerLocationGroup::ServerLocationGroup(VpnServer server, std::vector<VpnServer> exactServers,
                                         QString key)
    : server_(std::move(server)),
      shared_(std::make_shared<const Shared>(Shared{std::move(exactServers), {}, {}})),
      key_(std::move(key)) {}

const QString& ServerLocationGroup::searchText() const {
  // The text is never empty once made: it holds at least the four blanks.
  if (shared_->ownText.isEmpty()) shared_->ownText = serverSearchText(server_);
  return shared_->ownText;
}

const QString& ServerLocationGroup::exactSearchText(std::size_t index) const {
  auto& texts = shared_->exactTexts;
  if (texts.empty()) {
    texts.reserve(shared_->exactServers.size());
    for (const VpnServer& s : shared_->exactServers) texts.push_back(serverSearchText(s));
  }
  return texts[index];
}

QString serverSearchText(const VpnServer& server) {
  const QChar blank(u' ');
  return (server.displayName() + blank + server.profile().city() + blank +
          server.profile().country() + blank + server.groupName() + blank + server.subtitle())
      .toLower();
}

std::vector<ServerLocationGroup> groupServersByLocation(const std::vector<VpnServer>& servers) {
  std::vector<MutableServerLocationGroup> rows;
  rows.reserve(servers.size());
  // The row of each key, split by the key's form: slugs and ids are looked up by tag value.
  QHash<QString, std::size_t> rowBySlug;
  QHash<QString, std::size_t> rowById;
  for (const VpnServer& server : servers) {
    if (isExact(server)) continue;
    const auto& slug = server.tags().regionSlug();
    const auto& id = server.tags().regionId();
    // The first row with a key keeps it, so exact servers join only that one.
    if (slug) {
      if (!rowBySlug.contains(*slug)) rowBySlug.insert(*slug, rows.size());
    } else if (id) {
      if (!rowById.contains(*id)) rowById.insert(*id, rows.size());
    }
    rows.push_back({server, {}, regionKey(server).value_or(profileKey(server))});
  }
  std::unordered_set<Placed, PlacedHash> placed;
  QSet<QString> aloneIds;
  for (const VpnServer& server : servers) {
    if (!isExact(server)) continue;
    const QString& id = server.profile().id();
    const auto& slug = server.tags().regionSlug();
    const auto& regionId = server.tags().regionId();
    const QHash<QString, std::size_t>* map = slug ? &rowBySlug : regionId ? &rowById : nullptr;
    if (map) {
      if (const auto found = map->constFind(slug ? *slug : *regionId); found != map->cend()) {
        if (placed.insert({*found, id}).second) rows[*found].exactServers.push_back(server);
        continue;
      }
    }
    if (aloneIds.contains(id)) continue;
    aloneIds.insert(id);
    // Not entered in the maps: a second exact server of the same unlisted region is a row too.
    rows.push_back({server, {}, regionKey(server).value_or(profileKey(server))});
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
  std::vector<ServerLocationGroup> result;
  for (const ServerLocationGroup& row : rows) {
    if (matchesCategory(row.server(), category) && (q.isEmpty() || row.searchText().contains(q))) {
      result.push_back(row);
      continue;
    }
    std::vector<VpnServer> kept;
    const auto& exact = row.exactServers();
    for (std::size_t i = 0; i < exact.size(); ++i) {
      if (matchesCategory(exact[i], category) &&
          (q.isEmpty() || row.exactSearchText(i).contains(q))) {
        kept.push_back(exact[i]);
      }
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
