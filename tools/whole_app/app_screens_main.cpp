// Renders every page of the running app, light and dark, to PNG files a person can look over:
// the whole app over a development backend of its own in a temp folder, driven through its
// widgets by object name, the theme switched with the app's own theme change.
//   marlune-app-screens [OUT_DIR [WIDTHxHEIGHT]]
//                                   writes OUT_DIR/app-<page>-<light|dark>.png, at 1280x820
//                                   unless another window size is given
#include <QAbstractAnimation>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <stdexcept>

#include "app/ui/foundation/elided_label.h"
#include "app/ui/foundation/message_area.h"
#include "whole_app.h"

namespace {

using namespace std::chrono_literals;

// The window size the pictures are taken at.
constexpr QSize kWindowSize(1280, 820);
// Lets the event loop run what a page has posted (its layouts, rows built in view) before a
// picture.
constexpr int kSettleMs = 150;
// Longer than the toggle's 2 s turn of its icon.
constexpr int kToggleTurnMs = 2100;
// Enough for a catalog, a connect with its verification or a sign-in on a loaded machine.
constexpr int kStepLimitMs = 30000;

class Tour {
 public:
  Tour(whole_app::WholeApp& app, dev_backend::DevBackend& backend, QString out)
      : app_(app), backend_(backend), out_(std::move(out)) {}

  // The widget of that name once shown; stops the tour when it does not show.
  QWidget* shown(const QString& name) {
    QWidget* found = nullptr;
    const bool ok = QTest::qWaitFor(
        [&] {
          found = app_.window().findChild<QWidget*>(name);
          return found && found->isVisible();
        },
        kStepLimitMs);
    if (!ok) fail(QStringLiteral("%1 did not show").arg(name));
    return found;
  }
  void until(const QString& what, const std::function<bool()>& done) {
    if (!QTest::qWaitFor(done, kStepLimitMs)) fail(what);
  }
  void click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    QTest::qWait(50);
  }
  void click(const QString& name) { click(shown(name)); }
  void type(const QString& name, const QString& text) { QTest::keyClicks(shown(name), text); }
  QString statusWord() {
    auto* word = app_.window().findChild<QLabel*>(QStringLiteral("marlune-connection-state"));
    return word ? word->text() : QString();
  }
  QString statText(const QString& label) {
    QWidget* card = app_.window().findChild<QWidget*>(QStringLiteral("marlune-stat-") + label);
    auto* value =
        card ? card->findChild<ui::ElidedLabel*>(QStringLiteral("marlune-stat-value")) : nullptr;
    return value ? value->text() : QString();
  }
  // No snack bar over the picture.
  void clearMessages() {
    if (auto* area = app_.window().findChild<ui::MessageArea*>()) {
      while (!area->current().isEmpty()) area->dismiss();
    }
  }

  // Switches the theme and waits for the cross-fade to end, however long a busy machine takes.
  void switchTheme(ThemeMode mode) {
    app_.app().handleThemeModeChanged(mode);
    const QString fadeName = QStringLiteral("marlune-theme-fade");
    auto* fade = app_.window().findChild<QAbstractAnimation*>(fadeName);
    if (fade && fade->state() != QAbstractAnimation::Stopped) {
      QSignalSpy finished(fade, &QAbstractAnimation::finished);
      if (!finished.wait(kStepLimitMs)) fail(QStringLiteral("the theme fade did not end"));
    }
    // The old picture goes once the fade has ended.
    until(QStringLiteral("the theme fade to go"),
          [&] { return app_.window().findChild<QWidget*>(fadeName) == nullptr; });
    // Layouts and repaints the page has asked for, with or without a fade.
    QTest::qWait(kSettleMs);
  }

  // The page as it is now, light then dark, and back to light.
  void shoot(const QString& page) {
    clearMessages();
    for (const auto& [mode, name] :
         {std::pair{ThemeMode::light, "light"}, std::pair{ThemeMode::dark, "dark"}}) {
      switchTheme(mode);
      const QString path = QStringLiteral("%1/app-%2-%3.png").arg(out_, page, QLatin1String(name));
      if (!app_.window().grab().save(path)) fail(QStringLiteral("could not write ") + path);
      std::printf("saved %s\n", qPrintable(path));
    }
    switchTheme(ThemeMode::light);
  }

