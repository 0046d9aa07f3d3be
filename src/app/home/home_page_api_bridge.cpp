// The controller's side of the API code: the log sink every API object writes to, the
// control-plane service and the per-action clients, the catalog refresh, and the connect plans
// with their WireGuard keys.
#include "app/api/control_plane/service.h"
#include "app/api/control_plane/store.h"
#include "app/api/control_plane/wireguard_key_store.h"
#include "app/home/client_metadata_fallback.h"
#include "app/home/diagnostic_log_file.h"
#include "app/home/friendly_api_error.h"
#include "app/home/home_page.h"
#include "app/home/home_profile_helpers.h"
#include "app/home/server_rules.h"
#include "app/home/wireguard_protocol_keys.h"
#include "common/json.h"
#include "common/log_redaction.h"
#include "platform/async.h"
#include "platform/secure_store.h"
#include "platform/worker.h"

// Each line goes through addDiagnosticLog, so it gets the same redaction, file write and unmounted
// check as the controller's own lines. The weak lifetime handle is checked before `this` is
// touched.
LogSink HomePageState::logSink() {
  // API objects may outlive the controller; their lines are dropped then.
  return [this, alive = lifetime_.weak()](const QString& level, const QString& message) {
    if (!alive.expired()) addDiagnosticLog(level, message);
  };
}

// Works like logSink, but the first error-level line is also shown to the user. After
// storeProblemShown_ is set, later errors only reach the log.
LogSink HomePageState::storeLog() {
  return [this, alive = lifetime_.weak()](const QString& level, const QString& message) {
    if (alive.expired()) return;
    addDiagnosticLog(level, message);
    if (level != common::kError || storeProblemShown_) return;
    storeProblemShown_ = true;
    // The message is shown from a zero-delay timer rather than inside the log call, so it runs
    // after the current call returns. The lifetime handle is checked again because the controller
    // may be gone by the time the timer fires.
    seams_.timers.singleShot(std::chrono::milliseconds(0), [this, alive, message] {
      if (!alive.expired()) showMessage(message);
    });
  };
}

// Lines logged after unmount are dropped before redaction, so they reach neither the log file nor
// the in-memory list.
void HomePageState::addDiagnosticLog(const QString& level, const QString& message) {
  if (!mounted_) return;
  // Messages quote outside texts (a backend's error body, an engine's message); what they echo of
  // a secret goes neither to the file nor to the log a report carries.
  const QString safe = common::redactedText(message);
  seams_.logFile.write(level, safe);
  appendLogEntry(VpnLogEntry(level, safe, seams_.clock.now().toLocalTime()));
}

// The list is capped at home::kMaxLogEntries and keeps the newest lines. With a cap of N and N+1
// entries after the push, the erase removes only the oldest entry.
void HomePageState::appendLogEntry(VpnLogEntry entry) {
  setState(Change::log, [&entry](HomeState& s) {
    auto& entries = s.diagnostics.logEntries;
    entries.push_back(std::move(entry));
    if (entries.size() > home::kMaxLogEntries) {
      entries.erase(entries.begin(),
                    entries.end() - static_cast<std::ptrdiff_t>(home::kMaxLogEntries));
    }
  });
}

// A failed metadata collection does not raise an error. It returns home::fallbackClientMetadata
// instead, so callers that build clients or reports always get metadata.
QCoro::Task<MarluneClientMetadata> HomePageState::safeClientMetadata() {
  const auto scope = operationScope();
  auto collected =
      co_await scope(platform::tryAwait(MarluneClientMetadata::collect(seams_.backend.systemInfo)));
  if (!collected) co_return home::fallbackClientMetadata();
  co_return collected.value();
}

// A new store value is built on each call, but every store wraps the same preferences, secure
// store and clock. They therefore all see the same persisted identity and settings.
ControlPlaneStore HomePageState::controlPlaneStore() const {
  return ControlPlaneStore(seams_.backend.preferences, seams_.backend.secureStore, seams_.clock);
}

// The base URIs saved in the store are combined with the build's settings by
// MarluneApiConfig::fromEnvironment.
QCoro::Task<MarluneApiConfig> HomePageState::apiConfigFromStore(ControlPlaneStore store) {
  const auto scope = operationScope();
  const QList<QUrl> stored = co_await scope(store.apiBaseUris());
  co_return MarluneApiConfig::fromEnvironment(stored, seams_.backend.build);
}

