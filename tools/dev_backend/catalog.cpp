// The seeded world and its access-summary form, in the shape the client's catalog mapper reads.
#include "catalog.h"

#include <algorithm>
#include <array>

namespace dev_backend {

namespace {

// One seeded location: URL slug, city, two-letter country code, country name and the slug of its
// geographic group. The group slug must match an entry of kGroups, or groupInfo falls back to the
// first group.
struct Place {
  const char* slug;
  const char* city;
  const char* code;
  const char* country;
  const char* group;
};

// About forty cities in about twenty-five countries, grouped as the location list shows them.
constexpr std::array kPlaces = {
    Place{"de-fra", "Frankfurt", "DE", "Germany", "europe"},
    Place{"de-ber", "Berlin", "DE", "Germany", "europe"},
    Place{"nl-ams", "Amsterdam", "NL", "Netherlands", "europe"},
    Place{"gb-lon", "London", "GB", "United Kingdom", "europe"},
    Place{"gb-man", "Manchester", "GB", "United Kingdom", "europe"},
    Place{"fr-par", "Paris", "FR", "France", "europe"},
    Place{"fr-mrs", "Marseille", "FR", "France", "europe"},
    Place{"es-mad", "Madrid", "ES", "Spain", "europe"},
    Place{"it-mil", "Milan", "IT", "Italy", "europe"},
    Place{"se-sto", "Stockholm", "SE", "Sweden", "europe"},
    Place{"ch-zrh", "Zurich", "CH", "Switzerland", "europe"},
    Place{"pl-waw", "Warsaw", "PL", "Poland", "europe"},
    Place{"at-vie", "Vienna", "AT", "Austria", "europe"},
    Place{"no-osl", "Oslo", "NO", "Norway", "europe"},
    Place{"fi-hel", "Helsinki", "FI", "Finland", "europe"},
    Place{"ie-dub", "Dublin", "IE", "Ireland", "europe"},
    Place{"us-nyc", "New York", "US", "United States", "north-america"},
    Place{"us-lax", "Los Angeles", "US", "United States", "north-america"},
    Place{"us-chi", "Chicago", "US", "United States", "north-america"},
    Place{"us-mia", "Miami", "US", "United States", "north-america"},
    Place{"us-sea", "Seattle", "US", "United States", "north-america"},
    Place{"us-dal", "Dallas", "US", "United States", "north-america"},
    Place{"ca-tor", "Toronto", "CA", "Canada", "north-america"},
    Place{"ca-van", "Vancouver", "CA", "Canada", "north-america"},
    Place{"mx-mex", "Mexico City", "MX", "Mexico", "north-america"},
    Place{"br-sao", "São Paulo", "BR", "Brazil", "south-america"},
    Place{"ar-bue", "Buenos Aires", "AR", "Argentina", "south-america"},
    Place{"cl-scl", "Santiago", "CL", "Chile", "south-america"},
    Place{"jp-tyo", "Tokyo", "JP", "Japan", "asia-pacific"},
    Place{"jp-osa", "Osaka", "JP", "Japan", "asia-pacific"},
    Place{"sg-sin", "Singapore", "SG", "Singapore", "asia-pacific"},
    Place{"hk-hkg", "Hong Kong", "HK", "Hong Kong", "asia-pacific"},
    Place{"kr-sel", "Seoul", "KR", "South Korea", "asia-pacific"},
    Place{"in-bom", "Mumbai", "IN", "India", "asia-pacific"},
    Place{"au-syd", "Sydney", "AU", "Australia", "asia-pacific"},
    Place{"au-mel", "Melbourne", "AU", "Australia", "asia-pacific"},
    Place{"ae-dxb", "Dubai", "AE", "United Arab Emirates", "middle-east-africa"},
    Place{"za-jnb", "Johannesburg", "ZA", "South Africa", "middle-east-africa"},
    Place{"tr-ist", "Istanbul", "TR", "Turkey", "middle-east-africa"},
    Place{"il-tlv", "Tel Aviv", "IL", "Israel", "middle-east-africa"},
};

// A geographic group as the summary reports it. Its id is fixed here, so it does not depend on the
// seed.
struct GroupInfo {
  const char* slug;
  const char* name;
  int id;
};
constexpr std::array kGroups = {
    GroupInfo{"europe", "Europe", 1},
    GroupInfo{"north-america", "North America", 2},
    GroupInfo{"south-america", "South America", 3},
    GroupInfo{"asia-pacific", "Asia Pacific", 4},
    GroupInfo{"middle-east-africa", "Middle East & Africa", 5},
};

// A server category. The constructor gives each server each category on a one-in-three draw, and
// serverJson turns the stored slugs back into these objects.
struct CategoryInfo {
  const char* slug;
  const char* name;
  int id;
};
constexpr std::array kCategories = {
    CategoryInfo{"streaming", "Streaming", 1},
    CategoryInfo{"p2p", "P2P", 2},
    CategoryInfo{"gaming", "Gaming", 3},
};

// Guests get the free pool at a capped speed; accounts get everything.
constexpr int kGuestSpeedLimitKbps = 20000;
// serverJson attaches both guest limits to every free-pool server. protocolJson attaches the speed
// cap to each protocol a guest may use.
constexpr int kGuestDailyDataLimitMb = 2048;

// Linear search over the five groups. An unknown slug yields the first entry (Europe, id 1) rather
// than failing, so a misspelt group in kPlaces would show up as Europe.
const GroupInfo& groupInfo(const std::string& slug) {
  for (const auto& g : kGroups) {
    if (slug == g.slug) return g;
  }
  return kGroups[0];
}

Json groupJson(const std::string& slug) {
  const GroupInfo& g = groupInfo(slug);
  return Json{{"id", g.id}, {"slug", g.slug}, {"name", g.name}};
}

// Only the exact slug "free-pool" counts as free. Any other pool string is reported as the plus
// pool with id 102.
Json poolJson(const std::string& pool) {
  const bool free = pool == "free-pool";
  return Json{{"id", free ? 101 : 102}, {"slug", pool}, {"name", free ? "Free pool" : "Plus pool"}};
}

}  // namespace

// Adds a fixed increment to the state, then scrambles the sum with xor-shifts and multiplies. Each
// call advances the state exactly once, so the n-th value depends only on the seed and n.
std::uint64_t SeededRandom::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Uses one next() call per byte and keeps only its low eight bits. A 32-byte node key therefore
// consumes 32 draws from the sequence.
std::string SeededRandom::base64Bytes(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>(next() & 0xFF));
  return base64(bytes);
}

