// Sends the badge state on "org.marlunevpn.app_icon_badge"; every failure is dropped silently.
#include "app/home/desktop_app_icon_badge.h"

#include "common/json.h"

namespace home {

QString badgeStateFor(ConnectionStateType state) {
  switch (state) {
    case ConnectionStateType::connected:
      return QStringLiteral("connected");
    case ConnectionStateType::connecting:
    case ConnectionStateType::verifying:
    case ConnectionStateType::reconnecting:
      return QStringLiteral("connecting");
    case ConnectionStateType::disconnected:
    case ConnectionStateType::error:
      break;
  }
  return QStringLiteral("clear");
}

}  // namespace home

DesktopAppIconBadge::DesktopAppIconBadge(channels::ChannelRegistry& registry)
    : channel_(registry, QStringLiteral("org.marlunevpn.app_icon_badge")) {}

QCoro::Task<> DesktopAppIconBadge::setConnectionState(ConnectionStateType state) const {
  return setBadge(channel_, home::badgeStateFor(state));
}

QCoro::Task<> DesktopAppIconBadge::clear() const {
  return setBadge(channel_, QStringLiteral("clear"));
}

QCoro::Task<> DesktopAppIconBadge::setBadge(channels::MethodChannel channel, QString state) {
  try {
    Json arguments = Json::object();
    arguments["state"] = state;
    co_await channel.invokeMethod(QStringLiteral("setConnectionBadge"), arguments);
  } catch (...) {
    // No handler, a refusal of the host, or anything else: the next state change sends again.
  }
}
