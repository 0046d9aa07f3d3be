// The last help-center document, kept beside the settings so the help screen can show it at
// once (and offline) before a fresh one arrives.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <optional>

#include "app/api/stamped_document.h"
#include "common/json_fwd.h"

namespace platform {
class Clock;
class PreferencesStore;
class Worker;
}  // namespace platform

class HelpCenterStore {
 public:
  // The document with the time it was stored, in a file of its own beside the settings.
  static constexpr char16_t kDocumentName[] = u"marlunevpn.help_center";
  // Where older builds kept the document and that time; moved into the file on first use.
  static constexpr char16_t kContentKey[] = u"marlunevpn.help_center.content";
  static constexpr char16_t kUpdatedAtKey[] = u"marlunevpn.help_center.updated_at";

  // Both must outlive the store.
  HelpCenterStore(platform::PreferencesStore& preferences, const platform::Clock& clock);

  // Stores the document as compact JSON with the current time; an empty object clears instead.
  QCoro::Task<> save(Json document);
  QCoro::Task<> clear();
  // The stored document, or nothing when none (or an empty one) is stored. Stored text that is
  // not JSON clears the store; JSON that is not an object reads as nothing. The text is decoded
  // on `decoder` when one is given.
  QCoro::Task<std::optional<Json>> content(platform::Worker* decoder = nullptr);

 private:
  StampedDocument stored() const;

  platform::PreferencesStore& preferences_;
  const platform::Clock& clock_;
};
