// Window services: the message queue on virtual time, the legal-page opener's roads, the modal
// overlay's ways of closing, the bottom sheet's bounds and the page stack.
#include "app/ui/foundation/message_area.h"
#include "app/ui/foundation/modal_overlay.h"
#include "app/ui/foundation/page_stack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <deque>

#include "app/ui/foundation/legal_opener.h"
#include "support/run_sync.h"
#include "support/virtual_time.h"

namespace {

using testing_support::VirtualTime;
using namespace std::chrono_literals;

TEST(MessageAreaTest, ShowsMessagesOneAtATimeAndDismissesThemOnTime) {
  // VirtualTime drives the area's timers, so advancing it by set amounts fires them at exact
  // points without real waiting.
  VirtualTime time;
  QWidget host;
  host.resize(600, 400);
  auto* area = new ui::MessageArea(&host, time);
  host.show();
  area->showMessage(QStringLiteral("first"));
  // The second message waits behind the first with its own 1 s duration; the first uses the
  // default kMessageDuration.
  area->showMessage(QStringLiteral("<b>second</b>"), 1s);
  EXPECT_EQ(area->current(), "first");
  EXPECT_EQ(area->waiting(), 1);
  // One millisecond short of kMessageDuration the first message still shows; the last millisecond
  // brings in the waiting one.
  time.advance(ui::kMessageDuration - 1ms);
  EXPECT_EQ(area->current(), "first");
  time.advance(1ms);
  // The text is kept as given, markup and all.
  EXPECT_EQ(area->current(), "<b>second</b>");
  // Kept inside its host, at the bottom.
  EXPECT_TRUE(host.rect().contains(area->geometry()));
  EXPECT_GT(area->geometry().top(), host.height() / 2);
  // After its own 1 s the second message goes too: nothing is current, the area hides, and no
  // timer is left pending.
  time.advance(1s);
  EXPECT_EQ(area->current(), QString());
  EXPECT_FALSE(area->isVisible());
  EXPECT_EQ(time.pendingTimers(), 0);
}

TEST(MessageAreaTest, IsFoundFromAnyWidgetUnderItsHost) {
  VirtualTime time;
  QWidget host;
  auto* area = new ui::MessageArea(&host, time);
  auto* screen = new QWidget(&host);
  auto* button = new QPushButton(screen);
  // of finds the area from any widget under its host, at any depth, and from the host itself; a
  // widget with no area above it gives nullptr.
  EXPECT_EQ(ui::MessageArea::of(button), area);
  EXPECT_EQ(ui::MessageArea::of(&host), area);
  QWidget elsewhere;
  EXPECT_EQ(ui::MessageArea::of(&elsewhere), nullptr);
}

// Answers each opening request with the next scripted outcome; records the modes asked for.
class ScriptedOpener : public platform::UrlOpener {
 public:
  // throws stands for an opener that raises instead of answering.
  enum class Outcome { opened, refused, throws };
  explicit ScriptedOpener(std::deque<Outcome> outcomes) : outcomes_(std::move(outcomes)) {}
  bool open(const QUrl& url, bool external) override {
    // Each call is logged with its URL and external flag before the outcome is chosen, so calls
    // that end in a throw are counted too.
    calls.push_back({url.toString(), external});
    // Once the script runs out, every further call is refused.
    const Outcome next = outcomes_.empty() ? Outcome::refused : outcomes_.front();
    if (!outcomes_.empty()) outcomes_.pop_front();
    if (next == Outcome::throws) throw std::runtime_error("no handler");
    return next == Outcome::opened;
  }
  std::vector<std::pair<QString, bool>> calls;

