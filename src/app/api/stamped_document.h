// A cached document kept beside the settings with the time it was stored, as one JSON object
// {"updated_at": UTC ISO-8601 text, <member>: the content}. The access summary and the help-center
// document are kept this way: they run to tens or hundreds of KB, and a settings change must not
// rewrite them. Older builds kept the two under settings keys of their own; those are moved into
// the file on first use.
#pragma once

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

#include "common/json_fwd.h"

namespace platform {
class PreferencesStore;
class Worker;
}  // namespace platform

class StampedDocument {
 public:
  // The settings keys an older build kept the content (as JSON text) and its time under.
  struct OlderKeys {
    QString content;
    QString updatedAt;
  };

  // The store must outlive the object and its calls in flight.
  StampedDocument(platform::PreferencesStore& preferences, QString name, const char* member,
                  OlderKeys olderKeys);

  // The stored object, or nothing when none is stored. A stored file that is not a JSON object
  // is removed and reads as nothing. An older build's keys are moved first: their content
  // becomes the file's, and they go only once the file is on disk (undecodable content is
  // removed instead).
  // A large document is decoded on `decoder` when one is given. `stopped`, asked once the worker
  // has decoded it, ends the read there with nothing; as for clear, the removal may also wait
  // behind a write still on the store's worker.
  QCoro::Task<std::optional<Json>> read(platform::Worker* decoder = nullptr,
                                        std::function<bool()> stopped = {}) const;
  QCoro::Task<> write(QDateTime updatedAt, Json content) const;
  // The stored text of `content` under `member` with its time, as write() stores it; FormatError
  // when it would be too deeply nested to be read back. A pure function: a large document is
  // encoded off the main thread and then stored with writeEncoded().
  static QByteArray encoded(const char* member, const QDateTime& updatedAt, Json content);
  // Stores a text encoded() made for this document's member. `stopped`, asked once the file is
  // written (a large one waits on the store's worker), leaves the older keys when true: the
  // caller has closed meanwhile, and the store may be gone.
  QCoro::Task<> writeEncoded(QByteArray bytes, std::function<bool()> stopped = {}) const;
  // Removes the file and an older build's keys; `stopped` as for writeEncoded (a removal waits
  // behind a write still on the worker).
  QCoro::Task<> clear(std::function<bool()> stopped = {}) const;

  // The content member of a read document, or null when it has none.
  Json takeContent(Json& document) const;
  // The stored time, or nothing when it is missing or not a valid time.
  static std::optional<QDateTime> updatedAt(const Json& document);
  // The time text at the head of a stored text (or of its first bytes) as write() lays it out,
  // read without decoding the rest; nothing for any other text.
  static std::optional<QString> leadingStampText(const QByteArray& stored);

 private:
  QCoro::Task<std::optional<QByteArray>> moveOlderKeys() const;
  QCoro::Task<> removeOlderKeys() const;

  platform::PreferencesStore& preferences_;
  QString name_;
  const char* member_;
  OlderKeys olderKeys_;
};
