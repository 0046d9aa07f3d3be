// One walk of every screen, page, panel, dialog and pushed page of the home page, on the desktop
// (Tab) and on a television (the arrows): each control passes the checks of screen_walk.h, Escape
// leaves what it opened, and after each action that rebuilds, disables or closes, focus is on a
// control of what the user is looking at.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include "app/ui/foundation/message_area.h"
#include "app/ui/foundation/modal_overlay.h"
#include "app/ui/foundation/page_stack.h"
#include "app/ui/settings/settings_page_view.h"
#include "home_fixture.h"
#include "screen_walk.h"
#include "server_fixtures.h"

namespace {

// The help centre document served in the walk: two categories and three articles. Only "fix-vpn"
// has blocks, a text block and a question, so its article page has content to walk; "slow" has an
// empty summary.
constexpr const char* kHelpDocument = R"({"categories":[
  {"id":"connection","title":"Connection","icon":"wifi"},
  {"id":"billing","title":"Billing","icon":"credit_card"}],
 "articles":[
  {"id":"fix-vpn","category_id":"connection","title":"VPN will not start","summary":"Try again.",
   "blocks":[{"type":"text","text":"Restart the app."},
             {"type":"faq","question":"Still stuck?","answer":"Write to us."}]},
  {"id":"slow","category_id":"connection","title":"Slow speeds","summary":""},
  {"id":"refund","category_id":"billing","title":"Refunds","summary":"Money back."}]})";

// open() registers kHelpDocument as the reply for this address before the page is built, so help
// has content when it is first visited.
const QString kHelpUrl = QStringLiteral("https://a.test/help-center/mobile-help-center.en.json");

// The home page in a window as the application frames it: a page stack over it for the pushed
// pages and the message area on the window.
struct ScreenWalk : HomeFixture, ::testing::WithParamInterface<bool> {
  // release() drops home's hold without deleting the page, so the page is deleted exactly once,
  // when window_ is reset.
  ~ScreenWalk() override {
    // The window owns the page: it goes with the window, before the controller is disposed.
    home.release();
    window_.reset();
  }
  // The test parameter: true runs every walk as the television variant, with arrow-key navigation.
  bool television() const { return GetParam(); }

  // Builds the window the way the application frames it, with the page's theme and badge callbacks
  // left as no-ops. The home page is the root of the page stack, and the message area sits on the
  // window; directional navigation is turned on only for television.
  void open() {
    h.http.on(kHelpUrl, FakeReply::json(200, kHelpDocument));
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    home = std::make_unique<ui::HomePage>(
        h.page, h.time, ThemeMode::light, [](ThemeMode) {}, television(),
        [](ConnectionStateType) {}, opener);
    stack_ = new ui::PageStack(home.get());
    layout->addWidget(stack_);
    new ui::MessageArea(window_.get(), h.time);
    ui::applyTheme(window_.get(), ui::Brightness::light, television());
    if (television()) ui::setDirectionalNavigation(window_.get(), true);
    window_->resize(1240, 800);
    window_->show();
    // The window is activated so that setFocus and the key clicks move the application's focus
    // widget.
    QApplication::setActiveWindow(window_.get());
    settle();
  }
  template <class T = QWidget>
  T* findShown(const QString& key) const {
    // Returns the first visible widget with the key, skipping any hidden widget that carries the
    // same object name.
    for (T* w : window_->findChildren<T*>(key)) {
      if (w->isVisible()) return w;
    }
    return nullptr;
  }
  // What the user looks at now: the open overlay, else the page on top of the content.
  QWidget* shownScope() const {
    // The order matters: the sign-in overlay first, then any modal overlay, then a pushed page
    // when the stack holds more than its root, and otherwise the home content.
    if (QWidget* signIn = home->signInOverlay()) return signIn;
    if (auto* overlay = window_->findChild<ui::ModalOverlay*>()) return overlay;
    if (stack_->depth() > 1) return stack_->currentWidget();
    return home->currentPage();
  }
  // Walks what is shown; collects the faults in `faults_`.
  void walk(const std::string& screen) {
    settle();
    QWidget* scope = shownScope();
    ASSERT_NE(scope, nullptr) << screen;
    // The walk starts at the scope's first Tab stop; a scope with none fails at once.
    QWidget* start = ui::firstTabStop(scope);
    ASSERT_NE(start, nullptr) << screen;
    const std::string name = screen + (television() ? " (television)" : "");
    // Faults are added as text instead of failing the test, so a single run reports every screen's
    // faults. Each test ends by expecting faults_ to be empty.
    faults_ += television() ? screen_walk::arrowWalk(scope, start, name)
                            : screen_walk::tabWalk(scope, start, name);
    // The walk's own focus moves leave the screen as it was.
    settle();
  }
  // Focus is on a control of what the user looks at.
  void expectFocusOnShown(const std::string& after) {
    settle();
    QWidget* f = QApplication::focusWidget();
    QWidget* scope = shownScope();
    // A fault is recorded when there is no focus, when focus lies outside what is shown, or when
    // it sits on a widget that cannot take focus.
    if (!f || !scope || !scope->isAncestorOf(f) || !ui::canTakeFocus(f)) {
      faults_ += "\n  after " + after + (television() ? " (television)" : "") +
                 ": focus on " + screen_walk::nameOf(f).toStdString();
    }
  }
  void escape() {
    QWidget* f = QApplication::focusWidget();
    ASSERT_NE(f, nullptr);
    // Escape goes to whatever has focus, as a user's key press would.
    QTest::keyClick(f, Qt::Key_Escape);
    QCoreApplication::processEvents();
    settle();
  }
  void activate(const QString& key) {
    QWidget* w = findShown(key);
    ASSERT_NE(w, nullptr) << key.toStdString();
    // Focusing with TabFocusReason and pressing Return activates the control the way the keyboard
    // does, not the way a mouse click does.
    w->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w, Qt::Key_Return);
    QCoreApplication::processEvents();
    settle();
  }
  void nav(AppNav to) {
    // Changes the page through the state directly, closing the chooser too, so the walk does not
    // depend on the sidebar.
    h.page.arrangeScreenState([to](HomeState& s) {
      s.panels.currentNav = to;
      s.panels.serverPageOpen = false;
    });
    settle();
  }

  std::unique_ptr<QWidget> window_;
  ui::PageStack* stack_ = nullptr;
  std::string faults_;
};

