// The connection controller: one object that owns the client's run-time state and runs
// without screens. Its state is one HomeState in sub-structs by concern; each group of
// operations (one .cpp each, home_page_<group>.cpp) writes only its own sub-struct, the
// connection machine (connection_machine.h) the connection, and every state change emits the
// signals of the concerns it touched, once, after the fields are set.
#pragma once

#include <QDateTime>
#include <QFlags>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "app/api/control_plane/types.h"
#include "app/api/help_center/help_center_content.h"
#include "app/api/marlune_api_config.h"
#include "app/api/marlune_client_metadata.h"
#include "app/home/desktop_app_icon_badge.h"
#include "app/home/dns_protection_rules.h"
#include "app/home/home_preference_store.h"
#include "app/home/home_state_models.h"
#include "app/home/protocol_options.h"
#include "channels/event_stream.h"
#include "common/log_sink.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "vpn_platform/network_path_snapshot.h"
#include "vpn_platform/platform_capabilities.h"
#include "vpn_platform/vpn_log_entry.h"
#include "vpn_platform/vpn_platform.h"

class AccountService;
class ControlPlaneService;
class ControlPlaneStore;
class DiagnosticLogFile;
class HelpCenterClient;
class MarluneApiClient;
class ProfileStore;

namespace platform {
class HttpTransport;
class PreferencesStore;
class ProcessRunner;
class SecureStore;
class SystemInfo;
class Worker;
}  // namespace platform

namespace home {
class ConnectionMachine;
class LatencyProbes;
class ProtocolPrompt;
class PublicIpLookup;
class SessionEvents;
}  // namespace home

// Everything the controller knows, with its starting values. Screens read it; only the
// controller writes it.
struct HomeState {
  // The connect road: state machine, attempt bookkeeping, network path and public IP. Written
  // by the connection machine only.
  struct Connection {
    ConnectionStateType connectionState = ConnectionStateType::disconnected;
    // The user (or the engine at start-up) wants a connected tunnel.
    bool userWantsTunnel = false;
    // Single-flight flags.
    bool connectActionRunning = false;
    bool nativeDisconnectRunning = false;
    bool snapshotRefreshRunning = false;
    bool managedShutdownRunning = false;
    bool reconnectRetryRunning = false;
    // Reconnect checks that found the tunnel not connected.
    int reconnectRecoveryWaits = 0;
    // Restoring a wanted tunnel.
    bool reconnectMode = false;
    bool interruptedSessionEstablished = false;
    // This interruption has entered reconnecting (and sent its network_lost when due). A tunnel
    // the engine's own stages moved to restoring has not, until a failure report comes.
    bool interruptionEntered = false;
    // Whole seconds since the connection came up; its ticks emit sessionTick only.
    int sessionSeconds = 0;
    // Moved by every connect and every stop; stale connect steps end without effect.
    std::uint64_t connectionGeneration = 0;
    // Moved when a connect action starts or is abandoned.
    std::uint64_t actionGeneration = 0;
    // The connection generation of the running native attempt.
    std::optional<std::uint64_t> nativeAttemptGeneration;
    // Monotonic times (Clock::elapsed): the attempt's start, and until when a disconnected
    // snapshot is deferred. Deadlines must not move with the wall clock.
    std::optional<std::chrono::milliseconds> nativeAttemptStartedAt;
    std::optional<std::chrono::milliseconds> failureSnapshotGraceUntil;
    // When the current connection came up (local time).
    std::optional<QDateTime> connectedAt;
    std::optional<VpnNetworkPathSnapshot> lastNetworkPath;
    // The last network path was not reachable.
    bool deviceOffline = false;
    // Shown by the connect-failure page while set.
    std::optional<ConnectFailure> pendingConnectFailure;
    // Tunnel up, backend verification not yet passed.
    bool verificationPending = false;
    // The backend profile of the current connection.
    std::optional<IssuedProfile> activeIssuedProfile;
    // The location the tunnel of the current connection goes through: the server the connect
    // was made for (or the engine's adopted one), or the one a fallback switched to, whose
    // server id is then empty. Set by each connect and fallback, dropped by a stop.
    struct TunnelLocation {
      QString serverId;
      QString name;
    };
    std::optional<TunnelLocation> tunnelLocation;
    // Once-per-profile markers of the session events.
    std::optional<QString> connectedReportedProfileId;
    std::optional<QString> publicIpVerifiedReportedProfileId;
    // Last public IP shown, and the one seen before the tunnel (the verification baseline).
    std::optional<QString> publicIp;
    bool publicIpLookupRunning = false;
    std::optional<QString> preVpnPublicIp;
    // Moved by clearing the public IP; older lookups are dropped.
    std::uint64_t publicIpGeneration = 0;
    // What the native engine supports; read at start-up.
    PlatformCapabilities capabilities = PlatformCapabilities::none();
    // Start-up has read the engine (its capabilities and its stage); until then a press waits.
    bool engineKnown = false;
  };

