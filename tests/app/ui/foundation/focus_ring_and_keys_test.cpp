// Keyboard pieces shared by every screen: the focus ring from the colour table on rows, buttons
// and switches (keyboard focus only, both themes), Enter on plain buttons, and choices that are
// checked buttons.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "app/ui/account/auth_view.h"
#include "app/ui/dashboard/connect_failure_page.h"
#include "app/ui/foundation/animated_switch.h"
#include "app/ui/foundation/protocol_choice_tile.h"
#include "app/ui/foundation/theme_choice_chip.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/help/help_category_chip.h"
#include "app/ui/help/help_page_view.h"
#include "app/ui/locations/server_browser.h"
#include "app/ui/speed_test/speed_test_page_view.h"
#include "server_fixtures.h"
#include "support/virtual_time.h"

namespace {

using ui::Brightness;
using ui::testing::category;
using ui::testing::location;

// A themed, shown and active window holding `content` above a button that starts with focus.
struct Window {
  // The themed top-level window that the test inspects and grabs from.
  QWidget window;
  // A button placed above the content; it takes focus first, so each later focus on a control is a
  // real change.
  QPushButton* other;
  Window(QWidget* content, Brightness brightness) {
    auto* layout = new QVBoxLayout(&window);
    other = new QPushButton(QStringLiteral("Other"));
    layout->addWidget(other);
    layout->addWidget(content);
    ui::applyTheme(&window, brightness, false);
    window.resize(420, 400);
    window.show();
    QApplication::setActiveWindow(&window);
    // Focus starts on `other`, and events are processed so the focus has settled before a test
    // starts.
    other->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
  }
  // Focus from the keyboard (a key pressed, then Tab) or from a click.
  void focus(QWidget* w, bool keyboard) {
    // A key press or a click on `other` comes first, so any record of the last input kind matches
    // the focus reason given. Shift on its own types nothing.
    if (keyboard) {
      QTest::keyClick(other, Qt::Key_Shift);
      w->setFocus(Qt::TabFocusReason);
    } else {
      QTest::mousePress(other, Qt::LeftButton);
      QTest::mouseRelease(other, Qt::LeftButton);
      w->setFocus(Qt::MouseFocusReason);
    }
    QApplication::processEvents();
  }
};

// Renders the widget off screen and reads one pixel in the widget's own coordinates.
QColor pixel(QWidget* w, QPoint at) { return w->grab().toImage().pixelColor(at); }

// The ring lies on a control's edge: its left edge halfway down.
TEST(FocusRingTest, RowsButtonsAndSwitchesShowTheTablesRingForKeyboardFocusOnly) {
  // Every case runs in both themes, and SCOPED_TRACE names the theme in any failure message.
  for (const Brightness b : {Brightness::light, Brightness::dark}) {
    SCOPED_TRACE(b == Brightness::dark ? "dark" : "light");
    const ui::ColorTable& t = ui::colors(b);
    VirtualTime time;
    // Two location rows, with "de" selected. Each row is named by its id, so both a selected row
    // and an unselected row can be checked.
    auto* browser = new ui::ServerBrowser(
        {QStringLiteral("Locations"),
         {location(QStringLiteral("de"), QStringLiteral("Germany"), QStringLiteral("de")),
          location(QStringLiteral("fr"), QStringLiteral("France"), QStringLiteral("fr"))},
         QStringLiteral("de"), std::nullopt, false, true},
        {}, time);
    auto* filled = new QPushButton(QStringLiteral("Try again"));
    ui::setButtonVariant(filled, ui::ButtonVariant::filled);
    auto* toggle = new ui::AnimatedSwitch;
    // Fixing the switch to its size hint keeps the layout from stretching it, so the sampled edge
    // point stays on its outline.
    toggle->setFixedSize(toggle->sizeHint());
    auto* on = new ui::AnimatedSwitch;
    on->setFixedSize(on->sizeHint());
    on->setValue(true);
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->addWidget(filled);
    column->addWidget(toggle);
    column->addWidget(on);
    column->addWidget(browser);
    Window w(box, b);
    QApplication::processEvents();
    auto* selectedRow = browser->findChild<QWidget*>(QStringLiteral("marlune-location-row-de"));
    auto* row = browser->findChild<QWidget*>(QStringLiteral("marlune-location-row-fr"));
    ASSERT_NE(row, nullptr);
    ASSERT_NE(selectedRow, nullptr);
    struct Case {
      QWidget* control;
      QPoint at;
      QColor ring;
    };
    // Rows and switches are sampled at x = 1, halfway down; a control 40 pixels high is read at
    // (1, 20). The filled button is read at the middle of its top edge. The switched-on switch and
    // the filled button expect the on-filled ring, and the others expect the plain ring.
    const Case cases[] = {
        {row, QPoint(1, row->height() / 2), t.focusRing},
        {selectedRow, QPoint(1, selectedRow->height() / 2), t.focusRing},
        {toggle, QPoint(1, toggle->height() / 2), t.focusRing},
        {on, QPoint(1, on->height() / 2), t.focusRingOnFilled},
        {filled, QPoint(filled->width() / 2, 1), t.focusRingOnFilled},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.control->objectName().toStdString());
      w.focus(c.control, true);
      EXPECT_TRUE(ui::hasKeyboardFocus(c.control));
      EXPECT_EQ(pixel(c.control, c.at), c.ring) << "keyboard focus shows the ring";
      // The same control is focused again by a click, and then the sampled pixel must not be the
      // ring colour.
      w.focus(c.control, false);
      EXPECT_NE(pixel(c.control, c.at), c.ring) << "a click shows none";
    }
    // If the ring drawn on a filled control matched the primary colour, it would not show on a
    // control filled with the primary.
    EXPECT_NE(t.focusRingOnFilled, t.primary) << "seen on a control filled with the primary";
  }
}

