// Identities, catalog loading with its recovery roads, the bootstrap-configuration refresh, issuing
// and the visitor check, with the log lines the diagnostics show for each.
#include "app/api/control_plane/service.h"

#include <QStringList>
#include <algorithm>
#include <exception>
#include <functional>

#include "app/api/account/account_store.h"
#include "app/api/control_plane/catalog_mapper.h"
#include "app/api/control_plane/client.h"
#include "app/api/control_plane/json.h"
#include "app/api/control_plane/profile_mapper.h"
#include "app/api/control_plane/store.h"
#include "app/api/marlune_api_bootstrap_config.h"
#include "app/api/marlune_api_client.h"
#include "common/json.h"
#include "common/json_readers.h"
#include "common/log_redaction.h"
#include "common/text.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/worker.h"

namespace {

using control_plane::asMap;
using control_plane::asMapRef;
using control_plane::dataMap;
using control_plane::field;
using control_plane::readString;

// Response bodies in log lines are cut to this many characters.
constexpr qsizetype kLoggedBodyLength = 240;

using common::kDebug;
using common::kError;
using common::kInfo;
using common::kWarn;

bool isRejection(int status) { return status == 401 || status == 403; }

// Outside the catalog only 401 says that the session itself is gone: a 403 there refuses the one
// request (a plan that does not cover the location, say), and the session stays.
template <class T>
bool rejectsSession(const platform::Result<T>& failed, const MarluneApiIdentity& identity) {
  const auto* e = failed.template errorAs<MarluneApiException>();
  return e && e->response().statusCode() == 401 && identity.authToken();
}

// The bootstrap configuration an answer embeds (its data's "client_config" "api"), or an empty
// object.
Json embeddedApiSection(const Json& answer) {
  return asMap(field(asMapRef(field(dataMap(answer), "client_config")), "api"));
}

// What the worker makes of an access-summary answer: the answer object and its catalog.
// Decoding and mapping a real service's summary takes long enough to stall the window, so it
// runs off the main thread, on nothing but the answer it was given. An answer that is not a
// summary raises the client's FormatError there and reaches the awaiter as a failed load.
struct DecodedSummary {
  Json summary;
  Json embeddedApi;
  std::shared_ptr<ControlPlaneCatalog> catalog;
};

DecodedSummary decodeSummary(const MarluneApiResponse& response) {
  DecodedSummary out;
  out.summary = ControlPlaneClient::kAccessSummaryAnswer.read(response);
  out.embeddedApi = embeddedApiSection(out.summary);
  out.catalog =
      std::make_shared<ControlPlaneCatalog>(control_plane::catalogFromSummary(out.summary));
  return out;
}

// The body trimmed with its white-space runs collapsed, cut for a log line.
QString shortResponseBody(const QString& body) {
  const common::TextPrefix text = common::simplifiedPrefix(body, kLoggedBodyLength);
  if (text.text.isEmpty()) return QStringLiteral("empty response");
  return text.cut ? text.text + QStringLiteral("...") : text.text;
}

// "key=value, key=value". Secret values are redacted: a node-prepare result is whatever the
// node answered, and may echo the authorization token or carry keys and configurations.
QString compactMap(const Json& object) {
  QStringList entries;
  if (object.is_object()) {
    const Json shown = common::redactedJson(object);
    for (const auto& [key, value] : shown.items()) {
      entries.append(QString::fromStdString(key) + u'=' + common::textOrJson(value));
    }
  }
  return entries.join(QStringLiteral(", "));
}

// An error body as a log line may show it: a JSON body redacted like any logged value, and any
// body without the secrets its request sent (a server may echo the token it refused) or that
// its text carries, however escaped (a node's message may quote a URL with its password).
QString loggedResponseBody(const MarluneApiResponse& response) {
  QString body = response.body();
  try {
    const Json parsed = response.json();
    if (const Json redacted = common::redactedJson(parsed); redacted != parsed) {
      body = common::jsonText(redacted);
    }
  } catch (const FormatError&) {
  }
  return shortResponseBody(
      common::redactedText(common::withSecretsRedacted(body, response.sentSecrets())));
}

// An error's text for a log line: a transport's message may quote the URL it was asked for.
QString loggedErrorText(const std::exception_ptr& error) {
  return common::withUrlsRedacted(platform::errorText(error));
}

Json optionalText(const std::optional<QString>& text) { return text ? Json(*text) : Json(); }

bool isJsonTrue(const Json& value) { return value.is_boolean() && value.get<bool>(); }

// What an issue answer brought, for the "completed" line; never the configuration itself.
QString issuedProfileLogSummary(const Json& answer) {
  const Json& data = dataMap(answer);
  const Json& protocol = asMapRef(field(data, "protocol"));
  const Json& connection = asMapRef(field(data, "connection"));
  Json summary = Json::object();
  summary["profile_id"] = control_plane::profileId(answer);
  summary["protocol_name"] = optionalText(readString(protocol, "protocol_name"));
  summary["protocol_type"] = optionalText(readString(protocol, "protocol_type"));
  summary["config_format"] = optionalText(readString(protocol, "config_format"));
  summary["has_client_config"] = !field(data, "client_config").is_null();
  summary["has_client_config_outbound"] = !field(data, "client_config_outbound").is_null();
  summary["connection_strategy"] = optionalText(readString(connection, "strategy"));
  summary["fallback_candidates"] = control_plane::fallbackCandidatesFromProfile(answer).size();
  return compactMap(summary);
}

QString prepareStrategyLine(const Json& answer) {
  const Json& connection = asMapRef(field(dataMap(answer), "connection"));
  QString how = isJsonTrue(field(connection, "node_prepare_completed"))
                    ? QStringLiteral("prepared by the control plane")
                    : QStringLiteral("prepared by this device");
  if (const auto error = readString(connection, "node_prepare_error")) {
    how += QStringLiteral(", control plane reported ") +
           (common::holdsConfiguration(*error) ? common::redactedMark() : *error);
  }
  return QStringLiteral("Connection profile prepare strategy: ") +
         readString(connection, "strategy").value_or(QStringLiteral("direct")) +
         QStringLiteral(" (") + how + QStringLiteral(").");
}

}  // namespace

