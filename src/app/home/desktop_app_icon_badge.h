// The connection state mirrored on the application icon: one message to the host's badge
// service. The badge is decoration: nothing here ever fails, logs or waits long.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

#include "app/home/home_state_models.h"
#include "channels/channel_registry.h"

namespace home {

// "connected"; "connecting" while connecting, verifying or reconnecting; else "clear".
QString badgeStateFor(ConnectionStateType state);

}  // namespace home

// Holds only the channel: any number of copies talk to the same host service.
class DesktopAppIconBadge {
 public:
  // The registry must outlive every send.
  explicit DesktopAppIconBadge(channels::ChannelRegistry& registry);

  // Each completes when the host has answered or the send failed; never raises.
  QCoro::Task<> setConnectionState(ConnectionStateType state) const;
  QCoro::Task<> clear() const;

 private:
  // Takes the channel by value: a caller may drop its badge before the answer.
  static QCoro::Task<> setBadge(channels::MethodChannel channel, QString state);

  channels::MethodChannel channel_;
};
