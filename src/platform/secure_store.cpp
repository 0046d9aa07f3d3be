// The secure store: every entry in one JSON blob kept in one OS keychain item, or, where the
// process finds no keychain, in a libsodium-encrypted file whose key sits in an owner-only file.
#include "platform/secure_store.h"

#include <fcntl.h>
#include <qt6keychain/keychain.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/json.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace platform {

namespace {

// The one keychain item (under the store's service name) that holds every entry.
const QString kItemKey = QStringLiteral("secure-store");
const QString kDataFileName = QStringLiteral("secure-store.enc");
const QString kKeyFileName = QStringLiteral("secure-store.key");
// Present once the keychain has served this installation: from then on a keychain that is
// away is an error, not a reason to start a second, empty store in a file.
const QString kKeychainMarkerName = QStringLiteral("secure-store.keychain");

constexpr qsizetype kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr qsizetype kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr qsizetype kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// Far above any set of credentials and keys; a bigger file is not read whole.
constexpr qint64 kMaxDataBytes = 16 * 1024 * 1024;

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

// Starts a keychain job (which deletes itself when done) and waits for its outcome, at most
// `limit`: an unlock prompt nobody answers must not hold every later call.
QCoro::Task<JobOutcome> runJob(QKeychain::Job* job, Timers& timers,
                               std::chrono::milliseconds limit) {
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
  TimerHandle timer = timers.singleShot(limit, [done, limit] {
    done.fail(std::make_exception_ptr(TimeoutError(limit, QStringLiteral("the system keychain"))));
  });
  job->start();
  std::exception_ptr error;
  std::optional<JobOutcome> outcome;
  try {
    outcome.emplace(co_await done);
  } catch (...) {
    error = std::current_exception();
  }
  timer.cancel();
  if (error) std::rethrow_exception(error);
  co_return std::move(*outcome);
}

// What the Secret Service itself says of our item. A read answers "not found" for an item in a
// locked collection too; a search lists locked items as well, without prompting.
enum class ItemState { absent, locked, unlocked, noSecretService };

// One call to the Secret Service, answered or failed within `limit`.
QCoro::Task<QDBusMessage> callSecretService(QDBusMessage call, Timers& timers,
                                            std::chrono::milliseconds limit) {
  Completer<QDBusMessage> done;
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [done](QDBusPendingCallWatcher* finished) {
                     finished->deleteLater();
                     done.complete(finished->reply());
                   });
  TimerHandle timer = timers.singleShot(limit, [done, limit] {
    done.fail(std::make_exception_ptr(TimeoutError(limit, QStringLiteral("the system keychain"))));
  });
  std::exception_ptr error;
  std::optional<QDBusMessage> reply;
  try {
    reply.emplace(co_await done);
  } catch (...) {
    error = std::current_exception();
  }
  timer.cancel();
  if (error) std::rethrow_exception(error);
  co_return std::move(*reply);
}

QDBusMessage secretServiceCall(const QString& path, const QString& interface,
                               const QString& method) {
  return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), path, interface,
                                        method);
}

QCoro::Task<ItemState> searchItem(QString service, Timers& timers,
                                  std::chrono::milliseconds limit) {
  static const bool registered = [] {
    qDBusRegisterMetaType<QMap<QString, QString>>();
    return true;
  }();
  (void)registered;
  QDBusMessage call = secretServiceCall(QStringLiteral("/org/freedesktop/secrets"),
                                        QStringLiteral("org.freedesktop.Secret.Service"),
                                        QStringLiteral("SearchItems"));
  // The attributes the keychain library files our item under.
  const QMap<QString, QString> attributes{{QStringLiteral("server"), service},
                                          {QStringLiteral("user"), kItemKey}};
  call << QVariant::fromValue(attributes);
  const QDBusMessage reply = co_await callSecretService(std::move(call), timers, limit);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    const QString name = reply.errorName();
    // No Secret Service on the bus: the answer came from another kind of keychain, whose
    // "not found" means what it says.
    if (name == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
        name == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner")) {
      co_return ItemState::noSecretService;
    }
    throw Error(QStringLiteral("The system keychain could not be searched: ") +
                reply.errorMessage());
  }
  const QList<QVariant> results = reply.arguments();
  if (results.size() < 2) {
    throw Error(QStringLiteral("The system keychain gave an unreadable search answer"));
  }
  const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(results.at(0));
  const auto locked = qdbus_cast<QList<QDBusObjectPath>>(results.at(1));
  if (!locked.isEmpty()) co_return ItemState::locked;
  if (!unlocked.isEmpty()) co_return ItemState::unlocked;
  co_return ItemState::absent;
}

