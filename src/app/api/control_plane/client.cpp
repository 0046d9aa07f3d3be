// Request bodies and answer decoding of the control-plane endpoints.
#include "app/api/control_plane/client.h"

#include "app/api/control_plane/json.h"
#include "app/api/marlune_api_client.h"
#include "app/api/marlune_api_config.h"
#include "app/api/marlune_idempotency_key.h"
#include "common/time_text.h"
#include "platform/clock.h"
#include "platform/system_info.h"

namespace {

using control_plane::asMap;
using control_plane::asMapRef;
using control_plane::dataMap;
using control_plane::field;
using control_plane::readDateTime;
using control_plane::readString;

const QString kIdempotencyHeader = QStringLiteral("X-Idempotency-Key");

bool isNonEmptyObject(const Json& value) { return value.is_object() && !value.empty(); }

// Sets `key`: a key the object already holds keeps its place and takes the new value.
void put(Json& object, const char* key, Json value) { object[key] = std::move(value); }

// True for a text that the API client would send as it stands instead of joining it to a base
// URL; the same test as MarluneApiConfig::resolveWithBase, so the check below cannot be passed
// by a URL that the join reads differently.
bool isAbsoluteUrl(const QString& text) {
  const QUrl parsed(text, QUrl::TolerantMode);
  return parsed.isValid() && !parsed.scheme().isEmpty();
}

// A node answers with what it prepared, every member optional; a "data" of another kind is not
// that answer.
bool holdsDataObject(const Json& answer) {
  const auto data = answer.find("data");
  return data == answer.end() || data->is_object();
}

// The guest's credential, where there is one, is an object; one without a token is kept as a
// credential that is never usable, and the service goes on without it.
bool holdsGuestCredential(const Json& answer) {
  if (!holdsDataObject(answer)) return false;
  const Json& credential = field(dataMap(answer), "credential");
  return credential.is_null() || credential.is_object();
}

// An issued profile carries its tunnel configuration, as text or as a document.
bool holdsClientConfig(const Json& answer) {
  const Json& data = dataMap(answer);
  for (const char* name : {"client_config_outbound", "client_config"}) {
    const Json& config = field(data, name);
    if (config.is_string() ? !config.get<QString>().trimmed().isEmpty()
                           : isNonEmptyObject(config) || (config.is_array() && !config.empty())) {
      return true;
    }
  }
  return false;
}

using Body = MarluneAnswerRule::Body;

}  // namespace

const MarluneAnswerRule ControlPlaneClient::kBootstrapConfigAnswer{
    "The bootstrap configuration answer holds no API section.", Body::record,
    &ControlPlaneClient::holdsBootstrapConfig};
const MarluneAnswerRule ControlPlaneClient::kGuestBootstrapAnswer{
    "The guest bootstrap answer carried no guest credential.", Body::record, &holdsGuestCredential};
const MarluneAnswerRule ControlPlaneClient::kAccessSummaryAnswer{
    "The access summary answer holds no catalog.", Body::record,
    &ControlPlaneClient::holdsAccessSummary};
const MarluneAnswerRule ControlPlaneClient::kIssueAnswer{
    "The connection profile answer carried no VPN configuration.", Body::record,
    &holdsClientConfig};
const MarluneAnswerRule ControlPlaneClient::kNodePrepareAnswer{
    "The node prepare answer was not a node prepare result.", Body::record, &holdsDataObject};
// Any object is an answer: its flag is the caller's to judge (only the JSON boolean true counts
// as behind the VPN), and an answer that does not say so still tells the address the backend saw.
const MarluneAnswerRule ControlPlaneClient::kVisitorAnswer{"The visitor answer was not an object.",
                                                           Body::record};
// The answer is not read; only its status says whether the event was taken.
const MarluneAnswerRule ControlPlaneClient::kEventAnswer{"The session event was not taken.",
                                                         Body::any};

bool ControlPlaneClient::holdsAccessSummary(const Json& answer) {
  if (!answer.is_object()) return false;
  // In the envelopes the catalog's readers take: the summary in "data" when that is an object,
  // each list bare or as an object's "data".
  const Json& summary = dataMap(answer);
  bool holdsList = false;
  for (const char* list : {"regions", "servers", "protocols"}) {
    const Json& value = field(summary, list);
    if (value.is_null()) continue;
    if (!value.is_array() && !(value.is_object() && field(value, "data").is_array())) return false;
    holdsList = true;
  }
  return holdsList;
}

bool ControlPlaneClient::holdsBootstrapConfig(const Json& answer) {
  if (!answer.is_object()) return false;
  const auto data = answer.find("data");
  const Json& root = data != answer.end() && data->is_object() && !data->empty() ? *data : answer;
  const auto api = root.find("api");
  return api != root.end() && api->is_object();
}

ControlPlaneClient::ControlPlaneClient(MarluneApiClient& api, MarluneClientMetadata metadata,
                                       const platform::Clock& clock,
                                       const platform::SystemInfo& systemInfo, LogSink log)
    : api_(api),
      metadata_(std::move(metadata)),
      clock_(clock),
      systemInfo_(systemInfo),
      log_(std::move(log)) {}

QCoro::Task<Json> ControlPlaneClient::bootstrapConfig() {
  const MarluneApiResponse response = co_await api_.get(QStringLiteral("/client/bootstrap-config"));
  co_return kBootstrapConfigAnswer.read(response);
}

