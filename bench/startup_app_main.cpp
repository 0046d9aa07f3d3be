// The app as main() starts it (root, native side, theme, window), stopped after the first frame.
#include <QApplication>

#include "app/app.h"
#include "host/app_icon_badge_service.h"
#include "host/simulated_vpn_engine.h"
#include "platform/async.h"
#include "startup_probe.h"

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  MarluneVpnApp app;
  host::SimulatedVpnEngine engine(app.registry(), app.timers(), app.clock());
  host::AppIconBadgeService badge(app.registry());
  badge.setListener([&app](const QString& state) { app.showBadgeState(state); });
  QuitAfterFirstFrame probe(&app.window());
  platform::fireAndForget(app.run());
  return QApplication::exec();
}
