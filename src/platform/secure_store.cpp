// The secure store: every entry in one JSON blob kept in one OS keychain item, or, where the
// process finds no keychain, in a libsodium-encrypted file whose key sits in an owner-only file.
#include "platform/secure_store.h"

#include <qt6keychain/keychain.h>
#include <sodium.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdint>
#include <vector>

#include "common/errors.h"
#include "common/json.h"
#include "platform/async.h"

namespace platform {

namespace {

// The one keychain item (under the store's service name) that holds every entry.
const QString kItemKey = QStringLiteral("secure-store");
const QString kDataFileName = QStringLiteral("secure-store.enc");
const QString kKeyFileName = QStringLiteral("secure-store.key");

constexpr qsizetype kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr qsizetype kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr qsizetype kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;

enum class Backend { undecided, keychain, file };

// Decided by the first load in the process and kept: switching mid-run would split the secrets
// between two places.
Backend& processBackend() {
  static Backend backend = Backend::undecided;
  return backend;
}

struct JobOutcome {
  QKeychain::Error error = QKeychain::NoError;
  QString errorString;
  QString text;
};

// Starts a keychain job (which deletes itself when done) and waits for its outcome.
QCoro::Task<JobOutcome> runJob(QKeychain::Job* job) {
  Completer<JobOutcome> done;
  QObject::connect(job, &QKeychain::Job::finished, job, [done](QKeychain::Job* finished) {
    JobOutcome outcome{finished->error(), finished->errorString(), {}};
    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished)) {
      outcome.text = read->textData();
    }
    done.complete(std::move(outcome));
  });
  job->setAutoDelete(true);
  job->setKey(kItemKey);
  job->start();
  co_return co_await done;
}

void initSodium() {
  if (sodium_init() < 0) throw Error(QStringLiteral("libsodium could not be initialised"));
}

const unsigned char* bytes(const QByteArray& data) {
  return reinterpret_cast<const unsigned char*>(data.constData());
}

void wipe(QByteArray& data) {
  if (!data.isEmpty()) sodium_memzero(data.data(), static_cast<size_t>(data.size()));
}