struct ControlPlaneService::State {
  State(MarluneApiConfig config, LogSink logSink, MarluneClientMetadata metadata,
        ControlPlaneStore& controlPlaneStore, Platform platform)
      : store(controlPlaneStore),
        accountStore(platform.secureStore, platform.preferences),
        log(std::move(logSink)),
        clock(platform.clock),
        worker(platform.worker),
        apiClient(std::move(config), log, metadata, platform.http),
        client(apiClient, metadata, platform.clock, platform.systemInfo, log) {}

  // A copy of the caller's handle (it holds only references to the platform stores), so a load
  // still running after the service and its creator's store are gone reads through a live one.
  ControlPlaneStore store;
  AccountStore accountStore;
  LogSink log;
  const platform::Clock& clock;
  platform::Worker& worker;
  MarluneApiClient apiClient;
  ControlPlaneClient client;

  std::optional<StoredCredential> cachedGuestCredential;
  std::optional<platform::SharedTask<void>> bootstrapConfigRefresh;
  std::uint64_t refreshesStarted = 0;
  std::uint64_t accountSessionsDropped = 0;
  std::uint64_t catalogAnswersRefused = 0;
  std::uint64_t refreshInFlightId = 0;
  // Numbers each catalog load; only the newest one stores the summary it brings, so an older
  // load answering late does not replace a newer catalog.
  std::uint64_t catalogLoadsStarted = 0;
  std::optional<QDateTime> lastBootstrapConfigRefreshAt;
  // The account tokens whose sessions were dropped: nothing is sent with them again.
  QStringList endedAccountTokens;
  std::function<void(bool)> onAccountSessionDropped;
  // Set by close: a closed service has been replaced (after a sign-out or a local reset, say),
  // so answers that arrive for its calls still in flight must not overwrite the stored records.
  bool closed = false;
  // Nor is anything read once closed: whoever made the service may take its stores away as soon
  // as it is closed, while answers for calls in flight still arrive.

  void write(const QString& level, const QString& message) const {
    common::log(log, level, message);
  }

  // Whether the summary catalog load `load` brings for `identity` is stored: not once the
  // service is closed, nor once that identity's session was dropped (the drop cleared the
  // summary), nor when a newer load has started (said in the log).
  bool storesSummaryOf(std::uint64_t load, const MarluneApiIdentity& identity) const {
    if (closed) return false;
    if (sessionEnded(identity)) {
      write(kDebug, QStringLiteral("Not storing the access summary of an account session that "
                                   "has ended."));
      return false;
    }
    if (load == catalogLoadsStarted) return true;
    write(kDebug, QStringLiteral("Not storing the access summary of a superseded catalog load; a "
                                 "newer load has started."));
    return false;
  }

  void logApiError(const QString& path, const MarluneApiException& error) const {
    write(kError, path + QStringLiteral(" failed with HTTP ") +
                      QString::number(error.response().statusCode()) + QStringLiteral(": ") +
                      loggedResponseBody(error.response()));
  }

  // The issue steps log a failure by its kind: the HTTP error line for an answer, else a time-out
  // or a failure before any response, each with its own prefix.
  void logStepFailure(const platform::Result<Json>& failed, const QString& apiPath,
                      const QString& timedOut, const QString& failedBeforeResponse) const {
    if (const auto* e = failed.errorAs<MarluneApiException>()) {
      logApiError(apiPath, *e);
    } else if (failed.errorAs<TimeoutError>()) {
      write(kError, timedOut + loggedErrorText(failed.error()));
    } else {
      write(kError, failedBeforeResponse + loggedErrorText(failed.error()));
    }
  }

  bool sessionEnded(const MarluneApiIdentity& identity) const {
    return identity.authToken() && endedAccountTokens.contains(*identity.authToken());
  }
  // For a change of the stores that may wait on their worker: true once the service has closed,
  // so the change goes no further into stores whoever closed it may have wiped or taken away.
  // Asked only while a coroutine holds the state.
  std::function<bool()> stopsOnClose() const {
    return [this] { return closed; };
  }

  // Remembers the token as dead and tells the controller; after the stores were cleared.
  void sessionDropped(const QString& token, bool catalogGoesOn) {
    ++accountSessionsDropped;
    if (!endedAccountTokens.contains(token)) endedAccountTokens.append(token);
    if (onAccountSessionDropped) onAccountSessionDropped(catalogGoesOn);
  }

  QString shortList() const {
    QStringList out;
    for (const QUrl& uri : apiClient.baseUris()) out.append(MarluneApiClient::redactedBase(uri));
    return out.join(QStringLiteral(", "));
  }

  // Every coroutine holds the state, so one still running when the service goes away finds
  // everything it touches alive (the closed API client refuses its further requests).
  using Self = std::shared_ptr<State>;

  static QCoro::Task<std::optional<MarluneApiIdentity>> accessIdentity(Self s);
  static QCoro::Task<std::optional<StoredCredential>> guestCredential(Self s);
  static QCoro::Task<StoredCredential> bootstrapGuest(Self s, QString installationId);
  static QCoro::Task<> clearRejectedGuestState(Self s);

