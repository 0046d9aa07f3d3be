// Keeps the user's theme mode in the preferences store.
#pragma once

#include <qcoro/qcorotask.h>

#include "app/ui/foundation/theme.h"
#include "platform/preferences_store.h"

class ThemePreferenceStore {
 public:
  explicit ThemePreferenceStore(platform::PreferencesStore& store) : store_(store) {}

  // Exactly "dark" or "system" restore those modes; anything else, or nothing, is light.
  QCoro::Task<ThemeMode> load() const;
  // Completes when the store has written it.
  QCoro::Task<> save(ThemeMode mode) const;

  static const QString kKey;

 private:
  platform::PreferencesStore& store_;
};