  // The location list, the catalog data behind it and the selection.
  struct Servers {
    std::vector<VpnServer> servers;
    std::vector<ControlPlaneProtocol> catalogProtocols;
    std::vector<ControlPlaneDnsProfile> catalogDnsProfiles;
    std::vector<VpnProfile> importedProfiles;
    // "auto" or the profile id of the chosen location.
    QString selectedProfileId;
    std::optional<QString> recommendedServerId;
    // Why the last catalog load came back empty, when a store it needed failed (a locked
    // keychain, say); the empty location list shows it instead of waiting.
    std::optional<QString> catalogError;
    // Moved by each probe round and when a tunnel comes up; pending results are dropped.
    std::uint64_t latencyProbeGeneration = 0;
    // Moved by each catalog refresh; what an older one still brings is dropped.
    std::uint64_t catalogRefreshGeneration = 0;
  };

  // The account and what the backend grants.
  struct Account {
    bool signedIn = false;
    QString accessLabel = QStringLiteral("Checking access");
    QString policyLabel = QStringLiteral("Local policy");
  };

  // The in-memory log: oldest first, never more than kMaxLogEntries.
  struct Diagnostics {
    std::vector<VpnLogEntry> logEntries;
  };

  // What the screens show around the content.
  struct Panels {
    AppNav currentNav = AppNav::dashboard;
    AuthMode authPanelMode = AuthMode::login;
    bool authPanelHidden = true;
    // The full-page location chooser is shown.
    bool serverPageOpen = false;
  };

  Connection connection;
  Servers servers;
  Account account;
  HomePreferences preferences;  // the defaults until the store has been read
  Diagnostics diagnostics;
  Panels panels;
};

namespace home {

// The in-memory log keeps the newest entries only.
inline constexpr std::size_t kMaxLogEntries = 500;

// The state the screens show: reconnecting while a wanted tunnel is up but the device is
// offline, or while a reconnect is connecting or verifying; otherwise the kept state.
ConnectionStateType displayConnectionState(const HomeState::Connection& connection);

// How a snapshot may be applied (start-up, and a verified attempt).
struct SnapshotOptions {
  // A disconnected engine's active profile may become the selection.
  bool allowDisconnectedSelectionOverride = false;
  // A connected stage shows connected even while verification is pending.
  bool allowVerifiedConnected = false;
  // The public IP just verified is not cleared.
  bool preserveVerifiedPublicIp = false;
  // The poll's read that brought it ends with its state change.
  bool endsSnapshotRefresh = false;
};

}  // namespace home

class HomePageState : public QObject {
  Q_OBJECT

