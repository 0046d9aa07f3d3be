// The in-memory stores: synchronous writes that keep the file store's value kinds.
#include "support/memory_stores.h"

#include <utility>

#include <limits>

#include "common/errors.h"

namespace testing_support {

std::optional<bool> MemoryPreferencesStore::getBool(const QString& key) const {
  const auto it = values_.find(key.toStdString());
  // A present value of another JSON type reads as absent, with no coercion: an integer 1 under
  // `key` gives nullopt, not true.
  if (it == values_.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::optional<std::int64_t> MemoryPreferencesStore::getInt(const QString& key) const {
  const auto it = values_.find(key.toStdString());
  if (it == values_.end() || !it->is_number_integer()) return std::nullopt;
  // An integer stored unsigned above the int64 range reads as absent rather than wrapping: 2^63
  // gives nullopt instead of a negative number.
  if (it->is_number_unsigned() &&
      it->get<std::uint64_t>() >
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return it->get<std::int64_t>();
}

std::optional<QString> MemoryPreferencesStore::getString(const QString& key) const {
  const auto it = values_.find(key.toStdString());
  // Unlike the other getters, the JSON type is not checked here; any present value is passed to
  // common::jsonString.
  if (it == values_.end()) return std::nullopt;
  return common::jsonString(*it);
}

std::optional<QStringList> MemoryPreferencesStore::getStringList(const QString& key) const {
  const auto it = values_.find(key.toStdString());
  if (it == values_.end() || !it->is_array()) return std::nullopt;
  QStringList out;
  for (const auto& item : *it) {
    // A single item that is not text makes the whole list absent: ["a", 1] gives nullopt, not
    // ["a"].
    if (!item.is_string()) return std::nullopt;
    out.append(item.get<QString>());
  }
  return out;
}

bool MemoryPreferencesStore::contains(const QString& key) const {
  return values_.contains(key.toStdString());
}

QStringList MemoryPreferencesStore::keys() const {
  QStringList out;
  for (const auto& [key, value] : values_.items()) out.append(QString::fromStdString(key));
  return out;
}

QCoro::Task<> MemoryPreferencesStore::setBool(const QString& key, bool value) {
  return put(key, Json(value));
}

QCoro::Task<> MemoryPreferencesStore::setInt(const QString& key, std::int64_t value) {
  return put(key, Json(value));
}

QCoro::Task<> MemoryPreferencesStore::setString(const QString& key, const QString& value) {
  return put(key, Json(value));
}

QCoro::Task<> MemoryPreferencesStore::setStringList(const QString& key, const QStringList& value) {
  return put(key, common::jsonStringList(value));
}

// Removal goes through put, so it fails under failWrites and counts a write even when `key` was
// not stored.
QCoro::Task<> MemoryPreferencesStore::remove(const QString& key) { return put(key, std::nullopt); }

void MemoryPreferencesStore::preload(const QString& key, Json value) {
  values_[key.toStdString()] = std::move(value);
}

QCoro::Task<> MemoryPreferencesStore::put(QString key, std::optional<Json> value) {
  // The failure is checked before anything changes, so a failed write leaves both the values and
  // writeCount as they were.
  if (failure_) throw Error(*failure_);
  if (value) {
    values_[key.toStdString()] = std::move(*value);
  } else {
    values_.erase(key.toStdString());
  }
  ++writeCount_;
  co_return;
}

// Reads do not check failure_, so documents still serve while writes fail.
QCoro::Task<std::optional<QByteArray>> MemoryPreferencesStore::document(QString name) {
  const auto it = documents_.find(name);
  if (it == documents_.end()) co_return std::nullopt;
  co_return std::optional<QByteArray>(it->second);
}

QCoro::Task<> MemoryPreferencesStore::setDocument(QString name, QByteArray content) {
  if (failure_) throw Error(*failure_);
  documents_[name] = std::move(content);
  ++documentWriteCount_;
  co_return;
}

QCoro::Task<bool> MemoryPreferencesStore::removeDocument(QString name) {
  if (failure_) throw Error(*failure_);
  // Removing an absent name throws nothing after the failure check, returns false and counts no
  // write.
  if (!documents_.erase(name)) co_return false;
  ++documentWriteCount_;
  co_return true;
}

QStringList MemoryPreferencesStore::documents() const {
  QStringList out;
  for (const auto& [name, content] : documents_) out.append(name);
  return out;
}

void MemorySecureStore::throwIfFailing() const {
  if (failure_) throw Error(*failure_);
}

void MemorySecureStore::throwIfChangesFail() const {
  // failure_ is checked first, so when both are set the error carries its message, the same one
  // failure() reports.
  throwIfFailing();
  if (changeFailure_) throw Error(*changeFailure_);
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key) {
  throwIfFailing();
  const auto it = entries_.find(key);
  if (it == entries_.end()) co_return std::nullopt;
  co_return std::optional<QString>(it->second);
}

QCoro::Task<> MemorySecureStore::write(QString key, QString value) {
  throwIfChangesFail();
  entries_[key] = std::move(value);
  co_return;
}

QCoro::Task<> MemorySecureStore::remove(QString key) {
  throwIfChangesFail();
  entries_.erase(key);
  co_return;
}

QCoro::Task<> MemorySecureStore::deleteAll() {
  throwIfChangesFail();
  entries_.clear();
  ++deleteAllCount_;
  // std::exchange empties the hook before calling it, so it runs only once. A hook that calls
  // deleteAll again does not run itself a second time. A hook it registers stays for the next
  // wipe.
  if (auto hook = std::exchange(afterDeleteAll_, {})) hook();
  co_return;
}

}  // namespace testing_support
