// Settings record rules and the exact key traffic of its store.
#include "app/home/home_preference_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdint>
#include <limits>

#include "app/api/control_plane/store.h"
#include "app/api/help_center/help_center_store.h"
#include "platform/async.h"
#include "platform/preferences_store.h"
#include "support/folder_writes.h"
#include "support/memory_stores.h"
#include "support/run_sync.h"
#include "support/virtual_time.h"

namespace {

using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// Records every write as "key=value" or "-key", in order. Writes may be made to take 1 ms of
// virtual time, so overlapping saves can interleave.
class RecordingPreferencesStore final : public platform::PreferencesStore {
 public:
  // Without a clock every write is recorded at once; with one, each write waits 1 ms of that
  // virtual time first.
  explicit RecordingPreferencesStore(VirtualTime* slowWrites = nullptr) : time_(slowWrites) {}

  // Reads pass straight to the inner memory store and are neither delayed nor recorded.
  std::optional<bool> getBool(const QString& key) const override { return inner_.getBool(key); }
  std::optional<std::int64_t> getInt(const QString& key) const override {
    return inner_.getInt(key);
  }
  std::optional<QString> getString(const QString& key) const override {
    return inner_.getString(key);
  }
  std::optional<QStringList> getStringList(const QString& key) const override {
    return inner_.getStringList(key);
  }
  bool contains(const QString& key) const override { return inner_.contains(key); }
  QStringList keys() const override { return inner_.keys(); }

  // Each setter records the value as text (bools as true or false, lists joined with commas) and
  // hands the inner store's own write to record.
  QCoro::Task<> setBool(const QString& key, bool value) override {
    return record(key, value ? "true" : "false", inner_.setBool(key, value));
  }
  QCoro::Task<> setInt(const QString& key, std::int64_t value) override {
    return record(key, QString::number(value), inner_.setInt(key, value));
  }
  QCoro::Task<> setString(const QString& key, const QString& value) override {
    return record(key, value, inner_.setString(key, value));
  }
  QCoro::Task<> setStringList(const QString& key, const QStringList& value) override {
    return record(key, value.join(','), inner_.setStringList(key, value));
  }
  // A removal records no value, which record turns into a leading minus.
  QCoro::Task<> remove(const QString& key) override {
    return record(key, std::nullopt, inner_.remove(key));
  }
  // Document calls bypass recording, so the write lists only ever show keys.
  QCoro::Task<std::optional<QByteArray>> document(QString name) override {
    return inner_.document(std::move(name));
  }
  QCoro::Task<> setDocument(QString name, QByteArray content) override {
    return inner_.setDocument(std::move(name), std::move(content));
  }
  QCoro::Task<bool> removeDocument(QString name) override {
    return inner_.removeDocument(std::move(name));
  }
  QStringList documents() const override { return inner_.documents(); }

  void preload(const QString& key, Json value) { inner_.preload(key, std::move(value)); }
  // Returns the writes so far and clears them, so each check sees only what happened since the
  // last take.
  QStringList takeWrites() { return std::exchange(writes_, {}); }

 private:
  // The write lands (and is recorded) after the delay, like a store that waits for the disk.
  QCoro::Task<> record(QString key, std::optional<QString> value, QCoro::Task<> write) {
    if (time_) co_await time_->sleep(1ms);
    // Strips the key prefix so expectations use bare names.
    key.remove(QStringLiteral("marlunevpn."));
    writes_.push_back(value ? key + '=' + *value : '-' + key);
    // The entry is logged before the inner write is awaited, so the list keeps the order in which
    // writes passed the delay.
    co_await std::move(write);
  }

