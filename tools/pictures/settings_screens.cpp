// Renders the settings page from scripted values to PNG files, light and dark: as guest, signed
// in, with the hidden reset section, and with each of its dialogs open.
//   marlune-ui-pictures settings OUT_DIR
#include "pictures.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>

#include "app/ui/foundation/theme.h"
#include "app/ui/foundation/message_area.h"
#include "app/ui/foundation/modal_overlay.h"
#include "app/ui/settings/settings_page_view.h"
#include "common/json.h"
#include "picture_frame.h"
#include "platform/async.h"
#include "platform/clock.h"

using namespace ui;

namespace {

// canConnect is always true here; only the guest flag differs between options.
ProtocolPreferenceOption protocolOption(const QString& key, VpnProtocol protocol,
                                        const QString& label, std::optional<bool> guest) {
  auto access = std::make_shared<ControlPlaneProtocolAccess>(true, guest, std::nullopt,
                                                             std::nullopt, std::nullopt, Json());
  return ProtocolPreferenceOption(
      key, protocol, label,
      ControlPlaneProtocol(protocol, label, access, std::nullopt, std::nullopt,
                           QStringLiteral("wireguard"), std::nullopt, std::nullopt, std::nullopt));
}

// A saved protocol, the kill switch, family filter support and the plus policy label appear only
// when signed in. The access label is the same in both cases.
SettingsPageView::Inputs inputs(bool signedIn) {
  SettingsPageView::Inputs in;
  in.themeMode = ThemeMode::system;
  in.protocolOptions = {protocolOption(QStringLiteral("backend:3"), VpnProtocol::wireGuard,
                                       QStringLiteral("WireGuard"), true),
                        protocolOption(QStringLiteral("backend:7"), VpnProtocol::openVpn,
                                       QStringLiteral("OpenVPN"), false)};
  if (signedIn) {
    in.savedProtocolKey = QStringLiteral("backend:3");
    in.savedProtocol = VpnProtocol::wireGuard;
  }
  in.killSwitch = signedIn;
  in.threatToggles = {{QStringLiteral("tracker"), true}, {QStringLiteral("ads"), true}};
  in.policyLabel = signedIn ? QStringLiteral("Plus policy") : QStringLiteral("Local policy");
  in.dnsLabel = QStringLiteral("Blocking ads, trackers");
  in.familyFilterSupported = signedIn;
  in.accessLabel = QStringLiteral("Plus access until 2027-03-01");
  in.signedIn = signedIn;
  in.launchAtStartup = false;
  in.showNotifications = true;
  in.telemetryEnabled = true;
  return in;
}

// Finishes only when the completer is completed, which keeps the calling flow in its busy state
// until then.
QCoro::Task<std::optional<QString>> answerOf(platform::Completer<std::optional<QString>> answer) {
  co_return co_await answer;
}

// The app window around the page: backdrop, sidebar and the scrolling viewport, tall enough to
// show the whole page.
struct Window : PictureFrame {
  SettingsPageView* page;
  MessageArea* messages;
  // Both callbacks capture copies of this completer. The delete scene and the destructor complete
  // it through this member.
  platform::Completer<std::optional<QString>> pending;
  Window(Brightness brightness, SettingsPageView::Inputs in, platform::Timers& timers, int height)
      : PictureFrame(brightness, {1240, height}, AppNav::settings) {
    SettingsPageView::Callbacks callbacks;
    // Both actions wait until the picture of their busy state is taken.
    callbacks.onDeleteAccount = [pending = pending](QString, QString) { return answerOf(pending); };
    callbacks.onClearLocalData = [pending = pending] { return answerOf(pending); };
    page = new SettingsPageView(std::move(in), std::move(callbacks));
    setPage(page, true);
    messages = new MessageArea(&window, timers);
    window.show();
    settle();
  }
  // Completes the pending answer, then closes overlays one at a time, settling after each, until
  // none are left in the window.
  ~Window() {
    pending.complete(QStringLiteral("The password is not correct."));
    // Closing an open dialog lets the flow waiting on it end.
    while (auto* overlay = window.findChild<ModalOverlay*>()) {
      overlay->close();
      settle();
    }
  }
  // Four rounds, each also flushing deferred deletes, so closed dialogs are gone before the next
  // grab or lookup.
  static void settle() {
    for (int i = 0; i < 4; ++i) {
      QApplication::processEvents();
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  void save(const QString& path) {
    settle();
    window.grab().save(path);
  }
  // Clicks the title the given number of times. kHiddenResetUnlockTaps taps reveal the hidden
  // reset section.
  void tapTitle(int times) {
    auto* title = page->findChild<QWidget*>(QStringLiteral("marlune-settings-title"));
    for (int i = 0; i < times; ++i) QTest::mouseClick(title, Qt::LeftButton);
    settle();
  }
  // Looks the name up anywhere under the window, so buttons inside an open overlay are found too.
  void click(const QString& name) {
    QTest::mouseClick(window.findChild<QWidget*>(name), Qt::LeftButton);
    settle();
  }
};

}  // namespace

int settingsPictures(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("settings");
  QDir().mkpath(out);
  platform::QtTimers timers;
  const std::pair<Brightness, QString> themes[] = {{Brightness::light, QStringLiteral("light")},
                                                   {Brightness::dark, QStringLiteral("dark")}};
  for (const auto& [brightness, theme] : themes) {
    // theme is captured by copy because a structured binding cannot be captured directly before
    // C++20. Files are named settings-<scene>-<theme>.png.
    const auto file = [&, theme = theme](const char* scene) {
      return QStringLiteral("%1/settings-%2-%3.png").arg(out, QLatin1String(scene), theme);
    };
    {
      // Each window's height is chosen so the whole page for that scene fits in the picture.
      Window w(brightness, inputs(false), timers, 1560);
      w.save(file("guest"));
    }
    {
      Window w(brightness, inputs(true), timers, 1660);
      w.save(file("signed-in"));
    }
    {
      Window w(brightness, inputs(false), timers, 1740);
      w.tapTitle(kHiddenResetUnlockTaps);
      w.save(file("hidden-reset"));
      // Reset opens the clear dialog, shown in a window shortened to 800. Confirming starts the
      // clear, which waits on pending, so the picture taken back at 1740 shows the clearing state.
      w.click(QStringLiteral("marlune-settings-reset"));
      w.window.resize(1240, 800);
      w.save(file("clear-dialog"));
      w.click(QStringLiteral("marlune-clear-data-confirm"));
      w.window.resize(1240, 1740);
      w.save(file("hidden-reset-clearing"));
    }
    {
      // The delete flow: the empty dialog, then the busy state after confirming with a password,
      // then the error once pending is completed with the message.
      Window w(brightness, inputs(true), timers, 800);
      w.click(QStringLiteral("marlune-settings-delete-account"));
      w.save(file("delete-dialog"));
      auto* password = w.window.findChild<QLineEdit*>(QStringLiteral("marlune-delete-password"));
      password->setText(QStringLiteral("secret"));
      w.click(QStringLiteral("marlune-delete-confirm"));
      w.save(file("delete-dialog-busy"));
      w.pending.complete(QStringLiteral("The password is not correct."));
      w.save(file("delete-dialog-error"));
    }
  }
  return 0;
}
