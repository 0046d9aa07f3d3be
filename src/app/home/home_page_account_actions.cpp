// The actions of the sign-in panel, the settings page and the help page: sign-in and
// registration, sign-out, account deletion, the local reset with the return to a fresh guest
// identity, the help-center document and issue reports. Each reports its outcome as a value
// for the screen and leaves the controller in a defined state.
#include "app/api/account/account_service.h"
#include "app/api/account/account_store.h"
#include "app/api/control_plane/service.h"
#include "app/api/control_plane/store.h"
#include "app/api/help_center/help_center_client.h"
#include "app/api/help_center/help_center_store.h"
#include "app/api/issue_reports/issue_report_client.h"
#include "app/api/marlune_api_response.h"
#include "app/api/marlune_local_reset.h"
#include "app/home/account_action_rules.h"
#include "app/home/connection_machine.h"
#include "app/home/friendly_api_error.h"
#include "app/home/home_page.h"
#include "app/home/home_page_api_bridge.h"
#include "app/home/home_profile_helpers.h"
#include "app/home/profile_store.h"
#include "app/home/protocol_options.h"
#include "app/home/server_rules.h"
#include "app/home/session_events.h"

namespace {

const QString kDeletePasswordHint =
    QStringLiteral("Enter your current account password to delete this account.");
const QString kSessionExpired =
    QStringLiteral("Your account session expired. MarluneVPN is back in guest mode.");

// The states in which a tunnel is up or being built.
bool tunnelActive(ConnectionStateType state) {
  using S = ConnectionStateType;
  return state == S::connected || state == S::connecting || state == S::verifying ||
         state == S::reconnecting;
}

// A tag value as a JSON integer, else null.
Json tagInteger(const std::optional<QString>& tag) {
  bool ok = false;
  const qlonglong value = tag ? tag->trimmed().toLongLong(&ok) : 0;
  return ok ? Json(static_cast<std::int64_t>(value)) : Json();
}

Json tagText(const std::optional<QString>& tag) { return tag ? Json(*tag) : Json(); }

QString contentCounts(const HelpCenterContent& content) {
  return QString::number(content.categories().size()) + QStringLiteral(" categories, ") +
         QString::number(content.articles().size()) + QStringLiteral(" articles.");
}

// The account token when stored; the registered-device credential when usable, else the guest
// credential when usable. None when neither is present.
QCoro::Task<std::optional<MarluneApiIdentity>> readIssueReportIdentity(AccountStore accounts,
                                                                       ControlPlaneStore* store,
                                                                       QDateTime now) {
  const std::optional<QString> token = co_await accounts.authToken();
  std::optional<QString> credential;
  const std::optional<StoredCredential> device = co_await accounts.registeredCredential();
  if (device && device->isUsable(now)) {
    credential = device->token();
  } else {
    const std::optional<StoredCredential> guest = co_await store->guestCredential();
    if (guest && guest->isUsable(now)) credential = guest->token();
  }
  MarluneApiIdentity identity(token, credential);
  if (!identity.isPresent()) co_return std::nullopt;
  co_return identity;
}

QCoro::Task<IssueReportResult> submitIssueReport(MarluneApiClient* client,
                                                 const platform::Clock* clock,
                                                 IssueReportClient::Submission submission) {
  IssueReportClient reports(*client, *clock);
  co_return co_await reports.submit(std::move(submission));
}

}  // namespace

QCoro::Task<std::optional<QString>> HomePageState::handleAuthSubmission(AuthSubmission submission) {
  const auto scope = operationScope();
  // Actions and their tasks are built before the wait: no capturing temporary may live in an
  // awaiting expression.
  const AccountServiceAction<AuthSession> authenticate =
      [submission](AccountService& service, MarluneClientMetadata metadata) {
        const QString device = home::accountDeviceName(metadata.platform());
        if (submission.mode() == AuthMode::register_) {
          return service.registerAccount(device, submission.email(), submission.name(),
                                         submission.password());
        }
        return service.login(device, submission.email(), submission.password());
      };
  QCoro::Task<AuthSession> authenticating = withAccountService<AuthSession>(authenticate);
  const auto done = co_await scope(platform::tryAwait(std::move(authenticating)));
  if (!done) co_return home::friendlyApiError(done.error());
  setState(Change::account | Change::panels, [](HomeState& s) {
    s.panels.authPanelHidden = true;
    s.account.signedIn = true;
    s.panels.authPanelMode = AuthMode::login;
  });
  // The catalog and the account label follow the new identity.
  if (controlPlaneService_) refreshBackendCatalogInBackground(controlPlaneService_);
  co_return std::nullopt;
}

