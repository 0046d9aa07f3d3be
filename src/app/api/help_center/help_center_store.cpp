// The help-center document in its file beside the settings, with the time it was stored.
#include "app/api/help_center/help_center_store.h"

#include "common/json.h"
#include "platform/clock.h"

HelpCenterStore::HelpCenterStore(platform::PreferencesStore& preferences,
                                 const platform::Clock& clock)
    : preferences_(preferences), clock_(clock) {}

// Any non-object, not just an empty object, clears the store instead of writing. This keeps the
// stored document a non-empty object.
QCoro::Task<> HelpCenterStore::save(Json document) {
  if (!document.is_object() || document.empty()) {
    co_await clear();
    co_return;
  }
  co_await stored().write(clock_.now(), std::move(document));
}

QCoro::Task<> HelpCenterStore::clear() { co_await stored().clear(); }

// The stored file holds the document under "content" beside its timestamp; takeContent pulls it
// out. A non-object or empty object reads as nothing.
QCoro::Task<std::optional<Json>> HelpCenterStore::content(platform::Worker* decoder) {
  const StampedDocument file = stored();
  std::optional<Json> document = co_await file.read(decoder);
  if (!document) co_return std::nullopt;
  Json content = file.takeContent(*document);
  if (!content.is_object() || content.empty()) co_return std::nullopt;
  co_return std::optional<Json>(std::move(content));
}

// A fresh StampedDocument is built on each call; the two older keys let it find a document stored
// the old way.
StampedDocument HelpCenterStore::stored() const {
  return StampedDocument(preferences_, QString::fromUtf16(kDocumentName), "content",
                         {QString::fromUtf16(kContentKey), QString::fromUtf16(kUpdatedAtKey)});
}
