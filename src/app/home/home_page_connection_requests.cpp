// The connection machine's answers to the other groups of operations: navigation, the location
// picks, the API bridge and the account actions ask here for what they need of the connection
// state instead of writing it, so each field of HomeState::Connection has one writer.
#include <QStringBuilder>

#include "app/home/home_page.h"
#include "app/home/session_events.h"

std::optional<QString> HomePageState::tunnelLocationNote() const {
  const auto& location = state_.connection.tunnelLocation;
  if (!location || displayConnectionState() != ConnectionStateType::connected) return std::nullopt;
  const std::optional<VpnServer> selected = resolveActiveServer();
  if (selected && !location->serverId.isEmpty() && selected->profile().id() == location->serverId)
    return std::nullopt;
  return QStringLiteral("Connected through ") % location->name;
}

void HomePageState::dismissConnectFailure() {
  setState(Change::connection, [](HomeState& s) { s.connection.pendingConnectFailure.reset(); });
}

void HomePageState::startOverAfterFailedAttempt() {
  if (state_.connection.connectionState != ConnectionStateType::error) return;
  setState(Change::connection, [](HomeState& s) {
    s.connection.connectionState = ConnectionStateType::disconnected;
    s.connection.sessionSeconds = 0;
    home::clearPublicIpFields(s.connection);
  });
}

void HomePageState::dropIssuedProfile() {
  setState(Change::connection, [](HomeState& s) {
    s.connection.activeIssuedProfile.reset();
    s.connection.connectedReportedProfileId.reset();
    s.connection.publicIpVerifiedReportedProfileId.reset();
  });
}

void HomePageState::refreshPublicIpAfterSignOut() {
  clearPublicIp();
  ensurePublicIpLookupForCurrentState();
}

void HomePageState::resetConnectionForGuestMode() {
  elapsedTimer_.cancel();
  clearNativeConnectAttempt();
  sessionEvents_->stopHeartbeat();
  setState(Change::connection, [](HomeState& s) {
    auto& c = s.connection;
    c.connectionState = ConnectionStateType::disconnected;
    c.activeIssuedProfile.reset();
    c.connectedReportedProfileId.reset();
    c.publicIpVerifiedReportedProfileId.reset();
    c.tunnelLocation.reset();
    c.sessionSeconds = 0;
    c.connectedAt.reset();
    c.userWantsTunnel = false;
    home::clearPublicIpFields(c);
  });
}
