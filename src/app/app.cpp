#include "app/app.h"

#include <QLabel>

#include "channels/channel_registry.h"
#include "platform/clock.h"

struct MarluneVpnApp::Impl {
  platform::SystemClock clock;
  platform::QtTimers timers;
  channels::ChannelRegistry registry;
  QMainWindow window;
};

MarluneVpnApp::MarluneVpnApp() : impl_(std::make_unique<Impl>()) {
  impl_->window.setWindowTitle(QStringLiteral("Marlune VPN"));
  impl_->window.setMinimumSize(960, 640);
  auto* placeholder = new QLabel(QStringLiteral("Marlune VPN"));
  placeholder->setAlignment(Qt::AlignCenter);
  impl_->window.setCentralWidget(placeholder);
}

MarluneVpnApp::~MarluneVpnApp() = default;

channels::ChannelRegistry& MarluneVpnApp::registry() { return impl_->registry; }
platform::Timers& MarluneVpnApp::timers() { return impl_->timers; }
platform::Clock& MarluneVpnApp::clock() { return impl_->clock; }
QMainWindow& MarluneVpnApp::window() { return impl_->window; }
