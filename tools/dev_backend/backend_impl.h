// The dev backend's state and the routes that read and change it. One mutex guards the state:
// the HTTP server answers from a pool of threads. Private to tools/dev_backend.
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "dev_backend.h"

namespace dev_backend {

inline constexpr const char* kHost = "127.0.0.1";
// The two API base paths of the one server: the primary and the failover copy.
inline const std::vector<std::string> kBasePaths = {"/api/v1", "/failover/api/v1"};
inline constexpr const char* kHomeAddress = "192.0.2.44";
inline constexpr auto kCredentialLifetime = std::chrono::hours(24 * 30);
// The speed test asks for at most this much in one download.
inline constexpr long long kMaxDownloadBytes = 64ll * 1024 * 1024;
inline constexpr std::size_t kMaxKeptEntries = 1000;  // events, reports and answers kept

std::string randomToken(const std::string& prefix);
std::string isoUtc(std::chrono::system_clock::time_point t);
// Lenient readers of a request body: a text (or an integer as text), an integer, a true bool.
std::string text(const Json& object, const char* key);
std::optional<int> integer(const Json& object, const char* key);
bool isTrue(const Json& object, const char* key);
void sendJson(httplib::Response& res, int status, const Json& body);
void sendError(httplib::Response& res, int status, const std::string& message,
               Json errors = nullptr);
std::string bearerToken(const httplib::Request& req);

struct DevBackend::Impl {
  explicit Impl(Options o) : options(std::move(o)), catalog(options.seed, options.servers) {}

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

  std::string origin() const;
  Json baseUrls() const;
  Json apiSection() const;

  // --- State file

  void load();

  // Called with the mutex held.
  void save();

  // --- Identity (mutex held)

  // nullopt with `rejected` set: credentials were given but are not valid.
  std::optional<Caller> identify(const httplib::Request& req, bool& rejected);

  // The caller, or an answered 401.
  std::optional<Caller> requireCaller(const httplib::Request& req, httplib::Response& res);

  // A repeated idempotency key gets the first answer again.
  bool replayed(const httplib::Request& req, httplib::Response& res, const std::string& scope);
  void remember(const httplib::Request& req, const std::string& scope, int status,
                const Json& body);

  // --- Routes

  void bootstrapConfig(httplib::Response& res);

  void guestBootstrap(const httplib::Request& req, const Json& body, httplib::Response& res);

  std::string recommendedRegion() const;

  void accessSummary(const httplib::Request& req, httplib::Response& res);

  // The best server of a set for this caller and protocol, or null.
  const Server* bestServer(const std::vector<const Server*>& candidates, bool guest,
                           const std::string& protocolSlug, const std::string& category) const;

  std::vector<const Server*> serversOf(const Region& region) const;

  const Region& regionOf(const Server& server) const;

  // Up to three servers in other locations, best first, for when the chosen one fails.
  Json fallbackCandidates(const Server& chosen, const Protocol& protocol, bool guest) const;

  void issue(const httplib::Request& req, const Json& body, httplib::Response& res);

  void nodePrepare(const std::string& profileId, const Json& body, httplib::Response& res);

  // The newest profile whose tunnel proves `key`: a WireGuard public key or a credential's hash.
  std::optional<std::string> profileForKey(const std::string& key) const;

  void handshake(const httplib::Request& req, httplib::Response& res, bool closing);

  // The exit address of the installation's tunnel, if it is up.
  std::optional<std::string> exitAddressOf(const std::string& installation) const;

  void visitor(const httplib::Request& req, httplib::Response& res);

  void echo(httplib::Response& res);

  void sessionEvent(const httplib::Request& req, const std::string& profileId, const Json& body,
                    httplib::Response& res);

  Json userJson(const std::string& email) const;

  Json sessionAnswer(const std::string& email);

  void registerAccount(const httplib::Request& req, const Json& body, httplib::Response& res);

  void login(const Json& body, httplib::Response& res);

  // The account of a bearer token, or an answered 401.
  std::optional<std::string> requireAccount(const httplib::Request& req, httplib::Response& res);

  void logout(const httplib::Request& req, httplib::Response& res);

  void me(const httplib::Request& req, httplib::Response& res);

  void deleteAccount(const httplib::Request& req, const Json& body, httplib::Response& res);

  void registerDevice(const httplib::Request& req, const Json& body, httplib::Response& res);

  void issueReport(const httplib::Request& req, const Json& body, httplib::Response& res);

  // --- Wiring

  // Waits `d` unless the server is stopping.
  void pause(std::chrono::milliseconds d);

  // Which base path a request path is under, and the rest of the path.
  static std::optional<std::pair<int, std::string>> underBase(const std::string& path);

  void routeApi(const httplib::Request& req, httplib::Response& res, const std::string& path);

  void routeDev(const httplib::Request& req, httplib::Response& res, const std::string& path);

  Json tunnelsJson() const;

  void download(const httplib::Request& req, httplib::Response& res);

  void route(const httplib::Request& req, httplib::Response& res);
};

}  // namespace dev_backend
