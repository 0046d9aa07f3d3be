// The dev backend's routes and state. One mutex guards the state: the HTTP server answers from a
// pool of threads. With a state file, every change is written to it at once (atomically).
#include "dev_backend.h"

#include <httplib.h>
#include <sodium.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "help_center_document.h"
#include "issued_config.h"

namespace dev_backend {

namespace {

constexpr const char* kHost = "127.0.0.1";
// The two API base paths of the one server: the primary and the failover copy.
const std::vector<std::string> kBasePaths = {"/api/v1", "/failover/api/v1"};
constexpr const char* kHomeAddress = "192.0.2.44";
constexpr auto kCredentialLifetime = std::chrono::hours(24 * 30);
// The speed test asks for at most this much in one download.
constexpr long long kMaxDownloadBytes = 64ll * 1024 * 1024;
constexpr std::size_t kMaxKeptEntries = 1000;  // events and reports kept for tests

std::string randomToken(const std::string& prefix) {
  unsigned char bytes[18];
  randombytes_buf(bytes, sizeof bytes);
  std::string out = prefix;
  static const char* kDigits = "0123456789abcdef";
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string isoUtc(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

std::string text(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<long long>());
  return {};
}

std::optional<int> integer(const Json& object, const char* key) {
  const std::string t = text(object, key);
  if (t.empty()) return std::nullopt;
  try {
    std::size_t used = 0;
    const int value = std::stoi(t, &used);
    if (used == t.size()) return value;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

bool isTrue(const Json& object, const char* key) {
  if (!object.is_object()) return false;
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

void sendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void sendError(httplib::Response& res, int status, const std::string& message,
               Json errors = nullptr) {
  Json body = Json{{"message", message}};
  if (!errors.is_null()) body["errors"] = std::move(errors);
  sendJson(res, status, body);
}

std::string bearerToken(const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0) return {};
  return header.substr(prefix.size());
}

std::string hashPassword(const std::string& password) {
  char out[crypto_pwhash_STRBYTES];
  // Light limits: a development stand-in, but never a password in the clear on disk.
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_MIN,
                        crypto_pwhash_MEMLIMIT_MIN * 8) != 0) {
    throw std::runtime_error("password hashing failed");
  }
  return out;
}

bool passwordMatches(const std::string& hash, const std::string& password) {
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace

struct DevBackend::Impl {
  explicit Impl(Options o) : options(std::move(o)), catalog(options.seed) {}

  // Who a request speaks for.
  struct Caller {
    std::string installationId;  // empty for an account without a registered device
    std::string email;           // empty for a guest
    bool guest() const { return email.empty(); }
  };

  Options options;
  Catalog catalog;
  httplib::Server server;
  std::thread thread;
  int boundPort = 0;
  std::atomic<bool> stopping{false};
  std::mutex stopMutex;
  std::condition_variable stopSignal;

  mutable std::mutex mutex;
  Faults faults;
  Json state = Json{{"guests", Json::object()},   {"users", Json::object()},
                    {"sessions", Json::object()}, {"devices", Json::object()},
                    {"profiles", Json::object()}, {"idempotent", Json::object()},
                    {"events", Json::array()},    {"reports", Json::array()}};
  // installation id -> profile id of its tunnel that handshook and has not gone down.
  std::map<std::string, std::string> tunnels;
  std::string lastTunnelInstallation;  // the echo answers for the newest tunnel
  std::uint64_t profileCounter = 0;
  SeededRandom credentials{std::random_device{}()};

  std::string origin() const {
    return std::string("http://") + kHost + ":" + std::to_string(boundPort);
  }
  Json baseUrls() const {
    Json list = Json::array();
    for (const auto& path : kBasePaths) list.push_back(origin() + path);
    return list;
  }
  Json apiSection() const {
    return Json{{"base_urls", baseUrls()},
                {"refresh_interval_seconds", 3600},
                {"request_timeout_ms", 15000},
                {"strategy", "ordered_failover"}};
  }

  // --- State file

  void load() {
    if (options.stateFile.empty() || !std::filesystem::exists(options.stateFile)) return;
    std::ifstream in(options.stateFile);
    Json loaded;
    try {
      loaded = Json::parse(in);
    } catch (const std::exception& e) {
      throw std::runtime_error("state file " + options.stateFile + " is not readable: " + e.what());
    }
    for (auto& [key, value] : state.items()) {
      if (loaded.contains(key) && loaded[key].type() == value.type()) value = loaded[key];
    }
    profileCounter = loaded.value("profile_counter", std::uint64_t{0});
  }

  // Called with the mutex held.
  void save() {
    if (options.stateFile.empty()) return;
    Json out = state;
    out["profile_counter"] = profileCounter;
    const std::string temp = options.stateFile + ".tmp";
    {
      std::ofstream file(temp, std::ios::trunc);
      file << out.dump(2);
      if (!file) return;
    }
    std::error_code ignored;
    std::filesystem::permissions(
        temp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ignored);
    std::filesystem::rename(temp, options.stateFile, ignored);
  }

  // --- Identity (mutex held)

  // nullopt with `rejected` set: credentials were given but are not valid.
  std::optional<Caller> identify(const httplib::Request& req, bool& rejected) {
    rejected = false;
    const std::string token = bearerToken(req);
    const std::string credential = req.get_header_value("X-Device-Credential");
    const auto now = isoUtc(std::chrono::system_clock::now());
    if (!token.empty()) {
      const auto session = state["sessions"].find(token);
      if (session == state["sessions"].end()) {
        rejected = true;
        return std::nullopt;
      }
      Caller caller{"", session->get<std::string>()};
      if (!credential.empty()) {
        const auto device = state["devices"].find(credential);
        if (device == state["devices"].end() || text(*device, "email") != caller.email ||
            text(*device, "expires_at") < now) {
          rejected = true;
          return std::nullopt;
        }
        caller.installationId = text(*device, "installation_id");
      }
      return caller;
    }
    if (!credential.empty()) {
      const auto guest = state["guests"].find(credential);
      if (guest != state["guests"].end() && text(*guest, "expires_at") >= now) {
        return Caller{text(*guest, "installation_id"), ""};
      }
      rejected = true;
    }
    return std::nullopt;
  }

  // The caller, or an answered 401.
  std::optional<Caller> requireCaller(const httplib::Request& req, httplib::Response& res) {
    bool rejected = false;
    auto caller = identify(req, rejected);
    if (!caller) {
      sendError(res, 401,
                rejected ? "The credential is not valid or has expired."
                         : "A device credential is required.");
    }
    return caller;
  }

  // A repeated idempotency key gets the first answer again.
  bool replayed(const httplib::Request& req, httplib::Response& res, const std::string& scope) {
    const std::string key = req.get_header_value("X-Idempotency-Key");
    if (key.empty()) return false;
    const auto it = state["idempotent"].find(scope + ":" + key);
    if (it == state["idempotent"].end()) return false;
    sendJson(res, (*it)["status"].get<int>(), (*it)["body"]);
    return true;
  }
  void remember(const httplib::Request& req, const std::string& scope, int status,
                const Json& body) {
    const std::string key = req.get_header_value("X-Idempotency-Key");
    if (!key.empty())
      state["idempotent"][scope + ":" + key] = Json{{"status", status}, {"body", body}};
  }

  // --- Routes

  void bootstrapConfig(httplib::Response& res) {
    sendJson(res, 200, Json{{"data", Json{{"api", apiSection()}}}});
  }

  void guestBootstrap(const httplib::Request& req, const Json& body, httplib::Response& res) {
    if (replayed(req, res, "guest")) return;
    const std::string installation = text(body, "installation_id");
    if (installation.empty()) {
      sendError(res, 422, "The installation id is required.",
                Json{{"installation_id", {"The installation id is required."}}});
      return;
    }
    const std::string token = randomToken("gst_");
    const std::string expires = isoUtc(std::chrono::system_clock::now() + kCredentialLifetime);
    state["guests"][token] = Json{{"installation_id", installation},
                                  {"platform", text(body, "platform")},
                                  {"expires_at", expires}};
    const Json answer =
        Json{{"data", Json{{"device", Json{{"installation_id", installation},
                                           {"name", text(body, "device_name")}}},
                           {"credential", Json{{"token", token}, {"expires_at", expires}}},
                           {"client_config", Json{{"api", apiSection()}}}}}};
    remember(req, "guest", 201, answer);
    save();
    sendJson(res, 201, answer);
  }

  std::string recommendedRegion() const {
    const Region* best = nullptr;
    int bestLoad = 1000;
    for (const auto& region : catalog.regions()) {
      if (region.slug == faults.refusingLocation) continue;
      for (int id : region.serverIds) {
        const Server* s = catalog.serverById(id);
        if (s->pool == "free-pool" && s->load < bestLoad) {
          bestLoad = s->load;
          best = &region;
        }
      }
    }
    return best ? best->slug : catalog.regions().front().slug;
  }

  void accessSummary(const httplib::Request& req, httplib::Response& res) {
    const auto caller = requireCaller(req, res);
    if (!caller) return;
    Json answer = catalog.accessSummary(caller->guest(), recommendedRegion());
    answer["data"]["client_config"] = Json{{"api", apiSection()}};
    sendJson(res, 200, answer);
  }

  // The best server of a set for this caller and protocol, or null.
  const Server* bestServer(const std::vector<const Server*>& candidates, bool guest,
                           const std::string& protocolSlug, const std::string& category) const {
    const Server* best = nullptr;
    for (const Server* s : candidates) {
      if (guest && s->pool != "free-pool") continue;
      if (!protocolSlug.empty() && std::find(s->protocolSlugs.begin(), s->protocolSlugs.end(),
                                             protocolSlug) == s->protocolSlugs.end()) {
        continue;
      }
      if (!category.empty() &&
          std::find(s->categories.begin(), s->categories.end(), category) == s->categories.end()) {
        continue;
      }
      if (!best || s->load < best->load) best = s;
    }
    return best;
  }

  std::vector<const Server*> serversOf(const Region& region) const {
    std::vector<const Server*> out;
    for (int id : region.serverIds) out.push_back(catalog.serverById(id));
    return out;
  }

  const Region& regionOf(const Server& server) const {
    return catalog.regions()[static_cast<std::size_t>(server.regionIndex)];
  }

  // Up to three servers in other locations, best first, for when the chosen one fails.
  Json fallbackCandidates(const Server& chosen, const Protocol& protocol, bool guest) const {
    std::vector<const Server*> pool;
    for (const auto& s : catalog.servers()) {
      if (s.regionIndex == chosen.regionIndex) continue;
      if (guest && s.pool != "free-pool") continue;
      if (regionOf(s).group != regionOf(chosen).group) continue;
      pool.push_back(&s);
    }
    std::stable_sort(pool.begin(), pool.end(),
                     [](const Server* a, const Server* b) { return a->load < b->load; });
    Json out = Json::array();
    for (const Server* s : pool) {
      if (out.size() == 3) break;
      const bool offers = std::find(s->protocolSlugs.begin(), s->protocolSlugs.end(),
                                    protocol.slug) != s->protocolSlugs.end();
      const Protocol& p = offers ? protocol : *catalog.protocolBySlug("wg");
      out.push_back(Json{{"server_id", s->id},
                         {"server_slug", s->slug},
                         {"server_name", s->name},
                         {"protocol_id", p.id},
                         {"protocol_slug", p.slug},
                         {"protocol_name", p.name},
                         {"protocol_type", p.type}});
    }
    return out;
  }

  void issue(const httplib::Request& req, const Json& body, httplib::Response& res) {
    const auto caller = requireCaller(req, res);
    if (!caller) return;
    if (replayed(req, res, "issue")) return;
    if (caller->installationId.empty()) {
      sendError(res, 403, "Register this device before connecting.");
      return;
    }
    const bool guest = caller->guest();

    // The protocol asked for, if any.
    const Protocol* protocol = nullptr;
    if (const auto id = integer(body, "protocol_id")) protocol = catalog.protocolById(*id);
    if (!protocol && !text(body, "protocol_slug").empty()) {
      protocol = catalog.protocolBySlug(text(body, "protocol_slug"));
    }
    if ((body.contains("protocol_id") || body.contains("protocol_slug")) && !protocol) {
      sendError(res, 422, "Unknown protocol.");
      return;
    }
    if (protocol && guest && !protocol->guestAllowed) {
      sendError(res, 403, protocol->name + " needs a Plus plan.",
                Json{{"protocol", {"subscription_required"}}});
      return;
    }

    // The server: exact, or the best of the location, or the best of the recommended location.
    const Server* server = nullptr;
    const std::string protocolSlug = protocol ? protocol->slug : "";
    if (const auto id = integer(body, "server_id")) {
      server = catalog.serverById(*id);
    } else if (!text(body, "server_slug").empty()) {
      server = catalog.serverBySlug(text(body, "server_slug"));
    } else {
      const Region* region = nullptr;
      if (const auto id = integer(body, "region_id")) region = catalog.regionById(*id);
      if (!region && !text(body, "region_slug").empty()) {
        region = catalog.regionBySlug(text(body, "region_slug"));
      }
      if (!region && (body.contains("region_id") || body.contains("region_slug"))) {
        sendError(res, 404, "Unknown location.");
        return;
      }
      if (!region) region = catalog.regionBySlug(recommendedRegion());
      const std::string category = text(body, "server_category_slug");
      server = bestServer(serversOf(*region), guest, protocolSlug, category);
      if (!server) server = bestServer(serversOf(*region), guest, protocolSlug, "");
    }
    if (!server) {
      sendError(res, 404, "No server is available for this selection.");
      return;
    }
    if (guest && server->pool != "free-pool") {
      sendError(res, 403, server->name + " needs a Plus plan.",
                Json{{"server", {"subscription_required"}}});
      return;
    }
    if (!protocol) protocol = catalog.protocolBySlug(server->protocolSlugs.front());
    if (std::find(server->protocolSlugs.begin(), server->protocolSlugs.end(), protocol->slug) ==
        server->protocolSlugs.end()) {
      sendError(res, 422, server->name + " does not offer " + protocol->name + ".");
      return;
    }

    const std::string profileId = "prf_" + std::to_string(++profileCounter);
    const IssuedConfig config =
        issuedConfig(*protocol, *server, kHost, boundPort, profileId, credentials);
    std::string clientKey = text(body, "client_public_key");
    if (clientKey.empty() && body.contains("client_public_keys")) {
      clientKey = text(body["client_public_keys"], protocol->type.c_str());
    }
    const std::string prepareToken = randomToken("npt_");
    const Json features = body.contains("features") ? body["features"] : Json::object();
    const bool blocking = isTrue(features, "ad_blocker") || isTrue(features, "tracker_blocker");
    const bool family = isTrue(features, "family_filter");
    const std::string dnsSlug = family ? "family" : blocking ? "adblock" : "standard";

    state["profiles"][profileId] =
        Json{{"installation_id", caller->installationId},
             {"server_id", server->id},
             {"protocol", protocol->slug},
             {"prepare_token", prepareToken},
             {"client_public_key", clientKey},
             {"credential_sha256",
              config.proxyCredential.empty() ? "" : sha256Hex(config.proxyCredential)},
             {"client_address", "10.66." + std::to_string((profileCounter / 250) % 250) + "." +
                                    std::to_string(2 + profileCounter % 250) + "/32"}};

    Json selection =
        Json{{"selection_mode",
              text(body, "selection_mode").empty() ? "auto" : text(body, "selection_mode")},
             {"server_id", server->id},
             {"protocol_id", protocol->id}};
    if (text(body, "selection_mode") != "manual") {
      selection["fallback_candidates"] = fallbackCandidates(*server, *protocol, guest);
    }
    const Region& region = regionOf(*server);
    Json data =
        Json{{"profile_id", profileId},
             {"server", Json{{"id", server->id},
                             {"slug", server->slug},
                             {"name", server->name},
                             {"region", catalog.regionJson(region)}}},
             {"protocol", catalog.protocolJson(*protocol, guest)},
             {"dns_policy", Json{{"servers", {"10.64.0.1", "10.64.0.2"}},
                                 {"name", dnsSlug == "standard" ? "Standard"
                                          : dnsSlug == "family" ? "Family"
                                                                : "Ads and trackers blocked"},
                                 {"mode", "private"},
                                 {"profile_slug", dnsSlug}}},
             {"client_config", config.clientConfig},
             {"client_config_format", config.format},
             {"runtime_credentials", config.runtimeCredentials},
             {"connection",
              Json{{"strategy", "node_prepare_then_connect"},
                   {"node_prepare_completed", false},
                   {"node_prepare_url", "/connection-profiles/" + profileId + "/node-prepare"},
                   {"authorization_token", prepareToken}}},
             {"selection", selection}};
    const Json answer = Json{{"data", data}};
    remember(req, "issue", 201, answer);
    save();
    sendJson(res, 201, answer);
  }

  void nodePrepare(const std::string& profileId, const Json& body, httplib::Response& res) {
    const auto profile = state["profiles"].find(profileId);
    if (profile == state["profiles"].end()) {
      sendError(res, 404, "Unknown connection profile.");
      return;
    }
    if (text(body, "authorization_token").empty() ||
        text(body, "authorization_token") != text(*profile, "prepare_token")) {
      sendError(res, 403, "The node prepare token is not valid.");
      return;
    }
    if (!text(body, "client_public_key").empty()) {
      (*profile)["client_public_key"] = text(body, "client_public_key");
    }
    const Server* server = catalog.serverById((*profile)["server_id"].get<int>());
    save();
    sendJson(res, 200,
             Json{{"data", Json{{"prepared", true},
                                {"client_address", text(*profile, "client_address")},
                                {"server_public_key", server->nodePublicKey}}}});
  }

  // The newest profile whose tunnel proves `key`: a WireGuard public key or a credential's hash.
  std::optional<std::string> profileForKey(const std::string& key) const {
    std::optional<std::string> found;
    std::uint64_t newest = 0;
    for (const auto& [id, profile] : state["profiles"].items()) {
      if (text(profile, "client_public_key") != key && text(profile, "credential_sha256") != key) {
        continue;
      }
      const std::uint64_t number = std::stoull(id.substr(4));
      if (!found || number > newest) {
        found = id;
        newest = number;
      }
    }
    return found;
  }

  void handshake(const httplib::Request& req, httplib::Response& res, bool closing) {
    const std::string key = req.get_param_value("key");
    const auto profileId = key.empty() ? std::nullopt : profileForKey(key);
    if (!profileId) {
      sendError(res, 403, "Unknown key.");
      return;
    }
    const Json& profile = state["profiles"][*profileId];
    const std::string installation = text(profile, "installation_id");
    if (closing) {
      const auto it = tunnels.find(installation);
      if (it != tunnels.end() && it->second == *profileId) tunnels.erase(it);
      sendJson(res, 200, Json{{"closed", true}});
      return;
    }
    const Server* server = catalog.serverById(profile["server_id"].get<int>());
    if (regionOf(*server).slug == faults.refusingLocation) {
      sendError(res, 503, "The node refused the handshake.");
      return;
    }
    tunnels[installation] = *profileId;
    lastTunnelInstallation = installation;
    sendJson(res, 200, Json{{"ok", true}, {"exit_ip", server->exitAddress}});
  }

  // The exit address of the installation's tunnel, if it is up.
  std::optional<std::string> exitAddressOf(const std::string& installation) const {
    const auto it = tunnels.find(installation);
    if (it == tunnels.end()) return std::nullopt;
    const Json& profile = state["profiles"][it->second];
    return catalog.serverById(profile["server_id"].get<int>())->exitAddress;
  }

  void visitor(const httplib::Request& req, httplib::Response& res) {
    bool rejected = false;
    const auto caller = identify(req, rejected);
    std::optional<std::string> exit;
    if (caller && !caller->installationId.empty()) exit = exitAddressOf(caller->installationId);
    sendJson(res, 200,
             Json{{"data", Json{{"is_behind_marlune", exit.has_value()},
                                {"visitor_ip", exit.value_or(kHomeAddress)}}}});
  }

  void echo(httplib::Response& res) {
    const auto exit = exitAddressOf(lastTunnelInstallation);
    res.set_content(exit.value_or(kHomeAddress) + "\n", "text/plain");
  }

  void sessionEvent(const httplib::Request& req, const std::string& profileId, const Json& body,
                    httplib::Response& res) {
    const auto caller = requireCaller(req, res);
    if (!caller) return;
    const std::string type = text(body, "event_type");
    if (type.empty()) {
      sendError(res, 422, "The event type is required.");
      return;
    }
    if (type == "disconnected" || type == "connection_failed") {
      const auto it = tunnels.find(caller->installationId);
      if (it != tunnels.end() && it->second == profileId) tunnels.erase(it);
    }
    Json& events = state["events"];
    events.push_back(Json{{"profile_id", profileId}, {"event_type", type}, {"body", body}});
    if (events.size() > kMaxKeptEntries) events.erase(events.begin());
    save();
    sendJson(res, 202, Json{{"data", Json{{"accepted", true}}}});
  }

  Json userJson(const std::string& email) const {
    const Json& user = state["users"][email];
    return Json{{"id", user["id"]}, {"name", user["name"]}, {"email", email}};
  }

  Json sessionAnswer(const std::string& email) {
    const std::string token = randomToken("acc_");
    state["sessions"][token] = email;
    return Json{{"data", Json{{"token", token}, {"user", userJson(email)}}}};
  }

  void registerAccount(const httplib::Request& req, const Json& body, httplib::Response& res) {
    if (replayed(req, res, "register")) return;
    const std::string email = text(body, "email");
    const std::string password = text(body, "password");
    Json errors = Json::object();
    if (email.find('@') == std::string::npos) errors["email"] = {"Enter a valid email address."};
    if (password.size() < 8) errors["password"] = {"The password must be at least 8 characters."};
    if (state["users"].contains(email)) errors["email"] = {"The email has already been taken."};
    if (!errors.empty()) {
      sendError(res, 422, errors.begin()->front().get<std::string>(), errors);
      return;
    }
    const std::string name =
        text(body, "name").empty() ? email.substr(0, email.find('@')) : text(body, "name");
    state["users"][email] = Json{{"id", static_cast<int>(state["users"].size()) + 1},
                                 {"name", name},
                                 {"password_hash", hashPassword(password)}};
    const Json answer = sessionAnswer(email);
    remember(req, "register", 201, answer);
    save();
    sendJson(res, 201, answer);
  }

  void login(const Json& body, httplib::Response& res) {
    const std::string email = text(body, "email");
    const auto user = state["users"].find(email);
    if (user == state["users"].end() ||
        !passwordMatches(text(*user, "password_hash"), text(body, "password"))) {
      sendError(res, 401, "These credentials do not match our records.");
      return;
    }
    const Json answer = sessionAnswer(email);
    save();
    sendJson(res, 200, answer);
  }

  // The account of a bearer token, or an answered 401.
  std::optional<std::string> requireAccount(const httplib::Request& req, httplib::Response& res) {
    const auto session = state["sessions"].find(bearerToken(req));
    if (session == state["sessions"].end()) {
      sendError(res, 401, "Unauthenticated.");
      return std::nullopt;
    }
    return session->get<std::string>();
  }

  void logout(const httplib::Request& req, httplib::Response& res) {
    if (!requireAccount(req, res)) return;
    state["sessions"].erase(bearerToken(req));
    save();
    sendJson(res, 200, Json{{"data", Json{{"signed_out", true}}}});
  }

  void me(const httplib::Request& req, httplib::Response& res) {
    const auto email = requireAccount(req, res);
    if (!email) return;
    Json devices = Json::array();
    for (const auto& [token, device] : state["devices"].items()) {
      if (text(device, "email") == *email) {
        devices.push_back(Json{{"id", device["id"]}, {"name", device["name"]}});
      }
    }
    sendJson(res, 200, Json{{"data", Json{{"user", userJson(*email)}, {"devices", devices}}}});
  }

  void deleteAccount(const httplib::Request& req, const Json& body, httplib::Response& res) {
    const auto email = requireAccount(req, res);
    if (!email) return;
    if (!passwordMatches(text(state["users"][*email], "password_hash"), text(body, "password"))) {
      sendError(res, 422, "The password is incorrect.",
                Json{{"password", {"The password is incorrect."}}});
      return;
    }
    state["users"].erase(*email);
    for (auto* table : {&state["sessions"], &state["devices"]}) {
      for (auto it = table->begin(); it != table->end();) {
        const bool owned =
            it->is_string() ? it->get<std::string>() == *email : text(*it, "email") == *email;
        it = owned ? table->erase(it) : std::next(it);
      }
    }
    save();
    sendJson(res, 200, Json{{"data", Json{{"deleted", true}}}});
  }

  void registerDevice(const httplib::Request& req, const Json& body, httplib::Response& res) {
    const auto email = requireAccount(req, res);
    if (!email) return;
    const std::string installation = text(body, "installation_id");
    if (installation.empty()) {
      sendError(res, 422, "The installation id is required.");
      return;
    }
    const std::string token = randomToken("dev_");
    const std::string expires = isoUtc(std::chrono::system_clock::now() + kCredentialLifetime);
    const int id = static_cast<int>(state["devices"].size()) + 1;
    state["devices"][token] = Json{{"id", id},
                                   {"email", *email},
                                   {"installation_id", installation},
                                   {"name", text(body, "name")},
                                   {"expires_at", expires}};
    save();
    // The device is the data object itself.
    sendJson(res, 201,
             Json{{"data", Json{{"id", id},
                                {"name", text(body, "name")},
                                {"installation_id", installation},
                                {"credential", Json{{"token", token}, {"expires_at", expires}}}}}});
  }

  void issueReport(const httplib::Request& req, const Json& body, httplib::Response& res) {
    bool rejected = false;
    const auto caller = identify(req, rejected);
    if (rejected) {
      sendError(res, 401, "The credential is not valid or has expired.");
      return;
    }
    if (replayed(req, res, "report")) return;
    if (text(body, "description").empty()) {
      sendError(res, 422, "Please describe the problem.",
                Json{{"description", {"Please describe the problem."}}});
      return;
    }
    const std::string id = randomToken("rpt_").substr(0, 16);
    Json identity =
        caller ? Json{{"installation_id", caller->installationId}, {"email", caller->email}}
               : Json(nullptr);
    Json& reports = state["reports"];
    reports.push_back(Json{{"id", id}, {"body", body}, {"identity", identity}});
    if (reports.size() > kMaxKeptEntries) reports.erase(reports.begin());
    const Json answer = Json{{"data", Json{{"id", id}}}};
    remember(req, "report", 201, answer);
    save();
    sendJson(res, 201, answer);
  }

  // --- Wiring

  // Waits `d` unless the server is stopping.
  void pause(std::chrono::milliseconds d) {
    std::unique_lock lock(stopMutex);
    stopSignal.wait_for(lock, d, [this] { return stopping.load(); });
  }

  // Which base path a request path is under, and the rest of the path.
  static std::optional<std::pair<int, std::string>> underBase(const std::string& path) {
    // The longer base first: "/failover/api/v1" must not be read as unknown.
    for (int i = static_cast<int>(kBasePaths.size()) - 1; i >= 0; --i) {
      const std::string& base = kBasePaths[static_cast<std::size_t>(i)];
      if (path.compare(0, base.size(), base) == 0 &&
          (path.size() == base.size() || path[base.size()] == '/')) {
        return std::make_pair(i, path.substr(base.size()));
      }
    }
    return std::nullopt;
  }

  void routeApi(const httplib::Request& req, httplib::Response& res, const std::string& path) {
    Json body = Json::object();
    if (!req.body.empty()) {
      try {
        body = Json::parse(req.body);
      } catch (const std::exception&) {
        sendError(res, 400, "The request body is not JSON.");
        return;
      }
    }
    const std::string& m = req.method;
    std::lock_guard lock(mutex);
    static const std::string kProfiles = "/connection-profiles/";
    static const std::string kSessions = "/connection-sessions/";
    if (m == "GET" && path == "/client/bootstrap-config") return bootstrapConfig(res);
    if (m == "POST" && path == "/guest/bootstrap") return guestBootstrap(req, body, res);
    if (m == "GET" && path == "/access/summary") return accessSummary(req, res);
    if (m == "POST" && path == "/connection-profiles") return issue(req, body, res);
    if (m == "GET" && path == "/network/visitor") return visitor(req, res);
    if (m == "POST" && path == "/auth/register") return registerAccount(req, body, res);
    if (m == "POST" && path == "/auth/login") return login(body, res);
    if (m == "POST" && path == "/auth/logout") return logout(req, res);
    if (m == "GET" && path == "/me") return me(req, res);
    if (m == "DELETE" && path == "/me") return deleteAccount(req, body, res);
    if (m == "POST" && path == "/devices/register") return registerDevice(req, body, res);
    if (m == "POST" && path == "/issue-reports") return issueReport(req, body, res);
    const std::string prepareSuffix = "/node-prepare";
    if (m == "POST" && path.rfind(kProfiles, 0) == 0 && path.size() > prepareSuffix.size() &&
        path.compare(path.size() - prepareSuffix.size(), prepareSuffix.size(), prepareSuffix) ==
            0) {
      const std::string id =
          path.substr(kProfiles.size(), path.size() - kProfiles.size() - prepareSuffix.size());
      return nodePrepare(httplib::detail::decode_url(id, false), body, res);
    }
    const std::string eventsSuffix = "/events";
    if (m == "POST" && path.rfind(kSessions, 0) == 0 && path.size() > eventsSuffix.size() &&
        path.compare(path.size() - eventsSuffix.size(), eventsSuffix.size(), eventsSuffix) == 0) {
      const std::string id =
          path.substr(kSessions.size(), path.size() - kSessions.size() - eventsSuffix.size());
      return sessionEvent(req, httplib::detail::decode_url(id, false), body, res);
    }
    sendError(res, 404, "Not found.");
  }

  void routeDev(const httplib::Request& req, httplib::Response& res, const std::string& path) {
    std::lock_guard lock(mutex);
    if (path == "/__dev/faults" && req.method == "POST") {
      try {
        const Json body = Json::parse(req.body);
        faults.refusingLocation = body.value("refusing_location", std::string());
        faults.unavailableBase = body.value("unavailable_base", -1);
        faults.slowAnswers = std::chrono::milliseconds(body.value("slow_ms", 0));
      } catch (const std::exception&) {
        sendError(res, 400, "The request body is not JSON.");
        return;
      }
    }
    if (path == "/__dev/faults") {
      return sendJson(res, 200,
                      Json{{"refusing_location", faults.refusingLocation},
                           {"unavailable_base", faults.unavailableBase},
                           {"slow_ms", faults.slowAnswers.count()}});
    }
    if (path == "/__dev/events") return sendJson(res, 200, state["events"]);
    if (path == "/__dev/issue-reports") return sendJson(res, 200, state["reports"]);
    if (path == "/__dev/tunnels") return sendJson(res, 200, tunnelsJson());
    sendError(res, 404, "Not found.");
  }

  Json tunnelsJson() const {
    Json out = Json::array();
    for (const auto& [installation, profileId] : tunnels) {
      out.push_back(Json{{"profile_id", profileId},
                         {"installation_id", installation},
                         {"exit_ip", exitAddressOf(installation).value_or("")}});
    }
    return out;
  }

  void download(const httplib::Request& req, httplib::Response& res) {
    long long bytes = 0;
    try {
      bytes = std::stoll(req.has_param("bytes") ? req.get_param_value("bytes") : "0");
    } catch (const std::exception&) {
      bytes = 0;
    }
    bytes = std::clamp(bytes, 0ll, kMaxDownloadBytes);
    // A provider of length 0 would be taken for one without a length: the latency probe's
    // empty body is sent as plain content.
    if (bytes == 0) return res.set_content(std::string(), "application/octet-stream");
    res.set_content_provider(static_cast<std::size_t>(bytes), "application/octet-stream",
                             [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               static const std::string kChunk(64 * 1024, 'm');
                               (void)offset;
                               return sink.write(kChunk.data(), std::min(length, kChunk.size()));
                             });
  }

  void route(const httplib::Request& req, httplib::Response& res) {
    const std::string& path = req.path;
    if (const auto api = underBase(path)) {
      Faults now;
      {
        std::lock_guard lock(mutex);
        now = faults;
      }
      if (now.slowAnswers.count() > 0) pause(now.slowAnswers);
      if (api->first == now.unavailableBase) {
        return sendError(res, 503, "Service temporarily unavailable.");
      }
      return routeApi(req, res, api->second);
    }
    if (req.method == "GET" && (path == "/handshake" || path == "/handshake/close")) {
      std::lock_guard lock(mutex);
      return handshake(req, res, path == "/handshake/close");
    }
    if (req.method == "GET" && path == "/help-center/mobile-help-center.en.json") {
      return sendJson(res, 200, helpCenterDocument());
    }
    if (req.method == "GET" && (path == "/__ip" || path == "/ip" || path == "/")) {
      std::lock_guard lock(mutex);
      return echo(res);
    }
    if (req.method == "GET" && path == "/__down") return download(req, res);
    if (req.method == "POST" && path == "/__up") {
      return res.set_content(std::to_string(req.body.size()) + "\n", "text/plain");
    }
    if (path.rfind("/__dev/", 0) == 0) return routeDev(req, res, path);
    sendError(res, 404, "Not found.");
  }
};

DevBackend::DevBackend(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

DevBackend::~DevBackend() { stop(); }

int DevBackend::start() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be started");
  Impl& d = *impl_;
  d.load();
  const auto handler = [&d](const httplib::Request& req, httplib::Response& res) {
    d.route(req, res);
  };
  for (const char* pattern : {".*"}) {
    d.server.Get(pattern, handler);
    d.server.Post(pattern, handler);
    d.server.Delete(pattern, handler);
    d.server.Put(pattern, handler);
  }
  // The speed test uploads in pieces: read them and count, nothing is kept.
  d.server.set_payload_max_length(kMaxDownloadBytes);
  if (d.options.port == 0) {
    d.boundPort = d.server.bind_to_any_port(kHost);
    if (d.boundPort <= 0) throw std::runtime_error("could not bind 127.0.0.1");
  } else {
    if (!d.server.bind_to_port(kHost, d.options.port)) {
      throw std::runtime_error("could not bind 127.0.0.1:" + std::to_string(d.options.port));
    }
    d.boundPort = d.options.port;
  }
  d.thread = std::thread([&d] { d.server.listen_after_bind(); });
  return d.boundPort;
}

void DevBackend::stop() {
  Impl& d = *impl_;
  {
    std::lock_guard lock(d.stopMutex);
    d.stopping = true;
  }
  d.stopSignal.notify_all();
  d.server.stop();
  if (d.thread.joinable()) d.thread.join();
}

int DevBackend::port() const { return impl_->boundPort; }
std::string DevBackend::origin() const { return impl_->origin(); }

std::vector<std::string> DevBackend::baseUrls() const {
  std::vector<std::string> out;
  for (const auto& path : kBasePaths) out.push_back(origin() + path);
  return out;
}

std::string DevBackend::echoUrl() const { return origin() + "/__ip"; }

void DevBackend::setFaults(Faults faults) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults = std::move(faults);
}

Faults DevBackend::faults() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->faults;
}

const Catalog& DevBackend::catalog() const { return impl_->catalog; }
const char* DevBackend::homeAddress() { return kHomeAddress; }

Json DevBackend::events() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->state["events"];
}

Json DevBackend::issueReports() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->state["reports"];
}

Json DevBackend::tunnels() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->tunnelsJson();
}

}  // namespace dev_backend
