// The protocols a location offers: the payloads of its servers and the references to the
// top-level list, one entry per protocol identity, repeated reports of one protocol merged.
#include <QHash>
#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/api/control_plane/catalog_mapping.h"

namespace control_plane::catalog_mapping {

namespace {

// A protocol without a rank sorts after every ranked one.
constexpr int64_t kUnrankedProtocol = 9999;

std::optional<QString> protocolIdentityKey(const Json& payload) {
  if (auto id = readInt(payload, "id")) return prefixedNumber(QLatin1String("id:"), {}, *id);
  if (auto slug = readString(payload, "slug")) return QStringLiteral("slug:") + *slug;
  if (auto type = readString(payload, "protocol_type")) {
    return QStringLiteral("type:") + type->toLower();
  }
  return std::nullopt;
}

// Two reports of one protocol's access: it may be used when either says so.
Json mergeProtocolAccessPayload(const Json& a, const Json& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  const auto mergeFlag = [](std::optional<bool> x, std::optional<bool> y) -> std::optional<bool> {
    if (x && y) return *x || *y;
    return x ? x : y;
  };
  const auto canConnect = mergeFlag(readBool(a, "can_connect"), readBool(b, "can_connect"));
  const auto guestAllowed = mergeFlag(readBool(a, "guest_allowed"), readBool(b, "guest_allowed"));
  const Json& limits = readBool(a, "guest_allowed") == true   ? a
                       : readBool(b, "guest_allowed") == true ? b
                                                              : a;
  Json merged = a;
  for (const auto& [key, value] : b.items()) merged[key] = value;
  if (canConnect) merged["can_connect"] = *canConnect;
  if (guestAllowed) merged["guest_allowed"] = *guestAllowed;
  if (guestAllowed == true) {
    if (auto speed = guestSpeedLimitKbps(limits)) merged["guest_speed_limit_kbps"] = *speed;
    if (auto daily = guestDailyDataLimitMb(limits)) merged["guest_daily_data_limit_mb"] = *daily;
  }
  if (canConnect == true || guestAllowed == true) merged["reason"] = nullptr;
  return merged;
}

// True when mergeProtocolAccessPayload(a, b) is `a` itself, told without building it; false
// also where it cannot be told so cheaply. `a` and `b` are objects.
bool accessMergeKeeps(const Json& a, const Json& b) {
  if (b.empty()) return true;
  if (a.empty()) return false;
  // The members the merge writes over what b brings, as mergeProtocolAccessPayload does.
  const auto aAllowed = readBool(a, "guest_allowed");
  const auto bAllowed = readBool(b, "guest_allowed");
  const auto merge = [](std::optional<bool> x, std::optional<bool> y) -> std::optional<bool> {
    if (x && y) return *x || *y;
    return x ? x : y;
  };
  const auto canConnect = merge(readBool(a, "can_connect"), readBool(b, "can_connect"));
  const auto guestAllowed = merge(aAllowed, bAllowed);
  const Json& limits = aAllowed == true ? a : bAllowed == true ? b : a;
  std::array<std::pair<std::string_view, Json>, 5> written;
  std::size_t count = 0;
  if (canConnect) written[count++] = {"can_connect", Json(*canConnect)};
  if (guestAllowed) written[count++] = {"guest_allowed", Json(*guestAllowed)};
  if (guestAllowed == true) {
    if (auto speed = guestSpeedLimitKbps(limits)) {
      written[count++] = {"guest_speed_limit_kbps", Json(*speed)};
    }
    if (auto daily = guestDailyDataLimitMb(limits)) {
      written[count++] = {"guest_daily_data_limit_mb", Json(*daily)};
    }
  }
  if (canConnect == true || guestAllowed == true) written[count++] = {"reason", Json(nullptr)};
  const auto writtenValue = [&](std::string_view key) -> const Json* {
    for (std::size_t i = 0; i < count; ++i) {
      if (written[i].first == key) return &written[i].second;
    }
    return nullptr;
  };
  const auto keeps = [&a](std::string_view key, const Json& value) {
    const auto it = a.find(key);
    return it != a.end() && identical(*it, value);
  };
  for (const auto& [key, value] : b.items()) {
    const Json* over = writtenValue(key);
    if (!keeps(key, over ? *over : value)) return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!keeps(written[i].first, written[i].second)) return false;
  }
  return true;
}

// The first report of each key wins; the access objects are merged. Nothing when `existing`
// would come out as it was.
std::optional<Json> mergedProtocolPayload(const Json& existing, const Json& incoming) {
  bool added = false;
  for (const auto& [key, value] : incoming.items()) {
    if (key != "access" && !existing.contains(key)) {
      added = true;
      break;
    }
  }
  const Json& existingAccess = asMapRef(field(existing, "access"));
  const Json& incomingAccess = asMapRef(field(incoming, "access"));
  // The servers of a region mostly report one protocol with limits of their own that the
  // merge overrides: told without building the merged access.
  if (!added && accessMergeKeeps(existingAccess, incomingAccess)) return std::nullopt;
  Json access = mergeProtocolAccessPayload(existingAccess, incomingAccess);
  const bool accessChanged = !access.empty() && !identical(access, field(existing, "access"));
  if (!added && !accessChanged) return std::nullopt;
  Json merged = existing;
  for (const auto& [key, value] : incoming.items()) {
    if (key != "access" && !existing.contains(key)) merged[key] = value;
  }
  if (!access.empty()) merged["access"] = std::move(access);
  return merged;
}

// The protocols of a location in first-seen order, one entry per protocol identity. Payloads
// are kept by reference; an entry is copied (into the arena) only when a merge changes it.
class ProtocolCollector {
 public:
  explicit ProtocolCollector(JsonArena& arena) : arena_(arena) {}

