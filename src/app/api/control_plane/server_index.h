// The servers of a region: the top-level servers it matches, or its references to them completed
// from the full records. Part of the catalog mapper, not of the API.
#pragma once

#include <QHash>
#include <QString>
#include <cstddef>
#include <vector>

#include "app/api/control_plane/catalog_mapping.h"

namespace control_plane::catalog_mapping {

// The top-level servers, indexed on first use for references (by id and slug) and for matching
// regions (by region id and slug), so a region costs the size of its own servers.
class ServerIndex {
 public:
  explicit ServerIndex(const JsonObjectRefs& servers) : servers_(servers) {}

  const Json* byReference(const Json& reference);

  // The servers for which the region's id equals the server's region id when both have one,
  // else the slugs are both present and equal.
  JsonObjectRefs matching(const Json& region);

 private:
  // References mostly name their server by id: the slugs are indexed only once one does not.
  void buildIdIndex();
  void buildSlugIndex();
  void buildRegionIndex();

  template <class Key>
  static const std::vector<std::size_t>& positionsOf(
      const QHash<Key, std::vector<std::size_t>>& index, const Key& key) {
    const auto it = index.constFind(key);
    return it == index.constEnd() ? kNoPositions : *it;
  }

  inline static const std::vector<std::size_t> kNoPositions;
  const JsonObjectRefs& servers_;
  bool idsIndexed_ = false;
  bool slugsIndexed_ = false;
  bool regionsIndexed_ = false;
  QHash<int64_t, const Json*> byId_;
  QHash<QString, const Json*> bySlug_;
  QHash<int64_t, std::vector<std::size_t>> byRegionId_;
  QHash<QString, std::vector<std::size_t>> byRegionSlug_;
  QHash<QString, std::vector<std::size_t>> byRegionSlugWithoutId_;
};

// The region's servers: its references completed from the full records (into `arena` where a
// reference adds to its record), else the top-level servers that match it.
JsonObjectRefs regionServers(const Json& region, ServerIndex& index, JsonArena& arena);

}  // namespace control_plane::catalog_mapping
