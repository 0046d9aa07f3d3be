// The issue-report form: its checks and the order they come in, what it sends, the busy state,
// a failed send followed by a good one, and the two widths of its selects.
#include "app/ui/help/issue_report_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>

#include "app/ui/foundation/panel.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/help/issue_report_send_button.h"
#include "platform/async.h"

namespace {

// Wraps a completer in a task, so the task that onSubmit returns stays suspended until the test
// completes that completer itself; the test decides when each send is answered and with what.
template <class T>
QCoro::Task<T> awaitAnswer(platform::Completer<T> completer) {
  co_return co_await completer;
}

// The onSuccess task counts each success the form passes on, so a test can check that a failure,
// or an answer to a deleted form, leaves the count at zero.
QCoro::Task<> noted(int* count) {
  ++*count;
  co_return;
}

// A themed window holding one form whose onSubmit records each submission in `sent` and its
// completer in `answers`, so entry i of one belongs to entry i of the other.
struct FormHarness {
  QWidget window;
  ui::IssueReportForm* form;
  std::vector<HelpIssueReportSubmission> sent;
  std::vector<platform::Completer<HelpIssueReportResult>> answers;
  int successes = 0;

  // The default width of 600 lies above the 459/460 boundary that SelectsStackBelow460 checks;
  // layout margins are zero, so the form gets the window's whole width.
  explicit FormHarness(int width = 600) {
    ui::applyTheme(&window, ui::Brightness::light, false);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    ui::IssueReportForm::Callbacks callbacks;
    // Each send gets a new completer at the back of `answers`; completing that entry later is what
    // resumes the task returned here.
    callbacks.onSubmit = [this](HelpIssueReportSubmission s) {
      sent.push_back(std::move(s));
      answers.emplace_back();
      return awaitAnswer(answers.back());
    };
    callbacks.onSuccess = [this](HelpIssueReportResult) { return noted(&successes); };
    form = new ui::IssueReportForm(std::move(callbacks));
    layout->addWidget(form);
    window.resize(width, 900);
    window.show();
    // Lets the show and the layout take effect before any test reads geometry, visibility or
    // focus.
    QApplication::processEvents();
  }
  // Answers what is still waiting, so no send is left hanging.
  ~FormHarness() {
    for (auto& answer : answers) answer.complete(HelpIssueReportResult(false, "closed"));
    // Lets the resumed send tasks run while the form still exists, before the window is torn down.
    QApplication::processEvents();
  }
  // Finds a child by object name and type; a missing or renamed control gives null, which callers
  // dereference at once.
  template <class W>
  W* field(const char* name) const {
    return form->findChild<W*>(name);
  }
  // The subject defaults to an empty string, so a fill without one clears the subject field.
  void fill(const QString& email, const QString& description, const QString& subject = {}) {
    field<QLineEdit>("marlune-issue-email")->setText(email);
    field<QLineEdit>("marlune-issue-subject")->setText(subject);
    field<QPlainTextEdit>("marlune-issue-description")->setPlainText(description);
  }
  // After the synchronous click, processEvents lets queued work from it run before the test looks
  // at `sent` or the form's state.
  void press() {
    field<QPushButton>("marlune-issue-send")->click();
    QApplication::processEvents();
  }
};

// The order of the checks shows in {"bad", "short"}: both fields fail, yet the address error is
// the one shown. "  123456789  " trims to 9 characters and fails the minimum of 10, while
// "1234567890" has exactly 10 and is sent. An address of blanks counts as empty.
TEST(IssueReportFormTest, ChecksTheAddressFirstAndTheDescriptionSecond) {
  struct Case {
    const char* email;
    const char* description;
    const char* error;  // nullptr: sent
  };
  const char* kEmail = "Enter a valid reply email.";
  const char* kShort = "Describe the issue in at least 10 characters.";
  for (const Case c :
       {Case{"", "A long enough text.", kEmail}, Case{"    ", "A long enough text.", kEmail},
        Case{"no-at-sign.example", "A long enough text.", kEmail}, Case{"bad", "short", kEmail},
        Case{"a@b", "  123456789  ", kShort}, Case{"a@b", "", kShort},
        Case{"a@b", "1234567890", nullptr},
        Case{"  me@example.org  ", "  Tunnel drops.  ", nullptr}}) {
    SCOPED_TRACE(std::string(c.email) + " / " + c.description);
    FormHarness h;
    h.fill(c.email, c.description);
    h.press();
    if (c.error) {
      EXPECT_TRUE(h.sent.empty());
      // Comparing against optional(c.error) checks both that an error is set and what it says.
      EXPECT_EQ(h.form->error(), std::optional<QString>(c.error));
      EXPECT_TRUE(h.form->findChild<QWidget*>("marlune-issue-error")->isVisible());
      EXPECT_FALSE(h.form->submitting());
    } else {
      ASSERT_EQ(h.sent.size(), 1u);
      EXPECT_EQ(h.sent[0].email(), QString(c.email).trimmed());
      EXPECT_EQ(h.sent[0].description(), QString(c.description).trimmed());
      EXPECT_EQ(h.form->error(), std::nullopt);
    }
  }
}

// Unlike email and description, the subject goes out as typed: empty stays empty and "  spaced  "
// keeps its blanks. With the selects untouched, category and severity go as "connection" and
// "normal".
TEST(IssueReportFormTest, SendsTheSubjectAsTypedWithTheDefaultsOrTheChoices) {
  for (const QString& subject : {QString(), QStringLiteral("  spaced  ")}) {
    FormHarness h;
    h.fill("me@example.org", "Nothing loads after connecting.", subject);
    h.press();
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.sent[0].subject(), subject);
    EXPECT_EQ(h.sent[0].category(), "connection");
    EXPECT_EQ(h.sent[0].severity(), "normal");
  }
  FormHarness h;
  auto* category = h.field<QComboBox>("marlune-issue-category");
  auto* severity = h.field<QComboBox>("marlune-issue-severity");
  QStringList labels;
  // Reads every label in order, which fixes both the set of categories and their order.
  for (int i = 0; i < category->count(); ++i) labels << category->itemText(i);
  EXPECT_EQ(labels, (QStringList{"Connection", "Billing", "Account", "Purchase", "App", "Other"}));
  // Choosing by label sends the lower-case value: "Purchase" goes as "purchase" and "High" as
  // "high". A missing label makes findText return -1, and the sent values then fail these checks.
  category->setCurrentIndex(category->findText("Purchase"));
  severity->setCurrentIndex(severity->findText("High"));
  h.fill("me@example.org", "The purchase did not go through.");
  h.press();
  ASSERT_EQ(h.sent.size(), 1u);
  EXPECT_EQ(h.sent[0].category(), "purchase");
  EXPECT_EQ(h.sent[0].severity(), "high");
}

