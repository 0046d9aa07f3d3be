// The stored imported-profile list: kept elements, skipped ones and their warnings.
#include "app/home/profile_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/memory_stores.h"
#include "support/run_sync.h"

namespace {

using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

// Checks ProfileStore over an in-memory preferences store: loadProfiles reads the stored JSON list
// of imported profiles, keeps the object elements in order, skips the rest and reports trouble
// through the warning callback. The fixture records each warning as "level: message", and loadIds
// preloads the stored text and returns the loaded ids in order. The selected-profile id is also
// checked to read as none until it is saved.
struct ProfileStoreFixture {
  MemoryPreferencesStore prefs;
  QStringList warnings;
  ProfileStore store{prefs, [this](const QString& level, const QString& message) {
                       warnings.push_back(level + ": " + message);
                     }};

  std::vector<QString> loadIds(const QString& stored) {
    // The key must match the one the store reads, or every case would load nothing.
    prefs.preload("marlunevpn.imported_profiles", stored);
    std::vector<QString> ids;
    for (const auto& profile : runSync(store.loadProfiles())) ids.push_back(profile.id());
    return ids;
  }
};

TEST(ProfileStoreTest, KeepsOnlyTheObjectsOfAStoredList) {
  struct ListCase {
    const char* name;
    QString stored;
    std::vector<QString> ids;
  };
  // Numbers and texts are dropped without a warning, an object root or an empty text gives an
  // empty list, and stored order is kept.
  const ListCase kCases[] = {
      {"a number, a text and one profile", R"([1,"x",{"id":"p1"}])", {"p1"}},
      {"an object instead of a list", R"({"id":"p1"})", {}},
      {"an empty text", "", {}},
      {"two profiles in order", R"([{"id":"b"},{"id":"a"}])", {"b", "a"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ProfileStoreFixture f;
    EXPECT_THAT(f.loadIds(c.stored), Eq(c.ids));
    EXPECT_THAT(f.warnings, IsEmpty());
  }
}

TEST(ProfileStoreTest, UnreadableStoredTextGivesWhatCouldBeReadAndOneWarning) {
  ProfileStoreFixture broken;
  // A list cut short is unreadable as JSON, so nothing loads and exactly one warning is given.
  EXPECT_THAT(broken.loadIds(R"([{"id":"p1"},)"), IsEmpty());
  ASSERT_THAT(broken.warnings, SizeIs(1));
  EXPECT_THAT(broken.warnings[0].toStdString(),
              StartsWith("warn: Stored imported profiles are not valid JSON"));

  ProfileStoreFixture badElement;
  // The adjacent raw strings join into one valid list whose second element has a numeric id; it is
  // skipped while p1 and p3 load.
  EXPECT_THAT(badElement.loadIds(R"([{"id":"p1"},{"id":7,"rawConfig":"PrivateKey = s3cr3t"},)"
                                 R"({"id":"p3"}])"),
              ElementsAre("p1", "p3"));
  ASSERT_THAT(badElement.warnings, SizeIs(1));
  // The skipped element is named by its 1-based position, and the warning must not repeat the
  // element's configuration text.
  EXPECT_THAT(badElement.warnings[0].toStdString(),
              StartsWith("warn: Stored imported profile 2 was skipped"));
  EXPECT_THAT(badElement.warnings[0].toStdString(), Not(HasSubstr("s3cr3t")));
}

TEST(ProfileStoreTest, SelectionIsNoneUntilSaved) {
  ProfileStoreFixture f;
  EXPECT_THAT(runSync(f.store.loadSelectedProfileId()), Eq(std::nullopt));
  // Once saved, the id reads back as saved.
  runSync(f.store.saveSelectedProfileId("auto"));
  EXPECT_THAT(runSync(f.store.loadSelectedProfileId()), Eq(std::optional<QString>("auto")));
}

}  // namespace