 public:
  // The seams the controller runs on; the application root builds the real ones (and owns the
  // one diagnostics file). All must outlive the controller.
  struct Seams {
    VpnPlatform platform;
    ProfileStore& profileStore;
    HomePreferenceStore& preferenceStore;
    DiagnosticLogFile& logFile;
    platform::Clock& clock;
    platform::Timers& timers;
    // What the API code runs on: the control-plane service and the short-lived clients.
    struct Backend {
      platform::HttpTransport& http;
      platform::SecureStore& secureStore;
      platform::PreferencesStore& preferences;
      const platform::SystemInfo& systemInfo;
      // Decodes and maps large outside documents off the main thread.
      platform::Worker& worker;
      // The base URLs this build knows; the stored list comes first.
      MarluneApiBuildSettings build = MarluneApiBuildSettings::compiled();
    };
    Backend backend;
    // The ping command of the latency probes.
    platform::ProcessRunner& processes;
    // The app-icon badge; none where the host has no badge service to talk to.
    std::optional<DesktopAppIconBadge> appIconBadge = std::nullopt;
  };

  // What the application tells the controller about its own life.
  enum class AppLifecycleState {
    resumed,   // became active again: the snapshot and the endpoints are refreshed
    inactive,  // lost the focus: nothing happens
    hidden,    // no window shown: nothing happens
    paused,    // not running in the foreground: nothing happens
    detached,  // about to quit: a tunnel being set up is told to disconnect
  };

  // Which signals a state change emits.
  enum class Change : unsigned {
    connection = 1u << 0,
    servers = 1u << 1,
    account = 1u << 2,
    preferences = 1u << 3,
    log = 1u << 4,
    panels = 1u << 5,
    sessionTick = 1u << 6,
  };
  Q_DECLARE_FLAGS(Changes, Change)

  explicit HomePageState(Seams seams, QObject* parent = nullptr);
  ~HomePageState() override;

  // Mounted from construction until dispose(); afterwards no callback touches the state and
  // every pending operation ends at its next wait.
  bool mounted() const { return mounted_; }
  // Follows the application's lifecycle and starts the start-up without waiting for it.
  void initState();
  void didChangeAppLifecycleState(AppLifecycleState lifecycle);
  // Tells a tunnel being set up to disconnect, stops every timer and stream, closes the
  // control-plane service and clears the app-icon badge.
  void dispose();
  // The application's quit: dispose(), then a wait for the settings saves still queued, so a
  // change made just before quitting is on disk when the stores go. Bounded by
  // kShutdownSaveLimit: a disk that hangs must not keep the application from quitting.
  QCoro::Task<> shutdown();
  static constexpr std::chrono::seconds kShutdownSaveLimit{3};

  const HomeState& state() const { return state_; }
  ConnectionStateType displayConnectionState() const;
  // "Connected through <location>" while connected through another location than the
  // selection (a fallback, or a pick made since); none otherwise.
  std::optional<QString> tunnelLocationNote() const;

  // The connect button (and the failure page's "Try again"): stops a wanted tunnel, refuses
  // while offline, else connects the selection. Completes when the action it started ends.
  QCoro::Task<> handleToggleConnection();

  // Every snapshot of the engine passes here (streams, polls, the connect road).
  void applySnapshot(const VpnConnectionSnapshot& snapshot, home::SnapshotOptions options = {});

  // The log sink handed to the API client and the control plane: memory and file while
  // mounted, nothing afterwards (also from objects that outlive the controller).
  LogSink logSink();
  // The log sink of the stores: like logSink(), and the first "error" line (a stored file that
  // cannot be read or written, with its path and the reason) is also shown to the user, once
  // the current turn has ended, so that a window still being built shows it too.
  LogSink storeLog();

  // The maps sent to the backend when issuing, from the current preferences.
  Json effectiveConnectionPolicy() const;
  Json effectiveThreatToggles() const;
  Json effectiveDnsProtectionFeatures() const;

  // Locations (home_page_servers.cpp). The screens' location list and chooser call these.
  void selectServer(const QString& id);
  void selectAutoLocation();
  // The server Auto stands for; the server the selection means.
  std::optional<VpnServer> autoSelectedServer() const;
  std::optional<VpnServer> resolveActiveServer() const;

