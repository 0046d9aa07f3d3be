// Settings as the controller keeps them: the record replaced at once and stored in the
// background, and the maps the backend receives.
#include "app/home/home_page.h"

void HomePageState::savePreferences(HomePreferences preferences) {
  setState(Change::preferences, [&preferences](HomeState& s) { s.preferences = preferences; });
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
