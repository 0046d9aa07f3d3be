// Preferences in one JSON file: reads from memory, writes of one event-loop turn coalesced into a
// single atomic file write, a corrupt file moved aside instead of failing start-up.
#include "platform/preferences_store.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <cerrno>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/json.h"
#include "platform/async.h"
#include "platform/files.h"
#include "platform/worker.h"

namespace platform {

namespace {

QCoro::Task<> awaitWrite(Completer<> written) { co_await written; }

// A document "name" is the file "name.json" beside the preferences file.
const QString kDocumentSuffix = QStringLiteral(".json");

// Settings are a few KB at most; a bigger file is damaged, not read whole and rewritten on every
// change.
constexpr qint64 kMaxFileBytes = 1024 * 1024;

// True when a symbolic link stands at `path`: nothing is written or replaced through one.
bool isLink(const QString& path) { return storedKind(path) == StoredKind::link; }

QString linkRefusal(const QString& path) {
  return path + QStringLiteral(" is a symbolic link; left as it is");
}

QString sizeText(qint64 bytes) {
  return bytes % (1024 * 1024) == 0
             ? QString::number(bytes / (1024 * 1024)) + QStringLiteral(" MiB")
             : QString::number(bytes) + QStringLiteral(" bytes");
}

// A free name beside `path` for a corrupt file, stamped with the file's own modification time
// (the store has no clock, and that time says when the bad content was written).
QString asidePath(const QString& path) {
  const QString stamp =
      QFileInfo(path).lastModified().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
  const QString base = path + QStringLiteral(".corrupt-") + stamp;
  QString candidate = base;
  // Anything at a name, a link that points nowhere included, makes it taken.
  for (int n = 2; storedKind(candidate) != StoredKind::absent; ++n) {
    candidate = base + u'-' + QString::number(n);
  }
  return candidate;
}

// Documents from this size on are written on the document worker, when there is one: writing
// and syncing megabytes would stall the event loop.
constexpr qsizetype kWorkerDocumentBytes = 256 * 1024;

// Puts `content` at `file`, never through a link; why not, or nothing when it is on disk. Runs
// on the document worker too: it touches nothing but the file and what it was given.
QString documentWriteFailure(const QString& file, const QByteArray& content, qint64 cap) {
  const QString directory = QFileInfo(file).absolutePath();
  QString failure;
  if (content.size() > cap) {
    // It would be dropped unread at the next start.
    failure = QStringLiteral("it is larger than ") + sizeText(cap);
  } else if (!QFileInfo(directory).isDir() && !ensureOwnerOnlyFolder(directory)) {
    failure = QStringLiteral("could not create the folder ") + directory;
  } else if (isLink(file)) {
    failure = linkRefusal(file);
  } else {
    replaceStoredFile(file, content, &failure);
  }
  return failure;
}

struct DocumentRemoval {
  bool removed = false;
  QString failure;
};

}  // namespace

struct JsonFilePreferencesStore::Impl {
  QString path;
  LogSink log;
  Json values = Json::object();
  // Receives the posted flush; deleting it with the store drops a flush still queued.
  QObject context;
  bool flushPosted = false;
  std::vector<Completer<>> batch;  // callers waiting for the next file write
  // Why the file could not be read at start; it is then never written over.
  std::optional<QString> unreadable;
  // False while the file is known to differ from memory (a write failed).
  bool diskCurrent = true;
  // A failed write is reported once, not again until a write has reached the disk.
  bool writeFailureReported = false;
  // Documents that could not be written live here instead, each reported once.
  std::map<QString, QByteArray> unwrittenDocuments;
  // Documents whose trouble has been said, until they are read or written again.
  std::set<QString> reportedDocuments;
  qint64 documentCap = JsonFilePreferencesStore::kDefaultDocumentCap;
  // Where a damaged file was moved, until the listener has been told.
  std::optional<QString> movedAside;
  std::function<void(const QString&)> movedAsideListener;
  Worker* documentWorker = nullptr;
  // The newest change of each document still on its way (none: a removal) and its number:
  // what reads give until it has settled.
  struct PendingDocument {
    std::uint64_t number;
    std::optional<QByteArray> content;
    // The worker it was given to; none when it waits on the main thread behind the one before.
    Worker* worker;
    // Completes once it has ended, however: a change waiting behind it goes on then.
    Completer<> ended;
  };
  std::map<QString, PendingDocument> pendingDocuments;
  std::uint64_t documentChanges = 0;
  // Expires with the store: a change the worker finishes later settles nothing then.
  std::shared_ptr<int> alive = std::make_shared<int>(0);