  // Protocol preference (home_page_protocol_gate.cpp), for the dashboard and the settings
  // screen. Dialogs and the sheet come through the prompt, which the screens set once their
  // widgets exist and which must outlive the controller (or be set back to null); without one
  // they answer as dismissed.
  void setProtocolPrompt(home::ProtocolPrompt* prompt);
  // The options of `profile`, or of the active server when none is given.
  ProtocolPreferenceOptions protocolPreferenceOptions(
      const std::optional<VpnProfile>& profile = std::nullopt) const;
  std::optional<ProtocolPreferenceOption> selectedProtocolOptionForProfile(
      const VpnProfile& profile) const;
  std::optional<ProtocolPreferenceOption> selectedProtocolOptionForActiveProfile() const;
  // The selected option's key or "auto"; its label or "Auto".
  QString selectedProtocolKey() const;
  QString selectedProtocolLabel() const;
  // The issued protocol while a backend connection is being set up or up, else the selection.
  QString liveProtocolLabel() const;
  QCoro::Task<> openProtocolSelector();
  // False, with the reason shown, for an option the backend blocks.
  bool allowProtocolPreferenceSelection(const ProtocolPreferenceOption& option);
  // Saves the option as preference; none means Auto.
  void setDefaultProtocol(const std::optional<ProtocolPreferenceOption>& option);

  // Settings (home_page_settings_actions.cpp). Each returns at once: the record changes now,
  // the store write and the engine calls run in the background.
  void setKillSwitch(bool value);
  // `key` is "tracker", "malware", "ads", "leak" or "family".
  void setThreatToggle(const QString& key, bool value);
  void setLaunchAtStartup(bool value);
  void setShowNotifications(bool value);
  void setTelemetryEnabled(bool value);
  // What the settings page shows: the protections as chosen.
  std::vector<home::DnsFeatureStatus> dnsFeatureStatuses() const;
  QString dnsProtectionModeLabel() const;
  // What the dashboard's DNS card shows: while a backend tunnel is up or being issued, the
  // protections it was issued with (a change waits for the next connect); otherwise as chosen.
  std::vector<home::DnsFeatureStatus> liveDnsFeatureStatuses() const;
  QString liveDnsProtectionModeLabel() const;
  bool supportsFamilyFilter() const;

  // Account, help center and issue reports (home_page_account_actions.cpp), for the sign-in
  // panel, the settings page and the help page. Each ends with StaleOperation when the
  // controller went away meanwhile.
  // None on success, else the text to show.
  QCoro::Task<std::optional<QString>> handleAuthSubmission(AuthSubmission submission);
  // Signs out and resets the account state; raises the sign-out's error after resetting.
  QCoro::Task<> handleSignOut();
  QCoro::Task<std::optional<QString>> handleDeleteAccount(QString password,
                                                          std::optional<QString> reason);
  QCoro::Task<std::optional<QString>> handleClearLocalAppData();
  // Raises after logging; the help page shows its own failure view.
  QCoro::Task<HelpCenterContent> loadHelpCenter();
  // None when nothing is stored or it cannot be read; never raises.
  QCoro::Task<std::optional<HelpCenterContent>> loadCachedHelpCenter();
  // Never raises: a failure comes back as the text to show.
  QCoro::Task<HelpIssueReportResult> handleIssueReport(HelpIssueReportSubmission submission);

  // Navigation (home_page_navigation.cpp): what the sidebar, the failure page, the chooser and
  // the sign-in panel change. Each is one state update.
  void selectNav(AppNav nav);
  void openSettingsPage();
  void closeServerPage();
  void openAuthPanel(AuthMode mode);
  void setAuthMode(AuthMode mode);
  void dismissAuthPanel();
  void clearConnectFailure();
  // Clears the failure, then starts the toggle without waiting.
  void retryConnectFailure();
  void cancelConnectFailure();
  void chooseLocationFromConnectFailure();
  void openHelpFromConnectFailure();
  // True when `state` differs from the one last sent to the app-icon badge; records it.
  bool takeBadgeStateChange(ConnectionStateType state);

 signals:
  void connectionChanged();
  void serversChanged();
  void accountChanged();
  void preferencesChanged();
  void logChanged();
  void panelsChanged();
  // The 1 s session ticker: sessionSeconds moved.
  void sessionTick();
  // A transient message for the user.
  void message(const QString& text);