// Standard Base64 with '=' padding. Example: 32 bytes make ten full triples (40 characters) and
// leave two bytes, which give three characters and one '=', 44 characters in all. An empty input
// gives an empty string.
std::string base64(const std::string& bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Only whole three-byte groups are encoded here. The loop leaves i at the first byte that is not
  // part of a full group.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out.push_back(kAlphabet[(v >> shift) & 63]);
  }
  // One byte left: its eight bits fill the first character and the top two bits of the second. Two
  // '=' mark the missing bytes.
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    // Two bytes left: their sixteen bits fill three characters, and one '=' pads the group to
    // four.
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

// Builds the protocols, then walks kPlaces in order, creating each region and its servers. Every
// random draw happens in a fixed order. Adding, removing or reordering a below() call therefore
// changes the pools, categories, protocols, addresses, keys and loads of every later server for
// the same seed.
Catalog::Catalog(std::uint64_t seed, int serverCount) {
  SeededRandom random(seed);
  protocols_ = {
      {1, "wg", "WireGuard", "wireguard", "wireguard", "fast", 1, true},
      {2, "awg", "AmneziaWG", "amneziawg", "wireguard", "stealth", 2, true},
      {3, "ovpn-udp", "OpenVPN (UDP)", "openvpn", "openvpn", "compatible", 3, true},
      // Offered to accounts only: guests see it refused with a reason.
      {4, "vless-reality", "VLESS Reality", "vless", "singbox", "stealth", 4, false},
      {5, "hy2", "Hysteria2", "hysteria2", "singbox", "fast", 5, true},
  };

  // Server ids start at 1001 and region ids at 11. Both increase in place order, so they are
  // stable for a given seed and serverCount.
  int nextServerId = 1001;
  int regionId = 11;
  const int places = static_cast<int>(kPlaces.size());
  for (const Place& place : kPlaces) {
    Region region{regionId++, place.slug, place.city, place.code, place.country, place.group, {}};
    // regionId was already incremented, so this is the zero-based position of the place: the first
    // place gets 12 - 12 = 0.
    const int index = regionId - 12;
    // With a positive serverCount, the servers are spread evenly and the remainder goes to the
    // first places. Example: 100 servers over the 40 places give 100 / 40 = 2 each, and the first
    // 100 % 40 = 20 places get a third. A count below 40 leaves the later places with no server.
    // Only the zero case draws from the generator here.
    const int count = serverCount > 0
                          ? serverCount / places + (index < serverCount % places ? 1 : 0)
                          : 1 + random.below(3);  // one to three servers
    for (int n = 1; n <= count; ++n) {
      // In the pool choice below, n == 1 short-circuits the ||, so the first server of a location
      // consumes no draw. Each later server lands in the free pool one time in three.
      Server server;
      server.id = nextServerId++;
      server.slug = region.slug + "-" + std::to_string(n);
      server.name = std::string(place.city) + " " + std::to_string(n);
      // This is the index the region will have once it is pushed after its servers. serverJson
      // finds the region through this index, not through its id.
      server.regionIndex = static_cast<int>(regions_.size());
      // Every location keeps one server guests may use.
      server.pool = n == 1 || random.below(3) == 0 ? "free-pool" : "plus-pool";
      for (const auto& category : kCategories) {
        if (random.below(3) == 0) server.categories.push_back(category.slug);
      }
      // WireGuard and OpenVPN are always offered. AmneziaWG and VLESS Reality are kept three times
      // in four, and Hysteria2 two times in three. Every slug pushed here exists in protocols_,
      // which serverJson relies on when it dereferences the lookup.
      server.protocolSlugs = {"wg"};
      if (random.below(4) != 0) server.protocolSlugs.push_back("awg");
      server.protocolSlugs.push_back("ovpn-udp");
      if (random.below(4) != 0) server.protocolSlugs.push_back("vless-reality");
      if (random.below(3) != 0) server.protocolSlugs.push_back("hy2");
      // Documentation ranges: addresses that can never be a real visitor's.
      server.exitAddress = (random.below(2) == 0 ? "198.51.100." : "203.0.113.") +
                           std::to_string(10 + random.below(240));
      // The exit address drawn above ends in 10 + below(240), an octet from 10 to 249. The node
      // key then takes 32 draws.
      server.nodePublicKey = random.base64Bytes(32);
      // Load is 5 + below(85), so it ranges from 5 to 89 percent.
      server.load = 5 + random.below(85);
      region.serverIds.push_back(server.id);
      servers_.push_back(std::move(server));
    }
    regions_.push_back(std::move(region));
  }
}

