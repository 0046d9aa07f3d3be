// Settings as the controller keeps them: the record replaced at once and stored in the
// background, the switches the engine must also know, and the maps and labels derived from it.
#include "app/home/home_page.h"
#include "app/home/session_events.h"
#include "common/json.h"

namespace {

const QString kProtectionAtNextConnect =
    QStringLiteral("Protection changes apply when you next connect.");

// Asks for the state, then reads back what the system really did.
QCoro::Task<bool> setAndReadLaunchAtStartup(VpnPlatform platform, bool value) {
  co_await platform.setLaunchAtStartup(value);
  co_return co_await platform.getLaunchAtStartup();
}

}  // namespace

void HomePageState::savePreferences(HomePreferences preferences) {
  setState(Change::preferences, [&preferences](HomeState& s) { s.preferences = preferences; });
  // The user's own change: from now on the record in memory is the one to keep.
  storedPreferencesUnread_ = false;
  // A failed write is not the user's concern: the record in memory stays as set.
  platform::fireAndForget(seams_.preferenceStore.save(std::move(preferences)), logSink(),
                          QStringLiteral("Saving preferences failed"));
}

Json HomePageState::effectiveConnectionPolicy() const {
  return state_.preferences.connectionPolicy();
}

Json HomePageState::effectiveThreatToggles() const { return state_.preferences.threatToggles(); }

Json HomePageState::effectiveDnsProtectionFeatures() const {
  return home::dnsProtectionFeatures(effectiveThreatToggles());
}

const HomePageState::IssuedSettings* HomePageState::liveIssuedSettings() const {
  using S = ConnectionStateType;
  const auto& c = state_.connection;
  const bool live = c.connectionState == S::connecting || c.connectionState == S::verifying ||
                    c.connectionState == S::connected || c.connectionState == S::reconnecting;
  if (!live || !issuedSettings_ || issuedSettings_->generation != c.connectionGeneration) {
    return nullptr;
  }
  return &*issuedSettings_;
}

Json HomePageState::threatTogglesInEffect() const {
  const IssuedSettings* issued = liveIssuedSettings();
  return issued ? issued->preferences.threatToggles() : effectiveThreatToggles();
}

void HomePageState::setKillSwitch(bool value) {
  savePreferences(state_.preferences.copyWith({.killSwitch = value}));
  // The engine keeps the switch whatever the connection state, so the next tunnel obeys it.
  if (state_.connection.capabilities.supportsLifecycle()) {
    platform::fireAndForget(applyKillSwitchToNativeTunnel(value));
  }
}

void HomePageState::setThreatToggle(const QString& key, bool value) {
  // The backend learns the toggles with the next issued profile.
  savePreferences(state_.preferences.copyWithThreat(key, value));
  // The running tunnel keeps what it was issued with: the user hears so once per tunnel.
  if (liveIssuedSettings() && !issuedSettings_->toldNextConnect &&
      effectiveThreatToggles() != issuedSettings_->preferences.threatToggles()) {
    issuedSettings_->toldNextConnect = true;
    showMessage(kProtectionAtNextConnect);
  }
}

void HomePageState::setLaunchAtStartup(bool value) {
  if (supportsLaunchAtStartup()) {
    platform::fireAndForget(applyLaunchAtStartup(value));
    return;
  }
  savePreferences(state_.preferences.copyWith({.launchAtStartup = false}));
}

QCoro::Task<> HomePageState::applyLaunchAtStartup(bool value) {
  const auto scope = operationScope();
  const bool previous = state_.preferences.launchAtStartup();
  savePreferences(state_.preferences.copyWith({.launchAtStartup = value}));
  const auto applied =
      co_await scope(platform::tryAwait(setAndReadLaunchAtStartup(seams_.platform, value)));
  if (applied) {
    // The system may refuse quietly; the switch shows what it really did.
    if (applied.value() != value) {
      savePreferences(state_.preferences.copyWith({.launchAtStartup = applied.value()}));
    }
    co_return;
  }
  savePreferences(state_.preferences.copyWith({.launchAtStartup = previous}));
  showMessage(QStringLiteral("Could not update launch at startup."));
  addDiagnosticLog(common::kWarn,
                   QStringLiteral("Launch-at-startup update failed: ") + applied.errorText());
}

void HomePageState::setShowNotifications(bool value) {
  savePreferences(state_.preferences.copyWith({.showNotifications = value}));
}

void HomePageState::setTelemetryEnabled(bool value) {
  savePreferences(state_.preferences.copyWith({.telemetryEnabled = value}));
  if (!value) {
    sessionEvents_->stopHeartbeat();
  } else if (state_.connection.connectionState == ConnectionStateType::connected) {
    // Once per issued profile: a profile already reported is not reported again.
    sessionEvents_->reportConnectedIfNeeded();
  }
}

std::vector<home::DnsFeatureStatus> HomePageState::dnsFeatureStatuses() const {
  return home::dnsFeatureStatuses(effectiveThreatToggles());
}

QString HomePageState::dnsProtectionModeLabel() const {
  return dnsLabelFor(effectiveThreatToggles());
}

std::vector<home::DnsFeatureStatus> HomePageState::liveDnsFeatureStatuses() const {
  return home::dnsFeatureStatuses(threatTogglesInEffect());
}

QString HomePageState::liveDnsProtectionModeLabel() const {
  return dnsLabelFor(threatTogglesInEffect());
}

QString HomePageState::dnsLabelFor(const Json& threatToggles) const {
  return home::dnsProtectionModeLabel(home::dnsProtectionFeatures(threatToggles), threatToggles,
                                      state_.servers.catalogDnsProfiles);
}

bool HomePageState::supportsFamilyFilter() const {
  return home::supportsFamilyFilter(state_.servers.catalogDnsProfiles);
}
