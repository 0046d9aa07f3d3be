// The whole application on screen against the development backend: the root with its window,
// the real home page over the real controller, the simulated engine and the real stores in a
// temp folder, on real timers. The test drives it as a user would, through widgets it finds by
// their object names only.
#include "whole_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/ui/foundation/elided_label.h"
#include "app/ui/foundation/theme_choice_chip.h"
#include "app/ui/foundation/message_area.h"
#include "app/ui/settings/settings_page_view.h"
#include "support/run_sync.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::spinUntil;

// Every wait here waits for the event it needs; its limit only guards against a hang, so it is
// generous enough for a loaded two-core machine.
constexpr std::chrono::milliseconds kHangGuard = 60s;

QString qs(const std::string& text) { return QString::fromStdString(text); }

class WholeAppTest : public ::testing::Test {
 protected:
  WholeAppTest() { whole_app::isolateFromUser(dir_.path()); }

  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    backend_.start();
    app_ = std::make_unique<whole_app::WholeApp>(backend_, dir_.path() + "/app");
    ASSERT_TRUE(app_->start(kHangGuard));
    app_->window().resize(1280, 820);
  }

  template <class T = QWidget>
  T* find(const QString& name) const {
    return app_->window().findChild<T*>(name);
  }
  // The widget of that name once it is shown, else null after `limit`.
  template <class T = QWidget>
  T* shown(const QString& name, std::chrono::milliseconds limit = kHangGuard) const {
    T* found = nullptr;
    spinUntil(
        [&] {
          found = find<T>(name);
          return found && found->isVisible();
        },
        limit);
    return found && found->isVisible() ? found : nullptr;
  }
  bool gone(const QString& name, std::chrono::milliseconds limit = kHangGuard) const {
    return spinUntil(
        [&] {
          QWidget* w = find(name);
          return !w || !w->isVisible();
        },
        limit);
  }
  // Clicks, then lets the screens rebuild (the widgets they replace go at once).
  static void click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void click(const QString& name) {
    QWidget* w = shown(name);
    ASSERT_NE(w, nullptr) << name.toStdString() << "\n" << log();
    click(w);
  }
  void type(const QString& name, const QString& text) {
    QWidget* w = shown(name);
    ASSERT_NE(w, nullptr) << name.toStdString();
    QTest::keyClicks(w, text);
  }
  QString statusWord() const {
    auto* word = find<QLabel>(QStringLiteral("marlune-connection-state"));
    return word ? word->text() : QString();
  }
  bool statusBecomes(const QString& word, std::chrono::milliseconds limit) const {
    return spinUntil([&] { return statusWord() == word; }, limit);
  }
  QString statText(const QString& label) const {
    auto* card = find(QStringLiteral("marlune-stat-") + label);
    auto* value =
        card ? card->findChild<ui::ElidedLabel*>(QStringLiteral("marlune-stat-value")) : nullptr;
    return value ? value->text() : QString();
  }
  std::string log() const { return app_->installation().logLines().join(u'\n').toStdString(); }

  QTemporaryDir dir_;
  dev_backend::DevBackend backend_{dev_backend::Options{}};
  std::unique_ptr<whole_app::WholeApp> app_;
};

