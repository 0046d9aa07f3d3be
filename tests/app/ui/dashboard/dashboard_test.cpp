// The dashboard's rules (status word and hint, session text, the card labels, tones and grid)
// and its widgets: the toggle's pulse and turn, the card widths, the location strip and the
// callbacks the cards and the kill switch reach.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QTest>
#include <algorithm>
#include <map>

#include "app/api/control_plane/profile_tags.h"
#include "app/ui/dashboard/connection_toggle.h"
#include "app/ui/dashboard/connection_toggle_button.h"
#include "app/ui/dashboard/dashboard_page.h"
#include "app/ui/dashboard/dashboard_rules.h"
#include "app/ui/foundation/elided_label.h"
#include "app/ui/foundation/remote_focusable.h"
#include "app/ui/foundation/setting_toggle_row.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/home/sidebar.h"
#include "app/ui/home/sidebar_button.h"
#include "app/ui/locations/exact_server_toggle.h"
#include "app/ui/locations/server_tile.h"
#include "server_fixtures.h"
#include "support/virtual_time.h"

namespace {

using namespace ui;
using ::testing::ElementsAre;
using ::testing::Eq;
using S = ConnectionStateType;

// The cases show that the protocol is trimmed before use. Auto in any letter case, or a blank
// protocol, drops the "via" part. In the error state the protocol is ignored altogether, and
// verifying reads exactly as connecting.
TEST(DashboardRulesTest, StatusWordAndHintPerStateAndProtocol) {
  struct HintCase {
    S state;
    QString protocol;
    QString word;
    QString hint;
  };
  const HintCase cases[] = {
      {S::connected, "WireGuard", "PROTECTED", "Connected via WireGuard"},
      {S::connected, " WireGuard ", "PROTECTED", "Connected via WireGuard"},
      {S::connected, "Auto", "PROTECTED", "Tap to disconnect"},
      {S::connected, "aUTO", "PROTECTED", "Tap to disconnect"},
      {S::connected, "  ", "PROTECTED", "Tap to disconnect"},
      {S::connecting, "OpenVPN", "CONNECTING", "Connecting via OpenVPN · tap to cancel"},
      {S::verifying, "OpenVPN", "CONNECTING", "Connecting via OpenVPN · tap to cancel"},
      {S::verifying, "auto", "CONNECTING", "Tap to cancel"},
      {S::reconnecting, "VLESS", "RECONNECTING", "Reconnecting via VLESS · tap to cancel"},
      {S::reconnecting, "", "RECONNECTING", "Reconnecting · tap to cancel"},
      {S::error, "WireGuard", "ACTION NEEDED", "Resolve the last connection error"},
      {S::error, "", "ACTION NEEDED", "Resolve the last connection error"},
      {S::disconnected, "WireGuard", "UNPROTECTED", "Tap to connect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(name(c.state).toStdString() + " / " + c.protocol.toStdString());
    EXPECT_THAT(connectionStatusWord(c.state), Eq(c.word));
    EXPECT_THAT(connectionHint(c.state, c.protocol), Eq(c.hint));
  }
}

// Verifying takes the connecting face and its amber colour. The disconnected face depends on the
// second argument, and with false it has no rim at all.
TEST(DashboardRulesTest, VerifyingLooksLikeConnecting) {
  EXPECT_THAT(toggleFace(S::verifying, false).from, Eq(toggleFace(S::connecting, false).from));
  EXPECT_THAT(stateColor(S::verifying), Eq(QColor(0xF59E0B)));
  EXPECT_THAT(toggleFace(S::disconnected, true).from, Eq(QColor(0x1A2430)));
  EXPECT_FALSE(toggleFace(S::disconnected, false).rim.has_value());
}

// Hours are not limited to two digits: 360000 s is 100 hours. 3725 s is 1 h, 2 min and 5 s, hence
// 01:02:05.
TEST(DashboardRulesTest, DurationsAndSessionValues) {
  EXPECT_THAT(formatDuration(0), Eq("00:00:00"));
  EXPECT_THAT(formatDuration(59), Eq("00:00:59"));
  EXPECT_THAT(formatDuration(3600), Eq("01:00:00"));
  EXPECT_THAT(formatDuration(3725), Eq("01:02:05"));
  EXPECT_THAT(formatDuration(360000), Eq("100:00:00"));

  struct SessionCase {
    S state;
    int seconds;
    QString value;
  };
  // The session card shows a running time only while connected, and there a zero reads as < 1s
  // rather than 00:00:00. The starting states, reconnecting and the idle states each get a fixed
  // text.
  const SessionCase cases[] = {
      {S::connected, 0, "< 1s"},
      {S::connected, 59, "00:00:59"},
      {S::connecting, 12, "Starting…"},
      {S::verifying, 0, "Starting…"},
      {S::reconnecting, 40, "Reconnecting…"},
      {S::disconnected, 40, "—"},
      {S::error, 0, "—"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(name(c.state).toStdString());
    StatInputs in;
    in.state = c.state;
    in.elapsedSeconds = c.seconds;
    EXPECT_THAT(statItem(StatCard::time, in).value, Eq(c.value));
  }
}

TEST(DashboardRulesTest, IpCardLabelIconAndTonePerState) {
  struct IpCase {
    S state;
    QString label;
    QString icon;
    StatTone tone;
  };
  // The label is Public IP only when disconnected or after an error; every state in between reads
  // VPN IP. The value is the given IP text in every case, and the card is never tappable.
  const IpCase cases[] = {
      {S::disconnected, "Public IP", "public", StatTone::neutral},
      {S::connecting, "VPN IP", "shield_outline", StatTone::warning},
      {S::verifying, "VPN IP", "shield_outline", StatTone::warning},
      {S::connected, "VPN IP", "verified_user", StatTone::secure},
      {S::reconnecting, "VPN IP", "shield_outline", StatTone::warning},
      {S::error, "Public IP", "warning", StatTone::danger},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(name(c.state).toStdString());
    StatInputs in;
    in.state = c.state;
    in.ipText = QStringLiteral("203.0.113.9");
    const StatItem item = statItem(StatCard::ip, in);
    EXPECT_THAT(item.label, Eq(c.label));
    EXPECT_THAT(item.icon, Eq(c.icon));
    EXPECT_THAT(item.tone, Eq(c.tone));
    EXPECT_THAT(item.value, Eq("203.0.113.9"));
    EXPECT_FALSE(item.tappable);
  }
  // Neutral has no tone colours at all, so statToneColors returns an empty optional for it.
  EXPECT_THAT(statToneColors(StatTone::danger)->tone, Eq(QColor(0xDC2626)));
  EXPECT_FALSE(statToneColors(StatTone::neutral).has_value());
}

TEST(DashboardRulesTest, CardsInOrderOnlyProtocolAndDnsTappableOnlyDnsWithChips) {
  StatInputs in;
  in.protocolLabel = QStringLiteral("Auto");
  in.dnsLabel = QStringLiteral("Normal DNS");
  in.dnsFeatures = {{QStringLiteral("Ads"), true}, {QStringLiteral("Track"), false}};
  // statItems builds all four cards, in a fixed order, from one set of inputs.
  const auto items = statItems(in);
  std::vector<QString> labels;
  std::vector<bool> taps;
  for (const auto& item : items) {
    labels.push_back(item.label);
    taps.push_back(item.tappable);
  }
  EXPECT_THAT(labels, ElementsAre("Session time", "Public IP", "Protocol", "DNS protection"));
  EXPECT_THAT(taps, ElementsAre(false, false, true, true));
  // Chips appear only on the DNS card and are passed through as given; the protocol card has none.
  EXPECT_TRUE(items[2].chips.empty());
  EXPECT_THAT(items[3].chips, Eq(in.dnsFeatures));
  EXPECT_THAT(items[3].value, Eq("Normal DNS"));
}

TEST(DashboardRulesTest, WidthRules) {
  // 900 is the narrowest width that fits four cards in a row; anything below it, even 899.9, gives
  // two.
  EXPECT_THAT(statCardsPerRow(900), Eq(4));
  EXPECT_THAT(statCardsPerRow(899.9), Eq(2));
  struct LabelCase {
    QString label;
    qreal width;
    QString shown;
  };
  // Long labels shorten below a width of 190, and 189.9 still shortens. Labels short enough, such
  // as VPN IP and Protocol, stay whole even at 120.
  const LabelCase cases[] = {
      {"Session time", 189, "Session"}, {"Session time", 190, "Session time"},
      {"Public IP", 189, "IP"},         {"DNS protection", 189.9, "DNS"},
      {"VPN IP", 120, "VPN IP"},        {"Protocol", 120, "Protocol"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label.toStdString());
    EXPECT_THAT(statCardLabel(c.label, c.width), Eq(c.shown));
  }
}

// --- Widgets ---

VpnServer server(const QString& id, const QString& city) {
  // A single-protocol location in Germany with a latency of 24 and online health. The strip later
  // shows these as Germany · 24ms.
  return VpnServer(
      VpnProfile(id, city, VpnProtocol::wireGuard, QStringLiteral("Germany"), city,
                 QStringLiteral("DE"), QString(), {QString(profile_tags::kBackend)}, false, {}),
      24, ServerHealthStatus::online);
}

struct DashboardFixture : ::testing::Test {
  // Starting inputs: an automatic selection, with Frankfurt as the only server and the active one.
  DashboardPageView::Inputs inputs(S state) {
    DashboardPageView::Inputs in;
    in.connectionState = state;
    in.ipText = QStringLiteral("—");
    in.protocolLabel = QStringLiteral("WireGuard");
    in.dnsLabel = QStringLiteral("Normal DNS");
    in.dnsFeatures = {{QStringLiteral("Ads"), false}};
    in.servers = {server(QStringLiteral("de"), QStringLiteral("Frankfurt"))};
    in.activeServer = in.servers.front();
    in.isAuto = true;
    in.selectedProfileId = QStringLiteral("auto");
    return in;
  }
  // Builds a page inside the fixture's window, which owns it, and counts each callback. The window
  // is made active so that focus and focus reasons behave as in a real window.
  DashboardPageView* make(S state) {
    DashboardPageView::Callbacks callbacks;
    callbacks.onToggleConnection = [this] { ++toggles; };
    callbacks.onOpenProtocol = [this] { ++protocolTaps; };
    callbacks.onOpenSettings = [this] { ++settingsTaps; };
    callbacks.onKillSwitchChanged = [this](bool on) { killSwitch.push_back(on); };
    callbacks.onSelectServer = [this](const QString& id) { selected.push_back(id); };
    auto* page = new DashboardPageView(inputs(state), callbacks, time, &window);
    applyTheme(&window, Brightness::light, false);
    window.resize(1100, 760);
    page->resize(1100, 760);
    window.show();
    QApplication::setActiveWindow(&window);
    return page;
  }
  template <class T>
  T* find(DashboardPageView* page, const QString& key) {
    auto* w = page->findChild<T*>(key);
    EXPECT_NE(w, nullptr) << key.toStdString();
    return w;
  }

  // time is declared before window, so every page the window owns is destroyed while time still
  // exists.
  VirtualTime time;
  QWidget window;
  int toggles = 0;
  int protocolTaps = 0;
  int settingsTaps = 0;
  std::vector<bool> killSwitch;
  std::vector<QString> selected;
};

// In the dashboard's narrow column a location's name gets the room first: beside the check mark
// and the servers pill the names stay whole, the pill is not squeezed, and the full name is the
// row's tooltip and accessible name.
TEST_F(DashboardFixture, LocationNamesKeepTheirRoomInTheColumn) {
  using namespace ui::testing;
  auto* page = make(S::disconnected);
  DashboardPageView::Inputs in = inputs(S::disconnected);
  // Three locations, each followed by two exact servers of its own, so every location row carries
  // a servers pill.
  const QString q[][2] = {{"nl", "Amsterdam"}, {"gb", "Manchester"}, {"de", "Frankfurt"}};
  in.servers.clear();
  for (const auto& [id, name] : q) {
    in.servers.push_back(location(id, name, id));
    in.servers.push_back(exactServer(id + "-1", name + " 1", id));
    in.servers.push_back(exactServer(id + "-2", name + " 2", id));
  }
  // Selecting gb gives one row the check mark next to its pill.
  in.selectedProfileId = QStringLiteral("gb");
  page->setInputs(in);
  QApplication::processEvents();
  for (const auto& [id, name] : q) {
    SCOPED_TRACE(name.toStdString());
    auto* row = find<ServerTile>(page, "marlune-location-row-" + id);
    ASSERT_NE(row, nullptr);
    auto* label = row->findChild<ElidedLabel*>(QStringLiteral("marlune-location-name"));
    ASSERT_NE(label, nullptr);
    EXPECT_THAT(label->shownText(), Eq(name));
    EXPECT_THAT(row->toolTip(), Eq(name));
    EXPECT_THAT(row->accessibleName(), Eq(name));
    auto* pill = find<ExactServerToggle>(page, "marlune-location-pill-" + id);
    ASSERT_NE(pill, nullptr);
    // The pill keeps at least the width it asks for.
    EXPECT_GE(pill->width(), pill->sizeHint().width());
  }
}

// A new catalog that keeps a location's id but renames it: the list shows the new name, though
// the ids, latencies and health are those shown before.
TEST_F(DashboardFixture, ALocationRenamedUnderItsIdShowsItsNewName) {
  using namespace ui::testing;
  auto* page = make(S::disconnected);
  // The shown row: a list built again hides the rows it replaces until they are deleted.
  const auto shownRow = [&]() -> ServerTile* {
    for (auto* row : page->findChildren<ServerTile*>(QStringLiteral("marlune-location-row-nl"))) {
      if (!row->isHidden()) return row;
    }
    return nullptr;
  };
  const auto nameOf = [&] {
    auto* row = shownRow();
    auto* label =
        row ? row->findChild<ElidedLabel*>(QStringLiteral("marlune-location-name")) : nullptr;
    return label ? label->shownText() : QString();
  };
  DashboardPageView::Inputs in = inputs(S::disconnected);
  in.servers = {location("nl", "Amsterdam", "nl")};
  page->setInputs(in);
  QApplication::processEvents();
  ASSERT_THAT(nameOf(), Eq(QStringLiteral("Amsterdam")));
  // The id nl is kept under a new name, and the row's label must follow the new entry.
  in.servers = {location("nl", "Rotterdam", "nl")};
  page->setInputs(in);
  QApplication::processEvents();
  EXPECT_THAT(nameOf(), Eq(QStringLiteral("Rotterdam")));
  // A copy of the same entries (a sync with nothing changed) keeps the list as built.
  auto* row = shownRow();
  page->setInputs(in);
  QApplication::processEvents();
  EXPECT_EQ(shownRow(), row);
}

// The same for the location the strip shows: its id and latency stay, its name is new.
TEST_F(DashboardFixture, TheStripShowsItsLocationRenamedUnderItsId) {
  auto* page = make(S::disconnected);
  auto* name = find<ElidedLabel>(page, "marlune-active-server-name");
  ASSERT_THAT(name->text().toStdString(), Eq("Frankfurt"));
  DashboardPageView::Inputs in = inputs(S::disconnected);
  in.servers = {server(QStringLiteral("de"), QStringLiteral("Berlin"))};
  // No processEvents is needed: setInputs updates the strip's name label directly.
  in.activeServer = in.servers.front();
  page->setInputs(in);
  EXPECT_THAT(name->text().toStdString(), Eq("Berlin"));
}

TEST_F(DashboardFixture, ToggleShowsStateAndPressCallsBack) {
  auto* page = make(S::connected);
  // Connected starts the pulse, and a click at the button's centre reaches onToggleConnection
  // once.
  auto* button = find<ConnectionToggleButton>(page, "marlune-connect-toggle");
  EXPECT_THAT(find<QLabel>(page, "marlune-connection-state")->text(), Eq("PROTECTED"));
  EXPECT_THAT(find<ElidedLabel>(page, "marlune-connection-hint")->text(),
              Eq("Connected via WireGuard"));
  EXPECT_TRUE(button->pulsing());
  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  EXPECT_THAT(toggles, Eq(1));

  auto in = inputs(S::disconnected);
  page->setInputs(in);
  EXPECT_FALSE(button->pulsing()) << "the pulse stops at once";
  EXPECT_THAT(find<QLabel>(page, "marlune-connection-state")->text(), Eq("UNPROTECTED"));
  // Disconnected draws the state word in the muted text colour, checked through its style sheet.
  EXPECT_THAT(find<QLabel>(page, "marlune-connection-state")->styleSheet().toStdString(),
              ::testing::HasSubstr(mutedText(page).name().toStdString()));
}

TEST_F(DashboardFixture, ALineUnderTheStripNamesTheLocationTheTunnelGoesThrough) {
  auto* page = make(S::connected);
  auto* note = find<ElidedLabel>(page, "marlune-dashboard-tunnel-location");
  ASSERT_NE(note, nullptr);
  // With no tunnel note set, the line stays hidden.
  EXPECT_FALSE(note->isVisible());

  auto in = inputs(S::connected);
  in.tunnelNote = QStringLiteral("Connected through Amsterdam 3");
  page->setInputs(in);
  EXPECT_TRUE(note->isVisible());
  EXPECT_THAT(note->text(), Eq("Connected through Amsterdam 3"));
  EXPECT_EQ(note->focusPolicy(), Qt::NoFocus);  // words only: no Tab stop of its own
  // The strip keeps the selection.
  EXPECT_THAT(find<ElidedLabel>(page, "marlune-active-server-name")->text(), Eq("Frankfurt"));

  page->setInputs(inputs(S::disconnected));
  EXPECT_FALSE(note->isVisible());
}

// Counts the paint events that reach each widget while it lives.
class PaintCounter : public QObject {
 public:
  // The filter sits on the application, so it sees every widget's events, and counting covers only
  // the counter's lifetime.
  PaintCounter() { qApp->installEventFilter(this); }
  ~PaintCounter() override { qApp->removeEventFilter(this); }
  int total = 0;
  std::map<QWidget*, int> byWidget;
  // The most rectangles one paint of the widget had to fill.
  std::map<QWidget*, int> mostRects;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++total;
      if (auto* w = qobject_cast<QWidget*>(watched)) {
        ++byWidget[w];
        // The paint event's region gives the number of rectangles that paint had to fill.
        const int rects = static_cast<QPaintEvent*>(event)->region().rectCount();
        mostRects[w] = std::max(mostRects[w], rects);
      }
    }
    // The filter never consumes the event, so painting goes on as usual.
    return QObject::eventFilter(watched, event);
  }
};

// Two seconds of an idle dashboard with a full location list, on the real event loop: nothing
// paints while disconnected, and while connected only the pulse paints, at the animation's
// frame rate and only where its rings are.
TEST_F(DashboardFixture, AnIdleDashboardPaintsOnlyThePulse) {
  for (const S state : {S::disconnected, S::connected}) {
    SCOPED_TRACE(name(state).toStdString());
    auto in = inputs(state);
    // Twelve extra locations make the list long enough that any stray repaint of it would be
    // counted.
    for (int i = 0; i < 12; ++i) {
      in.servers.push_back(server(QStringLiteral("s%1").arg(i), QStringLiteral("City %1").arg(i)));
    }
    auto* page = make(state);
    page->show();  // the window is already shown the second time round
    page->setInputs(in);
    // A focused text field's caret blinks; that is not what is counted here.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    // The first layout and paints end sooner or later on a loaded machine; a loop never ends
    // and is then counted below.
    for (int settle = 0; settle < 20; ++settle) {
      PaintCounter first;
      QTest::qWait(300);
      // Settling stops at the first 300 ms with no paints at all, or, when connected, with at most
      // two painting widgets. It tries at most 20 times, about 6 s.
      if (first.total == 0 || (state == S::connected && first.byWidget.size() <= 2)) break;
    }
    PaintCounter counter;
    QTest::qWait(2000);
    auto* button = page->toggle()->button();
    const QRect toggleArea(button->mapTo(&window, QPoint()), button->size());
    if (state == S::disconnected) {
      EXPECT_EQ(counter.total, 0);
    } else {
      // Between 20 and 80 paints in 2 s is 10 to 40 per second, around the pulse's 30 frames.
      EXPECT_GT(counter.byWidget[button], 20);
      EXPECT_LE(counter.byWidget[button], 80) << "about 30 frames a second, no more";
      // A clip of many rectangles makes every fill of the frame slow.
      EXPECT_EQ(counter.mostRects[button], 1) << "each frame repaints one rectangle";
      for (const auto& [widget, count] : counter.byWidget) {
        const QRect area(widget->mapTo(&window, QPoint()), widget->size());
        // Every widget that painted must be the window itself or overlap the toggle button's area
        // in window coordinates.
        EXPECT_TRUE(widget == &window || area.intersects(toggleArea))
            << widget->metaObject()->className() << " " << widget->objectName().toStdString()
            << " painted " << count << " times away from the pulse";
      }
    }
    // The page is deleted so that the second pass builds a fresh page in the same window.
    delete page;
  }
}

TEST_F(DashboardFixture, PulseHoldsWhileTheWindowIsHiddenOrMinimised) {
  auto* page = make(S::connected);
  auto* button = page->toggle()->button();
  ASSERT_TRUE(button->pulsing());
  // Hiding the window stops the pulse and showing it starts the pulse again; minimising acts like
  // hiding.
  window.hide();
  EXPECT_FALSE(button->pulsing());
  window.show();
  EXPECT_TRUE(button->pulsing());
  window.showMinimized();
  ASSERT_TRUE(window.isMinimized());
  EXPECT_FALSE(button->pulsing());
  window.showNormal();
  EXPECT_FALSE(window.isMinimized());
  EXPECT_TRUE(button->pulsing());

  // Connecting while minimised does not start it; showing the window does.
  page->setInputs(inputs(S::disconnected));
  window.showMinimized();
  page->setInputs(inputs(S::connected));
  EXPECT_FALSE(button->pulsing());
  window.showNormal();
  EXPECT_TRUE(button->pulsing());

  // The power icon's turn ends at once when the window goes.
  page->setInputs(inputs(S::connecting));
  ASSERT_TRUE(button->turningForward());
  window.hide();
  EXPECT_FALSE(button->turningForward());
  // Hidden in mid-turn, the icon jumps straight to the end of its turn, 1.0.
  EXPECT_EQ(button->turn(), 1.0);
}

TEST_F(DashboardFixture, CardColoursFollowTheThemeWithoutAPaint) {
  auto* page = make(S::connected);
  auto value = [&](const QString& card) {
    return find<QWidget>(page, card)->findChild<ElidedLabel*>(QStringLiteral("marlune-stat-value"));
  };
  // The VPN IP value uses its tone colour, 0x111827 in light and white in dark, while the session
  // value uses the theme's text colour. Both are read from the labels right after applyTheme, with
  // no paint in between.
  EXPECT_EQ(value("marlune-stat-VPN IP")->color(), QColor(0x111827));
  EXPECT_EQ(value("marlune-stat-Session time")->color(), colors(Brightness::light).text);
  applyTheme(&window, Brightness::dark, false);
  EXPECT_EQ(value("marlune-stat-VPN IP")->color(), QColor(Qt::white));
  EXPECT_EQ(value("marlune-stat-Session time")->color(), colors(Brightness::dark).text);
}

TEST_F(DashboardFixture, PowerIconTurnsWhileConnectingAndBackAfter) {
  auto* page = make(S::disconnected);
  auto* button = page->toggle()->button();
  EXPECT_FALSE(button->turningForward());
  page->setInputs(inputs(S::verifying));
  // Verifying starts the turn, and moving on to connecting must not start a second one.
  EXPECT_TRUE(button->turningForward());
  page->setInputs(inputs(S::connecting));
  EXPECT_TRUE(button->turningForward()) << "verifying to connecting keeps the one turn";
  page->setInputs(inputs(S::connected));
  EXPECT_TRUE(button->turningBack()) << "turns back when connecting ends";
}

TEST_F(DashboardFixture, FocusRingOnlyWhileFocused) {
  auto* page = make(S::disconnected);
  // The ring is a widget of its own, shown only while the toggle's focus calls for it, and it lets
  // mouse events pass through.
  auto* ring = find<QWidget>(page, "connection-toggle-focus-ring");
  // The toggle is the page's first stop, so the window's activation focused it (ringless).
  page->toggle()->button()->clearFocus();
  EXPECT_FALSE(ring->isVisible());
  page->toggle()->button()->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(page->toggle()->button()->focusRingShown());
  EXPECT_TRUE(ring->isVisible());
  EXPECT_TRUE(ring->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// A click or the window becoming active focuses without a ring; the keyboard, a remote and the
// program (a television's autofocus) draw one: on the toggle, a page button and a tappable card.
// Only focus in this test's window counts: each window follows its own last input.
TEST_F(DashboardFixture, OnlyFocusFromTheKeyboardOrARemoteDrawsARing) {
  auto* page = make(S::disconnected);
  auto* sidebar = new Sidebar(AppNav::dashboard, {}, &window);
  sidebar->show();
  auto* toggle = page->toggle()->button();
  auto* navButton = sidebar->findChild<SidebarButton*>(QStringLiteral("marlune-nav-dashboard"));
  auto* card =
      qobject_cast<RemoteFocusable*>(find<QWidget>(page, "marlune-stat-Protocol")->parentWidget());
  ASSERT_NE(navButton, nullptr);
  ASSERT_NE(card, nullptr);
  struct Case {
    const char* name;
    Qt::FocusReason reason;
    bool ring;
  };
  const Case cases[] = {
      {"tab", Qt::TabFocusReason, true},
      {"back tab", Qt::BacktabFocusReason, true},
      {"the program", Qt::OtherFocusReason, true},
      {"a click", Qt::MouseFocusReason, false},
      {"the window becoming active", Qt::ActiveWindowFocusReason, false},
  };
  // Each focusable widget is paired with the way it reports its ring, since the toggle, the
  // sidebar button and the card each expose it differently.
  const std::vector<std::pair<QWidget*, std::function<bool()>>> rings = {
      {toggle, [&] { return toggle->focusRingShown(); }},
      {navButton, [&] { return navButton->focused(); }},
      {card, [&] { return card->ringShown(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [widget, ringShown] : rings) {
      SCOPED_TRACE(widget->metaObject()->className());
      // Clearing focus first makes each setFocus a real focus change that carries the case's
      // reason.
      widget->clearFocus();
      widget->setFocus(c.reason);
      ASSERT_TRUE(widget->hasFocus());
      EXPECT_EQ(ringShown(), c.ring);
    }
  }
  // A real click on the toggle leaves no ring around it, nor on the button that focus moves on
  // to when the page goes (a Tab focus, but after a click); after a key press the ring is back.
  toggle->clearFocus();
  QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
  EXPECT_TRUE(toggle->hasFocus());
  EXPECT_FALSE(toggle->focusRingShown());
  EXPECT_FALSE(find<QWidget>(page, "connection-toggle-focus-ring")->isVisible());
  // Tab focus given after a click still draws no ring, because the window's last input was the
  // mouse. A Shift press makes the keyboard the last input, and the ring returns.
  navButton->setFocus(Qt::TabFocusReason);
  EXPECT_FALSE(navButton->focused());
  QTest::keyClick(navButton, Qt::Key_Shift);
  toggle->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(toggle->focusRingShown());
}

TEST_F(DashboardFixture, ProtocolAndDnsCardsCallBackOthersHaveNoTap) {
  auto* page = make(S::disconnected);
  // Lets queued events run once before the cards are clicked.
  QTest::qWait(0);
  QTest::mouseClick(find<QWidget>(page, "marlune-stat-Protocol"), Qt::LeftButton);
  QTest::mouseClick(find<QWidget>(page, "marlune-stat-DNS protection"), Qt::LeftButton);
  QTest::mouseClick(find<QWidget>(page, "marlune-stat-Session time"), Qt::LeftButton);
  QTest::mouseClick(find<QWidget>(page, "marlune-stat-Public IP"), Qt::LeftButton);
  EXPECT_THAT(protocolTaps, Eq(1));
  EXPECT_THAT(settingsTaps, Eq(1));
  // The session card is not wrapped in RemoteFocusable, while the tappable Protocol card is.
  EXPECT_EQ(qobject_cast<RemoteFocusable*>(
                find<QWidget>(page, "marlune-stat-Session time")->parentWidget()),
            nullptr);
  EXPECT_NE(
      qobject_cast<RemoteFocusable*>(find<QWidget>(page, "marlune-stat-Protocol")->parentWidget()),
      nullptr);
}

TEST_F(DashboardFixture, NarrowCardsShortenLabelsAndTheGridFollowsTheWidth) {
  auto* page = make(S::disconnected);
  auto* cards = find<QWidget>(page, "marlune-stat-cards");
  // Resizing the card area drives the grid: at a width of 900 the first two cards share a top
  // edge.
  cards->resize(900, 240);
  auto* session = find<QWidget>(page, "marlune-stat-Session time");
  auto* ip = find<QWidget>(page, "marlune-stat-Public IP");
  EXPECT_EQ(session->parentWidget()->geometry().top(), ip->parentWidget()->geometry().top())
      << "four in a row at 900";
  cards->resize(899, 240);
  // The regrid for a width of 899 shows only after the event loop turns once.
  QTest::qWait(0);
  auto* dns = find<QWidget>(page, "marlune-stat-DNS protection");
  EXPECT_GT(dns->mapTo(cards, QPoint()).y(), session->mapTo(cards, QPoint()).y())
      << "two rows below 900";

  // At a width of 189 the labels shorten to Session and IP.
  session->resize(189, 104);
  ip->resize(189, 104);
  EXPECT_THAT(session->findChild<ElidedLabel*>("marlune-stat-label")->text(), Eq("Session"));
  EXPECT_THAT(ip->findChild<ElidedLabel*>("marlune-stat-label")->text(), Eq("IP"));
  // Connected relabels the IP card as VPN IP, which stays whole at 189.
  page->setInputs(inputs(S::connected));
  auto* vpn = find<QWidget>(page, "marlune-stat-VPN IP");
  vpn->resize(189, 104);
  EXPECT_THAT(vpn->findChild<ElidedLabel*>("marlune-stat-label")->text(), Eq("VPN IP"));
}

TEST_F(DashboardFixture, SessionTickTouchesOnlyTheSessionCard) {
  auto* page = make(S::connected);
  auto* value = find<QWidget>(page, "marlune-stat-Session time")
                    ->findChild<ElidedLabel*>("marlune-stat-value");
  EXPECT_THAT(value->text(), Eq("< 1s"));
  // Setting the elapsed time updates this label's text directly: 3725 s reads 01:02:05.
  page->setElapsedSeconds(3725);
  EXPECT_THAT(value->text(), Eq("01:02:05"));
}

TEST_F(DashboardFixture, StripWithoutServerAndItsTapRevealsTheSelection) {
  auto* page = make(S::disconnected);
  auto in = inputs(S::disconnected);
  // With no active server, the strip shows placeholder texts and hides the auto badge. A tap on
  // the strip still asks to reveal the selection.
  in.activeServer.reset();
  page->setInputs(in);
  EXPECT_THAT(find<ElidedLabel>(page, "marlune-active-server-name")->text(),
              Eq("No server catalog"));
  EXPECT_THAT(find<ElidedLabel>(page, "marlune-active-server-detail")->text(),
              Eq("Waiting for backend locations"));
  EXPECT_FALSE(find<QWidget>(page, "marlune-auto-location-badge")->isVisible());
  QTest::mouseClick(find<QWidget>(page, "marlune-active-server"), Qt::LeftButton);
  EXPECT_THAT(page->revealRequests(), Eq(1));

  // A catalog that could not load says why instead of waiting.
  in.catalogError = QStringLiteral("The system keychain is locked.");
  page->setInputs(in);
  EXPECT_THAT(find<ElidedLabel>(page, "marlune-active-server-name")->text(),
              Eq("No server catalog"));
  EXPECT_THAT(find<ElidedLabel>(page, "marlune-active-server-detail")->text(),
              Eq("The system keychain is locked."));

  // Back to the fixture's inputs: the strip shows Frankfurt with its country and latency, and the
  // badge returns because isAuto is true.
  page->setInputs(inputs(S::disconnected));
  EXPECT_THAT(find<ElidedLabel>(page, "marlune-active-server-name")->text(), Eq("Frankfurt"));
  EXPECT_THAT(find<ElidedLabel>(page, "marlune-active-server-detail")->text(),
              Eq("Germany · 24ms"));
  EXPECT_TRUE(find<QWidget>(page, "marlune-auto-location-badge")->isVisible());
}

TEST_F(DashboardFixture, KillSwitchReportsAndFollowsItsValue) {
  auto* page = make(S::disconnected);
  auto* row = find<SettingToggleRow>(page, "marlune-kill-switch");
  // The click reports true to the callback. The inputs then set false, and the switch follows the
  // inputs rather than its own click.
  QTest::mouseClick(row->toggle(), Qt::LeftButton);
  EXPECT_THAT(killSwitch, ElementsAre(true));
  auto in = inputs(S::disconnected);
  in.killSwitch = false;
  page->setInputs(in);
  EXPECT_FALSE(row->toggle()->isChecked());
}

}  // namespace
