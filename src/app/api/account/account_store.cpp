// The account records over the secure and preferences stores.
#include "app/api/account/account_store.h"

#include "common/json.h"
#include "common/time_text.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"

namespace {

// The first three keys live in the secure store and the last two in the preferences store; clear()
// removes all five.
const QString kAuthTokenKey = QStringLiteral("marlunevpn.secure.auth_token");
const QString kCredentialKey = QStringLiteral("marlunevpn.secure.registered_device_credential");
const QString kCredentialExpiresAtKey =
    QStringLiteral("marlunevpn.secure.registered_device_credential_expires_at");
const QString kUserKey = QStringLiteral("marlunevpn.account.user");
const QString kDeviceKey = QStringLiteral("marlunevpn.account.device");

}  // namespace

// Returns the secure store's answer as it is, so an empty stored token comes back as an empty
// string, not as nothing.
QCoro::Task<std::optional<QString>> AccountStore::authToken() const {
  co_return co_await storage_.read(kAuthTokenKey);
}

QCoro::Task<std::optional<StoredCredential>> AccountStore::registeredCredential() const {
  const std::optional<QString> token = co_await storage_.read(kCredentialKey);
  // The expiry is read only once a non-empty token is found.
  if (!token || token->isEmpty()) co_return std::nullopt;
  const std::optional<QString> expiry = co_await storage_.read(kCredentialExpiresAtKey);
  std::optional<QDateTime> expiresAt;
  if (expiry) expiresAt = common::parseIsoTime(*expiry);
  co_return StoredCredential(*token, expiresAt);
}

// The token is written before the user object, so a failed user write still leaves the token
// stored.
QCoro::Task<> AccountStore::saveAuthSession(AuthSession session) {
  co_await storage_.write(kAuthTokenKey, session.token());
  co_await saveUser(session.user());
}

QCoro::Task<> AccountStore::saveUser(Json user) {
  co_await preferences_.setString(kUserKey, common::jsonText(user));
}

QCoro::Task<> AccountStore::saveRegisteredDevice(RegisteredDevice device) {
  Json stored = device.device();
  // Only an object can hold the credential member; any other device value is stored as it is.
  if (stored.is_object()) stored.erase("credential");
  co_await preferences_.setString(kDeviceKey, common::jsonText(stored));
  const std::optional<StoredCredential>& credential = device.credential();
  // Without a credential, the token and expiry of an earlier registration stay stored.
  if (!credential) co_return;
  co_await storage_.write(kCredentialKey, credential->token());
  if (credential->expiresAt()) {
    co_await storage_.write(kCredentialExpiresAtKey, common::isoUtcText(*credential->expiresAt()));
  } else {
    // This keeps an earlier credential's expiry from being read back with the new token.
    co_await storage_.remove(kCredentialExpiresAtKey);
  }
}

// The removals run one after another, so a failing removal leaves the later records in place.
QCoro::Task<> AccountStore::clear() {
  co_await storage_.remove(kAuthTokenKey);
  co_await storage_.remove(kCredentialKey);
  co_await storage_.remove(kCredentialExpiresAtKey);
  co_await preferences_.remove(kUserKey);
  co_await preferences_.remove(kDeviceKey);
}