QCoro::Task<> HomePageState::handleSignOut() {
  const auto scope = operationScope();
  const AccountServiceAction<void> logout = [](AccountService& service, MarluneClientMetadata) {
    return service.logout();
  };
  QCoro::Task<> loggingOut = withAccountService<void>(logout);
  const auto done = co_await scope(platform::tryAwait(std::move(loggingOut)));
  // A running tunnel and the guest credential stay: the connection is left as it is, so what
  // the dashboard shows stays true and the next press does what it shows.
  setState(Change::account | Change::panels, [](HomeState& s) {
    s.panels.authPanelHidden = true;
    s.account.signedIn = false;
    s.panels.authPanelMode = AuthMode::login;
  });
  refreshPublicIpAfterSignOut();
  if (controlPlaneService_) refreshBackendCatalogInBackground(controlPlaneService_);
  if (!done) std::rethrow_exception(done.error());
}

QCoro::Task<std::optional<QString>> HomePageState::handleDeleteAccount(
    QString password, std::optional<QString> reason) {
  // Tested trimmed, sent as typed: sign-in sends the password as typed, so a password with an
  // outer blank must reach the deletion the same way.
  if (password.trimmed().isEmpty()) co_return kDeletePasswordHint;
  const auto scope = operationScope();
  const auto deleted = co_await scope(platform::tryAwait(deleteAccountSteps(password, reason)));
  if (deleted) co_return std::nullopt;
  const auto* api = deleted.errorAs<MarluneApiException>();
  if (!api || api->response().statusCode() != 401)
    co_return home::friendlyApiError(deleted.error());
  // The account session is no longer valid: not an error for the user.
  co_await scope(clearLocalAccountAndGuestIdentity());
  co_await scope(returnToFreshGuestMode(kSessionExpired));
  co_return std::nullopt;
}

QCoro::Task<> HomePageState::deleteAccountSteps(QString password, std::optional<QString> reason) {
  const auto scope = operationScope();
  addDiagnosticLog(common::kWarn, QStringLiteral("Signed-in account deletion requested."));
  co_await scope(
      stopTunnelBefore(QStringLiteral("Stopping active VPN tunnel before deleting account.")));
  const AccountServiceAction<void> deleteAccount = [password, reason](AccountService& service,
                                                                      MarluneClientMetadata) {
    return service.deleteAccount(password, reason);
  };
  QCoro::Task<> deleting = withAccountService<void>(deleteAccount);
  co_await scope(std::move(deleting));
  co_await scope(
      returnToFreshGuestMode(QStringLiteral("Account deleted. MarluneVPN is back in guest mode.")));
}

QCoro::Task<> HomePageState::stopTunnelBefore(QString line) {
  if (!tunnelActive(state_.connection.connectionState)) co_return;
  const auto scope = operationScope();
  addDiagnosticLog(common::kInfo, line);
  if (state_.connection.capabilities.supportsLifecycle()) {
    co_await scope(machine_->disconnectNative(false));
  } else {
    machine_->disconnectPreview();
  }
}

QCoro::Task<> HomePageState::clearLocalAccountAndGuestIdentity() {
  const auto scope = operationScope();
  const AccountServiceAction<void> clearAll = [](AccountService& service, MarluneClientMetadata) {
    return service.clearLocalSession(true);
  };
  QCoro::Task<> clearing = withAccountService<void>(clearAll);
  co_await scope(std::move(clearing));
}

QCoro::Task<std::optional<QString>> HomePageState::handleClearLocalAppData() {
  const auto scope = operationScope();
  const auto done = co_await scope(platform::tryAwait(clearLocalAppDataSteps()));
  if (!done) co_return home::friendlyApiError(done.error());
  co_return std::nullopt;
}

