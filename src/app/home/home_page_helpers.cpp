// The controller's side of its helpers with their own timers: session events, the public-IP
// lookup and the latency probes read the state through these callbacks and ask for every change
// through a state update here, so they never write a field themselves.
#include "app/api/control_plane/service.h"
#include "app/home/home_page.h"
#include "app/home/latency_probes.h"
#include "app/home/public_ip_lookup.h"
#include "app/home/public_ip_rules.h"
#include "app/home/session_events.h"

void HomePageState::createHelpers() {
  using C = HomeState::Connection;
  const auto connection = [this]() -> const C& { return state_.connection; };

  sessionEvents_ = std::make_unique<home::SessionEvents>(
      home::SessionEvents::Reads{
          [this] { return mounted_; },
          [this] { return state_.preferences.telemetryEnabled(); },
          [connection]() -> const IssuedProfile* {
            const auto& issued = connection().activeIssuedProfile;
            return issued ? &*issued : nullptr;
          },
          [connection] { return connection().connectedReportedProfileId; },
          [connection] { return connection().publicIpVerifiedReportedProfileId; },
          [connection] {
            return connection().connectionState == ConnectionStateType::connected &&
                   connection().connectedAt.has_value();
          },
          [connection] { return static_cast<std::int64_t>(connection().sessionSeconds); },
          [this] { return controlPlaneService_.get(); },
      },
      home::SessionEvents::Reports{
          [this](const QString& id) {
            setState(Change::connection,
                     [&id](HomeState& s) { s.connection.connectedReportedProfileId = id; });
          },
          [this](const QString& id) {
            setState(Change::connection,
                     [&id](HomeState& s) { s.connection.publicIpVerifiedReportedProfileId = id; });
          },
          [this] {
            setState(Change::connection,
                     [](HomeState& s) { s.connection.activeIssuedProfile.reset(); });
          },
          logSink(),
      },
      seams_.timers);

  publicIpLookup_ = std::make_unique<home::PublicIpLookup>(
      home::PublicIpLookup::Reads{
          [this] { return mounted_; },
          [connection] { return connection().publicIpGeneration; },
          [connection] { return connection().connectionState; },
          [connection] { return connection().publicIp; },
          [connection] { return connection().preVpnPublicIp; },
          [connection] { return connection().publicIpLookupRunning; },
          [this] { return sessionEvents_->lookupBackendVisitorIp(); },
      },
      home::PublicIpLookup::Reports{
          [this](bool running) {
            setState(Change::connection,
                     [running](HomeState& s) { s.connection.publicIpLookupRunning = running; });
          },
          [this](const QString& address, bool asBaseline) {
            setState(Change::connection, [&](HomeState& s) {
              s.connection.publicIp = address;
              if (asBaseline) s.connection.preVpnPublicIp = address;
            });
          },
      },
      seams_.backend.http, seams_.timers, home::publicIpEchoUrls());

  latencyProbes_ = std::make_unique<home::LatencyProbes>(
      home::LatencyProbes::Reads{
          [this] { return mounted_; },
          [connection] { return connection().connectionState; },
          [this]() -> const std::vector<VpnServer>& { return state_.servers.servers; },
          [this] { return state_.servers.latencyProbeGeneration; },
      },
      home::LatencyProbes::Reports{
          [this](const QStringList& ids) {
            setState(Change::servers, [&ids](HomeState& s) {
              s.servers.servers = home::withLatencyChecking(s.servers.servers, ids);
            });
          },
          [this](const QString& id, std::optional<int> latencyMs) {
            setState(Change::servers, [&](HomeState& s) {
              s.servers.servers = home::withLatencyResult(s.servers.servers, id, latencyMs);
            });
          },
          [this] { ++state_.servers.latencyProbeGeneration; },
      },
      seams_.processes, seams_.clock);
}

void home::clearPublicIpFields(HomeState::Connection& c) {
  ++c.publicIpGeneration;
  c.publicIpLookupRunning = false;
  c.publicIp.reset();
}

void HomePageState::clearPublicIp() {
  setState(Change::connection, [](HomeState& s) { home::clearPublicIpFields(s.connection); });
}

void HomePageState::captureInsecurePublicIpBeforeConnect() {
  auto& c = state_.connection;
  if (auto baseline = home::baselineBeforeConnect(c.publicIp, c.connectionState)) {
    c.preVpnPublicIp = std::move(baseline);
  }
}

void HomePageState::ensurePublicIpLookupForCurrentState() {
  if (!mounted_) return;
  // A stop shows disconnected before the engine has taken the tunnel down, and an address
  // looked up meanwhile is the tunnel's. The snapshot that reports the tunnel gone asks again.
  const bool tunnelGoing = lastNativeStage_ &&
                           *lastNativeStage_ != VpnConnectionStage::disconnected &&
                           *lastNativeStage_ != VpnConnectionStage::error;
  if (state_.connection.connectionState == ConnectionStateType::disconnected && tunnelGoing) return;
  publicIpLookup_->ensureLookupForCurrentState();
}

void HomePageState::startServerLatencyProbes() {
  if (!mounted_) return;
  latencyProbes_->start();
}

bool HomePageState::deviceOffline() const {
  const auto& path = state_.connection.lastNetworkPath;
  return path && !path->isReachable();
}
