// The host side of the app-icon badge channel. Linux desktops offer no common badge API, so
// the service keeps the last state it was sent, logs it and hands it to a listener (the window
// icon draws it).
#pragma once

#include <QString>
#include <functional>

#include "channels/channel_registry.h"
#include "common/json_fwd.h"
#include "common/log_sink.h"

namespace host {

class AppIconBadgeService {
 public:
  // Registers "org.marlunevpn.app_icon_badge" on `registry`, which must outlive the service.
  explicit AppIconBadgeService(channels::ChannelRegistry& registry, LogSink log = {});
  ~AppIconBadgeService();
  AppIconBadgeService(const AppIconBadgeService&) = delete;
  AppIconBadgeService& operator=(const AppIconBadgeService&) = delete;

  // "connected", "connecting" or "clear" (the state before any message).
  const QString& badgeState() const { return state_; }
  // How many badge messages were taken, repeats included.
  int updateCount() const { return updates_; }
  // Called with the state of every badge message taken; this is where the icon gets drawn.
  void setListener(std::function<void(const QString&)> listener) {
    listener_ = std::move(listener);
  }

 private:
  static QCoro::Task<Json> dispatch(AppIconBadgeService* service, QString method, Json arguments);
  Json setConnectionBadge(const Json& arguments);

  channels::ChannelRegistry& registry_;
  LogSink log_;
  QString state_ = QStringLiteral("clear");
  int updates_ = 0;
  std::function<void(const QString&)> listener_;
};

}  // namespace host
