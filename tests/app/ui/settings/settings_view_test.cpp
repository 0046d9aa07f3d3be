// The settings page and its security controls: scripted callbacks where the page's own rules are
// under test, the whole controller on the scripted backend where the page meets its actions.
#include "app/ui/settings/settings_page_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "app/ui/foundation/animated_switch.h"
#include "app/ui/foundation/clamped_label.h"
#include "app/ui/foundation/elided_label.h"
#include "app/ui/settings/settings_binding.h"
#include "app/ui/foundation/panel.h"
#include "app/ui/foundation/protocol_choice_tile.h"
#include "app/ui/foundation/settings_row.h"
#include "app/ui/foundation/settings_section.h"
#include "app/ui/foundation/theme_choice_chip.h"
#include "app/ui/foundation/message_area.h"
#include "app/ui/foundation/modal_overlay.h"
#include "app/ui/settings/busy_button.h"
#include "app/ui/settings/danger_button.h"
#include "app/ui/settings/delete_account_dialog.h"
#include "app/ui/settings/protocol_preference_button.h"
#include "app/ui/settings/security_setting_row.h"
#include "app/ui/settings/threat_panel.h"
#include "controller_harness.h"
#include "platform/async.h"

namespace {

using namespace std::chrono_literals;
using controller_harness::Harness;
using controller_harness::kBase;
using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::IsEmpty;
using ui::SettingsPageView;

// Builds one option whose access record holds only the can-connect flag, the guest flag and the
// reason; every other access field stays empty, and the protocol record always names the wireguard
// backend whatever `protocol` is. With all three defaults left unset, the option carries no
// verdict of its own.
ProtocolPreferenceOption option(const QString& key, VpnProtocol protocol, const QString& label,
                                std::optional<bool> canConnect = std::nullopt,
                                std::optional<bool> guestAllowed = std::nullopt,
                                std::optional<QString> reason = std::nullopt) {
  auto access = std::make_shared<ControlPlaneProtocolAccess>(canConnect, guestAllowed, reason,
                                                             std::nullopt, std::nullopt, Json());
  return ProtocolPreferenceOption(
      key, protocol, label,
      ControlPlaneProtocol(protocol, label, access, std::nullopt, std::nullopt,
                           QStringLiteral("wireguard"), std::nullopt, std::nullopt, std::nullopt));
}

// Gives `count` WireGuard options with no access verdict, keyed from 1 up so that key and label
// agree: for 2 they are backend:1 "Proto 1" and backend:2 "Proto 2". A count of 0 gives an empty
// list, which the sheet shows as not loaded.
ProtocolPreferenceOptions manyOptions(int count) {
  ProtocolPreferenceOptions options;
  for (int i = 0; i < count; ++i) {
    options.push_back(option(QStringLiteral("backend:%1").arg(i + 1), VpnProtocol::wireGuard,
                             QStringLiteral("Proto %1").arg(i + 1)));
  }
  return options;
}

// Completes when the test completes `answer`.
QCoro::Task<std::optional<QString>> answerOf(platform::Completer<std::optional<QString>> answer) {
  co_return co_await answer;
}

// Completes when the test completes `done`.
QCoro::Task<> untilDone(platform::Completer<bool> done) { co_await done; }

// A window holding the page and a message area on virtual time, as the home layout hosts it.
struct Host {
  // The window is 1000 by 1600 so the page lays out in full. The page goes into a horizontal
  // layout, and the message area runs on the given timers, so only advancing virtual time brings
  // its messages forward.
  Host(platform::Timers& timers, SettingsPageView::Inputs inputs,
       SettingsPageView::Callbacks callbacks) {
    window.resize(1000, 1600);
    auto* row = new QHBoxLayout(&window);
    page = new SettingsPageView(std::move(inputs), std::move(callbacks));
    row->addWidget(page);
    // Parented to the window but not put in the layout, so it does not take room from the page.
    messages = new ui::MessageArea(&window, timers);
    window.show();
    // Settled before the constructor returns, so the first find() sees controls that are already
    // laid out.
    settle();
  }
  // The loop ends only because closing an overlay and settling removes it from the window; if a
  // closed overlay stayed a child, findChild would keep returning it.
  ~Host() {
    // An open dialog would leave its waiting flow behind.
    while (auto* overlay = window.findChild<ui::ModalOverlay*>()) {
      overlay->close();
      settle();
    }
  }
  // Runs what the page posted, the replaced sections' deletion included.
  static void settle() {
    // Three rounds, because one round's events can post more work. Deferred deletions are sent on
    // their own so that widgets replaced by a rebuild are gone before the next findChild, and a
    // name does not match an old control.
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  // Looks up the first widget with this object name anywhere under the window, dialogs included;
  // it returns null when there is none or when the type does not match.
  template <class T = QWidget>
  T* find(const QString& name) const {
    return window.findChild<T*>(name);
  }
  // The ASSERT only returns from click(), so a missing control fails the test while the rest of
  // the test still runs. The click lands at the centre and is then settled, so the page's reaction
  // is visible to the next line.
  void click(const QString& name) {
    QWidget* w = find(name);
    ASSERT_NE(w, nullptr) << name.toStdString();
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    settle();
  }
  // One tap on the page title, the tap that counts towards unlocking the hidden reset section.
  void tapTitle() { click(QStringLiteral("marlune-settings-title")); }
  // Null when no dialog is open, which is how the tests check that a dialog has closed.
  ui::ModalOverlay* overlay() const { return window.findChild<ui::ModalOverlay*>(); }
  // The text the message area shows now; the tests expect an empty string when nothing is showing.
  QString message() const { return messages->current(); }

  // Owns the page and the message area through parenting. The raw pointers below stay valid for as
  // long as this window lives.
  QWidget window;
  SettingsPageView* page;
  ui::MessageArea* messages;
};

// --- Security controls ---

TEST(ThreatPanelTest, WithoutFamilySupportListsExactlyTheFourOtherRowsInOrder) {
  // Only the family key is handed in as true. Built without family support, the panel ignores that
  // key and lists the four other rows with no Panel child. Built with support, it lists five rows,
  // with family last showing the handed-in true.
  const ui::ThreatToggleValues values{{QStringLiteral("family"), true}};
  ui::ThreatPanel panel(values, false, true, false, {});
  QStringList names;
  for (auto* row : panel.rows()) names.append(row->objectName());
  EXPECT_THAT(names, ElementsAre("marlune-threat-tracker", "marlune-threat-malware",
                                 "marlune-threat-ads", "marlune-threat-leak"));
  EXPECT_EQ(panel.findChild<ui::Panel*>(), nullptr);

  ui::ThreatPanel withFamily(values, true, false, true, {});
  ASSERT_EQ(withFamily.rows().size(), 5u);
  EXPECT_EQ(withFamily.rows().back()->objectName(), "marlune-threat-family");
  EXPECT_TRUE(withFamily.rows().back()->value());
  EXPECT_NE(withFamily.findChild<ui::Panel*>(), nullptr);
}

// A click reports the key and the flipped value once, but the switch keeps showing what was handed
// in until new values arrive. Ads is missing from the values, so it reads as off, reports true and
// stays unchecked. Tracker is true, so Space reports false and it stays checked.
TEST(ThreatPanelTest, AClickReportsOnceAndTheSwitchKeepsTheHandedInValue) {
  std::vector<std::pair<QString, bool>> calls;
  // No ads key: the Ad blocker reads as off.
  ui::ThreatPanel panel({{QStringLiteral("tracker"), true}}, false, true, false,
                        [&](const QString& key, bool value) { calls.emplace_back(key, value); });
  panel.resize(600, 500);
  panel.show();
  auto* ads = panel.findChild<ui::SecuritySettingRow*>(QStringLiteral("marlune-threat-ads"));
  ASSERT_NE(ads, nullptr);
  EXPECT_FALSE(ads->toggle()->isChecked());
  QTest::mouseClick(ads->toggle(), Qt::LeftButton);
  EXPECT_THAT(calls, ElementsAre(std::pair(QStringLiteral("ads"), true)));
  EXPECT_FALSE(ads->toggle()->isChecked());
  // Space flips it the same way.
  auto* tracker =
      panel.findChild<ui::SecuritySettingRow*>(QStringLiteral("marlune-threat-tracker"));
  // Space goes to the focused switch, as a keyboard user would press it.
  tracker->toggle()->setFocus();
  QTest::keyClick(tracker->toggle(), Qt::Key_Space);
  EXPECT_THAT(calls.back(), Eq(std::pair(QStringLiteral("tracker"), false)));
  EXPECT_TRUE(tracker->toggle()->isChecked());
}

// The subtitle is 60 repeats of "word ", far more than two lines at 200 pixels. The dense row
// scales its switch to 0.82, so its size hint is narrower, and it clamps the subtitle to 2 lines;
// the full row keeps scale 1.0 and lets the subtitle run longer.
TEST(SecuritySettingRowTest, DenseRowsScaleTheSwitchAndCutTheSubtitleAfterTwoLines) {
  const QString longText = QString(QStringLiteral("word ")).repeated(60);
  ui::SecuritySettingRow dense(QStringLiteral("lock"), QStringLiteral("Kill switch"), longText,
                               false, {}, true);
  ui::SecuritySettingRow full(QStringLiteral("lock"), QStringLiteral("Kill switch"), longText,
                              false, {}, false);
  EXPECT_DOUBLE_EQ(dense.toggle()->scale(), 0.82);
  EXPECT_DOUBLE_EQ(full.toggle()->scale(), 1.0);
  EXPECT_LT(dense.toggle()->sizeHint().width(), full.toggle()->sizeHint().width());
  EXPECT_EQ(dense.findChild<ui::ClampedLabel*>()->linesFor(200).size(), 2);
  EXPECT_GT(full.findChild<ui::ClampedLabel*>()->linesFor(200).size(), 2);
}

// --- The page's own rules, with scripted callbacks ---

struct SettingsPageTest : ::testing::Test {
  // The timers every Host here runs on; a test advances it to bring queued messages forward.
  VirtualTime time;
};

// As a guest the page shows sign-in and create-account and no sign-out. The same Inputs with
// signedIn set rebuild the page as signed in: the access label appears along with sign-out and
// delete-account.
TEST_F(SettingsPageTest, GuestAndSignedInAccountRows) {
  int signIns = 0, creates = 0, signOuts = 0;
  platform::Completer<bool> signedOut;
  SettingsPageView::Callbacks callbacks;
  callbacks.onSignIn = [&] { ++signIns; };
  callbacks.onCreateAccount = [&] { ++creates; };
  // Returns a task that waits on `signedOut`, so the sign-out stays running until the test
  // completes it.
  callbacks.onSignOut = [&]() -> QCoro::Task<> {
    ++signOuts;
    return untilDone(signedOut);
  };
  SettingsPageView::Inputs in;
  in.accessLabel = QStringLiteral("Plus until March");
  Host host(time, in, callbacks);
  EXPECT_EQ(host.find(QStringLiteral("marlune-settings-sign-out")), nullptr);
  host.click(QStringLiteral("marlune-settings-sign-in"));
  host.click(QStringLiteral("marlune-settings-create-account"));
  EXPECT_EQ(signIns, 1);
  EXPECT_EQ(creates, 1);

  in.signedIn = true;
  host.page->setInputs(in);
  host.settle();
  EXPECT_EQ(host.find(QStringLiteral("marlune-settings-sign-in")), nullptr);
  auto labels = host.page->findChildren<QLabel*>();
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                          [](QLabel* l) { return l->text() == "Plus until March"; }));
  host.click(QStringLiteral("marlune-settings-sign-out"));
  EXPECT_EQ(signOuts, 1);
  ASSERT_NE(host.find(QStringLiteral("marlune-settings-delete-account")), nullptr);