 protected:
  // Operations the controller's own units call (start-up, connect road, account actions).
  // Protected rather than private so scenario tests reach them through a subclass.

  // Locations.
  std::vector<VpnServer> mergeServers(const std::vector<VpnProfile>& importedProfiles,
                                      const std::vector<VpnProfile>& catalogProfiles = {}) const;
  void applyBackendCatalog(const ControlPlaneCatalog& catalog);
  // Once applied: let go of on the worker.
  void releaseCatalog(ControlPlaneCatalog catalog);
  void applyBackendSecurityPolicy(const Json& policy);

  // Protocol checks before a catalog location is connected; false stops this attempt.
  QCoro::Task<bool> ensureSelectedProtocolAvailableForProfile(VpnProfile profile);
  bool ensureSelectedProtocolAccessAllowsConnect(const ProtocolPreferenceOption& option,
                                                 const VpnProfile& profile);

  // API bridge (home_page_api_bridge.cpp; the action runners in home_page_api_bridge.h).
  template <class T>
  using ApiClientAction =
      std::function<QCoro::Task<T>(MarluneApiClient&, ControlPlaneStore&, MarluneClientMetadata)>;
  template <class T>
  using AccountServiceAction =
      std::function<QCoro::Task<T>(AccountService&, MarluneClientMetadata)>;

  // A new service, not stored here.
  QCoro::Task<std::shared_ptr<ControlPlaneService>> createControlPlaneService();
  // Runs `action` with a fresh client, closed on every exit; the action's error passes through.
  template <class T>
  QCoro::Task<T> withApiClient(ApiClientAction<T> action);
  template <class T>
  QCoro::Task<T> withAccountService(AccountServiceAction<T> action);
  ControlPlaneStore controlPlaneStore() const;
  QCoro::Task<MarluneApiConfig> apiConfigFromStore(ControlPlaneStore store);
  // Never fails: fixed values when the facts cannot be read.
  QCoro::Task<MarluneClientMetadata> safeClientMetadata();
  // The stored catalog first, then a fresh one; never fails. A refresh started later
  // supersedes it: it ends then, with StaleOperation, showing nothing more.
  QCoro::Task<> refreshBackendCatalog(std::shared_ptr<ControlPlaneService> service);
  QCoro::Task<ControlPlaneCatalog> loadBackendCatalog(std::shared_ptr<ControlPlaneService> service);
  void setCatalogError(std::optional<QString> error);
  QCoro::Task<> refreshApiEndpointsIfNeededOnForeground();
  // None when the connection generation moved on meanwhile; errors reach the caller.
  QCoro::Task<std::optional<home::NativeConnectPlan>> nativeConnectPlanForProfile(
      VpnProfile profile, std::uint64_t generation);
  QCoro::Task<std::optional<home::NativeConnectAttempt>> issueFallbackConnectAttempt(
      home::BackendFallbackContext context, int position, std::uint64_t generation);
  QCoro::Task<std::vector<home::WireGuardProfileKeyPair>> wireGuardKeyPairsForProfile(
      VpnProfile profile);
  std::optional<ControlPlaneProtocol> preferredBackendProtocolForConnect() const;

  // Settings: hands the kill switch to the engine; a refusal is logged and shown.
  QCoro::Task<> applyKillSwitchToNativeTunnel(bool enabled);
  // The service dropped the account session the backend rejected: the account shows signed
  // out, the user is told once, the running tunnel's events stop, and the guest catalog follows
  // unless the catalog load that met the rejection goes on as the guest itself.
  void accountSessionDropped(bool catalogGoesOn);

  // --- The helpers with their own timers (home_page_helpers.cpp).
  void createHelpers();
  void startServerLatencyProbes();

  // --- Start-up, the engine's streams, the snapshot poll and the lifecycle
  // (home_page_startup.cpp). Start-up never starts a connection: it adopts what the engine
  // reports.
  QCoro::Task<> bootstrap();
  // The 1 s snapshot poll of an engine with lifecycle support (the connection machine's).
  void startConnectionPollingIfNeeded();
  void bindNativeStreamsIfNeeded();

