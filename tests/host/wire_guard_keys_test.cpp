// WireGuard key generation: the RFC 7748 vector, the engine's pairs and `wg pubkey`'s opinion.
#include "host/wire_guard_keys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include "engine_fixture.h"

namespace host_tests {
namespace {

// Turns a hex literal into the raw bytes the X25519 call takes and returns.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

TEST(X25519Test, MatchesTheRfc7748Vectors) {
  struct Case {
    const char* name;
    const char* privateKey;
    const char* publicKey;
  };
  const Case cases[] = {
      {"Alice", "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
       "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"},
      {"Bob", "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb",
       "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(host::x25519PublicKey(hex(c.privateKey)).toHex(), QByteArray(c.publicKey));
  }
  // Thirty-one bytes is one short of the 32-byte scalar X25519 takes, so the call must throw a
  // PlatformError.
  EXPECT_THROW(host::x25519PublicKey(QByteArray(31, 'a')), PlatformError);
}

// AbortOnBase64DecodingErrors makes malformed text yield no result, which becomes an empty array
// here, so the 32-byte size check below catches bad text as well as a wrong length.
QByteArray decoded(const QString& base64) {
  const auto result =
      QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  return result ? *result : QByteArray();
}

TEST_F(EngineTest, GeneratedPairsAreFreshClampedAndConsistent) {
  const WireGuardKeyPair first = runSync(platform.generateWireGuardKeyPair());
  const WireGuardKeyPair second = runSync(platform.generateWireGuardKeyPair());
  EXPECT_NE(first.privateKey(), second.privateKey());
  for (const auto* pair : {&first, &second}) {
    // Thirty-two bytes encode to 44 base64 characters: 30 bytes fill ten groups of four, and the
    // last 2 bytes take one more group padded with a single '='.
    EXPECT_EQ(pair->privateKey().size(), 44);
    EXPECT_EQ(pair->publicKey().size(), 44);
    EXPECT_TRUE(pair->privateKey().endsWith(u'='));
    const QByteArray secret = decoded(pair->privateKey());
    ASSERT_EQ(secret.size(), 32);
    // These three checks are the X25519 clamping: the low three bits of the first byte clear, the
    // top bit of the last byte clear and its next bit set.
    EXPECT_EQ(secret[0] & 7, 0);
    EXPECT_EQ(secret[31] & 0x80, 0);
    EXPECT_EQ(secret[31] & 0x40, 0x40);
    // Recomputing the public key from the decoded secret proves the two halves of each pair belong
    // together.
    EXPECT_EQ(host::x25519PublicKey(secret), decoded(pair->publicKey()));
  }
  // The engine's log must never carry the private key text.
  for (const auto& line : logLines) EXPECT_FALSE(line.contains(first.privateKey()));
}

TEST_F(EngineTest, WgPubkeyAgreesWithTheGeneratedPublicKey) {
  const QString wg = QStandardPaths::findExecutable(QStringLiteral("wg"));
  if (wg.isEmpty()) GTEST_SKIP() << "wireguard-tools (wg) is not installed";
  const WireGuardKeyPair pair = runSync(platform.generateWireGuardKeyPair());
  QProcess process;
  process.start(wg, {QStringLiteral("pubkey")});
  ASSERT_TRUE(process.waitForStarted(5000));
  // `wg pubkey` reads the base64 private key from standard input, and closing the write channel
  // ends that input so the tool can answer.
  process.write(pair.privateKey().toLatin1() + '\n');
  process.closeWriteChannel();
  ASSERT_TRUE(process.waitForFinished(5000));
  ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  EXPECT_EQ(QString::fromLatin1(process.readAllStandardOutput()).trimmed(), pair.publicKey());
}

}  // namespace
}  // namespace host_tests
