// One WireGuard key pair per location profile and protocol key, kept in the secure store so the
// device presents the same public key every time it connects there; made anew only when missing
// or damaged.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <functional>

#include "common/errors.h"
#include "vpn_platform/wire_guard_key_pair.h"

namespace platform {
class SecureStore;
}

// Raised when the generator hands back keys that do not look like WireGuard keys; the text form
// is the message (which never holds a key).
class WireGuardKeyStoreException : public Error {
 public:
  using Error::Error;
};

// Makes one new key pair; the home bridge passes the native engine's generator.
using WireGuardKeyGenerator = std::function<QCoro::Task<WireGuardKeyPair>()>;

class WireGuardKeyStore {
 public:
  // The secure store must outlive the key store and its calls in flight.
  explicit WireGuardKeyStore(platform::SecureStore& storage) : storage_(storage) {}

  // The stored pair for `profileId` under `protocolKey` ("wireguard", "amneziawg") exactly as
  // stored when both halves look usable; otherwise one generated pair, stored and returned. A
  // generated pair that is not usable raises WireGuardKeyStoreException and stores nothing; the
  // generator's own errors propagate unchanged.
  QCoro::Task<WireGuardKeyPair> keyPairForProfile(WireGuardKeyGenerator generator,
                                                  QString profileId, QString protocolKey);

  // The secure-store key prefix of a profile and protocol key: "marlunevpn.secure." + clean(K) +
  // "." + clean(P), where clean puts "_" for every character outside A-Z, a-z, 0-9, "_", "." and
  // "-". The two halves sit under prefix + ".private" and prefix + ".public".
  static QString keyPrefix(const QString& profileId, const QString& protocolKey);

  // A Base64-encoded 32-byte key: 44 characters after trimming, no line feed, "=" last.
  static bool looksUsable(const QString& key);

 private:
  platform::SecureStore& storage_;
};
