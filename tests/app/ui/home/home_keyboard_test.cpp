// The home page driven by the keyboard alone, as a new user would: the sign-in panel holds
// focus and Escape closes it, Enter works on every button, focus stays on the control pressed
// when its page is rebuilt, Tab follows the reading order, a page opened from the keyboard
// takes focus, and on a television the toggle takes focus and Down reaches every location.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QTest>

#include "app/ui/dashboard/connect_failure_page.h"
#include "app/ui/foundation/remote_focusable.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/locations/server_select_page.h"
#include "home_fixture.h"

namespace {

// The focused widget's name; a tappable card is named by the card it holds.
QString focusName() {
  QWidget* w = QApplication::focusWidget();
  if (!w) return QStringLiteral("<none>");
  // A tappable card is reported by its child's name, so a focused row compares equal to the row's
  // key.
  if (auto* card = qobject_cast<ui::RemoteFocusable*>(w)) return card->child()->objectName();
  return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                   : w->objectName();
}

// Sends the key to whatever has focus, as a real keypress would. The ASSERT in this void helper
// ends only press, not the test.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
  QWidget* target = QApplication::focusWidget();
  ASSERT_NE(target, nullptr);
  QTest::keyClick(target, key, modifiers);
}

// A ready WireGuard location in Germany with the fixture's configuration; only the id and the city
// vary.
VpnServer cityLocation(const QString& id, const QString& city) {
  return VpnServer(VpnProfile(id, city, VpnProtocol::wireGuard, QStringLiteral("Germany"), city,
                              QStringLiteral("DE"), wireGuardConfig(), {}, false, {}),
                   std::nullopt, ServerHealthStatus::ready);
}

struct KeyboardFixture : HomeFixture {
  // Row taps are handled from the event loop, after the key that made them.
  void run() {
    QCoreApplication::processEvents();
    settle();
  }
  // TabFocusReason imitates arriving by Tab. The ASSERT fails if the widget cannot take focus or
  // focus lands elsewhere.
  void focus(const QString& key) {
    QWidget* w = find(key);
    ASSERT_NE(w, nullptr) << key.toStdString();
    w->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focusName(), key);
  }
  // Ids are padded to two digits: i = 5 gives "loc-05" and "City 5". The first location is
  // selected.
  void arrangeLocations(int count) {
    std::vector<VpnServer> servers;
    for (int i = 0; i < count; ++i) {
      servers.push_back(cityLocation(QStringLiteral("loc-%1").arg(i, 2, 10, QChar(u'0')),
                                 QStringLiteral("City %1").arg(i)));
    }
    h.page.arrangeScreenState([&](HomeState& s) {
      s.servers.servers = servers;
      s.servers.selectedProfileId = QStringLiteral("loc-00");
    });
  }
};

TEST_F(KeyboardFixture, TheSignInPanelHoldsFocusOnTheDesktopAndGivesItBack) {
  show();
  focus(QStringLiteral("marlune-nav-settings"));
  h.page.openAuthPanel(AuthMode::login);
  QWidget* card = find(QStringLiteral("marlune-sign-in-card"));
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(focusName(), "marlune-auth-email") << "typed text goes to the first field";
  // Twenty-five Tabs forward and then 25 back with Shift must all stay inside the card, so focus
  // is held there in both directions.
  for (const auto modifiers : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
    for (int i = 0; i < 25; ++i) {
      press(Qt::Key_Tab, modifiers);
      ASSERT_TRUE(card->isAncestorOf(QApplication::focusWidget()))
          << "press " << i << " reached " << focusName().toStdString();
    }
  }
  // Focus a program puts behind the scrim comes back, so Space there operates nothing.
  find(QStringLiteral("marlune-nav-help"))->setFocus(Qt::OtherFocusReason);
  // Focus put on a sidebar item behind the panel is pulled back into the card, so the Space that
  // follows leaves the page on the dashboard.
  EXPECT_TRUE(card->isAncestorOf(QApplication::focusWidget())) << focusName().toStdString();
  press(Qt::Key_Space);
  EXPECT_THAT(h.page.state().panels.currentNav, Eq(AppNav::dashboard));

  // settle runs the deferred deletes, so the overlay is gone before the checks.
  click(QStringLiteral("marlune-auth-close"));
  settle();
  EXPECT_EQ(home->signInOverlay(), nullptr);
  EXPECT_EQ(focusName(), "marlune-nav-settings") << "focus returns where it was";
}

