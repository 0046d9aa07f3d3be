// WireGuard key pairs made the way `wg genkey | wg pubkey` makes them: a clamped random X25519
// scalar and its public point, both as standard Base64 with padding (44 characters).
#pragma once

#include <QByteArray>
#include <QString>

namespace host {

struct WireGuardKeys {
  QString privateKey;
  QString publicKey;
};

// A fresh pair from libsodium's secure random source. Raises PlatformError when libsodium
// cannot be started.
WireGuardKeys generateWireGuardKeys();

// The 32-byte X25519 public key of a 32-byte private key (the scalar is clamped first, as X25519
// requires). Raises PlatformError for a key of another length.
QByteArray x25519PublicKey(const QByteArray& privateKey);

}  // namespace host
