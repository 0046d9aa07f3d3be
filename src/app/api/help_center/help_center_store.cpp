// The help-center document under its two settings keys.
#include "app/api/help_center/help_center_store.h"

#include "common/errors.h"
#include "common/time_text.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"

namespace {

const QString kContent = QString::fromUtf16(HelpCenterStore::kContentKey);
const QString kUpdatedAt = QString::fromUtf16(HelpCenterStore::kUpdatedAtKey);

}  // namespace

HelpCenterStore::HelpCenterStore(platform::PreferencesStore& preferences,
                                 const platform::Clock& clock)
    : preferences_(preferences), clock_(clock) {}

QCoro::Task<> HelpCenterStore::save(Json document) {
  if (!document.is_object() || document.empty()) {
    co_await clear();
    co_return;
  }
  const QString text = common::jsonText(document);
  const QString updatedAt = common::isoUtcText(clock_.now());
  co_await preferences_.setString(kContent, text);
  co_await preferences_.setString(kUpdatedAt, updatedAt);
}

QCoro::Task<> HelpCenterStore::clear() {
  co_await preferences_.remove(kContent);
  co_await preferences_.remove(kUpdatedAt);
}

QCoro::Task<std::optional<Json>> HelpCenterStore::content() {
  const std::optional<QString> text = preferences_.getString(kContent);
  if (!text || text->isEmpty()) co_return std::nullopt;
  Json decoded;
  bool broken = false;
  try {
    decoded = common::parseJson(*text);
  } catch (const FormatError&) {
    broken = true;
  }
  if (broken) {
    co_await clear();
    co_return std::nullopt;
  }
  if (!decoded.is_object() || decoded.empty()) co_return std::nullopt;
  co_return std::optional<Json>(std::move(decoded));
}
