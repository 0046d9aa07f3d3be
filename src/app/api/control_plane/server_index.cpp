// Server reference completion and the index of the top-level servers.
#include "app/api/control_plane/server_index.h"

#include <algorithm>
#include <iterator>

namespace control_plane::catalog_mapping {

namespace {

// True when completing `reference` from `full` would give `full` as it is: the reference only
// repeats members of the full record (a region's list of ids, mostly) and no protocol names are
// dropped beside the full record's protocol objects. Saves a copy of every server record.
bool referenceAddsNothing(const Json& reference, const Json& full) {
  if (reference.contains("protocols")) return false;
  for (const auto& [key, value] : reference.items()) {
    const auto it = full.find(key);
    if (it == full.end() || !identical(*it, value)) return false;
  }
  if (asMapListView(field(full, "protocols")).empty()) return true;
  return !full.contains("protocol_ids") && !full.contains("protocol_slugs") &&
         !full.contains("protocol_types");
}

// A reference completed from the full server record; the reference's own values win, except
// that empty ones do not hide the full record's protocols, categories, group and region.
const Json* mergeRegionServerReference(const Json& reference, const Json* full,
                                       JsonArena& storage) {
  if (!full || full->empty()) return &reference;
  if (referenceAddsNothing(reference, *full)) return full;
  Json merged = *full;
  for (const auto& [key, value] : reference.items()) merged[key] = value;
  // Where the reference has no value of its own the copy of the full record already holds the
  // full value; only a present but empty one is replaced.
  for (const char* key :
       {"protocols", "categories", "server_group", "group", "location_group", "region"}) {
    const auto it = reference.find(key);
    if (it != reference.end() && isEmptyValue(*it) && full->contains(key)) {
      merged[key] = field(*full, key);
    }
  }
  // The full record's protocol objects replace the reference's protocols and protocol names.
  if (const JsonObjectRefs protocols = asMapListView(field(*full, "protocols"));
      !protocols.empty()) {
    if (!isEmptyValue(field(reference, "protocols"))) {
      Json list = Json::array();
      for (const Json* p : protocols) list.push_back(*p);
      merged["protocols"] = std::move(list);
    }
    merged.erase("protocol_ids");
    merged.erase("protocol_slugs");
    merged.erase("protocol_types");
  }
  return &storage.emplace_back(std::move(merged));
}

}  // namespace

const Json* ServerIndex::byReference(const Json& reference) {
  buildIdIndex();
  if (auto id = readInt(reference, "id")) {
    if (const Json* full = byId_.value(*id)) return full;
  }
  buildSlugIndex();
  const QString slug = readFirstString(reference, {"slug", "server_slug"}).value_or(QString());
  return bySlug_.value(slug);
}

JsonObjectRefs ServerIndex::matching(const Json& region) {
  buildRegionIndex();
  const auto id = readInt(region, "id");
  const auto slug = readString(region, "slug");
  std::vector<std::size_t> positions;
  if (id) {
    const auto& withId = positionsOf(byRegionId_, *id);
    const auto& slugOnly = slug ? positionsOf(byRegionSlugWithoutId_, *slug) : kNoPositions;
    std::merge(withId.begin(), withId.end(), slugOnly.begin(), slugOnly.end(),
               std::back_inserter(positions));
  } else if (slug) {
    positions = positionsOf(byRegionSlug_, *slug);
  }
  JsonObjectRefs out;
  out.reserve(positions.size());
  for (const std::size_t i : positions) out.push_back(servers_[i]);
  return out;
}

void ServerIndex::buildIdIndex() {
  if (idsIndexed_) return;
  idsIndexed_ = true;
  for (const Json* server : servers_) {
    if (auto id = readInt(*server, "id")) byId_.insert(*id, server);
  }
}

void ServerIndex::buildSlugIndex() {
  if (slugsIndexed_) return;
  slugsIndexed_ = true;
  for (const Json* server : servers_) {
    if (auto slug = readString(*server, "slug")) bySlug_.insert(*slug, server);
  }
}

void ServerIndex::buildRegionIndex() {
  if (regionsIndexed_) return;
  regionsIndexed_ = true;
  for (std::size_t i = 0; i < servers_.size(); ++i) {
    const Json& server = *servers_[i];
    const Json& region = field(server, "region");
    auto id = readInt(region, "id");
    if (!id) id = readInt(server, "region_id");
    auto slug = readString(region, "slug");
    if (!slug) slug = readString(server, "region_slug");
    if (id) byRegionId_[*id].push_back(i);
    if (slug) {
      byRegionSlug_[*slug].push_back(i);
      if (!id) byRegionSlugWithoutId_[*slug].push_back(i);
    }
  }
}

JsonObjectRefs regionServers(const Json& region, ServerIndex& index, JsonArena& arena) {
  const JsonObjectRefs references = asMapListView(field(region, "servers"));
  if (references.empty()) return index.matching(region);
  JsonObjectRefs out;
  out.reserve(references.size());
  for (const Json* reference : references) {
    out.push_back(mergeRegionServerReference(*reference, index.byReference(*reference), arena));
  }
  return out;
}

}  // namespace control_plane::catalog_mapping