  void run() {
    const QString home = QString::fromLatin1(dev_backend::DevBackend::homeAddress());
    const QString city = QString::fromStdString(whole_app::guestRegion(backend_).city);

    // The dashboard with the catalog and the device's own address.
    QWidget* dashboard = shown(QStringLiteral("marlune-dashboard"));
    until(QStringLiteral("the location list"),
          [&] { return whole_app::locationRow(dashboard, city) != nullptr; });
    until(QStringLiteral("the public IP"), [&] { return statText("Public IP") == home; });
    shoot(QStringLiteral("dashboard"));

    // An engine that cannot start a tunnel gives the failure page, whose location link opens
    // the full-page location browser.
    app_.engine().failMethod(QStringLiteral("connect"), QStringLiteral("engine_unavailable"),
                             QStringLiteral("The VPN service is not running."));
    click(QStringLiteral("marlune-connect-toggle"));
    shown(QStringLiteral("marlune-connect-failure"));
    shoot(QStringLiteral("connect-failure"));
    app_.engine().setMethodBehavior(QStringLiteral("connect"), host::MethodBehavior::normal);
    auto* step = qobject_cast<QLabel*>(shown(QStringLiteral("marlune-connect-failure-step-2")));
    if (!step) fail(QStringLiteral("the location step is no label"));
    emit step->linkActivated(QStringLiteral("location"));
    QWidget* chooser = shown(QStringLiteral("marlune-server-select"));
    until(QStringLiteral("the chooser's rows"),
          [&] { return whole_app::locationRow(chooser, city) != nullptr; });
    shoot(QStringLiteral("locations"));
    click(whole_app::locationRow(chooser, city));

    // Connected to that location.
    click(QStringLiteral("marlune-connect-toggle"));
    until(QStringLiteral("PROTECTED"), [&] { return statusWord() == "PROTECTED"; });
    // The power icon turns back once connecting ends.
    QTest::qWait(kToggleTurnMs);
    const auto tunnels = backend_.tunnels();
    if (tunnels.size() != 1) fail(QStringLiteral("no tunnel at the backend"));
    const QString exit = QString::fromStdString(tunnels.at(0).at("exit_ip").get<std::string>());
    until(QStringLiteral("the VPN IP"), [&] { return statText("VPN IP") == exit; });
    shoot(QStringLiteral("dashboard-protected"));

    click(QStringLiteral("marlune-nav-speedtest"));
    shown(QStringLiteral("marlune-speedtest-page"));
    shoot(QStringLiteral("speedtest"));

    click(QStringLiteral("marlune-nav-settings"));
    shown(QStringLiteral("marlune-settings-sign-in"));
    shoot(QStringLiteral("settings-guest"));

    click(QStringLiteral("marlune-settings-sign-in"));
    shown(QStringLiteral("marlune-auth-panel"));
    shoot(QStringLiteral("signin"));

    click(QStringLiteral("marlune-auth-switch"));
    type(QStringLiteral("marlune-auth-name"), QStringLiteral("Ada Lovelace"));
    type(QStringLiteral("marlune-auth-email"), QStringLiteral("ada@example.com"));
    type(QStringLiteral("marlune-auth-password"), QStringLiteral("Correct-horse-9"));
    click(QStringLiteral("marlune-auth-terms"));
    click(QStringLiteral("marlune-auth-submit"));
    shown(QStringLiteral("marlune-settings-sign-out"));
    until(QStringLiteral("the panel to close"), [&] {
      QWidget* overlay =
          app_.window().findChild<QWidget*>(QStringLiteral("marlune-sign-in-overlay"));
      return !overlay || !overlay->isVisible();
    });
    // The account's access arrives with the catalog refreshed for it.
    until(QStringLiteral("the account's access"), [&] {
      for (auto* label : shown(QStringLiteral("marlune-settings-page"))->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text() == QLatin1String("Guest mode")) return false;
      }
      return true;
    });
    shoot(QStringLiteral("settings-signed-in"));

    click(QStringLiteral("marlune-nav-help"));
    shown(QStringLiteral("marlune-help-articles"));
    shoot(QStringLiteral("help"));

    click(QStringLiteral("marlune-help-article-first-connection"));
    shown(QStringLiteral("marlune-help-article-page"));
    shoot(QStringLiteral("article"));
    click(QStringLiteral("marlune-help-article-back"));

    click(QStringLiteral("marlune-help-report"));
    shown(QStringLiteral("marlune-issue-form"));
    shoot(QStringLiteral("report"));
  }

 private:
  [[noreturn]] static void fail(const QString& what) {
    throw std::runtime_error(what.toStdString());
  }

  whole_app::WholeApp& app_;
  dev_backend::DevBackend& backend_;
  QString out_;
};

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  // Never the user's keyring or folders.
  whole_app::isolateFromUser(dir.path());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qt(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  if (!QDir().mkpath(out)) {
    std::fprintf(stderr, "cannot create %s\n", qPrintable(out));
    return 1;
  }
  dev_backend::DevBackend backend{dev_backend::Options{}};
  backend.start();
  try {
    whole_app::WholeApp app(backend, dir.path() + "/app");
    if (!app.start()) throw std::runtime_error("the window did not show");
    QSize size = kWindowSize;
    if (argc > 2) {
      const QStringList wh = QString::fromLocal8Bit(argv[2]).split(QLatin1Char('x'));
      if (wh.size() == 2) size = QSize(wh[0].toInt(), wh[1].toInt());
    }
    app.window().resize(size);
    Tour(app, backend, out).run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "marlune-app-screens: %s\n", e.what());
    return 1;
  }
  return 0;
}
