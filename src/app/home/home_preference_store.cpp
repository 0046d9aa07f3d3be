// The settings record, its derived maps and its store.
#include "app/home/home_preference_store.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "common/json.h"
#include "platform/preferences_store.h"

namespace {

using Changes = HomePreferences::Changes;

// Keys kept outside kBoolFields. The two marker keys record that a one-time reset has been done.
const QString kDefaultProtocolKey = QStringLiteral("marlunevpn.default_protocol");
const QString kAppOpenCountKey = QStringLiteral("marlunevpn.app_open_count");
const QString kKillSwitchKey = QStringLiteral("marlunevpn.kill_switch");
const QString kKillSwitchDisabledOnceKey = QStringLiteral("marlunevpn.kill_switch_disabled_once");
const QString kThreatDefaultsMigratedKey = QStringLiteral("marlunevpn.threat_defaults_migrated");

// Older builds stored the protocol preference as "local:" + the protocol's name.
const QString kLocalKeyPrefix = QStringLiteral("local:");

// The bool fields with their keys, in the order a save writes them.
struct BoolField {
  QString key;
  // Read on save to get the value written under key.
  bool (HomePreferences::*get)() const;
  // Filled on load from the stored bool, so a missing key leaves the default.
  std::optional<bool> Changes::*change;
};
// Entries 5 to 9 must stay the five threat toggles; reordering them would make load's one-time
// reset clear other keys.
const BoolField kBoolFields[] = {
    {kKillSwitchKey, &HomePreferences::killSwitch, &Changes::killSwitch},
    {QStringLiteral("marlunevpn.auto_connect"), &HomePreferences::autoConnect,
     &Changes::autoConnect},
    {QStringLiteral("marlunevpn.launch_at_startup"), &HomePreferences::launchAtStartup,
     &Changes::launchAtStartup},
    {QStringLiteral("marlunevpn.show_notifications"), &HomePreferences::showNotifications,
     &Changes::showNotifications},
    {QStringLiteral("marlunevpn.telemetry_enabled"), &HomePreferences::telemetryEnabled,
     &Changes::telemetryEnabled},
    {QStringLiteral("marlunevpn.tracker_blocker"), &HomePreferences::trackerBlocker,
     &Changes::trackerBlocker},
    {QStringLiteral("marlunevpn.malware_shield"), &HomePreferences::malwareShield,
     &Changes::malwareShield},
    {QStringLiteral("marlunevpn.ad_blocker"), &HomePreferences::adBlocker, &Changes::adBlocker},
    {QStringLiteral("marlunevpn.dns_leak_protection"), &HomePreferences::dnsLeakProtection,
     &Changes::dnsLeakProtection},
    {QStringLiteral("marlunevpn.family_filter"), &HomePreferences::familyFilter,
     &Changes::familyFilter},
};
// The five threat toggles are the last five bool fields; the one-time reset clears them.
constexpr std::size_t kFirstThreatField = 5;

// Threat toggle keys, in the order of the toggle map.
struct ThreatKey {
  const char* key;
  bool (HomePreferences::*get)() const;
  std::optional<bool> Changes::*change;
};
// These short keys are the ones copyWithThreat matches and threatToggles writes;
// dnsProtectionFeatures reads the same names.
const ThreatKey kThreatKeys[] = {
    {"tracker", &HomePreferences::trackerBlocker, &Changes::trackerBlocker},
    {"malware", &HomePreferences::malwareShield, &Changes::malwareShield},
    {"ads", &HomePreferences::adBlocker, &Changes::adBlocker},
    {"leak", &HomePreferences::dnsLeakProtection, &Changes::dnsLeakProtection},
    {"family", &HomePreferences::familyFilter, &Changes::familyFilter},
};

// A backend policy names each field in a long and a short form; the long one is asked first.
struct PolicyKey {
  const char* longKey;
  const char* shortKey;
  std::optional<bool> Changes::*change;
};
// launch_at_startup and show_notifications have no entry, so a backend policy never changes them.
const PolicyKey kPolicyKeys[] = {
    {"kill_switch", "killSwitch", &Changes::killSwitch},
    {"auto_connect", "autoConnect", &Changes::autoConnect},
    {"telemetry_enabled", "telemetry", &Changes::telemetryEnabled},
    {"tracker_blocker", "tracker", &Changes::trackerBlocker},
    {"malware_shield", "malware", &Changes::malwareShield},
    {"ad_blocker", "ads", &Changes::adBlocker},
    {"dns_leak_protection", "leak", &Changes::dnsLeakProtection},
    {"family_filter", "family", &Changes::familyFilter},
};

// A missing key or a non-boolean value gives nullopt, so a string such as "true" is ignored.
std::optional<bool> boolMember(const Json& map, const char* key) {
  const auto it = map.find(key);
  if (it == map.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// Example: a stored 3000000000 becomes 2147483647 rather than wrapping.
int clampToInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

}  // namespace

// A change left empty keeps this record's value. The protocol key and protocol are only replaced
// when set, so copyWith cannot clear them.
HomePreferences HomePreferences::copyWith(const Changes& c) const {
  HomePreferences p = *this;
  if (c.defaultProtocolKey) p.defaultProtocolKey_ = *c.defaultProtocolKey;
  if (c.defaultProtocol) p.defaultProtocol_ = *c.defaultProtocol;
  p.killSwitch_ = c.killSwitch.value_or(killSwitch_);
  p.autoConnect_ = c.autoConnect.value_or(autoConnect_);
  p.launchAtStartup_ = c.launchAtStartup.value_or(launchAtStartup_);
  p.showNotifications_ = c.showNotifications.value_or(showNotifications_);
  p.telemetryEnabled_ = c.telemetryEnabled.value_or(telemetryEnabled_);
  p.trackerBlocker_ = c.trackerBlocker.value_or(trackerBlocker_);
  p.malwareShield_ = c.malwareShield.value_or(malwareShield_);
  p.adBlocker_ = c.adBlocker.value_or(adBlocker_);
  p.dnsLeakProtection_ = c.dnsLeakProtection.value_or(dnsLeakProtection_);
  p.familyFilter_ = c.familyFilter.value_or(familyFilter_);
  p.appOpenCount_ = c.appOpenCount.value_or(appOpenCount_);
  return p;
}

// An unknown key returns an unchanged copy; "ads", for example, sets only adBlocker.
HomePreferences HomePreferences::copyWithThreat(const QString& key, bool value) const {
  for (const auto& threat : kThreatKeys) {
    if (key != QLatin1String(threat.key)) continue;
    Changes changes;
    changes.*threat.change = value;
    return copyWith(changes);
  }
  return *this;
}

// For each field the long key is tried, then the short one. Example:
// {"kill_switch":"yes","killSwitch":true} turns the kill switch on, because the long key is not
// boolean. A field with neither keeps its value.
HomePreferences HomePreferences::mergePolicy(const Json& policy) const {
  if (!policy.is_object() || policy.empty()) return *this;
  Changes changes;
  for (const auto& field : kPolicyKeys) {
    auto value = boolMember(policy, field.longKey);
    if (!value) value = boolMember(policy, field.shortKey);
    changes.*field.change = value;
  }
  return copyWith(changes);
}

// Only these four fields go into the connection policy; the threat toggles travel separately.
Json HomePreferences::connectionPolicy() const {
  Json map = Json::object();
  map["kill_switch"] = killSwitch_;
  map["auto_connect"] = autoConnect_;
  map["telemetry_enabled"] = telemetryEnabled_;
  map["dns_leak_protection"] = dnsLeakProtection_;
  return map;
}

Json HomePreferences::threatToggles() const {
  Json map = Json::object();
  for (const auto& threat : kThreatKeys) map[threat.key] = (this->*threat.get)();
  return map;
}

namespace home {

// Example: "local:X" and "X" both resolve through vpnProtocolFromName("X"); a missing or empty key
// gives nullopt.
std::optional<VpnProtocol> protocolFromPreferenceKey(const std::optional<QString>& key) {
  if (!key || key->isEmpty()) return std::nullopt;
  const QString name = key->startsWith(kLocalKeyPrefix) ? key->mid(kLocalKeyPrefix.size()) : *key;
  return vpnProtocolFromName(name);
}

// The short toggle keys map to the long feature names, and a missing or non-boolean toggle counts
// as off. "leak" has no feature here.
Json dnsProtectionFeatures(const Json& threatToggles) {
  const auto on = [&](const char* key) { return boolMember(threatToggles, key).value_or(false); };
  Json map = Json::object();
  map["ad_blocker"] = on("ads");
  map["tracker_blocker"] = on("tracker");
  map["malware_shield"] = on("malware");
  map["family_filter"] = on("family");
  return map;
}

}  // namespace home

// Completed at construction, so the first save does not wait.
HomePreferenceStore::HomePreferenceStore(platform::PreferencesStore& store) : store_(store) {
  lastSave_.complete(std::monostate{});
}

HomePreferenceStore::~HomePreferenceStore() = default;

// The stored protocol key and the migration flag are read first. The one-time resets are written
// next, and the record is read back afterwards.
QCoro::Task<HomePreferences> HomePreferenceStore::load() {
  const platform::OperationScope scope(lifetime_);
  const std::optional<QString> storedKey = store_.getString(kDefaultProtocolKey);
  // Read before any write of this load.
  const bool threatsMigrated = store_.getBool(kThreatDefaultsMigratedKey).value_or(false);

  // Handed to the store together, so both migrations reach the disk in one write.
  std::vector<QCoro::Task<>> writes;
  // Builds that turned the kill switch on by default left it on; it is reset once.
  if (store_.getBool(kKillSwitchDisabledOnceKey) != true) {
    writes.push_back(store_.setBool(kKillSwitchKey, false));
    writes.push_back(store_.setBool(kKillSwitchDisabledOnceKey, true));
  }
  // The same for the threat toggles of those builds.
  if (!threatsMigrated) {
    // Indexes 5 to 9, the threat toggles.
    for (std::size_t i = kFirstThreatField; i < std::size(kBoolFields); ++i) {
      writes.push_back(store_.setBool(kBoolFields[i].key, false));
    }
    writes.push_back(store_.setBool(kThreatDefaultsMigratedKey, true));
  }
  // Awaited before the reads below, so they see the reset values.
  co_await scope(platform::awaitEach(std::move(writes)));

  Changes changes;
  changes.defaultProtocolKey = storedKey;
  changes.defaultProtocol = home::protocolFromPreferenceKey(storedKey);
  for (const auto& field : kBoolFields) changes.*field.change = store_.getBool(field.key);
  if (const auto count = store_.getInt(kAppOpenCountKey)) changes.appOpenCount = clampToInt(*count);
  // Starts from the defaults, so any key absent from the store keeps its default.
  co_return HomePreferences().copyWith(changes);
}

// Swaps its own completer into lastSave_ before waiting on the previous one, so saves write in
// call order. done is completed even when the write fails, so the next save still goes ahead; the
// error is rethrown after that.
QCoro::Task<> HomePreferenceStore::save(HomePreferences preferences) {
  const platform::OperationScope scope(lifetime_);
  const platform::Completer<> done;
  const platform::Completer<> previous = std::exchange(lastSave_, done);
  std::exception_ptr error;
  try {
    co_await previous;  // never fails
    // The scope is checked after the wait for the previous save and before any key is written.
    scope.check();
    co_await writeAll(std::move(preferences));
  } catch (...) {
    error = std::current_exception();
  }
  done.complete(std::monostate{});
  if (error) std::rethrow_exception(error);
}

// A missing or empty protocol key removes the stored key. Marking the migration as done keeps a
// later load from resetting toggles that a saved record set.
QCoro::Task<> HomePreferenceStore::writeAll(HomePreferences preferences) {
  const platform::OperationScope scope(lifetime_);
  // Every key is handed to the store at once, so the record reaches the disk in one write.
  std::vector<QCoro::Task<>> writes;
  const auto& key = preferences.defaultProtocolKey();
  if (key && !key->isEmpty()) {
    writes.push_back(store_.setString(kDefaultProtocolKey, *key));
  } else {
    writes.push_back(store_.remove(kDefaultProtocolKey));
  }
  for (const auto& field : kBoolFields) {
    writes.push_back(store_.setBool(field.key, (preferences.*field.get)()));
  }
  writes.push_back(store_.setBool(kThreatDefaultsMigratedKey, true));
  writes.push_back(store_.setInt(kAppOpenCountKey, preferences.appOpenCount()));
  co_await scope(platform::awaitEach(std::move(writes)));
}

// Waits only for the last save queued at the time of the call; the chaining makes it finish after
// every earlier one. A timeout returns false.
QCoro::Task<bool> HomePreferenceStore::finishSaves(platform::Timers& timers,
                                                   std::chrono::milliseconds limit) {
  const platform::Completer<> last = lastSave_;
  const auto waitFor = [](platform::Completer<> done) -> QCoro::Task<> { co_await done; };
  try {
    co_await platform::withTimeout(timers, waitFor(last), limit,
                                   QStringLiteral("the queued settings saves"));
  } catch (const TimeoutError&) {
    co_return false;
  }
  co_return true;
}

// The count is raised by one, unless it is already the largest int. The save is awaited, so a
// failed write reaches the caller, and loadPreferencesForStartup then uses the record as read.
QCoro::Task<HomePreferences> HomePreferenceStore::recordAppOpen(HomePreferences preferences) {
  // A count at its largest stays there.
  const int count = preferences.appOpenCount();
  const HomePreferences counted = preferences.copyWith(
      {.appOpenCount = count < std::numeric_limits<int>::max() ? count + 1 : count});
  co_await save(counted);
  co_return counted;
}
