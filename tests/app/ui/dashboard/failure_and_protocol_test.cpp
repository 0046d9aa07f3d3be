// The connect-failure page for both reasons, and the protocol sheet and dialog as the window's
// protocol prompt: rows, badges, footer line, answers and the dialog's focus.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/home/protocol_options.h"
#include "app/ui/dashboard/connect_failure_page.h"
#include "app/ui/dashboard/widget_protocol_prompt.h"
#include "app/ui/foundation/access_tier_badge.h"
#include "app/ui/foundation/protocol_choice_tile.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/foundation/modal_overlay.h"
#include "common/json.h"
#include "support/run_sync.h"

namespace {

using namespace ui;
using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::HasSubstr;

// FailureFixture builds one failure page per test inside its own window. The four callbacks are
// given in the order retry, cancel, location, help, and each one only appends its own name to
// `calls`. Assertions on `calls` therefore show which action reached which callback, and in what
// order.
struct FailureFixture : ::testing::Test {
  ConnectFailurePageView* make(ConnectFailure failure) {
    auto* page = new ConnectFailurePageView(
        {std::move(failure)},
        {[this] { calls.push_back("retry"); }, [this] { calls.push_back("cancel"); },
         [this] { calls.push_back("location"); }, [this] { calls.push_back("help"); }},
        &window);
    // The theme, size, show and activation come after the page is parented to the window, so the
    // page is laid out, visible and able to take clicks before any lookup runs.
    applyTheme(&window, Brightness::light, false);
    window.resize(800, 700);
    window.show();
    QApplication::setActiveWindow(&window);
    return page;
  }
  // `text` dereferences the `findChild` result without a check, so a missing label crashes the
  // test instead of failing it. Any test that expects a label to be absent calls `findChild`
  // directly and compares with nullptr.
  static QString text(QWidget* page, const char* key) {
    return page->findChild<QLabel*>(QString::fromLatin1(key))->text();
  }
  QWidget window;
  std::vector<std::string> calls;
};

// The no-network reason gives exactly two steps: step 1 and step 2 exist, and the test checks that
// no step-3 label does.
TEST_F(FailureFixture, NoNetworkHasTwoStepsAndNoLinks) {
  auto* page = make(ConnectFailure::noNetwork());
  EXPECT_THAT(text(page, "marlune-connect-failure-title"), Eq("No internet connection"));
  EXPECT_THAT(text(page, "marlune-connect-failure-message").toStdString(),
              HasSubstr("no Wi-Fi or mobile data"));
  EXPECT_THAT(text(page, "marlune-connect-failure-step-1"),
              Eq("Turn off airplane mode, or join a Wi-Fi network."));
  EXPECT_THAT(text(page, "marlune-connect-failure-step-2"), Eq("Then tap Try again."));
  EXPECT_EQ(page->findChild<QLabel*>("marlune-connect-failure-step-3"), nullptr);
  // Step 2 here is plain text, which matches the test's name: this reason carries no links.
  EXPECT_THAT(page->findChild<QLabel*>("marlune-connect-failure-step-2")->textFormat(),
              Eq(Qt::PlainText));
}

TEST_F(FailureFixture, FailedAttemptShowsTheMessageAsPlainTextAndTwoLinks) {
  // The message holds markup and an ampersand. As plain text it is shown exactly as given, tags
  // included, so the label text must equal the input unchanged.
  const QString message = QStringLiteral("<b>refused</b> & closed");
  auto* page = make(ConnectFailure::attemptFailed(message));
  auto* shown = page->findChild<QLabel*>("marlune-connect-failure-message");
  EXPECT_THAT(shown->text(), Eq(message));
  EXPECT_THAT(shown->textFormat(), Eq(Qt::PlainText));
  EXPECT_THAT(text(page, "marlune-connect-failure-title"), Eq("Unable to connect"));
  auto* location = page->findChild<QLabel*>("marlune-connect-failure-step-2");
  auto* support = page->findChild<QLabel*>("marlune-connect-failure-step-3");
  // For a failed attempt, step 2 and step 3 hold anchor markup, unlike the plain steps of the
  // no-network page.
  EXPECT_THAT(location->text().toStdString(), HasSubstr(">VPN location</a>."));
  EXPECT_THAT(support->text().toStdString(), HasSubstr("If it still fails, <a"));
  // The links are fired by emitting `linkActivated` directly instead of clicking the label text.
  // The recorded names show that step 2's link reaches the location callback and step 3's link
  // reaches the help callback.
  emit location->linkActivated(QStringLiteral("location"));
  emit support->linkActivated(QStringLiteral("support"));
  QTest::mouseClick(page->findChild<QPushButton*>("marlune-connect-failure-retry"), Qt::LeftButton);
  QTest::mouseClick(page->findChild<QPushButton*>("marlune-connect-failure-cancel"),
                    Qt::LeftButton);
  // The order follows the actions taken (two links, then retry, then cancel), not the order in
  // which the callbacks were registered.
  EXPECT_THAT(calls, ElementsAre("location", "help", "retry", "cancel"));
}

// When a failed attempt has no message, `explanation` falls back to a fixed sentence. `steps`
// depends only on the reason: three for a failed attempt, against two for no network.
TEST(ConnectFailureTextTest, FailedAttemptWithoutMessage) {
  const ConnectFailure failure(ConnectFailureReason::attemptFailed, std::nullopt);
  EXPECT_THAT(ConnectFailurePageView::explanation(failure),
              Eq("MarluneVPN could not reach the server on this network."));
  EXPECT_THAT(ConnectFailurePageView::steps(ConnectFailureReason::attemptFailed).size(), Eq(3u));
}

// `option` makes WireGuard option number n with the id "backend:n" and the label "Proto n". The
// tile's object name is built from the label, so option(2, ...) gives the tile
// "marlune-protocol-Proto 2", which answers "backend:2". `canConnect`, `guest` and `reason` go
// into the access record, and `description` goes last into the protocol.
ProtocolPreferenceOption option(int n, std::optional<bool> canConnect, std::optional<bool> guest,
                                std::optional<QString> reason = std::nullopt,
                                std::optional<QString> description = std::nullopt) {
  auto access = std::make_shared<ControlPlaneProtocolAccess>(canConnect, guest, reason,
                                                             std::nullopt, std::nullopt, Json());
  const QString label = QStringLiteral("Proto %1").arg(n);
  return ProtocolPreferenceOption(
      QStringLiteral("backend:%1").arg(n), VpnProtocol::wireGuard, label,
      ControlPlaneProtocol(VpnProtocol::wireGuard, label, access, n, std::nullopt,
                           QStringLiteral("wireguard"), std::nullopt, std::nullopt, description));
}

// Members are built in the order they are declared, so `window` exists before `prompt` is given a
// pointer to it. The constructor body themes and shows the window only after both are built.
struct PromptFixture : ::testing::Test {
  PromptFixture() {
    applyTheme(&window, Brightness::light, false);
    window.resize(900, 700);
    window.show();
    QApplication::setActiveWindow(&window);
  }
  // Each `chooseProtocol` or `confirmUnavailableProtocol` call shows its prompt in a ModalOverlay
  // under the window, and this returns the first one found.
  ModalOverlay* overlay() const { return window.findChild<ModalOverlay*>(); }
  QWidget window;
  WidgetProtocolPrompt prompt{&window, false};
};

TEST_F(PromptFixture, SheetRowsBadgesAndAnswer) {
  home::ProtocolSheetRequest request{
      {option(1, true, true, std::nullopt, QStringLiteral("  Fast  ")),
       option(2, false, false, QStringLiteral("guest_policy_required")),
       option(3, std::nullopt, std::nullopt)},
      QStringLiteral("backend:3")};
  auto task = prompt.chooseProtocol(request);
  ASSERT_NE(overlay(), nullptr);
  auto tiles = overlay()->findChildren<ProtocolChoiceTile*>();
  std::vector<QString> names;
  for (auto* tile : tiles) names.push_back(tile->objectName());
  EXPECT_THAT(names, ElementsAre("marlune-protocol-Auto", "marlune-protocol-Proto 1",
                                 "marlune-protocol-Proto 2", "marlune-protocol-Proto 3"));
  EXPECT_FALSE(tiles[0]->selected());
  EXPECT_TRUE(tiles[3]->selected());
  const auto badges = [](QWidget* tile) {
    std::vector<QString> out;
    for (auto* b : tile->findChildren<AccessTierBadge*>()) out.push_back(b->label());
    return out;
  };
  // The badges follow from access. Option 1 can connect as a guest, so it shows "Free". Option 2
  // cannot connect and has a reason, so it shows "Locked". Option 3's unknown flags give no badge.
  EXPECT_THAT(badges(tiles[1]), ElementsAre("Free"));
  EXPECT_THAT(badges(tiles[2]), ElementsAre("Locked"));
  EXPECT_TRUE(badges(tiles[3]).empty());
  // With three options no count label appears; the next test shows that seven options bring it.
  EXPECT_EQ(overlay()->findChild<QLabel*>("marlune-protocol-count"), nullptr);
  // Clicking the locked tile still answers with its id, so the sheet leaves it to the caller to
  // act on the lock.
  QTest::mouseClick(tiles[2], Qt::LeftButton);
  EXPECT_THAT(runSync(std::move(task)), Eq(std::optional<QString>("backend:2")));
}

TEST_F(PromptFixture, SevenOptionsShowTheCountAndNoneShowTheNote) {
  std::vector<ProtocolPreferenceOption> seven;
  for (int i = 1; i <= 7; ++i) seven.push_back(option(i, std::nullopt, std::nullopt));
  auto task = prompt.chooseProtocol({seven, QStringLiteral("auto")});
  EXPECT_THAT(overlay()->findChild<QLabel*>("marlune-protocol-count")->text(),
              Eq("7 protocols loaded"));
  // Closing the overlay without choosing resolves the task to nullopt.
  overlay()->close();
  EXPECT_THAT(runSync(std::move(task)), Eq(std::nullopt)) << "dismissed";
  // Deferred deletions run here so that `overlay()` then finds the next prompt's overlay and not
  // the closed one.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // An empty option list still shows the Auto tile along with a note, and choosing Auto answers
  // with the id "auto".
  auto empty = prompt.chooseProtocol({{}, QStringLiteral("auto")});
  bool note = false;
  for (auto* label : overlay()->findChildren<QLabel*>()) {
    note = note || label->text() == QLatin1String("Backend protocols are not loaded yet.");
  }
  EXPECT_TRUE(note);
  QTest::mouseClick(overlay()->findChild<ProtocolChoiceTile*>("marlune-protocol-Auto"),
                    Qt::LeftButton);
  EXPECT_THAT(runSync(std::move(empty)), Eq(std::optional<QString>("auto")));
}

TEST_F(PromptFixture, DialogButtonsFocusAndAnswers) {
  using A = home::UnavailableProtocolAction;
  // With `true`, the dialog offers three buttons, in the order `findChildren` returns them, and
  // gives keyboard focus to Use Auto.
  auto task = prompt.confirmUnavailableProtocol({true});
  auto* useAuto = overlay()->findChild<QPushButton*>("marlune-protocol-dialog-use-auto");
  ASSERT_NE(useAuto, nullptr);
  EXPECT_TRUE(useAuto->hasFocus());
  std::vector<QString> texts;
  for (auto* b : overlay()->findChildren<QPushButton*>()) texts.push_back(b->text());
  EXPECT_THAT(texts, ElementsAre("Cancel", "Choose another", "Use Auto"));
  QTest::mouseClick(useAuto, Qt::LeftButton);
  EXPECT_THAT(runSync(std::move(task)), Eq(std::optional<A>(A::useAuto)));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  auto second = prompt.confirmUnavailableProtocol({false});
  // With `false`, the "Choose another" button is not created at all, and Cancel answers nullopt.
  EXPECT_EQ(overlay()->findChild<QPushButton*>("marlune-protocol-dialog-choose"), nullptr);
  QTest::mouseClick(overlay()->findChild<QPushButton*>("marlune-protocol-dialog-cancel"),
                    Qt::LeftButton);
  EXPECT_THAT(runSync(std::move(second)), Eq(std::nullopt));
}

}  // namespace