TEST(IssueReportFormTest, AFailedSendShowsItsTextAndTheNextSendClearsIt) {
  FormHarness h;
  h.fill("me@example.org", "The tunnel drops every minute.", "Drops");
  h.press();
  // One completer means the send has started and is now waiting for its answer.
  ASSERT_EQ(h.answers.size(), 1u);
  // Busy: everything disabled, the button says so.
  EXPECT_TRUE(h.form->submitting());
  auto* send = h.field<ui::IssueReportSendButton>("marlune-issue-send");
  EXPECT_EQ(send->label(), "Sending...");
  // Checks the five input fields and the send button.
  for (const char* name :
       {"marlune-issue-email", "marlune-issue-subject", "marlune-issue-description",
        "marlune-issue-category", "marlune-issue-severity", "marlune-issue-send"}) {
    EXPECT_FALSE(h.form->findChild<QWidget*>(name)->isEnabled()) << name;
  }
  // A false result carries the text that the form then shows as its error.
  h.answers[0].complete(HelpIssueReportResult(false, "No connection to the server."));
  QApplication::processEvents();
  EXPECT_FALSE(h.form->submitting());
  EXPECT_EQ(h.form->error(), std::optional<QString>("No connection to the server."));
  EXPECT_EQ(send->label(), "Send report");
  EXPECT_TRUE(h.field<QLineEdit>("marlune-issue-email")->isEnabled());
  // What was typed stays.
  EXPECT_EQ(h.field<QLineEdit>("marlune-issue-subject")->text(), "Drops");
  EXPECT_EQ(h.successes, 0);

  // Pressing again resends what is still typed; the new send clears the old error before any
  // answer comes.
  h.press();
  ASSERT_EQ(h.answers.size(), 2u);
  EXPECT_EQ(h.form->error(), std::nullopt);
  EXPECT_FALSE(h.form->findChild<QWidget*>("marlune-issue-error")->isVisible());
  // Only a true result reaches onSuccess, once per answer.
  h.answers[1].complete(HelpIssueReportResult(true, "Report sent."));
  QApplication::processEvents();
  EXPECT_EQ(h.successes, 1);
  // The caller closes the page; until then the form stays busy.
  EXPECT_TRUE(h.form->submitting());
}