// Metadata is read first, then the config from the same store the service receives. The drop
// handler is installed before the service is returned, so a session the service drops during its
// first request still reaches accountSessionDropped.
QCoro::Task<std::shared_ptr<ControlPlaneService>> HomePageState::createControlPlaneService() {
  const auto scope = operationScope();
  const MarluneClientMetadata metadata = co_await scope(safeClientMetadata());
  ControlPlaneStore store = controlPlaneStore();
  MarluneApiConfig config = co_await scope(apiConfigFromStore(store));
  auto service = std::make_shared<ControlPlaneService>(
      std::move(config), logSink(), metadata, store,
      ControlPlaneService::Platform{seams_.backend.http, seams_.clock, seams_.backend.secureStore,
                                    seams_.backend.preferences, seams_.backend.systemInfo,
                                    seams_.backend.worker});
  // The service may outlive the controller; its later drops are dropped then.
  service->setAccountSessionDroppedHandler([this, alive = lifetime_.weak()](bool catalogGoesOn) {
    if (!alive.expired()) accountSessionDropped(catalogGoesOn);
  });
  co_return service;
}

// The generation is bumped before this refresh takes its scope. That makes this scope current and
// every older refresh's scope stale. The empty Changes() means the bump itself triggers no screen
// update.
QCoro::Task<> HomePageState::refreshBackendCatalog(std::shared_ptr<ControlPlaneService> service) {
  // Refreshes overlap (start-up and resume, a sign-out while one runs): the newest one's catalog
  // is the one shown.
  setState(Changes(), [](HomeState& s) { ++s.servers.catalogRefreshGeneration; });
  const auto scope = operationScope(Generation::catalogRefresh);
  addDiagnosticLog(common::kInfo, QStringLiteral("Refreshing Marlune catalog."));
  // The stored catalog is shown while the network load runs. A failed or empty read of it is
  // skipped silently, and the fresh load follows in either case.
  auto stored = co_await scope(platform::tryAwait(service->cachedCatalogToShow()));
  if (stored && stored.value()) {
    addDiagnosticLog(common::kDebug,
                     QStringLiteral("Showing stored Marlune catalog while refreshing: ") +
                         home::catalogSummaryLabel(*stored.value()) + u'.');
    applyBackendCatalog(*stored.value());
    // The catalog is applied first, so the state keeps what it shows. Only then is the remainder
    // handed to the worker.
    releaseCatalog(std::move(*stored.value()));
  }
  // loadBackendCatalog throws StaleOperation when a newer refresh has started. An older refresh
  // therefore never applies its catalog over the newer one.
  ControlPlaneCatalog catalog = co_await scope(loadBackendCatalog(service));
  const QString summary = home::catalogSummaryLabel(catalog);
  // A stale catalog is the stored one given back in place of a fresh answer. It is logged as a
  // warning but still applied.
  if (catalog.isStale()) {
    addDiagnosticLog(common::kWarn,
                     QStringLiteral("Using stored Marlune catalog: ") + summary + u'.');
  } else {
    addDiagnosticLog(common::kInfo, QStringLiteral("Catalog loaded: ") + summary + u'.');
  }
  applyBackendCatalog(catalog);
  addDiagnosticLog(common::kDebug, QStringLiteral("Catalog applied to UI state."));
  releaseCatalog(std::move(catalog));
}

void HomePageState::releaseCatalog(ControlPlaneCatalog catalog) {
  // The state keeps what it shows; freeing the rest of 10,000 servers would stall the window.
  platform::fireAndForget(seams_.backend.worker.release(std::move(catalog)), logSink(),
                          QStringLiteral("Letting go of a catalog failed"));
}