  // Busy while the sign-out runs: a second press starts nothing, and the account it is closing
  // cannot be deleted meanwhile.
  auto* busy = host.find<ui::BusyButton>(QStringLiteral("marlune-settings-sign-out"));
  ASSERT_NE(busy, nullptr);
  EXPECT_TRUE(busy->busy());
  EXPECT_FALSE(busy->isEnabled());
  EXPECT_EQ(busy->text(), "Signing out...");
  EXPECT_FALSE(host.find(QStringLiteral("marlune-settings-delete-account"))->isEnabled());
  // The button is disabled while busy, so this click starts nothing and the count stays at 1.
  host.click(QStringLiteral("marlune-settings-sign-out"));
  EXPECT_EQ(signOuts, 1);
  // Completing the task returns the button to idle with its own text and enables delete-account
  // again.
  signedOut.complete(true);
  host.settle();
  auto* idle = host.find<ui::BusyButton>(QStringLiteral("marlune-settings-sign-out"));
  EXPECT_FALSE(idle->busy());
  EXPECT_TRUE(idle->isEnabled());
  EXPECT_EQ(idle->text(), "Sign out");
  EXPECT_TRUE(host.find(QStringLiteral("marlune-settings-delete-account"))->isEnabled());
}

// One left-aligned column: the title and the subtitle start at the cards' left edge, not at
// the edge of the room their shadows take.
TEST_F(SettingsPageTest, TheTitleAndSubtitleStartWhereTheCardsDo) {
  // Both edges are taken in page coordinates. Each of the four sections places its card at its own
  // x plus cardRect().left(), and the title and subtitle must sit at exactly that x.
  Host host(time, {}, {});
  const auto left = [&](const QWidget* w) { return w->mapTo(host.page, QPoint()).x(); };
  const auto sections = host.page->findChildren<ui::SettingsSection*>();
  ASSERT_EQ(sections.size(), 4);
  for (const ui::SettingsSection* section : sections) {
    const int cardLeft = left(section) + section->cardRect().left();
    EXPECT_EQ(left(host.find(QStringLiteral("marlune-settings-title"))), cardLeft);
    EXPECT_EQ(left(host.find(QStringLiteral("marlune-settings-subtitle"))), cardLeft);
  }
}

