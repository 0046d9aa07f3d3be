// A location's access, connect filter, group and category tags, and its country and label.
#include <QSet>
#include <algorithm>
#include <array>
#include <string_view>

#include "app/api/control_plane/catalog_mapping.h"

namespace control_plane::catalog_mapping {

namespace {

// A handful of texts already written; the lists per profile are short, so a linear search is
// cheaper than a hash set allocated per profile.
class SeenTexts {
 public:
  // False when the text was seen before.
  bool insert(const QString& text) {
    // A linear scan over the texts written so far; an equal text leaves the list unchanged.
    if (std::find(texts_.begin(), texts_.end(), text) != texts_.end()) return false;
    texts_.push_back(text);
    return true;
  }

 private:
  std::vector<QString> texts_;
};

// What accessTierTags reads of an object: can_connect, guest_allowed, reason, then the keys
// guestSpeedLimitKbps and guestDailyDataLimitMb read, in their order.
constexpr std::string_view kAccessMembers[] = {"can_connect",
                                               "guest_allowed",
                                               "reason",
                                               "guest_speed_limit_kbps",
                                               "speed_limit_kbps",
                                               "guest_daily_data_limit_mb",
                                               "guest_daily_mb_cap",
                                               "daily_data_limit_mb",
                                               "daily_mb_cap"};

// Access rights from each object, its "access" and its "access_policy"; an identical tag is

// Groups and categories are told apart by slug, else id, else name.
std::optional<QString> groupingKey(const Json& object) {
  // Slug comes before id and id before name, so two entries with the same name but different slugs
  // count as different. An entry with none of the three has no key, and both callers then skip it.
  if (auto slug = readString(object, "slug")) return slug;
  if (auto id = intText(readInt(object, "id"))) return id;
  return readString(object, "name");
}

}  // namespace

// Reads the object itself, then its "access" and "access_policy" members. A tag equal to one
// already written by any earlier object or source is dropped, so a policy repeated across objects
// adds nothing.
void accessTierTags(TagWriter& out, const JsonObjectRefs& objects) {
  SeenTexts written;
  const auto keep = [&](QString text) {
    if (written.insert(text)) out.addText(std::move(text));
  };
  const auto write = [&](QLatin1String key, const std::optional<QString>& value) {
    if (!value) return;
    keep(tags::tag(key, *value));
  };
  // The flags' tags read the same on every object: made once.
  static const std::array<QString, 4> kFlagTags = {
      tags::tag(tags::kCanConnect, QStringLiteral("false")),
      tags::tag(tags::kCanConnect, QStringLiteral("true")),
      tags::tag(tags::kGuestAllowed, QStringLiteral("false")),
      tags::tag(tags::kGuestAllowed, QStringLiteral("true"))};
  // first is the index of a flag's false tag in kFlagTags, and its true tag follows it:
  // guest_allowed true picks index 2 + 1 = 3.
  const auto writeFlag = [&](std::size_t first, const std::optional<bool>& value) {
    if (value) keep(kFlagTags[first + (*value ? 1 : 0)]);
  };
  for (const Json* object : objects) {
    for (const Json* source :
         {object, &field(*object, "access"), &field(*object, "access_policy")}) {
      if (!source->is_object()) continue;
      // The members read below, found in one pass: a server object has many others.
      std::array<const Json*, std::size(kAccessMembers)> found{};
      // Only the first occurrence of each member name is kept. Index i of found matches index i of
      // kAccessMembers, and the at() calls below rely on that.
      for (const auto& [name, value] : source->items()) {
        for (std::size_t i = 0; i < found.size(); ++i) {
          if (name == kAccessMembers[i]) {
            if (!found[i]) found[i] = &value;
            break;
          }
        }
      }
      const auto at = [&found](std::size_t i) -> const Json& {
        return found[i] ? *found[i] : nullJson();
      };
      // Returns the first integer among the members from index from up to, but not including,
      // index to. A member from which intOf reads nothing falls through to the next name.
      const auto firstInt = [&at](std::size_t from, std::size_t to) -> std::optional<int64_t> {
        for (std::size_t i = from; i < to; ++i) {
          if (auto v = intOf(at(i))) return v;
        }
        return std::nullopt;
      };
      writeFlag(0, boolOf(at(0)));
      writeFlag(2, boolOf(at(1)));
      write(tags::kAccessReason, stringOf(at(2)));
      // Indices 3 and 4 try guest_speed_limit_kbps, then speed_limit_kbps; 5 to 8 try the four
      // daily-limit names in kAccessMembers order, so the guest-specific name wins when both are
      // present.
      if (auto speed = firstInt(3, 5)) keep(intTag(tags::kGuestSpeedLimitKbps, *speed));
      if (auto daily = firstInt(5, 9)) keep(intTag(tags::kGuestDailyDataLimitMb, *daily));
    }
  }
}

void connectFilterTags(TagWriter& out, const Json& filters) {
  // One tag per filter member; ids are read as integers, and the mode and slugs as strings.
  out.addIf(tags::kFilterSelectionMode, readString(filters, "selection_mode"));
  out.addIf(tags::kFilterRegionId, readInt(filters, "region_id"));
  out.addIf(tags::kFilterRegionSlug, readString(filters, "region_slug"));
  out.addIf(tags::kFilterServerId, readInt(filters, "server_id"));
  out.addIf(tags::kFilterServerSlug, readString(filters, "server_slug"));
  out.addIf(tags::kFilterServerCategoryId, readInt(filters, "server_category_id"));
  out.addIf(tags::kFilterServerCategorySlug, readString(filters, "server_category_slug"));
  out.addIf(tags::kFilterProtocolId, readInt(filters, "protocol_id"));
  out.addIf(tags::kFilterProtocolSlug, readString(filters, "protocol_slug"));
}

// Collects distinct groups in a fixed order: the region's groups list, its server_groups list, one
// embedded group object, a group built from flat name fields, then each server's group. The result
// points into region, the servers and arena, so all of them must outlive it.
JsonObjectRefs groupsForRegion(const Json& region, const JsonObjectRefs& regionServers,
                               JsonArena& arena) {
  JsonObjectRefs groups;
  QSet<QString> keys;
  const auto consider = [&](const Json& candidate) {
    if (candidate.empty()) return false;
    const auto key = groupingKey(candidate);
    if (!key || keys.contains(*key)) return false;
    keys.insert(*key);
    groups.push_back(&candidate);
    return true;
  };
  for (const Json* g : asMapListView(field(region, "groups"))) consider(*g);
  for (const Json* g : asMapListView(field(region, "server_groups"))) consider(*g);
  if (const Json* g = firstObject(region, {"group", "server_group", "location_group"})) {
    consider(*g);
  }
  // When a region names its group only through flat fields, they are turned into an object so it
  // gets keyed like the others.
  if (auto name = readFirstString(region, {"server_group_name", "group_name"})) {
    Json named = Json::object();
    named["name"] = *name;
    if (auto slug = readString(region, "server_group_slug")) named["slug"] = *slug;
    if (auto id = readInt(region, "server_group_id")) named["id"] = *id;
    // Stored in arena so that a pointer to it can go into groups. It is removed again when its key
    // is already taken, which leaves arena as it was.
    const Json& kept = arena.emplace_back(std::move(named));
    if (!consider(kept)) arena.pop_back();
  }
  for (const Json* server : regionServers) {
    if (const Json* g = firstObject(*server, {"group", "server_group", "location_group"})) {
      consider(*g);
    }
  }
  return groups;
}

// Region categories come first, then each server's, with repeats skipped by key. The first
// category kept is the one categoryTags treats as primary.
JsonObjectRefs categoriesForRegion(const Json& region, const JsonObjectRefs& regionServers) {
  JsonObjectRefs categories;
  QSet<QString> keys;
  const auto consider = [&](const Json& list) {
    for (const Json* category : asMapListView(list)) {
      // Only an explicit false drops a category; a missing or unreadable is_active keeps it.
      if (readBool(*category, "is_active") == false) continue;
      const auto key = groupingKey(*category);
      if (!key || keys.contains(*key)) continue;
      keys.insert(*key);
      categories.push_back(category);
    }
  };
  consider(field(region, "categories"));
  for (const Json* server : regionServers) consider(field(*server, "categories"));
  return categories;
}

void categoryTags(TagWriter& out, const JsonObjectRefs& categories) {
  for (const Json* category : categories) {
    out.addIf(tags::kCategorySlug, readString(*category, "slug"));
    out.addIf(tags::kCategoryName, readString(*category, "name"));
  }
  // Example: categories with slugs "streaming" then "gaming" give both slug tags and a primary
  // slug tag of "streaming".
  if (!categories.empty()) {
    out.addIf(tags::kPrimaryCategorySlug, readString(*categories.front(), "slug"));
  }
}

// "City, CC", the city alone without a code, or the region's name without a city.
std::optional<QString> regionLabel(const Json& region, const QString& countryCode) {
  // Example: city "Oslo" with code "NO" gives "Oslo, NO", and with an empty code just "Oslo".
  // Without a city the region's name is used, which may also be absent.
  if (auto city = readString(region, "city_name")) {
    return countryCode.isEmpty() ? *city : *city + QStringLiteral(", ") + countryCode;
  }
  return readString(region, "name");
}

QString countryCodeOf(const Json& region) {
  // Upper-cased, so "no" and "NO" read the same. An absent code becomes empty text, which
  // regionLabel and countryOrDefault treat as no code.
  return upper(readString(region, "country_code")).value_or(QString());
}

QString countryOrDefault(const QString& countryCode) {
  // An empty code is replaced by a fixed default text.
  return countryCode.isEmpty() ? QStringLiteral("Marlune") : countryCode;
}

}  // namespace control_plane::catalog_mapping