TEST_F(KeyboardFixture, EscapeDoesWhatTheSignInPanelsCloseButtonDoes) {
  show();
  // In register mode the first field is the name, not the email.
  h.page.openAuthPanel(AuthMode::register_);
  ASSERT_NE(home->signInOverlay(), nullptr);
  EXPECT_EQ(focusName(), "marlune-auth-name") << "the register mode's first field";
  press(Qt::Key_Escape);
  settle();
  EXPECT_EQ(home->signInOverlay(), nullptr);
  EXPECT_TRUE(h.page.state().panels.authPanelHidden);
}

// Enter, Return and a remote's Select press the focused button as Space does.
TEST_F(KeyboardFixture, EnterReturnAndSelectActivateEveryButton) {
  const std::pair<Qt::Key, const char*> keys[] = {
      {Qt::Key_Return, "Return"}, {Qt::Key_Enter, "Enter"}, {Qt::Key_Select, "Select"}};
  // Each key gets a freshly shown page on the dashboard, since home is reset at the end of each
  // round.
  for (const auto& [key, keyName] : keys) {
    SCOPED_TRACE(keyName);
    h.page.arrangeScreenState([](HomeState& s) { s.panels.currentNav = AppNav::dashboard; });
    show();
    focus(QStringLiteral("marlune-nav-speedtest"));
    press(key);
    EXPECT_THAT(h.page.state().panels.currentNav, Eq(AppNav::speedtest)) << "sidebar item";

    // Back to the dashboard, where the pending failure is shown once settle lets the page rebuild.
    focus(QStringLiteral("marlune-nav-dashboard"));
    press(key);
    arrangeFailure(ConnectFailure::noNetwork());
    settle();
    focus(QStringLiteral("marlune-connect-failure-cancel"));
    press(key);
    settle();
    EXPECT_FALSE(h.page.state().connection.pendingConnectFailure.has_value()) << "Cancel";

    // loc-00 starts selected, so only the key press on loc-01's row can make loc-01 the selection.
    arrangeLocations(2);
    settle();
    focus(QStringLiteral("marlune-location-row-loc-01"));
    press(key);
    run();
    EXPECT_THAT(h.page.state().servers.selectedProfileId, Eq("loc-01")) << "location row";
    // Destroys the page and runs deferred deletes, so the next key starts from a new one.
    home.reset();
    settle();
  }
}

// Space selects loc-05 and the page is rebuilt. Focus must land on the new row with the same name,
// and Tab must then reach loc-06, showing the order survived.
TEST_F(KeyboardFixture, SpaceOnALocationRowKeepsFocusOnThatRow) {
  arrangeLocations(12);
  show();
  settle();
  focus(QStringLiteral("marlune-location-row-loc-05"));
  press(Qt::Key_Space);
  run();
  ASSERT_THAT(h.page.state().servers.selectedProfileId, Eq("loc-05"));
  EXPECT_EQ(focusName(), "marlune-location-row-loc-05") << "its replacement, after the rebuild";
  press(Qt::Key_Tab);
  EXPECT_EQ(focusName(), "marlune-location-row-loc-06");
}

// Space on the settings item opens that page. The switch is then flipped twice by Space, and focus
// and the settings page must stay put across both rebuilds.
TEST_F(KeyboardFixture, ASettingsSwitchFlippedByKeyKeepsFocusAcrossTheRebuild) {
  show();
  focus(QStringLiteral("marlune-nav-settings"));
  press(Qt::Key_Space);
  settle();
  const QString key = QStringLiteral("marlune-settings-kill-switch-switch");
  focus(key);
  const bool before = h.page.state().preferences.killSwitch();
  press(Qt::Key_Space);
  settle();
  EXPECT_EQ(h.page.state().preferences.killSwitch(), !before);
  EXPECT_EQ(focusName(), key);
  press(Qt::Key_Space);
  settle();
  EXPECT_EQ(h.page.state().preferences.killSwitch(), before) << "the next Space flips it back";
  EXPECT_THAT(h.page.state().panels.currentNav, Eq(AppNav::settings));
}

