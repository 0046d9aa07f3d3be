// Access summaries in the shapes a real service sends, for the benches: servers that share three
// protocol objects, or that each carry protocol ids, access limits or every member of their own.
#pragma once

#include <algorithm>
#include <string>

#include "common/json.h"

namespace catalog_shapes {

// Every region gets exactly this many servers, and ids run on from region to region, so region r
// holds ids r*20+1 to r*20+20 (region 2 holds 41 to 60).
inline constexpr int kServersPerRegion = 20;

// can_connect is always true; guest_speed_limit_kbps (2048) is added only when guest is true, and
// name is the slug plus " protocol".
inline Json protocolObject(int id, const char* slug, const char* type, int sortOrder, bool guest) {
  Json p = Json::object();
  p["id"] = id;
  p["slug"] = slug;
  p["name"] = std::string(slug) + " protocol";
  p["protocol_type"] = type;
  p["config_format"] = type;
  p["sort_order"] = sortOrder;
  Json access = Json::object();
  access["can_connect"] = true;
  access["guest_allowed"] = guest;
  if (guest) access["guest_speed_limit_kbps"] = 2048;
  p["access"] = std::move(access);
  return p;
}

// What differs from server to server.
enum class Shape : int {
  // The benches cast range arguments 0 to 4 to Shape, so the order of these members decides which
  // argument runs which shape.
  sharedProtocols,  // every server offers the same protocol objects
  accessPerServer,  // ... each with a speed limit of its own in "access"
  idsPerServer,     // ... each with protocol ids of its own
  accessAndIds,     // both
  allDiffer,        // every member the mapper reads differs from server to server
};

inline const char* shapeName(Shape shape) {
  switch (shape) {
    case Shape::sharedProtocols:
      return "shared_protocols";
    case Shape::accessPerServer:
      return "access_per_server";
    case Shape::idsPerServer:
      return "ids_per_server";
    case Shape::accessAndIds:
      return "access_and_ids";
    case Shape::allDiffer:
      return "all_differ";
  }
  // Reached only by a value cast from outside the five members; the bench label is then empty.
  return "";
}

// `servers` servers, 20 to a region, listed by reference from their regions.
inline std::string summaryText(Shape shape, int serverCount) {
  const bool ownAccess = shape == Shape::accessPerServer || shape == Shape::accessAndIds ||
                         shape == Shape::allDiffer;
  const bool ownIds = shape == Shape::idsPerServer || shape == Shape::accessAndIds ||
                      shape == Shape::allDiffer;
  const bool allDiffer = shape == Shape::allDiffer;
  // Integer division with a floor of one region, so the real count is a multiple of 20: 1000 gives
  // 50 regions and 1000 servers, 1010 gives 1000 as well, and 10 gives one region of 20.
  const int regionCount = std::max(1, serverCount / kServersPerRegion);

  // These three go into data.protocols as they are; each server gets its own copies, which in
  // sharedProtocols stay equal to them.
  Json protocols = Json::array();
  protocols.push_back(protocolObject(3, "wg", "wireguard", 2, true));
  protocols.push_back(protocolObject(5, "vless-reality", "vless", 1, false));
  protocols.push_back(protocolObject(7, "awg", "amneziawg", 3, true));

  Json servers = Json::array();
  Json regions = Json::array();
  for (int r = 0; r < regionCount; ++r) {
    const std::string regionSlug = "region-" + std::to_string(r);
    Json references = Json::array();
    for (int s = 0; s < kServersPerRegion; ++s) {
      const int id = r * kServersPerRegion + s + 1;
      const std::string tag = std::to_string(id);
      Json server = Json::object();
      server["id"] = id;
      server["slug"] = regionSlug + "-" + std::to_string(s);
      server["name"] = "Server " + tag;
      server["region_id"] = r + 1;
      Json serverProtocols = Json::array();
      // Every server offers protocol 0 (wg), plus vless-reality on even s or awg on odd s.
      for (const int k : {0, s % 2 == 0 ? 1 : 2}) {
        // A copy, so the per-server edits below never reach the top-level list.
        Json p = protocols[k];
        // Unique per server and slot, because k is 0 to 2: server 7 with k 2 gets 100023.
        if (ownIds) p["id"] = 100000 + id * 3 + k;
        // Set on both copies, whatever their guest_allowed; server 7 gets 1007.
        if (ownAccess) p["access"]["guest_speed_limit_kbps"] = 1000 + id;
        if (allDiffer) {
          p["slug"] = p["slug"].get<std::string>() + "-" + tag;
          p["name"] = p["name"].get<std::string>() + " " + tag;
          p["category"] = "tier-" + std::to_string(id % 5);
          p["description"] = "Route " + tag;
          p["sort_order"] = id % 4;
          p["access"]["reason"] = "quota-" + tag;
          p["access"]["guest_daily_data_limit_mb"] = 500 + id;
        }
        serverProtocols.push_back(std::move(p));
      }
      server["protocols"] = std::move(serverProtocols);
      const std::string category = allDiffer ? "category-" + tag : std::string("streaming");
      server["categories"] = Json::array({Json{{"slug", category}, {"name", category}}});
      // Outside allDiffer the group is r % 7, so regions 0, 7, 14 and so on share one group
      // object.
      const std::string group = std::to_string(allDiffer ? id : r % 7);
      server["server_group"] =
          Json{{"slug", "group-" + group}, {"name", "Group " + group}, {"id", allDiffer ? id : r % 7}};
      // Only allDiffer servers carry an access object of their own; every id divisible by 3 has
      // can_connect false.
      if (allDiffer) server["access"] = Json{{"can_connect", id % 3 != 0}, {"reason", "r" + tag}};
      server["load"] = s * 3;
      servers.push_back(std::move(server));
      references.push_back(Json{{"id", id}});
    }
    Json region = Json::object();
    region["id"] = r + 1;
    region["slug"] = regionSlug;
    region["name"] = "Region " + std::to_string(r);
    region["city_name"] = "City " + std::to_string(r);
    region["country_code"] = "de";
    region["country_name"] = "Germany";
    region["servers_count"] = kServersPerRegion;
    region["healthy_servers_count"] = kServersPerRegion;
    // Regions list only the ids; the full server objects sit in data.servers, which the mapper has
    // to match them against.
    region["servers"] = std::move(references);
    regions.push_back(std::move(region));
  }

  Json data = Json::object();
  data["identity"] = "guest";
  data["plan"] = Json{{"display_name", "team_yearly"}};
  data["protocols"] = std::move(protocols);
  data["regions"] = std::move(regions);
  data["servers"] = std::move(servers);
  // region-0 always exists, since there is at least one region.
  data["connection_recommendation"] = Json{{"region_slug", "region-0"}};
  Json summary = Json::object();
  summary["data"] = std::move(data);
  return summary.dump();
}

}  // namespace catalog_shapes
