// Entry point: the Qt application (the interface binding), the app root, the native side this
// build supplies on the root's channels, the connection controller on the real seams, then the
// root's start: theme mode, television flag, window.
#include <QApplication>

#include "app/app.h"
#include "app/home/desktop_app_icon_badge.h"
#include "app/home/home_page.h"
#include "app/home_controller_root.h"
#include "app/single_instance.h"
#include "app/termination_signals.h"
#include "app/ui/home/home_layout.h"
#include "host/app_icon_badge_service.h"
#include "host/simulated_vpn_engine.h"
#include "platform/async.h"
#include "platform/files.h"
#include "platform/http_transport.h"
#include "platform/process_runner.h"

namespace {

// Ends the event loop once `task` is done; posted, so it also works for a task that ends before
// the loop runs.
QCoro::Task<> quitAfter(QCoro::Task<> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    // Quitting goes on whatever went wrong.
  }
  QMetaObject::invokeMethod(
      qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Marlune VPN"));
  QApplication::setOrganizationName(QStringLiteral("Marlune"));
  QApplication::setOrganizationDomain(QStringLiteral("marlunevpn.org"));
  const QString appSupport = platform::LocalFiles().appSupportDirectory();
  app::SingleInstanceLock instance(appSupport);
  if (!instance.tryAcquire()) return app::refuseStart(instance.refusal());
  MarluneVpnApp app;
  // Log-out and shutdown quit as closing the window does.
  app::TerminationSignals terminations(app::TerminationSignals::closing(app.window()));
  // Declared after the root, so they leave the registry before it goes.
  platform::QtHttpTransport handshakes(app.timers());
  host::SimulatedVpnEngine engine(app.registry(), app.timers(), app.clock(), {}, &handshakes);
  host::AppIconBadgeService badge(app.registry());
  badge.setListener([&app](const QString& state) { app.showBadgeState(state); });
  // After the native side, so the controller's last disconnect and badge clear still reach it.
  platform::QtProcessRunner processes(app.timers());
  HomeControllerRoot controller(
      app.registry(), app.clock(), app.timers(), app.preferences(),
      {appSupport, std::make_unique<platform::QtHttpTransport>(app.timers()), processes});
  app.setStoreLog(controller.storeLog());
  DesktopAppIconBadge iconBadge(app.registry());
  app.setHomeBuilder([&](ThemeMode mode, bool television, QWidget* parent) {
    return new ui::HomePage(
        controller.page(), app.timers(), mode,
        [&app](ThemeMode changed) { app.handleThemeModeChanged(changed); }, television,
        [iconBadge](ConnectionStateType state) {
          platform::fireAndForget(iconBadge.setConnectionState(state));
        },
        app.urlOpener(), parent);
  });
  controller.start();
  platform::fireAndForget(app.run());
  const int code = QApplication::exec();
  terminations.disarm();
  // The window is gone; the settings saves still queued reach the disk before the stores go.
  platform::fireAndForget(quitAfter(controller.shutdown()));
  QApplication::exec();
  return code;
}
