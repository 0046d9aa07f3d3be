// In-memory preferences and secure stores for tests: every write completes synchronously, the
// stored values can be preloaded and inspected, and writes can be made to fail.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>

#include "common/json.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"

namespace testing_support {

// Keeps the same value kinds as the file store (JSON bool, integer, text, list of texts).
class MemoryPreferencesStore final : public platform::PreferencesStore {
 public:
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

  QCoro::Task<std::optional<QByteArray>> document(QString name) override;
  QCoro::Task<> setDocument(QString name, QByteArray content) override;
  QCoro::Task<bool> removeDocument(QString name) override;
  QStringList documents() const override;

  // Puts any JSON value under `key` without counting a write (also values of a wrong type).
  void preload(const QString& key, Json value);
  // Every stored value, in insertion order.
  const Json& values() const { return values_; }
  // Number of set/remove calls that succeeded.
  int writeCount() const { return writeCount_; }
  // Puts a document in place without counting a write.
  void preloadDocument(const QString& name, QByteArray content) {
    documents_[name] = std::move(content);
  }
  const std::map<QString, QByteArray>& documentContents() const { return documents_; }
  // Number of setDocument/removeDocument calls that changed something.
  int documentWriteCount() const { return documentWriteCount_; }
  // While set, every set/remove fails with Error(message) and changes nothing.
  void failWrites(std::optional<QString> message) { failure_ = std::move(message); }

 private:
  QCoro::Task<> put(QString key, std::optional<Json> value);

  Json values_ = Json::object();
  int writeCount_ = 0;
  std::map<QString, QByteArray> documents_;
  int documentWriteCount_ = 0;
  std::optional<QString> failure_;
};

class MemorySecureStore final : public platform::SecureStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<> write(QString key, QString value) override;
  QCoro::Task<> remove(QString key) override;
  QCoro::Task<> deleteAll() override;

  const std::map<QString, QString>& entries() const { return entries_; }
  void preload(const QString& key, const QString& value) { entries_[key] = value; }
  int deleteAllCount() const { return deleteAllCount_; }
  // Runs once, right after the next deleteAll has emptied the store: what else runs while a
  // wipe is under way.
  void afterNextDeleteAll(std::function<void()> hook) { afterDeleteAll_ = std::move(hook); }
  // While set, every operation (reads too) fails with Error(message): an unavailable store.
  void failWith(std::optional<QString> message) { failure_ = std::move(message); }
  // While set, reads serve and every change fails with Error(message): a keychain that holds
  // nothing yet and takes nothing.
  void failChangesWith(std::optional<QString> message) { changeFailure_ = std::move(message); }
  std::optional<QString> failure() const override { return failure_ ? failure_ : changeFailure_; }

 private:
  void throwIfFailing() const;
  void throwIfChangesFail() const;

  std::map<QString, QString> entries_;
  int deleteAllCount_ = 0;
  std::function<void()> afterDeleteAll_;
  std::optional<QString> failure_;
  std::optional<QString> changeFailure_;
};

}  // namespace testing_support

using testing_support::MemoryPreferencesStore;
using testing_support::MemorySecureStore;
