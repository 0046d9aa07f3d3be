// Feeds arbitrary secure-store files to the encrypted-file store (the process has no session
// bus, so no keychain serves). The first byte picks the case: even, the rest is split into a
// key file and an encrypted file as they lie on disk; odd, the rest is the plain entries text,
// sealed with a valid key, so the entries reader sees it. The store must open (empty when the
// files are unusable), read and write, never crash.
#include <sodium.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "fuzz_input.h"
#include "platform/secure_store.h"

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) std::abort();
  file.write(bytes);
}

QByteArray sealed(const QByteArray& plain, const QByteArray& key) {
  QByteArray out(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + plain.size() +
                     crypto_aead_xchacha20poly1305_ietf_ABYTES,
                 '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  unsigned long long length = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &length,
      reinterpret_cast<const unsigned char*>(plain.constData()),
      static_cast<unsigned long long>(plain.size()), nullptr, 0, nullptr, nonce,
      reinterpret_cast<const unsigned char*>(key.constData()));
  return out;
}

// Spins the event loop until the task is done; the file store finishes within a few turns.
template <class T>
void finish(QCoro::Task<T> task) {
  const auto done = std::make_shared<bool>(false);
  auto driver = [](QCoro::Task<T> t, std::shared_ptr<bool> flag) -> QCoro::Task<> {
    try {
      co_await std::move(t);
    } catch (const Error&) {
    }
    *flag = true;
  };
  auto running = driver(std::move(task), done);
  for (int turns = 0; !*done; ++turns) {
    if (turns > 100000) std::abort();  // a hang
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/marlune-fuzz-bus");
  if (sodium_init() < 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::ensureApplication();
  static QTemporaryDir folder;
  const QDir dir(folder.path());
  for (const QString& name : dir.entryList(QDir::Files)) QFile::remove(dir.filePath(name));
  const QByteArray rest = fuzz::bytesOf(data + 1, size - 1);
  const QString keyPath = dir.filePath(QStringLiteral("secure-store.key"));
  const QString dataPath = dir.filePath(QStringLiteral("secure-store.enc"));
  if (data[0] % 2 == 0) {
    const qsizetype split = rest.isEmpty() ? 0 : static_cast<unsigned char>(rest[0]) % 64;
    writeFile(keyPath, rest.mid(1, split));
    writeFile(dataPath, rest.mid(1 + split));
  } else {
    const QByteArray key(crypto_aead_xchacha20poly1305_ietf_KEYBYTES, 'k');
    writeFile(keyPath, key);
    writeFile(dataPath, sealed(rest, key));
  }
  platform::KeychainSecureStore store(QStringLiteral("marlune-fuzz"), folder.path(), {});
  finish(store.read(QStringLiteral("marlunevpn.auth_token")));
  finish(store.write(QStringLiteral("marlunevpn.fuzz"), QStringLiteral("value")));
  return 0;
}