// The keyring new items go into (the Secret Service's default collection), as it stands after a
// write failed: none (and creating one was refused), locked (and unlocking it was refused), or
// open, when the failure had another cause.
enum class DefaultKeyring { missing, locked, open };

QCoro::Task<DefaultKeyring> defaultKeyring(Timers& timers, std::chrono::milliseconds limit) {
  QDBusMessage alias = secretServiceCall(QStringLiteral("/org/freedesktop/secrets"),
                                         QStringLiteral("org.freedesktop.Secret.Service"),
                                         QStringLiteral("ReadAlias"));
  alias << QStringLiteral("default");
  const QDBusMessage found = co_await callSecretService(std::move(alias), timers, limit);
  if (found.type() == QDBusMessage::ErrorMessage || found.arguments().isEmpty()) {
    co_return DefaultKeyring::open;
  }
  const QString path = qdbus_cast<QDBusObjectPath>(found.arguments().at(0)).path();
  if (path.isEmpty() || path == QStringLiteral("/")) co_return DefaultKeyring::missing;
  QDBusMessage locked = secretServiceCall(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                          QStringLiteral("Get"));
  locked << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
  const QDBusMessage answer = co_await callSecretService(std::move(locked), timers, limit);
  if (answer.type() == QDBusMessage::ErrorMessage || answer.arguments().isEmpty()) {
    co_return DefaultKeyring::open;
  }
  co_return qdbus_cast<QDBusVariant>(answer.arguments().at(0)).variant().toBool()
      ? DefaultKeyring::locked
      : DefaultKeyring::open;
}