QCoro::Task<ControlPlaneCatalog> HomePageState::loadBackendCatalog(
    std::shared_ptr<ControlPlaneService> service) {
  const auto scope = operationScope();
  // Two scopes are taken: the general operation scope, and the catalog-refresh one that is checked
  // explicitly after the load to detect a newer refresh.
  const auto refresh = operationScope(Generation::catalogRefresh);
  // This snapshot of the refusal counter is compared after the load. If the counter moved, the
  // backend refused a catalog answer during this load.
  const std::uint64_t refusedBefore = service->catalogAnswersRefused();
  // A session the backend rejects meanwhile is signed out by accountSessionDropped.
  auto loaded = co_await scope(platform::tryAwait(service->bootstrapCatalogData(true, true)));
  if (!refresh.isCurrent()) {
    addDiagnosticLog(common::kDebug,
                     QStringLiteral("Dropping the catalog of a superseded refresh; a newer "
                                    "refresh has started."));
    throw platform::StaleOperation();
  }
  if (loaded) {
    // The service answers a credential the keychain would not keep with an empty catalog.
    const std::optional<QString> storeFailure = seams_.backend.secureStore.failure();
    if (service->catalogAnswersRefused() != refusedBefore) {
      // The backend answered without a catalog: the stored one (if any) stays on show, and
      // the error names why there is no fresh one and has a resume try again.
      setCatalogError(QStringLiteral("The server sent no location list. Try again later."));
    } else {
      // A non-empty catalog clears the error. An empty one shows the secure store's failure if
      // there is one, and otherwise clears the error as well.
      setCatalogError(loaded.value().profiles().empty() ? storeFailure : std::nullopt);
    }
    co_return std::move(loaded.value());
  }
  // A failed load does not throw. The error is recorded, and an empty catalog is returned, which
  // refreshBackendCatalog then applies and releases like any other.
  const QString error = home::friendlyApiError(loaded.error());
  addDiagnosticLog(common::kError, QStringLiteral("Catalog refresh failed: ") + error);
  setCatalogError(error);
  co_return ControlPlaneCatalog::empty();
}

void HomePageState::setCatalogError(std::optional<QString> error) {
  // An unchanged error causes no setState, so repeated refreshes with the same outcome send no
  // servers change.
  if (state_.servers.catalogError == error) return;
  setState(Change::servers, [&](HomeState& s) { s.servers.catalogError = std::move(error); });
}

QCoro::Task<> HomePageState::refreshApiEndpointsIfNeededOnForeground() {
  const auto scope = operationScope();
  const std::shared_ptr<ControlPlaneService> service = controlPlaneService_;
  if (!service) co_return;
  const auto& c = state_.connection;
  const auto st = c.connectionState;
  // Besides the tunnel states, a running connect action or a tunnel the user wants also counts as
  // active. For example, a disconnected state with userWantsTunnel set still skips the refresh.
  const bool sessionActive =
      c.connectActionRunning || c.userWantsTunnel || st == ConnectionStateType::connecting ||
      st == ConnectionStateType::verifying || st == ConnectionStateType::connected ||
      st == ConnectionStateType::reconnecting;
  if (sessionActive) {
    addDiagnosticLog(common::kDebug,
                     QStringLiteral("Skipping /client/bootstrap-config (foreground); VPN session "
                                    "is active or connecting."));
    co_return;
  }
  co_await scope(service->refreshBootstrapConfigIfNeeded(QStringLiteral("foreground")));
}

std::optional<ControlPlaneProtocol> HomePageState::preferredBackendProtocolForConnect() const {
  // Returns none when the active profile has no selected protocol option.
  if (auto option = selectedProtocolOptionForActiveProfile()) return option->backendProtocol();
  return std::nullopt;
}

QCoro::Task<std::vector<home::WireGuardProfileKeyPair>> HomePageState::wireGuardKeyPairsForProfile(
    VpnProfile profile) {
  const auto scope = operationScope();
  std::vector<home::WireGuardProfileKeyPair> pairs;
  const QStringList keys = home::wireGuardProtocolKeysForProfile(profile);
  // A profile with no WireGuard protocol keys returns an empty list without opening the key store.
  if (keys.isEmpty()) co_return pairs;
  WireGuardKeyStore keyStore(seams_.backend.secureStore);
  const VpnPlatform platform = seams_.platform;
  for (const QString& key : keys) {
    // One after the other: each may generate and store a pair.
    const WireGuardKeyPair pair = co_await scope(keyStore.keyPairForProfile(
        [platform] { return platform.generateWireGuardKeyPair(); }, profile.id(), key));
    pairs.emplace_back(key, pair.privateKey(), pair.publicKey());
  }
  co_return pairs;
}

