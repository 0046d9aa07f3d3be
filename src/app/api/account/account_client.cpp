// The account endpoints over the API client.
#include "app/api/account/account_client.h"

#include "app/api/control_plane/json.h"
#include "app/api/marlune_api_client.h"
#include "app/api/marlune_api_identity.h"
#include "app/api/marlune_api_request_options.h"
#include "app/api/marlune_idempotency_key.h"
#include "platform/system_info.h"

namespace {

const QString kIdempotencyKeyHeader = QStringLiteral("X-Idempotency-Key");
const QString kRegisterScope = QStringLiteral("auth-register");

// Bearer headers for one account token; logout, me and deleteAccount authenticate this way, while
// login and registerAccount send only the guest headers.
MarluneHeaderMap bearer(const QString& token) { return MarluneApiIdentity(token).toHeaders(); }

// The guest token as "X-Device-Credential" when one is stored and not blank.
MarluneHeaderMap guestHeaders(const std::optional<StoredCredential>& guestCredential) {
  if (!guestCredential) return {};
  return MarluneApiIdentity(std::nullopt, guestCredential->token()).toHeaders();
}

// The session's token is the answer data's "token" string, or an empty string when it is absent;
// login and registerAccount hand it an answer that has already been read through their rules,
// whose check asks for that token.
AuthSession sessionFrom(const Json& answer) {
  const Json& data = control_plane::dataMap(answer);
  return AuthSession(control_plane::readString(data, "token").value_or(QString()),
                     control_plane::asMap(control_plane::field(data, "user")));
}

// The account token the session is made of.
bool holdsAccountToken(const Json& answer) {
  // Only the token's presence is tested; its text is not looked at.
  return control_plane::readString(control_plane::dataMap(answer), "token").has_value();
}

// The user record, not empty.
bool holdsUser(const Json& answer) {
  const Json& user = control_plane::field(control_plane::dataMap(answer), "user");
  // A user that is not an object, or is an empty object such as {}, fails the check.
  return user.is_object() && !user.empty();
}

using Body = MarluneAnswerRule::Body;

}  // namespace

// Sign-in and registration use the same message, body kind and token check.
const MarluneAnswerRule AccountClient::kSignInAnswer{"The sign-in answer carried no account token.",
                                                     Body::record, &holdsAccountToken};
const MarluneAnswerRule AccountClient::kRegistrationAnswer{
    "The sign-in answer carried no account token.", Body::record, &holdsAccountToken};
// Signing out locally never waits on this answer; its status alone is judged.
const MarluneAnswerRule AccountClient::kLogoutAnswer{"The sign-out was not taken.", Body::any};
const MarluneAnswerRule AccountClient::kMeAnswer{"The account answer carried no user record.",
                                                 Body::record, &holdsUser};
const MarluneAnswerRule AccountClient::kDeleteAnswer{
    "The server did not confirm the account deletion. Nothing was deleted.", Body::emptyOrObject};

// The user document is held behind a shared pointer to const, so copies of a session share one
// unchanging user record.
AuthSession::AuthSession(QString token, Json user)
    : token_(std::move(token)), user_(std::make_shared<const Json>(std::move(user))) {}

AccountClient::AccountClient(MarluneApiClient& api, const platform::Clock& clock,
                             const platform::SystemInfo& systemInfo)
    : api_(api), clock_(clock), systemInfo_(systemInfo) {}

// Login sends no idempotency key: only registerAccount attaches one.
QCoro::Task<AuthSession> AccountClient::login(QString deviceName, QString email,
                                              std::optional<StoredCredential> guestCredential,
                                              QString password) {
  Json body = Json::object();
  body["email"] = email;
  body["password"] = password;
  body["device_name"] = deviceName;
  const MarluneApiResponse response =
      co_await api_.postJson(QStringLiteral("/auth/login"), body, guestHeaders(guestCredential));
  co_return sessionFrom(kSignInAnswer.read(response));
}

QCoro::Task<AuthSession> AccountClient::registerAccount(
    QString email, std::optional<StoredCredential> guestCredential, QString name,
    QString password) {
  MarluneHeaderMap headers = guestHeaders(guestCredential);
  // A new key is made on each call, from the registration scope and the injected clock.
  headers.set(kIdempotencyKeyHeader, MarluneIdempotencyKey::create(kRegisterScope, clock_));
  Json body = Json::object();
  body["name"] = name;
  body["email"] = email;
  body["password"] = password;
  // The time zone comes from the system facts, not from the caller.
  body["timezone"] = systemInfo_.facts().timeZoneName;
  const MarluneApiResponse response =
      co_await api_.postJson(QStringLiteral("/auth/register"), body, headers);
  co_return sessionFrom(kRegistrationAnswer.read(response));
}

QCoro::Task<> AccountClient::logout(QString token) {
  kLogoutAnswer.read(
      co_await api_.postJson(QStringLiteral("/auth/logout"), std::nullopt, bearer(token)));
}

// The answer is returned as the rule's read gives it: the record the user check was run on, not
// just the user member.
QCoro::Task<Json> AccountClient::me(QString token) {
  const MarluneApiResponse response = co_await api_.get(QStringLiteral("/me"), bearer(token));
  co_return kMeAnswer.read(response);
}

QCoro::Task<> AccountClient::deleteAccount(QString token, QString password,
                                           std::optional<QString> reason) {
  Json body = Json::object();
  body["password"] = password;
  // The reason is trimmed and left out when absent or blank: a reason of "  " adds no "reason"
  // member, while " moving " is sent as "moving".
  if (reason && !reason->trimmed().isEmpty()) body["reason"] = reason->trimmed();
  MarluneApiClient::RequestOptions options;
  // DELETE goes through the generic request call, so the JSON body travels in the request options
  // rather than as an argument.
  options.jsonBody = std::move(body);
  // The transport follows no redirect: a deletion answered with one deleted nothing.
  kDeleteAnswer.read(co_await api_.request(QStringLiteral("DELETE"), QStringLiteral("/me"),
                                           bearer(token), std::move(options)));
}