std::vector<VpnServer> catalog() {
  using namespace ui::testing;
  // Two locations, Germany with a category and the Netherlands with two exact servers, plus the
  // connectable backend server that the tests select as "loc-fra".
  std::vector<VpnServer> out = {
      location(QStringLiteral("de"), QStringLiteral("Germany"), QStringLiteral("de"),
               {category(QStringLiteral("p2p")), categoryName(QStringLiteral("P2P"))}),
      exactServer(QStringLiteral("de-1"), QStringLiteral("Berlin 1"), QStringLiteral("de")),
      location(QStringLiteral("nl"), QStringLiteral("Netherlands"), QStringLiteral("nl")),
      exactServer(QStringLiteral("nl-1"), QStringLiteral("Amsterdam 1"), QStringLiteral("nl")),
      exactServer(QStringLiteral("nl-2"), QStringLiteral("Amsterdam 2"), QStringLiteral("nl")),
  };
  out.push_back(connectableBackendServer());
  return out;
}

TEST_P(ScreenWalk, TheDashboardTheChooserAndTheFailurePage) {
  h.page.arrangeScreenState([](HomeState& s) {
    s.servers.servers = catalog();
    s.servers.selectedProfileId = QStringLiteral("loc-fra");
  });
  open();
  walk("dashboard");

  // Expanding the Netherlands pill adds its exact servers to the dashboard's list for the next
  // walk.
  activate(QStringLiteral("marlune-location-pill-nl"));
  walk("dashboard with a location expanded");

  h.page.arrangeScreenState([](HomeState& s) { s.panels.serverPageOpen = true; });
  walk("location chooser");
  escape();
  // Escape on the chooser closes it in the state, and focus must then land on a control of the
  // dashboard.
  EXPECT_FALSE(h.page.state().panels.serverPageOpen) << "Escape leaves the chooser";
  expectFocusOnShown("Escape on the chooser");

  arrangeFailure(ConnectFailure::attemptFailed(QStringLiteral("Handshake refused.")));
  walk("failure page");

  arrangeFailure(ConnectFailure::noNetwork());
  walk("failure page without network");
  // An empty faults_ means every walk and focus check in this test passed.
  EXPECT_THAT(faults_, Eq(""));
}

TEST_P(ScreenWalk, TheDashboardsProtocolSheet) {
  h.page.arrangeScreenState([](HomeState& s) {
    s.servers.servers = {connectableBackendServer()};
    s.servers.selectedProfileId = QStringLiteral("loc-fra");
  });
  open();
  QWidget* card = findShown(QStringLiteral("marlune-stat-Protocol"));
  ASSERT_NE(card, nullptr);
  // Focus and Space go to the card's parent widget rather than to the card itself.
  QWidget* opener = card->parentWidget();
  opener->setFocus(Qt::TabFocusReason);
  QTest::keyClick(opener, Qt::Key_Space);
  walk("protocol sheet");
  escape();
  EXPECT_EQ(window_->findChild<ui::ModalOverlay*>(), nullptr) << "Escape closes the sheet";
  expectFocusOnShown("Escape on the protocol sheet");
  EXPECT_THAT(faults_, Eq(""));
}

