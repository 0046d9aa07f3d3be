// Television focus: the buttons' focus border, the remote-focusable ring and the overlay trap,
// each doing nothing while the television flag is off.
#include "app/ui/foundation/remote_focusable.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/television_modal_focus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/ui/foundation/theme.h"

namespace {

TEST(TelevisionFocusSideTest, OnlyAFocusedControlOnATelevisionGetsTheBorder) {
  // Of the four combinations of the two flags, only both true gives a border: 3 pixels wide in the
  // teal 0x0F766E.
  EXPECT_EQ(ui::televisionFocusSide(true, true), (ui::FocusSide{3, QColor(0x0F766E)}));
  EXPECT_EQ(ui::televisionFocusSide(true, false), std::nullopt);
  EXPECT_EQ(ui::televisionFocusSide(false, true), std::nullopt);
  EXPECT_EQ(ui::televisionFocusSide(false, false), std::nullopt);
  // The television style sheet carries the same border as a focus rule for filled buttons, with
  // the colour in lowercase hex; a sheet without the television flag has no 3-pixel focus border
  // at all.
  EXPECT_THAT(
      ui::styleSheet(ui::Brightness::light, true).toStdString(),
      ::testing::HasSubstr("QPushButton[variant=\"filled\"]:focus { border: 3px solid #0f766e"));
  EXPECT_THAT(ui::styleSheet(ui::Brightness::dark, false).toStdString(),
              ::testing::Not(::testing::HasSubstr(":focus { border: 3px")));
}

// An outlined button's edge pixel, focused or not, on a television or not.
QColor edgeOf(bool television, bool focused) {
  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  auto* button = new QPushButton(QStringLiteral("Cancel"));
  // A second button gives focus somewhere to go when the outlined one is to stay unfocused.
  auto* other = new QPushButton(QStringLiteral("Other"));
  layout->addWidget(button);
  layout->addWidget(other);
  ui::applyTheme(&window, ui::Brightness::light, television);
  ui::setButtonVariant(button, ui::ButtonVariant::outlined);
  window.show();
  // The window is made active so that setFocus takes effect and hasFocus reports it.
  QApplication::setActiveWindow(&window);
  (focused ? button : other)->setFocus();
  QCoreApplication::processEvents();
  // This check fails the calling test if focus did not land as asked, so a wrong colour is not
  // blamed on the border.
  EXPECT_EQ(button->hasFocus(), focused);
  const QImage image = button->grab().toImage();
  // Row 1 at mid-width lies within a 3-pixel border along the top edge.
  return image.pixelColor(image.width() / 2, 1);
}

TEST(TelevisionFocusSideTest, AFocusedButtonShowsTheTealBorderOnlyOnATelevision) {
  const QColor teal(0x0F766E);
  EXPECT_EQ(edgeOf(true, true), teal);
  // Television without focus, or focus without television, must not show the teal.
  EXPECT_NE(edgeOf(true, false), teal);
  EXPECT_NE(edgeOf(false, true), teal);
}

TEST(RemoteFocusableTest, ShowsItsRingWhileFocusedAndStillTakesTaps) {
  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  int taps = 0;
  // The card wraps a label as its child, with 16 as its last argument; the callback counts taps.
  auto* card = new ui::RemoteFocusable([&] { ++taps; }, new QLabel(QStringLiteral("Stat")), 16);
  card->setFixedSize(120, 60);
  auto* other = new QPushButton(QStringLiteral("Other"));
  layout->addWidget(card);
  layout->addWidget(other);
  ui::applyTheme(&window, ui::Brightness::light, true);
  window.show();
  QApplication::setActiveWindow(&window);
  // Focus starts on the other button so the card begins with its ring hidden.
  other->setFocus();
  QCoreApplication::processEvents();

  EXPECT_FALSE(card->ringShown());
  card->setFocus();
  QCoreApplication::processEvents();
  EXPECT_TRUE(card->ringShown());
  // The ring is drawn in the primary colour along the edge, 3 pixels deep.
  const QImage image = card->grab().toImage();
  EXPECT_EQ(image.pixelColor(60, 1), QColor(0x0F766E));
  EXPECT_NE(image.pixelColor(60, 5), QColor(0x0F766E));
  // A click lands on the child and still reaches the callback.
  QTest::mouseClick(card->child(), Qt::LeftButton, {}, QPoint(10, 10));
  // Return on the focused card is the second tap, after the click.
  QTest::keyClick(card, Qt::Key_Return);
  EXPECT_EQ(taps, 2);
  other->setFocus();
  QCoreApplication::processEvents();
  // The ring goes away once focus leaves the card.
  EXPECT_FALSE(card->ringShown());
}

// A window with a button before an overlay-like trap holding two buttons.
struct TrapFixture {
  explicit TrapFixture(bool active) {
    auto* layout = new QHBoxLayout(&window);
    before = new QPushButton(QStringLiteral("Behind"));
    auto* inner = new QWidget;
    auto* innerLayout = new QHBoxLayout(inner);
    first = new QPushButton(QStringLiteral("Cancel"));
    second = new QPushButton(QStringLiteral("Use Auto"));
    innerLayout->addWidget(first);
    innerLayout->addWidget(second);
    layout->addWidget(before);
    // before takes focus ahead of the trap's creation, so an active trap has to pull focus away
    // from it and an inactive one must leave it there.
    before->setFocus();
    // The trap wraps the inner widget holding both buttons; the flag says whether it acts at all.
    trap = new ui::TelevisionModalFocus(active, inner);
    layout->addWidget(trap);
    window.show();
    QApplication::setActiveWindow(&window);
    QCoreApplication::processEvents();
  }
  QWidget window;
  QPushButton* before;
  QPushButton* first;
  QPushButton* second;
  ui::TelevisionModalFocus* trap;
};

TEST(TelevisionModalFocusTest, ActiveTrapTakesFocusAndKeepsItInside) {
  TrapFixture active(true);
  EXPECT_TRUE(active.first->hasFocus());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_TRUE(active.second->hasFocus());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_TRUE(active.first->hasFocus()) << "Tab wraps inside the trap";
  // moveFocusInDirection reports whether focus moved: right from first reaches second, and right
  // again from second, the last button, reports false.
  EXPECT_TRUE(ui::moveFocusInDirection(active.trap, Qt::Key_Right));
  EXPECT_TRUE(active.second->hasFocus());
  EXPECT_FALSE(ui::moveFocusInDirection(active.trap, Qt::Key_Right));
}

TEST(TelevisionModalFocusTest, InactiveTrapChangesNothing) {
  TrapFixture inactive(false);
  EXPECT_TRUE(inactive.before->hasFocus());
  // Inactive, no trap is found above the inner buttons and they are not under directional
  // navigation.
  EXPECT_EQ(ui::TelevisionModalFocus::of(inactive.first), nullptr);
  EXPECT_FALSE(ui::isDirectionalNavigation(inactive.first));
}

}  // namespace

#include <QScrollArea>
#include <QScroller>

namespace {

TEST(DragScrollingTest, APressedMouseDragsTheStrip) {
  QScrollArea strip;
  ui::enableDragScrolling(&strip);
  // A gesture type of 0 means none; the strip counts as drag-scrollable once a gesture is grabbed
  // on its viewport.
  EXPECT_NE(QScroller::grabbedGesture(strip.viewport()), Qt::GestureType(0));
}

}  // namespace
