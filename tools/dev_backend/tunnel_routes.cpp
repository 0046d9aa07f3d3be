// The routes of the connect road: bootstrap, catalog, issuing and node preparation, the nodes'
// handshakes, the visitor check, the echo and session events.
#include "backend_impl.h"
#include "issued_config.h"

namespace dev_backend {

void DevBackend::Impl::bootstrapConfig(httplib::Response& res) {
  sendJson(res, 200, Json{{"data", Json{{"api", apiSection()}}}});
}

void DevBackend::Impl::guestBootstrap(const httplib::Request& req, const Json& body,
                                      httplib::Response& res) {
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

// Looks at every server of every region except the one named by faults.refusingLocation, and picks
// the region that holds the least-loaded "free-pool" server. Because the test is a strict <, the
// earlier region in catalog order wins a tie. A load of 1000 or more never counts. For example, if
// region A has a free server at load 40 and region B one at 30, the answer is B. When no free
// server qualifies, the first catalog region is returned, even if it is the refusing one.
std::string DevBackend::Impl::recommendedRegion() const {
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

// requireCaller has already written the error response when it returns empty, so the method only
// has to return.
void DevBackend::Impl::accessSummary(const httplib::Request& req, httplib::Response& res) {
  const auto caller = requireCaller(req, res);
  if (!caller) return;
  // The recommended region is worked out on every call, so it follows current loads and the
  // refusing-location fault.
  Json answer = catalog.accessSummary(caller->guest(), recommendedRegion());
  answer["data"]["client_config"] = Json{{"api", apiSection()}};
  sendJson(res, 200, answer);
}

// Drops servers that fail any filter that is set: the free pool for guests, then the protocol
// slug, then the category, where an empty slug or category means no filter. Of the rest it keeps
// the lowest load, and the earlier candidate wins a tie. It returns nullptr when nothing passes.
const Server* DevBackend::Impl::bestServer(const std::vector<const Server*>& candidates, bool guest,
                                           const std::string& protocolSlug,
                                           const std::string& category) const {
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

// Servers come back in the order of region.serverIds, which is the order bestServer uses to break
// ties.
std::vector<const Server*> DevBackend::Impl::serversOf(const Region& region) const {
  std::vector<const Server*> out;
  for (int id : region.serverIds) out.push_back(catalog.serverById(id));
  return out;
}

// server.regionIndex is used directly as a position in catalog.regions().
const Region& DevBackend::Impl::regionOf(const Server& server) const {
  return catalog.regions()[static_cast<std::size_t>(server.regionIndex)];
}

// Gathers servers in other regions of the same group as the chosen server, limited to the free
// pool for guests, and sorts them by load. The sort is stable, so equal loads keep catalog order.
// It keeps the first three. For loads 50, 20, 20 and 70 it yields the two 20s in catalog order,
// then the 50.
Json DevBackend::Impl::fallbackCandidates(const Server& chosen, const Protocol& protocol,
                                          bool guest) const {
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
    // A candidate that lacks the requested protocol is offered with the "wg" protocol instead.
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

// Checks run in a fixed order: caller, replay, registration, protocol, server, guest plan, then
// protocol offered. Each rejection returns before profileCounter or state changes, so a refused
// request uses no profile number.
void DevBackend::Impl::issue(const httplib::Request& req, const Json& body,
                             httplib::Response& res) {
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
  // An id that resolves wins. The slug is only tried when the id is absent, not an integer, or
  // unknown.
  if (const auto id = integer(body, "protocol_id")) protocol = catalog.protocolById(*id);
  if (!protocol && !text(body, "protocol_slug").empty()) {
    protocol = catalog.protocolBySlug(text(body, "protocol_slug"));
  }
  // A protocol key that is present but resolves to nothing is a 422. Leaving both keys out is
  // allowed, and the server's default protocol is chosen later.
  if ((body.contains("protocol_id") || body.contains("protocol_slug")) && !protocol) {
    sendError(res, 422, "Unknown protocol.");
    return;
  }
  // The guest check on the protocol runs before a server is chosen, so it applies even when the
  // server would have been picked automatically.
  if (protocol && guest && !protocol->guestAllowed) {
    sendError(res, 403, protocol->name + " needs a Plus plan.",
              Json{{"protocol", {"subscription_required"}}});
    return;
  }

  // The server: exact, or the best of the location, or the best of the recommended location.
  const Server* server = nullptr;
  const std::string protocolSlug = protocol ? protocol->slug : "";
  // Precedence is server_id, then server_slug, then the region route. An unknown explicit server
  // leaves server null and ends in the 404 below.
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
    // A region that was named but not found is a 404, and it does not fall back to the recommended
    // region.
    if (!region && (body.contains("region_id") || body.contains("region_slug"))) {
      sendError(res, 404, "Unknown location.");
      return;
    }
    if (!region) region = catalog.regionBySlug(recommendedRegion());
    const std::string category = text(body, "server_category_slug");
    server = bestServer(serversOf(*region), guest, protocolSlug, category);
    // The category is dropped on a second try, so a category with no matching server still gets a
    // server from that region. The protocol filter stays in place.
    if (!server) server = bestServer(serversOf(*region), guest, protocolSlug, "");
  }
  if (!server) {
    sendError(res, 404, "No server is available for this selection.");
    return;
  }
  // bestServer already limits guests to the free pool, so this check only catches servers named
  // explicitly by id or slug.
  if (guest && server->pool != "free-pool") {
    sendError(res, 403, server->name + " needs a Plus plan.",
              Json{{"server", {"subscription_required"}}});
    return;
  }
  // With no protocol requested, the server's first listed protocol becomes the default.
  if (!protocol) protocol = catalog.protocolBySlug(server->protocolSlugs.front());
  if (std::find(server->protocolSlugs.begin(), server->protocolSlugs.end(), protocol->slug) ==
      server->protocolSlugs.end()) {
    sendError(res, 422, server->name + " does not offer " + protocol->name + ".");
    return;
  }

  // The counter is pre-incremented, so ids start at prf_1. profileForKey later reads the number
  // after the four-character prefix.
  const std::string profileId = "prf_" + std::to_string(++profileCounter);
  const IssuedConfig config =
      issuedConfig(*protocol, *server, kHost, boundPort, profileId, credentials);
  std::string clientKey = text(body, "client_public_key");
  if (clientKey.empty() && body.contains("client_public_keys")) {
    // The per-protocol key map is looked up by protocol type, and only when no single
    // client_public_key was sent.
    clientKey = text(body["client_public_keys"], protocol->type.c_str());
  }
  const std::string prepareToken = randomToken("npt_");
  const Json features = body.contains("features") ? body["features"] : Json::object();
  const bool blocking = isTrue(features, "ad_blocker") || isTrue(features, "tracker_blocker");
  const bool family = isTrue(features, "family_filter");
  // The family filter takes precedence over ad or tracker blocking.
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

  // The oldest profile goes once there are many, unless its tunnel is still up.
  Json& profiles = state["profiles"];
  // At most one profile is removed per issue, and it is the first key in the object's iteration
  // order. If a tunnel still references that profile, nothing is removed, and the count can stay
  // above kMaxKeptEntries.
  if (profiles.size() > kMaxKeptEntries) {
    const std::string oldest = profiles.begin().key();
    const bool inUse = std::any_of(tunnels.begin(), tunnels.end(),
                                   [&](const auto& tunnel) { return tunnel.second == oldest; });
    if (!inUse) profiles.erase(oldest);
  }

  Json selection =
      Json{{"selection_mode",
            text(body, "selection_mode").empty() ? "auto" : text(body, "selection_mode")},
           {"server_id", server->id},
           {"protocol_id", protocol->id}};
  // Fallback candidates are added for every selection mode except "manual", including a mode the
  // client left empty, which is reported as "auto".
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

// Requires no caller credentials. The prepare token issued with the profile is the only
// authorization.
void DevBackend::Impl::nodePrepare(const std::string& profileId, const Json& body,
                                   httplib::Response& res) {
  const auto profile = state["profiles"].find(profileId);
  if (profile == state["profiles"].end()) {
    sendError(res, 404, "Unknown connection profile.");
    return;
  }
  // An empty token is refused outright, so a profile whose stored token is empty can never be
  // prepared.
  if (text(body, "authorization_token").empty() ||
      text(body, "authorization_token") != text(*profile, "prepare_token")) {
    sendError(res, 403, "The node prepare token is not valid.");
    return;
  }
  // A key sent here replaces the one given at issue time. Later handshakes use it to find the
  // profile.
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

// Matches on either the client public key or the credential hash. When several profiles share the
// key, the highest profile number wins, so a reused key maps to the newest profile.
std::optional<std::string> DevBackend::Impl::profileForKey(const std::string& key) const {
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

void DevBackend::Impl::handshake(const httplib::Request& req, httplib::Response& res,
                                 bool closing) {
  const std::string key = req.get_param_value("key");
  // An empty key is rejected before the lookup, since profiles stored with an empty client key
  // would otherwise match it.
  const auto profileId = key.empty() ? std::nullopt : profileForKey(key);
  if (!profileId) {
    sendError(res, 403, "Unknown key.");
    return;
  }
  const Json& profile = state["profiles"][*profileId];
  const std::string installation = text(profile, "installation_id");
  if (closing) {
    const auto it = tunnels.find(installation);
    // A close removes the tunnel only if the installation's tunnel is still this profile, so a
    // late close of an old profile does not drop a newer tunnel.
    if (it != tunnels.end() && it->second == *profileId) tunnels.erase(it);
    sendJson(res, 200, Json{{"closed", true}});
    return;
  }
  const Server* server = catalog.serverById(profile["server_id"].get<int>());
  // The fault location refuses here without recording a tunnel. It is the same slug that
  // recommendedRegion skips.
  if (regionOf(*server).slug == faults.refusingLocation) {
    sendError(res, 503, "The node refused the handshake.");
    return;
  }
  // Each installation has at most one tunnel, and a new handshake replaces the previous profile.
  // lastTunnelInstallation is what echo reports from.
  tunnels[installation] = *profileId;
  lastTunnelInstallation = installation;
  sendJson(res, 200, Json{{"ok", true}, {"exit_ip", server->exitAddress}});
}

// Returns nothing when the installation has no tunnel or when the tunnel's profile has since been
// erased from state.
std::optional<std::string> DevBackend::Impl::exitAddressOf(const std::string& installation) const {
  const auto it = tunnels.find(installation);
  if (it == tunnels.end()) return std::nullopt;
  const auto profile = state["profiles"].find(it->second);
  if (profile == state["profiles"].end()) return std::nullopt;
  return catalog.serverById((*profile)["server_id"].get<int>())->exitAddress;
}

// The rejected flag from identify is not consulted. Unknown, unregistered or tunnel-less callers
// all get a 200 with kHomeAddress.
void DevBackend::Impl::visitor(const httplib::Request& req, httplib::Response& res) {
  bool rejected = false;
  const auto caller = identify(req, rejected);
  std::optional<std::string> exit;
  if (caller && !caller->installationId.empty()) exit = exitAddressOf(caller->installationId);
  sendJson(res, 200,
           Json{{"data", Json{{"is_behind_marlune", exit.has_value()},
                              {"visitor_ip", exit.value_or(kHomeAddress)}}}});
}

// Ignores who is asking and answers with the exit of whichever installation completed the most
// recent handshake. If that tunnel is gone, it answers with kHomeAddress.
void DevBackend::Impl::echo(httplib::Response& res) {
  const auto exit = exitAddressOf(lastTunnelInstallation);
  res.set_content(exit.value_or(kHomeAddress) + "\n", "text/plain");
}

void DevBackend::Impl::sessionEvent(const httplib::Request& req, const std::string& profileId,
                                    const Json& body, httplib::Response& res) {
  const auto caller = requireCaller(req, res);
  if (!caller) return;
  const std::string type = text(body, "event_type");
  if (type.empty()) {
    sendError(res, 422, "The event type is required.");
    return;
  }
  // Only these two event types end a tunnel, and only when it still belongs to the given profile.
  // Other types are just recorded.
  if (type == "disconnected" || type == "connection_failed") {
    const auto it = tunnels.find(caller->installationId);
    if (it != tunnels.end() && it->second == profileId) tunnels.erase(it);
  }
  Json& events = state["events"];
  events.push_back(Json{{"profile_id", profileId}, {"event_type", type}, {"body", body}});
  // The log is capped by dropping the oldest single event after each push. The profile id is
  // stored without checking that it exists.
  if (events.size() > kMaxKeptEntries) events.erase(events.begin());
  save();
  sendJson(res, 202, Json{{"data", Json{{"accepted", true}}}});
}

// The exit_ip is an empty string for a tunnel whose profile was erased.
Json DevBackend::Impl::tunnelsJson() const {
  Json out = Json::array();
  for (const auto& [installation, profileId] : tunnels) {
    out.push_back(Json{{"profile_id", profileId},
                       {"installation_id", installation},
                       {"exit_ip", exitAddressOf(installation).value_or("")}});
  }
  return out;
}

}  // namespace dev_backend
