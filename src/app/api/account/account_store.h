// The signed-in account's local records: the bearer token and the registered-device credential
// in the secure store, the user and device objects in the preferences store.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

#include "app/api/account/account_client.h"
#include "app/api/account/device_client.h"
#include "app/api/control_plane/types.h"
#include "common/json_fwd.h"

namespace platform {
class PreferencesStore;
class SecureStore;
}  // namespace platform

class AccountStore {
 public:
  // The stores must outlive the account store and its calls in flight.
  AccountStore(platform::SecureStore& storage, platform::PreferencesStore& preferences)
      : storage_(storage), preferences_(preferences) {}

  // The stored bearer token (possibly empty), or nothing.
  QCoro::Task<std::optional<QString>> authToken() const;
  // The registered-device credential with its stored expiry; nothing when no token or an empty
  // one is stored.
  QCoro::Task<std::optional<StoredCredential>> registeredCredential() const;

  // Writes the session's token (also an empty one) and saves its user object.
  QCoro::Task<> saveAuthSession(AuthSession session);
  QCoro::Task<> saveUser(Json user);
  // Saves the device object without its "credential" member (the credential lives in the secure
  // store only); a device with a credential writes its token and its expiry, or removes the
  // stored expiry when it has none.
  QCoro::Task<> saveRegisteredDevice(RegisteredDevice device);
  // Removes the token, the credential and its expiry, then the user and device objects.
  QCoro::Task<> clear();

 private:
  platform::SecureStore& storage_;
  platform::PreferencesStore& preferences_;
};
