// What a keyboard, remote or screen-reader user meets on single controls: the selected location
// row is checked, link steps follow Enter, Space and Select, Escape leaves the chooser, Tab into
// a scrolled page shows the control it reaches, outlined buttons read in the dark, and the
// "Connected through" line leaves the dashboard's arrangement to the window size.
#include <QAccessible>
#include <cmath>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>

#include "app/ui/dashboard/connect_failure_page.h"
#include "app/ui/dashboard/dashboard_page.h"
#include "app/ui/locations/server_select_page.h"
#include "home_fixture.h"
#include "screen_walk.h"

namespace {

// The home page as a keyboard or screen-reader user meets it.
struct KeyboardMends : HomeFixture {};

VpnServer named(const QString& id) {
  return VpnServer(VpnProfile(id, id, VpnProtocol::wireGuard, QStringLiteral("Germany"), id,
                              QStringLiteral("DE"), wireGuardConfig(), {}, false, {}),
                   std::nullopt, ServerHealthStatus::ready);
}

bool checkedForAssistiveTechnology(QWidget* w) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  return a && a->state().checkable && a->state().checked;
}

TEST_F(KeyboardMends, TheSelectedLocationRowOrAutoIsCheckedForAssistiveTechnology) {
  h.page.arrangeScreenState([](HomeState& s) {
    s.servers.servers = {named(QStringLiteral("a")), named(QStringLiteral("b"))};
    s.servers.selectedProfileId = QStringLiteral("b");
  });
  show();
  settle();
  const auto checked = [&](const char* key) {
    QWidget* w = find(QString::fromLatin1(key));
    EXPECT_NE(w, nullptr) << key;
    return w && checkedForAssistiveTechnology(w);
  };
  EXPECT_FALSE(checked("marlune-location-row-a"));
  EXPECT_TRUE(checked("marlune-location-row-b"));
  EXPECT_FALSE(checked("marlune-location-auto"));
  h.page.arrangeScreenState([](HomeState& s) { s.servers.selectedProfileId = QStringLiteral("auto"); });
  settle();
  EXPECT_FALSE(checked("marlune-location-row-b"));
  EXPECT_TRUE(checked("marlune-location-auto"));
  // A press selects through the controller; it does not flip the row by itself.
  auto* a = find<QAbstractButton>(QStringLiteral("marlune-location-row-a"));
  a->setFocus(Qt::TabFocusReason);
  QTest::keyClick(a, Qt::Key_Space);
  QCoreApplication::processEvents();
  settle();
  EXPECT_TRUE(checked("marlune-location-row-a"));
  EXPECT_FALSE(checked("marlune-location-auto"));
}

// Each key a keyboard or remote user presses on a link step follows it.
TEST_F(KeyboardMends, EnterSpaceAndSelectFollowTheFailurePagesLinks) {
  show();
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Select}) {
    SCOPED_TRACE(QKeySequence(key).toString().toStdString());
    h.page.arrangeScreenState([](HomeState& s) { s.panels.serverPageOpen = false; });
    arrangeFailure(ConnectFailure::attemptFailed(QStringLiteral("Handshake refused.")));
    settle();
    QWidget* link = find(QStringLiteral("marlune-connect-failure-step-2"));
    ASSERT_NE(link, nullptr);
    link->setFocus(Qt::TabFocusReason);
    QTest::keyClick(link, key);
    settle();
    EXPECT_TRUE(h.page.state().panels.serverPageOpen) << "the link opens the chooser";
  }
  // One Tab stop per link, reached and left by one Tab each: the next Tab leaves the step.
  arrangeFailure(ConnectFailure::attemptFailed(QStringLiteral("Handshake refused.")));
  h.page.arrangeScreenState([](HomeState& s) { s.panels.serverPageOpen = false; });
  settle();
  QWidget* step = find(QStringLiteral("marlune-connect-failure-step-2"));
  step->setFocus(Qt::TabFocusReason);
  QTest::keyClick(step, Qt::Key_Tab);
  EXPECT_EQ(screen_walk::nameOf(QApplication::focusWidget()), "marlune-connect-failure-step-3");
}

TEST_F(KeyboardMends, EscapeOnTheChooserDoesWhatItsBackArrowDoes) {
  show();
  h.page.arrangeScreenState([](HomeState& s) { s.panels.serverPageOpen = true; });
  settle();
  ASSERT_NE(qobject_cast<ui::ServerSelectPage*>(home->currentPage()), nullptr);
  QWidget* search = find(QStringLiteral("marlune-locations-search"));
  search->setFocus(Qt::TabFocusReason);
  QTest::keyClick(search, Qt::Key_Escape);
  QCoreApplication::processEvents();
  settle();
  EXPECT_FALSE(h.page.state().panels.serverPageOpen);
  QWidget* f = QApplication::focusWidget();
  EXPECT_TRUE(f && home->currentPage()->isAncestorOf(f)) << screen_walk::nameOf(f).toStdString();
}