  void load() {
    // What a kill left of this store's writes: its file's and its documents' temporaries.
    const QString own = QFileInfo(path).fileName();
    removeLeftoverTemporaries(QFileInfo(path).absolutePath(), [&](const QString& name) {
      return name == own || name.endsWith(kDocumentSuffix);
    });
    if (storedKind(path) == StoredKind::absent) return;
    // Only a file that was read and did not parse is moved aside. One that could not be read
    // at all may be intact: it stays as it is, and nothing is written over it.
    // Read without following a link, and narrowed to its owner on the open file.
    QByteArray text;
    QString failure;
    if (auto read = readStoredFile(path, kMaxFileBytes + 1, &failure)) {
      text = std::move(*read);
    } else {
      unreadable = failure;
    }
    if (unreadable) {
      diskCurrent = false;
      writeFailureReported = true;  // this is the report
      common::log(log, common::kError,
                  QStringLiteral("Preferences file %1 could not be read (%2); working from memory "
                                 "and leaving the file as it is")
                      .arg(path, *unreadable));
      return;
    }
    QString problem;
    try {
      if (text.size() > kMaxFileBytes) throw FormatError(QStringLiteral("too large"));
      Json parsed = common::parseJson(text);
      if (parsed.is_object()) {
        values = std::move(parsed);
        return;
      }
      problem = QStringLiteral("does not hold a JSON object");
    } catch (const FormatError&) {
      problem = text.size() > kMaxFileBytes ? QStringLiteral("is larger than 1 MiB")
                                            : QStringLiteral("is not valid JSON");
    }
    // Keep the bad file for inspection and start empty; a later write would replace it.
    const QString aside = asidePath(path);
    if (renameStoredFile(path, aside)) {
      movedAside = aside;
      common::log(log, common::kWarn,
                  QStringLiteral("Preferences file %1 %2; moved it to %3 and started empty")
                      .arg(path, problem, aside));
    } else {
      common::log(log, common::kWarn,
                  QStringLiteral("Preferences file %1 %2 and could not be moved aside; started "
                                 "empty")
                      .arg(path, problem));
    }
  }

  // A change to what the file already holds writes nothing. After a failed write the disk is
  // behind memory, and every change goes to it again.
  QCoro::Task<> put(const QString& key, Json value) {
    const auto it = values.find(key.toStdString());
    if (it != values.end() && *it == value && diskCurrent && !flushPosted) return written();
    values[key.toStdString()] = std::move(value);
    return scheduleWrite();
  }

  QCoro::Task<> erase(const QString& key) {
    if (!values.contains(key.toStdString()) && diskCurrent && !flushPosted) return written();
    values.erase(key.toStdString());
    return scheduleWrite();
  }

  static QCoro::Task<> written() {
    Completer<> done;
    done.complete(std::monostate{});
    return awaitWrite(done);
  }

  // Joins the write of this turn, posting it when it is the first change of the turn.
  QCoro::Task<> scheduleWrite() {
    Completer<> written;
    batch.push_back(written);
    if (!flushPosted) {
      flushPosted = true;
      QMetaObject::invokeMethod(
          &context, [this] { flush(); }, Qt::QueuedConnection);
    }
    return awaitWrite(written);
  }

  void flush() {
    flushPosted = false;
    auto waiting = std::move(batch);
    batch.clear();
    QString failure;
    if (!writeFile(&failure)) {
      // The app works on from memory; the next change tries the disk again.
      if (!writeFailureReported) {
        common::log(log, common::kError,
                    QStringLiteral("Could not write preferences file %1: %2; working from memory")
                        .arg(path, failure));
      }
      writeFailureReported = true;
      diskCurrent = false;
    } else {
      writeFailureReported = false;
      diskCurrent = true;
    }
    for (const auto& c : waiting) c.complete(std::monostate{});
  }