TEST(EnterTest, EnterAndReturnPressPlainButtonsAsSpaceDoes) {
  int retries = 0;
  int cancels = 0;
  // No parent is passed; the `Window` takes the page into its layout.
  auto* page = new ui::ConnectFailurePageView(
      {ConnectFailure::noNetwork()},
      {[&] { ++retries; }, [&] { ++cancels; }, [] {}, [] {}});
  Window w(page, Brightness::light);
  auto* retry = page->findChild<QPushButton*>(QStringLiteral("marlune-connect-failure-retry"));
  auto* cancel = page->findChild<QPushButton*>(QStringLiteral("marlune-connect-failure-cancel"));
  w.focus(retry, true);
  // Return and Enter each press retry once, so the count is two.
  QTest::keyClick(retry, Qt::Key_Return);
  QTest::keyClick(retry, Qt::Key_Enter);
  EXPECT_EQ(retries, 2);
  w.focus(cancel, true);
  // Select and Space each press cancel once.
  QTest::keyClick(cancel, Qt::Key_Select);
  QTest::keyClick(cancel, Qt::Key_Space);
  EXPECT_EQ(cancels, 2);
  QTest::keyClick(cancel, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(cancels, 2) << "with a modifier it is a shortcut, not a press";
}

// Checkable, checked by the owner's inputs and not by a click, and read so by accessibility.
void expectChoice(QAbstractButton* button, bool selected) {
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isCheckable());
  EXPECT_EQ(button->isChecked(), selected);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->state().checkable);
  EXPECT_EQ(bool(a->state().checked), selected);
  button->click();
  EXPECT_EQ(button->isChecked(), selected) << "a click leaves the choice to the owner";
}