TEST_F(WholeAppTest, ConnectSignInReportAndDisconnectThroughTheScreens) {
  // 1. A location from the dashboard's list, then the toggle.
  const auto& region = whole_app::guestRegion(backend_);
  const QString city = qs(region.city);
  QWidget* dashboard = shown(QStringLiteral("marlune-dashboard"));
  ASSERT_NE(dashboard, nullptr);
  QWidget* row = nullptr;
  ASSERT_TRUE(spinUntil([&] { return (row = whole_app::locationRow(dashboard, city)) != nullptr; },
                        kHangGuard))
      << city.toStdString() << "\n"
      << log();
  click(row);
  auto* selected = find<ui::ElidedLabel>(QStringLiteral("marlune-active-server-name"));
  ASSERT_NE(selected, nullptr);
  EXPECT_TRUE(spinUntil([&] { return selected->text() == city; }, kHangGuard))
      << selected->text().toStdString();
  EXPECT_EQ(statusWord(), "UNPROTECTED");
  const QString home = QString::fromLatin1(dev_backend::DevBackend::homeAddress());
  EXPECT_TRUE(spinUntil([&] { return statText(QStringLiteral("Public IP")) == home; }, kHangGuard))
      << statText(QStringLiteral("Public IP")).toStdString();

  click(QStringLiteral("marlune-connect-toggle"));
  ASSERT_TRUE(statusBecomes(QStringLiteral("PROTECTED"), kHangGuard)) << log();
  const auto tunnels = backend_.tunnels();
  ASSERT_EQ(tunnels.size(), 1u) << tunnels.dump();
  std::vector<std::string> regionExits;
  for (int id : region.serverIds) {
    regionExits.push_back(backend_.catalog().serverById(id)->exitAddress);
  }
  EXPECT_THAT(regionExits, ::testing::Contains(tunnels.at(0).at("exit_ip").get<std::string>()));
  EXPECT_TRUE(spinUntil([&] { return app_->badge().badgeState() == "connected"; }, kHangGuard));

  // 2. Settings: the theme chips switch the whole window and show the mode chosen.
  click(QStringLiteral("marlune-nav-settings"));
  const auto chipSelected = [&](const QString& label) {
    auto* chip = find<ui::ThemeChoiceChip>(QStringLiteral("marlune-theme-") + label);
    return chip && chip->selected();
  };
  ASSERT_TRUE(chipSelected(QStringLiteral("Light")));
  click(QStringLiteral("marlune-theme-Dark"));
  EXPECT_EQ(app_->app().themeMode(), ThemeMode::dark);
  EXPECT_EQ(app_->window().palette().color(QPalette::Window), QColor(0x080C1E));
  EXPECT_TRUE(chipSelected(QStringLiteral("Dark")));
  EXPECT_FALSE(chipSelected(QStringLiteral("Light")));
  click(QStringLiteral("marlune-theme-Light"));
  EXPECT_EQ(app_->app().themeMode(), ThemeMode::light);
  EXPECT_TRUE(chipSelected(QStringLiteral("Light")));

  // The sign-in panel and a new account.
  click(QStringLiteral("marlune-settings-sign-in"));
  ASSERT_NE(shown(QStringLiteral("marlune-auth-panel")), nullptr);
  click(QStringLiteral("marlune-auth-switch"));
  type(QStringLiteral("marlune-auth-name"), QStringLiteral("Ada Lovelace"));
  type(QStringLiteral("marlune-auth-email"), QStringLiteral("ada@example.com"));
  type(QStringLiteral("marlune-auth-password"), QStringLiteral("Correct-horse-9"));
  auto* terms = shown<QAbstractButton>(QStringLiteral("marlune-auth-terms"));
  ASSERT_NE(terms, nullptr);
  click(terms);
  ASSERT_TRUE(terms->isChecked());
  click(QStringLiteral("marlune-auth-submit"));
  ASSERT_TRUE(gone(QStringLiteral("marlune-sign-in-overlay"), kHangGuard)) << log();
  EXPECT_NE(shown(QStringLiteral("marlune-settings-sign-out")), nullptr) << log();
  EXPECT_NE(shown(QStringLiteral("marlune-settings-delete-account")), nullptr);
  EXPECT_EQ(find(QStringLiteral("marlune-settings-sign-in")), nullptr);

  // 3. Help, "Report", the form; the backend gets it with the logs, a token redacted.
  app_->installation().page->logSink()(
      QStringLiteral("debug"),
      QStringLiteral("Sent Authorization: Bearer abcdefghijklmnopqrstuvwxyz0123"));
  click(QStringLiteral("marlune-nav-help"));
  ASSERT_NE(shown(QStringLiteral("marlune-help-articles")), nullptr) << log();
  click(QStringLiteral("marlune-help-report"));
  ASSERT_NE(shown(QStringLiteral("marlune-issue-form")), nullptr);
  type(QStringLiteral("marlune-issue-email"), QStringLiteral("ada@example.com"));
  type(QStringLiteral("marlune-issue-subject"), QStringLiteral("Slow pages"));
  type(QStringLiteral("marlune-issue-description"),
       QStringLiteral("Pages load slowly after connecting."));
  click(QStringLiteral("marlune-issue-send"));
  ASSERT_TRUE(spinUntil([&] { return backend_.issueReports().size() == 1; }, kHangGuard)) << log();
  ASSERT_TRUE(gone(QStringLiteral("marlune-issue-report-page")));
  const auto report = backend_.issueReports().at(0);
  auto* messages = find<ui::MessageArea>(QStringLiteral("marlune-message-area"));
  ASSERT_NE(messages, nullptr);
  const QString confirmation =
      QStringLiteral("Report sent. Support can contact you by email. ID: ") +
      qs(report.at("id").get<std::string>());
  EXPECT_TRUE(spinUntil(
      [&] {
        if (messages->current() == confirmation) return true;
        messages->dismiss();  // an earlier message (the sign-in's) goes first
        return false;
      },
      kHangGuard))
      << messages->current().toStdString();
  const std::string body = report.at("body").dump();
  EXPECT_THAT(body, HasSubstr("Pages load slowly after connecting."));
  EXPECT_THAT(body, HasSubstr("Slow pages"));
  EXPECT_THAT(body, HasSubstr("Catalog loaded: "));
  EXPECT_THAT(body, HasSubstr("[redacted]"));
  EXPECT_THAT(body, Not(HasSubstr("abcdefghijklmnopqrstuvwxyz0123")));
  ASSERT_NE(shown(QStringLiteral("marlune-help-page")), nullptr);

  // 4. Back to the dashboard, and off.
  click(QStringLiteral("marlune-nav-dashboard"));
  ASSERT_EQ(statusWord(), "PROTECTED");
  EXPECT_EQ(statText(QStringLiteral("VPN IP")), qs(tunnels.at(0).at("exit_ip").get<std::string>()));
  click(QStringLiteral("marlune-connect-toggle"));
  EXPECT_TRUE(statusBecomes(QStringLiteral("UNPROTECTED"), kHangGuard)) << log();
  EXPECT_TRUE(spinUntil([&] { return backend_.tunnels().empty(); }, kHangGuard))
      << backend_.tunnels().dump();
  EXPECT_TRUE(spinUntil([&] { return app_->badge().badgeState() == "clear"; }, kHangGuard));
  // The device is seen from its own address again.
  EXPECT_TRUE(spinUntil([&] { return statText(QStringLiteral("Public IP")) == home; }, kHangGuard))
      << statText(QStringLiteral("Public IP")).toStdString() << log();
  // The address may come from the engine's own report before the stop has read the engine
  // again: the stop ends before the app goes, or its wait would be cut off at the teardown.
  EXPECT_TRUE(spinUntil(
      [&] { return !app_->installation().page->state().connection.nativeDisconnectRunning; },
      kHangGuard));
}

