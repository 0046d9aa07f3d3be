// The controller's side of its helpers with their own timers: session events, the public-IP
// lookup and the latency probes read the state through these callbacks and ask for every change
// through a state update here or through the connection machine, so they never write a field
// themselves.
#include "app/api/control_plane/service.h"
#include "app/home/connection_machine.h"
#include "app/home/home_page.h"
#include "app/home/latency_probes.h"
#include "app/home/public_ip_lookup.h"
#include "app/home/public_ip_rules.h"
#include "app/home/session_events.h"

// Each helper gets Reads, which are getters over the live state, and Reports, which send every
// change back through machine_ or setState. The lambdas capture this, so the helpers rely on the
// controller outliving them.
void HomePageState::createHelpers() {
  using C = HomeState::Connection;
  // Returns a reference, so every getter built on it reads the connection fields at the moment it
  // is called, not a copy taken here.
  const auto connection = [this]() -> const C& { return state_.connection; };

  // The public-IP lookup's visitor-IP read goes through sessionEvents_, so that pointer has to be
  // set before the lookup calls it.
  sessionEvents_ = std::make_unique<home::SessionEvents>(
      home::SessionEvents::Reads{
          [this] { return mounted_; },
          [this] { return state_.preferences.telemetryEnabled(); },
          [connection]() -> const IssuedProfile* {
            // Hands out a pointer into the optional held in state. It is null when nothing is
            // issued, and it stops being valid once the machine resets or replaces the issued
            // profile.
            const auto& issued = connection().activeIssuedProfile;
            return issued ? &*issued : nullptr;
          },
          [connection] { return connection().connectedReportedProfileId; },
          [connection] { return connection().publicIpVerifiedReportedProfileId; },
          [connection] {
            // For session events, connected needs both the connected state and a recorded start
            // time.
            return connection().connectionState == ConnectionStateType::connected &&
                   connection().connectedAt.has_value();
          },
          [connection] { return static_cast<std::int64_t>(connection().sessionSeconds); },
          [this] { return controlPlaneService_.get(); },
      },
      home::SessionEvents::Reports{
          [this](const QString& id) { machine_->noteConnectedReported(id); },
          [this](const QString& id) { machine_->notePublicIpVerifiedReported(id); },
          [this] { machine_->forgetIssuedProfile(); },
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
          [this](bool running) { machine_->setPublicIpLookupRunning(running); },
          [this](const QString& address, bool asBaseline) {
            // The baseline flag is passed on unchanged, so the machine decides whether the address
            // becomes the pre-VPN baseline.
            machine_->takePublicIp(address, asBaseline);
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
            // The three latency reports each make one Change::servers update. The first marks the
            // given ids as checking, the second stores one server's result, and the third bumps
            // latencyProbeGeneration, which the probes read back through their Reads getter.
            setState(Change::servers, [&ids](HomeState& s) {
              s.servers.servers = home::withLatencyChecking(s.servers.servers, ids);
            });
          },
          [this](const QString& id, std::optional<int> latencyMs) {
            setState(Change::servers, [&](HomeState& s) {
              s.servers.servers = home::withLatencyResult(s.servers.servers, id, latencyMs);
            });
          },
          [this] {
            setState(Change::servers, [](HomeState& s) { ++s.servers.latencyProbeGeneration; });
          },
      },
      seams_.processes, seams_.clock);
}

// Probes start only while mounted; the helper also reads mounted_ through its own getter.
void HomePageState::startServerLatencyProbes() {
  if (!mounted_) return;
  latencyProbes_->start();
}