TEST(ChoiceTest, ChipsThemeChoicesAndProtocolRowsAreCheckedButtons) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  // For a theme chip, the third argument is its initial selection; for a protocol tile, the first
  // argument is.
  auto* light = new ui::ThemeChoiceChip(QStringLiteral("Light"), QStringLiteral("light_mode"),
                                        true, [] {});
  auto* dark = new ui::ThemeChoiceChip(QStringLiteral("Dark"), QStringLiteral("dark_mode"), false,
                                       [] {});
  auto* auto_ = new ui::ProtocolChoiceTile(true, QStringLiteral("Auto"), std::nullopt,
                                           std::nullopt, [] {});
  auto* wg = new ui::ProtocolChoiceTile(false, QStringLiteral("WireGuard"), std::nullopt,
                                        std::nullopt, [] {});
  // The help chip takes no selection argument and starts unselected; `setSelected` changes that
  // later.
  auto* help = new ui::HelpCategoryChip(QStringLiteral("All"), QStringLiteral("apps"), [] {});
  VirtualTime time;
  // One location with a "p2p" category gives the browser an "all" chip, which starts checked, and
  // a p2p chip.
  auto* browser = new ui::ServerBrowser(
      {QStringLiteral("Locations"),
       {location(QStringLiteral("de"), QStringLiteral("Germany"), QStringLiteral("de"),
                 {category(QStringLiteral("p2p"))})},
       QStringLiteral("de"), std::nullopt, false, true},
      {}, time);
  for (QWidget* w : std::initializer_list<QWidget*>{light, dark, auto_, wg, help, browser}) {
    column->addWidget(w);
  }
  Window window(box, Brightness::light);
  expectChoice(light, true);
  expectChoice(dark, false);
  expectChoice(auto_, true);
  expectChoice(wg, false);
  expectChoice(help, false);
  help->setSelected(true);
  expectChoice(help, true);
  expectChoice(browser->findChild<QAbstractButton*>(QStringLiteral("marlune-category-all")), true);
  expectChoice(browser->findChild<QAbstractButton*>(QStringLiteral("marlune-category-p2p")), false);
  // The selection moves from Light to Dark only through `setSelected`, and each chip shows the new
  // state.
  dark->setSelected(true);
  light->setSelected(false);
  expectChoice(dark, true);
  expectChoice(light, false);
}

// Reports every open as a success and opens nothing, so the sign-in panel's link buttons have a
// working opener.
struct NoPages final : platform::UrlOpener {
  bool open(const QUrl&, bool) override { return true; }
};

// Buttons that carry a style sheet of their own, out of the window's reach (the sign-in panel's
// submit and link buttons, the eye in the password field, the speed test's button), and a
// ticked check box, whose box is already in the focus colour.
TEST(FocusRingTest, SignInAndSpeedTestButtonsShowKeyboardFocusToo) {
  NoPages pages;
  for (const Brightness b : {Brightness::light, Brightness::dark}) {
    SCOPED_TRACE(b == Brightness::dark ? "dark" : "light");
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    auto* panel = new ui::AuthPanel({AuthMode::login}, {}, pages);
    auto* speed = new ui::SpeedTestPageView({});
    column->addWidget(panel);
    column->addWidget(speed);
    Window w(box, b);
    // The window is made taller so that both panels are laid out in full and each button has its
    // real size.
    w.window.resize(520, 1500);
    QApplication::processEvents();
    for (const char* name : {"marlune-auth-forgot", "marlune-auth-eye", "marlune-auth-submit",
                             "marlune-auth-switch", "marlune-auth-keep", "marlune-speedtest-action"}) {
      SCOPED_TRACE(name);
      auto* button = box->findChild<QAbstractButton*>(QLatin1String(name));
      ASSERT_NE(button, nullptr);
      // The image under mouse focus is captured first, to compare against.
      w.focus(button, false);
      const QImage clicked = button->grab().toImage();
      const QSize size = button->size();
      // Focus goes back to `other` so that the keyboard focus that follows is a new focus change
      // on the button.
      w.other->setFocus(Qt::OtherFocusReason);
      w.focus(button, true);
      ASSERT_TRUE(ui::hasKeyboardFocus(button));
      EXPECT_NE(button->grab().toImage(), clicked) << "keyboard focus shows";
      EXPECT_EQ(button->size(), size) << "the ring takes no room of its own";
    }
  }
}

}  // namespace
