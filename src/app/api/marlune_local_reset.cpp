// The local reset over the preferences and secure stores.
#include "app/api/marlune_local_reset.h"

#include <QStringList>

#include "platform/preferences_store.h"
#include "platform/secure_store.h"

namespace {

// Every setting of this application begins with it; keys of anything else sharing the store stay.
const QString kPreferencesPrefix = QStringLiteral("marlunevpn.");

}  // namespace

QCoro::Task<MarluneLocalResetResult> MarluneLocalReset::clearAll() {
  // The reset object is usually a temporary; after the first wait only the stores are used.
  platform::PreferencesStore& preferences = preferences_;
  platform::SecureStore& secure = secure_;
  QStringList ours;
  for (const QString& key : preferences.keys()) {
    if (key.startsWith(kPreferencesPrefix)) ours.append(key);
  }
  int removed = 0;
  for (const QString& key : ours) {
    co_await preferences.remove(key);
    ++removed;
  }
  // The cached documents beside the settings follow the same prefix and count like keys.
  for (const QString& name : preferences.documents()) {
    if (!name.startsWith(kPreferencesPrefix)) continue;
    const bool gone = co_await preferences.removeDocument(name);
    if (gone) ++removed;
  }
  co_await secure.deleteAll();
  co_return MarluneLocalResetResult(removed, true);
}
