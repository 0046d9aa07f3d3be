// Generated access summaries for comparing the catalog mapper's output with outputs recorded
// earlier, and the stable text form of a mapped catalog. Every case comes from its own seed, so
// the same index always gives the same summary; each random draw is its own statement, since
// the order in which a call's arguments are evaluated is not fixed.
#pragma once

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/api/control_plane/catalog_mapper.h"
#include "common/json.h"

namespace catalog_mapper_cases {

class CaseRandom {
 public:
  explicit CaseRandom(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    // The state steps by a fixed increment before mixing, so each call advances it by exactly one
    // step, whatever the result.
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    // Xor-shifts and multiplications spread the bits of the stepped state over the output. The
    // unsigned arithmetic wraps modulo 2^64, which the language defines.
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Gives a value in [0, n) by remainder. For n of zero or less it returns 0 without calling
  // next(), so the state does not move and later draws do not shift. below(1) still draws once and
  // gives 0.
  int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  // Makes one draw per call. Since below(100) runs from 0 to 99, chance(0) is never true and
  // chance(100) always is.
  bool chance(int percent) { return below(100) < percent; }

 private:
  // Only next() changes it.
  std::uint64_t state_;
};

// Ids as every kind the backend (or a faulty one) might send; the small ones repeat often.
inline Json caseIdValue(CaseRandom& r) {
  // There are thirty outcomes. Cases 0 to 21 are fixed edge values, and the eight left, 22 to 29,
  // fall to the default.
  switch (r.below(30)) {
    case 0: return 7.0;
    // Negative zero, equal to 0 as a number but with its sign bit set.
    case 1: return -0.0;
    case 2: return "7";
    case 3: return " 7 ";
    case 4: return "0x7";
    case 5: return "abc";
    case 6: return "";
    case 7: return nullptr;
    case 8: return true;
    // INT64_MAX, then one past it and the largest uint64 as unsigned values, then INT64_MIN: the
    // ends of both integer ranges.
    case 9: return INT64_MAX;
    case 10: return std::uint64_t{9223372036854775808ULL};
    case 11: return std::uint64_t{18446744073709551615ULL};
    case 12: return INT64_MIN;
    // A floating value far beyond any integer range, then one with a fraction.
    case 13: return 1e300;
    case 14: return 2.5;
    // The id 7 inside an array and inside an object: the same number, in a container.
    case 15: return Json::array({7});
    case 16: return Json::object({{"id", 7}});
    // The number as a text with a decimal point, then a whole number held as floating point.
    case 17: return "7.0";
    case 18: return 1.0;
    case 19: return -7;
    case 20: return 0;
    case 21: return std::uint64_t{7};
    // The default makes a second draw, so ids 1 to 9 take eight thirtieths of all picks and repeat
    // across a summary.
    default: return r.below(9) + 1;
  }
}

// Returns a text from the table, or, for the six picks past its end, a value of another JSON kind.
inline Json caseText(CaseRandom& r) {
  // The literal is split in two because a hex escape takes every hex digit after it, and would
  // otherwise swallow the following d.
  static const char* const kTexts[] = {
      "vless", "VLESS", "wireguard", "WireGuard", "amneziawg", "openvpn", "trojan",
      "shadowsocks", "hysteria2", "vmess", "singbox", "", "   ", " padded ",
      // Accents around a broken sequence.
      "\xc3\x9cn\xc3\xfc\xc3\xb6" "d\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac",
      "flag \xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", "quote\"back\\slash", "tab\tnew\nline",
      "ctrl\x01\x1f", "del\x7f", "a:b", "de-fra", "us-nyc", "Team_Yearly", "bad\xc3(",
      "x/y=z+", "fast"};
  // n follows the table's length. Adding a text moves the six other kinds further out and changes
  // what every existing case index generates.
  const int n = static_cast<int>(std::size(kTexts));
  // pick runs over n + 6 values. Below n it indexes the table, and from n to n + 5 it picks a case
  // below; for example, n + 4 gives the one-element array.
  const int pick = r.below(n + 6);
  if (pick < n) return kTexts[pick];
  switch (pick - n) {
    case 0: return 7;
    case 1: return 7.0;
    case 2: return true;
    case 3: return nullptr;
    case 4: return Json::array({"vless"});
    // Case 5: an empty object.
    default: return Json::object();
  }
}

inline Json caseFlag(CaseRandom& r) {
  // There are fourteen outcomes: texts and numbers that read like flags, null, an object and real
  // booleans. false takes both default picks, 12 and 13.
  switch (r.below(14)) {
    case 0: return "true";
    case 1: return "1";
    case 2: return "0";
    case 3: return "false";
    case 4: return "yes";
    case 5: return 1;
    case 6: return 0;
    case 7: return 1.0;
    case 8: return nullptr;
    case 9: return " TRUE ";
    case 10: return Json::object();
    case 11: return true;
    default: return false;
  }
}

inline Json caseLimit(CaseRandom& r) {
  // Ten outcomes. Cases 7 to 9 share the default, which draws again for 512, 1024, 1536 or 2048.
  switch (r.below(10)) {
    case 0: return 1024.0;
    case 1: return "2048";
    case 2: return -1;
    case 3: return INT64_MAX;
    case 4: return nullptr;
    case 5: return "fast";
    // A second draw, for any value from 0 to 99999.
    case 6: return r.below(100000);
    default: return 512 * (r.below(4) + 1);
  }
}

// Member names in a random order, each kept with the given chance.
inline std::vector<const char*> caseMembers(CaseRandom& r, std::initializer_list<const char*> names,
                                            int percent) {
  // Each name costs one draw, in list order, and is kept when its chance wins.
  std::vector<const char*> out;
  for (const char* name : names) {
    if (r.chance(percent)) out.push_back(name);
  }
  // Shuffles from the back: slot i - 1 swaps with a random slot at or below it. That is one draw
  // per slot down to the second, so k kept names cost k - 1 more draws. The order decides which
  // member's value draws first.
  for (std::size_t i = out.size(); i > 1; --i) {
    const int j = r.below(static_cast<int>(i));
    std::swap(out[i - 1], out[static_cast<std::size_t>(j)]);
  }
  return out;
}

inline Json caseAccessObject(CaseRandom& r) {
  // Ten possible members, each kept at 35%. They are visited in the shuffled order, so each value
  // draws after those of the members before it.
  Json access = Json::object();
  for (const char* name :
       caseMembers(r,
                   {"can_connect", "guest_allowed", "reason", "guest_speed_limit_kbps",
                    "speed_limit_kbps", "guest_daily_data_limit_mb", "guest_daily_mb_cap",
                    "daily_data_limit_mb", "daily_mb_cap", "plan_note"},
                   35)) {
    const std::string key = name;
    // Two members are flags and two are texts; every other name gets a size or speed limit.
    if (key == "can_connect" || key == "guest_allowed") {
      access[key] = caseFlag(r);
    } else if (key == "reason" || key == "plan_note") {
      access[key] = caseText(r);
    } else {
      access[key] = caseLimit(r);
    }
  }
  return access;
}

// An access member: usually an object, sometimes empty, null or of another kind.
inline Json caseAccess(CaseRandom& r) {
  // Twelve outcomes. Four give no usable object (null, empty, a text, an array holding an object),
  // and the other eight build one.
  switch (r.below(12)) {
    case 0: return nullptr;
    case 1: return Json::object();
    case 2: return "open";
    case 3: return Json::array({Json::object({{"can_connect", true}})});
    default: return caseAccessObject(r);
  }
}

inline Json caseProtocol(CaseRandom& r) {
  // Eleven possible members at 55%. Ids, sort orders and ports all come from the same id
  // generator.
  Json p = Json::object();
  for (const char* name :
       caseMembers(r,
                   {"id", "slug", "name", "protocol_type", "config_format", "category",
                    "description", "access", "preference", "sort_order", "port"},
                   55)) {
    const std::string key = name;
    if (key == "id") {
      p[key] = caseIdValue(r);
    } else if (key == "access") {
      p[key] = caseAccess(r);
    } else if (key == "preference") {
      // The rank is drawn before the 80% choice, so both shapes use the same draws: an object
      // {"rank": value}, or the bare value.
      Json rank = caseIdValue(r);
      p[key] = r.chance(80) ? Json::object({{"rank", std::move(rank)}}) : std::move(rank);
    } else if (key == "sort_order" || key == "port") {
      p[key] = caseIdValue(r);
    } else {
      p[key] = caseText(r);
    }
  }
  return p;
}

// A variant of a shared payload: the same one, or one member changed.
inline Json caseVariant(CaseRandom& r, const Json& shared) {
  // Works on a copy, so the shared payload stays as it was for the other lists that repeat it.
  Json p = shared;
  // Eight outcomes. Cases 5 to 7 fall to the default and leave the copy unchanged, so three
  // variants in eight equal the shared payload.
  switch (r.below(8)) {
    case 0: p["access"] = caseAccess(r); break;
    case 1: p["id"] = caseIdValue(r); break;
    // An integer id becomes the same value as floating point, 7 to 7.0. Any other id, or none, is
    // left alone, and no draw is made.
    case 2:
      if (p.contains("id") && p["id"].is_number_integer()) {
        p["id"] = static_cast<double>(p["id"].get<std::int64_t>());
      }
      break;
    // Without access, the variant lacks a member the shared payload may carry.
    case 3: p.erase("access"); break;
    case 4: p["slug"] = caseText(r); break;
    default: break;
  }
  return p;
}

inline Json caseGroup(CaseRandom& r) {
  Json g = Json::object();
  // Up to three members at 60% each, so the group may be an empty object.
  for (const char* name : caseMembers(r, {"name", "slug", "id"}, 60)) {
    const std::string key = name;
    if (key == "id") {
      g[key] = caseIdValue(r);
    } else {
      g[key] = caseText(r);
    }
  }
  return g;
}

inline Json caseCategories(CaseRandom& r) {
  Json list = Json::array();
  // Zero to three entries. Each is null one time in ten, and an object gains is_active 40% of the
  // time.
  const int n = r.below(4);
  for (int i = 0; i < n; ++i) {
    if (r.chance(10)) {
      list.push_back(nullptr);
      continue;
    }
    Json c = caseGroup(r);
    if (r.chance(40)) c["is_active"] = caseFlag(r);
    list.push_back(std::move(c));
  }
  return list;
}

inline Json caseIdList(CaseRandom& r, bool texts) {
  // 15% of the time a single value stands in place of the list: a text or an id, as texts chooses.
  if (r.chance(15)) return texts ? caseText(r) : caseIdValue(r);
  Json list = Json::array();
  // Otherwise a list of zero to three texts or ids.
  const int n = r.below(4);
  for (int i = 0; i < n; ++i) {
    if (texts) {
      list.push_back(caseText(r));
    } else {
      list.push_back(caseIdValue(r));
    }
  }
  return list;
}

// A list of protocols for a server: shared payloads, variants of them, its own, and items that
// are no objects.
inline Json caseProtocolList(CaseRandom& r, const std::vector<Json>& shared) {
  // Sixteen outcomes. Null, an empty list and a bare text take one each, and the other thirteen
  // build a list.
  switch (r.below(16)) {
    case 0: return nullptr;
    case 1: return Json::array();
    case 2: return "vless";
    default: break;
  }
  Json list = Json::array();
  const int n = r.below(5);
  for (int i = 0; i < n; ++i) {
    // Of ten kinds, 0 to 3 copy a shared payload, 4 and 5 vary one, 6 adds null or the number 5,
    // and 7 to 9 build a protocol of its own. With no shared payloads, kinds 0 to 5 also build a
    // protocol of their own.
    const int kind = r.below(10);
    if (kind < 4 && !shared.empty()) {
      list.push_back(shared[static_cast<std::size_t>(r.below(static_cast<int>(shared.size())))]);
    } else if (kind < 6 && !shared.empty()) {
      const Json& base =
          shared[static_cast<std::size_t>(r.below(static_cast<int>(shared.size())))];
      list.push_back(caseVariant(r, base));
    } else if (kind == 6) {
      list.push_back(r.chance(50) ? Json(nullptr) : Json(5));
    } else {
      list.push_back(caseProtocol(r));
    }
  }
  // 8% of the lists are wrapped in an object whose data member holds them.
  if (r.chance(8)) return Json::object({{"data", std::move(list)}});
  return list;
}

inline void caseAccessMembers(CaseRandom& r, Json& owner) {
  // The chances are independent and come in a fixed order; each member's value is drawn only when
  // its own chance wins.
  if (r.chance(30)) owner["access"] = caseAccess(r);
  if (r.chance(15)) owner["access_policy"] = caseAccess(r);
  if (r.chance(15)) owner["can_connect"] = caseFlag(r);
  if (r.chance(10)) owner["guest_allowed"] = caseFlag(r);
  if (r.chance(10)) owner["reason"] = caseText(r);
  if (r.chance(10)) owner["speed_limit_kbps"] = caseLimit(r);
}

inline Json caseRegionRef(CaseRandom& r) {
  // id and slug are each present at 60%, so with neither the reference is an empty object.
  Json ref = Json::object();
  if (r.chance(60)) ref["id"] = caseIdValue(r);
  if (r.chance(60)) ref["slug"] = caseText(r);
  return ref;
}

inline Json caseServer(CaseRandom& r, const std::vector<Json>& shared, int ownIds) {
  Json s = Json::object();
  // For large cases: a server with ids of its own, a region id of 1 to 4 and one to three
  // protocols.
  if (ownIds > 0) {
    // A real service's server: ids and limits of its own on protocols that repeat otherwise.
    s["id"] = ownIds;
    s["slug"] = "srv-" + std::to_string(ownIds);
    s["name"] = "Server " + std::to_string(ownIds);
    Json region = Json::object();
    region["id"] = r.below(4) + 1;
    s["region"] = std::move(region);
    Json list = Json::array();
    const int n = r.below(3) + 1;
    for (int i = 0; i < n; ++i) {
      // With shared payloads the protocol is a copy of one of them; otherwise one is built.
      Json p = shared.empty() ? caseProtocol(r)
                              : shared[static_cast<std::size_t>(
                                    r.below(static_cast<int>(shared.size())))];
      // 70% of the copies get the id ownIds * 10 + i. Server 3 gives 30, 31 and 32, and since i
      // stays below 3, no two servers share these ids.
      if (r.chance(70)) p["id"] = ownIds * 10 + i;
      // Half the protocols get an access object that allows guests, with a speed limit of 0 to
      // 4000 in steps of 1000.
      if (r.chance(50)) {
        Json access = Json::object();
        access["guest_allowed"] = true;
        access["guest_speed_limit_kbps"] = r.below(5) * 1000;
        p["access"] = std::move(access);
      }
      list.push_back(std::move(p));
    }
    s["protocols"] = std::move(list);
    // Returns before caseAccessMembers, so these servers carry no access members of their own.
    return s;
  }
  // Seventeen possible members at 45%. The three id members draw ids, the list members go to their
  // generators, and the other names get texts.
  for (const char* name :
       caseMembers(r,
                   {"id", "slug", "name", "region", "region_id", "region_slug", "protocols",
                    "protocol_ids", "protocol_slugs", "protocol_types", "categories", "group",
                    "server_group", "location_group", "group_name", "group_slug", "group_id"},
                   45)) {
    const std::string key = name;
    if (key == "id" || key == "region_id" || key == "group_id") {
      s[key] = caseIdValue(r);
    } else if (key == "region") {
      // 85% a region reference object, else the bare text "de".
      s[key] = r.chance(85) ? caseRegionRef(r) : Json("de");
    } else if (key == "protocols") {
      s[key] = caseProtocolList(r, shared);
    } else if (key == "protocol_ids") {
      s[key] = caseIdList(r, false);
    } else if (key == "protocol_slugs" || key == "protocol_types") {
      s[key] = caseIdList(r, true);
    } else if (key == "categories") {
      s[key] = caseCategories(r);
    } else if (key == "group" || key == "server_group" || key == "location_group") {
      // An 85% chance of a group object, else null.
      s[key] = r.chance(85) ? caseGroup(r) : Json(nullptr);
    } else {
      s[key] = caseText(r);
    }
  }
  // Most servers offer something, or most would map to nothing.
  if (!s.contains("protocols") && r.chance(60)) s["protocols"] = caseProtocolList(r, shared);
  // Server-level access members are drawn last, after every other member and the extra protocols.
  caseAccessMembers(r, s);
  return s;
}

// A region's reference to a server: by id or slug, or with values of its own over the full one.
inline Json caseServerReference(CaseRandom& r, const std::vector<Json>& servers,
                                const std::vector<Json>& shared) {
  // When servers exist, 30% of the references are a full copy of one server.
  if (!servers.empty() && r.chance(30)) {
    return servers[static_cast<std::size_t>(r.below(static_cast<int>(servers.size())))];
  }
  Json ref = Json::object();
  // When servers exist, one is picked here with a draw, even when the way chosen below does not
  // use it.
  const Json* full =
      servers.empty()
          ? nullptr
          : &servers[static_cast<std::size_t>(r.below(static_cast<int>(servers.size())))];
  // Six ways. 0 to 2 copy the picked server's id, or its slug under slug or server_slug. 3 takes a
  // random id. The rest, and 0 to 2 when the member is missing, take a random slug text.
  const int how = r.below(6);
  if (how == 0 && full && full->contains("id")) {
    ref["id"] = (*full)["id"];
  } else if (how == 1 && full && full->contains("slug")) {
    ref["slug"] = (*full)["slug"];
  } else if (how == 2 && full && full->contains("slug")) {
    ref["server_slug"] = (*full)["slug"];
  } else if (how == 3) {
    ref["id"] = caseIdValue(r);
  } else {
    ref["slug"] = caseText(r);
  }
  // Then six possible overriding members at 25%. The list and group members are empty half the
  // time, and the region is null half the time.
  for (const char* name :
       caseMembers(r, {"protocols", "categories", "group", "region", "name", "protocol_ids"}, 25)) {
    const std::string key = name;
    if (key == "protocols") {
      ref[key] = r.chance(50) ? Json(Json::array()) : caseProtocolList(r, shared);
    } else if (key == "categories") {
      ref[key] = r.chance(50) ? Json(Json::array()) : caseCategories(r);
    } else if (key == "group") {
      ref[key] = r.chance(50) ? Json(Json::object()) : caseGroup(r);
    } else if (key == "region") {
      ref[key] = r.chance(50) ? Json(nullptr) : caseRegionRef(r);
    } else if (key == "protocol_ids") {
      ref[key] = caseIdList(r, false);
    } else {
      ref[key] = caseText(r);
    }
  }
  return ref;
}

inline Json caseConnectFilters(CaseRandom& r) {
  // Nine possible filters, each at 30%.
  Json f = Json::object();
  for (const char* name :
       caseMembers(r,
                   {"selection_mode", "region_id", "region_slug", "server_id", "server_slug",
                    "server_category_id", "server_category_slug", "protocol_id", "protocol_slug"},
                   30)) {
    const std::string key = name;
    // Names ending in _id take id values; the slugs and selection_mode take texts.
    if (key.ends_with("_id")) {
      f[key] = caseIdValue(r);
    } else {
      f[key] = caseText(r);
    }
  }
  return f;
}

inline Json caseRegion(CaseRandom& r, const std::vector<Json>& servers,
                       const std::vector<Json>& shared) {
  // Twenty-four possible members at 40%. Ids, counts and protocol_ids each draw a single id value.
  Json g = Json::object();
  for (const char* name :
       caseMembers(r,
                   {"id", "slug", "name", "city_name", "country_code", "country_name",
                    "servers_count", "healthy_servers_count", "connect_filters", "groups",
                    "server_groups", "group", "server_group", "server_group_name", "group_name",
                    "server_group_slug", "server_group_id", "group_slug", "group_id", "categories",
                    "servers", "protocol_types", "protocol_ids", "protocols"},
                   40)) {
    const std::string key = name;
    if (key == "id" || key == "servers_count" || key == "server_group_id" || key == "group_id" ||
        key == "protocol_ids") {
      g[key] = caseIdValue(r);
    } else if (key == "healthy_servers_count") {
      // Half the time an id value of any kind, half the time a small count of 0 to 2.
      g[key] = r.chance(50) ? caseIdValue(r) : Json(r.below(3));
    } else if (key == "slug") {
      // 70% one of reg-1 to reg-4, the same four slugs caseRecommendation draws; else any text.
      g[key] = r.chance(70) ? Json(std::string("reg-") + std::to_string(r.below(4) + 1))
                            : caseText(r);
    } else if (key == "country_code") {
      static const char* const kCodes[] = {"de", "DE", "us", "", " nl "};
      // 80% one of five codes that differ in case, emptiness and padding; else any text.
      g[key] = r.chance(80) ? Json(kCodes[r.below(5)]) : caseText(r);
    } else if (key == "connect_filters") {
      // 85% a filters object, else the bare text "auto".
      g[key] = r.chance(85) ? caseConnectFilters(r) : Json("auto");
    } else if (key == "groups" || key == "server_groups") {
      Json list = Json::array();
      const int n = r.below(3);
      for (int i = 0; i < n; ++i) list.push_back(caseGroup(r));
      g[key] = std::move(list);
    } else if (key == "group" || key == "server_group") {
      g[key] = caseGroup(r);
    } else if (key == "categories") {
      g[key] = caseCategories(r);
    } else if (key == "servers") {
      // Zero to four server entries. About one in twelve is the bare text "srv", and the rest are
      // references built from the servers passed in.
      Json list = Json::array();
      const int n = r.below(5);
      for (int i = 0; i < n; ++i) {
        if (r.chance(8)) {
          list.push_back("srv");
        } else {
          list.push_back(caseServerReference(r, servers, shared));
        }
      }
      g[key] = std::move(list);
    } else if (key == "protocol_types") {
      g[key] = caseIdList(r, true);
    } else if (key == "protocols") {
      g[key] = caseProtocolList(r, shared);
    } else {
      g[key] = caseText(r);
    }
  }
  // 40% of the time a region reference is copied over, replacing any id or slug drawn above.
  if (r.chance(40)) {
    // Matched with the servers by region id or slug.
    Json ref = caseRegionRef(r);
    for (auto& [key, value] : ref.items()) g[key] = value;
  }
  // Access members come last, as for servers.
  caseAccessMembers(r, g);
  return g;
}

inline Json caseRecommendation(CaseRandom& r) {
  Json c = Json::object();
  // Five possible members, each at 45%.
  for (const char* name :
       caseMembers(r, {"region_slug", "region_id", "region", "server", "country_code"}, 45)) {
    const std::string key = name;
    if (key == "region_slug") {
      c[key] = r.chance(70) ? Json(std::string("reg-") + std::to_string(r.below(4) + 1))
                            : caseText(r);
    } else if (key == "region_id") {
      c[key] = caseIdValue(r);
    } else if (key == "region") {
      c[key] = caseRegionRef(r);
    } else if (key == "server") {
      // The server stays an empty object when neither of its chances wins.
      Json server = Json::object();
      if (r.chance(70)) server["id"] = caseIdValue(r);
      if (r.chance(50)) server["region"] = caseRegionRef(r);
      c[key] = std::move(server);
    } else {
      // country_code: 70% "de", else any text.
      c[key] = r.chance(70) ? Json("de") : caseText(r);
    }
  }
  return c;
}

inline void caseAccountMembers(CaseRandom& r, Json& data) {
  // Each account member has its own chance, drawn in this fixed order; plan is either a text or a
  // group object.
  if (r.chance(20)) data["plan"] = r.chance(50) ? caseText(r) : caseGroup(r);
  if (r.chance(10)) data["subscription"] = Json::object({{"plan_name", "team_yearly"}});
  if (r.chance(15)) data["identity"] = r.chance(50) ? Json("guest") : caseText(r);
  if (r.chance(15)) data["security_policy"] = caseAccessObject(r);
  // DNS profiles nested under security, as a categories list.
  if (r.chance(10)) data["security"] = Json::object({{"dns_profiles", caseCategories(r)}});
  // 15% of the time: zero to two DNS profiles, each a group with an optional ad_blocker flag and a
  // features value.
  if (r.chance(15)) {
    Json list = Json::array();
    const int n = r.below(3);
    for (int i = 0; i < n; ++i) {
      Json dns = caseGroup(r);
      if (r.chance(50)) dns["ad_blocker"] = caseFlag(r);
      if (r.chance(30)) dns["features"] = caseAccess(r);
      list.push_back(std::move(dns));
    }
    data["dns_profiles"] = std::move(list);
  }
}

// A real service's shape: regions matched by id or slug or listing their servers, whose
// protocols repeat a few shared payloads with ids and access limits of their own, a payload met
// again in later regions, large regions beside small ones.
inline Json caseServiceSummary(CaseRandom& r) {
  // One to four shared payloads. 70% get id i + 1 and 70% get slug p-(i + 1), so both run from 1
  // to 4 at most.
  std::vector<Json> shared;
  const int sharedCount = r.below(4) + 1;
  for (int i = 0; i < sharedCount; ++i) {
    Json p = caseProtocol(r);
    if (r.chance(70)) p["id"] = i + 1;
    if (r.chance(70)) p["slug"] = std::string("p-") + std::to_string(i + 1);
    shared.push_back(std::move(p));
  }
  std::vector<Json> accessPool;
  // Five random access objects and two fixed ones make seven entries, which the two r.below(7)
  // picks below index.
  for (int i = 0; i < 5; ++i) accessPool.push_back(caseAccessObject(r));
  accessPool.push_back(Json::object({{"guest_allowed", true}, {"guest_speed_limit_kbps", 1000},
                                     {"reason", nullptr}}));
  accessPool.push_back(Json::object({{"can_connect", false}, {"reason", "plan"}}));
  // Two to 31 regions. A quarter of the cases have 300 to 499 servers, the rest 5 to 104.
  const int regionCount = 2 + r.below(30);
  const int serverCount = r.below(4) == 0 ? 300 + r.below(200) : 5 + r.below(100);
  Json servers = Json::array();
  for (int i = 0; i < serverCount; ++i) {
    Json s = Json::object();
    // The region the server points to, 1 to regionCount, matching the ids given to the regions
    // below.
    const int region = r.below(regionCount) + 1;
    // 95% id i + 1. Otherwise any id value, which may collide with another server's id or be of
    // another kind.
    s["id"] = r.chance(95) ? Json(i + 1) : caseIdValue(r);
    // 90% get a slug. 97% of those are s-(i + 1), and the rest s-0 to s-9, which may repeat
    // another server's slug.
    if (r.chance(90)) s["slug"] = "s-" + std::to_string(r.chance(97) ? i + 1 : r.below(10));
    s["name"] = "Server " + std::to_string(i + 1);
    // The reference holds an id 80% and a slug reg-N 50% of the time, so some servers name their
    // region by neither.
    Json ref = Json::object();
    if (r.chance(80)) ref["id"] = region;
    if (r.chance(50)) ref["slug"] = "reg-" + std::to_string(region);
    s["region"] = std::move(ref);
    Json list = Json::array();
    // Zero to three protocols, each a copy of a shared payload.
    const int n = r.below(4);
    for (int j = 0; j < n; ++j) {
      Json p = shared[static_cast<std::size_t>(r.below(sharedCount))];
      const int how = r.below(10);
      // how 0 to 2 set the id 1000 + i * 4 + j, unique since j stays below 4; server 2's second
      // protocol gets 1009. how 3 turns an integer id into floating point.
      if (how < 3) p["id"] = 1000 + i * 4 + j;
      if (how == 3 && p.contains("id") && p["id"].is_number_integer()) {
        p["id"] = static_cast<double>(p["id"].get<std::int64_t>());
      }
      // 60% get access from the pool. For 30% of those, the guest speed on this copy is set to 0
      // to 3500 in steps of 500.
      if (r.chance(60)) {
        p["access"] = accessPool[static_cast<std::size_t>(r.below(7))];
        if (r.chance(30)) p["access"]["guest_speed_limit_kbps"] = r.below(8) * 500;
      }
      list.push_back(std::move(p));
    }
    // An empty list is kept half the time; otherwise the member is left out.
    if (!list.empty() || r.chance(50)) s["protocols"] = std::move(list);
    if (r.chance(10)) s["protocol_ids"] = caseIdList(r, false);
    // p-9 names no shared payload, since the shared slugs run only from p-1 to p-4.
    if (r.chance(5)) s["protocol_slugs"] = Json::array({"p-1", "p-9"});
    if (r.chance(20)) s["categories"] = caseCategories(r);
    if (r.chance(20)) s["group"] = caseGroup(r);
    if (r.chance(25)) s["access"] = accessPool[static_cast<std::size_t>(r.below(7))];
    servers.push_back(std::move(s));
  }
  Json regions = Json::array();
  // Region ids run from 1 to regionCount, as the servers' references do.
  for (int g = 1; g <= regionCount; ++g) {
    Json region = Json::object();
    if (r.chance(85)) region["id"] = g;
    // 95% reg-g, else reg-1, the slug region 1 may also have.
    if (r.chance(70)) region["slug"] = "reg-" + std::to_string(r.chance(95) ? g : 1);
    region["name"] = "Region " + std::to_string(g);
    if (r.chance(60)) region["city_name"] = caseText(r);
    if (r.chance(70)) region["country_code"] = r.chance(50) ? "de" : "us";
    if (r.chance(15)) region["healthy_servers_count"] = r.below(3);
    if (r.chance(20)) region["protocol_types"] = caseIdList(r, true);
    if (r.chance(15)) region["server_group_name"] = caseText(r);
    if (r.chance(15)) region["groups"] = Json::array({caseGroup(r), caseGroup(r)});
    if (r.chance(25)) {
      // Its servers listed: by id, by slug, or as the full record with changes.
      Json list = Json::array();
      // Zero to 39 entries, each naming a random server, so a server may appear more than once.
      const int n = r.below(40);
      for (int i = 0; i < n; ++i) {
        const int at = r.below(serverCount);
        const Json& full = servers[static_cast<std::size_t>(at)];
        const int how = r.below(6);
        // how 0 gives the full record, and 1 the slug alone when the server has one. 2 gives the
        // id with an empty protocol list, 3 the id and name, and the rest, including 1 without a
        // slug, the id alone.
        if (how == 0) {
          list.push_back(full);
        } else if (how == 1 && full.contains("slug")) {
          list.push_back(Json::object({{"slug", full["slug"]}}));
        } else if (how == 2) {
          Json ref = Json::object({{"id", full["id"]}});
          ref["protocols"] = Json::array();
          list.push_back(std::move(ref));
        } else if (how == 3) {
          Json ref = Json::object({{"id", full["id"]}, {"name", full["name"]}});
          list.push_back(std::move(ref));
        } else {
          list.push_back(Json::object({{"id", full["id"]}}));
        }
      }
      region["servers"] = std::move(list);
    }
    caseAccessMembers(r, region);
    regions.push_back(std::move(region));
  }
  // Protocols and servers are always present, regions 85% and a recommendation 50% of the time,
  // all inside a data envelope.
  Json data = Json::object();
  Json protocols = Json::array();
  for (const Json& p : shared) protocols.push_back(p);
  data["protocols"] = std::move(protocols);
  data["servers"] = std::move(servers);
  if (r.chance(85)) data["regions"] = std::move(regions);
  if (r.chance(50)) data["connection_recommendation"] = caseRecommendation(r);
  return Json::object({{"data", std::move(data)}});
}

// The summary of case `index`: shared protocols, servers, regions and a recommendation, in the
// backend's envelope or bare. One case in ten is large, with servers of their own ids, and one in ten is shaped as a real service's.
inline Json caseSummary(int index) {
  // The seed depends only on the index, so any case can be generated alone or in any order.
  CaseRandom r(0x5eedc0de2026ULL ^ (static_cast<std::uint64_t>(index) * 0x2545f4914f6cdd1dULL));
  // Indexes 8, 18, 28 and so on take the service shape; 9, 19, 29 and so on are large.
  if (index % 10 == 8) return caseServiceSummary(r);
  const bool large = index % 10 == 9;
  std::vector<Json> shared;
  // Zero to five shared payloads.
  const int sharedCount = r.below(6);
  for (int i = 0; i < sharedCount; ++i) shared.push_back(caseProtocol(r));

  std::vector<Json> servers;
  // 60 to 259 servers in large cases, else 0 to 9.
  const int serverCount = large ? 60 + r.below(200) : r.below(10);
  for (int i = 0; i < serverCount; ++i) {
    // In large cases, 90% of the servers get their own id i + 1. The rest, and every server
    // otherwise, come from the general branch of caseServer.
    const int ownIds = large && r.chance(90) ? i + 1 : 0;
    servers.push_back(caseServer(r, shared, ownIds));
    // A duplicate now and then: the same server twice, or the same slug.
    if (r.chance(8)) servers.push_back(servers.back());
  }
  std::vector<Json> regions;
  // A quarter of the cases have no regions; otherwise there are 4 to 9 in large cases and 0 to 5
  // in the rest.
  const int regionCount = r.chance(25) ? 0 : (large ? 4 + r.below(6) : r.below(6));
  for (int i = 0; i < regionCount; ++i) {
    // Regions read the servers before these are moved into data below, so their references copy
    // whole records.
    regions.push_back(caseRegion(r, servers, shared));
    if (r.chance(8)) regions.push_back(regions.back());
  }

  Json data = Json::object();
  // 90% get the shared list, with the stray number 42 in 10% of those; of the rest, half are null
  // and half absent.
  if (r.chance(90)) {
    Json list = Json::array();
    for (const Json& p : shared) list.push_back(p);
    if (r.chance(10)) list.push_back(42);
    data["protocols"] = std::move(list);
  } else if (r.chance(50)) {
    data["protocols"] = nullptr;
  }
  if (r.chance(95)) {
    Json list = Json::array();
    // Moves the records out; this has to stay after the region loop, which reads them.
    for (Json& s : servers) list.push_back(std::move(s));
    data["servers"] = std::move(list);
  } else {
    // One case in twenty has servers as an empty object instead of a list.
    data["servers"] = Json::object();
  }
  // With no regions, an empty list is written 30% of the time and the member is absent otherwise.
  if (!regions.empty() || r.chance(30)) {
    Json list = Json::array();
    for (Json& g : regions) list.push_back(std::move(g));
    data["regions"] = std::move(list);
  }
  if (r.chance(50)) data["connection_recommendation"] = caseRecommendation(r);
  caseAccountMembers(r, data);

  // Ten envelopes. 0 returns the bare data, 1 the protocols alone as data with regions beside
  // them, and the other eight the data with ok set to true.
  switch (r.below(10)) {
    case 0: return data;
    case 1: {
      // The protocols alone as the data list.
      Json wrapped = Json::object();
      // When protocols is null this data is null too; when it is absent, an empty list.
      wrapped["data"] = data.contains("protocols") ? data["protocols"] : Json::array();
      wrapped["regions"] = data.contains("regions") ? data["regions"] : Json::array();
      return wrapped;
    }
    default: return Json::object({{"data", std::move(data)}, {"ok", true}});
  }
}

// Absent values become JSON null, so each member is written whether it is set or not.
inline Json caseOptional(const std::optional<QString>& value) {
  return value ? Json(value->toStdString()) : Json(nullptr);
}

inline Json caseOptional(const std::optional<std::int64_t>& value) {
  return value ? Json(*value) : Json(nullptr);
}

inline Json caseOptional(const std::optional<bool>& value) {
  return value ? Json(*value) : Json(nullptr);
}

inline Json caseProtocolJson(const ControlPlaneProtocol& p) {
  const auto& a = p.access();
  // The protocol as its integer value; the access object's raw JSON is kept whole.
  return Json::object({{"protocol", static_cast<int>(p.protocol())},
                       {"name", p.name().toStdString()},
                       {"id", caseOptional(p.id())},
                       {"slug", caseOptional(p.slug())},
                       {"type", p.protocolType().toStdString()},
                       {"config_format", caseOptional(p.configFormat())},
                       {"category", caseOptional(p.category())},
                       {"description", caseOptional(p.description())},
                       {"can_connect", caseOptional(a.canConnect())},
                       {"guest_allowed", caseOptional(a.guestAllowed())},
                       {"reason", caseOptional(a.reason())},
                       {"speed", caseOptional(a.guestSpeedLimitKbps())},
                       {"daily", caseOptional(a.guestDailyDataLimitMb())},
                       {"raw", a.raw()}});
}

// The mapped catalog of a summary as one stable text: every profile with all its members and
// the selections it issues with, the protocols, DNS profiles, policy, label and recommendation.
inline std::string caseCatalogText(const Json& summary) {
  // Everything below reads only this mapped catalog.
  const auto catalog = control_plane::catalogFromSummary(summary);
  Json out = Json::object();
  Json profiles = Json::array();
  // Keys under wireguard and amneziawg, given to every selection but the first.
  const Json keys = Json::object({{"wireguard", "wg-key"}, {"amneziawg", "awg-key"}});
  for (const VpnProfile& p : catalog.profiles()) {
    Json tags = Json::array();
    for (const QString& tag : p.tags()) tags.push_back(tag.toStdString());
    Json selections = Json::array();
    // Each profile issues selections with no keys, with the keys above, and with each of the
    // catalog's first three protocols.
    selections.push_back(control_plane::selectionForProfile(p, Json::object(), std::nullopt));
    selections.push_back(control_plane::selectionForProfile(p, keys, std::nullopt));
    std::size_t tried = 0;
    for (const auto& protocol : catalog.protocols()) {
      // The fourth protocol takes tried past 3 and ends the loop, so a profile has at most five
      // selections; with two protocols, it has four.
      if (++tried > 3) break;
      selections.push_back(control_plane::selectionForProfile(p, keys, protocol));
    }
    profiles.push_back(Json::object({{"map", p.toMap()},
                                     {"tags", std::move(tags)},
                                     {"selections", std::move(selections)}}));
  }
  out["profiles"] = std::move(profiles);
  Json protocols = Json::array();
  for (const auto& p : catalog.protocols()) protocols.push_back(caseProtocolJson(p));
  out["protocols"] = std::move(protocols);
  Json dns = Json::array();
  for (const auto& d : catalog.dnsProfiles()) {
    dns.push_back(Json::object({{"name", d.name().toStdString()},
                                {"slug", caseOptional(d.slug())},
                                {"features", d.features()}}));
  }
  out["dns"] = std::move(dns);
  out["label"] = catalog.accountLabel().toStdString();
  out["policy"] = catalog.securityPolicy();
  out["recommendation"] = catalog.connectionRecommendation();
  out["recommended_server"] = caseOptional(catalog.recommendedServerId());
  // Only the number of members in data, not its contents.
  out["data_size"] = catalog.data().size();
  // Indents by one space and keeps non-ASCII bytes as they are. The replace handler writes invalid
  // UTF-8 as U+FFFD, where nlohmann::json's dump throws by default.
  return out.dump(1, ' ', false, Json::error_handler_t::replace);
}

// FNV-1a of the text, 64 bits.
inline std::uint64_t caseTextHash(const std::string& text) {
  // The 64-bit offset basis; an empty text hashes to it unchanged.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    // Taken as unsigned char, so bytes above 0x7f xor in as 128 to 255 and are not sign-extended.
    h ^= static_cast<unsigned char>(c);
    // The 64-bit prime; the product wraps modulo 2^64.
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace catalog_mapper_cases
