// The sign-in panel with a scripted controller: which fields are required and how they are sent,
// the terms box gating registration, the strength meter, the controller's answer surviving a
// mode switch, the busy button, the links and the guest exits.
#include "app/ui/account/auth_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/foundation/spinner.h"
#include "app/ui/foundation/legal_opener.h"
#include "app/ui/foundation/theme.h"
#include "platform/async.h"
#include "support/run_sync.h"

namespace {

using testing_support::spinUntil;
using ui::AuthPanel;
using namespace std::chrono_literals;

// Records each URL the panel asks to open, together with its external flag. It always reports
// success, so the panel sees every open as having worked.
class RecordingOpener final : public platform::UrlOpener {
 public:
  bool open(const QUrl& url, bool external) override {
    opened.push_back({url.toString(), external});
    return true;
  }
  std::vector<std::pair<QString, bool>> opened;
};

// Stands in for the controller: records each submission and answers when the test says so.
class AuthPanelTest : public ::testing::Test {
 protected:
  // A submission left waiting would keep its coroutine frame alive.
  void TearDown() override { answer.complete(std::nullopt); }

  // Builds a shown panel whose callbacks only record what they receive: mode requests, submissions
  // answered through the fixture's completer, and guest exits. The panel is returned rather than
  // stored, so each caller assigns it to panel itself.
  std::unique_ptr<AuthPanel> makePanel(AuthMode mode) {
    AuthPanel::Callbacks callbacks;
    callbacks.onModeChanged = [this](AuthMode m) {
      modeRequests.push_back(m);
      // The null check covers the time before makePanel's result has been stored in panel.
      if (panel) panel->setInputs({m});  // the home page rebuilds the panel in the new mode
    };
    callbacks.onSubmit = [this](AuthSubmission s) -> QCoro::Task<std::optional<QString>> {
      return answerLater(this, std::move(s));
    };
    callbacks.onContinueAsGuest = [this] { ++guestExits; };
    // opener is declared before panel in the fixture, so it is destroyed after the panel that was
    // given it.
    auto made = std::make_unique<AuthPanel>(AuthPanel::Inputs{mode}, std::move(callbacks), opener);
    made->show();
    return made;
  }

  // Static and taking the fixture by pointer, so the coroutine captures no lambda state. The
  // submission is recorded before the first co_await, which lets tests read submissions right
  // after the press.
  static QCoro::Task<std::optional<QString>> answerLater(AuthPanelTest* test, AuthSubmission s) {
    test->submissions.push_back(s);
    // Awaits its own copy of the fixture's completer, and the tests resume it with answer.complete
    // on the member. Reassigning answer afterwards gives the next submission a fresh completer to
    // wait on.
    platform::Completer<std::optional<QString>> answer = test->answer;
    co_return co_await answer;
  }

