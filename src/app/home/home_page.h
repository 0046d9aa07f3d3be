// The connection controller: one object that owns the client's run-time state and runs
// without screens. Its state is one HomeState in sub-structs by concern; each group of
// operations (one .cpp each, home_page_<group>.cpp) writes only its own sub-struct, and every
// state change emits the signals of the concerns it touched, once, after the fields are set.
#pragma once

#include <QDateTime>
#include <QFlags>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/api/control_plane/types.h"
#include "app/home/home_preference_store.h"
#include "app/home/home_state_models.h"
#include "channels/event_stream.h"
#include "common/log_sink.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "vpn_platform/network_path_snapshot.h"
#include "vpn_platform/platform_capabilities.h"
#include "vpn_platform/vpn_log_entry.h"
#include "vpn_platform/vpn_platform.h"

class ControlPlaneService;
class DiagnosticLogFile;
class ProfileStore;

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
    // Moved by each probe round and when a tunnel comes up; pending results are dropped.
    std::uint64_t latencyProbeGeneration = 0;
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
    // The state last sent to the app-icon badge.
    std::optional<ConnectionStateType> lastBadgeState;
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
  void dispose();

  const HomeState& state() const { return state_; }
  ConnectionStateType displayConnectionState() const;

  // The log sink handed to the API client and the control plane: memory and file while
  // mounted, nothing afterwards (also from objects that outlive the controller).
  LogSink logSink();

  // The maps sent to the backend when issuing, from the current preferences.
  Json effectiveConnectionPolicy() const;
  Json effectiveThreatToggles() const;
  Json effectiveDnsProtectionFeatures() const;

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

 private:
  // The counter an operation belongs to.
  enum class Generation { connection, action, publicIp, latencyProbe };

  // The state update: runs `mutate`, then emits the signal of each concern in `changed` once.
  // Nothing while unmounted; false then.
  bool setState(Changes changed, const std::function<void(HomeState&)>& mutate);
  // Every coroutine member awaits through one of these.
  platform::OperationScope operationScope() const;
  platform::OperationScope operationScope(Generation generation) const;
  void showMessage(const QString& text);

  // Attempt bookkeeping.
  bool isCurrentConnectionGeneration(std::uint64_t generation) const;
  // Given a generation, clears only that attempt; without one, whatever attempt is running.
  void clearNativeConnectAttempt(std::optional<std::uint64_t> generation = std::nullopt);

  // Log sink: to the file and the in-memory list.
  void addDiagnosticLog(const QString& level, const QString& message);
  // To the in-memory list only (the engine's own log events).
  void appendLogEntry(VpnLogEntry entry);

  // Sets the record at once and stores it in the background.
  void savePreferences(HomePreferences preferences);

  Seams seams_;
  HomeState state_;
  bool mounted_ = true;
  platform::LifetimeToken lifetime_;

  // Owned resources, released by dispose().
  std::shared_ptr<ControlPlaneService> controlPlaneService_;
  platform::TimerHandle elapsedTimer_;
  platform::TimerHandle snapshotPollTimer_;
  platform::TimerHandle apiHeartbeatTimer_;
  platform::TimerHandle reconnectRetryTimer_;
  channels::StreamSubscription snapshotSubscription_;
  channels::StreamSubscription logSubscription_;
  channels::StreamSubscription networkPathSubscription_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(HomePageState::Changes)