TEST_P(ScreenWalk, TheSignInPanelInEachModeAndARefusal) {
  open();
  for (const AuthMode mode : {AuthMode::login, AuthMode::register_}) {
    // Opened from a control of the page, where focus goes back to.
    ui::firstTabStop(home->currentPage())->setFocus(Qt::TabFocusReason);
    h.page.openAuthPanel(mode);
    walk(mode == AuthMode::login ? "sign in" : "register");
    escape();
    EXPECT_EQ(home->signInOverlay(), nullptr) << "Escape closes the panel";
    expectFocusOnShown("Escape on the sign-in panel");
  }
  // A refusal answered while the button was disabled.
  h.http.on(kBase + "/auth/login",
            FakeReply::json(401, R"({"message":"These credentials do not match."})"));
  h.page.openAuthPanel(AuthMode::login);
  settle();
  findShown<QLineEdit>(QStringLiteral("marlune-auth-email"))->setText(QStringLiteral("me@example.org"));
  auto* password = findShown<QLineEdit>(QStringLiteral("marlune-auth-password"));
  password->setText(QStringLiteral("wrong"));
  activate(QStringLiteral("marlune-auth-submit"));
  // Ten simulated seconds let the refused request complete before focus is checked.
  for (int i = 0; i < 10; ++i) h.time.advance(1s);
  settle();
  ASSERT_NE(home->signInOverlay(), nullptr);
  expectFocusOnShown("a refused sign-in");
  const QString on = screen_walk::nameOf(QApplication::focusWidget());
  // After the refusal, focus must be on a field or the submit button, where the user can correct
  // the input.
  EXPECT_TRUE(on == "marlune-auth-password" || on == "marlune-auth-email" ||
              on == "marlune-auth-submit")
      << "after a refusal focus is where the user corrects it, not on " << on.toStdString();
  EXPECT_THAT(faults_, Eq(""));
}

// Enter pressed again while the first sign-in is still on its way lands on no control that
// closes the panel or drops what was typed.
TEST_P(ScreenWalk, ASecondEnterWhileSigningInKeepsThePanel) {
  open();
  // The refusal is held back for 3 s, so the second Enter arrives while the first request is still
  // on its way.
  h.http.on(kBase + "/auth/login",
            FakeReply::json(401, R"({"message":"These credentials do not match."})").after(3s));
  h.page.openAuthPanel(AuthMode::login);
  settle();
  auto* email = findShown<QLineEdit>(QStringLiteral("marlune-auth-email"));
  email->setText(QStringLiteral("me@example.org"));
  findShown<QLineEdit>(QStringLiteral("marlune-auth-password"))->setText(QStringLiteral("wrong"));
  // The same check is run from the submit button and from the password field.
  for (const char* from : {"marlune-auth-submit", "marlune-auth-password"}) {
    QWidget* w = findShown(QString::fromLatin1(from));
    ASSERT_NE(w, nullptr) << from;
    w->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w, Qt::Key_Return);
    QCoreApplication::processEvents();
    // Whatever holds focus during the request receives the second Enter.
    QWidget* during = QApplication::focusWidget();
    ASSERT_NE(during, nullptr) << "no focus while signing in from " << from;
    QTest::keyClick(during, Qt::Key_Return);
    QCoreApplication::processEvents();
    ASSERT_NE(home->signInOverlay(), nullptr)
        << "a second Enter on " << screen_walk::nameOf(during).toStdString()
        << " closed the panel, sent from " << from;
    // Five simulated seconds pass the 3 s delay, so the refusal arrives; the panel and the typed
    // email must both remain.
    for (int i = 0; i < 5; ++i) h.time.advance(1s);
    settle();
    ASSERT_NE(home->signInOverlay(), nullptr);
    EXPECT_EQ(email->text(), QStringLiteral("me@example.org"));
    expectFocusOnShown(std::string("a second Enter sent from ") + from);
  }
  EXPECT_THAT(faults_, Eq(""));
}

