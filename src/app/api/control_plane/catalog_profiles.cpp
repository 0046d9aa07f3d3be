// Region and server profiles: a location's tags, written in the order readers rely on, from
// what the other parts of the mapper work out.
#include <QSet>
#include <iterator>
#include <utility>

#include "app/api/control_plane/catalog_mapping.h"
#include "app/api/control_plane/protocol_tag_cache.h"
#include "app/api/control_plane/server_index.h"

namespace control_plane::catalog_mapping {

namespace {

// The name falls back in order: the first of city_name, name or slug that reads as a string, then
// the region's id as text, then a fixed placeholder, so a region with none of these fields still
// gets a name.
QString regionLocationName(const Json& region) {
  if (auto name = readFirstString(region, {"city_name", "name", "slug"})) return *name;
  if (auto id = intText(readInt(region, "id"))) return *id;
  return QStringLiteral("Marlune location");
}

// The key prefers slug, then id, then a slug made from the location name, so two regions with the
// same slug get the same id, and profilesFromRegions keeps only the first of them.
QString regionProfileId(const Json& region, const QString& locationName) {
  QString key;
  if (auto slug = readString(region, "slug")) {
    key = *slug;
  } else if (auto id = intText(readInt(region, "id"))) {
    key = *id;
  } else {
    key = stableSlug(locationName).value_or(QStringLiteral("region"));
  }
  return QStringLiteral("backend-region-") + key;
}

QString serverName(const Json& server) {
  return readString(server, "name").value_or(QStringLiteral("Marlune server"));
}

// Follows the same order as regionProfileId, slug then id then the name's slug, under its own
// prefix, so a server id cannot equal a region id even when both keys are the same.
QString serverProfileId(const Json& server) {
  QString key;
  if (auto slug = readString(server, "slug")) {
    key = *slug;
  } else if (auto id = intText(readInt(server, "id"))) {
    key = *id;
  } else {
    key = stableSlug(serverName(server)).value_or(QStringLiteral("server"));
  }
  return QStringLiteral("backend-server-") + key;
}

// Tags that read the same on every profile.
struct FixedTags {
  QStringList buffer;  // the tag list being written, see TagWriter
  // One FixedTags is built per mapping call and handed to every profile, so these tag texts are
  // made once rather than once per profile.
  QString backend = QString(tags::kBackend);
  QString serverKind = tags::tag(tags::kLocationKind, tags::kLocationKindServer);
  QString manualSelection = tags::tag(tags::kSelection, tags::kSelectionManual);
  QString regionKind = tags::tag(tags::kLocationKind, tags::kLocationKindRegion);
  QString autoSelection = tags::tag(tags::kSelection, tags::kSelectionAuto);
};

// The default protocol is the preferred one of those the region offers; with none offered, the
// first protocol_types entry becomes a one-field payload, and with neither, an empty object is
// read.
VpnProfile profileFromRegion(const QString& id, const QString& locationName, const Json& region,
                             const ProtocolIndex& protocols, bool recommended,
                             const JsonObjectRefs& regionServers, ProtocolTagCache& tagCache,
                             FixedTags& fixed, JsonArena& arena) {
  const QString countryCode = countryCodeOf(region);
  const auto countryName = readFirstString(region, {"country_name", "name"});

  const JsonObjectRefs offeredRefs =
      availableProtocolsForRegion(region, protocols, regionServers, arena);
  const Json* payload = &emptyObject();
  if (!offeredRefs.empty()) {
    payload = &preferredProtocolPayload(offeredRefs);
  } else if (const QStringList types = stringList(field(region, "protocol_types"));
             !types.isEmpty()) {
    // The payload is put into the arena so that `payload` points at storage that outlives this
    // branch.
    payload = &arena.emplace_back(Json{{"protocol_type", types.front()}});
  }
  const ProtocolTagTexts& defaultProtocol = *tagCache.of(*payload).texts;

  const JsonObjectRefs groups = groupsForRegion(region, regionServers, arena);
  const JsonObjectRefs categories = categoriesForRegion(region, regionServers);
  // A servers_count sent by the backend wins over the number of matched servers.
  const int64_t serverCount =
      readInt(region, "servers_count").value_or(static_cast<int64_t>(regionServers.size()));

  TagWriter out(fixed.buffer);
  out.addText(fixed.backend);
  out.addText(fixed.regionKind);
  out.addText(fixed.autoSelection);
  if (recommended) out.bare(tags::kBackendRecommended);
  connectFilterTags(out, asMapRef(field(region, "connect_filters")));
  out.addIf(tags::kRegionId, readInt(region, "id"));
  out.addIf(tags::kRegionSlug, readString(region, "slug"));
  // One text fills both the region-name and country-name tags, preferring country_name over name;
  // ServerRegion takes both from name alone.
  out.addIf(tags::kRegionName, countryName);
  out.addIf(tags::kCountryName, countryName);
  out.addIf(tags::kRegionCity, readString(region, "city_name"));
  out.addIf(tags::kRegionLabel, regionLabel(region, countryCode));
  out.add(tags::kLocationName, locationName);
  // A zero or negative count writes no count tag, so a region with no count and no matched servers
  // has none.
  if (serverCount > 0) out.addText(intTag(tags::kServersCount, serverCount));
  out.addIf(tags::kHealthyServersCount, readInt(region, "healthy_servers_count"));
  out.addTexts(defaultProtocolTags(defaultProtocol, false));
  // Each group adds its own name, slug and id tags, so a region with two groups carries two of
  // each.
  for (const Json* group : groups) {
    out.addIf(tags::kGroupName, readString(*group, "name"));
    out.addIf(tags::kGroupSlug, readString(*group, "slug"));
    out.addIf(tags::kGroupId, readInt(*group, "id"));
  }
  // Access tiers are gathered from the region, then its groups, then every member server; the
  // reserve matches that total exactly.
  JsonObjectRefs accessSources;
  accessSources.reserve(1 + groups.size() + regionServers.size());
  accessSources.push_back(&region);
  accessSources.insert(accessSources.end(), groups.begin(), groups.end());
  accessSources.insert(accessSources.end(), regionServers.begin(), regionServers.end());
  accessTierTags(out, accessSources);
  categoryTags(out, categories);
  availableProtocolTags(out, offeredRefs, tagCache);

  return VpnProfile(id, locationName, defaultProtocol.protocol, countryOrDefault(countryCode),
                    locationName, countryCode, QString(), out.take(), false, {});
}

// What every server profile of one region shares, worked out once per region.
struct ServerRegion {
  // Holds a reference to the region, so the region must outlive this object. The region tags are
  // built once here and copied into each server's tag list.
  explicit ServerRegion(const Json& region) : region(region), countryCode(countryCodeOf(region)) {
    const auto regionName = readString(region, "name");
    TagWriter out;
    out.addIf(tags::kRegionId, readInt(region, "id"));
    out.addIf(tags::kRegionSlug, readString(region, "slug"));
    out.addIf(tags::kRegionName, regionName);
    out.addIf(tags::kCountryName, regionName);
    out.addIf(tags::kRegionCity, readString(region, "city_name"));
    out.addIf(tags::kRegionLabel, regionLabel(region, countryCode));
    regionTags = out.take();
    // The group fields here are the region-level fallbacks that profileFromServer uses when a
    // server names no group of its own; the group name falls back to country_name and then to
    // name.
    group = firstObject(region, {"group"});
    groupName = readFirstString(region, {"group_name", "country_name", "name"});
    groupSlug = readString(region, "group_slug");
    groupId = readInt(region, "group_id");
    city = readFirstString(region, {"city_name", "name"});
    country = countryOrDefault(countryCode);
  }