  bool writeFile(QString* failure) {
    if (unreadable) {
      *failure = QStringLiteral("the file could not be read at start (") + *unreadable +
                 QStringLiteral("), so it is not written over");
      return false;
    }
    const QString directory = QFileInfo(path).absolutePath();
    if (!QFileInfo(directory).isDir() && !ensureOwnerOnlyFolder(directory)) {
      *failure = QStringLiteral("could not create the folder ") + directory;
      return false;
    }
    // A link in the file's place is named and left alone.
    if (isLink(path)) {
      *failure = linkRefusal(path);
      return false;
    }
    const QByteArray text =
        QByteArray::fromStdString(values.dump(2, ' ', false, Json::error_handler_t::replace)) +
        '\n';
    // A file over the cap would be moved aside at the next start, every setting with it: the
    // last one that fits stays instead.
    if (text.size() > kMaxFileBytes) {
      *failure = QStringLiteral("the settings are larger than 1 MiB, so the file is kept as it is");
      return false;
    }
    // Owner-only from the start: it holds the installation's identity and account.
    return replaceStoredFile(path, text, failure);
  }

  QString documentPath(const QString& name) const {
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.startsWith(u'.') ||
        QFileInfo(path).fileName() == name + kDocumentSuffix) {
      throw Error(QStringLiteral("Not a document name: ") + name);
    }
    return QFileInfo(path).absolutePath() + u'/' + name + kDocumentSuffix;
  }

  // Says a document's trouble once, until it has been read or written again.
  void reportDocument(const QString& name, const QString& message) {
    if (!reportedDocuments.insert(name).second) return;
    common::log(log, common::kError, message);
  }

  std::optional<QByteArray> readDocument(const QString& name,
                                         qsizetype limit = std::numeric_limits<int>::max()) {
    const QString file = documentPath(name);
    if (const auto pending = pendingDocuments.find(name); pending != pendingDocuments.end()) {
      if (!pending->second.content) return std::nullopt;
      return pending->second.content->left(limit);
    }
    if (const auto kept = unwrittenDocuments.find(name); kept != unwrittenDocuments.end()) {
      return kept->second.left(limit);
    }
    if (storedKind(file) == StoredKind::absent) return std::nullopt;
    // One over the cap is damaged: dropped unread, as the backend would give it again.
    if (storedFileSize(file) > documentCap) {
      QString failure;
      const bool dropped = removeStoredFile(file, &failure);
      reportDocument(name, QStringLiteral("Stored file %1 is larger than %2; %3")
                               .arg(file, sizeText(documentCap),
                                    dropped ? QStringLiteral("removed it unread")
                                            : QStringLiteral("left it unread (") + failure + u')'));
      return std::nullopt;
    }
    // Read without following a link, as the settings file is.
    QString failure;
    if (auto bytes = readStoredFile(file, std::min<qint64>(limit, documentCap), &failure)) {
      reportedDocuments.erase(name);
      return bytes;
    }
    reportDocument(name, QStringLiteral("Stored file could not be read: %1").arg(failure));
    return std::nullopt;
  }

  void writeDocument(const QString& name, const QByteArray& content) {
    settleWrite(name, content, documentWriteFailure(documentPath(name), content, documentCap));
  }

  // What a write of `content` left: on disk, or kept in memory instead, for this run (reported
  // once).
  void settleWrite(const QString& name, const QByteArray& content, const QString& failure) {
    if (failure.isEmpty()) {
      unwrittenDocuments.erase(name);
      reportedDocuments.erase(name);
      return;
    }
    reportDocument(name, QStringLiteral("Could not write stored file %1: %2; working from memory")
                             .arg(documentPath(name), failure));
    unwrittenDocuments[name] = content;
  }

  // Where a change of a document goes. A large document's write goes to the worker. One made
  // while a change of the same document is pending follows it: on the worker when that one is
  // on this worker (its jobs run in order), else on the main thread once that one has ended, so
  // that an older change never lands over it (the worker let go of while a write was on it).
  enum class Road { atOnce, worker, behind };
  Road road(const QString& name, qsizetype bytes) const {
    const auto pending = pendingDocuments.find(name);
    if (pending == pendingDocuments.end()) {
      return documentWorker && bytes >= kWorkerDocumentBytes ? Road::worker : Road::atOnce;
    }
    return documentWorker && pending->second.worker == documentWorker ? Road::worker : Road::behind;
  }

  // Starts a change of `name` on `road`, whose content reads give meanwhile.
  struct StartedChange {
    std::uint64_t number;
    Completer<> ended;
    Completer<> before;  // the change it waits behind; done already when none
  };
  StartedChange startPending(const QString& name, std::optional<QByteArray> content, Road road) {
    StartedChange out{++documentChanges, Completer<>(), Completer<>()};
    if (road == Road::behind) {
      out.before = pendingDocuments.at(name).ended;
    } else {
      out.before.complete(std::monostate{});
    }
    pendingDocuments[name] = PendingDocument{
        out.number, std::move(content), road == Road::worker ? documentWorker : nullptr, out.ended};
    return out;
  }

