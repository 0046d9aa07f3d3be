// The controller's side of the connection machine: the operations the screens and the other
// groups call, each a thin call into the machine, so each field of HomeState::Connection has
// one writer.
#include <QStringBuilder>

#include "app/home/connection_machine.h"
#include "app/home/home_page.h"

QCoro::Task<> HomePageState::handleToggleConnection() { return machine_->handleToggleConnection(); }

void HomePageState::applySnapshot(const VpnConnectionSnapshot& snapshot,
                                  home::SnapshotOptions options) {
  machine_->applySnapshot(snapshot, options);
}

void HomePageState::startConnectionPollingIfNeeded() { machine_->startConnectionPollingIfNeeded(); }

std::optional<QString> HomePageState::tunnelLocationNote() const {
  const auto& location = state_.connection.tunnelLocation;
  if (!location || displayConnectionState() != ConnectionStateType::connected) return std::nullopt;
  const std::optional<VpnServer> selected = resolveActiveServer();
  if (selected && !location->serverId.isEmpty() && selected->profile().id() == location->serverId)
    return std::nullopt;
  return QStringLiteral("Connected through ") % location->name;
}

void HomePageState::dismissConnectFailure() { machine_->dismissConnectFailure(); }

void HomePageState::startOverAfterFailedAttempt() { machine_->startOverAfterFailedAttempt(); }

void HomePageState::dropIssuedProfile() { machine_->dropIssuedProfile(); }

void HomePageState::refreshPublicIpAfterSignOut() { machine_->refreshPublicIpAfterSignOut(); }

void HomePageState::resetConnectionForGuestMode() { machine_->resetConnectionForGuestMode(); }
