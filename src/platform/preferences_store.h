// The typed key-value settings store. Reads come from memory; a write updates memory at once
// and the returned task completes when it has reached disk.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "common/log_sink.h"

namespace platform {

class Worker;

class PreferencesStore {
 public:
  virtual ~PreferencesStore() = default;

  // Each getter gives nothing when the key is absent or holds a value of another type.
  virtual std::optional<bool> getBool(const QString& key) const = 0;
  virtual std::optional<std::int64_t> getInt(const QString& key) const = 0;
  virtual std::optional<QString> getString(const QString& key) const = 0;
  virtual std::optional<QStringList> getStringList(const QString& key) const = 0;
  virtual bool contains(const QString& key) const = 0;
  virtual QStringList keys() const = 0;

  virtual QCoro::Task<> setBool(const QString& key, bool value) = 0;
  virtual QCoro::Task<> setInt(const QString& key, std::int64_t value) = 0;
  virtual QCoro::Task<> setString(const QString& key, const QString& value) = 0;
  virtual QCoro::Task<> setStringList(const QString& key, const QStringList& value) = 0;
  virtual QCoro::Task<> remove(const QString& key) = 0;

  // A cached document of more than a few KB lives in a file of its own beside the settings, so
  // that a settings change does not rewrite it. `name` is a plain file name without extension;
  // each write replaces the whole document atomically.
  // Nothing when it is absent (or cannot be read: that is logged).
  virtual QCoro::Task<std::optional<QByteArray>> document(QString name) = 0;
  // At most the first `bytes` bytes of the document, as document() would give them: a look at
  // a large document's head without reading it whole.
  virtual QCoro::Task<std::optional<QByteArray>> documentHead(QString name, qsizetype bytes);
  // Completes once the document is on disk, or, where the disk refuses it, kept in memory.
  virtual QCoro::Task<> setDocument(QString name, QByteArray content) = 0;
  // True when there was a document to remove.
  virtual QCoro::Task<bool> removeDocument(QString name) = 0;
  // The names of the stored documents.
  virtual QStringList documents() const = 0;

  // Called with the path of the copy kept when a damaged settings file was moved aside and the
  // store started empty; at once when that happened before the listener was set.
  virtual void setMovedAsideListener(std::function<void(const QString& copyPath)> listener) {
    (void)listener;
  }
  // Where a store puts a large document on disk instead of on the main thread (none: there);
  // `worker` must stay until this is called again.
  virtual void setDocumentWorker(Worker* worker) { (void)worker; }
};

// Preferences kept in one JSON file, cached documents in files beside it. All writes of one
// event-loop turn reach disk as a single atomic file write. A corrupt or oversized file is moved
// aside (logged) and the store starts empty; a file that cannot be read is left as it is. A start
// removes the temporaries a kill left of the store's own writes. Where
// the disk refuses a write, or a symbolic link stands in a file's place, the failure is logged
// once and the store works on from memory: its writes still complete. The file is owner-only.
// With a document worker, a large document's file is written (and one being written removed)
// there, in the order the calls were made; reads meanwhile give what was last set. A change the
// worker fails to make is one the disk refused. A change made while the worker still holds one
// of the same document, after the worker was let go of, waits for that one on the main thread.
class JsonFilePreferencesStore final : public PreferencesStore {
 public:
  // Twice the largest answer the API client takes by default: a cached answer with its stamp.
  static constexpr qint64 kDefaultDocumentCap = 64 * 1024 * 1024;

  // A document file over `documentCap` is damaged: dropped unread and said once; one that would
  // grow past it stays in memory.
  JsonFilePreferencesStore(QString filePath, LogSink log, qint64 documentCap = kDefaultDocumentCap);
  ~JsonFilePreferencesStore() override;

  std::optional<bool> getBool(const QString& key) const override;
  std::optional<std::int64_t> getInt(const QString& key) const override;
  std::optional<QString> getString(const QString& key) const override;
  std::optional<QStringList> getStringList(const QString& key) const override;
  bool contains(const QString& key) const override;
  QStringList keys() const override;

  QCoro::Task<> setBool(const QString& key, bool value) override;
  QCoro::Task<> setInt(const QString& key, std::int64_t value) override;
  QCoro::Task<> setString(const QString& key, const QString& value) override;
  QCoro::Task<> setStringList(const QString& key, const QStringList& value) override;
  QCoro::Task<> remove(const QString& key) override;

  // Documents are "<name>.json" files in the preferences file's folder, owner-only like it.
  QCoro::Task<std::optional<QByteArray>> document(QString name) override;
  QCoro::Task<std::optional<QByteArray>> documentHead(QString name, qsizetype bytes) override;
  QCoro::Task<> setDocument(QString name, QByteArray content) override;
  QCoro::Task<bool> removeDocument(QString name) override;
  QStringList documents() const override;
  void setMovedAsideListener(std::function<void(const QString& copyPath)> listener) override;
  void setDocumentWorker(Worker* worker) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