// The chip named Auto reports ThemeMode::system and the chip named Light reports ThemeMode::light,
// in the order clicked. The dark mode handed in selects only the Dark chip.
TEST_F(SettingsPageTest, ThemeChipsShowTheModeAndReportTheChoice) {
  std::vector<ThemeMode> chosen;
  SettingsPageView::Callbacks callbacks;
  callbacks.onThemeModeChanged = [&](ThemeMode mode) { chosen.push_back(mode); };
  SettingsPageView::Inputs in;
  in.themeMode = ThemeMode::dark;
  Host host(time, in, callbacks);
  EXPECT_TRUE(host.find<ui::ThemeChoiceChip>(QStringLiteral("marlune-theme-Dark"))->selected());
  EXPECT_FALSE(host.find<ui::ThemeChoiceChip>(QStringLiteral("marlune-theme-Auto"))->selected());
  host.click(QStringLiteral("marlune-theme-Auto"));
  host.click(QStringLiteral("marlune-theme-Light"));
  EXPECT_THAT(chosen, ElementsAre(ThemeMode::system, ThemeMode::light));
}

// Kill switch and launch are left at their defaults and report true. Notifications is handed in
// true and reports false; telemetry is handed in false and reports true. Afterwards the switches
// still show the values handed in: kill is unchecked and notifications is checked.
TEST_F(SettingsPageTest, SwitchRowsReportOnceAndShowTheHandedInValueUntilTheNextInputs) {
  std::vector<std::pair<QString, bool>> calls;
  SettingsPageView::Callbacks callbacks;
  callbacks.onKillSwitchChanged = [&](bool v) { calls.emplace_back("kill", v); };
  callbacks.onLaunchAtStartupChanged = [&](bool v) { calls.emplace_back("launch", v); };
  callbacks.onShowNotificationsChanged = [&](bool v) { calls.emplace_back("notify", v); };
  callbacks.onTelemetryChanged = [&](bool v) { calls.emplace_back("telemetry", v); };
  SettingsPageView::Inputs in;
  in.showNotifications = true;
  in.telemetryEnabled = false;
  Host host(time, in, callbacks);
  auto* kill = host.find<ui::SecuritySettingRow>(QStringLiteral("marlune-settings-kill-switch"));
  QTest::mouseClick(kill->toggle(), Qt::LeftButton);
  // These are clicks on the row, not on its switch; the reported values show that a row click
  // flips the row's switch.
  host.click(QStringLiteral("marlune-settings-launch"));
  host.click(QStringLiteral("marlune-settings-notifications"));
  host.click(QStringLiteral("marlune-settings-telemetry"));
  EXPECT_THAT(calls, ElementsAre(std::pair(QStringLiteral("kill"), true),
                                 std::pair(QStringLiteral("launch"), true),
                                 std::pair(QStringLiteral("notify"), false),
                                 std::pair(QStringLiteral("telemetry"), true)));
  EXPECT_FALSE(kill->toggle()->isChecked());
  EXPECT_TRUE(
      host.find<ui::AnimatedSwitch>(QStringLiteral("marlune-settings-notifications"))->isChecked());

  // New inputs rebuild the rows. The kill switch now shows true, and with launch-at-startup
  // unsupported the launch row is not built at all.
  in.killSwitch = true;
  in.launchAtStartupSupported = false;
  host.page->setInputs(in);
  host.settle();
  EXPECT_TRUE(host.find<ui::SecuritySettingRow>(QStringLiteral("marlune-settings-kill-switch"))
                  ->toggle()
                  ->isChecked());
  // Without launch-at-startup support the Connection section has three rows.
  EXPECT_EQ(host.find(QStringLiteral("marlune-settings-launch")), nullptr);
  auto* rows = host.find(QStringLiteral("marlune-settings-connection-rows"));
  // Only direct children are counted, so SettingsRow widgets nested deeper are left out of the
  // count of three.
  EXPECT_EQ(rows->findChildren<ui::SettingsRow*>(QString(), Qt::FindDirectChildrenOnly).size(), 3);
}

