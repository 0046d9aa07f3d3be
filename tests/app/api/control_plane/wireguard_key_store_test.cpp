// The WireGuard key store on an in-memory secure store with a scripted key generator: reuse of a
// usable stored pair, regeneration of a damaged one, rejected generated pairs and the key names.
#include "app/api/control_plane/wireguard_key_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <deque>
#include <exception>

#include "support/memory_stores.h"
#include "support/run_sync.h"

namespace {

// A Base64 text of 32 bytes: 43 significant characters and one "=".
QString keyText(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }
// 32 copies of `fill` make a 44-character Base64 key text.
QString keyText(char fill) { return keyText(QByteArray(32, fill)); }

// A real X25519 pair: the private key of 32 `fill` bytes and its public key.
WireGuardKeyPair realPair(char fill) {
  const QByteArray privateKey(32, fill);
  // Sized by libsodium's constant, which is 32 bytes for X25519.
  QByteArray publicKey(crypto_scalarmult_BYTES, '\0');
  // libsodium must be initialised before the scalar multiplication. A failure is reported through
  // gtest, not thrown, so the helper still returns.
  EXPECT_EQ(sodium_init() >= 0, true);
  // Deriving the public key from the private one makes a pair that the store can check for
  // matching halves, unlike two unrelated Base64 texts.
  crypto_scalarmult_base(reinterpret_cast<unsigned char*>(publicKey.data()),
                         reinterpret_cast<const unsigned char*>(privateKey.constData()));
  return WireGuardKeyPair(keyText(privateKey), keyText(publicKey));
}

// A uses fill 'a' and B uses fill 'c'. Each line recomputes its own pair, and the results agree
// because the derivation is deterministic.
const QString kPrivateA = realPair('a').privateKey();
const QString kPublicA = realPair('a').publicKey();
const QString kPrivateB = realPair('c').privateKey();
const QString kPublicB = realPair('c').publicKey();

// Hands out the scripted pairs in turn and counts its calls; fails when told to.
struct ScriptedGenerator {
  std::deque<WireGuardKeyPair> pairs;
  std::exception_ptr failure;
  int calls = 0;

  WireGuardKeyGenerator function() {
    // The lambda captures `this`, so the generator must outlive every task it hands out; the
    // fixture member does.
    return [this]() -> QCoro::Task<WireGuardKeyPair> { return next(this); };
  }

  static QCoro::Task<WireGuardKeyPair> next(ScriptedGenerator* self) {
    // The counter rises before any failure, so a call that throws still counts as one generation.
    ++self->calls;
    if (self->failure) std::rethrow_exception(self->failure);
    // With the script used up, an extra generation surfaces as a `StateError` instead of passing
    // unnoticed.
    if (self->pairs.empty()) throw StateError(QStringLiteral("no scripted key pair left"));
    WireGuardKeyPair pair = self->pairs.front();
    self->pairs.pop_front();
    co_return pair;
  }
};

class WireGuardKeyStoreTest : public ::testing::Test {
 protected:
  WireGuardKeyPair keyPair(const QString& profileId,
                           const QString& protocolKey = QStringLiteral("wireguard")) {
    // `runSync` drives the coroutine to its end and returns the pair or rethrows its error.
    return runSync(keys.keyPairForProfile(generator.function(), profileId, protocolKey));
  }