// Every server of the chosen location refuses the handshake: the connect falls back to another
// location, and the dashboard says which one the tunnel goes through, under the strip that
// keeps the choice and once in a message.
TEST_F(WholeAppTest, AFallbackFromARefusedLocationIsNamedUnderTheStripAndInAMessage) {
  const auto& refusing = whole_app::guestRegion(backend_);
  const QString city = qs(refusing.city);
  dev_backend::Faults faults;
  faults.refusingLocation = refusing.slug;
  backend_.setFaults(faults);
  QWidget* dashboard = shown(QStringLiteral("marlune-dashboard"));
  ASSERT_NE(dashboard, nullptr);
  QWidget* row = nullptr;
  ASSERT_TRUE(spinUntil([&] { return (row = whole_app::locationRow(dashboard, city)) != nullptr; },
                        kHangGuard))
      << log();
  click(row);
  click(QStringLiteral("marlune-connect-toggle"));
  ASSERT_TRUE(statusBecomes(QStringLiteral("PROTECTED"), kHangGuard)) << log();

  auto* note = shown<ui::ElidedLabel>(QStringLiteral("marlune-dashboard-tunnel-location"), 5s);
  ASSERT_NE(note, nullptr) << log();
  EXPECT_TRUE(note->text().startsWith(QStringLiteral("Connected through "))) << log();
  EXPECT_FALSE(note->text().contains(city)) << note->text().toStdString();
  auto* selected = find<ui::ElidedLabel>(QStringLiteral("marlune-active-server-name"));
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->text(), city);
  auto* messages = find<ui::MessageArea>(QStringLiteral("marlune-message-area"));
  ASSERT_NE(messages, nullptr);
  const QString told = city + QStringLiteral(" is unavailable right now. ") + note->text() + u'.';
  EXPECT_TRUE(spinUntil(
      [&] {
        if (messages->current() == told) return true;
        if (!messages->current().isEmpty()) messages->dismiss();
        return false;
      },
      10s))
      << told.toStdString();
}