  // `load` is the number of the catalog load the step belongs to.
  static QCoro::Task<ControlPlaneCatalog> bootstrapCatalogData(Self s, bool refresh,
                                                               bool allowAccountRecovery,
                                                               std::uint64_t load);
  static QCoro::Task<ControlPlaneCatalog> retryAfterGuestRebootstrap(Self s,
                                                                     QString rejectedCredential,
                                                                     std::uint64_t load);
  static QCoro::Task<ControlPlaneCatalog> recoverCatalogAsGuest(Self s, QString token,
                                                                std::uint64_t load);
  // Drops the stored session when it is still the one of `token`; false otherwise.
  static QCoro::Task<bool> dropAccountSession(Self s, QString token);
  static QCoro::Task<std::optional<ControlPlaneCatalog>> cachedCatalogData(Self s);
  static QCoro::Task<ControlPlaneCatalog> cachedCatalogOrEmpty(Self s, QString reason);
  static QCoro::Task<ControlPlaneCatalog> adoptSummary(Self s, MarluneApiIdentity identity,
                                                       Json summary, Json embeddedApi,
                                                       std::shared_ptr<ControlPlaneCatalog> catalog,
                                                       QString source, std::uint64_t load);
  static QCoro::Task<ControlPlaneCatalog> loadSummary(Self s, MarluneApiIdentity identity,
                                                      QString requestLine, QString completedLine,
                                                      QString source, std::uint64_t load);

  // `section` is embeddedApiSection of the answer: a summary is not copied for it.
  static QCoro::Task<> applyEmbeddedBootstrapConfig(Self s, Json section, QString source);
  static QCoro::Task<> applyBootstrapConfig(Self s, MarluneApiBootstrapConfig config,
                                            QString source, bool embedded);
  struct RefreshStamp {
    std::optional<QDateTime> at;
    std::chrono::seconds interval;
  };
  static QCoro::Task<RefreshStamp> storedRefreshStamp(Self s);
  static QCoro::Task<> refreshBootstrapConfigIfNeeded(Self s, QString reason);
  static QCoro::Task<> refreshBootstrapConfig(Self s, QString reason);
  static QCoro::Task<> runBootstrapConfigRefresh(Self s, QString reason, std::uint64_t id);
  static QCoro::Task<> performBootstrapConfigRefresh(Self s, QString reason);
  static QCoro::Task<> fetchBootstrapConfig(Self s, QString reason);

  static QCoro::Task<IssuedProfile> issueWithSelection(
      Self s, VpnProfile profile, IssueRequest request, bool collectFallbacks, Json selection,
      std::optional<ConnectionFallbackCandidate> fallback, bool allowAccountRecovery = true);
  static QCoro::Task<> event(Self s, MarluneApiIdentity identity, QString profileId,
                             QString eventType, std::optional<QString> failureReason,
                             std::optional<std::int64_t> durationSeconds, Json metadata);

  static QCoro::Task<Json> visitorData(Self s, QUrl base,
                                       std::optional<MarluneApiIdentity> identity);
  static QCoro::Task<std::optional<Json>> verifyVisitor(Self s,
                                                        std::optional<MarluneApiIdentity> identity,
                                                        std::function<bool(const Json&)> accept);
};

// ---- identity ----------------------------------------------------------------------------

