// Reading the imported profiles leniently; the selection as one text key.
#include "app/home/profile_store.h"

#include "common/errors.h"
#include "common/json.h"
#include "platform/preferences_store.h"

namespace {

// Both keys name plain text entries in the preferences store.
const QString kImportedProfilesKey = QStringLiteral("marlunevpn.imported_profiles");
const QString kSelectedProfileIdKey = QStringLiteral("marlunevpn.selected_profile_id");

}  // namespace

ProfileStore::ProfileStore(platform::PreferencesStore& store, LogSink log)
    : store_(store), log_(std::move(log)) {}

QCoro::Task<std::vector<VpnProfile>> ProfileStore::loadProfiles() {
  std::vector<VpnProfile> profiles;
  const std::optional<QString> text = store_.getString(kImportedProfilesKey);
  // An absent entry and an empty one both give an empty list without a warning.
  if (!text || text->isEmpty()) co_return profiles;

  Json list;
  try {
    list = common::parseJson(*text);
  } catch (const FormatError& e) {
    common::log(log_, common::kWarn,
                QStringLiteral("Stored imported profiles are not valid JSON and were skipped: ") +
                    e.message());
    co_return profiles;
  }
  // JSON that parses but is not an array gives an empty list without a warning.
  if (!list.is_array()) co_return profiles;

  // Counts every element from 1, skipped or not, so a warning names the element's place in the
  // stored list.
  int position = 0;
  for (const Json& element : list) {
    ++position;
    if (!element.is_object()) continue;
    try {
      // A fromMap error skips only that element; the rest are still read in order.
      profiles.push_back(VpnProfile::fromMap(element));
    } catch (const Error& e) {
      common::log(log_, common::kWarn,
                  QStringLiteral("Stored imported profile %1 was skipped: %2")
                      .arg(position)
                      .arg(e.message()));
    }
  }
  co_return profiles;
}

QCoro::Task<std::optional<QString>> ProfileStore::loadSelectedProfileId() {
  // Returned as stored; nothing here checks that the id still names a loaded profile.
  co_return store_.getString(kSelectedProfileIdKey);
}

QCoro::Task<> ProfileStore::saveSelectedProfileId(QString profileId) {
  // Awaited, so the returned task completes only once the store write has finished.
  co_await store_.setString(kSelectedProfileIdKey, profileId);
}
