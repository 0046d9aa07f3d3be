// The development backend's world: locations, servers and protocols made from a fixed seed, so a
// given seed always yields the same catalog, ids, node keys and exit addresses.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace dev_backend {

using Json = nlohmann::ordered_json;

struct Protocol {
  int id;
  std::string slug;
  std::string name;
  std::string type;    // protocol_type
  std::string format;  // config_format
  std::string category;
  int sortOrder;
  bool guestAllowed;
};

struct Server {
  int id;
  std::string slug;
  std::string name;
  int regionIndex;
  std::string pool;  // access pool slug: "free-pool" or "plus-pool"
  std::vector<std::string> categories;
  std::vector<std::string> protocolSlugs;
  std::string exitAddress;    // what the visitor check sees behind this node
  std::string nodePublicKey;  // WireGuard/AmneziaWG server key (Base64, 32 bytes)
  int load;                   // percent
};

struct Region {
  int id;
  std::string slug;
  std::string city;
  std::string countryCode;
  std::string countryName;
  std::string group;  // geographic group slug
  std::vector<int> serverIds;
};

class Catalog {
 public:
  // `serverCount` 0 gives one to three servers per location; more spreads that many servers
  // over the locations in turn (for a catalog the size a real service has).
  explicit Catalog(std::uint64_t seed, int serverCount = 0);

  const std::vector<Region>& regions() const { return regions_; }
  const std::vector<Server>& servers() const { return servers_; }
  const std::vector<Protocol>& protocols() const { return protocols_; }

  const Server* serverById(int id) const;
  const Server* serverBySlug(const std::string& slug) const;
  const Region* regionById(int id) const;
  const Region* regionBySlug(const std::string& slug) const;
  const Protocol* protocolById(int id) const;
  const Protocol* protocolBySlug(const std::string& slug) const;

  // The answer of GET /access/summary for a guest or a signed-in account.
  Json accessSummary(bool guest, const std::string& recommendedRegionSlug) const;
  // One protocol object as the summary and issue answers carry it.
  Json protocolJson(const Protocol& protocol, bool guest) const;
  Json regionJson(const Region& region) const;

 private:
  Json serverJson(const Server& server, bool guest) const;

  std::vector<Region> regions_;
  std::vector<Server> servers_;
  std::vector<Protocol> protocols_;
};

// A small deterministic generator (splitmix64): the same seed gives the same sequence on every
// platform and standard library.
class SeededRandom {
 public:
  explicit SeededRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  int below(int bound) { return static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }
  std::string base64Bytes(int count);

 private:
  std::uint64_t state_;
};

std::string base64(const std::string& bytes);

}  // namespace dev_backend