  // The change `number` is done: reads go to the file again unless a later change is pending.
  void endPending(const QString& name, std::uint64_t number) {
    const auto it = pendingDocuments.find(name);
    if (it != pendingDocuments.end() && it->second.number == number) pendingDocuments.erase(it);
  }

  void reportRemovalFailure(const QString& file, const QString& failure) const {
    common::log(log, common::kError,
                QStringLiteral("Could not remove stored file %1: %2").arg(file, failure));
    throw Error(QStringLiteral("Could not remove stored file ") + file + QStringLiteral(": ") +
                failure);
  }

  bool deleteDocument(const QString& name) {
    const QString file = documentPath(name);
    const bool inMemory = unwrittenDocuments.erase(name) > 0;
    if (storedKind(file) == StoredKind::absent) return inMemory;
    QString failure;
    if (removeStoredFile(file, &failure)) return true;
    if (failure.isEmpty()) return inMemory;  // gone in the meantime
    reportRemovalFailure(file, failure);
    return false;
  }

  QStringList documentNames() const {
    const QFileInfo own(path);
    QStringList out;
    const auto entries =
        QDir(own.absolutePath())
            .entryInfoList({u'*' + kDocumentSuffix}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
      if (entry.fileName() == own.fileName() || entry.fileName().startsWith(u'.')) continue;
      out.append(entry.fileName().chopped(kDocumentSuffix.size()));
    }
    // Those kept only in memory are documents too (a reset removes them as well), and those on
    // their way to the disk; one being removed is none.
    for (const auto& [name, content] : unwrittenDocuments) {
      if (!out.contains(name)) out.append(name);
    }
    for (const auto& [name, change] : pendingDocuments) {
      if (!change.content) {
        out.removeAll(name);
      } else if (!out.contains(name)) {
        out.append(name);
      }
    }
    out.sort();
    return out;
  }
};

JsonFilePreferencesStore::JsonFilePreferencesStore(QString filePath, LogSink log,
                                                   qint64 documentCap)
    : impl_(std::make_unique<Impl>()) {
  impl_->path = std::move(filePath);
  impl_->log = std::move(log);
  impl_->documentCap = documentCap;
  impl_->load();
}

JsonFilePreferencesStore::~JsonFilePreferencesStore() {
  // A change of this turn still reaches disk: the posted flush dies with the store. A waiter it
  // resumes may chain another change; that one is written here too.
  while (impl_->flushPosted) impl_->flush();
}