QCoro::Task<> HomePageState::clearLocalAppDataSteps() {
  const auto scope = operationScope();
  addDiagnosticLog(common::kWarn, QStringLiteral("Hidden local app data reset requested."));
  co_await scope(stopTunnelBefore(
      QStringLiteral("Stopping active VPN tunnel before clearing local app data.")));
  // The service in use goes first: an answer it still awaits would otherwise store its guest
  // or its summary again after the wipe, and the fresh guest would be the old one.
  if (controlPlaneService_) controlPlaneService_->close();
  // So do the help-center loads: a document one brings after the wipe would be stored again.
  for (const std::function<void()>& close : helpCenterLoadClosers_) close();
  const MarluneLocalResetResult result = co_await scope(
      MarluneLocalReset(seams_.backend.preferences, seams_.backend.secureStore).clearAll());
  addDiagnosticLog(
      common::kWarn,
      QStringLiteral("Local app data reset completed: preferences=") +
          QString::number(result.removedKeys()) + QStringLiteral(", secure_storage=") +
          (result.secureStorageCleared() ? QStringLiteral("true") : QStringLiteral("false")) +
          u'.');
  // The default is off, and the system's entry would turn the switch on again at the next start.
  std::optional<QString> launchFailure;
  if (supportsLaunchAtStartup()) {
    const auto off = co_await scope(platform::tryAwait(seams_.platform.setLaunchAtStartup(false)));
    if (!off) launchFailure = off.errorText();
  }
  // The engine keeps the last kill switch it was given: left on, it would block the device's
  // traffic while the switch reads off.
  std::optional<QString> killSwitchFailure;
  if (state_.connection.capabilities.supportsLifecycle()) {
    const auto off = co_await scope(platform::tryAwait(seams_.platform.setKillSwitch(false)));
    if (off) {
      addDiagnosticLog(common::kInfo,
                       QStringLiteral("Kill switch disabled. Traffic uses the normal "
                                      "route when the tunnel is down."));
    } else {
      killSwitchFailure = off.errorText();
    }
  }
  co_await scope(returnToFreshGuestMode(
      QStringLiteral("Local app data cleared. MarluneVPN is back in fresh guest mode."), true));
  if (killSwitchFailure) {
    // Told as when the switch itself fails.
    addDiagnosticLog(common::kWarn,
                     QStringLiteral("Could not apply the kill switch: ") + *killSwitchFailure);
    showMessage(QStringLiteral("Could not apply the kill switch. ") + *killSwitchFailure);
  }
  if (!launchFailure) co_return;
  // The entry the system kept: the switch shows it, and the user is told as when the switch fails.
  if (co_await scope(loadLaunchAtStartupState(false))) {
    savePreferences(state_.preferences.copyWith({.launchAtStartup = true}));
  }
  showMessage(QStringLiteral("Could not update launch at startup."));
  addDiagnosticLog(common::kWarn,
                   QStringLiteral("Launch-at-startup update failed: ") + *launchFailure);
}

void HomePageState::accountSessionDropped(bool catalogGoesOn) {
  if (!mounted_) return;
  // The running tunnel's events speak for the dropped session: none are sent any more.
  const auto& issued = state_.connection.activeIssuedProfile;
  if (issued && controlPlaneService_ &&
      controlPlaneService_->accountSessionEnded(issued->identity())) {
    sessionEvents_->stopHeartbeat();
  }
  if (state_.account.signedIn) {
    setState(Change::account, [](HomeState& s) { s.account.signedIn = false; });
    showMessage(kSessionExpired);
  }
  // The account's catalog was dropped with it; the guest's takes its place.
  if (!catalogGoesOn && controlPlaneService_) {
    refreshBackendCatalogInBackground(controlPlaneService_);
  }
}