// wg cannot connect but is guest-allowed; ovpn cannot connect. A stored key wins over the stored
// protocol: backend:8 shows OpenVPN, Locked, although the protocol is WireGuard. An unknown key
// falls back to the first option with the stored protocol, and with neither match, or with no
// options, the label reads Auto with no badge.
TEST_F(SettingsPageTest, TheProtocolButtonFollowsTheStoredPreference) {
  const auto wg = option(QStringLiteral("backend:5"), VpnProtocol::wireGuard,
                         QStringLiteral("WireGuard"), false, true);
  const auto ovpn =
      option(QStringLiteral("backend:8"), VpnProtocol::openVpn, QStringLiteral("OpenVPN"), false);
  struct Case {
    const char* name;
    ProtocolPreferenceOptions options;
    std::optional<QString> key;
    std::optional<VpnProtocol> protocol;
    QString label;
    std::optional<QString> badge;
  };
  const Case cases[] = {
      {"nothing stored", {wg, ovpn}, std::nullopt, std::nullopt, "Auto", std::nullopt},
      {"stored key", {wg, ovpn}, "backend:8", VpnProtocol::wireGuard, "OpenVPN", "Locked"},
      // Guest-allowed wins over the blocked access.
      {"unknown key, matching protocol",
       {wg, ovpn},
       "backend:3",
       VpnProtocol::wireGuard,
       "WireGuard",
       "Free"},
      {"unknown key, no protocol", {wg, ovpn}, "backend:3", std::nullopt, "Auto", std::nullopt},
      {"no options", {}, "backend:5", VpnProtocol::wireGuard, "Auto", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsPageView::Inputs in;
    in.protocolOptions = c.options;
    in.savedProtocolKey = c.key;
    in.savedProtocol = c.protocol;
    // Each case gets a fresh Host, so nothing carries over from one case to the next; SCOPED_TRACE
    // names the failing case.
    Host host(time, in, {});
    auto* button =
        host.find<ui::ProtocolPreferenceButton>(QStringLiteral("marlune-settings-protocol"));
    EXPECT_EQ(button->label(), c.label);
    EXPECT_EQ(button->badge(), c.badge);
  }
}

// The footer count appears only above six options: 0 and 6 show none, 7 shows "7 protocols
// loaded". backend:99 matches nothing, so the stored WireGuard protocol picks the first WireGuard
// option, Proto 1. With no options, Auto is checked and the not-loaded text shows.
TEST_F(SettingsPageTest, TheSheetChecksTheMatchedRowAndCountsLongLists) {
  struct Case {
    int options;
    bool footer;
  };
  for (const Case& c : {Case{0, false}, Case{6, false}, Case{7, true}}) {
    SCOPED_TRACE(c.options);
    SettingsPageView::Inputs in;
    in.protocolOptions = manyOptions(c.options);
    // A key the location does not offer, with a protocol that it does: matched by protocol.
    in.savedProtocolKey = QStringLiteral("backend:99");
    in.savedProtocol = VpnProtocol::wireGuard;
    Host host(time, in, {});
    host.click(QStringLiteral("marlune-settings-protocol"));
    ASSERT_NE(host.overlay(), nullptr);
    auto* autoRow = host.find<ui::ProtocolChoiceTile>(QStringLiteral("marlune-protocol-Auto"));
    ASSERT_NE(autoRow, nullptr);
    EXPECT_EQ(autoRow->selected(), c.options == 0);
    if (c.options > 0) {
      EXPECT_TRUE(host.find<ui::ProtocolChoiceTile>(QStringLiteral("marlune-protocol-Proto 1"))
                      ->selected());
    } else {
      auto labels = host.overlay()->findChildren<QLabel*>();
      EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
        return l->text() == "Backend protocols are not loaded yet.";
      }));
    }
    auto* count = host.find<QLabel>(QStringLiteral("marlune-protocol-count"));
    EXPECT_EQ(count != nullptr, c.footer);
    if (count) {
      EXPECT_EQ(count->text(), "7 protocols loaded");
    }
  }
}

