// The home page over the real controller with the simulated engine and a scripted backend: the
// content key and the page it shows, navigation from the sidebar and the failure page, the
// sign-in overlay, the badge sent once per state, the protocol card's sheet and the gate's
// dialog, and a connect from the toggle to "PROTECTED".
#include "app/ui/home/home_layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/home/controller_harness.h"
#include "app/ui/dashboard/connect_failure_page.h"
#include "app/ui/dashboard/dashboard_page.h"
#include "app/ui/foundation/animated_switch.h"
#include "app/ui/foundation/elided_label.h"
#include "app/ui/foundation/protocol_choice_tile.h"
#include "app/ui/foundation/modal_overlay.h"
#include "app/ui/help/help_page_view.h"
#include "app/ui/locations/server_select_page.h"
#include "app/ui/settings/security_setting_row.h"
#include "app/ui/settings/settings_page_view.h"
#include "home_fixture.h"

namespace {

using namespace controller_harness;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::Eq;
using S = ConnectionStateType;

// Checks the pure rules with no widget built: the content key made from the panels, which pages
// scroll on the desktop and on a television, the public IP text, and how a theme mode resolves to
// dark.
TEST(HomeLayoutRulesTest, ContentKeyScrollAndIpText) {
  HomeState::Panels panels;
  // A default Panels is on the dashboard page. The second argument of contentScrolls is the
  // television flag: on the desktop the dashboard does not scroll, because its location list
  // scrolls instead.
  EXPECT_THAT(ui::contentKey(panels), Eq("desktop-content-AppNav.dashboard-page"));
  EXPECT_FALSE(ui::contentScrolls(panels, false));
  EXPECT_TRUE(ui::contentScrolls(panels, true)) << "every page scrolls on a television";
  // Opening the chooser leaves currentNav on the dashboard but changes the key's tail to
  // "dashboard-servers", and unlike the dashboard the chooser scrolls.
  panels.serverPageOpen = true;
  EXPECT_THAT(ui::contentKey(panels), Eq("desktop-content-AppNav.dashboard-servers"));
  EXPECT_TRUE(ui::contentScrolls(panels, false));
  panels.serverPageOpen = false;
  // The speed test is the other page that does not scroll on the desktop; the loop below confirms
  // that settings and help do.
  panels.currentNav = AppNav::speedtest;
  EXPECT_FALSE(ui::contentScrolls(panels, false));
  for (AppNav nav : {AppNav::settings, AppNav::help}) {
    panels.currentNav = nav;
    EXPECT_TRUE(ui::contentScrolls(panels, false));
  }

  HomeState::Connection c;
  // The IP text is decided in three steps: with no IP and no lookup it is a dash; a running lookup
  // gives "Checking..."; once publicIp is set, the address wins even though publicIpLookupRunning
  // is still true here.
  EXPECT_THAT(ui::ipText(c), Eq("—"));
  c.publicIpLookupRunning = true;
  EXPECT_THAT(ui::ipText(c), Eq("Checking..."));
  c.publicIp = QStringLiteral("198.51.100.4");
  EXPECT_THAT(ui::ipText(c), Eq("198.51.100.4"));

  // An explicit light or dark mode overrides the platform brightness, while ThemeMode::system
  // follows it.
  EXPECT_TRUE(ui::resolveIsDark(ThemeMode::dark, ui::Brightness::light));
  EXPECT_FALSE(ui::resolveIsDark(ThemeMode::light, ui::Brightness::dark));
  EXPECT_TRUE(ui::resolveIsDark(ThemeMode::system, ui::Brightness::dark));
}

// Walks the sidebar. It checks that each entry exists and changes the content key and the page
// view, and that the DNS stat card leads to settings.
TEST_F(HomeFixture, SidebarKeysAndPagesPerNavigation) {
  show();
  EXPECT_THAT(home->contentKey(), Eq("desktop-content-AppNav.dashboard-page"));
  EXPECT_NE(qobject_cast<ui::DashboardPageView*>(home->currentPage()), nullptr);
  // Each sidebar entry's object name is "marlune-nav-" followed by the lowercase nav name. The
  // streamed name identifies which entry is missing.
  for (const char* nav : {"dashboard", "speedtest", "settings", "help"}) {
    EXPECT_NE(find(QStringLiteral("marlune-nav-") + QLatin1String(nav)), nullptr) << nav;
  }
  click(QStringLiteral("marlune-nav-settings"));
  EXPECT_THAT(home->contentKey(), Eq("desktop-content-AppNav.settings-page"));
  // The content widget carries the content key as its object name, so a lookup by the key finds
  // it.
  EXPECT_NE(find(QStringLiteral("desktop-content-AppNav.settings-page")), nullptr)
      << "the content key names the content";
  click(QStringLiteral("marlune-nav-dashboard"));
  EXPECT_NE(qobject_cast<ui::DashboardPageView*>(home->currentPage()), nullptr);
  // The DNS card opens the settings page.
  settle();
  click(QStringLiteral("marlune-stat-DNS protection"));
  // The result is read from the controller's state rather than from the widgets, since the card's
  // click goes through the controller.
  EXPECT_THAT(h.page.state().panels.currentNav, Eq(AppNav::settings));
}

// Checks that settings and help show their own page views, and that a kill-switch change made
// while settings is open reaches the row's toggle.
TEST_F(HomeFixture, SettingsAndHelpAreTheirScreensAndSettingsShowsWhatWasSaved) {
  show();
  click(QStringLiteral("marlune-nav-settings"));
  ASSERT_NE(qobject_cast<ui::SettingsPageView*>(home->currentPage()), nullptr);
  // The row is looked up again on every call, so a row rebuilt after the change is still the one
  // that gets read.
  const auto killSwitchShown = [&] {
    return find<ui::SecuritySettingRow>(QStringLiteral("marlune-settings-kill-switch"))
        ->toggle()
        ->isChecked();
  };
  // Flipping whatever value is shown first keeps the test independent of the stored default.
  const bool before = killSwitchShown();
  // A change made elsewhere reaches the open page through the preferences signal.
  h.page.setKillSwitch(!before);
  settle();
  EXPECT_EQ(killSwitchShown(), !before);
  click(QStringLiteral("marlune-nav-help"));
  EXPECT_NE(qobject_cast<ui::HelpPageView*>(home->currentPage()), nullptr);
}

// Covers the failure page. It checks the title and message, then follows step 2's "location" link
// to the chooser, uses Cancel to return without connecting, and follows step 3's "support" link to
// help.
TEST_F(HomeFixture, FailedConnectPageLinksAndTheChooser) {
  show();
  // With the dashboard shown, a pending failure replaces the dashboard with the failure view at
  // once; the ASSERT runs without a settle.
  arrangeFailure(ConnectFailure::attemptFailed(QStringLiteral("Handshake refused.")));
  ASSERT_NE(qobject_cast<ui::ConnectFailurePageView*>(home->currentPage()), nullptr);
  EXPECT_THAT(find<QLabel>(QStringLiteral("marlune-connect-failure-title"))->text(),
              Eq("Unable to connect"));
  EXPECT_THAT(find<QLabel>(QStringLiteral("marlune-connect-failure-message"))->text(),
              Eq("Handshake refused."));
  // The steps are rich-text labels. Emitting linkActivated with the link's href does what a click
  // on that link does.
  emit find<QLabel>(QStringLiteral("marlune-connect-failure-step-2"))
      ->linkActivated(QStringLiteral("location"));
  // Following the link both opens the chooser and clears pendingConnectFailure. A failure left
  // pending would be shown again on the dashboard, as the test further down shows.
  EXPECT_THAT(home->contentKey(), Eq("desktop-content-AppNav.dashboard-servers"));
  EXPECT_FALSE(h.page.state().connection.pendingConnectFailure.has_value());
  EXPECT_NE(qobject_cast<ui::ServerSelectPage*>(home->currentPage()), nullptr);
  settle();
  click(QStringLiteral("marlune-nav-dashboard"));
  EXPECT_THAT(home->contentKey(), Eq("desktop-content-AppNav.dashboard-page"));

  // A second failure kind, noNetwork. Settling builds its page before Cancel is clicked.
  arrangeFailure(ConnectFailure::noNetwork());
  settle();
  click(QStringLiteral("marlune-connect-failure-cancel"));
  EXPECT_NE(qobject_cast<ui::DashboardPageView*>(home->currentPage()), nullptr);
  // Cancel only dismisses the page: the connection state stays disconnected.
  EXPECT_THAT(h.page.state().connection.connectionState, Eq(S::disconnected))
      << "Cancel starts nothing";
  // A fresh failure is needed because Cancel dismissed the last one.
  arrangeFailure(ConnectFailure::attemptFailed(QStringLiteral("x")));
  emit find<QLabel>(QStringLiteral("marlune-connect-failure-step-3"))
      ->linkActivated(QStringLiteral("support"));
  EXPECT_THAT(h.page.state().panels.currentNav, Eq(AppNav::help));
}

// Both pages are anchored top-left in the content area: the chooser opened from the failure
// page's link starts where that page did.
TEST_F(HomeFixture, TheChooserStartsWhereTheFailurePageDid) {
  // Compares where the failure page starts with where the chooser's back button starts after the
  // "location" link is followed.
  show();
  arrangeFailure(ConnectFailure::attemptFailed(QStringLiteral("Handshake refused.")));
  settle();
  // mapTo with a default QPoint gives the page's top-left corner in home coordinates.
  const QPoint failure = home->currentPage()->mapTo(home.get(), QPoint());
  emit find<QLabel>(QStringLiteral("marlune-connect-failure-step-2"))
      ->linkActivated(QStringLiteral("location"));
  settle();
  ASSERT_NE(qobject_cast<ui::ServerSelectPage*>(home->currentPage()), nullptr);
  const QPoint back =
      find(QStringLiteral("marlune-server-select-back"))->mapTo(home.get(), QPoint());
  // Only the horizontal start has to match.
  EXPECT_EQ(back.x(), failure.x());
}

// Escape closes the protocol sheet as choosing nothing does: the preference stays.
TEST_F(HomeFixture, EscapeClosesTheProtocolSheet) {
  // A single server offering one protocol, selected as "loc-fra", so the dashboard has a Protocol
  // card whose sheet can open.
  h.page.arrangeScreenState([](HomeState& s) {
    s.servers.servers = {backendServer({optionTag(kWireGuard3)})};
    s.servers.selectedProfileId = QStringLiteral("loc-fra");
  });
  show();
  settle();
  click(QStringLiteral("marlune-stat-Protocol"));
  ASSERT_NE(home->findChild<ui::ModalOverlay*>(), nullptr);
  // The key goes to the window handle, so it reaches the overlay wherever focus is.
  QTest::keyClick(home->windowHandle(), Qt::Key_Escape);
  settle();
  EXPECT_EQ(home->findChild<ui::ModalOverlay*>(), nullptr);
  // No default protocol is stored after Escape, the same as before the sheet opened.
  EXPECT_FALSE(h.page.state().preferences.defaultProtocolKey().has_value());
}

// A failure that arrives while settings is open leaves settings on screen; the failure page
// appears only on return to the dashboard, with the noNetwork title.
TEST_F(HomeFixture, FailurePendingOnSettingsShowsOnlyOnTheDashboard) {
  show();
  click(QStringLiteral("marlune-nav-settings"));
  arrangeFailure(ConnectFailure::noNetwork());
  EXPECT_EQ(qobject_cast<ui::ConnectFailurePageView*>(home->currentPage()), nullptr);
  settle();
  click(QStringLiteral("marlune-nav-dashboard"));
  ASSERT_NE(qobject_cast<ui::ConnectFailurePageView*>(home->currentPage()), nullptr);
  EXPECT_THAT(find<QLabel>(QStringLiteral("marlune-connect-failure-title"))->text(),
              Eq("No internet connection"));
}

// Clicks on the dark layer around the sign-in card neither navigate nor close the panel; only the
// card's close button closes it.
TEST_F(HomeFixture, SignInOverlaySwallowsClicksOutsideItsCard) {
  show();
  h.page.openAuthPanel(AuthMode::register_);
  QWidget* overlay = home->signInOverlay();
  ASSERT_NE(overlay, nullptr);
  // The card stays at most 460 pixels wide even though the overlay covers the whole home page.
  EXPECT_LE(find(QStringLiteral("marlune-sign-in-card"))->width(), 460);
  // Where the Settings button is, under the dark layer.
  const QPoint settings =
      find(QStringLiteral("marlune-nav-settings"))->mapTo(home.get(), QPoint(20, 20));
  QTest::mouseClick(overlay, Qt::LeftButton, {}, overlay->mapFrom(home.get(), settings));
  // A second click near the overlay's corner, well outside the card, must not close it either.
  QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
  // None of the clicks reached the sidebar, and the panel is still open in register mode.
  EXPECT_THAT(h.page.state().panels.currentNav, Eq(AppNav::dashboard));
  EXPECT_NE(home->signInOverlay(), nullptr);
  EXPECT_THAT(h.page.state().panels.authPanelMode, Eq(AuthMode::register_));
  EXPECT_NE(find(QStringLiteral("marlune-auth-name")), nullptr) << "the register mode's field";
  click(QStringLiteral("marlune-auth-close"));
  settle();
  // After the close and a settle, signInOverlay returns null again.
  EXPECT_EQ(home->signInOverlay(), nullptr);
}

// badges collects the states the home page reports. Nothing is sent at show; a state is sent only
// after h.time.flush(), and a repeat of the same state is not sent.
TEST_F(HomeFixture, BadgeSentOncePerDisplayedStateAfterTheFrame) {
  show();
  EXPECT_TRUE(badges.empty()) << "not before the frame";
  h.time.flush();
  EXPECT_THAT(badges, ElementsAre(S::disconnected));
  // Two navigations rebuild the page twice in the same state. After the flush the list still holds
  // a single entry.
  h.page.selectNav(AppNav::settings);
  h.page.selectNav(AppNav::dashboard);
  h.time.flush();
  EXPECT_THAT(badges, ElementsAre(S::disconnected)) << "two refreshes in one state send one badge";
  // A real state change adds exactly one entry on the next flush.
  h.page.arrangeScreenState([](HomeState& s) { s.connection.connectionState = S::error; });
  h.time.flush();
  EXPECT_THAT(badges, ElementsAre(S::disconnected, S::error));
}

// The sheet lists Auto and then each protocol of the selected server. A blocked protocol stores
// nothing, shows its reason and closes the sheet; WireGuard stores "backend:3" and the card shows
// its name.
TEST_F(HomeFixture, ProtocolCardOpensTheSheetAndABlockedChoiceChangesNothing) {
  h.page.arrangeScreenState([](HomeState& s) {
    s.servers.servers = {backendServer({optionTag(kWireGuard3), optionTag(kBlocked7)})};
    s.servers.selectedProfileId = QStringLiteral("loc-fra");
  });
  show();
  settle();
  click(QStringLiteral("marlune-stat-Protocol"));
  auto* overlay = home->findChild<ui::ModalOverlay*>();
  ASSERT_NE(overlay, nullptr);
  std::vector<QString> rows;
  // The tile texts are collected in the order findChildren returns them, so the expected list also
  // fixes that order.
  for (auto* tile : overlay->findChildren<ui::ProtocolChoiceTile*>()) rows.push_back(tile->text());
  EXPECT_THAT(rows, ElementsAre("Auto", "WireGuard", "AmneziaWG"));
  click(QStringLiteral("marlune-protocol-AmneziaWG"));
  settle();
  EXPECT_FALSE(h.page.state().preferences.defaultProtocolKey().has_value());
  // Exactly one message is shown, carrying the blocked option's reason.
  EXPECT_THAT(h.messages,
              ElementsAre("This protocol is not available right now. Reason: maintenance"));
  EXPECT_EQ(home->findChild<ui::ModalOverlay*>(), nullptr) << "the sheet closed";

  // The sheet opens again after closing, and a choice can follow at once without a settle.
  click(QStringLiteral("marlune-stat-Protocol"));
  click(QStringLiteral("marlune-protocol-WireGuard"));
  settle();
  // The stored value is the option's key, not its display name.
  EXPECT_THAT(h.page.state().preferences.defaultProtocolKey(),
              Eq(std::optional<QString>("backend:3")));
  // The card's displayed value is the ElidedLabel named "marlune-stat-value" inside the card.
  auto* value = find(QStringLiteral("marlune-stat-Protocol"))
                    ->findChild<ui::ElidedLabel*>(QStringLiteral("marlune-stat-value"));
  EXPECT_THAT(value->text(), Eq("WireGuard"));
}

// A change of size reaches a nested layout one turn of the event loop per level.
void settleLayouts() {
  // Eight turns cover layouts nested up to eight levels deep; with fewer turns an inner layout
  // could still have its old size when the checks run.
  for (int i = 0; i < 8; ++i) QApplication::processEvents();
}

// From the smallest window up the dashboard is on screen whole: the toggle, the kill-switch row
// and the Locations header and search lie inside the window, the page itself does not scroll, and
// the location list is what scrolls. So too with the "Connected through" line under the strip,
// whether it comes with a resize or while the window keeps its size; hidden, it takes no room.
TEST_F(HomeFixture, DashboardFitsFromTheMinimumWindowAndOnlyTheListScrolls) {
  // Thirty ready locations, more than fit in the list at any size tested, so the list must scroll
  // even at 1440x900.
  std::vector<VpnServer> many;
  for (int i = 0; i < 30; ++i) {
    const QString id = QStringLiteral("imp-%1").arg(i);
    // Ids are "imp-0" to "imp-29", so the first row is found as "marlune-location-row-imp-0".
    many.emplace_back(VpnProfile(id, QStringLiteral("City %1").arg(i), VpnProtocol::wireGuard,
                                 QStringLiteral("Germany"), QStringLiteral("City %1").arg(i),
                                 QStringLiteral("DE"), wireGuardConfig(), {}, false, {}),
                      std::nullopt, ServerHealthStatus::ready);
  }
  h.page.arrangeScreenState([&](HomeState& s) {
    s.servers.servers = many;
    s.servers.selectedProfileId = QStringLiteral("imp-0");
  });
  // Connected through another location than the selection, or not connected at all.
  const auto throughAnother = [&](bool through) {
    // tunnelLocation is reset first, so the disconnected case carries no location. The connected
    // case names a location other than the selection, which is what shows the line.
    h.page.arrangeScreenState([&](HomeState& s) {
      s.connection.connectionState = through ? S::connected : S::disconnected;
      s.connection.tunnelLocation.reset();
      if (through) s.connection.tunnelLocation = {QString(), QStringLiteral("Amsterdam 3")};
    });
    settleLayouts();
  };
  show();
  const auto fits = [&](bool through) {
    // ASSERT_* inside a lambda returns only from the lambda, so a failed lookup ends this call of
    // fits, not the whole test.
    auto* dashboard = home->findChild<ui::DashboardPageView*>();
    ASSERT_NE(dashboard, nullptr);
    // Laid out whole in the height it has, not squeezed below what its parts need.
    EXPECT_LE(dashboard->layout()->minimumSize().height(), dashboard->height())
        << "tight " << dashboard->tight();
    std::vector<const char*> keys = {"marlune-connect-toggle", "marlune-kill-switch",
                                     "marlune-locations-title", "marlune-locations-search"};
    auto* note = find<ui::ElidedLabel>(QStringLiteral("marlune-dashboard-tunnel-location"));
    ASSERT_NE(note, nullptr);
    // The line is visible exactly when connected through another location. If it is not, the
    // checks below would test the wrong layout, hence ASSERT.
    ASSERT_EQ(note->isVisible(), through);
    if (through) {
      EXPECT_THAT(note->text(), Eq("Connected through Amsterdam 3"));
      keys.push_back("marlune-dashboard-tunnel-location");
    }
    for (const char* key : keys) {
      QWidget* w = find(QString::fromLatin1(key));
      ASSERT_NE(w, nullptr) << key;
      // Each control's rectangle in home coordinates must lie inside home->rect(); a control
      // pushed below the window's bottom edge fails here.
      const QRect shown(w->mapTo(home.get(), QPoint()), w->size());
      EXPECT_TRUE(home->rect().contains(shown))
          << key << " at y " << shown.y() << ".." << shown.bottom();
    }
    // The list is the scroll area that holds the rows.
    QScrollArea* list = nullptr;
    // Walks up the parents from the first location row to the nearest QScrollArea, which is taken
    // as the list.
    for (QWidget* w = find(QStringLiteral("marlune-location-row-imp-0")); w && !list;
         w = w->parentWidget()) {
      list = qobject_cast<QScrollArea*>(w);
    }
    ASSERT_NE(list, nullptr);
    // A scroll bar maximum above zero means the list really scrolls. Every other scroll area,
    // including the page's own, must have maximum zero.
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    for (QScrollArea* area : home->findChildren<QScrollArea*>()) {
      if (area == list) continue;
      EXPECT_EQ(area->verticalScrollBar()->maximum(), 0) << area->objectName().toStdString();
    }
  };
  const auto resizeTo = [&](QSize size) {
    home->resize(size);
    settleLayouts();
  };
  for (const bool through : {false, true}) {
    SCOPED_TRACE(through ? "connected through another location" : "disconnected");
    throughAnother(through);
    // Both the minimum window size and a large one, each checked with and without the line.
    for (const QSize size : {ui::kMinimumWindowSize, QSize(1440, 900)}) {
      SCOPED_TRACE(size.width());
      resizeTo(size);
      fits(through);
    }
  }
  // Down to the smallest window and back, the line coming and going at each height.
  std::vector<int> heights;
  // The heights step down by 11 from 900 (900, 889, 878, ...) and then up by 13 starting at the
  // minimum height. The two walks hit different heights, and the upward walk includes the minimum
  // itself.
  for (int y = 900; y >= ui::kMinimumWindowSize.height(); y -= 11) heights.push_back(y);
  for (int y = ui::kMinimumWindowSize.height(); y <= 900; y += 13) heights.push_back(y);
  for (const int y : heights) {
    SCOPED_TRACE(y);
    throughAnother(false);
    // The width is fixed at 1100, so only the height varies across the loop.
    resizeTo(QSize(1100, y));
    fits(false);
    // Geometries without the line, kept so they can be compared after the line has come and gone
    // at this same height.
    const QRect strip(find(QStringLiteral("marlune-active-server"))->geometry());
    const QRect hero(find(QStringLiteral("marlune-connection-hero"))->geometry());
    // The line appears and disappears without any resize, which is the case the comment above
    // calls "while the window keeps its size".
    throughAnother(true);
    fits(true);
    throughAnother(false);
    fits(false);
    // Hidden, the line leaves the hero as it was.
    EXPECT_EQ(find(QStringLiteral("marlune-active-server"))->geometry(), strip);
    EXPECT_EQ(find(QStringLiteral("marlune-connection-hero"))->geometry(), hero);
    // Stops at the first height that fails, so the log shows one height's faults instead of the
    // same faults for dozens of heights.
    if (::testing::Test::HasFailure()) break;
  }
}

// A full connect from the toggle: UNPROTECTED, then CONNECTING, then PROTECTED with the session
// ticker and VPN IP card, and then a disconnect back to UNPROTECTED with the Public IP card.
TEST_F(HomeFixture, ToggleConnectsToProtectedAndStops) {
  // The stored protocol "backend:3" is one this server offers, so no gate dialog appears, unlike
  // the "backend:9" case at the end of the file.
  arrangeConnectable(connectableBackendServer(), QStringLiteral("backend:3"));
  show();
  EXPECT_THAT(statusWord(), Eq("UNPROTECTED"));
  EXPECT_THAT(hint(), Eq("Tap to connect"));
  // The status word changes to CONNECTING on the click itself, before any simulated time passes.
  click(QStringLiteral("marlune-connect-toggle"));
  EXPECT_THAT(statusWord(), Eq("CONNECTING"));
  EXPECT_THAT(hint(), Eq("Connecting via WireGuard · tap to cancel"));
  // On failure the controller's log lines are printed, to show where the connect stopped.
  ASSERT_TRUE(runUntilStatus(QStringLiteral("PROTECTED")))
      << h.logLines().join(u'\n').toStdString();
  EXPECT_THAT(hint(), Eq("Connected via WireGuard"));
  // Three simulated seconds in, only the first six characters "00:00:" are compared, so the exact
  // second count does not matter.
  h.time.advance(3s);
  settle();
  auto* session = find(QStringLiteral("marlune-stat-Session time"))
                      ->findChild<ui::ElidedLabel*>(QStringLiteral("marlune-stat-value"));
  EXPECT_THAT(session->text().left(6), Eq("00:00:")) << "the ticker reaches the session card";
  EXPECT_NE(find(QStringLiteral("marlune-stat-VPN IP")), nullptr);

  click(QStringLiteral("marlune-connect-toggle"));
  ASSERT_TRUE(runUntilStatus(QStringLiteral("UNPROTECTED")));
  EXPECT_THAT(hint(), Eq("Tap to connect"));
  EXPECT_NE(find(QStringLiteral("marlune-stat-Public IP")), nullptr);
}

// An engine failure during connect becomes a pending failure, and the failure page shows its
// message.
TEST_F(HomeFixture, FailingConnectShowsUnableToConnectWithTheMessage) {
  arrangeConnectable(connectableBackendServer(), QStringLiteral("backend:3"));
  // The next connect attempt fails with this text, which must appear in the message shown.
  h.engine.failNextConnect(QStringLiteral("Handshake did not complete"));
  show();
  click(QStringLiteral("marlune-connect-toggle"));
  // Advances in 250 ms steps up to 240 times, which is 60 simulated seconds, and stops as soon as
  // a failure is pending.
  for (int i = 0; i < 240 && !h.page.state().connection.pendingConnectFailure; ++i) {
    h.time.advance(250ms);
  }
  const auto& failure = h.page.state().connection.pendingConnectFailure;
  ASSERT_TRUE(failure.has_value()) << h.logLines().join(u'\n').toStdString();
  ASSERT_NE(qobject_cast<ui::ConnectFailurePageView*>(home->currentPage()), nullptr);
  EXPECT_THAT(find<QLabel>(QStringLiteral("marlune-connect-failure-title"))->text(),
              Eq("Unable to connect"));
  ASSERT_TRUE(failure->message().has_value());
  // The page shows the failure's message exactly as stored, and the stored message contains the
  // engine's text.
  EXPECT_THAT(find<QLabel>(QStringLiteral("marlune-connect-failure-message"))->text(),
              Eq(*failure->message()));
  EXPECT_TRUE(failure->message()->contains(QStringLiteral("Handshake did not complete")))
      << failure->message()->toStdString();
}

// The stored protocol "backend:9" is not offered by the location, so the toggle opens the gate
// dialog instead of connecting. "Use Auto" has focus, a "Choose" button is offered too, and
// clicking "Use Auto" clears the preference and connects.
TEST_F(HomeFixture, GateDialogAnsweredUseAutoConnects) {
  // The stored protocol is not one this location offers.
  arrangeConnectable(connectableBackendServer(), QStringLiteral("backend:9"));
  show();
  click(QStringLiteral("marlune-connect-toggle"));
  auto* useAuto = home->findChild<QPushButton*>(QStringLiteral("marlune-protocol-dialog-use-auto"));
  ASSERT_NE(useAuto, nullptr);
  EXPECT_TRUE(useAuto->hasFocus());
  EXPECT_NE(home->findChild<QPushButton*>(QStringLiteral("marlune-protocol-dialog-choose")),
            nullptr);
  QTest::mouseClick(useAuto, Qt::LeftButton);
  // Choosing Auto clears the stored protocol before the connect proceeds.
  EXPECT_FALSE(h.page.state().preferences.defaultProtocolKey().has_value());
  ASSERT_TRUE(runUntilStatus(QStringLiteral("PROTECTED")))
      << h.logLines().join(u'\n').toStdString();
  // Connected through Auto, the hint names no protocol, unlike "Connected via WireGuard".
  EXPECT_THAT(hint(), Eq("Tap to disconnect")) << "Auto is not a named protocol";
}

}  // namespace