// The busy state disables the fields; focus waits in the form, not on the page behind, and goes
// back to the send button when the answer is a failure.
TEST(IssueReportFormTest, FocusStaysInTheFormWhileSendingAndReturnsToTheSendButton) {
  FormHarness h;
  // A focusable button outside the form but in the same window, so focus that leaves the form has
  // somewhere to land.
  auto* beside = new QPushButton(QStringLiteral("Behind"), &h.window);
  beside->setObjectName(QStringLiteral("behind"));
  h.window.layout()->addWidget(beside);
  // Makes the window active so that focusWidget reports focus within it.
  QApplication::setActiveWindow(&h.window);
  h.fill("me@example.org", "The tunnel drops every minute.", "Drops");
  auto* send = h.field<QPushButton>("marlune-issue-send");
  send->setFocus(Qt::TabFocusReason);
  // Space presses the focused button as a user would; the button is then disabled by the busy
  // state, so focus has to move somewhere.
  QTest::keyClick(send, Qt::Key_Space);
  QApplication::processEvents();
  ASSERT_EQ(h.answers.size(), 1u);
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_TRUE(h.form->isAncestorOf(QApplication::focusWidget()) ||
              QApplication::focusWidget() == h.form)
      << QApplication::focusWidget()->objectName().toStdString();
  h.answers[0].complete(HelpIssueReportResult(false, "No connection to the server."));
  QApplication::processEvents();
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  // Checks by object name that the failure put focus back on the send button.
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "marlune-issue-send");
}

TEST(IssueReportFormTest, AnAnswerForAFormThatIsGoneIsDropped) {
  auto h = std::make_unique<FormHarness>();
  h->fill("me@example.org", "The tunnel drops every minute.");
  h->press();
  // Takes a copy of the first answer before the form goes, so the test can still complete the send
  // after deleting the form.
  auto answer = h->answers.at(0);
  // Deletes the form while its send is still waiting; the result completed next must then not
  // reach onSuccess.
  delete h->form;
  answer.complete(HelpIssueReportResult(true, "Report sent."));
  QApplication::processEvents();
  EXPECT_EQ(h->successes, 0);
}

TEST(IssueReportFormTest, SelectsStackBelow460) {
  // At 459 the selects stack, at 460 they sit side by side. Geometry confirms it: side by side
  // means both combos start at the same y in form coordinates.
  for (const auto& [width, side] : {std::pair{459, false}, std::pair{460, true}}) {
    FormHarness h(width);
    EXPECT_EQ(h.form->width(), width);
    EXPECT_EQ(h.form->selectsSideBySide(), side) << width;
    const QPoint a = h.field<QComboBox>("marlune-issue-category")->mapTo(h.form, QPoint());
    const QPoint b = h.field<QComboBox>("marlune-issue-severity")->mapTo(h.form, QPoint());
    EXPECT_EQ(a.y() == b.y(), side) << width;
  }
}