// Every answer other than Auto asks allowProtocolSelection first. Proto 2 is allowed, so it is
// asked about and saved. Proto 1 is asked about and refused, so nothing is saved. Auto has no
// option to ask about, so it saves nullopt even while `allow` is false. Dismissing the sheet saves
// nothing.
TEST_F(SettingsPageTest, SheetAnswersGoThroughTheAccessCheck) {
  std::vector<std::optional<QString>> saved;
  std::vector<QString> asked;
  bool allow = true;
  SettingsPageView::Callbacks callbacks;
  callbacks.onDefaultProtocolChanged = [&](const std::optional<ProtocolPreferenceOption>& o) {
    saved.push_back(o ? std::optional(o->key()) : std::nullopt);
  };
  callbacks.allowProtocolSelection = [&](const ProtocolPreferenceOption& o) {
    asked.push_back(o.key());
    return allow;
  };
  SettingsPageView::Inputs in;
  in.protocolOptions = manyOptions(2);
  in.savedProtocolKey = QStringLiteral("backend:1");
  Host host(time, in, callbacks);

  host.click(QStringLiteral("marlune-settings-protocol"));
  host.click(QStringLiteral("marlune-protocol-Proto 2"));
  allow = false;
  host.click(QStringLiteral("marlune-settings-protocol"));
  host.click(QStringLiteral("marlune-protocol-Proto 1"));
  host.click(QStringLiteral("marlune-settings-protocol"));
  host.click(QStringLiteral("marlune-protocol-Auto"));
  // Dismissed: no answer.
  host.click(QStringLiteral("marlune-settings-protocol"));
  // Closing the overlay directly is a dismissal with no choice, so neither callback runs.
  host.overlay()->close();
  host.settle();
  EXPECT_THAT(asked, ElementsAre("backend:2", "backend:1"));
  EXPECT_THAT(saved, ElementsAre(std::optional<QString>("backend:2"), std::nullopt));
  EXPECT_EQ(host.overlay(), nullptr);
}

// The section is unlocked by the full count of title taps. Cancel starts nothing. Confirm runs the
// callback, which waits on `reset`, so the button shows "Clearing..." and is disabled. Completing
// it with text counts as a failure: the section stays unlocked, the button reads "Clear" again,
// and the text reaches the message area once kMessageDuration has passed.
TEST_F(SettingsPageTest, AFailedLocalResetKeepsTheSectionAndShowsTheText) {
  platform::Completer<std::optional<QString>> reset;
  SettingsPageView::Callbacks callbacks;
  // The completer is captured by value; the test still finishes this task by completing its own
  // copy, so the copies share one result.
  callbacks.onClearLocalData = [reset] { return answerOf(reset); };
  Host host(time, {}, callbacks);
  for (int i = 0; i < ui::kHiddenResetUnlockTaps; ++i) host.tapTitle();
  // Cancel does nothing further.
  host.click(QStringLiteral("marlune-settings-reset"));
  host.click(QStringLiteral("marlune-clear-data-cancel"));
  EXPECT_FALSE(host.page->clearingLocalData());

  host.click(QStringLiteral("marlune-settings-reset"));
  host.click(QStringLiteral("marlune-clear-data-confirm"));
  auto* busy = host.find<ui::DangerButton>(QStringLiteral("marlune-settings-reset"));
  EXPECT_TRUE(busy->busy());
  EXPECT_FALSE(busy->isEnabled());
  EXPECT_EQ(busy->text(), "Clearing...");

  reset.complete(QStringLiteral("Could not clear the secure store."));
  host.settle();
  EXPECT_TRUE(host.page->hiddenResetUnlocked());
  auto* again = host.find<ui::DangerButton>(QStringLiteral("marlune-settings-reset"));
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->isEnabled());
  EXPECT_EQ(again->text(), "Clear");
  time.advance(ui::kMessageDuration);
  EXPECT_EQ(host.message(), "Could not clear the secure store.");
}