  // The state update: runs `mutate`, then emits the signal of each concern in `changed` once.
  // Nothing while unmounted; false then.
  bool setState(Changes changed, const std::function<void(HomeState&)>& mutate);
  // The long-lived service; none until start-up created it.
  std::shared_ptr<ControlPlaneService> controlPlaneService_;
  // Close the help-center clients of the loads in flight: a local reset closes them, so that a
  // document one brings after the wipe is not stored again.
  std::list<std::function<void()>> helpCenterLoadClosers_;

 private:
  template <class T>
  QCoro::Task<T> runWithAccountService(AccountServiceAction<T> action, MarluneApiClient& client,
                                       ControlPlaneStore& store, MarluneClientMetadata metadata);
  // Stores the selection in the background.
  void saveSelectedProfileId(const QString& selection);
  // The stored choice an empty catalog moved away from in memory only, and the selection it
  // left shown; the next catalog with locations judges the stored one.
  struct HeldSelection {
    QString stored;
    QString shown;
  };
  std::optional<HeldSelection> heldSelection_;
  // Sets the selection and closes the chooser; after a failed attempt also starts over from
  // disconnected. A pick while connected says that it applies at the next connect.
  void chooseLocation(const QString& selection);

  // --- What the other groups ask of the connection machine (home_page_connection_requests.cpp).
  // Only the connection machine (connection_machine*.cpp) writes HomeState::Connection; sign-out,
  // the location picks, the API bridge and navigation ask through these.
  // The failure page goes (navigation).
  void dismissConnectFailure();
  // A new pick after a failed attempt starts over from a clean disconnected state; a running
  // or wanted tunnel is left alone (location picks).
  void startOverAfterFailedAttempt();
  // A connect whose profile the backend did not issue has no issued profile (API bridge).
  void dropIssuedProfile();
  // The address shown may belong to the old identity's lookup: cleared and asked again. The
  // tunnel, the wish and the issued profile stay (sign-out).
  void refreshPublicIpAfterSignOut();
  // The return to guest mode: the connection is shown disconnected, nothing is wanted or
  // reported any more, the ticker and the heartbeat stop. Does not stop a tunnel itself.
  void resetConnectionForGuestMode();

  // The counter an operation belongs to.
  enum class Generation { connection, action, publicIp, latencyProbe, catalogRefresh };

  // Every coroutine member awaits through one of these.
  platform::OperationScope operationScope() const;
  platform::OperationScope operationScope(Generation generation) const;
  void showMessage(const QString& text);

  // Attempt bookkeeping.
  bool isCurrentConnectionGeneration(std::uint64_t generation) const;

  // Log sink: to the file and the in-memory list.
  void addDiagnosticLog(const QString& level, const QString& message);
  // To the in-memory list only (the engine's own log events).
  void appendLogEntry(VpnLogEntry entry);

  // Sets the record at once and stores it in the background.
  void savePreferences(HomePreferences preferences);
  // What a backend tunnel was issued with: the settings then, for the connection generation
  // whose issue carried them. A later change applies only at the next connect.
  struct IssuedSettings {
    std::uint64_t generation = 0;
    HomePreferences preferences;
    QString protocolKey;
    QString protocolLabel;
    // The user has been told that a protection change waits for the next connect.
    bool toldNextConnect = false;
  };
  std::optional<IssuedSettings> issuedSettings_;
  // The settings of the backend tunnel that is up or being issued; null otherwise.
  const IssuedSettings* liveIssuedSettings() const;
  // The threat toggles of the running backend tunnel, else the preferences'.
  Json threatTogglesInEffect() const;
  QString dnsLabelFor(const Json& threatToggles) const;

