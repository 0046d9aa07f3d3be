// Binds the settings page to the controller: its inputs read from the page state, its callbacks
// calling the controller.
#include "app/ui/settings/settings_binding.h"

#include "common/log_redaction.h"

namespace ui {

namespace {

// The page waits for it to show its button busy; a failure ends here, in the log, as it would
// with nobody waiting.
QCoro::Task<> signOut(HomePageState& page) {
  // A page that is no longer mounted gets no sign-out at all.
  if (!page.mounted()) co_return;
  // The log sink is taken before the await, so logging a failure does not need the page
  // afterwards.
  const LogSink log = page.logSink();
  const auto done = co_await platform::tryAwait(page.handleSignOut());
  // Only the log records a failure; the task itself ends normally, so the caller waiting on it
  // sees no error.
  if (!done) {
    common::log(log, common::kError,
                QStringLiteral("Sign-out failed: ") + common::withUrlsRedacted(done.errorText()));
  }
}

// No answer means the reset succeeded and runs onCleared; a text is passed back unchanged for the
// dialog to show.
QCoro::Task<std::optional<QString>> clearLocalData(HomePageState& page,
                                                   std::function<void()> onCleared) {
  std::optional<QString> answer = co_await page.handleClearLocalAppData();
  if (!answer && onCleared) onCleared();
  co_return answer;
}

}  // namespace

ThreatToggleValues threatToggleValues(const Json& toggles) {
  ThreatToggleValues values;
  // Anything but an object reads as all off.
  if (!toggles.is_object()) return values;
  for (auto it = toggles.begin(); it != toggles.end(); ++it) {
    // A non-boolean value is kept as false: {"ads": true, "leak": 1} gives ads on and leak off.
    values.insert(QString::fromStdString(it.key()), it.value().is_boolean() && it->get<bool>());
  }
  return values;
}

// Copies plain values out of the page, so the view sees changes only when it is built again from a
// fresh call.
SettingsPageView::Inputs settingsPageInputs(const HomePageState& page, ThemeMode themeMode) {
  const HomeState& state = page.state();
  const HomePreferences& prefs = state.preferences;
  SettingsPageView::Inputs in;
  in.themeMode = themeMode;
  in.protocolOptions = page.protocolPreferenceOptions();
  in.savedProtocolKey = prefs.defaultProtocolKey();
  in.savedProtocol = prefs.defaultProtocol();
  in.killSwitch = prefs.killSwitch();
  in.threatToggles = threatToggleValues(page.effectiveThreatToggles());
  in.policyLabel = state.account.policyLabel;
  in.dnsLabel = page.dnsProtectionModeLabel();
  in.familyFilterSupported = page.supportsFamilyFilter();
  in.accessLabel = state.account.accessLabel;
  in.signedIn = state.account.signedIn;
  in.launchAtStartup = prefs.launchAtStartup();
  // launchAtStartupSupported keeps its default: this desktop build always manages it.
  in.showNotifications = prefs.showNotifications();
  in.telemetryEnabled = prefs.telemetryEnabled();
  return in;
}

// Every callback holds page by reference, so the page must outlive the returned callbacks and any
// view that keeps them.
SettingsPageView::Callbacks settingsPageCallbacks(HomePageState& page,
                                                  std::function<void(ThemeMode)> onThemeModeChanged,
                                                  std::function<void()> onLocalDataCleared) {
  SettingsPageView::Callbacks c;
  c.onThemeModeChanged = std::move(onThemeModeChanged);
  c.onDefaultProtocolChanged = [&page](const std::optional<ProtocolPreferenceOption>& option) {
    page.setDefaultProtocol(option);
  };
  c.allowProtocolSelection = [&page](const ProtocolPreferenceOption& option) {
    return page.allowProtocolPreferenceSelection(option);
  };
  c.onKillSwitchChanged = [&page](bool value) { page.setKillSwitch(value); };
  c.onThreatToggleChanged = [&page](const QString& key, bool value) {
    page.setThreatToggle(key, value);
  };
  c.onLaunchAtStartupChanged = [&page](bool value) { page.setLaunchAtStartup(value); };
  c.onShowNotificationsChanged = [&page](bool value) { page.setShowNotifications(value); };
  c.onTelemetryChanged = [&page](bool value) { page.setTelemetryEnabled(value); };
  c.onSignIn = [&page] { page.openAuthPanel(AuthMode::login); };
  c.onCreateAccount = [&page] { page.openAuthPanel(AuthMode::register_); };
  c.onSignOut = [&page] { return signOut(page); };
  // The dialog's password and reason go to the page as sent, and the page's optional error text
  // goes straight back.
  c.onDeleteAccount = [&page](QString password, QString reason) {
    return page.handleDeleteAccount(std::move(password), std::move(reason));
  };
  // onLocalDataCleared is moved into this lambda once and handed to every clearLocalData call, so
  // each successful reset runs it.
  c.onClearLocalData = [&page, onLocalDataCleared = std::move(onLocalDataCleared)] {
    return clearLocalData(page, onLocalDataCleared);
  };
  return c;
}

}  // namespace ui
