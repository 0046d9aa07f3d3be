// Every screen of the home page driven with Tab alone: a round of Tab from the sidebar reaches
// every control the screen shows, and an open panel (the sign-in card, the protocol sheet, the
// settings dialogs) keeps focus inside it both ways round and closes on Escape.
#include <QApplication>
#include <QTest>

#include "app/ui/foundation/modal_overlay.h"
#include "app/ui/settings/settings_page_view.h"
#include "home_fixture.h"
#include "tab_rounds.h"

namespace {

// Two categories, one with articles; the help page shows its search, chips, cards and tiles.
constexpr const char* kKeyboardHelpDocument = R"({"categories":[
  {"id":"connection","title":"Connection","icon":"wifi"},
  {"id":"billing","title":"Billing","icon":"credit_card"}],
 "articles":[
  {"id":"fix-vpn","category_id":"connection","title":"VPN will not start","summary":"Try again."},
  {"id":"slow","category_id":"connection","title":"Slow speeds","summary":""}]})";

using namespace tab_rounds;

struct ScreenKeyboardTest : HomeFixture {
  QWidget* overlay() const {
    if (QWidget* signIn = home->signInOverlay()) return signIn;
    return home->findChild<ui::ModalOverlay*>();
  }
  // From the sidebar round the whole window: every control of the page shown is passed.
  void expectTabReachesThePage(const char* screen) {
    SCOPED_TRACE(screen);
    settle();
    QWidget* page = home->currentPage();
    ASSERT_NE(page, nullptr);
    const std::set<QWidget*> stops = tabStopsIn(page);
    ASSERT_FALSE(stops.empty());
    find(QStringLiteral("marlune-nav-dashboard"))->setFocus(Qt::TabFocusReason);
    const std::vector<QWidget*> passed = round();
    EXPECT_THAT(missed(stops, passed), Eq(""));
    const std::set<QWidget*> once(passed.begin(), passed.end());
    EXPECT_EQ(once.size(), passed.size()) << "a control is passed twice in one round";
  }
  // Focus is inside the open panel, Tab and Shift+Tab each pass every control of it without
  // leaving it, and Escape closes it with focus back on `opener`.
  void expectPanelHoldsFocusAndEscapeCloses(const char* panel, const QString& opener) {
    SCOPED_TRACE(panel);
    settle();
    QWidget* open = overlay();
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(open->isAncestorOf(QApplication::focusWidget()))
        << nameOf(QApplication::focusWidget()).toStdString();
    const std::set<QWidget*> stops = tabStopsIn(open);
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
      const std::vector<QWidget*> passed = round(key, 60);
      for (QWidget* w : passed) {
        EXPECT_TRUE(open->isAncestorOf(w))
            << "focus left the panel for " << nameOf(w).toStdString();
      }
      EXPECT_THAT(missed(stops, passed), Eq(""));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(overlay(), nullptr) << "Escape left the panel open";
    EXPECT_EQ(nameOf(QApplication::focusWidget()).toStdString(), opener.toStdString());
  }
};

TEST_F(ScreenKeyboardTest, TabReachesEveryControlOfEachScreen) {
  h.page.arrangeScreenState([](HomeState& s) {
    s.servers.servers = {importedServer(), backendServer({optionTag(kWireGuard3)})};
  });
  show();
  expectTabReachesThePage("dashboard");

  h.page.arrangeScreenState([](HomeState& s) { s.panels.serverPageOpen = true; });
  expectTabReachesThePage("locations");

  h.page.arrangeScreenState([](HomeState& s) {
    s.panels.serverPageOpen = false;
    s.panels.currentNav = AppNav::settings;
  });
  expectTabReachesThePage("settings as a guest");
  h.page.arrangeScreenState([](HomeState& s) { s.account.signedIn = true; });
  expectTabReachesThePage("settings signed in");

  h.page.arrangeScreenState([](HomeState& s) { s.panels.currentNav = AppNav::speedtest; });
  expectTabReachesThePage("speed test");

  h.http.on(QStringLiteral("https://a.test/help-center/mobile-help-center.en.json"),
            FakeReply::json(200, kKeyboardHelpDocument));
  h.page.arrangeScreenState([](HomeState& s) { s.panels.currentNav = AppNav::help; });
  settle();
  ASSERT_NE(find(QStringLiteral("marlune-help-category-connection")), nullptr) << "help loaded";
  expectTabReachesThePage("help");
}

TEST_F(ScreenKeyboardTest, EachPanelHoldsFocusAndEscapeClosesIt) {
  h.page.arrangeScreenState([](HomeState& s) {
    s.servers.servers = {backendServer({optionTag(kWireGuard3)})};
    s.servers.selectedProfileId = QStringLiteral("loc-fra");
  });
  show();
  settle();
  for (const AuthMode mode : {AuthMode::login, AuthMode::register_}) {
    find(QStringLiteral("marlune-nav-help"))->setFocus(Qt::TabFocusReason);
    h.page.openAuthPanel(mode);
    expectPanelHoldsFocusAndEscapeCloses(mode == AuthMode::login ? "sign in" : "register",
                                         QStringLiteral("marlune-nav-help"));
  }

  const QString protocolCard = QStringLiteral("marlune-stat-Protocol");
  QWidget* card = find(protocolCard);
  ASSERT_NE(card, nullptr);
  card->setFocus(Qt::TabFocusReason);
  // The card takes focus through the frame around it.
  const QString opener = nameOf(QApplication::focusWidget());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  expectPanelHoldsFocusAndEscapeCloses("protocol sheet", opener);
}

TEST_F(ScreenKeyboardTest, TheSettingsPanelsHoldFocusAndEscapeClosesThem) {
  h.page.arrangeScreenState([](HomeState& s) {
    s.panels.currentNav = AppNav::settings;
    s.account.signedIn = true;
  });
  show();
  settle();
  const auto openFrom = [&](const QString& button) {
    QWidget* w = find(button);
    ASSERT_NE(w, nullptr) << button.toStdString();
    w->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w, Qt::Key_Return);
    settle();
  };
  openFrom(QStringLiteral("marlune-settings-protocol"));
  expectPanelHoldsFocusAndEscapeCloses("protocol sheet",
                                       QStringLiteral("marlune-settings-protocol"));
  openFrom(QStringLiteral("marlune-settings-delete-account"));
  expectPanelHoldsFocusAndEscapeCloses("delete account",
                                       QStringLiteral("marlune-settings-delete-account"));

  for (int i = 0; i < ui::kHiddenResetUnlockTaps; ++i)
    click(QStringLiteral("marlune-settings-title"));
  settle();
  openFrom(QStringLiteral("marlune-settings-reset"));
  expectPanelHoldsFocusAndEscapeCloses("clear local data",
                                       QStringLiteral("marlune-settings-reset"));
}

}  // namespace
