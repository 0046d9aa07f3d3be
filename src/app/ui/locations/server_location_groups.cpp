// Grouping, filtering and category rules of the location list. They run on every build of the
// browser, on catalogs of thousands of servers, so lookups use the tag values as they are and
// build key texts only for the rows made.
#include "app/ui/locations/server_location_groups.h"

#include <QHash>
#include <QSet>
#include <QVarLengthArray>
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

// A server's location kind and region tags, read in place in one pass over its tags: grouping
// a large catalog must not decode every server's tags. Each is the first tag of its key, present
// even when its value is empty, as the tag view reads them.
struct RegionTags {
  bool exact = false;
  std::optional<QStringView> slug;
  std::optional<QStringView> id;
};

RegionTags regionTagsOf(const VpnServer& server) {
  namespace t = profile_tags;
  RegionTags found;
  bool kindSeen = false;
  const auto take = [](const QString& tag, QLatin1String key, std::optional<QStringView>& into) {
    if (into) return false;
    into = home::valueOfTag(tag, key);
    return into.has_value();
  };
  for (const QString& tag : server.profile().tags()) {
    std::optional<QStringView> kind;
    if (!kindSeen && take(tag, t::kLocationKind, kind)) {
      kindSeen = true;
      found.exact = *kind == t::kLocationKindServer;
      continue;
    }
    if (take(tag, t::kRegionSlug, found.slug)) continue;
    take(tag, t::kRegionId, found.id);
  }
  return found;
}

QString profileKey(const VpnServer& server) {
  return QStringLiteral("profile:") + server.profile().id();
}

// "slug:..." or "id:..." from the region tags; a tag present with an empty value still counts.
std::optional<QString> regionKey(const RegionTags& region) {
  if (region.slug) return QStringLiteral("slug:").append(*region.slug);
  if (region.id) return QStringLiteral("id:").append(*region.id);
  return std::nullopt;
}

// The text of `view` for a lookup, without a copy.
QString lookupText(QStringView view) { return QString::fromRawData(view.data(), view.size()); }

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
  std::vector<RegionTags> regions;
  regions.reserve(servers.size());
  for (const VpnServer& server : servers) regions.push_back(regionTagsOf(server));
  std::vector<MutableServerLocationGroup> rows;
  // The row of each key, split by the key's form: slugs and ids are looked up by tag value.
  QHash<QString, std::size_t> rowBySlug;
  QHash<QString, std::size_t> rowById;
  for (std::size_t i = 0; i < servers.size(); ++i) {
    const RegionTags& region = regions[i];
    if (region.exact) continue;
    // The first row with a key keeps it, so exact servers join only that one.
    if (region.slug) {
      if (!rowBySlug.contains(lookupText(*region.slug))) {
        rowBySlug.insert(region.slug->toString(), rows.size());
      }
    } else if (region.id) {
      if (!rowById.contains(lookupText(*region.id))) {
        rowById.insert(region.id->toString(), rows.size());
      }
    }
    rows.push_back({servers[i], {}, regionKey(region).value_or(profileKey(servers[i]))});
  }
  std::unordered_set<Placed, PlacedHash> placed;
  QSet<QString> aloneIds;
  for (std::size_t i = 0; i < servers.size(); ++i) {
    const RegionTags& region = regions[i];
    if (!region.exact) continue;
    const VpnServer& server = servers[i];
    const QString& id = server.profile().id();
    const QHash<QString, std::size_t>* map = region.slug ? &rowBySlug
                                             : region.id ? &rowById
                                                         : nullptr;
    if (map) {
      const QStringView key = region.slug ? *region.slug : *region.id;
      if (const auto found = map->constFind(lookupText(key)); found != map->cend()) {
        if (placed.insert({*found, id}).second) rows[*found].exactServers.push_back(server);
        continue;
      }
    }
    if (aloneIds.contains(id)) continue;
    aloneIds.insert(id);
    // Not entered in the maps: a second exact server of the same unlisted region is a row too.
    rows.push_back({server, {}, regionKey(region).value_or(profileKey(server))});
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
  namespace t = profile_tags;
  std::vector<ServerCategoryFilter> categories;
  QSet<QString> seen;
  // Read in place: every server of a large catalog is looked at, and few bring a new slug.
  QVarLengthArray<QStringView, 4> slugs;
  QVarLengthArray<QStringView, 4> names;
  // Of the lists only values that are not empty count.
  const auto valueOf = [](const QString& tag, QLatin1String key) -> std::optional<QStringView> {
    const auto value = home::valueOfTag(tag, key);
    return value && !value->isEmpty() ? value : std::nullopt;
  };
  for (const VpnServer& server : servers) {
    slugs.clear();
    names.clear();
    for (const QString& tag : server.profile().tags()) {
      if (const auto slug = valueOf(tag, t::kCategorySlug)) {
        slugs.push_back(*slug);
      } else if (const auto name = valueOf(tag, t::kCategoryName)) {
        names.push_back(*name);
      }
    }
    for (qsizetype i = 0; i < slugs.size(); ++i) {
      if (seen.contains(lookupText(slugs[i]))) continue;
      const QString slug = slugs[i].toString();
      seen.insert(slug);
      categories.push_back({slug, i < names.size() ? names[i].toString() : slug});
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