QCoro::Task<> HomePageState::returnToFreshGuestMode(QString message, bool resetLocalState) {
  const auto life = lifetime_.weak();
  const std::shared_ptr<ControlPlaneService> oldService = controlPlaneService_;
  // Not through a scope: the new service must be closed when the page went away meanwhile.
  std::shared_ptr<ControlPlaneService> service = co_await createControlPlaneService();
  if (life.expired() || !mounted_) {
    service->close();
    co_return;
  }
  if (oldService) oldService->close();
  std::vector<VpnProfile> imported;
  if (!resetLocalState) imported = state_.servers.importedProfiles;
  std::vector<VpnServer> servers;
  if (!resetLocalState) servers = mergeServers(imported);
  std::optional<QString> firstId;
  if (!servers.empty()) firstId = servers.front().profile().id();
  const QString selection =
      servers.empty() ? QString()
                      : home::firstAvailableServerId(
                            servers, {state_.servers.selectedProfileId, std::move(firstId)});
  HomePreferences preferences = resetLocalState ? HomePreferences() : state_.preferences;
  const auto saved = co_await platform::tryAwait(seams_.preferenceStore.save(preferences));
  if (life.expired() || !mounted_) {
    service->close();
    co_return;
  }
  // A failed save does not stop the return: the old service is closed and the stored identity
  // is the guest's, so the new service and the guest state must stand. The error is raised once
  // they do.
  resetConnectionForGuestMode();
  controlPlaneService_ = service;
  Changes changed = Change::servers | Change::account | Change::preferences | Change::panels;
  if (resetLocalState) changed |= Change::log;
  setState(changed, [&](HomeState& s) {
    s.preferences = preferences;
    s.panels.authPanelHidden = true;
    s.account.signedIn = false;
    s.account.accessLabel = QStringLiteral("Guest mode");
    s.panels.authPanelMode = AuthMode::login;
    s.servers.importedProfiles = std::move(imported);
    s.servers.servers = std::move(servers);
    s.servers.selectedProfileId = selection;
    s.servers.catalogProtocols.clear();
    s.servers.catalogDnsProfiles.clear();
    if (resetLocalState) s.diagnostics.logEntries.clear();
  });
  heldSelection_.reset();
  if (!selection.isEmpty()) saveSelectedProfileId(selection);
  showMessage(message);
  refreshBackendCatalogInBackground(service);
  if (!saved) std::rethrow_exception(saved.error());
}

void HomePageState::refreshBackendCatalogInBackground(
    std::shared_ptr<ControlPlaneService> service) {
  platform::fireAndForget(refreshBackendCatalog(std::move(service)), logSink(),
                          QStringLiteral("Catalog refresh failed"));
}

QCoro::Task<HelpCenterContent> HomePageState::loadHelpCenter() {
  const auto scope = operationScope();
  HelpCenterClient client = co_await scope(helpCenterClient());
  addDiagnosticLog(common::kDebug, QStringLiteral("Loading mobile help center JSON."));
  const auto closer = helpCenterLoadClosers_.insert(helpCenterLoadClosers_.end(),
                                                    [client]() mutable { client.close(); });
  auto loaded = co_await scope(platform::tryAwait(client.load()));
  helpCenterLoadClosers_.erase(closer);
  client.close();
  if (!loaded) {
    addDiagnosticLog(common::kError,
                     QStringLiteral("Help center load failed: ") + loaded.errorText());
    std::rethrow_exception(loaded.error());
  }
  addDiagnosticLog(common::kInfo,
                   QStringLiteral("Help center loaded: ") + contentCounts(loaded.value()));
  co_return std::move(loaded.value());
}

QCoro::Task<std::optional<HelpCenterContent>> HomePageState::loadCachedHelpCenter() {
  const auto scope = operationScope();
  HelpCenterClient client = co_await scope(helpCenterClient());
  auto cached = co_await scope(platform::tryAwait(client.cached()));
  client.close();
  if (!cached) {
    addDiagnosticLog(common::kWarn,
                     QStringLiteral("Cached help center could not be read: ") + cached.errorText());
    co_return std::nullopt;
  }
  if (cached.value()) {
    addDiagnosticLog(common::kDebug, QStringLiteral("Showing cached help center: ") +
                                         contentCounts(*cached.value()));
  }
  co_return std::move(cached.value());
}

QCoro::Task<HelpCenterClient> HomePageState::helpCenterClient() {
  const auto scope = operationScope();
  MarluneClientMetadata metadata = co_await scope(safeClientMetadata());
  co_return HelpCenterClient(
      std::move(metadata), seams_.backend.http, seams_.timers, seams_.backend.worker,
      HelpCenterStore(seams_.backend.preferences, seams_.clock),
      HelpCenterClient::contentUriFor(QUrl(seams_.backend.build.primaryBaseUrl)));
}

