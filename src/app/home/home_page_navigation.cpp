// What the screens change around the content: the current page, the location chooser, the
// sign-in panel and the pending connect failure. Each callback is one state update, so the
// screens rebuild once.
#include "app/home/home_page.h"

// Picking a page also closes the location chooser in the same update, so the new page is not left
// hidden behind it.
void HomePageState::selectNav(AppNav nav) {
  setState(Change::panels, [nav](HomeState& s) {
    s.panels.currentNav = nav;
    s.panels.serverPageOpen = false;
  });
}

// Unlike selectNav, this leaves serverPageOpen as it is.
void HomePageState::openSettingsPage() {
  setState(Change::panels, [](HomeState& s) { s.panels.currentNav = AppNav::settings; });
}

void HomePageState::closeServerPage() {
  setState(Change::panels, [](HomeState& s) { s.panels.serverPageOpen = false; });
}

// Mode and visibility change in one update, so the panel is never shown with the previous mode.
void HomePageState::openAuthPanel(AuthMode mode) {
  setState(Change::panels, [mode](HomeState& s) {
    s.panels.authPanelMode = mode;
    s.panels.authPanelHidden = false;
  });
}

void HomePageState::setAuthMode(AuthMode mode) {
  setState(Change::panels, [mode](HomeState& s) { s.panels.authPanelMode = mode; });
}

void HomePageState::dismissAuthPanel() {
  setState(Change::panels, [](HomeState& s) { s.panels.authPanelHidden = true; });
}

void HomePageState::clearConnectFailure() { dismissConnectFailure(); }

// The failure is cleared even when unmounted, but the reconnect is started only while mounted.
// fireAndForget logs a failed toggle under the given message instead of passing it back to the
// caller.
void HomePageState::retryConnectFailure() {
  clearConnectFailure();
  if (!mounted_) return;
  platform::fireAndForget(handleToggleConnection(), logSink(),
                          QStringLiteral("Connect after a failure failed"));
}

void HomePageState::cancelConnectFailure() { clearConnectFailure(); }

// The failure is cleared through the connection machine first, and the chooser is then opened in a
// separate panels update.
void HomePageState::chooseLocationFromConnectFailure() {
  dismissConnectFailure();
  setState(Change::panels, [](HomeState& s) { s.panels.serverPageOpen = true; });
}

void HomePageState::openHelpFromConnectFailure() {
  dismissConnectFailure();
  setState(Change::panels, [](HomeState& s) { s.panels.currentNav = AppNav::help; });
}

// Returns true only when the state differs from the last one taken. After connected has been
// taken, connected again returns false and disconnected returns true.
bool HomePageState::takeBadgeStateChange(ConnectionStateType state) {
  if (lastBadgeState_ == state) return false;
  lastBadgeState_ = state;
  return true;
}