// True when something (a link included) is at `path`.
bool present(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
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

// The stored blob: a JSON object of texts. Anything else is damaged; with `textsOnly` a member of
// another type is too, since dropping it would lose that entry without a word at the next write
// (a file is moved aside whole). A keychain item cannot be moved aside: there its texts are kept,
// rather than every entry being written over.
std::optional<Json> parseEntries(const QByteArray& text, bool textsOnly) {
  try {
    Json parsed = common::parseJson(text);
    if (!parsed.is_object()) return std::nullopt;
    Json entries = Json::object();
    for (const auto& [key, value] : parsed.items()) {
      if (value.is_string()) {
        entries[key] = value;
      } else if (textsOnly) {
        return std::nullopt;
      }
    }
    return entries;
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

QByteArray entriesText(const Json& entries) {
  return QByteArray::fromStdString(entries.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The key file as found: a key, none, one that was read but is damaged, or one that could not
// be read at all (which may be intact, and so is never replaced).
struct KeyFile {
  enum class State { key, missing, damaged, unreadable } state = State::missing;
  QByteArray key;
  QString problem;
};

}  // namespace

struct KeychainSecureStore::Impl {
  QString service;
  QString directory;
  LogSink log;
  QtTimers timers;
  std::chrono::milliseconds keychainLimit{KeychainSecureStore::kKeychainLimit};

  Json entries = Json::object();
  bool loaded = false;
  bool loadInFlight = false;
  SharedTask<void> loading;
  // Why the encrypted file (or its key) could not be read at load; it is then never written over.
  std::optional<QString> unreadable;
  bool markerWarned = false;
  // The encrypted file's write failures are reported once, until one succeeds.
  bool fileFailureReported = false;
  std::function<void(const QString&)> movedAsideListener;
  // Set by deleteAll: the next file write first removes every file of the store.
  bool wipePending = false;
  // What the last load or write failed with; cleared by the next one that succeeds.
  std::optional<QString> failure;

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
  QString markerPath() const { return QDir(directory).filePath(kKeychainMarkerName); }

  void warn(const QString& message) const { common::log(log, common::kWarn, message); }

  // The store's own files by name: the data file, its key and their temporaries.
  static bool ownFile(const QString& name) { return name == kDataFileName || name == kKeyFileName; }

  void removeTemporaries() const { removeLeftoverTemporaries(directory, ownFile); }

  // With no entries left, nothing of the store stays that holds a secret or opens one: the data
  // file, the key, their temporaries and the copies damaged ones were moved aside to.
  void removeEveryFile() const {
    removeTemporaries();
    QStringList stay;
    const QStringList names = QDir(directory).entryList(
        {kDataFileName, kKeyFileName, kDataFileName + QStringLiteral(".corrupt-*"),
         kKeyFileName + QStringLiteral(".corrupt-*")},
        QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& name : names) {
      QString problem;
      const QString path = QDir(directory).filePath(name);
      if (!removeStoredFile(path, &problem) && present(path)) stay << name + u' ' + problem;
    }
    if (!stay.isEmpty()) {
      throw Error(QStringLiteral("Could not remove the secure store's files: ") +
                  stay.join(QStringLiteral(", ")));
    }
  }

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
      // A kill between a write and its rename leaves a temporary that opens with the key.
      self->removeTemporaries();
      // Once the file has served this installation it stays its store, as the keychain does.
      if (processBackend() == Backend::undecided && self->fileHasServed()) {
        self->decide(
            Backend::file,
            QStringLiteral("The secure store keeps its entries in the encrypted file in ") +
                self->directory + QStringLiteral(", as before"));
      }
      if (processBackend() != Backend::file) co_await loadFromKeychain(self);
      if (processBackend() == Backend::file) self->loadFromFile();
      self->loaded = true;
    } catch (...) {
      error = std::current_exception();
    }
    self->loadInFlight = false;
    self->failure.reset();
    if (error) {
      self->failure = errorText(error);
      std::rethrow_exception(error);
    }
  }

  static QCoro::Task<> loadFromKeychain(std::shared_ptr<Impl> self) {
    const JobOutcome outcome = co_await runJob(new QKeychain::ReadPasswordJob(self->service),
                                               self->timers, self->keychainLimit);
    switch (outcome.error) {
      case QKeychain::NoError:
        self->decide(Backend::keychain);
        if (processBackend() == Backend::keychain) {
          self->markKeychainServed();
          if (auto parsed = parseEntries(outcome.text.toUtf8(), false)) {
            self->entries = std::move(*parsed);
          } else {
            self->warn(
                QStringLiteral("The secure store's keychain item could not be read; started "
                               "empty"));
          }
        }
        co_return;
      case QKeychain::EntryNotFound: {
        // Also what a locked collection answers: absent only when the service says so.
        self->decide(Backend::keychain);
        const ItemState state =
            co_await searchItem(self->service, self->timers, self->keychainLimit);
        if (state == ItemState::locked) {
          throw Error(QStringLiteral("The system keychain is locked."));
        }
        if (state == ItemState::unlocked) {
          throw Error(
              QStringLiteral("The system keychain could not be read: its item is there "
                             "but was not returned"));
        }
        // Nothing of ours there yet: the keychain serves once it has taken the first write.
        co_return;
      }
      case QKeychain::NoBackendAvailable:
      case QKeychain::OtherError:
        if (processBackend() == Backend::undecided) {
          if (present(self->markerPath())) {
            throw Error(QStringLiteral("The system keychain is not available: ") +
                        outcome.errorString);
          }
          self->decide(Backend::file, noKeychainNote(self->directory));
          co_return;
        }
        break;
      default:
        self->decide(Backend::keychain);
        break;
    }
    if (processBackend() == Backend::file) co_return;
    throw Error(QStringLiteral("The system keychain could not be read: ") + outcome.errorString);
  }

  static QString noKeychainNote(const QString& directory) {
    return QStringLiteral(
               "No system keychain is available; the secure store keeps its entries in an "
               "encrypted file in ") +
           directory;
  }

  // `note` says, once, why the file serves.
  void decide(Backend backend, const QString& note = {}) {
    if (processBackend() != Backend::undecided) return;
    processBackend() = backend;
    if (backend == Backend::file) warn(note);
  }

  bool fileHasServed() const {
    return !present(markerPath()) && (present(keyPath()) || present(dataPath()));
  }

  void markKeychainServed() {
    if (present(markerPath())) return;
    if (ensureOwnerOnlyFolder(directory) && createStoredFile(markerPath())) return;
    if (present(markerPath()) || markerWarned) return;
    markerWarned = true;
    warn(QStringLiteral("Could not note in ") + directory +
         QStringLiteral(" that the system keychain holds the secure store"));
  }

  KeyFile readKey() const {
    KeyFile out;
    if (!present(keyPath())) return out;
    std::optional<QByteArray> key = readStoredFile(keyPath(), kKeyBytes + 1, &out.problem);
    if (!key) {
      out.state = KeyFile::State::unreadable;
      return out;
    }
    // A key of any other size, or one that is all zero bytes (what a crash can leave of a
    // file whose size was written before its content), is damaged.
    const bool zero = key->count('\0') == key->size();
    if (key->size() != kKeyBytes || zero) {
      wipe(*key);
      out.state = KeyFile::State::damaged;
      out.problem = zero ? QStringLiteral("its key is all zero bytes")
                         : QStringLiteral("its key file holds %1 bytes, not %2")
                               .arg(key->size())
                               .arg(kKeyBytes);
      return out;
    }
    out.state = KeyFile::State::key;
    out.key = std::move(*key);
    return out;
  }

  // Moves what could not be decrypted out of the way, the data file and its key side by side
  // under one time stamp, so that nothing new is written over them. False when that failed.
  bool moveAside(const QString& problem) {
    const QString stampedFrom = present(dataPath()) ? dataPath() : keyPath();
    const QString stamp = QFileInfo(stampedFrom)
                              .lastModified()
                              .toUTC()
                              .toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString suffix = QStringLiteral(".corrupt-") + stamp;
    for (int n = 2; present(dataPath() + suffix) || present(keyPath() + suffix); ++n) {
      suffix = QStringLiteral(".corrupt-") + stamp + u'-' + QString::number(n);
    }
    QStringList moved;
    for (const QString& path : {dataPath(), keyPath()}) {
      if (!present(path)) continue;
      if (!renameStoredFile(path, path + suffix)) {
        warn(QStringLiteral("The secure store's files in ") + directory +
             QStringLiteral(" could not be decrypted (") + problem +
             QStringLiteral(") and could not be moved aside; they are not written over"));
        return false;
      }
      moved << QFileInfo(path + suffix).fileName();
    }
    warn(QStringLiteral("The secure store's files in ") + directory +
         QStringLiteral(" could not be decrypted (") + problem + QStringLiteral("); moved to ") +
         moved.join(QStringLiteral(" and ")) + QStringLiteral("; started empty"));
    // Secrets were lost only where there was a data file; a damaged key alone held none.
    if (movedAsideListener && present(dataPath() + suffix)) {
      movedAsideListener(dataPath() + suffix);
    }
    return true;
  }

  // The key to write with: the one on disk, or a fresh one when there is none or it is damaged.
  // A fresh key appears whole or not at all (written and synced under a temporary name, then
  // linked in), and a key another process put there first is read, never replaced.
  QByteArray keyForWriting() {
    KeyFile found = readKey();
    if (found.state == KeyFile::State::key) return std::move(found.key);
    if (found.state == KeyFile::State::unreadable) {
      throw Error(QStringLiteral("Could not read the secure store's key file: ") + found.problem);
    }
    if (found.state == KeyFile::State::damaged && !moveAside(found.problem)) {
      throw Error(QStringLiteral("Could not move the secure store's damaged key file aside"));
    }
    QByteArray key(kKeyBytes, '\0');
    randombytes_buf(key.data(), static_cast<size_t>(key.size()));
    // Owner-only from the start, whole or not at all, and never over another process's key.
    QString problem;
    const Placed placed = placeStoredFile(keyPath(), key, &problem);
    if (placed == Placed::placed) return key;
    wipe(key);
    if (placed == Placed::taken) {
      // Another process made the key first: use it.
      KeyFile theirs = readKey();
      if (theirs.state == KeyFile::State::key) return std::move(theirs.key);
    }
    throw Error(QStringLiteral("Could not write the secure store's key file: ") + problem);
  }

  void loadFromFile() {
    if (present(markerPath())) {
      // The keychain has kept these secrets; an empty file store would split them.
      throw Error(QStringLiteral("The system keychain is not available."));
    }
    initSodium();
    if (QFileInfo(directory).isDir()) ensureOwnerOnlyFolder(directory);
    if (!present(dataPath())) return;
    QString problem;
    std::optional<QByteArray> read = readStoredFile(dataPath(), kMaxDataBytes, &problem);
    KeyFile key;
    if (!read) {
      unreadable = problem;
    } else {
      key = readKey();
      if (key.state == KeyFile::State::unreadable) unreadable = key.problem;
    }
    if (unreadable) {
      warn(QStringLiteral("The secure store's file could not be read (") + *unreadable +
           QStringLiteral("); working from memory and leaving it as it is"));
      fileFailureReported = true;  // this is the report
      return;
    }
    const QByteArray sealed = std::move(*read);
    if (key.state != KeyFile::State::key || sealed.size() < kNonceBytes + kTagBytes) {
      wipe(key.key);
      setAside(key.state == KeyFile::State::missing
                   ? QStringLiteral("its key file is missing")
                   : (key.state == KeyFile::State::damaged ? key.problem
                                                           : QStringLiteral("it is too short")));
      return;
    }
    QByteArray plain(sealed.size() - kNonceBytes - kTagBytes, '\0');
    unsigned long long plainLength = 0;
    const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
        reinterpret_cast<unsigned char*>(plain.data()), &plainLength, nullptr,
        bytes(sealed) + kNonceBytes, static_cast<unsigned long long>(sealed.size() - kNonceBytes),
        nullptr, 0, bytes(sealed), bytes(key.key));
    wipe(key.key);
    if (rc != 0) {
      setAside(QStringLiteral("it does not open with its key"));
      return;
    }
    plain.resize(static_cast<qsizetype>(plainLength));
    if (auto parsed = parseEntries(plain, true)) {
      entries = std::move(*parsed);
    } else {
      setAside(QStringLiteral("it holds no readable entries"));
    }
    wipe(plain);
  }

  // Starts empty beside damaged files; where they cannot be moved, nothing is written over them.
  void setAside(const QString& problem) {
    if (!moveAside(problem)) {
      unreadable = QStringLiteral("its damaged files could not be moved aside");
    }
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
        co_await writeSnapshot(self, snapshot);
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
        self->failure = errorText(error);
        common::log(self->log, common::kError,
                    QStringLiteral("Secure store write failed: ") + *self->failure);
        for (const auto& c : ready) c.fail(error);
      } else {
        self->failure.reset();
        for (const auto& c : ready) c.complete(std::monostate{});
      }
    }
    self->writing = false;
  }

  static QCoro::Task<> writeSnapshot(std::shared_ptr<Impl> self, Json snapshot) {
    if (processBackend() == Backend::file) {
      self->writeFileOrKeepInMemory(snapshot);
      co_return;
    }
    // No entries left: remove our item rather than keep an empty one.
    const bool empty = snapshot.empty();
    QKeychain::Job* job = nullptr;
    if (empty) {
      job = new QKeychain::DeletePasswordJob(self->service);
    } else {
      auto* write = new QKeychain::WritePasswordJob(self->service);
      write->setTextData(QString::fromUtf8(entriesText(snapshot)));
      job = write;
    }
    const JobOutcome outcome = co_await runJob(job, self->timers, self->keychainLimit);
    if (outcome.error == QKeychain::NoError) {
      if (!empty) self->markKeychainServed();
      co_return;
    }
    if (empty && outcome.error == QKeychain::EntryNotFound) co_return;
    // Why it failed, where the Secret Service can tell; otherwise the job's own words.
    DefaultKeyring keyring = DefaultKeyring::open;
    try {
      keyring = co_await defaultKeyring(self->timers, self->keychainLimit);
    } catch (const std::exception&) {
    }
    if (keyring == DefaultKeyring::locked) {
      throw Error(QStringLiteral("The system keychain is locked."));
    }
    if (keyring == DefaultKeyring::missing && !present(self->markerPath()) && !empty) {
      // No keyring to write into and making one was refused, on an installation the keychain
      // has never served: it holds nothing of ours (the load found no item), so the file takes
      // over from here on.
      processBackend() = Backend::file;
      self->warn(QStringLiteral("The system keychain has no keyring to keep secrets in; the "
                                "secure store keeps its entries in an encrypted file in ") +
                 self->directory);
      self->writeFileOrKeepInMemory(snapshot);
      co_return;
    }
    throw Error(QStringLiteral("Could not write to the system keychain: ") + outcome.errorString);
  }

  // A file that cannot be written does not stop the app: the entries stay in memory for this
  // run, reported once, and the next change tries again.
  void writeFileOrKeepInMemory(const Json& snapshot) {
    try {
      writeFile(snapshot);
      fileFailureReported = false;
    } catch (const std::exception&) {
      if (!fileFailureReported) {
        common::log(log, common::kError,
                    QStringLiteral("Secure store write failed: ") +
                        errorText(std::current_exception()) +
                        QStringLiteral("; working from memory"));
      }
      fileFailureReported = true;
    }
  }

  void writeFile(const Json& snapshot) {
    if (unreadable) {
      throw Error(QStringLiteral("The secure store's file could not be read at start (") +
                  *unreadable + QStringLiteral("), so it is not written over"));
    }
    // After a reset nothing of the old files stays, a fresh key included.
    if (std::exchange(wipePending, false)) removeEveryFile();
    if (snapshot.empty()) {
      QString problem;
      if (!removeStoredFile(dataPath(), &problem) && present(dataPath())) {
        throw Error(QStringLiteral("Could not remove the secure store's file: ") + problem);
      }
      return;
    }
    initSodium();
    if (!ensureOwnerOnlyFolder(directory)) {
      throw Error(QStringLiteral("Could not create the secure store's folder ") + directory);
    }
    QByteArray key = keyForWriting();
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
    // A link in the file's place is named and left alone.
    if (storedKind(dataPath()) == StoredKind::link) {
      throw Error(dataPath() + QStringLiteral(" is a symbolic link; left as it is"));
    }
    QString problem;
    if (!replaceStoredFile(dataPath(), sealed, &problem)) {
      throw Error(QStringLiteral("Could not write the secure store's file: ") + problem);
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
    self->wipePending = true;
    co_await commit(self);
  }
};

KeychainSecureStore::KeychainSecureStore(QString serviceName, QString fallbackDirectory,
                                         LogSink log, std::chrono::milliseconds keychainLimit)
    : impl_(std::make_shared<Impl>()) {
  impl_->keychainLimit = keychainLimit;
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

std::optional<QString> KeychainSecureStore::failure() const { return impl_->failure; }

void KeychainSecureStore::setMovedAsideListener(
    std::function<void(const QString& copyPath)> listener) {
  impl_->movedAsideListener = std::move(listener);
}

}  // namespace platform