// Clicking the overlay corner at (3, 3) never dismisses the dialog. Return in the password field
// submits the password as typed, trailing space included, along with the empty reason. While busy,
// the fields, cancel and confirm are disabled, and Escape on the overlay or the dialog and clicks
// outside all leave it open.
TEST_F(SettingsPageTest, WhileADeletionRunsTheDialogCannotBeLeftOrChanged) {
  platform::Completer<std::optional<QString>> answer;
  SettingsPageView::Callbacks callbacks;
  std::vector<std::pair<QString, QString>> sent;
  callbacks.onDeleteAccount = [answer, &sent](QString password, QString reason) {
    sent.emplace_back(password, reason);
    return answerOf(answer);
  };
  SettingsPageView::Inputs in;
  in.signedIn = true;
  Host host(time, in, callbacks);
  host.click(QStringLiteral("marlune-settings-delete-account"));
  auto* overlay = host.overlay();
  ASSERT_NE(overlay, nullptr);
  // Not dismissible, busy or not.
  QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(3, 3));
  host.settle();
  ASSERT_EQ(host.overlay(), overlay);

  auto* password = host.find<QLineEdit>(QStringLiteral("marlune-delete-password"));
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  QTest::keyClicks(password, QStringLiteral("secret "));
  QTest::keyClick(password, Qt::Key_Return);
  host.settle();
  // Enter submits; the empty reason goes out as it is.
  EXPECT_THAT(sent, ElementsAre(std::pair(QStringLiteral("secret "), QString())));
  auto* dialog =
      host.find<ui::DeleteAccountDialog>(QStringLiteral("marlune-delete-account-dialog"));
  EXPECT_TRUE(dialog->busy());
  EXPECT_FALSE(password->isEnabled());
  EXPECT_FALSE(host.find(QStringLiteral("marlune-delete-reason"))->isEnabled());
  EXPECT_FALSE(host.find(QStringLiteral("marlune-delete-cancel"))->isEnabled());
  auto* confirm = host.find<ui::DangerButton>(QStringLiteral("marlune-delete-confirm"));
  EXPECT_FALSE(confirm->isEnabled());
  EXPECT_EQ(confirm->text(), "Deleting...");
  QTest::keyClick(overlay, Qt::Key_Escape);
  QTest::keyClick(dialog, Qt::Key_Escape);
  QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(3, 3));
  host.settle();
  EXPECT_EQ(host.overlay(), overlay);

  // Enter while busy sends nothing more.
  QTest::keyClick(password, Qt::Key_Return);
  EXPECT_EQ(sent.size(), 1u);
  // An answer with text ends the busy state and shows the text as the dialog's error; Cancel then
  // closes the dialog.
  answer.complete(QStringLiteral("The password is not correct."));
  host.settle();
  EXPECT_FALSE(dialog->busy());
  EXPECT_TRUE(password->isEnabled());
  EXPECT_EQ(dialog->error(), "The password is not correct.");
  host.click(QStringLiteral("marlune-delete-cancel"));
  EXPECT_EQ(host.overlay(), nullptr);
}

// The page takes new inputs (and builds its controls again) while a dialog is open: closing
// the dialog gives focus to the new button that opened it, not to its neighbour.
TEST_F(SettingsPageTest, ADialogClosedAfterARebuildGivesFocusToTheRebuiltButton) {
  // Feeding the same inputs again still rebuilds the controls, so the button that opened the
  // dialog is replaced by a new one with the same object name. Focus is therefore checked by
  // object name, not by pointer.
  SettingsPageView::Inputs in;
  in.signedIn = true;
  SettingsPageView::Callbacks callbacks;
  callbacks.onDeleteAccount = [](QString, QString) -> QCoro::Task<std::optional<QString>> {
    co_return std::nullopt;
  };
  Host host(time, in, callbacks);
  const QString opener = QStringLiteral("marlune-settings-delete-account");
  host.find(opener)->setFocus(Qt::TabFocusReason);
  // Return on the focused button opens the dialog, as a keyboard user would.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  host.settle();
  ASSERT_NE(host.overlay(), nullptr);
  host.page->setInputs(in);
  host.settle();
  auto* cancel = host.find(QStringLiteral("marlune-delete-cancel"));
  cancel->setFocus(Qt::TabFocusReason);
  QTest::keyClick(cancel, Qt::Key_Return);
  host.settle();
  EXPECT_EQ(host.overlay(), nullptr);
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), opener.toStdString());
}

// --- With the whole controller on the scripted backend ---

struct SettingsWithControllerTest : ::testing::Test {
  // The Host goes first, because its page holds callbacks built from h.page and must not outlive
  // the disposed controller page. Advancing five minutes of virtual time then runs out the timers
  // left pending.
  SettingsWithControllerTest() { h.warm(); }
  ~SettingsWithControllerTest() override {
    host.reset();
    h.page.dispose();
    h.time.advance(5min);
  }
  // A new Host is built before the old one is released, so calling show() a second time gives a
  // page with fresh state.
  void show(ThemeMode mode = ThemeMode::system) {
    host = std::make_unique<Host>(h.time, ui::settingsPageInputs(h.page, mode),
                                  ui::settingsPageCallbacks(h.page, {}));
  }
  // What the layout does when the controller's state changes.
  void refresh() {
    host->page->setInputs(ui::settingsPageInputs(h.page, ThemeMode::system));
    host->settle();
  }
  void unlock() {
    for (int i = 0; i < ui::kHiddenResetUnlockTaps; ++i) host->tapTitle();
  }
  // Returns the first recorded request whose path equals that of kBase plus `path`, or nullopt
  // when no such request was sent.
  std::optional<platform::HttpRequest> requestTo(const QString& path) const {
    for (const auto& r : h.http.requests()) {
      if (r.url.path() == QUrl(kBase + path).path()) return r;
    }
    return std::nullopt;
  }
  QCoro::Task<> nothing() { co_return; }

  Harness h;
  std::unique_ptr<Host> host;
};

