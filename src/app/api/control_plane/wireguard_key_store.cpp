// The WireGuard key store over the secure store.
#include "app/api/control_plane/wireguard_key_store.h"

#include <sodium.h>

#include <QByteArray>
#include <QRegularExpression>
#include <optional>

#include "platform/secure_store.h"

namespace {

// The Base64 form of a 32-byte Curve25519 key: 43 significant characters and one "=" of padding.
constexpr qsizetype kKeyTextLength = 44;

const QString kSecurePrefix = QStringLiteral("marlunevpn.secure.");

// One "_" per character outside the safe set; runs are not merged, so the key stays predictable.
QString cleanKeyPart(const QString& text) {
  static const QRegularExpression kOutside(QStringLiteral("[^A-Za-z0-9_.\\-]"));
  QString out = text;
  out.replace(kOutside, QStringLiteral("_"));
  return out;
}

bool pairUsable(const WireGuardKeyPair& pair) {
  return WireGuardKeyStore::looksUsable(pair.privateKey()) &&
         WireGuardKeyStore::looksUsable(pair.publicKey());
}

// The two keys are stored one after the other; when the second write fails, the private key of a
// new pair sits beside the public key of the old one. Only a public key derived from the private
// key makes a pair the engine can connect with.
bool pairMatches(const WireGuardKeyPair& pair) {
  const auto decoded = [](const QString& text) {
    const auto result = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    return result ? *result : QByteArray();
  };
  const QByteArray privateKey = decoded(pair.privateKey());
  const QByteArray publicKey = decoded(pair.publicKey());
  if (privateKey.size() != crypto_scalarmult_BYTES || publicKey.size() != crypto_scalarmult_BYTES)
    return false;
  if (sodium_init() < 0) return false;
  unsigned char derived[crypto_scalarmult_BYTES];
  if (crypto_scalarmult_base(derived,
                             reinterpret_cast<const unsigned char*>(privateKey.constData())) != 0)
    return false;
  return sodium_memcmp(derived, publicKey.constData(), crypto_scalarmult_BYTES) == 0;
}

}  // namespace

QString WireGuardKeyStore::keyPrefix(const QString& profileId, const QString& protocolKey) {
  return kSecurePrefix + cleanKeyPart(protocolKey) + u'.' + cleanKeyPart(profileId);
}

bool WireGuardKeyStore::looksUsable(const QString& key) {
  const QString text = key.trimmed();
  return text.size() == kKeyTextLength && !text.contains(u'\n') && text.endsWith(u'=');
}

QCoro::Task<WireGuardKeyPair> WireGuardKeyStore::keyPairForProfile(WireGuardKeyGenerator generator,
                                                                   QString profileId,
                                                                   QString protocolKey) {
  const QString prefix = keyPrefix(profileId, protocolKey);
  const QString privateKeyName = prefix + QStringLiteral(".private");
  const QString publicKeyName = prefix + QStringLiteral(".public");

  const std::optional<QString> storedPrivate = co_await storage_.read(privateKeyName);
  const std::optional<QString> storedPublic = co_await storage_.read(publicKeyName);
  if (storedPrivate && storedPublic) {
    WireGuardKeyPair stored(*storedPrivate, *storedPublic);
    if (pairUsable(stored) && pairMatches(stored)) co_return stored;
  }

  WireGuardKeyPair generated = co_await generator();
  if (!pairUsable(generated)) {
    throw WireGuardKeyStoreException(QStringLiteral("Generated WireGuard keypair is invalid."));
  }
  co_await storage_.write(privateKeyName, generated.privateKey());
  co_await storage_.write(publicKeyName, generated.publicKey());
  co_return generated;
}