  MemorySecureStore secure;
  // The store holds a reference to `secure`, which is why `secure` is declared first and already
  // exists when `keys` is built.
  WireGuardKeyStore keys{secure};
  ScriptedGenerator generator;
};

TEST_F(WireGuardKeyStoreTest, UsableStoredPairIsReturnedAsStoredWithoutGenerating) {
  // A trailing line feed is trimmed for the test only; the text comes back as it was stored.
  secure.preload(QStringLiteral("marlunevpn.secure.wireguard.de-fra-1.private"), kPrivateA + "\n");
  // The stray line feed and leading blank are trimmed only for checking. The stored texts
  // themselves are returned unchanged and nothing is generated.
  secure.preload(QStringLiteral("marlunevpn.secure.wireguard.de-fra-1.public"), " " + kPublicA);

  const WireGuardKeyPair pair = keyPair(QStringLiteral("de-fra-1"));

  EXPECT_EQ(pair.privateKey(), kPrivateA + "\n");
  EXPECT_EQ(pair.publicKey(), " " + kPublicA);
  EXPECT_EQ(generator.calls, 0);
}

TEST_F(WireGuardKeyStoreTest, DamagedOrHalfStoredPairIsReplacedByOneGeneratedPair) {
  struct Case {
    const char* name;
    std::optional<QString> storedPrivate;
    std::optional<QString> storedPublic;
  };
  const Case cases[] = {
      {"nothing stored", std::nullopt, std::nullopt},
      {"public half missing", kPrivateA, std::nullopt},
      {"private half missing", std::nullopt, kPublicA},
      {"public key of 43 characters", kPrivateA, kPublicA.left(43)},
      {"private key of 45 characters", kPrivateA + "=", kPublicA},
      {"no padding at the end", kPrivateA.left(43) + "A", kPublicA},
      {"line feed inside", kPrivateA.left(20) + "\n" + kPrivateA.mid(21), kPublicA},
      {"empty texts", QString(), QString()},
      // A replacement whose second write failed: the new private key beside the old public one.
      {"halves of two pairs", kPrivateB, kPublicA},
      {"public key not the private key's", kPrivateA, keyText('z')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case uses its own name as the profile id, so its key names differ from every other
    // case's and no earlier entries leak in. Its blanks become underscores.
    const QString profile = QString::fromLatin1(c.name);
    const QString prefix = WireGuardKeyStore::keyPrefix(profile, QStringLiteral("wireguard"));
    if (c.storedPrivate) secure.preload(prefix + ".private", *c.storedPrivate);
    if (c.storedPublic) secure.preload(prefix + ".public", *c.storedPublic);
    generator.pairs = {WireGuardKeyPair(kPrivateB, kPublicB)};
    // The script and the counter are reset so that each case must generate exactly once.
    generator.calls = 0;

    const WireGuardKeyPair pair = keyPair(profile);

    EXPECT_EQ(pair, WireGuardKeyPair(kPrivateB, kPublicB));
    EXPECT_EQ(generator.calls, 1);
    // The generated pair overwrites both halves, including a half that was already valid.
    EXPECT_EQ(secure.entries().at(prefix + ".private"), kPrivateB);
    EXPECT_EQ(secure.entries().at(prefix + ".public"), kPublicB);
  }
}

TEST_F(WireGuardKeyStoreTest, InvalidGeneratedPairRaisesAndStoresNothing) {
  const QString prefix = QStringLiteral("marlunevpn.secure.wireguard.nl-ams");
  // Cases: a 43-character public key, an empty private key, and text that is not Base64. Each must
  // be refused before it is written.
  const WireGuardKeyPair invalid[] = {
      WireGuardKeyPair(kPrivateB, kPublicB.left(43)),
      WireGuardKeyPair(QString(), kPublicB),
      WireGuardKeyPair(QStringLiteral("not-a-key"), QStringLiteral("not-a-key")),
  };
  for (const auto& pair : invalid) {
    SCOPED_TRACE(pair.publicKey().toStdString());
    // A damaged stored half stays exactly as it was.
    secure.preload(prefix + ".private", kPrivateA);
    generator.pairs = {pair};

    const auto error = runSyncError(keys.keyPairForProfile(
        generator.function(), QStringLiteral("nl-ams"), QStringLiteral("wireguard")));

    ASSERT_TRUE(error);
    try {
      std::rethrow_exception(error);
    } catch (const WireGuardKeyStoreException& e) {
      EXPECT_STREQ(e.what(), "Generated WireGuard keypair is invalid.");
    } catch (...) {
      ADD_FAILURE() << "not a WireGuardKeyStoreException";
    }
    // Nothing was added or replaced: only the preloaded half remains, and its text is unchanged.
    EXPECT_EQ(secure.entries().size(), 1u);
    EXPECT_EQ(secure.entries().at(prefix + ".private"), kPrivateA);
  }
}

TEST_F(WireGuardKeyStoreTest, GeneratorErrorsPropagateUnchanged) {
  generator.failure = std::make_exception_ptr(
      PlatformError(QStringLiteral("KEYGEN_FAILED"), QStringLiteral("engine cannot make keys")));
  const auto error = runSyncError(keys.keyPairForProfile(generator.function(), QStringLiteral("de"),
                                                         QStringLiteral("wireguard")));
  ASSERT_TRUE(error);
  // The generator's own error type comes through, not wrapped in `WireGuardKeyStoreException`.
  EXPECT_THROW(std::rethrow_exception(error), PlatformError);
  EXPECT_TRUE(secure.entries().empty());
}

TEST_F(WireGuardKeyStoreTest, KeyNamesPutOneUnderscorePerUnsafeCharacter) {
  struct Case {
    const char* name;
    QString profileId;
    QString protocolKey;
    QString prefix;
  };
  // Letters, digits, '-', '_' and '.' are kept. Every other character becomes one '_', so "a//b
  // c" gives "a__b__c" and "ü" gives a single '_'. Empty ids leave two adjacent dots.
  const Case cases[] = {
      {"safe characters kept", "de-FRA_1.a", "wireguard", "marlunevpn.secure.wireguard.de-FRA_1.a"},
      {"slash and colon", "de/fra:1", "wireguard", "marlunevpn.secure.wireguard.de_fra_1"},
      {"runs not merged", "a//b  c", "amnezia wg", "marlunevpn.secure.amnezia_wg.a__b__c"},
      {"non-ASCII letter", QStringLiteral("z\u00fcrich"), "wireguard",
       "marlunevpn.secure.wireguard.z_rich"},
      {"empty parts", "", "", "marlunevpn.secure.."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WireGuardKeyStore::keyPrefix(c.profileId, c.protocolKey), c.prefix);
  }
}

TEST_F(WireGuardKeyStoreTest, PairsAreSharedByCleanedIdsAndKeptApartByProtocolKey) {
  generator.pairs = {WireGuardKeyPair(kPrivateA, kPublicA), WireGuardKeyPair(kPrivateB, kPublicB)};

  const WireGuardKeyPair first = keyPair(QStringLiteral("de/fra"));
  EXPECT_EQ(secure.entries().at(QStringLiteral("marlunevpn.secure.wireguard.de_fra.private")),
            kPrivateA);
  EXPECT_EQ(secure.entries().at(QStringLiteral("marlunevpn.secure.wireguard.de_fra.public")),
            kPublicA);
  // "de:fra" cleans to the same "de_fra" as "de/fra", so it reads the stored pair and the
  // generator is not called again.
  EXPECT_EQ(keyPair(QStringLiteral("de:fra")), first);
  EXPECT_EQ(generator.calls, 1);

  const WireGuardKeyPair amnezia = keyPair(QStringLiteral("de/fra"), QStringLiteral("amneziawg"));
  EXPECT_EQ(amnezia, WireGuardKeyPair(kPrivateB, kPublicB));
  EXPECT_EQ(generator.calls, 2);
  EXPECT_EQ(keyPair(QStringLiteral("de/fra")), first);
  // Two protocol keys times two halves make four entries; the "amneziawg" pair did not disturb the
  // "wireguard" one.
  EXPECT_EQ(secure.entries().size(), 4u);
}

}  // namespace
