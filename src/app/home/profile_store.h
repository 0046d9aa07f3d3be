// The imported profiles and the selected location id, kept in the preferences store. The
// imported list is only read: something outside this app may have written it, so what cannot
// be read is skipped with a warning instead of stopping start-up.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>
#include <vector>

#include "common/log_sink.h"
#include "vpn_domain/models/vpn_profile.h"

namespace platform {
class PreferencesStore;
}

class ProfileStore {
 public:
  // The store must outlive this object; `log` gets the warnings of skipped entries.
  ProfileStore(platform::PreferencesStore& store, LogSink log);

  // The readable profiles of the stored list, in order. Never raises for what is stored: text
  // that is not JSON gives none, and elements that are not profile maps are left out.
  QCoro::Task<std::vector<VpnProfile>> loadProfiles();
  // "auto" or a location's profile id; none when nothing was chosen yet.
  QCoro::Task<std::optional<QString>> loadSelectedProfileId();
  QCoro::Task<> saveSelectedProfileId(QString profileId);

 private:
  platform::PreferencesStore& store_;
  LogSink log_;
};
