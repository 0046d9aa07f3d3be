// A cached document with its time in one file beside the settings.
#include "app/api/stamped_document.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/json.h"
#include "common/time_text.h"
#include "platform/async.h"
#include "platform/preferences_store.h"
#include "platform/worker.h"

namespace {

constexpr char kUpdatedAt[] = "updated_at";

QByteArray bytesOf(const Json& document) {
  return QByteArray::fromStdString(document.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Levels of arrays and objects in `value`; a scalar has none.
int nesting(const Json& value) {
  int deepest = 0;
  std::vector<std::pair<const Json*, int>> pending{{&value, 0}};
  while (!pending.empty()) {
    const auto [at, depth] = pending.back();
    pending.pop_back();
    if (!at->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const Json& item : *at) pending.emplace_back(&item, depth + 1);
  }
  return deepest;
}

std::optional<Json> decoded(const QByteArray& text) {
  try {
    return common::parseJson(text);
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

}  // namespace

StampedDocument::StampedDocument(platform::PreferencesStore& preferences, QString name,
                                 const char* member, OlderKeys olderKeys)
    : preferences_(preferences),
      name_(std::move(name)),
      member_(member),
      olderKeys_(std::move(olderKeys)) {}

QCoro::Task<std::optional<Json>> StampedDocument::read(platform::Worker* decoder,
                                                       std::function<bool()> stopped) const {
  std::optional<QByteArray> text = co_await preferences_.document(name_);
  if (!text) text = co_await moveOlderKeys();
  if (!text || text->trimmed().isEmpty()) co_return std::nullopt;
  std::optional<Json> document;
  if (decoder) {
    // Started in a statement of its own: no co_await expression holds the lambda.
    QCoro::Task<std::optional<Json>> decoding =
        decoder->run([text = std::move(*text)] { return decoded(text); });
    document = co_await std::move(decoding);
    // Whoever stopped the read may have taken the stores away while the worker decoded.
    if (stopped && stopped()) co_return std::nullopt;
  } else {
    document = decoded(*text);
  }
  if (!document || !document->is_object()) {
    co_await clear(std::move(stopped));
    co_return std::nullopt;
  }
  co_return document;
}

QCoro::Task<> StampedDocument::write(QDateTime updatedAt, Json content) const {
  co_await writeEncoded(encoded(member_, updatedAt, std::move(content)));
}

QByteArray StampedDocument::encoded(const char* member, const QDateTime& updatedAt, Json content) {
  Json document = Json::object();
  document[kUpdatedAt] = common::isoUtcText(updatedAt).toStdString();
  document[member] = std::move(content);
  QByteArray bytes = bytesOf(document);
  // The wrapper adds a level: content at the reader's depth limit would be stored and then fail
  // to read back (and be removed). It is refused as the reader refuses one level deeper.
  if (nesting(document) >= common::kMaxJsonDepth - 1 && !decoded(bytes)) {
    throw FormatError(
        QStringLiteral("JSON is nested too deeply to be kept (more than %1 levels with its time).")
            .arg(common::kMaxJsonDepth));
  }
  return bytes;
}

QCoro::Task<> StampedDocument::writeEncoded(QByteArray bytes, std::function<bool()> stopped) const {
  co_await preferences_.setDocument(name_, std::move(bytes));
  if (stopped && stopped()) co_return;
  co_await removeOlderKeys();
}

QCoro::Task<> StampedDocument::clear(std::function<bool()> stopped) const {
  co_await preferences_.removeDocument(name_);
  if (stopped && stopped()) co_return;
  co_await removeOlderKeys();
}

Json StampedDocument::takeContent(Json& document) const {
  const auto it = document.find(member_);
  return it == document.end() ? Json() : std::move(*it);
}

std::optional<QDateTime> StampedDocument::updatedAt(const Json& document) {
  const auto stamp = document.find(kUpdatedAt);
  if (stamp == document.end() || !stamp->is_string()) return std::nullopt;
  return common::parseIsoTime(QString::fromStdString(stamp->get<std::string>()));
}

std::optional<QString> StampedDocument::leadingStampText(const QByteArray& stored) {
  // The compact form begins {"updated_at":"<text>", and the time text holds no quote or escape.
  const QByteArray head = QByteArray("{\"") + kUpdatedAt + "\":\"";
  if (!stored.startsWith(head)) return std::nullopt;
  const qsizetype end = stored.indexOf('"', head.size());
  if (end < 0 || stored.mid(head.size(), end - head.size()).contains('\\')) return std::nullopt;
  return QString::fromUtf8(stored.mid(head.size(), end - head.size()));
}

QCoro::Task<std::optional<QByteArray>> StampedDocument::moveOlderKeys() const {
  const std::optional<QString> text = preferences_.getString(olderKeys_.content);
  if (!text || text->isEmpty()) co_return std::nullopt;
  std::optional<Json> content = decoded(text->toUtf8());
  if (!content) {
    co_await removeOlderKeys();
    co_return std::nullopt;
  }
  Json document = Json::object();
  // An unparsable time is carried over as it is; it reads as none, as it did.
  if (const auto stamp = preferences_.getString(olderKeys_.updatedAt)) {
    document[kUpdatedAt] = stamp->toStdString();
  }
  document[member_] = std::move(*content);
  const QByteArray bytes = bytesOf(document);
  co_await preferences_.setDocument(name_, bytes);
  co_await removeOlderKeys();
  co_return bytes;
}

QCoro::Task<> StampedDocument::removeOlderKeys() const {
  // Only keys that are there: a removal that changes nothing would still rewrite the settings.
  std::vector<QCoro::Task<>> writes;
  for (const QString& key : {olderKeys_.content, olderKeys_.updatedAt}) {
    if (preferences_.contains(key)) writes.push_back(preferences_.remove(key));
  }
  co_await platform::awaitEach(std::move(writes));
}