QCoro::Task<HelpIssueReportResult> HomePageState::handleIssueReport(
    HelpIssueReportSubmission submission) {
  const auto scope = operationScope();
  const MarluneClientMetadata metadata = co_await scope(safeClientMetadata());
  IssueReportClient::Submission report;
  report.email = submission.email();
  report.description = submission.description();
  report.subject = submission.subject();
  report.category = submission.category();
  report.severity = submission.severity();
  report.logs = home::issueReportLogText(state_.diagnostics.logEntries);
  report.metadata = issueReportMetadata(metadata);
  const AccountStore accounts(seams_.backend.secureStore, seams_.backend.preferences);
  ControlPlaneStore store = controlPlaneStore();
  const auto identity = co_await scope(
      platform::tryAwait(readIssueReportIdentity(accounts, &store, seams_.clock.now())));
  if (!identity) {
    const QString text = home::friendlyApiError(identity.error());
    addDiagnosticLog(common::kError, QStringLiteral("Issue report failed: ") + text);
    co_return HelpIssueReportResult(false, text);
  }
  report.identity = identity.value();
  const platform::Clock* clock = &seams_.clock;
  const ApiClientAction<IssueReportResult> submit =
      [report, clock](MarluneApiClient& client, ControlPlaneStore&, MarluneClientMetadata) {
        return submitIssueReport(&client, clock, report);
      };
  QCoro::Task<IssueReportResult> submitting = withApiClient<IssueReportResult>(submit);
  const auto sent = co_await scope(platform::tryAwait(std::move(submitting)));
  if (!sent) {
    const QString text = home::friendlyApiError(sent.error());
    addDiagnosticLog(common::kError, QStringLiteral("Issue report failed: ") + text);
    // The backend no longer takes the account session the report spoke for.
    const auto* api = sent.errorAs<MarluneApiException>();
    const std::shared_ptr<ControlPlaneService> service = controlPlaneService_;
    if (api && api->response().statusCode() == 401 && report.identity &&
        report.identity->authToken() && service) {
      const auto dropped = co_await scope(
          platform::tryAwait(service->dropRejectedAccountSession(*report.identity->authToken())));
      if (!dropped) {
        addDiagnosticLog(common::kWarn, QStringLiteral("The rejected account session could not be "
                                                       "cleared: ") +
                                            dropped.errorText());
      }
    }
    co_return HelpIssueReportResult(false, text);
  }
  const QString& id = sent.value().id();
  addDiagnosticLog(common::kInfo, QStringLiteral("Issue report submitted: ") + id + u'.');
  const QString sentText = QStringLiteral("Report sent. Support can contact you by email.");
  co_return HelpIssueReportResult(
      true, id.isEmpty() ? sentText : sentText + QStringLiteral(" ID: ") + id);
}

Json HomePageState::issueReportMetadata(const MarluneClientMetadata& metadata) const {
  Json out = Json::object();
  out["platform"] = metadata.platform();
  out["os_version"] = metadata.osVersion();
  out["app_version"] = metadata.appVersion();
  out["build_number"] = metadata.appBuild();
  out["screen"] = name(state_.panels.currentNav);
  out["connection_state"] = name(state_.connection.connectionState);
  out["selected_server_id"] = state_.servers.selectedProfileId;
  out["selected_protocol_label"] = selectedProtocolLabel();
  out["selected_protocol_key"] = selectedProtocolKey();
  const auto& issued = state_.connection.activeIssuedProfile;
  if (issued && !issued->profileId().isEmpty()) out["profile_id"] = issued->profileId();
  const auto server = resolveActiveServer();
  if (!server) return out;
  const VpnProfile& profile = server->profile();
  const home::ProfileTagView tags(profile);
  out["server_id"] = tagInteger(tags.serverId());
  out["server_slug"] = tagText(tags.serverSlug());
  out["region_id"] = tagInteger(tags.regionId());
  out["region_slug"] = tagText(home::regionSlugForProfile(profile));
  out["protocol_id"] = tagInteger(tags.protocolId());
  out["protocol_slug"] = tagText(tags.protocolSlug());
  out["profile_protocol"] = name(profile.protocol());
  return out;
}
