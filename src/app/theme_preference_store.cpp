// The theme mode setting.
#include "app/theme_preference_store.h"

const QString ThemePreferenceStore::kKey = QStringLiteral("marlunevpn.theme_mode");

QCoro::Task<ThemeMode> ThemePreferenceStore::load() const {
  // A missing key becomes an empty string, which matches neither name and falls through to light.
  const QString stored = store_.getString(kKey).value_or(QString());
  if (stored == u"dark") co_return ThemeMode::dark;
  if (stored == u"system") co_return ThemeMode::system;
  co_return ThemeMode::light;
}

QCoro::Task<> ThemePreferenceStore::save(ThemeMode mode) const {
  // Only "dark" and "system" are recognised on load, so any other name written here reads back as
  // light.
  co_await store_.setString(kKey, name(mode));
}