TEST_F(KeyboardFixture, TabFollowsTheDashboardsReadingOrderWithoutInvisibleStops) {
  arrangeLocations(3);
  show();
  settle();
  focus(QStringLiteral("marlune-nav-help"));
  std::vector<QString> order;
  // Ten Tabs from the help item; the list below must match exactly, so any hidden or extra stop in
  // between fails it.
  for (int i = 0; i < 10; ++i) {
    press(Qt::Key_Tab);
    order.push_back(focusName());
  }
  EXPECT_THAT(order, ::testing::ElementsAre(
                         "marlune-connect-toggle", "marlune-active-server", "marlune-stat-Protocol",
                         "marlune-stat-DNS protection", "marlune-kill-switch-switch",
                         "marlune-locations-search", "marlune-location-auto",
                         "marlune-location-row-loc-00", "marlune-location-row-loc-01",
                         "marlune-location-row-loc-02"));
}

TEST_F(KeyboardFixture, APageOpenedFromTheKeyboardTakesFocusOnItsFirstControl) {
  show();
  arrangeFailure(ConnectFailure::attemptFailed(QStringLiteral("Handshake refused.")));
  settle();
  auto* link = find<QLabel>(QStringLiteral("marlune-connect-failure-step-2"));
  // Focus goes to the link first with Tab's reason, as a keyboard user would have it, before the
  // link fires with "location".
  link->setFocus(Qt::TabFocusReason);
  emit link->linkActivated(QStringLiteral("location"));
  settle();
  ASSERT_NE(qobject_cast<ui::ServerSelectPage*>(home->currentPage()), nullptr);
  EXPECT_EQ(focusName(), "marlune-server-select-back");
}

TEST_F(KeyboardFixture, SidebarItemsAreCheckedButtonsThatAssistiveTechnologyReads) {
  show();
  // Checks that the button is checkable for both the widget and the accessibility interface, and
  // that both agree on whether it is checked.
  const auto checked = [&](const char* nav) {
    auto* button = find<QAbstractButton>(QStringLiteral("marlune-nav-") + QLatin1String(nav));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
    EXPECT_TRUE(button->isCheckable() && a && a->state().checkable) << nav;
    EXPECT_EQ(a && a->state().checked, button->isChecked()) << nav;
    return button->isChecked();
  };
  EXPECT_TRUE(checked("dashboard"));
  EXPECT_FALSE(checked("settings"));
  click(QStringLiteral("marlune-nav-settings"));
  EXPECT_FALSE(checked("dashboard"));
  EXPECT_TRUE(checked("settings"));
  // A click does not flip the state by itself: it follows the page shown.
  click(QStringLiteral("marlune-nav-settings"));
  EXPECT_TRUE(checked("settings"));
}

TEST_F(KeyboardFixture, OnATelevisionTheToggleTakesFocusAndDownReachesEveryLocation) {
  arrangeLocations(40);
  show(true);
  settle();
  EXPECT_EQ(focusName(), "marlune-connect-toggle") << "autofocus in directional mode";

  focus(QStringLiteral("marlune-location-row-loc-00"));
  // Walks every ancestor; the row must lie wholly inside the viewport of each scroll area it is
  // nested in.
  const auto inView = [](QWidget* row) {
    for (QWidget* w = row->parentWidget(); w; w = w->parentWidget()) {
      auto* area = qobject_cast<QScrollArea*>(w);
      if (!area) continue;
      const QRect shown(row->mapTo(area->viewport(), QPoint()), row->size());
      if (!area->viewport()->rect().contains(shown)) return false;
    }
    return true;
  };
  // Thirty-nine Down moves go from loc-00 to loc-39. Each must land on the next row and scroll it
  // fully into view.
  for (int i = 1; i < 40; ++i) {
    // What the television shell does with the remote's Down.
    ui::moveFocusInDirection(home.get(), Qt::Key_Down);
    QApplication::processEvents();
    // Pads i to two digits to match the row keys, so i = 7 gives "loc-07".
    const QString expected = QStringLiteral("marlune-location-row-loc-%1").arg(i, 2, 10, QChar(u'0'));
    ASSERT_EQ(focusName(), expected);
    EXPECT_TRUE(inView(QApplication::focusWidget())) << expected.toStdString();
  }
}

}  // namespace
