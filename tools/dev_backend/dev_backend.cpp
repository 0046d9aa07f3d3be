// The dev backend's wiring: the request helpers, the state file (every change is written to it
// at once, atomically), who a request speaks for, the routing, and the public interface.
#include "dev_backend.h"

#include <sodium.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "backend_impl.h"
#include "help_center_document.h"

namespace dev_backend {

// 18 bytes from libsodium, each written as two lowercase hex digits, give 36 characters after the
// prefix. libsodium must be initialised first, which start() does before the server accepts
// requests.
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

// This fixed-width UTC form sorts as text in time order. identify relies on that when it compares
// an expires_at string with now using < and >=. Uses POSIX gmtime_r.
std::string isoUtc(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

// Returns empty for a non-object, a missing key, or a value that is neither a string nor an
// integer, so an empty string and an absent field look the same. An integer 42 comes back as "42".
std::string text(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<long long>());
  return {};
}

// The whole text must be a number. "12" gives 12, while "12abc" stops at used = 2 and gives
// nullopt. A value outside int range throws from stoi and also gives nullopt.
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

// Only a JSON true counts; the string "true" or the number 1 gives false.
bool isTrue(const Json& object, const char* key) {
  if (!object.is_object()) return false;
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

void sendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// errors is added only when given, so a plain error carries just a message.
void sendError(httplib::Response& res, int status, const std::string& message, Json errors) {
  Json body = Json{{"message", message}};
  if (!errors.is_null()) body["errors"] = std::move(errors);
  sendJson(res, status, body);
}

// The prefix check is case-sensitive. A header that is exactly "Bearer " yields no token, so the
// request is treated as sending none.
std::string bearerToken(const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0) return {};
  return header.substr(prefix.size());
}

// boundPort is set by start(), so this origin is meaningful only after it.
std::string DevBackend::Impl::origin() const {
  return std::string("http://") + kHost + ":" + std::to_string(boundPort);
}

Json DevBackend::Impl::baseUrls() const {
  Json list = Json::array();
  for (const auto& path : kBasePaths) list.push_back(origin() + path);
  return list;
}

Json DevBackend::Impl::apiSection() const {
  return Json{{"base_urls", baseUrls()},
              {"refresh_interval_seconds", 3600},
              {"request_timeout_ms", 15000},
              {"strategy", "ordered_failover"}};
}

// A missing or unset state file leaves the default empty state, while an unparsable one makes
// start() throw. Only sections the default state already has are taken, each only if its JSON type
// matches. A foreign key, or an array where an object is expected, is ignored.
void DevBackend::Impl::load() {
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

// The state goes to a sibling .tmp file, limited to owner read and write, which is then renamed
// over the real file. A reader therefore sees either the old or the new file, never a partial one.
// If the write fails the old file stays; permission and rename errors are ignored.
void DevBackend::Impl::save() {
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

// A bearer token wins and must name a session. A credential sent with it must be an unexpired
// device of the same account. Without a token, the credential is looked up only among guests. With
// neither header, the result is nullopt and rejected stays false, which requireCaller answers with
// the "required" message.
std::optional<DevBackend::Impl::Caller> DevBackend::Impl::identify(const httplib::Request& req,
                                                                   bool& rejected) {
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

std::optional<DevBackend::Impl::Caller> DevBackend::Impl::requireCaller(const httplib::Request& req,
                                                                        httplib::Response& res) {
  bool rejected = false;
  auto caller = identify(req, rejected);
  if (!caller) {
    sendError(res, 401,
              rejected ? "The credential is not valid or has expired."
                       : "A device credential is required.");
  }
  return caller;
}

// Entries are keyed as scope + ":" + key, so one idempotency key used on two routes keeps two
// separate answers. Without the header nothing is replayed.
bool DevBackend::Impl::replayed(const httplib::Request& req, httplib::Response& res,
                                const std::string& scope) {
  const std::string key = req.get_header_value("X-Idempotency-Key");
  if (key.empty()) return false;
  const auto it = state["idempotent"].find(scope + ":" + key);
  if (it == state["idempotent"].end()) return false;
  sendJson(res, (*it)["status"].get<int>(), (*it)["body"]);
  return true;
}

// The answers object keeps insertion order, so erasing begin() drops the oldest answer once there
// are more than 1000.
void DevBackend::Impl::remember(const httplib::Request& req, const std::string& scope, int status,
                                const Json& body) {
  const std::string key = req.get_header_value("X-Idempotency-Key");
  if (key.empty()) return;
  Json& answers = state["idempotent"];
  answers[scope + ":" + key] = Json{{"status", status}, {"body", body}};
  if (answers.size() > kMaxKeptEntries) answers.erase(answers.begin());
}

// Returns early once stop() sets stopping. The flag is set under stopMutex, so the wake-up cannot
// fall between the predicate check and the wait.
void DevBackend::Impl::pause(std::chrono::milliseconds d) {
  std::unique_lock lock(stopMutex);
  stopSignal.wait_for(lock, d, [this] { return stopping.load(); });
}

std::optional<std::pair<int, std::string>> DevBackend::Impl::underBase(const std::string& path) {
  // The longer base first: "/failover/api/v1" must not be read as unknown.
  for (int i = static_cast<int>(kBasePaths.size()) - 1; i >= 0; --i) {
    const std::string& base = kBasePaths[static_cast<std::size_t>(i)];
    // The boundary check keeps "/api/v10" from matching "/api/v1". Example: "/failover/api/v1/me"
    // gives (1, "/me"), and the bare base gives an empty rest.
    if (path.compare(0, base.size(), base) == 0 &&
        (path.size() == base.size() || path[base.size()] == '/')) {
      return std::make_pair(i, path.substr(base.size()));
    }
  }
  return std::nullopt;
}

void DevBackend::Impl::routeApi(const httplib::Request& req, httplib::Response& res,
                                const std::string& path) {
  // The body is parsed before the lock is taken, and an empty body stands for an empty object.
  // Every handler then runs with the state mutex held for its whole run.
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
  // The id is what lies between the prefix and the suffix, URL-decoded:
  // "/connection-profiles/p%201/node-prepare" gives "p 1". Session event paths below are split the
  // same way.
  const std::string prepareSuffix = "/node-prepare";
  if (m == "POST" && path.rfind(kProfiles, 0) == 0 && path.size() > prepareSuffix.size() &&
      path.compare(path.size() - prepareSuffix.size(), prepareSuffix.size(), prepareSuffix) == 0) {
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

void DevBackend::Impl::routeDev(const httplib::Request& req, httplib::Response& res,
                                const std::string& path) {
  std::lock_guard lock(mutex);
  // A POST replaces all three fault fields, and a field left out goes back to its default (empty,
  // -1, 0). The POST then falls through and answers with the new faults, as a GET does. An empty
  // or non-JSON body gives 400.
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
  // Account sessions, token to e-mail: what a sign-out must end.
  if (path == "/__dev/sessions") return sendJson(res, 200, state["sessions"]);
  if (path == "/__dev/issue-reports") return sendJson(res, 200, state["reports"]);
  if (path == "/__dev/tunnels") return sendJson(res, 200, tunnelsJson());
  sendError(res, 404, "Not found.");
}

// A missing or unparsable bytes parameter counts as 0. The value is then clamped to the range 0 to
// 64 MiB.
void DevBackend::Impl::download(const httplib::Request& req, httplib::Response& res) {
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
  // Each call writes one chunk of filler, at most 64 KiB and never more than the length asked for.
  res.set_content_provider(static_cast<std::size_t>(bytes), "application/octet-stream",
                           [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             static const std::string kChunk(64 * 1024, 'm');
                             (void)offset;
                             return sink.write(kChunk.data(), std::min(length, kChunk.size()));
                           });
}

// The faults are copied under the mutex, and the lock is released before the pause, so a slow
// answer does not hold the state. A base index equal to unavailableBase gets 503 before any
// routing; the default -1 matches neither base.
void DevBackend::Impl::route(const httplib::Request& req, httplib::Response& res) {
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
  // The help-center document reads no state, so it is served without the lock.
  if (req.method == "GET" && path == "/help-center/mobile-help-center.en.json") {
    return sendJson(res, 200, helpCenterDocument());
  }
  if (req.method == "GET" && (path == "/__ip" || path == "/ip" || path == "/")) {
    std::lock_guard lock(mutex);
    return echo(res);
  }
  if (req.method == "GET" && path == "/__down") return download(req, res);
  // Answers with the count of body bytes received, for the upload test.
  if (req.method == "POST" && path == "/__up") {
    return res.set_content(std::to_string(req.body.size()) + "\n", "text/plain");
  }
  // The dev routes read the state and read or replace the faults.
  if (path.rfind("/__dev/", 0) == 0) return routeDev(req, res, path);
  sendError(res, 404, "Not found.");
}

DevBackend::DevBackend(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

DevBackend::~DevBackend() { stop(); }

// libsodium is started before any token is drawn, and the state file is loaded before the server
// accepts a request. The handlers capture the Impl by reference; it is owned by this object, whose
// destructor stops the server and joins its thread.
int DevBackend::start() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be started");
  Impl& d = *impl_;
  d.load();
  const auto handler = [&d](const httplib::Request& req, httplib::Response& res) {
    d.route(req, res);
  };
  // One catch-all pattern per method, so all dispatch happens in route().
  for (const char* pattern : {".*"}) {
    d.server.Get(pattern, handler);
    d.server.Post(pattern, handler);
    d.server.Delete(pattern, handler);
    d.server.Put(pattern, handler);
  }
  // A request without a length or chunked body has no body, as production servers read it;
  // left to the library, it would wait for the peer to close and then answer 400.
  d.server.set_pre_routing_handler([&d](const httplib::Request& req, httplib::Response& res) {
    // Only body-carrying methods that declare neither a length nor chunked encoding are routed
    // here, with an empty body, and marked handled. Every other request goes on to the normal
    // handlers.
    const bool mayCarryBody = req.method == "POST" || req.method == "PUT" ||
                              req.method == "PATCH" || req.method == "DELETE";
    if (!mayCarryBody || req.has_header("Content-Length") ||
        req.has_header("Transfer-Encoding")) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    d.route(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  // The speed test uploads in pieces: read them and count, nothing is kept.
  d.server.set_payload_max_length(kMaxDownloadBytes);
  // Port 0 asks for any free port. The bound port is what start() returns and origin() uses.
  if (d.options.port == 0) {
    d.boundPort = d.server.bind_to_any_port(kHost);
    if (d.boundPort <= 0) throw std::runtime_error("could not bind 127.0.0.1");
  } else {
    if (!d.server.bind_to_port(kHost, d.options.port)) {
      throw std::runtime_error("could not bind 127.0.0.1:" + std::to_string(d.options.port));
    }
    d.boundPort = d.options.port;
  }
  // The server listens on its own thread, so start() returns as soon as the port is bound.
  d.thread = std::thread([&d] { d.server.listen_after_bind(); });
  return d.boundPort;
}

// stopping is set under stopMutex before the notify, so any pause() in progress wakes and returns.
// The server is then stopped and its thread joined; the destructor runs this too.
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

std::vector<std::string> DevBackend::baseUrls() const { return baseUrlsAt(origin()); }

std::string DevBackend::echoUrl() const { return echoUrlAt(origin()); }

// Builds the same URLs as a running server, primary first and failover second, from any origin,
// without a server.
std::vector<std::string> DevBackend::baseUrlsAt(const std::string& origin) {
  std::vector<std::string> out;
  for (const auto& path : kBasePaths) out.push_back(origin + path);
  return out;
}

// route() serves this path as the echo answer.
std::string DevBackend::echoUrlAt(const std::string& origin) { return origin + "/__ip"; }

// Takes the state mutex; route() copies the faults at the start of each API request, so the change
// applies from the next one.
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

// Returns a copy taken under the mutex, so the caller can read it while requests keep changing the
// state.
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