// Each lookup scans its vector in order and returns a pointer into it, or null when nothing
// matches. The pointers stay valid because no shown member changes the vectors after construction.
const Server* Catalog::serverById(int id) const {
  for (const auto& s : servers_) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

const Server* Catalog::serverBySlug(const std::string& slug) const {
  for (const auto& s : servers_) {
    if (s.slug == slug) return &s;
  }
  return nullptr;
}

const Region* Catalog::regionById(int id) const {
  for (const auto& r : regions_) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

const Region* Catalog::regionBySlug(const std::string& slug) const {
  for (const auto& r : regions_) {
    if (r.slug == slug) return &r;
  }
  return nullptr;
}

const Protocol* Catalog::protocolById(int id) const {
  for (const auto& p : protocols_) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

const Protocol* Catalog::protocolBySlug(const std::string& slug) const {
  for (const auto& p : protocols_) {
    if (p.slug == slug) return &p;
  }
  return nullptr;
}

// A guest is refused only a protocol not marked guest-allowed, and the refusal carries a reason.
// Accounts can always connect and get no speed cap. Example: VLESS Reality for a guest gives
// can_connect false with reason subscription_required.
Json Catalog::protocolJson(const Protocol& protocol, bool guest) const {
  Json access = Json::object();
  const bool allowed = !guest || protocol.guestAllowed;
  access["can_connect"] = allowed;
  access["guest_allowed"] = protocol.guestAllowed;
  if (!allowed) access["reason"] = "subscription_required";
  if (guest && allowed) access["guest_speed_limit_kbps"] = kGuestSpeedLimitKbps;
  return Json{{"id", protocol.id},
              {"slug", protocol.slug},
              {"name", protocol.name},
              {"protocol_type", protocol.type},
              {"config_format", protocol.format},
              {"category", protocol.category},
              {"sort_order", protocol.sortOrder},
              {"access", access}};
}

Json Catalog::regionJson(const Region& region) const {
  return Json{{"country_code", region.countryCode},
              {"city_name", region.city},
              {"name", region.city + ", " + region.countryName}};
}

// The region is taken by regionIndex from regions_. Categories come out in the server's own order,
// each slug matched against kCategories.
Json Catalog::serverJson(const Server& server, bool guest) const {
  const Region& region = regions_[static_cast<std::size_t>(server.regionIndex)];
  Json protocols = Json::array();
  for (const auto& slug : server.protocolSlugs) {
    protocols.push_back(protocolJson(*protocolBySlug(slug), guest));
  }
  Json categories = Json::array();
  for (const auto& slug : server.categories) {
    for (const auto& c : kCategories) {
      if (slug == c.slug)
        categories.push_back(Json{{"id", c.id}, {"slug", c.slug}, {"name", c.name}});
    }
  }
  // The pool decides access: a guest may connect only to a free-pool server. The guest limits are
  // attached to every free-pool server, for accounts as well.
  const bool free = server.pool == "free-pool";
  Json access = Json::object();
  access["can_connect"] = !guest || free;
  access["guest_allowed"] = free;
  if (guest && !free) access["reason"] = "subscription_required";
  if (free) {
    access["guest_speed_limit_kbps"] = kGuestSpeedLimitKbps;
    access["guest_daily_data_limit_mb"] = kGuestDailyDataLimitMb;
  }
  return Json{{"id", server.id},
              {"slug", server.slug},
              {"name", server.name},
              {"region_id", region.id},
              {"region", Json{{"id", region.id},
                              {"slug", region.slug},
                              {"name", region.city},
                              {"city_name", region.city},
                              {"country_code", region.countryCode}}},
              {"load", server.load},
              {"protocols", protocols},
              {"categories", categories},
              {"server_group", poolJson(server.pool)},
              {"access", access}};
}

// Rebuilds the whole answer on each call, with protocols, servers and regions in construction
// order. Regions carry only id references to their servers.
Json Catalog::accessSummary(bool guest, const std::string& recommendedRegionSlug) const {
  Json protocols = Json::array();
  for (const auto& p : protocols_) protocols.push_back(protocolJson(p, guest));

  Json servers = Json::array();
  for (const auto& s : servers_) servers.push_back(serverJson(s, guest));

  Json regions = Json::array();
  for (const auto& r : regions_) {
    Json refs = Json::array();
    for (int id : r.serverIds) refs.push_back(Json{{"id", id}});
    // Every server counts as healthy, so both counts equal the number of server ids.
    regions.push_back(Json{{"id", r.id},
                           {"slug", r.slug},
                           {"name", r.city},
                           {"city_name", r.city},
                           {"country_code", r.countryCode},
                           {"country_name", r.countryName},
                           {"servers_count", r.serverIds.size()},
                           {"healthy_servers_count", r.serverIds.size()},
                           {"group", groupJson(r.group)},
                           {"servers", refs}});
  }

  // Three fixed DNS profiles, the same for guests and accounts.
  Json dnsProfiles =
      Json::array({Json{{"slug", "standard"},
                        {"name", "Standard"},
                        {"features", {{"ad_blocker", false}, {"tracker_blocker", false}}}},
                   Json{{"slug", "adblock"},
                        {"name", "Ads and trackers blocked"},
                        {"features", {{"ad_blocker", true}, {"tracker_blocker", true}}}},
                   Json{{"slug", "family"},
                        {"name", "Family"},
                        {"features", {{"malware_shield", true}, {"family_filter", true}}}}});

  Json data = Json::object();
  // Only accounts get a plan. The recommended region slug is passed through unchanged.
  data["identity"] = guest ? "guest" : "user";
  if (!guest) data["plan"] = Json{{"display_name", "plus_yearly"}};
  data["connection_recommendation"] = Json{{"region_slug", recommendedRegionSlug}};
  data["security_policy"] = Json{{"malware_shield", true}, {"telemetry_enabled", true}};
  data["dns_profiles"] = dnsProfiles;
  data["protocols"] = protocols;
  data["servers"] = servers;
  data["regions"] = regions;
  return Json{{"data", data}};
}

}  // namespace dev_backend