// The stored blob: a JSON object of texts. Members that are not texts are dropped.
std::optional<Json> parseEntries(const QByteArray& text) {
  try {
    const Json parsed = common::parseJson(text);
    if (!parsed.is_object()) return std::nullopt;
    Json entries = Json::object();
    for (const auto& [key, value] : parsed.items()) {
      if (value.is_string()) entries[key] = value;
    }
    return entries;
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

QByteArray entriesText(const Json& entries) {
  return QByteArray::fromStdString(entries.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace

struct KeychainSecureStore::Impl {
  QString service;
  QString directory;
  LogSink log;

  Json entries = Json::object();
  bool loaded = false;
  bool loadInFlight = false;
  SharedTask<void> loading;

  // Each change bumps `version`; one writer writes the newest snapshot until `settled` catches
  // up, and a caller's task completes with the first write that includes its change.
  std::uint64_t version = 0;
  std::uint64_t settled = 0;
  bool writing = false;
  struct Waiter {
    std::uint64_t version;
    Completer<> done;
  };
  std::vector<Waiter> waiters;

  QString dataPath() const { return QDir(directory).filePath(kDataFileName); }
  QString keyPath() const { return QDir(directory).filePath(kKeyFileName); }

  void warn(const QString& message) const { common::log(log, QStringLiteral("warn"), message); }

  // ---- loading

  static QCoro::Task<> ensureLoaded(std::shared_ptr<Impl> self) {
    if (self->loaded) co_return;
    if (!self->loadInFlight) {
      self->loadInFlight = true;
      self->loading = SharedTask<void>(load(self));
    }
    co_await self->loading.join();
  }

  static QCoro::Task<> load(std::shared_ptr<Impl> self) {
    std::exception_ptr error;
    try {
      if (processBackend() != Backend::file) co_await self->loadFromKeychain();
      if (processBackend() == Backend::file) self->loadFromFile();
      self->loaded = true;
    } catch (...) {
      error = std::current_exception();
    }
    self->loadInFlight = false;
    if (error) std::rethrow_exception(error);
  }

  QCoro::Task<> loadFromKeychain() {
    const JobOutcome outcome = co_await runJob(new QKeychain::ReadPasswordJob(service));
    switch (outcome.error) {
      case QKeychain::NoError:
        decide(Backend::keychain);
        if (processBackend() == Backend::keychain) {
          if (auto parsed = parseEntries(outcome.text.toUtf8())) {
            entries = std::move(*parsed);
          } else {
            warn(
                QStringLiteral("The secure store's keychain item could not be read; started "
                               "empty"));
          }
        }
        co_return;
      case QKeychain::EntryNotFound:  // also what a locked keyring answers
        decide(Backend::keychain);
        co_return;
      case QKeychain::NoBackendAvailable:
      case QKeychain::OtherError:
        if (processBackend() == Backend::undecided) {
          decide(Backend::file);
          co_return;
        }
        break;
      default:
        decide(Backend::keychain);
        break;
    }
    if (processBackend() == Backend::file) co_return;
    throw Error(QStringLiteral("The system keychain could not be read: ") + outcome.errorString);
  }

  void decide(Backend backend) {
    if (processBackend() != Backend::undecided) return;
    processBackend() = backend;
    if (backend == Backend::file) {
      common::log(log, QStringLiteral("warn"),
                  QStringLiteral("No system keychain is available; the secure store keeps its "
                                 "entries in an encrypted file in ") +
                      directory);
    }
  }

  // The key, or nothing when there is none (or it is damaged) and `create` is false. With
  // `create`, a missing or damaged key is replaced by a fresh one in an owner-only file.
  std::optional<QByteArray> loadKey(bool create) {
    QFile file(keyPath());
    if (file.exists()) {
      if (file.open(QIODevice::ReadOnly)) {
        QByteArray key = file.read(kKeyBytes + 1);
        file.close();
        if (key.size() == kKeyBytes) return key;
        wipe(key);
      }
      if (!create) return std::nullopt;
      if (!QFile::remove(keyPath())) {
        throw Error(QStringLiteral("Could not replace the secure store's damaged key file"));
      }
      warn(QStringLiteral("The secure store's key file was damaged; making a new one"));
    } else if (!create) {
      return std::nullopt;
    }
    if (!QDir().mkpath(directory)) {
      throw Error(QStringLiteral("Could not create the secure store's folder ") + directory);
    }
    QByteArray key(kKeyBytes, '\0');
    randombytes_buf(key.data(), static_cast<size_t>(key.size()));
    // Created owner-only from the start (and never over an existing file), so there is no
    // moment at which the key is readable by others.
    QFile out(keyPath());
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        out.write(key) != key.size() || !out.flush()) {
      wipe(key);
      const QString reason = out.errorString();
      out.close();
      QFile::remove(keyPath());
      throw Error(QStringLiteral("Could not write the secure store's key file: ") + reason);
    }
    out.close();
    return key;
  }

  void loadFromFile() {
    initSodium();
    QFile file(dataPath());
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
      warn(QStringLiteral("The secure store's file could not be opened (") + file.errorString() +
           QStringLiteral("); started empty"));
      return;
    }
    const QByteArray sealed = file.readAll();
    file.close();
    auto key = loadKey(false);
    if (!key || sealed.size() < kNonceBytes + kTagBytes) {
      warn(QStringLiteral("The secure store's file could not be decrypted; started empty"));
      if (key) wipe(*key);
      return;
    }
    QByteArray plain(sealed.size() - kNonceBytes - kTagBytes, '\0');
    unsigned long long plainLength = 0;
    const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
        reinterpret_cast<unsigned char*>(plain.data()), &plainLength, nullptr,
        bytes(sealed) + kNonceBytes, static_cast<unsigned long long>(sealed.size() - kNonceBytes),
        nullptr, 0, bytes(sealed), bytes(*key));
    wipe(*key);
    if (rc != 0) {
      warn(QStringLiteral("The secure store's file could not be decrypted; started empty"));
      return;
    }
    plain.resize(static_cast<qsizetype>(plainLength));
    if (auto parsed = parseEntries(plain)) {
      entries = std::move(*parsed);
    } else {
      warn(QStringLiteral("The secure store's file held no readable entries; started empty"));
    }
    wipe(plain);
  }

  // ---- writing

  static QCoro::Task<> commit(std::shared_ptr<Impl> self) {
    Completer<> done;
    self->waiters.push_back({++self->version, done});
    if (!self->writing) fireAndForget(writeLoop(self));
    co_await done;
  }

  static QCoro::Task<> writeLoop(std::shared_ptr<Impl> self) {
    self->writing = true;
    while (self->settled < self->version) {
      const std::uint64_t target = self->version;
      const Json snapshot = self->entries;
      std::exception_ptr error;
      try {
        co_await self->writeSnapshot(snapshot);
      } catch (...) {
        error = std::current_exception();
      }
      self->settled = target;
      std::vector<Completer<>> ready;
      std::erase_if(self->waiters, [&](const Waiter& w) {
        if (w.version > target) return false;
        ready.push_back(w.done);
        return true;
      });
      if (error) {
        common::log(self->log, QStringLiteral("error"),
                    QStringLiteral("Secure store write failed: ") + errorText(error));
        for (const auto& c : ready) c.fail(error);
      } else {
        for (const auto& c : ready) c.complete(std::monostate{});
      }
    }
    self->writing = false;
  }

  QCoro::Task<> writeSnapshot(Json snapshot) {
    if (processBackend() == Backend::file) {
      writeFile(snapshot);
      co_return;
    }
    // No entries left: remove our item rather than keep an empty one.
    const bool empty = snapshot.empty();
    QKeychain::Job* job = nullptr;
    if (empty) {
      job = new QKeychain::DeletePasswordJob(service);
    } else {
      auto* write = new QKeychain::WritePasswordJob(service);
      write->setTextData(QString::fromUtf8(entriesText(snapshot)));
      job = write;
    }
    const JobOutcome outcome = co_await runJob(job);
    if (outcome.error == QKeychain::NoError ||
        (empty && outcome.error == QKeychain::EntryNotFound)) {
      co_return;
    }
    throw Error(QStringLiteral("Could not write to the system keychain: ") + outcome.errorString);
  }

  void writeFile(const Json& snapshot) {
    if (snapshot.empty()) {
      if (QFile::exists(dataPath()) && !QFile::remove(dataPath())) {
        throw Error(QStringLiteral("Could not remove the secure store's file"));
      }
      return;
    }
    initSodium();
    QByteArray key = *loadKey(true);
    QByteArray plain = entriesText(snapshot);
    QByteArray sealed(kNonceBytes + plain.size() + kTagBytes, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, static_cast<size_t>(kNonceBytes));
    unsigned long long sealedLength = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + kNonceBytes, &sealedLength, bytes(plain),
                                               static_cast<unsigned long long>(plain.size()),
                                               nullptr, 0, nullptr, nonce, bytes(key));
    wipe(plain);
    wipe(key);
    QSaveFile file(dataPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(sealed) != sealed.size() || !file.commit()) {
      throw Error(QStringLiteral("Could not write the secure store's file: ") + file.errorString());
    }
  }

  // ---- operations

  static QCoro::Task<std::optional<QString>> read(std::shared_ptr<Impl> self, QString key) {
    co_await ensureLoaded(self);
    const auto it = self->entries.find(key.toStdString());
    if (it == self->entries.end()) co_return std::nullopt;
    co_return it->get<QString>();
  }

  static QCoro::Task<> write(std::shared_ptr<Impl> self, QString key, QString value) {
    co_await ensureLoaded(self);
    self->entries[key.toStdString()] = value;
    co_await commit(self);
  }

  static QCoro::Task<> remove(std::shared_ptr<Impl> self, QString key) {
    co_await ensureLoaded(self);
    if (self->entries.erase(key.toStdString()) == 0) co_return;
    co_await commit(self);
  }

  static QCoro::Task<> deleteAll(std::shared_ptr<Impl> self) {
    co_await ensureLoaded(self);
    self->entries = Json::object();
    co_await commit(self);
  }
};

KeychainSecureStore::KeychainSecureStore(QString serviceName, QString fallbackDirectory,
                                         LogSink log)
    : impl_(std::make_shared<Impl>()) {
  impl_->service = std::move(serviceName);
  impl_->directory = std::move(fallbackDirectory);
  impl_->log = std::move(log);
}

// Operations still running keep the state alive through their own reference.
KeychainSecureStore::~KeychainSecureStore() = default;

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
  return Impl::read(impl_, std::move(key));
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value) {
  return Impl::write(impl_, std::move(key), std::move(value));
}

QCoro::Task<> KeychainSecureStore::remove(QString key) {
  return Impl::remove(impl_, std::move(key));
}

QCoro::Task<> KeychainSecureStore::deleteAll() { return Impl::deleteAll(impl_); }

}  // namespace platform