QCoro::Task<GuestBootstrap> ControlPlaneClient::bootstrapGuest(QString installationId) {
  const QString platformName = metadata_.platform();
  Json body = Json::object();
  body["installation_id"] = installationId;
  body["platform"] = platformName;
  body["device_name"] = QStringLiteral("Marlune ") + platformName + QStringLiteral(" device");
  body["app_version"] = metadata_.appVersion();
  body["locale"] = metadata_.locale();
  // Read at the moment of the call: the zone may change while the application runs.
  body["timezone"] = systemInfo_.facts().timeZoneName;

  const MarluneHeaderMap headers{
      {kIdempotencyHeader,
       MarluneIdempotencyKey::create(QStringLiteral("guest-bootstrap"), clock_)}};
  const MarluneApiResponse response =
      co_await api_.postJson(QStringLiteral("/guest/bootstrap"), std::move(body), headers);

  const Json answer = kGuestBootstrapAnswer.read(response);
  Json data = asMap(dataMap(answer));
  const Json& credential = asMapRef(field(data, "credential"));
  StoredCredential stored(readString(credential, "token").value_or(QString()),
                          readDateTime(credential, "expires_at"));
  co_return GuestBootstrap(std::move(stored), std::move(data));
}

QCoro::Task<Json> ControlPlaneClient::accessSummary(MarluneApiIdentity identity) {
  const MarluneApiResponse response = co_await accessSummaryAnswer(std::move(identity));
  co_return kAccessSummaryAnswer.read(response);
}

QCoro::Task<MarluneApiResponse> ControlPlaneClient::accessSummaryAnswer(
    MarluneApiIdentity identity) {
  const MarluneHeaderMap headers = identity.toHeaders();
  co_return co_await api_.get(QStringLiteral("/access/summary"), headers);
}

QCoro::Task<Json> ControlPlaneClient::issueProfile(MarluneApiIdentity identity, Json selection,
                                                   Json clientPreferences, Json features) {
  Json body = asMap(selection);
  Json clientMetadata = Json::object();
  clientMetadata["source"] = kClientSource;
  clientMetadata["platform"] = metadata_.platform();
  clientMetadata["app_version"] = metadata_.appVersion();
  clientMetadata["locale"] = metadata_.locale();
  put(body, "client_metadata", std::move(clientMetadata));
  put(body, "server_side_node_prepare", true);
  if (isNonEmptyObject(clientPreferences)) {
    put(body, "client_preferences", std::move(clientPreferences));
  }
  if (isNonEmptyObject(features)) put(body, "features", std::move(features));

  MarluneHeaderMap headers = identity.toHeaders();
  headers.set(kIdempotencyHeader,
              MarluneIdempotencyKey::create(QStringLiteral("connection-profile"), clock_));
  const MarluneApiResponse response =
      co_await api_.postJson(QStringLiteral("/connection-profiles"), std::move(body), headers);
  co_return kIssueAnswer.read(response);
}

QCoro::Task<Json> ControlPlaneClient::prepareNode(Json issueAnswer,
                                                  std::optional<QString> clientPublicKey) {
  const Json& connection = asMapRef(field(dataMap(issueAnswer), "connection"));
  if (readString(connection, "strategy") != QStringLiteral("node_prepare_then_connect")) {
    co_return Json::object();
  }
  const Json& completed = field(connection, "node_prepare_completed");
  if (completed.is_boolean() && completed.get<bool>()) {
    co_return asMap(field(connection, "node_prepare_result"));
  }

  const std::optional<QString> url = readString(connection, "node_prepare_url");
  const std::optional<QString> token = readString(connection, "authorization_token");
  const QString missing = QStringLiteral("Connection profile is missing node prepare data.");
  if (!url || !token) throw ControlPlaneException(missing);
  // The token authorises the node for this device: it may only travel where a base URL may.
  if (isAbsoluteUrl(*url) && !MarluneApiConfig::validApiUri(*url)) {
    const QString host = QUrl(*url, QUrl::TolerantMode).host(QUrl::FullyEncoded);
    common::log(log_, common::kWarn,
                QStringLiteral("Refused node prepare URL on host ") +
                    (host.isEmpty() ? QStringLiteral("(none)") : host) +
                    QStringLiteral(": only https, or http to this machine, may carry the "
                                   "authorization token."));
    throw ControlPlaneException(missing);
  }

  Json body = Json::object();
  body["authorization_token"] = *token;
  if (clientPublicKey) body["client_public_key"] = *clientPublicKey;
  const MarluneApiResponse response = co_await api_.postJson(*url, std::move(body));
  co_return asMap(dataMap(kNodePrepareAnswer.read(response)));
}

QCoro::Task<Json> ControlPlaneClient::visitor(QUrl baseUri,
                                              std::optional<MarluneApiIdentity> identity) {
  MarluneHeaderMap headers;
  if (identity) headers = identity->toHeaders();
  const MarluneApiResponse response = co_await api_.getFresh(std::move(baseUri), headers);
  co_return kVisitorAnswer.read(response);
}

QCoro::Task<> ControlPlaneClient::event(MarluneApiIdentity identity, QString profileId,
                                        QString eventType, std::optional<QString> failureReason,
                                        std::optional<std::int64_t> durationSeconds,
                                        Json metadata) {
  Json body = Json::object();
  body["event_type"] = eventType;
  body["occurred_at"] = common::isoUtcText(clock_.now().toUTC());
  if (failureReason) body["failure_reason"] = *failureReason;
  if (durationSeconds) body["duration_seconds"] = *durationSeconds;
  if (isNonEmptyObject(metadata)) body["metadata"] = std::move(metadata);

  // Encoded as one segment: an id holding "/", "?" or "#" must not change where the event goes.
  const QString path = QStringLiteral("/connection-sessions/") +
                       QString::fromLatin1(QUrl::toPercentEncoding(profileId)) +
                       QStringLiteral("/events");
  const MarluneHeaderMap headers = identity.toHeaders();
  kEventAnswer.read(co_await api_.postJson(path, std::move(body), headers));
}
