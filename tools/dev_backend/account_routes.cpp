// The account routes (register, sign in and out, the user record, deletion, device
// registration) and issue reports.
#include <sodium.h>

#include "backend_impl.h"

namespace dev_backend {

namespace {

// Serves the account and issue-report routes of the development backend over the shared Impl state
// Json: users keyed by email, sessions and device credentials keyed by token, and a bounded
// reports list. Routes needing a signed-in user call requireAccount, which answers 401 itself when
// the bearer token has no session, so callers just return on an empty result. Each route that
// changes state calls save before answering, and register and report record their answer with
// remember under the key replayed checks first. Passwords are kept only as libsodium pwhash
// strings made and checked by the two helpers here.
std::string hashPassword(const std::string& password) {
  // crypto_pwhash_STRBYTES is the size libsodium requires for the encoded hash string, terminator
  // included.
  char out[crypto_pwhash_STRBYTES];
  // Light limits: a development stand-in, but never a password in the clear on disk.
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_MIN,
                        crypto_pwhash_MEMLIMIT_MIN * 8) != 0) {
    throw std::runtime_error("password hashing failed");
  }
  // The encoded hash is a NUL-terminated text, so it converts to std::string directly.
  return out;
}

bool passwordMatches(const std::string& hash, const std::string& password) {
  // The stored string carries its own salt and limits, so verification works whatever limits
  // hashPassword used.
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace

// Callers pass only emails known to exist, taken from a session or a user just created; the stored
// hash is left out of the record.
Json DevBackend::Impl::userJson(const std::string& email) const {
  const Json& user = state["users"][email];
  return Json{{"id", user["id"]}, {"name", user["name"]}, {"email", email}};
}

// Each call opens a new session under a fresh acc_ token mapped to the email, and the user's
// earlier sessions stay valid.
Json DevBackend::Impl::sessionAnswer(const std::string& email) {
  const std::string token = randomToken("acc_");
  state["sessions"][token] = email;
  return Json{{"data", Json{{"token", token}, {"user", userJson(email)}}}};
}

void DevBackend::Impl::registerAccount(const httplib::Request& req, const Json& body,
                                       httplib::Response& res) {
  // Checked before validation, so a repeated request gets its stored answer instead of an
  // already-taken error for the email it created.
  if (replayed(req, res, "register")) return;
  const std::string email = text(body, "email");
  const std::string password = text(body, "password");
  Json errors = Json::object();
  if (email.find('@') == std::string::npos) errors["email"] = {"Enter a valid email address."};
  if (password.size() < 8) errors["password"] = {"The password must be at least 8 characters."};
  // Runs after the format check and replaces its message for the same key.
  if (state["users"].contains(email)) errors["email"] = {"The email has already been taken."};
  if (!errors.empty()) {
    // The top-level message is the first message of the first key in errors, and all keys'
    // messages go along as the error details.
    sendError(res, 422, errors.begin()->front().get<std::string>(), errors);
    return;
  }
  const std::string name =
      text(body, "name").empty() ? email.substr(0, email.find('@')) : text(body, "name");
  // The right side is evaluated before state["users"][email] inserts the key, so the count
  // excludes the new user and the first account gets id 1.
  state["users"][email] = Json{{"id", static_cast<int>(state["users"].size()) + 1},
                               {"name", name},
                               {"password_hash", hashPassword(password)}};
  const Json answer = sessionAnswer(email);
  remember(req, "register", 201, answer);
  save();
  sendJson(res, 201, answer);
}

void DevBackend::Impl::login(const Json& body, httplib::Response& res) {
  const std::string email = text(body, "email");
  const auto user = state["users"].find(email);
  // An unknown email and a wrong password get the same 401 message.
  if (user == state["users"].end() ||
      !passwordMatches(text(*user, "password_hash"), text(body, "password"))) {
    sendError(res, 401, "These credentials do not match our records.");
    return;
  }
  const Json answer = sessionAnswer(email);
  save();
  sendJson(res, 200, answer);
}

std::optional<std::string> DevBackend::Impl::requireAccount(const httplib::Request& req,
                                                            httplib::Response& res) {
  const auto session = state["sessions"].find(bearerToken(req));
  if (session == state["sessions"].end()) {
    sendError(res, 401, "Unauthenticated.");
    return std::nullopt;
  }
  // A session's value is its owner's email.
  return session->get<std::string>();
}

void DevBackend::Impl::logout(const httplib::Request& req, httplib::Response& res) {
  if (!requireAccount(req, res)) return;
  // Only the presented session ends; the user's other sessions stay open.
  state["sessions"].erase(bearerToken(req));
  save();
  sendJson(res, 200, Json{{"data", Json{{"signed_out", true}}}});
}

void DevBackend::Impl::me(const httplib::Request& req, httplib::Response& res) {
  const auto email = requireAccount(req, res);
  if (!email) return;
  Json devices = Json::array();
  // Devices are stored by token, so listing one user's devices scans all of them by email, and
  // tokens are never sent back.
  for (const auto& [token, device] : state["devices"].items()) {
    if (text(device, "email") == *email) {
      devices.push_back(Json{{"id", device["id"]}, {"name", device["name"]}});
    }
  }
  sendJson(res, 200, Json{{"data", Json{{"user", userJson(*email)}, {"devices", devices}}}});
}

void DevBackend::Impl::deleteAccount(const httplib::Request& req, const Json& body,
                                     httplib::Response& res) {
  const auto email = requireAccount(req, res);
  if (!email) return;
  // A valid session is not enough: the current password must be given again.
  if (!passwordMatches(text(state["users"][*email], "password_hash"), text(body, "password"))) {
    sendError(res, 422, "The password is incorrect.",
              Json{{"password", {"The password is incorrect."}}});
    return;
  }
  state["users"].erase(*email);
  // Sessions map a token to an email text while devices map it to an object with an email field,
  // hence the two ways of reading the owner; erase returns the next iterator, so entries can be
  // removed during the walk.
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

void DevBackend::Impl::registerDevice(const httplib::Request& req, const Json& body,
                                      httplib::Response& res) {
  const auto email = requireAccount(req, res);
  if (!email) return;
  const std::string installation = text(body, "installation_id");
  if (installation.empty()) {
    sendError(res, 422, "The installation id is required.");
    return;
  }
  const std::string token = randomToken("dev_");
  // The credential expires kCredentialLifetime from now, written as ISO UTC text and sent back
  // with the token.
  const std::string expires = isoUtc(std::chrono::system_clock::now() + kCredentialLifetime);
  // The count of existing devices plus one, taken before the new token is inserted.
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

void DevBackend::Impl::issueReport(const httplib::Request& req, const Json& body,
                                   httplib::Response& res) {
  bool rejected = false;
  // Only a rejected credential stops the report; without any credential the report is accepted and
  // stored with a null identity.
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
  // Keeps the rpt_ prefix and the first random characters, 16 characters in all.
  const std::string id = randomToken("rpt_").substr(0, 16);
  Json identity = caller
                      ? Json{{"installation_id", caller->installationId}, {"email", caller->email}}
                      : Json(nullptr);
  Json& reports = state["reports"];
  reports.push_back(Json{{"id", id}, {"body", body}, {"identity", identity}});
  // Each report adds one entry, so dropping the oldest single entry keeps the list at
  // kMaxKeptEntries.
  if (reports.size() > kMaxKeptEntries) reports.erase(reports.begin());
  const Json answer = Json{{"data", Json{{"id", id}}}};
  remember(req, "report", 201, answer);
  save();
  sendJson(res, 201, answer);
}

}  // namespace dev_backend
