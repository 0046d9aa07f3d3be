// The application root: the theme mode it restores and stores, the device profile, the
// television shell and the window icon's badge.
#include "app/app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "app/device_profile.h"
#include "app/television_shell.h"
#include "app/theme_preference_store.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/window_icon.h"
#include "app/ui/foundation/message_area.h"
#include "app/ui/foundation/modal_overlay.h"
#include "app/ui/foundation/page_stack.h"
#include "app/ui/locations/server_browser.h"
#include "common/errors.h"
#include "platform/preferences_store.h"
#include "support/memory_stores.h"
#include "support/run_sync.h"

namespace {

TEST(ThemePreferenceStoreTest, RestoresOnlyTheExactTexts) {
  struct Case {
    const char* name;
    std::optional<Json> stored;
    ThemeMode expected;
  };
  const Case cases[] = {
      {"nothing stored", std::nullopt, ThemeMode::light},
      {"empty", Json(""), ThemeMode::light},
      {"capital Dark", Json("Dark"), ThemeMode::light},
      {"dark", Json("dark"), ThemeMode::dark},
      {"system", Json("system"), ThemeMode::system},
      {"light", Json("light"), ThemeMode::light},
      {"spaces around dark", Json(" dark "), ThemeMode::light},
      {"not a text", Json(1), ThemeMode::light},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPreferencesStore prefs;
    if (c.stored) prefs.preload(ThemePreferenceStore::kKey, *c.stored);
    EXPECT_EQ(runSync(ThemePreferenceStore(prefs).load()), c.expected);
  }
}

TEST(ThemePreferenceStoreTest, SavesTheModeAsItsText) {
  MemoryPreferencesStore prefs;
  const ThemePreferenceStore store(prefs);
  for (ThemeMode mode : {ThemeMode::system, ThemeMode::dark, ThemeMode::light}) {
    runSync(store.save(mode));
    EXPECT_EQ(prefs.getString(QStringLiteral("marlunevpn.theme_mode")), name(mode));
    EXPECT_EQ(runSync(store.load()), mode);
  }
}

TEST(DeviceProfileTest, TheDesktopIsNoTelevisionUnlessForced) {
  EXPECT_FALSE(runSync(DeviceProfile().isTelevision()));
  EXPECT_TRUE(runSync(DeviceProfile(true).isTelevision()));
}

// An app on its own settings folder, with the platform looking dark.
struct AppFixture {
  explicit AppFixture(QString folder, std::optional<bool> television = false)
      : app(MarluneVpnApp::Options{folder, television, ui::Brightness::dark}) {
    runSync(app.run());
  }
  MarluneVpnApp app;
};

TEST(MarluneVpnAppTest, AFirstStartIsLightAndTheTitleIsTheProductName) {
  QTemporaryDir dir;
  AppFixture f(dir.path());
  EXPECT_EQ(f.app.themeMode(), ThemeMode::light);
  EXPECT_EQ(f.app.brightness(), ui::Brightness::light);
  EXPECT_EQ(f.app.window().windowTitle(), "MarluneVPN");
  EXPECT_TRUE(f.app.window().isVisible());
  EXPECT_FALSE(f.app.isTelevision());
  EXPECT_EQ(f.app.window().palette().color(QPalette::Window), QColor(0xEAF3F8));
}

TEST(MarluneVpnAppTest, ThePreferencesStoresLinesReachTheStoreLogAlsoThoseOfItsFirstRead) {
  QTemporaryDir dir;
  // A folder where the preferences file should be: it cannot be read, even as root.
  const QString file = dir.path() + QStringLiteral("/preferences.json");
  ASSERT_TRUE(QDir().mkpath(file));
  MarluneVpnApp app(MarluneVpnApp::Options{dir.path(), false, ui::Brightness::light});
  QStringList lines;
  app.setStoreLog([&](const QString& level, const QString& message) {
    lines.append(level + QStringLiteral(": ") + message);
  });
  ASSERT_EQ(lines.size(), 1);
  EXPECT_THAT(
      lines.front().toStdString(),
      ::testing::AllOf(::testing::StartsWith("error: "), ::testing::HasSubstr(file.toStdString()),
                       ::testing::HasSubstr("Is a directory")));
  // The store works on from memory, reported once.
  runSync(app.preferences().setBool(QStringLiteral("marlunevpn.flag"), true));
  EXPECT_EQ(app.preferences().getBool(QStringLiteral("marlunevpn.flag")), true);
  EXPECT_EQ(lines.size(), 1);
  // Later lines go straight there: a cached document that cannot be read, either.
  ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/marlunevpn.help_center.json")));
  EXPECT_EQ(runSync(app.preferences().document(QStringLiteral("marlunevpn.help_center"))),
            std::nullopt);
  EXPECT_EQ(lines.size(), 2);
}

TEST(MarluneVpnAppTest, ChoosingTheActiveModeWritesNothingAndANewOneIsStored) {
  QTemporaryDir dir;
  {
    AppFixture f(dir.path());
    f.app.handleThemeModeChanged(ThemeMode::light);
    EXPECT_FALSE(f.app.preferences().contains(ThemePreferenceStore::kKey));
    // "system" follows the platform, here dark.
    f.app.handleThemeModeChanged(ThemeMode::system);
    EXPECT_EQ(f.app.themeMode(), ThemeMode::system);
    EXPECT_EQ(f.app.brightness(), ui::Brightness::dark);
    EXPECT_EQ(f.app.window().palette().color(QPalette::Window), QColor(0x080C1E));
    EXPECT_EQ(f.app.preferences().getString(ThemePreferenceStore::kKey), "system");
    QCoreApplication::processEvents();  // the store writes once per event-loop turn
  }
  AppFixture again(dir.path());
  EXPECT_EQ(again.app.themeMode(), ThemeMode::system);
}

TEST(MarluneVpnAppTest, TheWindowIconFollowsTheBadgeState) {
  QTemporaryDir dir;
  AppFixture f(dir.path());
  const auto iconImage = [&] { return f.app.window().windowIcon().pixmap(32).toImage(); };
  EXPECT_EQ(iconImage(), ui::windowIconPixmap(ui::BadgeState::clear, 32).toImage());
  f.app.showBadgeState(QStringLiteral("connecting"));
  EXPECT_EQ(iconImage(), ui::windowIconPixmap(ui::BadgeState::connecting, 32).toImage());
  f.app.showBadgeState(QStringLiteral("busy"));
  EXPECT_EQ(iconImage(), ui::windowIconPixmap(ui::BadgeState::connecting, 32).toImage());
  f.app.showBadgeState(QStringLiteral("connected"));
  EXPECT_EQ(iconImage(), ui::windowIconPixmap(ui::BadgeState::connected, 32).toImage());
  EXPECT_NE(ui::windowIconPixmap(ui::BadgeState::connected, 32).toImage(),
            ui::windowIconPixmap(ui::BadgeState::clear, 32).toImage());
}

// A started app, light, whose home page is a plain widget.
struct PlainHomeApp {
  PlainHomeApp() {
    app.setHomeBuilder([this](ThemeMode, bool, QWidget* parent) {
      home = new QWidget(parent);
      return home.data();
    });
    runSync(app.run());
  }
  QTemporaryDir dir;
  MarluneVpnApp app{MarluneVpnApp::Options{dir.path(), false, ui::Brightness::light}};
  QPointer<QWidget> home;
};

// The help screen pushes its article and report pages on the window's stack and announces the
// sent report in the window's message area; without a stack its buttons did nothing.
TEST(MarluneVpnAppTest, PagesArePushedOverTheWholeHomePage) {
  PlainHomeApp f;
  QWidget* home = f.home;
  ASSERT_TRUE(home);
  ui::PageStack* stack = ui::PageStack::of(home);
  ASSERT_NE(stack, nullptr);

  QPointer<QWidget> article = new QWidget;
  stack->push(article);
  EXPECT_TRUE(article->isVisible());
  EXPECT_FALSE(home->isVisible());
  EXPECT_EQ(article->geometry(), stack->rect());
  EXPECT_NE(ui::MessageArea::of(article), nullptr);

  stack->pop();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(article);
  EXPECT_TRUE(home->isVisible());
}

// A fresh start: the page is built from the stored theme, and the dashboard's search field (a
// field with a style sheet of its own, which takes the application's font rather than its
// parent's) is set in the theme's face from the first frame, as high as after any theme change.
TEST(MarluneVpnAppTest, TheDashboardsSearchFieldHasTheThemesFaceAndHeightFromTheStart) {
  // As in a new process, the application font is the platform's until the theme sets its own.
  QApplication::setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  QTemporaryDir dir;
  MarluneVpnApp app(MarluneVpnApp::Options{dir.path(), false, ui::Brightness::light});
  QPointer<ui::ServerBrowser> browser;
  app.setHomeBuilder([&](ThemeMode, bool, QWidget* parent) {
    browser = new ui::ServerBrowser(
        {QStringLiteral("Locations"), {}, QStringLiteral("auto"), std::nullopt, true, true}, {},
        app.timers(), parent);
    return browser.data();
  });
  runSync(app.run());
  ASSERT_TRUE(browser);
  QLineEdit* search = browser->searchField();
  EXPECT_EQ(QFontInfo(search->font()).family(), ui::fontFamily());
  const int atLaunch = search->sizeHint().height();
  app.handleThemeModeChanged(ThemeMode::dark);
  app.handleThemeModeChanged(ThemeMode::light);
  EXPECT_EQ(QFontInfo(search->font()).family(), ui::fontFamily());
  EXPECT_EQ(search->sizeHint().height(), atLaunch);
}

// A message shown while a dialog covers the window (the settings page opens its dialogs on the
// window itself) is drawn above the dialog's scrim, whichever came first.
TEST(MarluneVpnAppTest, MessagesShowAboveADialogsScrim) {
  PlainHomeApp f;
  MarluneVpnApp& app = f.app;
  ui::MessageArea* area = ui::MessageArea::of(f.home);
  ASSERT_NE(area, nullptr);
  const auto onTop = [&] {
    QWidget* hit = app.window().childAt(area->mapTo(&app.window(), area->rect().center()));
    return hit == area || area->isAncestorOf(hit);
  };
  area->showMessage(QStringLiteral("Connected to Frankfurt."));
  auto* dialog = new QLabel(QStringLiteral("Delete account?"));
  dialog->setFixedSize(360, 200);
  auto* first = ui::ModalOverlay::open(&app.window(), dialog, {.dismissible = false});
  EXPECT_TRUE(onTop()) << "a dialog opened over a message";
  area->dismiss();
  area->showMessage(QStringLiteral("Local app data cleared. Fresh guest mode is starting."));
  EXPECT_TRUE(onTop()) << "a message shown over a dialog";
  first->close();
}

// Two buttons side by side under a shell.
struct ShellFixture {
  explicit ShellFixture(bool television) {
    auto* content = new QWidget;
    auto* layout = new QHBoxLayout(content);
    left = new QPushButton(QStringLiteral("Left"));
    right = new QPushButton(QStringLiteral("Right"));
    layout->addWidget(left);
    layout->addWidget(right);
    shell = new TelevisionShell(television, content);
    auto* outer = new QVBoxLayout(&window);
    outer->addWidget(shell);
    window.show();
    QApplication::setActiveWindow(&window);
    left->setFocus();
    QCoreApplication::processEvents();
  }
  QWidget window;
  QPushButton* left;
  QPushButton* right;
  TelevisionShell* shell;
};

TEST(TelevisionShellTest, ArrowKeysMoveFocusOnATelevision) {
  ShellFixture tv(true);
  EXPECT_TRUE(ui::isDirectionalNavigation(tv.left));
  QTest::keyClick(tv.left, Qt::Key_Right);
  EXPECT_TRUE(tv.right->hasFocus());
  QTest::keyClick(tv.right, Qt::Key_Left);
  EXPECT_TRUE(tv.left->hasFocus());
}

// Keeps every key it is sent.
class KeyRecorder : public QWidget {
 public:
  KeyRecorder() { setFocusPolicy(Qt::StrongFocus); }
  QList<int> keys;

 protected:
  void keyPressEvent(QKeyEvent* event) override { keys << event->key(); }
};

TEST(TelevisionShellTest, OnlyATelevisionTakesTheArrowKeys) {
  for (bool television : {false, true}) {
    SCOPED_TRACE(television);
    QWidget window;
    auto* recorder = new KeyRecorder;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new TelevisionShell(television, recorder));
    window.show();
    QApplication::setActiveWindow(&window);
    recorder->setFocus();
    QTest::keyClick(recorder, Qt::Key_Down);
    QTest::keyClick(recorder, Qt::Key_A);
    const QList<int> expected =
        television ? QList<int>{Qt::Key_A} : QList<int>{Qt::Key_Down, Qt::Key_A};
    EXPECT_EQ(recorder->keys, expected);
  }
}

TEST(TelevisionShellTest, NoContentGivesAnEmptyBox) {
  TelevisionShell shell(false, nullptr);
  ASSERT_NE(shell.child(), nullptr);
  EXPECT_TRUE(shell.child()->children().isEmpty());
}

}  // namespace
