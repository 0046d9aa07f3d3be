// The user's settings record and its store: one preferences key per field, two one-time
// migrations on load, and the maps the controller derives from the record for the backend.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <chrono>
#include <optional>

#include "common/json_fwd.h"
#include "platform/async.h"
#include "vpn_domain/models/vpn_protocol.h"

namespace platform {
class PreferencesStore;
class Timers;
}  // namespace platform

class HomePreferences {
 public:
  // Fields to change; a field left out keeps its value. The protocol fields are optionals of
  // optionals so that "clear" stands apart from "not given":
  //   prefs.copyWith({.killSwitch = true});
  //   prefs.copyWith({.defaultProtocolKey = std::optional<QString>(),
  //                   .defaultProtocol = std::optional<VpnProtocol>()});  // back to Auto
  struct Changes {
    std::optional<std::optional<QString>> defaultProtocolKey = std::nullopt;
    std::optional<std::optional<VpnProtocol>> defaultProtocol = std::nullopt;
    std::optional<bool> killSwitch = std::nullopt;
    std::optional<bool> autoConnect = std::nullopt;
    std::optional<bool> launchAtStartup = std::nullopt;
    std::optional<bool> showNotifications = std::nullopt;
    std::optional<bool> telemetryEnabled = std::nullopt;
    std::optional<bool> trackerBlocker = std::nullopt;
    std::optional<bool> malwareShield = std::nullopt;
    std::optional<bool> adBlocker = std::nullopt;
    std::optional<bool> dnsLeakProtection = std::nullopt;
    std::optional<bool> familyFilter = std::nullopt;
    std::optional<int> appOpenCount = std::nullopt;
  };

  // The defaults: Auto protocol, notifications and telemetry on, everything else off.
  HomePreferences() = default;

  HomePreferences copyWith(const Changes& changes) const;
  // "tracker", "malware", "ads", "leak" or "family", compared exactly; any other key gives the
  // record unchanged.
  HomePreferences copyWithThreat(const QString& key, bool value) const;
  // Applies a backend security policy: per field the long key, then the short key; only bool
  // values count. Does not save.
  HomePreferences mergePolicy(const Json& policy) const;

  // "kill_switch", "auto_connect", "telemetry_enabled", "dns_leak_protection".
  Json connectionPolicy() const;
  // "tracker", "malware", "ads", "leak", "family".
  Json threatToggles() const;

  // Key of the chosen protocol option; none means Auto.
  const std::optional<QString>& defaultProtocolKey() const { return defaultProtocolKey_; }
  // Protocol of the chosen option; none means Auto. Never stored: derived from the key at load.
  const std::optional<VpnProtocol>& defaultProtocol() const { return defaultProtocol_; }
  bool killSwitch() const { return killSwitch_; }
  bool autoConnect() const { return autoConnect_; }
  bool launchAtStartup() const { return launchAtStartup_; }
  bool showNotifications() const { return showNotifications_; }
  bool telemetryEnabled() const { return telemetryEnabled_; }
  bool trackerBlocker() const { return trackerBlocker_; }
  bool malwareShield() const { return malwareShield_; }
  bool adBlocker() const { return adBlocker_; }
  bool dnsLeakProtection() const { return dnsLeakProtection_; }
  bool familyFilter() const { return familyFilter_; }
  int appOpenCount() const { return appOpenCount_; }

  bool operator==(const HomePreferences&) const = default;

 private:
  std::optional<QString> defaultProtocolKey_;
  std::optional<VpnProtocol> defaultProtocol_;
  bool killSwitch_ = false;
  bool autoConnect_ = false;
  bool launchAtStartup_ = false;
  bool showNotifications_ = true;
  bool telemetryEnabled_ = true;
  bool trackerBlocker_ = false;
  bool malwareShield_ = false;
  bool adBlocker_ = false;
  bool dnsLeakProtection_ = false;
  bool familyFilter_ = false;
  int appOpenCount_ = 0;
};

namespace home {

// The protocol a stored preference key names: an optional "local:" prefix, then a protocol
// name exactly as written. Backend option keys and empty or absent keys give none.
std::optional<VpnProtocol> protocolFromPreferenceKey(const std::optional<QString>& key);

// The issuing feature map from threat toggles: "ad_blocker", "tracker_blocker",
// "malware_shield", "family_filter", each false when its toggle is absent.
Json dnsProtectionFeatures(const Json& threatToggles);

}  // namespace home

// Reads and writes HomePreferences in the preferences store. Saves run one at a time in call
// order, also when nobody waits for them, so two quick changes never leave a mix on disk.
class HomePreferenceStore {
 public:
  // The store must outlive this object.
  explicit HomePreferenceStore(platform::PreferencesStore& store);
  ~HomePreferenceStore();
  HomePreferenceStore(const HomePreferenceStore&) = delete;
  HomePreferenceStore& operator=(const HomePreferenceStore&) = delete;

  // Runs the one-time migrations, then reads every field. Store errors reach the caller.
  QCoro::Task<HomePreferences> load();
  // Writes every key; completes when all writes are done.
  QCoro::Task<> save(HomePreferences preferences);
  // The record with one more app open, after saving it.
  QCoro::Task<HomePreferences> recordAppOpen(HomePreferences preferences);
  // Waits until every save queued so far has ended, but no longer than `limit`; true when they
  // all ended. The application's shutdown waits for it before the stores go.
  QCoro::Task<bool> finishSaves(platform::Timers& timers, std::chrono::milliseconds limit);

 private:
  QCoro::Task<> writeAll(HomePreferences preferences);

  platform::PreferencesStore& store_;
  platform::LifetimeToken lifetime_;
  // Completes when the last queued save has ended.
  platform::Completer<> lastSave_;
};