  // Account actions. The stop before a deletion or reset stops a tunnel that is up or being
  // built, logging `line` first.
  QCoro::Task<> stopTunnelBefore(QString line);
  QCoro::Task<> deleteAccountSteps(QString password, std::optional<QString> reason);
  QCoro::Task<> clearLocalAppDataSteps();
  // A new control-plane service and the guest defaults; with `resetLocalState` also no
  // imported profiles, default preferences and an empty log. Does not stop a tunnel. A failed
  // preference save is raised once the new service and the guest state are in place.
  QCoro::Task<> returnToFreshGuestMode(QString message, bool resetLocalState = false);
  QCoro::Task<> clearLocalAccountAndGuestIdentity();
  void refreshBackendCatalogInBackground(std::shared_ptr<ControlPlaneService> service);
  QCoro::Task<HelpCenterClient> helpCenterClient();
  Json issueReportMetadata(const MarluneClientMetadata& metadata) const;

  // Start-up pieces. The stored preferences, or the defaults when the store cannot be read.
  struct StartupPreferences {
    HomePreferences preferences;
    // False when the defaults stand in for an unreadable store: nothing is saved over the
    // stored keys until the user changes a setting.
    bool fromStore = true;
  };
  QCoro::Task<StartupPreferences> loadPreferencesForStartup();
  // The engine's part of start-up: its set-up and capabilities, and its snapshot.
  struct EngineReport {
    PlatformCapabilities capabilities;
    VpnConnectionSnapshot snapshot;
  };
  QCoro::Task<PlatformCapabilities> initializeEngine();
  // Follows what the engine reported: its streams, its snapshot, the poll, a waiting press.
  void followEngine(const VpnConnectionSnapshot& snapshot);
  // Says once that the engine did not answer; a press or a resume asks it again.
  void noteEngineUnread(const QString& reason);
  void readEngineAgainIfNeeded();
  QCoro::Task<> readEngineAgain();
  QString startupSelection(const std::vector<VpnServer>& servers,
                           const VpnConnectionSnapshot& snapshot,
                           const std::optional<QString>& storedSelection) const;
  QCoro::Task<bool> hasStoredAccountSession();
  // The system's state; the stored value when it cannot be read.
  QCoro::Task<bool> loadLaunchAtStartupState(bool stored);
  // The rule of detach and dispose: a tunnel being set up, or a wanted one whose native attempt
  // runs, is told to disconnect without waiting.
  void disconnectIfSettingUp();

  // This desktop build always manages launch at startup itself.
  static constexpr bool supportsLaunchAtStartup() { return true; }
  // Asks the engine, reads the state back and keeps what it reports; reverts on failure.
  QCoro::Task<> applyLaunchAtStartup(bool value);

  Seams seams_;
  HomeState state_;
  // The state last sent to the app-icon badge: the window's, not a screen's, so not in `state_`.
  std::optional<ConnectionStateType> lastBadgeState_;
  bool mounted_ = true;
  bool storeProblemShown_ = false;
  platform::LifetimeToken lifetime_;

  home::ProtocolPrompt* protocolPrompt_ = nullptr;
  // The stored preferences could not be read at start-up: the defaults in memory are not saved
  // over them until the user changes a setting.
  bool storedPreferencesUnread_ = false;
  // The application's lifecycle signals, until dispose.
  std::vector<QMetaObject::Connection> lifecycleConnections_;

  // Start-up has applied the engine's snapshot: the tunnel it reports is adopted or refused.
  bool startupSnapshotApplied_ = false;
  // Start-up could not read the engine; it is asked again on a press or a resume. Said once.
  bool engineReadFailed_ = false;
  bool engineReadRunning_ = false;
  bool engineFailureShown_ = false;

  std::unique_ptr<home::SessionEvents> sessionEvents_;
  std::unique_ptr<home::PublicIpLookup> publicIpLookup_;
  std::unique_ptr<home::LatencyProbes> latencyProbes_;
  // The connection machine and what it asks of this controller.
  class MachineHost;
  std::unique_ptr<MachineHost> machineHost_;
  std::unique_ptr<home::ConnectionMachine> machine_;

  // Owned resources, released by dispose().
  channels::StreamSubscription snapshotSubscription_;
  channels::StreamSubscription logSubscription_;
  channels::StreamSubscription networkPathSubscription_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(HomePageState::Changes)