  template <class T>
  T* find(const char* name) {
    // Widgets are looked up by object name. A miss is recorded as a failure but still returns
    // null, so callers that go on to use the pointer check it where that matters.
    T* w = panel->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void type(const char* field, const QString& text) { find<QLineEdit>(field)->setText(text); }
  void press(const char* button) {
    QTest::mouseClick(find<QAbstractButton>(button), Qt::LeftButton);
  }
  bool visible(const char* name) { return find<QWidget>(name)->isVisible(); }
  // The label's text counts only while its box is shown, so a hidden box reads as no error even if
  // the label still holds text.
  QString errorShown() {
    return visible("marlune-auth-error-box") ? find<QLabel>("marlune-auth-error")->text()
                                             : QString();
  }

  // Name and e-mail carry outer blanks to show the trimming. The password is three blanks, which
  // passes the required-field check and is sent unchanged.
  void fillRegistration() {
    type("marlune-auth-name", QStringLiteral("  Ada Lovelace "));
    type("marlune-auth-email", QStringLiteral(" ada@example.com  "));
    type("marlune-auth-password", QStringLiteral("   "));
  }

  RecordingOpener opener;
  std::unique_ptr<AuthPanel> panel;
  std::vector<AuthSubmission> submissions;
  std::vector<AuthMode> modeRequests;
  int guestExits = 0;
  platform::Completer<std::optional<QString>> answer;
};

// Colours count as equal within 2 on each of red, green and blue; alpha is not compared.
bool near(const QColor& a, const QColor& b) {
  return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 &&
         qAbs(a.blue() - b.blue()) <= 2;
}

// The boxes are drawn from the colour table: an outlined box on the input fill, and when ticked
// the primary colour with a white tick, in both themes.
TEST_F(AuthPanelTest, TheCheckBoxesAreDrawnFromTheColourTableInBothThemes) {
  panel = makePanel(AuthMode::login);
  for (const ui::Brightness b : {ui::Brightness::light, ui::Brightness::dark}) {
    const ui::ColorTable& t = ui::colors(b);
    ui::applyTheme(panel.get(), b, false);
    auto* keep = find<QCheckBox>("marlune-auth-keep");
    for (const bool checked : {true, false}) {
      SCOPED_TRACE(testing::Message() << (b == ui::Brightness::dark ? "dark" : "light")
                                      << (checked ? ", ticked" : ", clear"));
      keep->setChecked(checked);
      QApplication::processEvents();
      // The grab comes after processEvents, so the repaint for the new check state is already in
      // the image.
      const QImage shot = keep->grab().toImage();
      QStyleOptionButton option;
      option.initFrom(keep);
      // The indicator's rectangle comes from the widget's own style, so the sampled points follow
      // whatever size and place that style gives the box.
      const QRect box = keep->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, keep);
      // A box at least 16 pixels wide keeps the sample at offset 4,4 inside the outline and clear
      // of the tick.
      ASSERT_GE(box.width(), 16);
      // Inside the outline, off the tick.
      EXPECT_TRUE(
          near(shot.pixelColor(box.left() + 4, box.top() + 4), checked ? t.primary : t.inputFill))
          << shot.pixelColor(box.left() + 4, box.top() + 4).name().toStdString();
      if (checked) {
        // The tick: light pixels on the primary fill.
        int tick = 0;
        // Any pixel inside the box with lightness above 200 counts toward the tick; one such pixel
        // is enough.
        for (int y = box.top(); y <= box.bottom(); ++y) {
          for (int x = box.left(); x <= box.right(); ++x) {
            tick += shot.pixelColor(x, y).lightness() > 200 ? 1 : 0;
          }
        }
        EXPECT_GT(tick, 0);
      }
    }
  }
}

TEST_F(AuthPanelTest, RegisteringNeedsTheTermsBoxTicked) {
  panel = makePanel(AuthMode::register_);
  fillRegistration();
  auto* submit = find<QPushButton>("marlune-auth-submit");
  // Without the terms box ticked the submit button is disabled, and a click on it sends nothing.
  EXPECT_FALSE(submit->isEnabled());
  press("marlune-auth-submit");
  EXPECT_TRUE(submissions.empty());

  find<QCheckBox>("marlune-auth-terms")->setChecked(true);
  EXPECT_TRUE(panel->acceptedTerms());
  EXPECT_TRUE(submit->isEnabled());
  EXPECT_EQ(submit->text(), QStringLiteral("Create account"));
}

TEST_F(AuthPanelTest, BlankRequiredFieldsAreRefusedWithoutSending) {
  struct Case {
    const char* name;
    AuthMode mode;
    QString fullName, email, password;
  };
  // Each case also ticks the terms box, so only the blank field can cause the refusal. An e-mail
  // made of spaces counts as blank.
  const Case cases[] = {
      {"an e-mail of blanks", AuthMode::login, {}, QStringLiteral("   "), QStringLiteral("pw")},
      {"no password", AuthMode::login, {}, QStringLiteral("a@b.c"), {}},
      {"register without a name", AuthMode::register_, QStringLiteral("  "),
       QStringLiteral("a@b.c"), QStringLiteral("pw")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh panel for each case; assigning it destroys the previous one.
    panel = makePanel(c.mode);
    type("marlune-auth-name", c.fullName);
    type("marlune-auth-email", c.email);
    type("marlune-auth-password", c.password);
    find<QCheckBox>("marlune-auth-terms")->setChecked(true);
    press("marlune-auth-submit");
    EXPECT_EQ(errorShown(), QStringLiteral("Please complete all required fields."));
    // The refusal happens locally: the panel never enters the submitting state and the controller
    // is never called.
    EXPECT_FALSE(panel->submitting());
    EXPECT_TRUE(submissions.empty());
  }
}

TEST_F(AuthPanelTest, SendsTrimmedEmailAndNameAndThePasswordAsTyped) {
  panel = makePanel(AuthMode::register_);
  fillRegistration();
  find<QCheckBox>("marlune-auth-terms")->setChecked(true);
  press("marlune-auth-submit");
  ASSERT_EQ(submissions.size(), 1u);
  // Name and e-mail arrive trimmed, while the password's three blanks arrive untouched.
  EXPECT_EQ(submissions[0], AuthSubmission(AuthMode::register_, QStringLiteral("ada@example.com"),
                                           QStringLiteral("   "), QStringLiteral("Ada Lovelace")));

  // While the controller works: no second submission, the spinner instead of the label.
  EXPECT_TRUE(panel->submitting());
  auto* submit = find<QPushButton>("marlune-auth-submit");
  EXPECT_FALSE(submit->isEnabled());
  EXPECT_TRUE(submit->text().isEmpty());
  EXPECT_TRUE(submit->findChild<ui::Spinner*>()->isVisible());
  // Return in a field submits when idle (see the login test), but while busy it adds no second
  // submission.
  QTest::keyClick(find<QLineEdit>("marlune-auth-email"), Qt::Key_Return);
  EXPECT_EQ(submissions.size(), 1u);

  // A nullopt answer means success: the button comes back with its label and no error box shows.
  answer.complete(std::nullopt);
  EXPECT_FALSE(panel->submitting());
  EXPECT_TRUE(submit->isEnabled());
  EXPECT_EQ(submit->text(), QStringLiteral("Create account"));
  EXPECT_EQ(errorShown(), QString());
}

TEST_F(AuthPanelTest, LoginCarriesTheNameLastSeenInRegisterAndNeedsNoTerms) {
  panel = makePanel(AuthMode::register_);
  type("marlune-auth-name", QStringLiteral(" Ada "));
  // The switch only asks for the new mode; the fixture's callback applies it with setInputs, as
  // the owner would.
  press("marlune-auth-switch");
  EXPECT_THAT(modeRequests, ::testing::ElementsAre(AuthMode::login));
  EXPECT_FALSE(visible("marlune-auth-name"));
  EXPECT_FALSE(visible("marlune-auth-terms"));
  // In login mode the keep-signed-in box starts ticked.
  EXPECT_TRUE(find<QCheckBox>("marlune-auth-keep")->isChecked());
  type("marlune-auth-email", QStringLiteral("ada@example.com"));
  type("marlune-auth-password", QStringLiteral("secret"));
  // Enter in a field submits like the button.
  QTest::keyClick(find<QLineEdit>("marlune-auth-password"), Qt::Key_Return);
  ASSERT_EQ(submissions.size(), 1u);
  // The name typed in register mode, trimmed to Ada, rides along even though its field is hidden
  // in login.
  EXPECT_EQ(submissions[0], AuthSubmission(AuthMode::login, QStringLiteral("ada@example.com"),
                                           QStringLiteral("secret"), QStringLiteral("Ada")));
}

TEST_F(AuthPanelTest, StrengthMeterFollowsThePassword) {
  panel = makePanel(AuthMode::register_);
  struct Case {
    QString password;
    int score;
    QString label;
  };
  // Scores map to labels as 0 Too weak, 1 Weak, 2 Okay, 3 Good and 4 Strong. The label shown and
  // passwordStrength's score are checked on the same text.
  const Case cases[] = {
      {QStringLiteral("abcdefgh"), 1, QStringLiteral("Weak")},
      {QStringLiteral("Abcdef1h"), 3, QStringLiteral("Good")},
      {QStringLiteral("Abcdef1!"), 4, QStringLiteral("Strong")},
      {QStringLiteral("A1!"), 3, QStringLiteral("Good")},
      {QStringLiteral("abc def"), 1, QStringLiteral("Weak")},  // a blank counts as a symbol
      {QStringLiteral("ab"), 0, QStringLiteral("Too weak")},
      {QStringLiteral("éé"), 1, QStringLiteral("Weak")},  // not an ASCII letter
      {QStringLiteral("AB12"), 2, QStringLiteral("Okay")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password.toStdString());
    type("marlune-auth-password", c.password);
    EXPECT_TRUE(visible("marlune-auth-strength"));
    EXPECT_EQ(find<QLabel>("marlune-auth-strength-label")->text(), c.label);
    EXPECT_EQ(ui::passwordStrength(c.password).score, c.score);
  }
  // An empty password hides the meter.
  type("marlune-auth-password", {});
  EXPECT_FALSE(visible("marlune-auth-strength"));
  // Login shows no meter at all.
  type("marlune-auth-password", QStringLiteral("Abcdef1!"));
  // Switching to login hides the meter even though the password still holds a strong text.
  panel->setInputs({AuthMode::login});
  EXPECT_FALSE(visible("marlune-auth-strength"));
}

TEST_F(AuthPanelTest, TheControllersAnswerStaysAcrossAModeSwitchUntilTheNextSubmission) {
  panel = makePanel(AuthMode::login);
  type("marlune-auth-email", QStringLiteral("ada@example.com"));
  type("marlune-auth-password", QStringLiteral("wrong"));
  press("marlune-auth-submit");
  // A non-empty answer is shown as the error and ends the busy state.
  answer.complete(QStringLiteral("X"));
  EXPECT_EQ(errorShown(), QStringLiteral("X"));
  EXPECT_FALSE(panel->submitting());

  // The error and the typed e-mail and password all survive the switch to register.
  press("marlune-auth-switch");
  EXPECT_EQ(panel->inputs().mode, AuthMode::register_);
  EXPECT_EQ(errorShown(), QStringLiteral("X"));
  EXPECT_EQ(find<QLineEdit>("marlune-auth-email")->text(), QStringLiteral("ada@example.com"));
  EXPECT_EQ(find<QLineEdit>("marlune-auth-password")->text(), QStringLiteral("wrong"));

  // The next submission clears it at once.
  answer = {};
  type("marlune-auth-name", QStringLiteral("Ada"));
  find<QCheckBox>("marlune-auth-terms")->setChecked(true);
  press("marlune-auth-submit");
  EXPECT_EQ(errorShown(), QString());
  // Releases the waiting submission.
  answer.complete(std::nullopt);
}

TEST_F(AuthPanelTest, APanelRemovedWhileTheControllerWorksIsLeftAlone) {
  panel = makePanel(AuthMode::login);
  type("marlune-auth-email", QStringLiteral("ada@example.com"));
  type("marlune-auth-password", QStringLiteral("secret"));
  press("marlune-auth-submit");
  // The panel is destroyed while its submission waits. Completing the answer afterwards must
  // resume the coroutine without reaching the deleted panel.
  panel.reset();  // the controller hides the panel after signing in
  answer.complete(std::nullopt);
  EXPECT_EQ(submissions.size(), 1u);
}

TEST_F(AuthPanelTest, EyeLinksAndGuestExits) {
  panel = makePanel(AuthMode::register_);
  auto* password = find<QLineEdit>("marlune-auth-password");
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  // Each press of the eye toggles the password between hidden and plain echo.
  press("marlune-auth-eye");
  EXPECT_TRUE(panel->showPassword());
  EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
  press("marlune-auth-eye");
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);

  // Each link is its own control: the keyboard follows it as a click does.
  auto* terms = find<QLabel>("marlune-auth-terms-link");
  auto* privacy = find<QLabel>("marlune-auth-privacy-link");
  ASSERT_TRUE(terms && privacy);
  // One link is followed through its signal, the other by Space after Tab focus. spinUntil allows
  // up to 2 s for both opens, expected in the order terms, then privacy.
  emit terms->linkActivated(QStringLiteral("terms"));
  privacy->setFocus(Qt::TabFocusReason);
  QTest::keyClick(privacy, Qt::Key_Space);
  ASSERT_TRUE(spinUntil([&] { return opener.opened.size() >= 2; }, 2s));
  EXPECT_EQ(opener.opened[0].first, ui::termsOfServiceUrl());
  EXPECT_EQ(opener.opened[1].first, ui::privacyPolicyUrl());
  EXPECT_FALSE(panel->acceptedTerms());  // following a link ticks nothing

  // The close button and the guest button each count as one guest exit.
  press("marlune-auth-close");
  press("marlune-auth-guest");
  EXPECT_EQ(guestExits, 2);
  EXPECT_EQ(find<QToolButton>("marlune-auth-close")->toolTip(),
            QStringLiteral("Continue as guest"));

  // "Forgot?" and "Keep me signed in" change nothing else.
  panel->setInputs({AuthMode::login});
  press("marlune-auth-forgot");
  find<QCheckBox>("marlune-auth-keep")->setChecked(false);
  EXPECT_FALSE(panel->keepSignedIn());
  EXPECT_TRUE(submissions.empty());
  EXPECT_EQ(errorShown(), QString());
  EXPECT_EQ(guestExits, 2);
}

// A theme change restyles every widget; the texts that take the panel's type keep it.
TEST_F(AuthPanelTest, ThemeChangesKeepTheTypeOfEveryText) {
  QWidget window;
  ui::applyTheme(&window, ui::Brightness::light, false);
  auto* layout = new QVBoxLayout(&window);
  panel = makePanel(AuthMode::login);
  layout->addWidget(panel.get());
  window.show();
  // Collects each named widget's full font description, prefixed with the widget's name so that a
  // mismatch points to the widget.
  const auto fonts = [&] {
    std::vector<std::string> out;
    for (const char* name : {"marlune-auth-email", "marlune-auth-keep", "marlune-auth-guest",
                             "marlune-auth-submit", "marlune-auth-switch"}) {
      out.push_back(std::string(name) + " " + find<QWidget>(name)->font().toString().toStdString());
    }
    return out;
  };
  const auto built = fonts();
  // Going to dark and back to light must leave every font exactly as first built.
  ui::applyTheme(&window, ui::Brightness::dark, false);
  EXPECT_EQ(fonts(), built);
  ui::applyTheme(&window, ui::Brightness::light, false);
  EXPECT_EQ(fonts(), built);
  // Without this, the window would also delete the panel, as its parent, when the window goes out
  // of scope at the end of the test.
  panel->setParent(nullptr);  // the fixture owns it
}

}  // namespace