// The page's two cards, stretched to the full width however wide the window, 14 apart as drawn.
TEST(IssueReportPageTest, CardsTakeTheFullWidth14Apart) {
  QWidget window;
  ui::applyTheme(&window, ui::Brightness::light, false);
  auto* layout = new QVBoxLayout(&window);
  // A page with empty callbacks; only its layout is checked.
  auto* page = new ui::IssueReportPage({});
  layout->addWidget(page);
  window.resize(1400, 1000);
  window.show();
  QApplication::processEvents();
  const auto panels = page->findChildren<ui::Panel*>();
  ASSERT_EQ(panels.size(), 2);
  std::vector<QRect> cards;
  for (const ui::Panel* panel : panels) {
    // Each panel and its parent are exactly as wide as the level above, so no layer narrows the
    // card.
    EXPECT_EQ(panel->width(), panel->parentWidget()->width());
    EXPECT_EQ(panel->parentWidget()->width(), panel->parentWidget()->parentWidget()->width());
    // cardRect is in panel coordinates; moving it by the panel's place in the page puts both cards
    // in one coordinate system.
    cards.push_back(panel->cardRect().translated(panel->mapTo(page, QPoint())));
  }
  // More than 1200 of the 1400-pixel window.
  EXPECT_GT(cards[0].width(), 1200);
  // QRect::bottom() is top + height - 1, so this gives the gap in pixels: a bottom of 299 and a
  // top of 314 leave 14.
  EXPECT_EQ(cards[1].top() - cards[0].bottom() - 1, 14);
}

// Each drop-down opens as a plain list that holds all its items at once, in the table's colours,
// in both themes: no scroll arrows hiding "High" or "Other", and no light strips above and below
// the items in the dark theme.
TEST(IssueReportFormTest, DropDownsShowEveryItemAtOnce) {
  for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
    FormHarness h;
    // Reapplies the theme in the brightness under test over the harness's light theme.
    ui::applyTheme(&h.window, brightness, false);
    QApplication::processEvents();
    const ui::ColorTable& t = ui::colors(brightness);
    for (const char* name : {"marlune-issue-category", "marlune-issue-severity"}) {
      SCOPED_TRACE(name);
      auto* combo = h.field<QComboBox>(name);
      ASSERT_NE(combo, nullptr);
      combo->showPopup();
      QApplication::processEvents();
      QAbstractItemView* list = combo->view();
      ASSERT_TRUE(list->isVisible());
      QWidget* popup = list->parentWidget();
      for (QWidget* child : popup->findChildren<QWidget*>()) {
        // Matched by class name; a visible scroller here would mean scroll arrows in the popup.
        if (child->inherits("QComboBoxPrivateScroller")) {
          EXPECT_FALSE(child->isVisible());
        }
      }
      // A maximum of 0 means all the rows fit the viewport without scrolling.
      EXPECT_EQ(list->verticalScrollBar()->maximum(), 0);
      for (int row = 0; row < combo->count(); ++row) {
        // Every row must lie within viewport rows 0 to height - 1, so no item is cut off at either
        // end.
        const QRect item = list->visualRect(list->model()->index(row, 0));
        EXPECT_GE(item.top(), 0) << combo->itemText(row).toStdString();
        EXPECT_LE(item.bottom(), list->viewport()->height() - 1)
            << combo->itemText(row).toStdString();
        // Each item has the room of a line of the field, not just its text's.
        EXPECT_GE(item.height(), 36) << combo->itemText(row).toStdString();
      }
      // Just inside the popup's top and bottom edges lie the first and last items (the last,
      // not the current one, on the table's surface): no strips of another colour.
      const QImage shot = popup->grab().toImage();
      // Every sample is taken in the same column, 12 pixels in from the popup's right edge.
      const int x = shot.width() - 12;
      const auto itemMiddle = [&](int row) {
        const QRect r = list->visualRect(list->model()->index(row, 0));
        return list->viewport()->mapTo(popup, r.center()).y();
      };
      // Compares a pixel 3 from the top edge with the first item's middle. The summed channel
      // differences may reach 12, so differences of 4, 4 and 4 still pass.
      const QColor top = shot.pixelColor(x, 3);
      const QColor first = shot.pixelColor(x, itemMiddle(0));
      EXPECT_LE(std::abs(top.red() - first.red()) + std::abs(top.green() - first.green()) +
                    std::abs(top.blue() - first.blue()),
                12)
          << top.name().toStdString() << " against " << first.name().toStdString();
      // The pixel 4 from the bottom edge and the last item's middle must both match the table's
      // surface exactly; rgb() leaves out alpha.
      EXPECT_EQ(shot.pixelColor(x, shot.height() - 4).rgb(), t.surface.rgb());
      EXPECT_EQ(shot.pixelColor(x, itemMiddle(combo->count() - 1)).rgb(), t.surface.rgb());
      // Closes this popup before the next combo opens its own.
      combo->hidePopup();
      QApplication::processEvents();
    }
  }
}

}  // namespace