 private:
  std::deque<Outcome> outcomes_;
};

using Outcome = ScriptedOpener::Outcome;

// Every case starts with an in-app attempt (external false) at the given URL; the external attempt
// follows only when the first did not open, and a throw counts the same as a refusal.
TEST(LegalOpenerTest, TriesInAppThenExternalAndStopsAtTheFirstSuccess) {
  const QString url = QStringLiteral("https://marlune-vpn.example/terms-of-service");
  struct Case {
    const char* name;
    std::deque<Outcome> outcomes;
    bool opened;
    int calls;
  };
  const Case cases[] = {
      {"in-app opens", {Outcome::opened}, true, 1},
      {"in-app refuses, external opens", {Outcome::refused, Outcome::opened}, true, 2},
      {"in-app throws, external opens", {Outcome::throws, Outcome::opened}, true, 2},
      {"both refuse", {Outcome::refused, Outcome::refused}, false, 2},
      {"both throw", {Outcome::throws, Outcome::throws}, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedOpener opener(c.outcomes);
    EXPECT_EQ(runSync(ui::openLegalUrl(opener, url)), c.opened);
    // ASSERT ends this case before calls is indexed when the count is wrong.
    ASSERT_EQ(opener.calls.size(), static_cast<size_t>(c.calls));
    EXPECT_FALSE(opener.calls[0].second);
    if (c.calls == 2) {
      EXPECT_TRUE(opener.calls[1].second);
    }
    EXPECT_EQ(opener.calls[0].first, url);
  }
}

// Only a failure of both attempts puts a message up, on the area found from the screen widget
// under the host.
TEST(LegalOpenerTest, TellsTheScreenOnlyWhenNothingOpened) {
  VirtualTime time;
  QWidget host;
  host.resize(600, 400);
  auto* area = new ui::MessageArea(&host, time);
  auto* screen = new QWidget(&host);
  const QString url = QStringLiteral("https://marlune-vpn.example/privacy-policy");

  ScriptedOpener external({Outcome::throws, Outcome::opened});
  runSync(ui::openLegalUrlFromScreen(screen, external, url));
  // In-app threw but external opened, so no message.
  EXPECT_EQ(area->current(), QString());

  ScriptedOpener neither({Outcome::refused, Outcome::throws});
  runSync(ui::openLegalUrlFromScreen(screen, neither, url));
  // The message text contains the URL that could not be opened.
  EXPECT_EQ(area->current(),
            "Could not open https://marlune-vpn.example/privacy-policy. Open it in your browser.");

  // No message area: nothing shown, nothing raised.
  QWidget lone;
  ScriptedOpener none({Outcome::refused, Outcome::refused});
  // A widget with no area above it, or no widget at all, still gets both attempts and raises
  // nothing.
  EXPECT_NO_THROW(runSync(ui::openLegalUrlFromScreen(&lone, none, url)));
  EXPECT_EQ(none.calls.size(), 2u);
  EXPECT_NO_THROW(runSync(ui::openLegalUrlFromScreen(nullptr, none, url)));
}

TEST(LegalOpenerTest, TheDesktopHasNoInAppView) {
  // Asked for an in-app view, the desktop opener reports "not done" without opening anything,
  // so the legal opener goes on to the browser.
  platform::DesktopUrlOpener desktop;
  // Asked for an in-app view, the desktop opener answers false.
  EXPECT_FALSE(
      desktop.open(QUrl(QStringLiteral("https://marlune-vpn.example/terms-of-service")), false));
}

TEST(LegalOpenerTest, TheSiteAddressesHaveTheirFixedPaths) {
  // Only the endings and the scheme are checked, not the host part of the addresses.
  EXPECT_TRUE(ui::termsOfServiceUrl().endsWith(QStringLiteral("/terms-of-service")));
  EXPECT_TRUE(ui::privacyPolicyUrl().endsWith(QStringLiteral("/privacy-policy")));
  EXPECT_TRUE(ui::privacyPolicyUrl().startsWith(QStringLiteral("https://")));
}

TEST(ModalOverlayTest, ClosesWithAValueOrWithNothingByEscapeAndOutsideClicks) {
  QWidget host;
  host.resize(800, 600);
  host.show();
  auto* content = new QLabel(QStringLiteral("Sign in"));
  content->setFixedSize(300, 200);
  // open puts the content in an overlay over the host and returns it; result() later carries the
  // value given to close, or an invalid QVariant when the overlay is dismissed.
  auto* overlay = ui::ModalOverlay::open(&host, content);
  // The QPointer turns null once the overlay is deleted, which is how the test sees that it is
  // gone.
  QPointer<ui::ModalOverlay> guard = overlay;
  // A click on the content keeps it open.
  QTest::mouseClick(overlay, Qt::LeftButton, {}, overlay->contentRect().center());
  EXPECT_TRUE(overlay->isVisible());
  overlay->close(QStringLiteral("done"));
  EXPECT_EQ(runSync(overlay->result()).toString(), "done");
  // Sending the DeferredDelete events now deletes the overlay closed above, without waiting for
  // the event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());

  auto* second = ui::ModalOverlay::open(&host, new QLabel(QStringLiteral("x")));
  // A click at (2, 2) is on the scrim, outside the content, and dismisses a dismissible overlay
  // with no value.
  QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_FALSE(runSync(second->result()).isValid());

  ui::ModalOverlay::Options fixed;
  // With dismissible false, neither a click outside nor Escape closes the overlay.
  fixed.dismissible = false;
  auto* third = ui::ModalOverlay::open(&host, new QLabel(QStringLiteral("y")), fixed);
  QTest::mouseClick(third, Qt::LeftButton, {}, QPoint(2, 2));
  QTest::keyClick(third, Qt::Key_Escape);
  EXPECT_TRUE(third->isVisible());
  auto* fourth = ui::ModalOverlay::open(&host, new QLabel(QStringLiteral("z")));
  QTest::keyClick(fourth, Qt::Key_Escape);
  EXPECT_FALSE(runSync(fourth->result()).isValid());
  // of finds the overlay from its content widget.
  EXPECT_EQ(ui::ModalOverlay::of(third->content()), third);
}

// Escape pressed as a user presses it, to the window's focused widget: the overlay takes the
// keys once open, so the key reaches it wherever focus was before, and focus goes back there.
TEST(ModalOverlayTest, EscapeFromTheKeyboardClosesSheetsAndDismissibleDialogsOnly) {
  struct Case {
    const char* name;
    ui::ModalOverlay::Options options;
    bool focusInContent;
    bool closes;
  };
  const Case cases[] = {
      {"a sheet", {true, ui::ModalOverlay::Placement::bottomSheet, false}, false, true},
      {"a sheet, focus on its row",
       {true, ui::ModalOverlay::Placement::bottomSheet, false},
       true,
       true},
      {"a dismissible dialog", {true, ui::ModalOverlay::Placement::center, false}, false, true},
      {"a dialog that is not dismissible",
       {false, ui::ModalOverlay::Placement::center, false},
       true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget host;
    host.resize(800, 600);
    auto* behind = new QPushButton(QStringLiteral("Protocol"), &host);
    host.show();
    QApplication::setActiveWindow(&host);
    behind->setFocus();
    auto* row = new QPushButton(QStringLiteral("Auto"));
    QPointer<ui::ModalOverlay> overlay = ui::ModalOverlay::open(&host, row, c.options);
    if (c.focusInContent) row->setFocus();
    // The key goes to the window rather than to a widget, so it follows Qt's own routing of
    // keyboard input.
    QTest::keyClick(host.windowHandle(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(overlay.isNull(), c.closes);
    if (c.closes) {
      // Closing hands focus back to the button that held it before the overlay opened.
      EXPECT_TRUE(behind->hasFocus());
    }
    // Overlays that stayed open are closed before the host goes out of scope.
    if (overlay) overlay->close();
  }
}

// A message stays readable when an overlay opens over the host while it shows.
// On every device: the first field takes focus, Tab and Shift+Tab cycle inside, focus put
// behind comes back, and closing gives focus back where it was. A dialog that is not dismissible
// stays open on Escape.
TEST(ModalOverlayTest, HoldsKeyboardFocusInsideAndGivesItBack) {
  QWidget host;
  auto* behind = new QPushButton(QStringLiteral("Behind"), &host);
  behind->setObjectName(QStringLiteral("behind"));
  host.resize(800, 600);
  host.show();
  QApplication::setActiveWindow(&host);
  behind->setFocus(Qt::TabFocusReason);
  for (const bool dismissible : {true, false}) {
    SCOPED_TRACE(dismissible ? "dismissible" : "not dismissible");
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* note = new QPushButton(QStringLiteral("Help"));
    note->setObjectName(QStringLiteral("help"));
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("field"));
    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("ok"));
    for (QWidget* w : std::initializer_list<QWidget*>{note, field, ok}) layout->addWidget(w);
    ui::ModalOverlay::Options options;
    options.dismissible = dismissible;
    auto* overlay = ui::ModalOverlay::open(&host, content, options);
    const auto focused = [] { return QApplication::focusWidget()->objectName(); };
    // The line edit gets focus first, even though the Help button comes before it.
    EXPECT_EQ(focused(), "field") << "the first field, ahead of a button before it";
    std::vector<QString> walked;
    for (int i = 0; i < 4; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      walked.push_back(focused());
    }
    // Four Tabs from the field walk ok, help, field, ok: focus wraps around the three and never
    // leaves the content.
    EXPECT_THAT(walked, ::testing::ElementsAre("ok", "help", "field", "ok"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), "field");
    // Focus forced onto the button behind is taken straight back into the content.
    behind->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(focused(), "field") << "nothing behind the scrim takes focus";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Escape closes only the dismissible overlay; the other one is closed by hand on the next
    // line.
    EXPECT_EQ(overlay->isVisible(), !dismissible);
    if (!dismissible) overlay->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // In both rounds, once the overlay is deleted, focus is back on behind.
    EXPECT_EQ(focused(), "behind");
  }
}

TEST(MessageAreaTest, StaysAboveAnOverlayOpenedWhileItShows) {
  VirtualTime time;
  QWidget host;
  host.resize(800, 600);
  host.show();
  auto* area = new ui::MessageArea(&host, time);
  area->showMessage(QStringLiteral("Hidden reset tools unlocked."));
  auto* dialog = new QLabel(QStringLiteral("Clear local app data?"));
  // A 560-high dialog in a 600-high host covers nearly all of it, including where the message
  // sits.
  dialog->setFixedSize(300, 560);
  auto* overlay = ui::ModalOverlay::open(&host, dialog);
  // The widget hit at the message's centre must be the area or one of its children, so the overlay
  // opened after it does not cover it.
  QWidget* hit = host.childAt(area->geometry().center());
  EXPECT_TRUE(hit == area || area->isAncestorOf(hit));
  overlay->close();
}

TEST(ModalOverlayTest, FollowsContentThatGrowsOrShrinks) {
  QWidget host;
  host.resize(800, 600);
  host.show();
  auto* content = new QLabel(QStringLiteral("Sign in"));
  content->setFixedSize(300, 200);
  auto* overlay = ui::ModalOverlay::open(&host, content);
  const QRect before = overlay->contentRect();
  content->setFixedSize(300, 320);  // a message appeared
  QCoreApplication::sendPostedEvents();
  // Posted events are sent twice, since handling the first round can post further layout work.
  QCoreApplication::sendPostedEvents();
  // The content rectangle grows by the same 120 pixels and stays centred vertically on the host.
  EXPECT_EQ(overlay->contentRect().height(), before.height() + 120);
  EXPECT_EQ(overlay->contentRect().center().y(), host.rect().center().y());
}

TEST(BottomSheetTest, IsAtMost440WideAnd72PercentHighAtTheBottom) {
  struct Case {
    QSize host;
    QSize content;
    QRect expected;
  };
  // Width is the smaller of 440 and the host's width, centred; height is the content's, capped at
  // 72% of the host's, set against the bottom: for 1000 by 800 and content 600 by 300, x = (1000 -
  // 440) / 2 = 280 and y = 800 - 300 = 500, while content 900 high is capped to 576 at y 224.
  const Case cases[] = {
      {{1000, 800}, {600, 300}, {280, 500, 440, 300}},
      {{1000, 800}, {600, 900}, {280, 224, 440, 576}},
      {{400, 500}, {300, 200}, {0, 300, 400, 200}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ui::bottomSheetRect(c.host, c.content), c.expected);
  }
}

// The base page cannot be popped: depthChanged fires on each real change, 2 on the push and 1 on
// the pop, and not for the extra pop, while the popped page is deleted once the deferred deletes
// run.
TEST(PageStackTest, PopsBackToTheBasePage) {
  auto* base = new QWidget;
  ui::PageStack stack(base);
  std::vector<int> depths;
  QObject::connect(&stack, &ui::PageStack::depthChanged, [&](int d) { depths.push_back(d); });
  QPointer<QWidget> article = new QWidget;
  stack.push(article);
  EXPECT_EQ(stack.currentWidget(), article);
  stack.pop();
  stack.pop();  // the base page stays
  EXPECT_EQ(stack.currentWidget(), base);
  EXPECT_EQ(depths, (std::vector<int>{2, 1}));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(article.isNull());
}

}  // namespace