  const Json& region;
  QString countryCode;
  QString country;
  QStringList regionTags;
  const Json* group;
  std::optional<QString> groupName;
  std::optional<QString> groupSlug;
  std::optional<int64_t> groupId;
  std::optional<QString> city;
};

// Both callers skip servers with an empty protocol list, so preferredProtocolPayload always gets
// at least one entry here.
VpnProfile profileFromServer(const QString& id, const Json& server, const ServerRegion& shared,
                             const JsonObjectRefs& protocols, ProtocolTagCache& tagCache,
                             FixedTags& fixed) {
  const Json& region = shared.region;
  const Json& defaultPayload = preferredProtocolPayload(protocols);
  const ProtocolTagTexts& defaultProtocol = *tagCache.of(defaultPayload).texts;
  const QString name = serverName(server);

  JsonObjectRefs categories;
  for (const Json* category : asMapListView(field(server, "categories"))) {
    // Drops only the categories whose is_active reads as false; a category without the flag is
    // kept.
    if (readBool(*category, "is_active") != false) categories.push_back(category);
  }

  // The server's own group, else the region's.
  const Json* groupObject = firstObject(server, {"group", "server_group", "location_group"});
  if (!groupObject) groupObject = shared.group;
  const Json& group = groupObject ? *groupObject : emptyObject();
  // Name, slug and id are each resolved on their own: group object, then the server's flat field,
  // then the region's. For example, a group with only a name and a server with group_id 7 give
  // that name and id 7.
  auto groupName = readString(group, "name");
  if (!groupName) groupName = readString(server, "group_name");
  if (!groupName) groupName = shared.groupName;
  auto groupSlug = readString(group, "slug");
  if (!groupSlug) groupSlug = readString(server, "group_slug");
  if (!groupSlug) groupSlug = shared.groupSlug;
  auto groupId = readInt(group, "id");
  if (!groupId) groupId = readInt(server, "group_id");
  if (!groupId) groupId = shared.groupId;

  TagWriter out(fixed.buffer);
  out.addText(fixed.backend);
  out.addText(fixed.serverKind);
  out.addText(fixed.manualSelection);
  out.addIf(tags::kServerId, readInt(server, "id"));
  out.addIf(tags::kServerSlug, readString(server, "slug"));
  out.add(tags::kServerName, name);
  out.addTexts(shared.regionTags);
  out.addTexts(defaultProtocolTags(defaultProtocol, true));
  out.addIf(tags::kGroupName, groupName);
  out.addIf(tags::kGroupSlug, groupSlug);
  out.addIf(tags::kGroupId, groupId);
  // Unlike a region profile, access tiers come only from the server and its region, not from any
  // group.
  accessTierTags(out, {&server, &region});
  categoryTags(out, categories);
  availableProtocolTags(out, protocols, tagCache);

  // The city is the region's city_name or name when there is one, else the server's own name, else
  // a fixed placeholder.
  QString city =
      shared.city ? *shared.city : readString(server, "name").value_or(QStringLiteral("Marlune"));
  return VpnProfile(id, name, defaultProtocol.protocol, shared.country, std::move(city),
                    shared.countryCode, QString(), out.take(), false, {});
}

// What the recommendation names, read once per summary.
class Recommendation {
 public:
  // The slug is taken from region_slug, then region.slug, then server.region.slug, and the id in
  // the same order. The country code is upper-cased once here.
  explicit Recommendation(const Json& recommendation)
      : empty_(recommendation.empty()),
        countryCode_(upper(readString(recommendation, "country_code"))) {
    const Json& region = field(recommendation, "region");
    const Json& serverRegion = field(field(recommendation, "server"), "region");
    slug_ = readString(recommendation, "region_slug");
    if (!slug_) slug_ = readString(region, "slug");
    if (!slug_) slug_ = readString(serverRegion, "slug");
    id_ = readInt(recommendation, "region_id");
    if (!id_) id_ = readInt(region, "id");
    if (!id_) id_ = readInt(serverRegion, "id");
  }

