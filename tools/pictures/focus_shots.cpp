// Renders the keyboard focus ring on a location row (plain and selected), a filled and an
// outlined button and a switch, light and dark: marlune-ui-pictures focus OUT_DIR. Each picture
// is the part of the window around the focused control, drawn at twice its size.
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>

#include "app/ui/dashboard/connect_failure_page.h"
#include "app/ui/dashboard/dashboard_page.h"
#include "app/ui/foundation/theme.h"
#include "picture_frame.h"
#include "pictures.h"
#include "platform/clock.h"

using namespace ui;

namespace {

DashboardPageView::Inputs dashboardInputs() {
  DashboardPageView::Inputs in;
  in.ipText = QStringLiteral("203.0.113.24");
  in.protocolLabel = QStringLiteral("WireGuard");
  in.dnsLabel = QStringLiteral("Normal DNS");
  in.servers = {pictureServer("de-fra", "Frankfurt", "Germany", "DE", 24),
                pictureServer("nl-ams", "Amsterdam", "Netherlands", "NL", 31),
                pictureServer("us-nyc", "New York", "United States", "US", 92)};
  in.activeServer = in.servers.front();
  in.selectedProfileId = QStringLiteral("de-fra");
  in.killSwitch = true;
  return in;
}

// One page in the window frame, shown and active, with keyboard focus put on a control.
struct Shot : PictureFrame {
  Shot(Brightness brightness, QWidget* page)
      : PictureFrame(brightness, {1240, 800}, AppNav::dashboard) {
    setPage(page, false);
    window.show();
    QApplication::setActiveWindow(&window);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  void save(const QString& key, const QString& path) {
    auto* target = window.findChild<QWidget*>(key);
    if (!target) return;
    // A key first: the window's last input is the keyboard, as when a person tabs there.
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    QApplication::sendEvent(&window, &shift);
    target->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    const QRect around =
        QRect(target->mapTo(&window, QPoint()), target->size()).adjusted(-28, -20, 28, 20);
    const QPixmap full = window.grab();
    full.copy(around.intersected(full.rect()))
        .scaled(around.size() * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .save(path);
  }
};

}  // namespace

int focusPictures(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("focus");
  QDir().mkpath(out);
  platform::QtTimers timers;
  const std::pair<Brightness, QString> themes[] = {{Brightness::light, QStringLiteral("light")},
                                                   {Brightness::dark, QStringLiteral("dark")}};
  for (const auto& [brightness, theme] : themes) {
    const std::pair<const char*, const char*> dashboard[] = {
        {"marlune-location-row-nl-ams", "row"},
        {"marlune-location-row-de-fra", "selected-row"},
        {"marlune-kill-switch-switch", "switch"},
        {"marlune-connect-toggle", "toggle"}};
    for (const auto& [key, name] : dashboard) {
      Shot shot(brightness, new DashboardPageView(dashboardInputs(), {}, timers));
      shot.save(QString::fromLatin1(key),
                QStringLiteral("%1/focus-%2-%3.png").arg(out, QLatin1String(name), theme));
    }
    const std::pair<const char*, const char*> failure[] = {
        {"marlune-connect-failure-retry", "try-again"}, {"marlune-connect-failure-cancel", "cancel"}};
    for (const auto& [key, name] : failure) {
      Shot shot(brightness, new ConnectFailurePageView({ConnectFailure::noNetwork()}, {}));
      shot.save(QString::fromLatin1(key),
                QStringLiteral("%1/focus-%2-%3.png").arg(out, QLatin1String(name), theme));
    }
  }
  return 0;
}