std::optional<bool> JsonFilePreferencesStore::getBool(const QString& key) const {
  const auto it = impl_->values.find(key.toStdString());
  if (it == impl_->values.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::optional<std::int64_t> JsonFilePreferencesStore::getInt(const QString& key) const {
  const auto it = impl_->values.find(key.toStdString());
  if (it == impl_->values.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
  }
  if (!it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

std::optional<QString> JsonFilePreferencesStore::getString(const QString& key) const {
  const auto it = impl_->values.find(key.toStdString());
  if (it == impl_->values.end()) return std::nullopt;
  return common::jsonString(*it);
}

std::optional<QStringList> JsonFilePreferencesStore::getStringList(const QString& key) const {
  const auto it = impl_->values.find(key.toStdString());
  if (it == impl_->values.end() || !it->is_array()) return std::nullopt;
  QStringList out;
  for (const auto& item : *it) {
    if (!item.is_string()) return std::nullopt;
    out.append(item.get<QString>());
  }
  return out;
}

bool JsonFilePreferencesStore::contains(const QString& key) const {
  return impl_->values.contains(key.toStdString());
}

QStringList JsonFilePreferencesStore::keys() const {
  QStringList out;
  for (const auto& [key, value] : impl_->values.items()) out.append(QString::fromStdString(key));
  return out;
}

QCoro::Task<> JsonFilePreferencesStore::setBool(const QString& key, bool value) {
  return impl_->put(key, Json(value));
}

QCoro::Task<> JsonFilePreferencesStore::setInt(const QString& key, std::int64_t value) {
  return impl_->put(key, Json(value));
}

QCoro::Task<> JsonFilePreferencesStore::setString(const QString& key, const QString& value) {
  return impl_->put(key, Json(value));
}

QCoro::Task<> JsonFilePreferencesStore::setStringList(const QString& key,
                                                      const QStringList& value) {
  return impl_->put(key, common::jsonStringList(value));
}

QCoro::Task<> JsonFilePreferencesStore::remove(const QString& key) { return impl_->erase(key); }

QCoro::Task<std::optional<QByteArray>> PreferencesStore::documentHead(QString name,
                                                                      qsizetype bytes) {
  std::optional<QByteArray> whole = co_await document(std::move(name));
  if (whole) whole->truncate(bytes);
  co_return whole;
}

QCoro::Task<std::optional<QByteArray>> JsonFilePreferencesStore::document(QString name) {
  co_return impl_->readDocument(name);
}

QCoro::Task<std::optional<QByteArray>> JsonFilePreferencesStore::documentHead(QString name,
                                                                              qsizetype bytes) {
  co_return impl_->readDocument(name, bytes);
}

QCoro::Task<> JsonFilePreferencesStore::setDocument(QString name, QByteArray content) {
  Impl& d = *impl_;
  const Impl::Road road = d.road(name, content.size());
  if (road == Impl::Road::atOnce) {
    d.writeDocument(name, content);
    co_return;
  }
  const QString file = d.documentPath(name);
  const qint64 cap = d.documentCap;
  const Impl::StartedChange change = d.startPending(name, content, road);
  const std::weak_ptr<int> alive = d.alive;
  // However it ends, the change is no longer pending; one the worker could not make is a write
  // the disk refused: the content stays in memory.
  QString failure;
  if (road == Impl::Road::behind) {
    co_await change.before;
    // Made where the worker would have made it, even once the store is gone.
    failure = documentWriteFailure(file, content, cap);
  } else {
    // Started in a statement of its own: no co_await expression holds the lambda.
    QCoro::Task<QString> writing = d.documentWorker->run(
        [file, content, cap] { return documentWriteFailure(file, content, cap); });
    try {
      failure = co_await std::move(writing);
    } catch (...) {
      if (alive.expired()) {
        change.ended.complete(std::monostate{});
        throw;
      }
      failure = errorText(std::current_exception());
    }
  }
  if (!alive.expired()) {
    d.endPending(name, change.number);
    d.settleWrite(name, content, failure);
  }
  change.ended.complete(std::monostate{});
}

QCoro::Task<bool> JsonFilePreferencesStore::removeDocument(QString name) {
  Impl& d = *impl_;
  const Impl::Road road = d.road(name, 0);
  if (road == Impl::Road::atOnce) co_return d.deleteDocument(name);
  // A change of it is still pending: the removal follows it.
  const QString file = d.documentPath(name);
  // There is one when the change it follows is a write; after a removal, only if that one
  // left the file.
  const bool written = d.pendingDocuments.at(name).content.has_value();
  const Impl::StartedChange change = d.startPending(name, std::nullopt, road);
  const std::weak_ptr<int> alive = d.alive;
  // However it ends, the removal is no longer pending; one the worker could not make is a
  // removal the disk refused.
  DocumentRemoval removal;
  if (road == Impl::Road::behind) {
    co_await change.before;
    removal.removed = removeStoredFile(file, &removal.failure);
  } else {
    QCoro::Task<DocumentRemoval> removing = d.documentWorker->run([file] {
      DocumentRemoval out;
      out.removed = removeStoredFile(file, &out.failure);
      return out;
    });
    try {
      removal = co_await std::move(removing);
    } catch (...) {
      if (alive.expired()) {
        change.ended.complete(std::monostate{});
        throw;
      }
      removal.failure = errorText(std::current_exception());
    }
  }
  if (!alive.expired()) {
    d.endPending(name, change.number);
    d.unwrittenDocuments.erase(name);
  }
  // Settled before a change behind it goes on.
  change.ended.complete(std::monostate{});
  if (alive.expired()) co_return written || removal.removed;
  if (!removal.removed && !removal.failure.isEmpty()) d.reportRemovalFailure(file, removal.failure);
  co_return written || removal.removed;
}

QStringList JsonFilePreferencesStore::documents() const { return impl_->documentNames(); }

void JsonFilePreferencesStore::setDocumentWorker(Worker* worker) {
  impl_->documentWorker = worker;
}

void JsonFilePreferencesStore::setMovedAsideListener(
    std::function<void(const QString& copyPath)> listener) {
  impl_->movedAsideListener = std::move(listener);
  if (impl_->movedAsideListener && impl_->movedAside) {
    impl_->movedAsideListener(*std::exchange(impl_->movedAside, std::nullopt));
  }
}

}  // namespace platform