  // By slug when both sides have one, else by id, else by country code.
  bool matches(const Json& region) const {
    // An empty recommendation matches no region.
    if (empty_) return false;
    // When both sides have a slug, the slug alone decides: a differing slug returns false even if
    // the ids agree.
    if (auto slug = readString(region, "slug"); slug && slug_) return *slug == *slug_;
    if (auto id = readInt(region, "id"); id && id_) return *id == *id_;
    if (auto code = readString(region, "country_code")) {
      // The region's code is upper-cased with toUpper before the comparison, so a region code "de"
      // matches a recommended "DE".
      return countryCode_ && code->toUpper() == *countryCode_;
    }
    return false;
  }

 private:
  bool empty_;
  std::optional<QString> countryCode_;
  std::optional<QString> slug_;
  std::optional<int64_t> id_;
};

}  // namespace

// Recommended regions come first and the others after, each set in input order. Within a region's
// group its own profile comes first and its servers follow. One `seen` set covers both region and
// server ids.
std::vector<VpnProfile> profilesFromRegions(const JsonObjectRefs& regions,
                                            const JsonObjectRefs& protocols,
                                            const JsonObjectRefs& servers,
                                            const Json& recommendation) {
  const ProtocolIndex protocolIndex(protocols);
  ServerIndex serverIndex(servers);
  const Recommendation recommended(recommendation);
  JsonArena arena;
  ProtocolTagCache tagCache;
  FixedTags fixed;
  QSet<QString> seen;
  std::vector<std::vector<VpnProfile>> recommendedGroups;
  std::vector<std::vector<VpnProfile>> otherGroups;

  for (const Json* regionPtr : regions) {
    const Json& region = *regionPtr;
    // A region without a healthy count is kept; one reporting zero or fewer healthy servers is
    // dropped.
    if (const auto healthy = readInt(region, "healthy_servers_count"); healthy && *healthy <= 0) {
      continue;
    }
    // The id depends only on the region's own fields, so a duplicate is skipped before it is
    // built.
    const QString locationName = regionLocationName(region);
    const QString id = regionProfileId(region, locationName);
    if (seen.contains(id)) continue;
    seen.insert(id);

    // A region's payloads are met again by its servers' profiles, rarely after them.
    tagCache.endRegion();
    // The members are looked up only after the duplicate check, so a skipped region costs no
    // lookup.
    const JsonObjectRefs members = regionServers(region, serverIndex, arena);
    const bool isRecommended = recommended.matches(region);
    std::vector<VpnProfile> group;
    // The reserve covers the region's profile plus at most one profile per server.
    group.reserve(members.size() + 1);
    group.push_back(profileFromRegion(id, locationName, region, protocolIndex, isRecommended,
                                      members, tagCache, fixed, arena));
    // A region of one server offers nothing more precise than the region itself.
    if (members.size() > 1) {
      // ServerRegion is built only when server profiles will actually be made.
      const ServerRegion shared(region);
      for (const Json* server : members) {
        const JsonObjectRefs serverProtocols = asMapListView(field(*server, "protocols"));
        if (serverProtocols.empty()) continue;
        const QString serverId = serverProfileId(*server);
        // A server listed under two regions gets a profile only under the first one reached.
        if (seen.contains(serverId)) continue;
        seen.insert(serverId);
        group.push_back(
            profileFromServer(serverId, *server, shared, serverProtocols, tagCache, fixed));
      }
    }
    (isRecommended ? recommendedGroups : otherGroups).push_back(std::move(group));
  }

  // Counting first lets `out` allocate once before the profiles are moved into it.
  std::size_t count = 0;
  for (auto* groups : {&recommendedGroups, &otherGroups}) {
    for (const auto& group : *groups) count += group.size();
  }
  std::vector<VpnProfile> out;
  out.reserve(count);
  for (auto* groups : {&recommendedGroups, &otherGroups}) {
    for (auto& group : *groups) {
      std::move(group.begin(), group.end(), std::back_inserter(out));
    }
  }
  return out;
}

// Makes server profiles only: no region profiles and no recommendation order, with input order
// kept. Each server's ServerRegion is built from its own "region" field, so the region tags are
// recomputed for every server.
std::vector<VpnProfile> profilesFromServers(const JsonObjectRefs& servers) {
  std::vector<VpnProfile> out;
  ProtocolTagCache tagCache;
  FixedTags fixed;
  QSet<QString> seen;
  for (const Json* server : servers) {
    const JsonObjectRefs protocols = asMapListView(field(*server, "protocols"));
    if (protocols.empty()) continue;
    const QString id = serverProfileId(*server);
    if (seen.contains(id)) continue;
    seen.insert(id);
    // The region reference inside ServerRegion points into this server's data, which lives for the
    // whole iteration.
    const ServerRegion region(asMapRef(field(*server, "region")));
    out.push_back(profileFromServer(id, *server, region, protocols, tagCache, fixed));
  }
  return out;
}

}  // namespace control_plane::catalog_mapping