// Scrolled to its end, a page reached by Tab from the sidebar shows the control Tab lands on.
TEST_F(KeyboardMends, TabIntoAScrolledPageShowsTheControlItReaches) {
  h.page.arrangeScreenState([](HomeState& s) { s.panels.currentNav = AppNav::settings; });
  show();
  settle();
  QScrollArea* page = nullptr;
  for (QWidget* w = home->currentPage(); w && !page; w = w->parentWidget())
    page = qobject_cast<QScrollArea*>(w);
  ASSERT_NE(page, nullptr);
  ASSERT_GT(page->verticalScrollBar()->maximum(), 0) << "the settings page scrolls";
  page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
  QWidget* nav = find(QStringLiteral("marlune-nav-help"));
  nav->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* f = QApplication::focusWidget();
    if (!f || !home->currentPage()->isAncestorOf(f)) continue;
    EXPECT_TRUE(screen_walk::inView(f)) << screen_walk::nameOf(f).toStdString() << " at y "
                                        << f->mapTo(page->viewport(), QPoint()).y();
    return;
  }
  FAIL() << "Tab did not reach the page";
}

double contrast(const QColor& a, const QColor& b) {
  const auto lum = [](const QColor& c) {
    const auto lin = [](double v) {
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
  };
  const double x = lum(a), y = lum(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// Outlined and text buttons on the surface read at 4.5:1 in both brightnesses.
TEST(ButtonLabelContrast, OutlinedAndTextButtonsReadOnTheSurface) {
  for (const auto brightness : {ui::Brightness::light, ui::Brightness::dark}) {
    for (const ui::ButtonVariant variant : {ui::ButtonVariant::outlined, ui::ButtonVariant::text}) {
      QWidget host;
      auto* button = new QPushButton(QStringLiteral("Open"), &host);
      ui::setButtonVariant(button, variant);
      ui::applyTheme(&host, brightness, false);
      button->ensurePolished();
      const QColor label = button->palette().color(QPalette::ButtonText);
      EXPECT_GE(contrast(label, ui::colors(brightness).surface), 4.5)
          << (brightness == ui::Brightness::dark ? "dark " : "light ") << label.name().toStdString();
    }
  }
}

// The failure page's link steps read at 4.5:1 on the surface in both brightnesses, also after
// the theme was switched under an open page (the links are fixed rich text carrying a colour).
TEST(ButtonLabelContrast, FailurePageLinksReadOnTheSurface) {
  using B = ui::Brightness;
  for (const auto& [first, then] : {std::pair{B::light, B::light}, std::pair{B::dark, B::dark},
                                   std::pair{B::light, B::dark}, std::pair{B::dark, B::light}}) {
    QWidget host;
    ui::applyTheme(&host, first, false);
    new ui::ConnectFailurePageView({ConnectFailure::attemptFailed(QString())}, {}, &host);
    if (then != first) ui::applyTheme(&host, then, false);
    for (const char* step : {"marlune-connect-failure-step-2", "marlune-connect-failure-step-3"}) {
      auto* label = host.findChild<QLabel*>(QString::fromLatin1(step));
      ASSERT_NE(label, nullptr) << step;
      const auto colour =
          QRegularExpression(QStringLiteral("color: (#[0-9a-fA-F]{6})")).match(label->text());
      ASSERT_TRUE(colour.hasMatch()) << label->text().toStdString();
      EXPECT_GE(contrast(QColor(colour.captured(1)), ui::colors(then).surface), 4.5)
          << step << (then == B::dark ? " dark " : " light ") << colour.captured(1).toStdString();
    }
  }
}

// At the window's first size the arrangement is the one its height gives, line or no line.
TEST_F(KeyboardMends, TheConnectedThroughLineLeavesTheArrangementToTheWindow) {
  show();
  const auto through = [&](bool on) {
    h.page.arrangeScreenState([&](HomeState& s) {
      s.connection.connectionState = on ? S::connected : S::disconnected;
      s.connection.tunnelLocation.reset();
      if (on) s.connection.tunnelLocation = {QString(), QStringLiteral("Amsterdam 3")};
    });
    for (int i = 0; i < 8; ++i) QApplication::processEvents();
  };
  auto* dashboard = home->findChild<ui::DashboardPageView*>();
  ASSERT_NE(dashboard, nullptr);
  through(false);
  const bool tight = dashboard->tight();
  through(true);
  EXPECT_EQ(dashboard->tight(), tight) << "the line changed the arrangement at 1240x800";
  EXPECT_LE(dashboard->layout()->minimumSize().height(), dashboard->height());
}

}  // namespace
