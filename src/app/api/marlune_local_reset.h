// The hidden local reset: removes every setting of this application and wipes its secure store,
// so the next start is a fresh installation.
#pragma once

#include <qcoro/qcorotask.h>

namespace platform {
class PreferencesStore;
class SecureStore;
}  // namespace platform

class MarluneLocalResetResult {
 public:
  MarluneLocalResetResult(int removedKeys, bool secureStorageCleared)
      : removedKeys_(removedKeys), secureStorageCleared_(secureStorageCleared) {}

  // Number of preferences keys and stored documents removed.
  int removedKeys() const { return removedKeys_; }
  bool secureStorageCleared() const { return secureStorageCleared_; }

 private:
  int removedKeys_;
  bool secureStorageCleared_;
};

class MarluneLocalReset {
 public:
  // The stores must outlive the call in flight; the reset object itself need not.
  MarluneLocalReset(platform::PreferencesStore& preferences, platform::SecureStore& secure)
      : preferences_(preferences), secure_(secure) {}

  // Removes the "marlunevpn." preferences one by one, then the "marlunevpn." documents beside
  // them (a failed removal propagates, the ones already removed stay removed), then every entry
  // of this application's secure store.
  QCoro::Task<MarluneLocalResetResult> clearAll();

 private:
  platform::PreferencesStore& preferences_;
  platform::SecureStore& secure_;
};
