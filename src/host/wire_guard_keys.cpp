// X25519 key pairs for WireGuard from libsodium; the private scalar is wiped after use.
#include "host/wire_guard_keys.h"

#include <sodium.h>

#include <cstring>

#include "common/errors.h"

namespace host {

namespace {

constexpr int kKeyBytes = crypto_scalarmult_curve25519_BYTES;
static_assert(kKeyBytes == 32 && crypto_scalarmult_curve25519_SCALARBYTES == 32);

void startSodium() {
  if (sodium_init() < 0) {
    throw PlatformError(QStringLiteral("key_generation_failed"),
                        QStringLiteral("The cryptography library could not be started."));
  }
}

// A private scalar, wiped when it goes out of scope.
struct Scalar {
  unsigned char bytes[kKeyBytes];
  Scalar() = default;
  Scalar(const Scalar&) = delete;
  Scalar& operator=(const Scalar&) = delete;
  ~Scalar() { sodium_memzero(bytes, sizeof bytes); }

  // X25519's clamping: a multiple of the cofactor with the top bits fixed.
  void clamp() {
    bytes[0] &= 248;
    bytes[31] &= 127;
    bytes[31] |= 64;
  }

  QByteArray publicKey() const {
    QByteArray out(kKeyBytes, Qt::Uninitialized);
    if (crypto_scalarmult_curve25519_base(reinterpret_cast<unsigned char*>(out.data()), bytes) !=
        0) {
      throw PlatformError(QStringLiteral("key_generation_failed"),
                          QStringLiteral("The public key could not be derived."));
    }
    return out;
  }
};

}  // namespace

WireGuardKeys generateWireGuardKeys() {
  startSodium();
  Scalar scalar;
  randombytes_buf(scalar.bytes, sizeof scalar.bytes);
  scalar.clamp();
  WireGuardKeys keys;
  keys.publicKey = QString::fromLatin1(scalar.publicKey().toBase64());
  keys.privateKey = QString::fromLatin1(
      QByteArray::fromRawData(reinterpret_cast<const char*>(scalar.bytes), kKeyBytes).toBase64());
  return keys;
}

QByteArray x25519PublicKey(const QByteArray& privateKey) {
  if (privateKey.size() != kKeyBytes) {
    throw PlatformError(QStringLiteral("invalid_key"),
                        QStringLiteral("An X25519 private key has 32 bytes."));
  }
  startSodium();
  Scalar scalar;
  std::memcpy(scalar.bytes, privateKey.constData(), kKeyBytes);
  scalar.clamp();
  return scalar.publicKey();
}

}  // namespace host