// A guest picks an exact server of the Plus pool: the backend refuses to issue it, and the
// failure page says why in the backend's words.
TEST_F(WholeAppTest, AGuestPickingAPlusServerSeesTheBackendsReasonOnTheFailurePage) {
  const dev_backend::Region* region = nullptr;
  const dev_backend::Server* plus = nullptr;
  for (const auto& r : backend_.catalog().regions()) {
    for (int id : r.serverIds) {
      const auto* server = backend_.catalog().serverById(id);
      if (!plus && server->pool == "plus-pool") {
        region = &r;
        plus = server;
      }
    }
  }
  ASSERT_NE(plus, nullptr);
  QWidget* dashboard = shown(QStringLiteral("marlune-dashboard"));
  ASSERT_NE(dashboard, nullptr);
  const QString serverTag = QStringLiteral("backend-server-slug:") + qs(plus->slug);
  QString plusId;
  ASSERT_TRUE(spinUntil(
      [&] {
        for (const auto& server : app_->installation().state().servers.servers) {
          if (server.isExactServer() && server.profile().tags().contains(serverTag)) {
            plusId = server.profile().id();
          }
        }
        return !plusId.isEmpty();
      },
      15s))
      << log();

  // The location's row unfolds its servers; then the Plus server's row.
  QWidget* row = nullptr;
  ASSERT_TRUE(spinUntil(
      [&] { return (row = whole_app::locationRow(dashboard, qs(region->city))) != nullptr; }, 5s));
  click(row);
  click(QStringLiteral("marlune-location-row-") + plusId);
  ASSERT_EQ(app_->installation().state().servers.selectedProfileId, plusId);
  click(QStringLiteral("marlune-connect-toggle"));

  auto* message = shown<QLabel>(QStringLiteral("marlune-connect-failure-message"), 15s);
  ASSERT_NE(message, nullptr) << log();
  EXPECT_EQ(message->text(), qs(plus->name + " needs a Plus plan."));
  EXPECT_THAT(message->text().toStdString(), Not(HasSubstr("Exception")));
  EXPECT_THAT(message->text().toStdString(), Not(HasSubstr("http")));
  auto* title = find<QLabel>(QStringLiteral("marlune-connect-failure-title"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "Unable to connect");
  EXPECT_TRUE(backend_.tunnels().empty());
  // The failure looks the public IP up at once; it ends before the app goes.
  const QString home = QString::fromLatin1(dev_backend::DevBackend::homeAddress());
  EXPECT_TRUE(
      spinUntil([&] { return app_->installation().state().connection.publicIp == home; }, 10s))
      << log();
}

// The hidden reset removes the stored theme mode with the rest: the window takes the theme a
// first start shows at once, not at the next start, and the reset writes no mode back.
TEST_F(WholeAppTest, AfterTheHiddenResetTheWindowShowsTheDefaultTheme) {
  ASSERT_NE(shown(QStringLiteral("marlune-dashboard")), nullptr);
  click(QStringLiteral("marlune-nav-settings"));
  click(QStringLiteral("marlune-theme-Dark"));
  ASSERT_EQ(app_->app().brightness(), ui::Brightness::dark);
  for (int tap = 0; tap < ui::kHiddenResetUnlockTaps; ++tap) {
    click(QStringLiteral("marlune-settings-title"));
  }
  click(QStringLiteral("marlune-settings-reset"));
  click(QStringLiteral("marlune-clear-data-confirm"));
  ASSERT_TRUE(gone(QStringLiteral("marlune-settings-hidden-reset"), 15s)) << log();
  EXPECT_EQ(app_->app().themeMode(), ThemeMode::light);
  EXPECT_EQ(app_->app().brightness(), ui::Brightness::light);
  EXPECT_EQ(app_->window().palette().color(QPalette::Window), QColor(0xEAF3F8));
  auto* chip = find<ui::ThemeChoiceChip>(QStringLiteral("marlune-theme-Light"));
  ASSERT_NE(chip, nullptr);
  EXPECT_TRUE(chip->selected());
  EXPECT_FALSE(app_->app().preferences().contains(QStringLiteral("marlunevpn.theme_mode")));
  // The fresh guest's catalog arrives before the app closes.
  EXPECT_TRUE(spinUntil([&] { return !app_->installation().state().servers.servers.empty(); }, 15s))
      << log();
}

}  // namespace