TEST_P(ScreenWalk, TheSpeedTestAndTheSettingsWithTheirDialogs) {
  h.page.arrangeScreenState([](HomeState& s) {
    s.servers.servers = {connectableBackendServer()};
    s.servers.selectedProfileId = QStringLiteral("loc-fra");
  });
  open();
  nav(AppNav::speedtest);
  walk("speed test");
  nav(AppNav::settings);
  walk("settings as a guest");
  // A stored token plus signedIn in the state give the signed-in settings, with the delete-account
  // control.
  h.secure.preload(QStringLiteral("marlunevpn.secure.auth_token"), QStringLiteral("acct"));
  h.page.arrangeScreenState([](HomeState& s) { s.account.signedIn = true; });
  walk("settings signed in");

  activate(QStringLiteral("marlune-settings-protocol"));
  walk("settings protocol sheet");
  escape();
  expectFocusOnShown("Escape on the settings protocol sheet");

  // kHiddenResetUnlockTaps clicks on the settings title come before the reset control is
  // activated.
  for (int i = 0; i < ui::kHiddenResetUnlockTaps; ++i)
    click(QStringLiteral("marlune-settings-title"));
  settle();
  activate(QStringLiteral("marlune-settings-reset"));
  walk("clear local data dialog");
  escape();
  expectFocusOnShown("Escape on the clear-data dialog");

  activate(QStringLiteral("marlune-settings-delete-account"));
  walk("delete account dialog");
  escape();
  expectFocusOnShown("Escape on the delete-account dialog");

  // The account goes: the signed-in controls are replaced under the dialog.
  h.http.on(kBase + "/me", FakeReply::json(204, ""));
  activate(QStringLiteral("marlune-settings-delete-account"));
  auto* password = findShown<QLineEdit>(QStringLiteral("marlune-delete-password"));
  ASSERT_NE(password, nullptr);
  password->setText(QStringLiteral("pw"));
  // Return in the password field submits the dialog.
  QTest::keyClick(password, Qt::Key_Return);
  for (int i = 0; i < 10; ++i) h.time.advance(1s);
  settle();
  // The account is gone, and focus must still be on a control of what is now shown.
  ASSERT_FALSE(h.page.state().account.signedIn);
  expectFocusOnShown("an account deletion");
  EXPECT_THAT(faults_, Eq(""));
}

TEST_P(ScreenWalk, TheHelpPageAnArticleAndTheReportForm) {
  // The report endpoint accepts with 201 and an id.
  h.http.on(kBase + "/issue-reports", FakeReply::json(201, R"({"data":{"id":"r-1"}})"));
  open();
  nav(AppNav::help);
  // A visible category tile shows that the help document loaded before the walk.
  ASSERT_NE(findShown(QStringLiteral("marlune-help-category-connection")), nullptr) << "help loaded";
  walk("help");

  activate(QStringLiteral("marlune-help-article-fix-vpn"));
  walk("article");
  escape();
  expectFocusOnShown("Escape on an article");
  // Escape from an article must return focus to the tile that opened it.
  EXPECT_EQ(screen_walk::nameOf(QApplication::focusWidget()), "marlune-help-article-fix-vpn")
      << "focus goes back to the tile that opened the article";

  activate(QStringLiteral("marlune-help-article-fix-vpn"));
  activate(QStringLiteral("marlune-help-article-back"));
  expectFocusOnShown("Back on an article");

  activate(QStringLiteral("marlune-help-report"));
  walk("report form");
  escape();
  expectFocusOnShown("Escape on the report form");

  activate(QStringLiteral("marlune-help-report"));
  findShown<QLineEdit>(QStringLiteral("marlune-issue-email"))->setText(QStringLiteral("me@example.org"));
  findShown<QLineEdit>(QStringLiteral("marlune-issue-subject"))->setText(QStringLiteral("Drops"));
  findShown<QPlainTextEdit>(QStringLiteral("marlune-issue-description"))
      ->setPlainText(QStringLiteral("The tunnel drops every hour."));
  activate(QStringLiteral("marlune-issue-send"));
  for (int i = 0; i < 10; ++i) h.time.advance(1s);
  settle();
  // After sending, no pushed page remains, so the help content is what is shown again.
  ASSERT_EQ(shownScope(), home->currentPage()) << "the form closed after sending";
  expectFocusOnShown("a sent report");
  EXPECT_THAT(faults_, Eq(""));
}

// Runs each walk twice, with false and true, named "Desktop" and "Television" in the test names.
INSTANTIATE_TEST_SUITE_P(DesktopAndTelevision, ScreenWalk, ::testing::Bool(),
                         [](const auto& info) {
                           return std::string(info.param ? "Television" : "Desktop");
                         });

}  // namespace
