// Grouping, filtering and category rules of the location list. They run on every build of the
// browser, on catalogs of thousands of servers, so lookups use the tag values as they are and
// build key texts only for the rows made.
#include "app/ui/locations/server_location_groups.h"

#include <QHash>
#include <QSet>
#include <QVarLengthArray>
#include <algorithm>

#include "app/api/control_plane/profile_tags.h"

namespace ui {

namespace {

// What the rules read of a server's tags, in place and in one pass: the location kind, the
// region tags (each the first tag of its key, present even when its value is empty, as the tag
// view reads them) and the non-empty category slugs and names. Grouping a large catalog must not
// decode every server's tags.
struct ServerFacts {
  bool exact = false;
  std::optional<QStringView> slug;
  std::optional<QStringView> id;
  QVarLengthArray<QStringView, 4> categorySlugs;
  QVarLengthArray<QStringView, 4> categoryNames;
};

void readFacts(const VpnServer& server, ServerFacts& found) {
  namespace t = profile_tags;
  found.exact = false;
  found.slug.reset();
  found.id.reset();
  found.categorySlugs.clear();
  found.categoryNames.clear();
  bool kindSeen = false;
  // A tag is of one key at most: no key holds the colon that ends another. The keys read here
  // share their first eight letters and differ from most other keys at the ninth, so that
  // letter alone passes over most of a server's tags.
  constexpr qsizetype kDistinct = 8;
  static_assert(t::kLocationKind.size() > kDistinct && t::kRegionSlug.size() > kDistinct &&
                t::kRegionId.size() > kDistinct && t::kCategorySlug.size() > kDistinct &&
                t::kCategoryName.size() > kDistinct);
  for (const QString& tag : server.profile().tags()) {
    if (tag.size() <= kDistinct) continue;
    const char16_t letter = tag.at(kDistinct).unicode();
    if (letter != t::kLocationKind.at(kDistinct).unicode() && letter != t::kRegionSlug.at(kDistinct).unicode() &&
        letter != t::kRegionId.at(kDistinct).unicode() && letter != t::kCategorySlug.at(kDistinct).unicode() &&
        letter != t::kCategoryName.at(kDistinct).unicode()) {
      continue;
    }
    if (const auto kind = home::valueOfTag(tag, t::kLocationKind)) {
      if (!kindSeen) found.exact = *kind == t::kLocationKindServer;
      kindSeen = true;
    } else if (const auto slug = home::valueOfTag(tag, t::kRegionSlug)) {
      if (!found.slug) found.slug = slug;
    } else if (const auto id = home::valueOfTag(tag, t::kRegionId)) {
      if (!found.id) found.id = id;
    } else if (const auto category = home::valueOfTag(tag, t::kCategorySlug)) {
      if (!category->isEmpty()) found.categorySlugs.push_back(*category);
    } else if (const auto name = home::valueOfTag(tag, t::kCategoryName)) {
      if (!name->isEmpty()) found.categoryNames.push_back(*name);
    }
  }
}

QString profileKey(const VpnServer& server) {
  return QStringLiteral("profile:") + server.profile().id();
}

// "slug:..." or "id:..." from the region tags; a tag present with an empty value still counts.
std::optional<QString> regionKey(const ServerFacts& region) {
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
std::size_t qHash(const Placed& p, std::size_t seed = 0) { return qHash(p.id, seed ^ p.row); }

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

ServerLocationPlan planServerLocations(const std::vector<VpnServer>& servers) {
  ServerLocationPlan plan;
  std::vector<ServerLocationPlan::Row>& rows = plan.rows;
  std::vector<ServerFacts> facts(servers.size());
  // The row of each key, split by the key's form: slugs and ids are looked up by tag value.
  QHash<QString, std::size_t> rowBySlug;
  QHash<QString, std::size_t> rowById;
  QSet<QString> seenCategories;
  qsizetype exactCount = 0;
  for (std::size_t i = 0; i < servers.size(); ++i) {
    ServerFacts& region = facts[i];
    readFacts(servers[i], region);
    // Every category slug once, labelled by the name in the same place, else by the slug.
    for (qsizetype c = 0; c < region.categorySlugs.size(); ++c) {
      if (seenCategories.contains(lookupText(region.categorySlugs[c]))) continue;
      const QString slug = region.categorySlugs[c].toString();
      seenCategories.insert(slug);
      plan.categories.push_back(
          {slug, c < region.categoryNames.size() ? region.categoryNames[c].toString() : slug});
    }
    if (region.exact) {
      ++exactCount;
      continue;
    }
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
    rows.push_back({i, {}, regionKey(region).value_or(profileKey(servers[i]))});
  }
  QSet<Placed> placed;
  placed.reserve(exactCount);
  QSet<QString> aloneIds;
  for (std::size_t i = 0; i < servers.size(); ++i) {
    const ServerFacts& region = facts[i];
    if (!region.exact) continue;
    const VpnServer& server = servers[i];
    const QString& id = server.profile().id();
    const QHash<QString, std::size_t>* map = region.slug ? &rowBySlug
                                             : region.id ? &rowById
                                                         : nullptr;
    if (map) {
      const QStringView key = region.slug ? *region.slug : *region.id;
      if (const auto found = map->constFind(lookupText(key)); found != map->cend()) {
        const qsizetype before = placed.size();
        placed.insert({*found, id});
        if (placed.size() != before) rows[*found].exactServers.push_back(i);
        continue;
      }
    }
    if (aloneIds.contains(id)) continue;
    aloneIds.insert(id);
    // Not entered in the maps: a second exact server of the same unlisted region is a row too.
    rows.push_back({i, {}, regionKey(region).value_or(profileKey(server))});
  }
  // QString's operator< compares UTF-16 code units, so "Zeta" comes before "alpha".
  std::stable_sort(plan.categories.begin(), plan.categories.end(),
                   [](const ServerCategoryFilter& a, const ServerCategoryFilter& b) {
                     return a.label < b.label;
                   });
  return plan;
}

std::vector<ServerLocationGroup> groupsOfPlan(const ServerLocationPlan& plan,
                                              const std::vector<VpnServer>& servers) {
  std::vector<ServerLocationGroup> result;
  result.reserve(plan.rows.size());
  for (const ServerLocationPlan::Row& row : plan.rows) {
    std::vector<VpnServer> exact;
    exact.reserve(row.exactServers.size());
    for (std::size_t i : row.exactServers) exact.push_back(servers[i]);
    result.emplace_back(servers[row.server], std::move(exact), row.key);
  }
  return result;
}

std::vector<ServerLocationGroup> groupServersByLocation(const std::vector<VpnServer>& servers) {
  return groupsOfPlan(planServerLocations(servers), servers);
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
  return planServerLocations(servers).categories;
}

}  // namespace ui