// Nine taps against an expected list of nine lines: the first tap shows nothing, taps 2 to 6 count
// down from 5 to 1, and the seventh unlocks. The eighth and ninth still read the unlock line and
// queue nothing further.
TEST_F(SettingsWithControllerTest, TheTitleCountsDownToTheHiddenResetSection) {
  show();
  QStringList shown;
  for (int tap = 1; tap <= ui::kHiddenResetUnlockTaps + 2; ++tap) {
    host->tapTitle();
    shown.append(host->message());
  }
  EXPECT_THAT(
      shown,
      ElementsAre("", "5 more taps to unlock reset tools.", "4 more taps to unlock reset tools.",
                  "3 more taps to unlock reset tools.", "2 more taps to unlock reset tools.",
                  "1 more taps to unlock reset tools.", "Hidden reset tools unlocked.",
                  "Hidden reset tools unlocked.", "Hidden reset tools unlocked."));
  EXPECT_NE(host->find(QStringLiteral("marlune-settings-hidden-reset")), nullptr);
  // Each countdown line replaced the one before; the unlock stays for 4 s, and later taps add
  // nothing.
  EXPECT_EQ(host->messages->waiting(), 0);
  h.time.advance(4s);
  EXPECT_EQ(host->message(), "");
  // A page built again (the user left Settings and came back) starts locked at 0.
  show();
  EXPECT_EQ(host->page->hiddenResetTaps(), 0);
  EXPECT_EQ(host->find(QStringLiteral("marlune-settings-hidden-reset")), nullptr);
}

// One second of virtual time lets the controller finish the reset. The controller reports its own
// text and deletes the secure store once. The page locks the section, sets the taps back to 0, and
// shows its own, different text once kMessageDuration has passed.
TEST_F(SettingsWithControllerTest, ASuccessfulLocalResetLocksTheSectionAgain) {
  show();
  unlock();
  host->click(QStringLiteral("marlune-settings-reset"));
  host->click(QStringLiteral("marlune-clear-data-confirm"));
  h.time.advance(1s);
  host->settle();
  EXPECT_THAT(h.messages,
              ElementsAre("Local app data cleared. MarluneVPN is back in fresh guest mode."));
  EXPECT_EQ(h.secure.deleteAllCount(), 1);
  EXPECT_FALSE(host->page->clearingLocalData());
  EXPECT_FALSE(host->page->hiddenResetUnlocked());
  EXPECT_EQ(host->page->hiddenResetTaps(), 0);
  EXPECT_EQ(host->find(QStringLiteral("marlune-settings-hidden-reset")), nullptr);
  h.time.advance(ui::kMessageDuration);
  EXPECT_EQ(host->message(), "Local app data cleared. Fresh guest mode is starting.");
  // The full count is needed again.
  for (int i = 0; i < ui::kHiddenResetUnlockTaps - 1; ++i) host->tapTitle();
  EXPECT_EQ(host->find(QStringLiteral("marlune-settings-hidden-reset")), nullptr);
}

// Failing preference writes make the controller's reset fail with "Disk is full". The page keeps
// the section open, enables the button again, and shows the controller's text.
TEST_F(SettingsWithControllerTest, AFailedLocalResetLeavesTheSectionOpenWithTheControllersText) {
  show();
  unlock();
  h.prefs.failWrites(QStringLiteral("Disk is full"));
  host->click(QStringLiteral("marlune-settings-reset"));
  host->click(QStringLiteral("marlune-clear-data-confirm"));
  h.time.advance(1s);
  host->settle();
  EXPECT_TRUE(host->page->hiddenResetUnlocked());
  auto* clear = host->find<ui::DangerButton>(QStringLiteral("marlune-settings-reset"));
  ASSERT_NE(clear, nullptr);
  EXPECT_TRUE(clear->isEnabled());
  h.time.advance(ui::kMessageDuration);
  EXPECT_EQ(host->message(), "Disk is full");
}

// With a stored token and a signed-in state, a 422 reply to /me carries a message. The dialog
// shows that message as its error, leaves busy, keeps the account signed in, and gives focus back
// to the password field.
TEST_F(SettingsWithControllerTest, ARefusedDeletionShowsTheBackendsTextInTheDialog) {
  h.secure.preload(QStringLiteral("marlunevpn.secure.auth_token"), QStringLiteral("acct"));
  h.page.arrangeScreenState([](HomeState& s) { s.account.signedIn = true; });
  h.http.on(kBase + "/me", FakeReply::json(422, R"({"message":"The password is not correct."})"));
  show();
  host->click(QStringLiteral("marlune-settings-delete-account"));
  host->find<QLineEdit>(QStringLiteral("marlune-delete-password"))->setText(QStringLiteral("pw"));
  host->click(QStringLiteral("marlune-delete-confirm"));
  h.time.advance(1s);
  host->settle();
  auto* dialog =
      host->find<ui::DeleteAccountDialog>(QStringLiteral("marlune-delete-account-dialog"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->busy());
  EXPECT_EQ(dialog->error(), "The password is not correct.");
  EXPECT_TRUE(h.page.state().account.signedIn);
  // The busy state took focus from the field: it comes back there, to correct the password,
  // not to the page behind the dialog.
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "marlune-delete-password");
}