  // `payload` must outlive the mapping (the document or the arena).
  void add(const Json& payload) {
    std::optional<QString> key = protocolIdentityKey(payload);
    if (!key) return;
    if (const auto it = positions_.constFind(*key); it != positions_.constEnd()) {
      Entry& entry = entries_[*it];
      // Merging is a function of the two payloads: one that left the entry as it was leaves
      // it so again until another one changes it, and the servers of a region mostly repeat
      // the same payloads.
      // The access object first: where the servers' reports differ, they mostly differ there.
      if (entry.settled && (entry.settled == &payload ||
                            (identical(field(*entry.settled, "access"), field(payload, "access")) &&
                             identical(*entry.settled, payload)))) {
        return;
      }
      std::optional<Json> merged = mergedProtocolPayload(*entry.current, payload);
      if (!merged) {
        entry.settled = &payload;
        return;
      }
      if (entry.own) {
        *entry.own = std::move(*merged);
      } else {
        entry.own = &arena_.emplace_back(std::move(*merged));
        entry.current = entry.own;
      }
      entry.settled = nullptr;
      return;
    }
    positions_.insert(std::move(*key), entries_.size());
    entries_.push_back(Entry{&payload, nullptr, nullptr});
  }

  // Servers and regions may name protocols by id, slug or type only; those are completed from
  // the top-level list, or kept as the bare reference.
  void addReferences(const Json& owner, const ProtocolIndex& index, bool typesOnly) {
    if (!typesOnly) {
      for (const int64_t id : intList(field(owner, "protocol_ids"))) {
        if (const Json* p = index.byId.value(id)) {
          add(*p);
        } else {
          add(arena_.emplace_back(Json{{"id", id}}));
        }
      }
      for (const QString& slug : stringList(field(owner, "protocol_slugs"))) {
        if (const Json* p = index.bySlug.value(slug)) {
          add(*p);
        } else {
          add(arena_.emplace_back(Json{{"slug", slug}}));
        }
      }
    }
    for (const QString& type : stringList(field(owner, "protocol_types"))) {
      if (const Json* p = index.byType.value(type.toLower())) {
        add(*p);
      } else {
        add(arena_.emplace_back(Json{{"protocol_type", type}}));
      }
    }
  }

  JsonObjectRefs list() const {
    JsonObjectRefs out;
    out.reserve(entries_.size());
    for (const Entry& entry : entries_) out.push_back(entry.current);
    return out;
  }

 private:
  struct Entry {
    const Json* current;  // the payload as merged so far
    Json* own;            // the entry's copy in the arena, once a merge changed it
    const Json* settled;  // the last payload whose merge left the entry as it was
  };
  JsonArena& arena_;
  std::vector<Entry> entries_;
  QHash<QString, std::size_t> positions_;
};

}  // namespace

// The payload with the lowest rank; the earlier one among equals.
const Json& preferredProtocolPayload(const JsonObjectRefs& list) {
  const auto rank = [](const Json& payload) {
    if (auto r = readInt(field(payload, "preference"), "rank")) return *r;
    if (auto r = readInt(payload, "sort_order")) return *r;
    return kUnrankedProtocol;
  };
  const Json* best = list.front();
  int64_t bestRank = rank(*best);
  for (const Json* payload : list) {
    const int64_t r = rank(*payload);
    if (r < bestRank) {
      best = payload;
      bestRank = r;
    }
  }
  return *best;
}

// The top-level protocols by id, slug and type, built once per summary.
ProtocolIndex::ProtocolIndex(const JsonObjectRefs& protocols) {
  for (const Json* p : protocols) {
    if (auto id = readInt(*p, "id")) byId.insert(*id, p);
    if (auto slug = readString(*p, "slug")) bySlug.insert(*slug, p);
    if (auto type = readString(*p, "protocol_type")) {
      const QString key = type->toLower();
      if (!byType.contains(key)) byType.insert(key, p);
    }
  }
}

JsonObjectRefs availableProtocolsForRegion(const Json& region, const ProtocolIndex& index,
                                           const JsonObjectRefs& regionServers, JsonArena& arena) {
  ProtocolCollector collector(arena);
  for (const Json* server : regionServers) {
    for (const Json* p : asMapListView(field(*server, "protocols"))) collector.add(*p);
    collector.addReferences(*server, index, false);
  }
  // The region's own protocols, ids and slugs are not consulted, only its types.
  collector.addReferences(region, index, true);
  return collector.list();
}

}  // namespace control_plane::catalog_mapping