QCoro::Task<std::optional<home::NativeConnectPlan>> HomePageState::nativeConnectPlanForProfile(
    VpnProfile profile, std::uint64_t generation) {
  const auto scope = operationScope();
  // A profile with its own config, or one not tagged as a backend profile, is connected as it is.
  // The earlier issued settings and issued profile are dropped, so nothing describes a previous
  // backend tunnel.
  if (profile.hasConfig() || !home::ProfileTagView(profile).isBackend()) {
    issuedSettings_.reset();
    dropIssuedProfile();
    co_return home::NativeConnectPlan(home::NativeConnectAttempt(std::move(profile)));
  }
  const std::shared_ptr<ControlPlaneService> service = controlPlaneService_;
  if (!service) throw ControlPlaneException(QStringLiteral("Backend API is not ready yet."));

  const auto pairs = co_await scope(wireGuardKeyPairsForProfile(profile));
  IssueRequest request{.clientPreferences = effectiveConnectionPolicy(),
                       .features = effectiveDnsProtectionFeatures()};
  // Both maps are keyed by protocol key. With two keys, each map gets two entries.
  for (const auto& pair : pairs) {
    request.publicKeys[pair.protocolKey().toStdString()] = pair.publicKey();
    request.privateKeys[pair.protocolKey().toStdString()] = pair.privateKey();
  }
  const auto preferred = preferredBackendProtocolForConnect();
  addDiagnosticLog(common::kDebug, QStringLiteral("Connection profile DNS features: ") +
                                       common::jsonText(request.features));
  // A connect cancelled while keys were being prepared returns none before any settings are
  // recorded and before the backend is asked to issue.
  if (!isCurrentConnectionGeneration(generation)) co_return std::nullopt;

  // From here on the tunnel has the settings of this request, whatever changes meanwhile.
  issuedSettings_ = IssuedSettings{generation, state_.preferences, selectedProtocolKey(),
                                   selectedProtocolLabel()};
  const IssuedProfile issued = co_await scope(service->issue(profile, request, preferred));
  if (!isCurrentConnectionGeneration(generation)) {
    addDiagnosticLog(common::kDebug, QStringLiteral("Ignoring stale issued profile after cancel."));
    co_return std::nullopt;
  }
  home::NativeConnectAttempt attempt(issued.profile(), issued);
  // With no fallback candidates, the plan holds only the first attempt and carries no fallback
  // context.
  if (issued.fallbackCandidates().empty()) co_return home::NativeConnectPlan(std::move(attempt));
  // The policy is read again here: a change made while the issue was in flight holds for the
  // fallbacks.
  request.clientPreferences = effectiveConnectionPolicy();
  // The context keeps the unissued source profile, the service that issued the first attempt, and
  // the request with its keys. Each fallback is issued from these.
  home::BackendFallbackContext context(std::move(profile), service, std::move(request),
                                       issued.fallbackCandidates());
  co_return home::NativeConnectPlan(std::move(attempt), std::move(context));
}

QCoro::Task<std::optional<home::NativeConnectAttempt>> HomePageState::issueFallbackConnectAttempt(
    home::BackendFallbackContext context, int position, std::uint64_t generation) {
  const auto scope = operationScope();
  const auto& candidates = context.fallbackCandidates();
  // The position indexes the candidate list. With two candidates, positions 0 and 1 issue a
  // profile, while 2 or a negative value returns none, which ends the fallbacks.
  if (position < 0 || position >= static_cast<int>(candidates.size())) co_return std::nullopt;
  const ConnectionFallbackCandidate candidate = candidates[static_cast<std::size_t>(position)];
  addDiagnosticLog(common::kWarn, QStringLiteral("Trying backend fallback #") +
                                      QString::number(candidate.index()) + QStringLiteral(": ") +
                                      candidate.label() + u'.');
  // The fallback goes through the service held in the context, not controlPlaneService_. It
  // reaches the same service as the first attempt even if the controller's service was replaced
  // meanwhile.
  const IssuedProfile issued = co_await scope(context.controlPlaneService()->issueFallback(
      context.sourceProfile(), candidate, context.request()));
  if (!isCurrentConnectionGeneration(generation)) {
    addDiagnosticLog(common::kDebug,
                     QStringLiteral("Ignoring stale fallback profile after cancel."));
    co_return std::nullopt;
  }
  co_return home::NativeConnectAttempt(issued.profile(), issued, candidate);
}

// A failure does not propagate to the caller. It is logged as a warning and shown to the user, and
// the call completes normally.
QCoro::Task<> HomePageState::applyKillSwitchToNativeTunnel(bool enabled) {
  const auto scope = operationScope();
  auto applied = co_await scope(platform::tryAwait(seams_.platform.setKillSwitch(enabled)));
  if (applied) {
    addDiagnosticLog(common::kInfo,
                     enabled
                         ? QStringLiteral("Kill switch enabled. Traffic is blocked whenever the "
                                          "tunnel is not carrying it.")
                         : QStringLiteral("Kill switch disabled. Traffic uses the normal route "
                                          "when the tunnel is down."));
    co_return;
  }
  const QString text = applied.errorText();
  addDiagnosticLog(common::kWarn, QStringLiteral("Could not apply the kill switch: ") + text);
  showMessage(QStringLiteral("Could not apply the kill switch. ") + text);
}