// A password of only spaces is refused with a local error and no request is sent. " pw " is sent
// with its spaces, while the reason leaves with its spaces trimmed.
TEST_F(SettingsWithControllerTest, DeletionRefusesABlankPasswordAndSendsAPaddedOneAsTyped) {
  h.secure.preload(QStringLiteral("marlunevpn.secure.auth_token"), QStringLiteral("acct"));
  h.page.arrangeScreenState([](HomeState& s) { s.account.signedIn = true; });
  h.http.on(kBase + "/me", FakeReply::json(204, ""));
  show();
  host->click(QStringLiteral("marlune-settings-delete-account"));
  auto* password = host->find<QLineEdit>(QStringLiteral("marlune-delete-password"));
  auto* dialog =
      host->find<ui::DeleteAccountDialog>(QStringLiteral("marlune-delete-account-dialog"));
  password->setText(QStringLiteral("   "));
  host->click(QStringLiteral("marlune-delete-confirm"));
  EXPECT_EQ(dialog->error(), "Enter your current password.");
  EXPECT_THAT(h.http.requests(), IsEmpty());

  password->setText(QStringLiteral(" pw "));
  host->find<QPlainTextEdit>(QStringLiteral("marlune-delete-reason"))
      ->setPlainText(QStringLiteral("  moving on "));
  QTest::keyClick(password, Qt::Key_Enter);
  h.time.advance(1s);
  host->settle();
  const auto request = requestTo("/me");
  ASSERT_TRUE(request.has_value());
  // A request with no body reads as "{}", so the expectations below fail on empty strings instead
  // of crashing.
  const Json body = common::parseJson(request->body.value_or(QByteArray("{}")));
  EXPECT_EQ(body.value("password", std::string()), " pw ");
  // The page hands the reason over as typed; the account client trims it for the body.
  EXPECT_EQ(body.value("reason", std::string()), "moving on");
  // A 204 reply closes the dialog and signs the account out; the only report of the deletion is
  // the controller's message.
  EXPECT_EQ(host->overlay(), nullptr);
  EXPECT_FALSE(h.page.state().account.signedIn);
  // The controller reports the deletion; the page adds nothing.
  EXPECT_THAT(h.messages, ElementsAre("Account deleted. MarluneVPN is back in guest mode."));
  EXPECT_EQ(host->message(), "");
}

// A click saves the new value in the controller's state, but the switch keeps the old one until
// refresh() feeds the saved value back in. Notifications starts true here, so its click saves
// false.
TEST_F(SettingsWithControllerTest, AClickedSwitchSavesOnceAndShowsTheSavedValueAfterTheRebuild) {
  show();
  auto* kill = host->find<ui::SecuritySettingRow>(QStringLiteral("marlune-settings-kill-switch"));
  QTest::mouseClick(kill->toggle(), Qt::LeftButton);
  EXPECT_TRUE(h.page.state().preferences.killSwitch());
  EXPECT_FALSE(kill->toggle()->isChecked());
  host->click(QStringLiteral("marlune-settings-notifications"));
  EXPECT_FALSE(h.page.state().preferences.showNotifications());
  refresh();
  EXPECT_TRUE(host->find<ui::SecuritySettingRow>(QStringLiteral("marlune-settings-kill-switch"))
                  ->toggle()
                  ->isChecked());
  EXPECT_FALSE(host->find<ui::AnimatedSwitch>(QStringLiteral("marlune-settings-notifications"))
                   ->isChecked());
  // The ads value before the click is read first, so the check works whatever the harness starts
  // it at.
  auto* ads = host->find<ui::SecuritySettingRow>(QStringLiteral("marlune-threat-ads"));
  const bool before = ads->value();
  QTest::mouseClick(ads->toggle(), Qt::LeftButton);
  refresh();
  EXPECT_EQ(host->find<ui::SecuritySettingRow>(QStringLiteral("marlune-threat-ads"))->value(),
            !before);
  // No catalog offers the family filter.
  EXPECT_EQ(host->find(QStringLiteral("marlune-threat-family")), nullptr);
}

// The reason is matched exactly. guest_policy_required gets its own sentence, while a differently
// cased value gets the generic sentence with the raw reason appended. Either way, the row shows
// the sentence before it is chosen, choosing it posts that same sentence, and the stored key stays
// as it was.
TEST_F(SettingsWithControllerTest, ABlockedOptionInTheSheetChangesNothingAndSaysWhy) {
  show();
  const QString storedBefore = h.page.state().preferences.defaultProtocolKey().value_or("auto");
  struct Case {
    const char* reason;
    const char* message;
  };
  const Case cases[] = {
      {"guest_policy_required", "This protocol is not available for guest access."},
      {"Guest_Policy_Required",
       "This protocol is not available right now. Reason: Guest_Policy_Required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    auto in = ui::settingsPageInputs(h.page, ThemeMode::system);
    in.protocolOptions = {option(QStringLiteral("backend:4"), VpnProtocol::openVpn,
                                 QStringLiteral("OpenVPN"), false, std::nullopt,
                                 QString::fromLatin1(c.reason))};
    // Replaces the options with one OpenVPN option that cannot connect, carrying this case's
    // reason.
    host->page->setInputs(in);
    host->settle();
    // Cleared so that the posted messages hold only this case's line.
    h.messages.clear();
    host->click(QStringLiteral("marlune-settings-protocol"));
    auto* row = host->find<ui::ProtocolChoiceTile>(QStringLiteral("marlune-protocol-OpenVPN"));
    ASSERT_NE(row, nullptr);
    // The row says why before it is chosen.
    EXPECT_EQ(row->findChild<ui::ElidedLabel*>(QStringLiteral("marlune-protocol-subtitle"))->text(),
              c.message);
    host->click(QStringLiteral("marlune-protocol-OpenVPN"));
    EXPECT_THAT(h.messages, ElementsAre(c.message));
    EXPECT_EQ(h.page.state().preferences.defaultProtocolKey().value_or("auto"), storedBefore);
  }
}

}  // namespace