  VirtualTime* time_;
  MemoryPreferencesStore inner_;
  QStringList writes_;
};

// The thirteen writes of saving a default record, in order: the protocol key is removed because
// defaults hold none, and kill_switch_disabled_once is never among them. Tests patch single slots:
// 1 is kill_switch, 10 family_filter, 12 app_open_count.
const QStringList kSaveOfDefaults = {
    "-default_protocol",         "kill_switch=false",       "auto_connect=false",
    "launch_at_startup=false",   "show_notifications=true", "telemetry_enabled=true",
    "tracker_blocker=false",     "malware_shield=false",    "ad_blocker=false",
    "dns_leak_protection=false", "family_filter=false",     "threat_defaults_migrated=true",
    "app_open_count=0"};

// The cases pin the rule: a field takes the long key's value when it is a bool, even false;
// otherwise the short key's bool; text, numbers, null and unknown keys leave the default, which is
// false for the kill switch and tracker blocker and true for telemetry.
TEST(HomePreferencesTest, MergePolicyAsksTheLongKeyFirstAndCountsOnlyBools) {
  struct MergeCase {
    const char* name;
    Json policy;
    bool killSwitch;
    bool trackerBlocker;
    bool telemetryEnabled;
  };
  const MergeCase kCases[] = {
      {"long key false beats short key true",
       {{"kill_switch", false}, {"killSwitch", true}},
       false,
       false,
       true},
      {"short key when the long key is absent", {{"killSwitch", true}}, true, false, true},
      {"text under the long key falls through to the short key",
       {{"tracker_blocker", "true"}, {"tracker", true}},
       false,
       true,
       true},
      {"numbers and null are ignored",
       {{"kill_switch", 1}, {"tracker_blocker", nullptr}, {"telemetry", 0}},
       false,
       false,
       true},
      {"short telemetry key", {{"telemetry", false}}, false, false, false},
      {"unknown keys change nothing", {{"killswitch", true}}, false, false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto merged = HomePreferences().mergePolicy(c.policy);
    EXPECT_THAT(merged.killSwitch(), Eq(c.killSwitch));
    EXPECT_THAT(merged.trackerBlocker(), Eq(c.trackerBlocker));
    EXPECT_THAT(merged.telemetryEnabled(), Eq(c.telemetryEnabled));
  }
}

// Launch at startup, notifications, the open count and the protocol key lie outside the merge, and
// an empty policy returns an equal record.
TEST(HomePreferencesTest, MergePolicyLeavesTheUnmergeableFieldsAlone) {
  const auto before = HomePreferences().copyWith(
      {.defaultProtocolKey = std::optional<QString>("local:xray"), .appOpenCount = 4});
  const auto merged = before.mergePolicy(
      {{"launch_at_startup", true}, {"show_notifications", false}, {"app_open_count", 9}});
  EXPECT_THAT(merged, Eq(before));
  EXPECT_THAT(before.mergePolicy(Json::object()), Eq(before));
}

// Matching is exact: a change of case, a shorter word or a trailing space leaves the record equal
// to the defaults.
TEST(HomePreferencesTest, CopyWithThreatMatchesOnlyTheFiveExactKeys) {
  const HomePreferences defaults;
  EXPECT_TRUE(defaults.copyWithThreat("tracker", true).trackerBlocker());
  EXPECT_TRUE(defaults.copyWithThreat("leak", true).dnsLeakProtection());
  for (const char* key : {"Tracker", "dns", "", "tracker "}) {
    SCOPED_TRACE(key);
    EXPECT_THAT(defaults.copyWithThreat(key, true), Eq(defaults));
  }
}

TEST(HomePreferencesTest, DerivedMapsHaveFourKeysWhateverTheRecordHolds) {
  const auto all = HomePreferences()
                       .copyWith({.killSwitch = true, .dnsLeakProtection = true})
                       .copyWithThreat("ads", true)
                       .copyWithThreat("family", true);
  // Comparing the dump pins key order as well as values, and the policy carries only these four
  // keys though the record holds more.
  EXPECT_THAT(all.connectionPolicy().dump(), Eq(R"({"kill_switch":true,"auto_connect":false,)"
                                                R"("telemetry_enabled":true,)"
                                                R"("dns_leak_protection":true})"));
  EXPECT_THAT(home::dnsProtectionFeatures(all.threatToggles()).dump(),
              Eq(R"({"ad_blocker":true,"tracker_blocker":false,"malware_shield":false,)"
                 R"("family_filter":true})"));
  // Even an empty toggle map yields all four feature keys.
  EXPECT_THAT(home::dnsProtectionFeatures(Json::object()).size(), Eq(4u));
}

// The cases show the mapping: a local: prefix with the exact, case-sensitive name, or the bare
// name, gives a protocol; a lowercase name, backend ids, backend slugs and the empty key give
// none, while the stored key itself is kept unchanged.
TEST(HomePreferenceStoreTest, DefaultProtocolIsDerivedFromTheStoredKeyAtLoad) {
  struct KeyCase {
    const char* stored;
    std::optional<VpnProtocol> protocol;
  };
  const KeyCase kCases[] = {
      {"local:wireGuard", VpnProtocol::wireGuard},
      {"local:wireguard", std::nullopt},
      {"backend:3", std::nullopt},
      {"backend-slug:vless-reality", std::nullopt},
      {"openVpn", VpnProtocol::openVpn},
      {"", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored);
    RecordingPreferencesStore prefs;
    // Preloading bypasses the recorder, so only writes made by the store are seen.
    prefs.preload("marlunevpn.default_protocol", c.stored);
    HomePreferenceStore store(prefs);
    const auto loaded = runSync(store.load());
    EXPECT_THAT(loaded.defaultProtocolKey(), Eq(std::optional<QString>(c.stored)));
    EXPECT_THAT(loaded.defaultProtocol(), Eq(c.protocol));
  }
}

TEST(HomePreferenceStoreTest, FirstLoadMigratesOnceAndLaterLoadsWriteNothing) {
  RecordingPreferencesStore prefs;
  HomePreferenceStore store(prefs);

  EXPECT_THAT(runSync(store.load()), Eq(HomePreferences()));
  // The first load on an empty store turns the kill switch off and marks that done, then writes
  // the five protection toggles off and marks that done, in this order.
  EXPECT_THAT(
      prefs.takeWrites(),
      ElementsAre("kill_switch=false", "kill_switch_disabled_once=true", "tracker_blocker=false",
                  "malware_shield=false", "ad_blocker=false", "dns_leak_protection=false",
                  "family_filter=false", "threat_defaults_migrated=true"));

  // The inner load finds both marks and writes nothing, so the only writes are the full save of
  // the record with its count raised to 1.
  const auto opened = runSync(store.recordAppOpen(runSync(store.load())));
  EXPECT_THAT(opened.appOpenCount(), Eq(1));
  QStringList expected = kSaveOfDefaults;
  expected.back() = "app_open_count=1";
  EXPECT_THAT(prefs.takeWrites(), Eq(expected));

  // With the marks set, a later load is read-only and returns what was saved.
  const auto again = runSync(store.load());
  EXPECT_THAT(prefs.takeWrites(), IsEmpty());
  EXPECT_THAT(again, Eq(opened));
}

// The count goes up by one and stays at its largest value: a start never overflows it.
TEST(HomePreferenceStoreTest, TheAppOpenCountSaturates) {
  // The cap is int's largest value though the count is held in 64 bits: 41 counts to 42, the cap
  // less one reaches the cap, the cap stays, and 2^40 stored is pulled down to the cap rather than
  // raised.
  constexpr std::int64_t kMax = std::numeric_limits<int>::max();
  struct CountCase {
    const char* name;
    std::optional<std::int64_t> stored;
    std::int64_t counted;
  };
  const CountCase kCases[] = {
      {"first start", std::nullopt, 1},
      {"later start", 41, 42},
      {"one below the largest", kMax - 1, kMax},
      {"at the largest", kMax, kMax},
      {"stored beyond it", std::int64_t{1} << 40, kMax},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingPreferencesStore prefs;
    if (c.stored) prefs.preload("marlunevpn.app_open_count", *c.stored);
    HomePreferenceStore store(prefs);
    const auto opened = runSync(store.recordAppOpen(runSync(store.load())));
    EXPECT_THAT(opened.appOpenCount(), Eq(c.counted));
    // The save's last write is the count, so it shows what was stored.
    EXPECT_THAT(prefs.takeWrites().back(),
                Eq(QStringLiteral("app_open_count=") + QString::number(c.counted)));
  }
}

TEST(HomePreferenceStoreTest, MigrationsTurnOldDefaultsOffOnce) {
  RecordingPreferencesStore prefs;
  prefs.preload("marlunevpn.kill_switch", true);
  prefs.preload("marlunevpn.ad_blocker", true);
  prefs.preload("marlunevpn.threat_defaults_migrated", true);  // a store after a local reset
  HomePreferenceStore store(prefs);

  // The kill switch is still forced off because its own mark is absent, but the threat mark is
  // already set, so ad_blocker stays on and no threat key is written.
  const auto loaded = runSync(store.load());
  EXPECT_THAT(prefs.takeWrites(),
              ElementsAre("kill_switch=false", "kill_switch_disabled_once=true"));
  EXPECT_FALSE(loaded.killSwitch());
  EXPECT_TRUE(loaded.adBlocker());
}

TEST(HomePreferenceStoreTest, SaveWritesEveryKeyInOrderAndAnEmptyProtocolKeyRemovesIt) {
  RecordingPreferencesStore prefs;
  prefs.preload("marlunevpn.default_protocol", "backend:3");
  HomePreferenceStore store(prefs);

  // An empty protocol key is saved as a removal, so the preloaded backend:3 is gone; the other
  // fields change only their own slots of the default sequence.
  runSync(store.save(HomePreferences().copyWith({.defaultProtocolKey = std::optional<QString>(""),
                                                 .killSwitch = true,
                                                 .familyFilter = true,
                                                 .appOpenCount = 12})));
  QStringList expected = kSaveOfDefaults;
  expected[1] = "kill_switch=true";
  expected[10] = "family_filter=true";
  expected.back() = "app_open_count=12";
  EXPECT_THAT(prefs.takeWrites(), Eq(expected));
  EXPECT_FALSE(prefs.contains("marlunevpn.default_protocol"));
  EXPECT_FALSE(prefs.contains("marlunevpn.kill_switch_disabled_once"));

  runSync(store.save(
      HomePreferences().copyWith({.defaultProtocolKey = std::optional<QString>("local:xray")})));
  // A non-empty key is written as the first step of the save, and a load maps local:xray back to
  // the xray protocol.
  EXPECT_THAT(prefs.takeWrites().front(), Eq("default_protocol=local:xray"));
  EXPECT_THAT(runSync(store.load()).defaultProtocol(), Eq(VpnProtocol::xray));
}

TEST(HomePreferenceStoreTest, OverlappingSavesRunOneAfterTheOtherInCallOrder) {
  VirtualTime time;
  RecordingPreferencesStore prefs(&time);
  HomePreferenceStore store(prefs);

  const auto older = HomePreferences().copyWith({.killSwitch = true, .appOpenCount = 1});
  const auto newer = HomePreferences().copyWith({.autoConnect = true, .appOpenCount = 2});
  // Both saves are requested before either is driven and every write waits 1 ms, yet the recorded
  // writes come as two whole blocks of thirteen, the older first.
  auto first = store.save(older);
  auto second = store.save(newer);
  driveOnVirtualTime(time, std::move(first));
  driveOnVirtualTime(time, std::move(second));

  const QStringList writes = prefs.takeWrites();
  ASSERT_THAT(writes.size(), Eq(2 * kSaveOfDefaults.size()));
  EXPECT_THAT(writes[1], Eq("kill_switch=true"));
  EXPECT_THAT(writes[12], Eq("app_open_count=1"));
  // Slot 13+1 is the second save's kill switch, back to false because newer never set it.
  EXPECT_THAT(writes[13 + 1], Eq("kill_switch=false"));
  EXPECT_THAT(writes[13 + 2], Eq("auto_connect=true"));
  EXPECT_THAT(writes.back(), Eq("app_open_count=2"));
  // The newer record is what the store ends up holding.
  EXPECT_THAT(driveOnVirtualTime(time, store.load()).autoConnect(), Eq(true));
}

TEST(HomePreferenceStoreTest, FinishSavesWaitsForEveryQueuedSaveWithinItsLimit) {
  VirtualTime time;
  RecordingPreferencesStore prefs(&time);
  HomePreferenceStore store(prefs);
  // fireAndForget starts each save without waiting, so three saves are pending at once.
  const auto queue = [&] {
    for (int count = 1; count <= 3; ++count) {
      platform::fireAndForget(store.save(HomePreferences().copyWith({.appOpenCount = count})));
    }
  };

  queue();
  // finishSaves returns true when every pending save ends within the limit; 3 s is ample, and all
  // three saves land, the third last.
  EXPECT_TRUE(driveOnVirtualTime(time, store.finishSaves(time, 3s)));
  const QStringList writes = prefs.takeWrites();
  EXPECT_THAT(writes.size(), Eq(3 * kSaveOfDefaults.size()));
  EXPECT_THAT(writes.back(), Eq("app_open_count=3"));

  // A disk slower than the limit does not hold the caller longer; the saves still go on.
  queue();
  // A 1 ms limit ends before the delayed writes finish, so it returns false; advancing 5 ms
  // completes them, and once nothing is pending the same limit is met.
  EXPECT_FALSE(driveOnVirtualTime(time, store.finishSaves(time, 1ms)));
  time.advance(5ms);
  EXPECT_THAT(prefs.takeWrites().back(), Eq("app_open_count=3"));
  EXPECT_TRUE(driveOnVirtualTime(time, store.finishSaves(time, 1ms)));
}

TEST(HomePreferenceStoreFileTest, ASettingsChangeWritesOneSmallFileBesideTheCachedDocuments) {
  QTemporaryDir dir;
  // A real JSON file store in a temporary folder, so the test measures actual file writes.
  platform::JsonFilePreferencesStore prefs(dir.path() + QStringLiteral("/preferences.json"), {});
  VirtualTime time;
  MemorySecureStore secure;
  // What a device that has run keeps: a catalog-sized summary and the help-center document.
  Json servers = Json::array();
  // 1500 entries make both stored documents large.
  for (int i = 0; i < 1500; ++i) {
    servers.push_back({{"id", i}, {"name", "Server " + std::to_string(i)}, {"pool", "free-pool"}});
  }
  runSync(
      ControlPlaneStore(prefs, secure, time).saveAccessSummary({{"data", {{"servers", servers}}}}));
  runSync(HelpCenterStore(prefs, time).save({{"articles", servers}}));
  HomePreferenceStore store(prefs);
  const HomePreferences opened = runSync(store.recordAppOpen(runSync(store.load())));

  // Counting starts after the setup, so only the settings save is measured.
  testing_support::FolderWrites writes({dir.path()});
  runSync(store.save(opened.copyWith({.killSwitch = true})));

  const auto count = writes.take();
  // At most two writes, only preferences.json and at most 8 KiB: the large documents are not
  // rewritten with the settings.
  EXPECT_LE(count.writes, 2) << count.files.join(u' ').toStdString();
  EXPECT_THAT(count.files, ElementsAre("preferences.json"));
  EXPECT_LE(count.bytes, 8 * 1024);
  // A fresh store reading the same file sees the change.
  EXPECT_THAT(runSync(HomePreferenceStore(prefs).load()).killSwitch(), Eq(true));
}

}  // namespace