QCoro::Task<std::optional<MarluneApiIdentity>> ControlPlaneService::State::accessIdentity(Self s) {
  if (s->closed) co_return std::nullopt;
  const std::optional<QString> token = co_await s->accountStore.authToken();
  if (s->closed) co_return std::nullopt;
  const std::optional<StoredCredential> registered =
      co_await s->accountStore.registeredCredential();
  if (token && !token->isEmpty() && registered && registered->isUsable(s->clock.now())) {
    s->write(kDebug, QStringLiteral("Using registered account identity."));
    co_return MarluneApiIdentity(*token, registered->token());
  }
  const std::optional<StoredCredential> guest = co_await guestCredential(s);
  if (guest && guest->isUsable(s->clock.now())) {
    s->write(kDebug, QStringLiteral("Using guest device identity."));
    co_return MarluneApiIdentity(std::nullopt, guest->token());
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<StoredCredential>> ControlPlaneService::State::guestCredential(Self s) {
  std::optional<StoredCredential> credential = s->cachedGuestCredential;
  if (!credential && !s->closed) credential = co_await s->store.guestCredential();
  if (credential && credential->isUsable(s->clock.now())) {
    s->cachedGuestCredential = credential;
    s->write(kDebug, QStringLiteral("Using stored guest credential."));
    co_return credential;
  }

  // A failure to read the installation id is a broken store, not a backend answer: it
  // propagates.
  if (s->closed) co_return std::nullopt;
  const QString installationId = co_await s->store.installationId();
  s->write(kDebug,
           QStringLiteral("POST /guest/bootstrap for installation ") + installationId + u'.');
  auto bootstrapped = co_await platform::tryAwait(bootstrapGuest(s, installationId));
  if (bootstrapped) co_return std::move(bootstrapped.value());
  if (const auto* e = bootstrapped.errorAs<MarluneApiException>()) {
    s->logApiError(QStringLiteral("/guest/bootstrap"), *e);
  } else {
    s->write(kError, QStringLiteral("POST /guest/bootstrap failed: ") +
                         loggedErrorText(bootstrapped.error()));
  }
  co_return std::nullopt;
}

QCoro::Task<StoredCredential> ControlPlaneService::State::bootstrapGuest(Self s,
                                                                         QString installationId) {
  GuestBootstrap bootstrap = co_await s->client.bootstrapGuest(installationId);
  s->cachedGuestCredential = bootstrap.credential();
  if (!s->closed) co_await s->store.saveGuestBootstrap(bootstrap);
  co_await applyEmbeddedBootstrapConfig(s, embeddedApiSection(bootstrap.data()),
                                        QStringLiteral("guest_bootstrap"));
  s->write(kDebug, QStringLiteral("POST /guest/bootstrap completed."));
  co_return bootstrap.credential();
}

QCoro::Task<> ControlPlaneService::State::clearRejectedGuestState(Self s) {
  s->cachedGuestCredential.reset();
  if (s->closed) co_return;
  co_await s->store.clearGuestBootstrap();
  co_await s->store.clearAccessSummary(s->stopsOnClose());
}

// ---- catalog -----------------------------------------------------------------------------

QCoro::Task<ControlPlaneCatalog> ControlPlaneService::State::bootstrapCatalogData(
    Self s, bool refresh, bool allowAccountRecovery, std::uint64_t load) {
  s->write(kDebug, QStringLiteral("Starting control-plane catalog bootstrap."));
  if (refresh) co_await refreshBootstrapConfigIfNeeded(s, QStringLiteral("startup"));

  const std::optional<MarluneApiIdentity> identity = co_await accessIdentity(s);
  if (!identity) {
    s->write(kWarn, QStringLiteral(
                        "No usable guest or account identity. Protected catalog calls skipped."));
    co_return co_await cachedCatalogOrEmpty(s, QStringLiteral("missing identity"));
  }

  auto loaded = co_await platform::tryAwait(loadSummary(
      s, *identity, QStringLiteral("GET /access/summary with identity headers."),
      QStringLiteral("GET /access/summary completed."), QStringLiteral("access_summary"), load));
  if (loaded) co_return std::move(loaded.value());
  const auto* apiError = loaded.errorAs<MarluneApiException>();
  if (!apiError) {
    // Counted for the newest load only: the controller judges its own load by this count.
    if (loaded.errorAs<FormatError>() && load == s->catalogLoadsStarted) {
      ++s->catalogAnswersRefused;
    }
    s->write(kError, QStringLiteral("Catalog refresh failed before response: ") +
                         loggedErrorText(loaded.error()));
    co_return co_await cachedCatalogOrEmpty(s, QStringLiteral("access summary exception"));
  }
  const int status = apiError->response().statusCode();
  if (!isRejection(status)) {
    s->logApiError(QStringLiteral("/access/summary"), *apiError);
    co_return co_await cachedCatalogOrEmpty(s, QStringLiteral("access summary error"));
  }
  // A newer load meets the same rejection and recovers itself; recovering here would clear what
  // it may have stored since (a new session or guest, its summary).
  if (load != s->catalogLoadsStarted) {
    s->logApiError(QStringLiteral("/access/summary"), *apiError);
    s->write(kDebug, QStringLiteral("Leaving the rejected identity of a superseded catalog load to "
                                    "the newer load."));
    co_return co_await cachedCatalogOrEmpty(s, QStringLiteral("access summary rejection"));
  }

  // Only a guest identity is made without a token; a blank stored token still made this an
  // account identity, and only the account road clears it.
  const bool isGuest = !identity->authToken();
  if (isGuest) {
    s->write(kWarn, QStringLiteral(
                        "Guest credential was rejected by catalog API. Rebootstrapping guest."));
    const QString rejected = identity->deviceCredential().value_or(QString());
    co_return co_await retryAfterGuestRebootstrap(s, rejected, load);
  }

  s->logApiError(QStringLiteral("/access/summary"), *apiError);
  if (allowAccountRecovery) {
    s->write(kWarn, QStringLiteral("Account session was rejected by the catalog API. Clearing it "
                                   "and falling back to the guest identity."));
    co_return co_await recoverCatalogAsGuest(s, identity->authToken().value_or(QString()), load);
  }
  s->write(kError, QStringLiteral("An account identity came back after the session was cleared. "
                                  "Stopping instead of bootstrapping another guest."));
  co_return ControlPlaneCatalog::empty();
}

QCoro::Task<ControlPlaneCatalog> ControlPlaneService::State::retryAfterGuestRebootstrap(
    Self s, QString rejectedCredential, std::uint64_t load) {
  co_await clearRejectedGuestState(s);
  const std::optional<MarluneApiIdentity> identity = co_await accessIdentity(s);
  if (!identity) {
    s->write(kWarn, QStringLiteral("Guest rebootstrap did not return a usable credential."));
    co_return ControlPlaneCatalog::empty();
  }
  if (identity->deviceCredential().value_or(QString()) == rejectedCredential) {
    s->write(kError, QStringLiteral("Guest rebootstrap replayed the rejected credential. Clearing "
                                    "guest identity and stale catalog."));
    co_await clearRejectedGuestState(s);
    co_return ControlPlaneCatalog::empty();
  }

  auto loaded = co_await platform::tryAwait(loadSummary(
      s, *identity, QStringLiteral("Retrying GET /access/summary after guest rebootstrap."),
      QStringLiteral("Retry GET /access/summary completed."),
      QStringLiteral("access_summary_retry"), load));
  const auto* apiError = loaded.errorAs<MarluneApiException>();
  // Only an HTTP answer is judged here; anything else goes to the caller (value() raises it).
  if (!apiError) co_return std::move(loaded.value());

  s->logApiError(QStringLiteral("/access/summary retry"), *apiError);
  if (isRejection(apiError->response().statusCode())) {
    s->write(kError, QStringLiteral("Replacement guest credential was rejected. Clearing guest "
                                    "identity and stale catalog."));
    co_await clearRejectedGuestState(s);
    co_return ControlPlaneCatalog::empty();
  }
  co_return co_await cachedCatalogOrEmpty(s, QStringLiteral("access summary retry error"));
}

QCoro::Task<ControlPlaneCatalog> ControlPlaneService::State::recoverCatalogAsGuest(
    Self s, QString token, std::uint64_t load) {
  if (!s->closed) {
    co_await s->accountStore.clear();
    co_await s->store.clearAccessSummary(s->stopsOnClose());
    if (!s->closed) s->sessionDropped(token, true);
  }
  co_return co_await bootstrapCatalogData(s, false, false, load);
}

QCoro::Task<bool> ControlPlaneService::State::dropAccountSession(Self s, QString token) {
  if (!s->endedAccountTokens.contains(token)) s->endedAccountTokens.append(token);
  if (s->closed) co_return false;
  // A session signed in since, or one already dropped by another road, stays as it is.
  const std::optional<QString> stored = co_await s->accountStore.authToken();
  if (s->closed || stored != token) co_return false;
  co_await s->accountStore.clear();
  co_await s->store.clearAccessSummary(s->stopsOnClose());
  if (s->closed) co_return false;
  s->sessionDropped(token, false);
  co_return true;
}

QCoro::Task<ControlPlaneCatalog> ControlPlaneService::State::adoptSummary(
    Self s, MarluneApiIdentity identity, Json summary, Json embeddedApi,
    std::shared_ptr<ControlPlaneCatalog> catalog, QString source, std::uint64_t load) {
  co_await applyEmbeddedBootstrapConfig(s, std::move(embeddedApi), source);
  if (!s->storesSummaryOf(load, identity)) co_return std::move(*catalog);
  // Laid out for the disk on the worker: the answer itself is moved there, not copied, and the
  // catalog mapped once serves the caller and the stored index.
  QCoro::Task<ControlPlaneStore::EncodedSummary> encoding = s->worker.run(
      [summary = std::move(summary), mapped = std::shared_ptr<const ControlPlaneCatalog>(catalog),
       storedAt = s->clock.now()]() mutable {
        // Let go of here, on the worker: freeing 10,000 servers' JSON takes long too.
        const std::shared_ptr<const ControlPlaneCatalog> catalog = std::move(mapped);
        return ControlPlaneStore::encodeAccessSummary(std::move(summary), catalog, storedAt);
      });
  ControlPlaneStore::EncodedSummary encoded = co_await std::move(encoding);
  // Asked again: a load started, a close or a dropped session while the worker ran has the
  // last word.
  if (!s->storesSummaryOf(load, identity)) co_return std::move(*catalog);
  co_await s->store.saveEncodedAccessSummary(std::move(encoded), s->stopsOnClose());
  co_return std::move(*catalog);
}

QCoro::Task<ControlPlaneCatalog> ControlPlaneService::State::loadSummary(
    Self s, MarluneApiIdentity identity, QString requestLine, QString completedLine, QString source,
    std::uint64_t load) {
  s->write(kDebug, requestLine);
  MarluneApiResponse response = co_await s->client.accessSummaryAnswer(identity);
  // Started in a statement of its own: the lambda is a temporary no co_await expression holds.
  QCoro::Task<DecodedSummary> decoding =
      s->worker.run([response = std::move(response)] { return decodeSummary(response); });
  DecodedSummary decoded = co_await std::move(decoding);
  s->write(kDebug, completedLine);
  co_return co_await adoptSummary(s, std::move(identity), std::move(decoded.summary),
                                  std::move(decoded.embeddedApi), std::move(decoded.catalog),
                                  source, load);
}

QCoro::Task<std::optional<ControlPlaneCatalog>> ControlPlaneService::State::cachedCatalogData(
    Self s) {
  if (s->closed) co_return std::nullopt;
  std::optional<Json> summary = co_await s->store.accessSummary(&s->worker, s->stopsOnClose());
  if (!summary) co_return std::nullopt;
  QCoro::Task<ControlPlaneCatalog> mapping = s->worker.run([summary = std::move(*summary)] {
    return control_plane::catalogFromSummary(summary, true);
  });
  ControlPlaneCatalog catalog = co_await std::move(mapping);
  if (catalog.data().empty()) co_return std::nullopt;
  co_return catalog;
}

QCoro::Task<ControlPlaneCatalog> ControlPlaneService::State::cachedCatalogOrEmpty(Self s,
                                                                                  QString reason) {
  std::optional<ControlPlaneCatalog> cached = co_await cachedCatalogData(s);
  if (!cached) co_return ControlPlaneCatalog::empty();
  s->write(kWarn, QStringLiteral("Using stored access summary after ") + reason + u'.');
  co_return std::move(*cached);
}

// ---- bootstrap configuration ---------------------------------------------------------------

QCoro::Task<> ControlPlaneService::State::applyEmbeddedBootstrapConfig(Self s, Json section,
                                                                       QString source) {
  if (section.empty()) co_return;
  Json document = Json::object();
  document["data"] = Json::object();
  document["data"]["api"] = std::move(section);
  const MarluneApiBootstrapConfig config = MarluneApiBootstrapConfig::fromJson(document);
  co_await applyBootstrapConfig(s, config, source, true);
}

QCoro::Task<> ControlPlaneService::State::applyBootstrapConfig(Self s,
                                                               MarluneApiBootstrapConfig config,
                                                               QString source, bool embedded) {
  const QString before = s->shortList();
  const QList<QUrl> uris = s->apiClient.applyBootstrapConfig(config);
  std::optional<std::chrono::milliseconds> interval;
  if (config.refreshInterval()) interval = *config.refreshInterval();
  // Saved also when no URL came, so the stored time stamp restarts the freshness interval.
  if (!s->closed) co_await s->store.saveApiBaseUris(uris, interval);

  const QString after = s->shortList();
  if (!config.baseUris().isEmpty()) {
    if (embedded) {
      s->write(kDebug, QStringLiteral("Applied embedded API endpoints from ") + source +
                           QStringLiteral(": ") + after);
    } else {
      s->write(kInfo, QStringLiteral("API bootstrap endpoints refreshed (") + source +
                          QStringLiteral("): ") + after);
    }
  } else if (embedded) {
    s->write(kDebug, QStringLiteral("Applied embedded API config from ") + source +
                         QStringLiteral(" without endpoint update. Active endpoints: ") + after);
  } else {
    s->write(kDebug, QStringLiteral("GET /client/bootstrap-config completed without endpoint "
                                    "update (") +
                         source + QStringLiteral("). Active endpoints: ") + after);
  }
  if (after != before) {
    s->write(kDebug, QStringLiteral("API endpoint order changed from [") + before +
                         QStringLiteral("] to [") + after + QStringLiteral("]."));
  }
}

QCoro::Task<ControlPlaneService::State::RefreshStamp>
ControlPlaneService::State::storedRefreshStamp(Self s) {
  RefreshStamp stamp{co_await s->store.apiBaseUrisUpdatedAt(), kDefaultBootstrapRefreshInterval};
  if (s->closed) co_return stamp;
  const auto stored = co_await s->store.apiBootstrapRefreshInterval();
  if (stored) stamp.interval = *stored;
  co_return stamp;
}

QCoro::Task<> ControlPlaneService::State::refreshBootstrapConfigIfNeeded(Self s, QString reason) {
  if (s->bootstrapConfigRefresh) {
    s->write(kDebug, QStringLiteral("Bootstrap refresh already in flight; joining it (") + reason +
                         QStringLiteral(")."));
    const platform::SharedTask<void> inFlight = *s->bootstrapConfigRefresh;
    co_await inFlight.join();
    co_return;
  }
  if (s->closed) co_return;  // its client would refuse the request anyway

  const auto read = co_await platform::tryAwait(storedRefreshStamp(s));
  if (!read) {
    // Never fails outward: a store that cannot be read leaves the list as it is.
    s->write(kWarn, QStringLiteral("GET /client/bootstrap-config failed: ") +
                        loggedErrorText(read.error()));
    co_return;
  }
  const std::optional<QDateTime>& stamp = read.value().at;
  const std::chrono::seconds interval = read.value().interval;

  const QDateTime now = s->clock.now();
  // A time stamp in the future gives a negative age and so counts as fresh.
  if (stamp && stamp->msecsTo(now) < std::chrono::milliseconds(interval).count()) {
    s->write(kDebug, QStringLiteral("Skipping /client/bootstrap-config (") + reason +
                         QStringLiteral("); cached API endpoints are still fresh for ") +
                         QString::number(interval.count()) + QStringLiteral("s."));
    co_return;
  }
  const auto& last = s->lastBootstrapConfigRefreshAt;
  if (!last || last->msecsTo(now) >= std::chrono::milliseconds(kBootstrapRefreshGap).count()) {
    co_await refreshBootstrapConfig(s, reason);
    co_return;
  }
  s->write(kDebug, QStringLiteral("Skipping /client/bootstrap-config (") + reason +
                       QStringLiteral("); the previous refresh finished less than ") +
                       QString::number(kBootstrapRefreshGap.count()) + QStringLiteral("s ago."));
}

QCoro::Task<> ControlPlaneService::State::refreshBootstrapConfig(Self s, QString reason) {
  if (s->bootstrapConfigRefresh) {
    s->write(kDebug, QStringLiteral("Joining in-flight GET /client/bootstrap-config (") + reason +
                         QStringLiteral(")."));
    const platform::SharedTask<void> inFlight = *s->bootstrapConfigRefresh;
    co_await inFlight.join();
    co_return;
  }
  const std::uint64_t id = ++s->refreshesStarted;
  const platform::SharedTask<void> refresh(runBootstrapConfigRefresh(s, reason, id));
  // A refresh that finished while it was being started (an answer at hand) is not in flight.
  if (!refresh.isDone()) {
    s->bootstrapConfigRefresh = refresh;
    s->refreshInFlightId = id;
  }
  co_await refresh.join();
}

QCoro::Task<> ControlPlaneService::State::runBootstrapConfigRefresh(Self s, QString reason,
                                                                    std::uint64_t id) {
  co_await performBootstrapConfigRefresh(s, reason);
  const QDateTime now = s->clock.now();
  if (!s->lastBootstrapConfigRefreshAt || *s->lastBootstrapConfigRefreshAt < now) {
    s->lastBootstrapConfigRefreshAt = now;
  }
  if (s->refreshInFlightId == id) {
    s->bootstrapConfigRefresh.reset();
    s->refreshInFlightId = 0;
  }
}

QCoro::Task<> ControlPlaneService::State::performBootstrapConfigRefresh(Self s, QString reason) {
  const auto fetched = co_await platform::tryAwait(fetchBootstrapConfig(s, reason));
  if (fetched) co_return;
  if (const auto* e = fetched.errorAs<MarluneApiException>()) {
    s->logApiError(QStringLiteral("/client/bootstrap-config"), *e);
  } else {
    s->write(kWarn, QStringLiteral("GET /client/bootstrap-config failed: ") +
                        loggedErrorText(fetched.error()));
  }
}

QCoro::Task<> ControlPlaneService::State::fetchBootstrapConfig(Self s, QString reason) {
  s->write(kDebug,
           QStringLiteral("GET /client/bootstrap-config (") + reason + QStringLiteral(")."));
  const Json answer = co_await s->client.bootstrapConfig();
  const MarluneApiBootstrapConfig config = MarluneApiBootstrapConfig::fromJson(answer);
  co_await applyBootstrapConfig(s, config, reason, false);
}

// ---- issuing -----------------------------------------------------------------------------

QCoro::Task<IssuedProfile> ControlPlaneService::State::issueWithSelection(
    Self s, VpnProfile profile, IssueRequest request, bool collectFallbacks, Json selection,
    std::optional<ConnectionFallbackCandidate> fallback, bool allowAccountRecovery) {
  const std::optional<MarluneApiIdentity> identity = co_await accessIdentity(s);
  if (!identity) throw ControlPlaneException(QStringLiteral("Device credential is unavailable."));

  const QString index = fallback ? QString::number(fallback->index()) : QString();
  Json body = asMap(selection);
  Json logged = body;
  if (request.features.is_object() && !request.features.empty()) {
    logged["features"] = request.features;
  }
  s->write(kDebug, (fallback ? QStringLiteral("POST /connection-profiles fallback #") + index +
                                   QStringLiteral(" starting")
                             : QStringLiteral("POST /connection-profiles starting")) +
                       QStringLiteral(": ") + compactMap(logged));

  auto issued = co_await platform::tryAwait(
      s->client.issueProfile(*identity, body, request.clientPreferences, request.features));
  if (!issued) {
    s->logStepFailure(issued, QStringLiteral("/connection-profiles"),
                      QStringLiteral("POST /connection-profiles timed out: "),
                      QStringLiteral("POST /connection-profiles failed before response: "));
    // As on the catalog road: the session goes, and the issue is made once more as the guest.
    if (allowAccountRecovery && rejectsSession(issued, *identity)) {
      s->write(kWarn, QStringLiteral("Account session was rejected by the connection-profile "
                                     "API. Clearing it and issuing as the guest."));
      co_await dropAccountSession(s, *identity->authToken());
      co_return co_await issueWithSelection(s, std::move(profile), std::move(request),
                                            collectFallbacks, std::move(selection),
                                            std::move(fallback), false);
    }
  }
  const Json answer = std::move(issued.value());  // raises the failure just logged
  s->write(kDebug, QStringLiteral("POST /connection-profiles completed") +
                       (fallback ? QStringLiteral(" for fallback #") + index : QString()) +
                       QStringLiteral(": ") + issuedProfileLogSummary(answer));

  // The one rule for the key family: the public key sent here must belong to the private key
  // the profile mapper puts into the configuration.
  const std::optional<QString> protocolKey = control_plane::wireGuardProtocolKey(answer, profile);
  std::optional<QString> publicKey;
  if (protocolKey) {
    publicKey = readString(asMapRef(request.publicKeys), protocolKey->toStdString());
  }

  s->write(kDebug, prepareStrategyLine(answer));
  auto prepared = co_await platform::tryAwait(s->client.prepareNode(answer, publicKey));
  if (!prepared) {
    s->logStepFailure(prepared, QStringLiteral("/connection-profiles node prepare"),
                      QStringLiteral("Node prepare timed out: "),
                      QStringLiteral("Node prepare failed before response: "));
  }
  Json nodePrepare = std::move(prepared.value());  // raises the failure just logged
  s->write(kDebug, nodePrepare.empty()
                       ? QStringLiteral("No node prepare step required.")
                       : QStringLiteral("Node prepare completed: ") + compactMap(nodePrepare));

  VpnProfile ready = control_plane::issuedVpnProfile(request.privateKeys, nodePrepare, answer,
                                                     profile, s->apiClient.metadata().platform());

  std::vector<ConnectionFallbackCandidate> candidates;
  if (collectFallbacks) {
    candidates = control_plane::fallbackCandidatesFromProfile(answer, request.publicKeys);
  }
  if (!candidates.empty()) {
    QStringList labels;
    for (const auto& candidate : candidates) {
      labels.append(u'#' + QString::number(candidate.index()) + u' ' + candidate.label());
    }
    s->write(kDebug, QStringLiteral("Backend supplied ") + QString::number(candidates.size()) +
                         QStringLiteral(" fallback candidates: ") +
                         labels.join(QStringLiteral(", ")));
  }

  co_return IssuedProfile(*identity, control_plane::profileId(answer), std::move(ready),
                          asMap(dataMap(answer)), std::move(nodePrepare), std::move(candidates));
}

// ---- visitor check -----------------------------------------------------------------------

QCoro::Task<std::optional<Json>> ControlPlaneService::State::verifyVisitor(
    Self s, std::optional<MarluneApiIdentity> identity, std::function<bool(const Json&)> accept) {
  // A tunnel issued to a session dropped since asks as whoever the device is now.
  if (identity && s->sessionEnded(*identity)) identity = co_await accessIdentity(s);
  std::optional<Json> last;
  // A copy: the list may change while the checks run, and the check itself never changes it.
  const QList<QUrl> bases = s->apiClient.baseUris();
  for (const QUrl& base : bases) {
    const QString host = base.host();
    const auto answered = co_await platform::tryAwait(visitorData(s, base, identity));
    if (!answered) {
      s->write(kWarn, QStringLiteral("GET /network/visitor failed on ") + host +
                          QStringLiteral(": ") + loggedErrorText(answered.error()));
      continue;
    }
    last = answered.value();
    if (!accept || accept(*last)) co_return last;
    s->write(kDebug, QStringLiteral("GET /network/visitor answered from ") + host +
                         QStringLiteral(" without Marlune egress; asking the next endpoint."));
  }
  co_return last;
}

QCoro::Task<Json> ControlPlaneService::State::visitorData(
    Self s, QUrl base, std::optional<MarluneApiIdentity> identity) {
  const Json answer = co_await s->client.visitor(base, identity);
  co_return asMap(dataMap(answer));
}

// ---- public face -------------------------------------------------------------------------

ControlPlaneService::ControlPlaneService(MarluneApiConfig config, LogSink log,
                                         MarluneClientMetadata metadata, ControlPlaneStore& store,
                                         Platform platform)
    : state_(std::make_shared<State>(std::move(config), std::move(log), std::move(metadata), store,
                                     platform)) {}

// The API client lives as long as the service: calls still in flight end refused.
ControlPlaneService::~ControlPlaneService() { close(); }

QCoro::Task<ControlPlaneCatalog> ControlPlaneService::bootstrapCatalogData(
    bool refresh, bool allowAccountRecovery) {
  return State::bootstrapCatalogData(state_, refresh, allowAccountRecovery,
                                     ++state_->catalogLoadsStarted);
}

QCoro::Task<std::optional<ControlPlaneCatalog>> ControlPlaneService::cachedCatalogData() {
  return State::cachedCatalogData(state_);
}

QCoro::Task<std::optional<ControlPlaneCatalog>> ControlPlaneService::cachedCatalogToShow() {
  const std::shared_ptr<State> s = state_;
  if (s->closed) co_return std::nullopt;
  // The index gives the same list without decoding and mapping the whole summary.
  std::optional<ControlPlaneCatalog> indexed = co_await s->store.indexedCatalog(&s->worker);
  if (indexed) co_return indexed;
  co_return co_await State::cachedCatalogData(s);
}

QCoro::Task<IssuedProfile> ControlPlaneService::issue(
    VpnProfile profile, IssueRequest request,
    std::optional<ControlPlaneProtocol> preferredProtocol) {
  Json selection =
      control_plane::selectionForProfile(profile, request.publicKeys, preferredProtocol);
  const Json& mode = field(selection, "selection_mode");
  const bool collect = mode.is_string() && mode.get<QString>() == u"auto";
  return State::issueWithSelection(state_, std::move(profile), std::move(request), collect,
                                   std::move(selection), std::nullopt);
}

QCoro::Task<IssuedProfile> ControlPlaneService::issueFallback(VpnProfile sourceProfile,
                                                              ConnectionFallbackCandidate candidate,
                                                              IssueRequest request) {
  Json selection = candidate.selection();
  return State::issueWithSelection(state_, std::move(sourceProfile), std::move(request), false,
                                   std::move(selection), std::move(candidate));
}

QCoro::Task<std::optional<Json>> ControlPlaneService::verifyVisitor(
    std::optional<MarluneApiIdentity> identity, std::function<bool(const Json&)> accept) {
  return State::verifyVisitor(state_, std::move(identity), std::move(accept));
}

QCoro::Task<> ControlPlaneService::event(MarluneApiIdentity identity, QString profileId,
                                         QString eventType, std::optional<QString> failureReason,
                                         std::optional<std::int64_t> durationSeconds,
                                         Json metadata) {
  // The state goes along so the client outlives the service while the event is on its way.
  return State::event(state_, std::move(identity), std::move(profileId), std::move(eventType),
                      std::move(failureReason), durationSeconds, std::move(metadata));
}

QCoro::Task<> ControlPlaneService::State::event(Self s, MarluneApiIdentity identity,
                                                QString profileId, QString eventType,
                                                std::optional<QString> failureReason,
                                                std::optional<std::int64_t> durationSeconds,
                                                Json metadata) {
  if (s->sessionEnded(identity)) {
    throw ControlPlaneException(
        QStringLiteral("The account session this connection was issued to has ended."));
  }
  auto sent = co_await platform::tryAwait(
      s->client.event(identity, std::move(profileId), std::move(eventType),
                      std::move(failureReason), durationSeconds, std::move(metadata)));
  if (!sent && rejectsSession(sent, identity)) {
    s->write(kWarn, QStringLiteral("Account session was rejected by the connection-session API. "
                                   "Clearing it."));
    co_await dropAccountSession(s, *identity.authToken());
  }
  if (!sent) std::rethrow_exception(sent.error());
}

void ControlPlaneService::setAccountSessionDroppedHandler(
    std::function<void(bool catalogGoesOn)> handler) {
  state_->onAccountSessionDropped = std::move(handler);
}

QCoro::Task<bool> ControlPlaneService::dropRejectedAccountSession(QString token) {
  return State::dropAccountSession(state_, std::move(token));
}

bool ControlPlaneService::accountSessionEnded(const MarluneApiIdentity& identity) const {
  return state_->sessionEnded(identity);
}

QCoro::Task<> ControlPlaneService::refreshBootstrapConfigIfNeeded(QString reason) {
  return State::refreshBootstrapConfigIfNeeded(state_, std::move(reason));
}

QCoro::Task<> ControlPlaneService::refreshBootstrapConfig(QString reason) {
  return State::refreshBootstrapConfig(state_, std::move(reason));
}

std::chrono::milliseconds ControlPlaneService::worstCaseRequestDuration() const {
  return state_->apiClient.worstCaseRequestDuration();
}

std::uint64_t ControlPlaneService::accountSessionsDropped() const {
  return state_->accountSessionsDropped;
}

std::uint64_t ControlPlaneService::catalogAnswersRefused() const {
  return state_->catalogAnswersRefused;
}

void ControlPlaneService::close() {
  state_->closed = true;
  state_->apiClient.close();
}
