// The control-plane store and the local reset on in-memory stores and virtual time: the base-URL
// list, the access summary's lifetime, the installation id and the guest credential.
#include "app/api/control_plane/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <limits>

#include "app/api/control_plane/catalog_index.h"
#include "app/api/control_plane/catalog_mapper.h"
#include "app/api/marlune_api_bootstrap_config.h"
#include "app/api/marlune_local_reset.h"
#include "catalog_test_support.h"
#include "common/errors.h"
#include "common/json.h"
#include "common/time_text.h"
#include "platform/preferences_store.h"
#include "support/memory_stores.h"
#include "support/run_sync.h"
#include "support/same_catalog.h"
#include "support/virtual_time.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using namespace std::chrono_literals;

namespace {

// Settings keys the tests read and preload directly to check what the store keeps, so each must
// match the key the store itself uses. The two secure keys name entries in the secure store, not
// in preferences.
const QString kBaseUrls = QStringLiteral("marlunevpn.api.base_urls");
const QString kBaseUrlsUpdatedAt = QStringLiteral("marlunevpn.api.base_urls_updated_at");
const QString kRefreshInterval = QStringLiteral("marlunevpn.api.refresh_interval_seconds");
const QString kSummaryKey = QStringLiteral("marlunevpn.access_summary");
const QString kSummaryUpdatedAt = QStringLiteral("marlunevpn.access_summary_updated_at");
const QString kGuestToken = QStringLiteral("marlunevpn.secure.guest_token");
const QString kGuestExpiresAt = QStringLiteral("marlunevpn.secure.guest_expires_at");

// Turns URLs into their string form so a list read back from the store can be compared against
// plain text.
QStringList texts(const QList<QUrl>& uris) {
  QStringList out;
  for (const QUrl& uri : uris) out.append(uri.toString());
  return out;
}

// Same text as kSummaryKey, but this one names a document of the preferences store, which lives
// beside its settings keys rather than among them.
const QString kSummaryDocument = QStringLiteral("marlunevpn.access_summary");

// Where a stored summary sits: its document, or the two settings keys of an older build.
enum class SummaryForm { document, olderKeys };
// Tests that must hold for either stored form loop over this array.
const SummaryForm kSummaryForms[] = {SummaryForm::document, SummaryForm::olderKeys};
// Gives the label that SCOPED_TRACE shows for a form.
const char* formName(SummaryForm form) {
  return form == SummaryForm::document ? "document" : "older keys";
}

// In-memory preferences and secure store with virtual time; store is declared last so the members
// it is built from exist before it. Tests empty preferences by assigning a fresh
// MemoryPreferencesStore to it rather than replacing the object the store was given.
class ControlPlaneStoreTest : public ::testing::Test {
 protected:
  // Stores the summary text (decoded into the document when it decodes) with its stamp.
  void preloadSummary(SummaryForm form, const QString& text, const std::optional<QString>& stamp) {
    preferences = MemoryPreferencesStore();  // nothing left from an earlier case
    // The older form keeps the raw text under two keys, with the stamp optional and no decoding at
    // all.
    if (form == SummaryForm::olderKeys) {
      preferences.preload(kSummaryKey, text);
      if (stamp) preferences.preload(kSummaryUpdatedAt, *stamp);
      return;
    }
    Json document = Json::object();
    if (stamp) document["updated_at"] = stamp->toStdString();
    // Text that fails to decode (such as {"plan":) becomes the whole document's bytes, so the
    // store meets an undecodable document rather than a valid one whose summary is bad.
    try {
      document["summary"] = common::parseJson(text);
    } catch (const FormatError&) {
      preferences.preloadDocument(kSummaryDocument, text.toUtf8());
      return;
    }
    preferences.preloadDocument(kSummaryDocument, QByteArray::fromStdString(document.dump()));
  }
  // The older keys are gone once read; only the document keeps a summary.
  bool summaryKept() const {
    // Every call also checks that the older keys are gone, so a test asking whether a summary was
    // kept also proves a read has removed them.
    EXPECT_FALSE(preferences.contains(kSummaryKey));
    EXPECT_FALSE(preferences.contains(kSummaryUpdatedAt));
    return preferences.documentContents().contains(kSummaryDocument);
  }

  MemoryPreferencesStore preferences;
  MemorySecureStore secure;
  VirtualTime time;
  ControlPlaneStore store{preferences, secure, time};
};

// --- base-URL list ---

TEST_F(ControlPlaneStoreTest, SavingAListThatValidatesToEmptyRemovesListStampAndInterval) {
  struct Case {
    const char* name;
    QList<QUrl> uris;
  };
  // Each list leaves nothing once validated: plain http is refused for a public host and for a
  // private address alike, and a URL without a host is refused.
  const Case cases[] = {
      {"empty list", {}},
      {"plain http to public hosts only",
       {QUrl("http://api.example/api/v1"), QUrl("http://10.1.2.3/api/v1")}},
      {"no host", {QUrl("https:///api/v1")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a stored list, stamp and interval of 900, so the save must remove all
    // three rather than only skip writing.
    preferences.preload(kBaseUrls, Json::array({"https://old.example/api/v1"}));
    preferences.preload(kBaseUrlsUpdatedAt, "2025-12-31T00:00:00.000Z");
    preferences.preload(kRefreshInterval, 900);

    // Although 600 s is passed, the interval is removed as well, because nothing in the list was
    // accepted.
    runSync(store.saveApiBaseUris(c.uris, 600s));

    EXPECT_FALSE(preferences.contains(kBaseUrls));
    EXPECT_FALSE(preferences.contains(kBaseUrlsUpdatedAt));
    EXPECT_FALSE(preferences.contains(kRefreshInterval));
    EXPECT_TRUE(runSync(store.apiBaseUris()).isEmpty());
  }
}

TEST_F(ControlPlaneStoreTest, SavingKeepsAcceptedUrlsOnceInOrderWithTheCurrentTime) {
  runSync(
      store.saveApiBaseUris({QUrl("https://b.example/api/v1/"), QUrl("http://api.example/x"),
                             QUrl("http://localhost:8080/api/v1"), QUrl("https://b.example/api/v1"),
                             QUrl("https://a.example/api/v1")},
                            900s));

  EXPECT_EQ(preferences.getStringList(kBaseUrls),
            QStringList({"https://b.example/api/v1", "http://localhost:8080/api/v1",
                         "https://a.example/api/v1"}));
  // Virtual time starts at this instant; the stamp is written as UTC text with milliseconds.
  EXPECT_EQ(preferences.getString(kBaseUrlsUpdatedAt), "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(preferences.getInt(kRefreshInterval), 900);
  EXPECT_EQ(runSync(store.apiBaseUrisUpdatedAt()), time.now());
  EXPECT_EQ(runSync(store.apiBootstrapRefreshInterval()), 900s);
}

TEST_F(ControlPlaneStoreTest, IntervalBelowOneWholeSecondOrMissingLeavesTheStoredOne) {
  const QList<QUrl> list{QUrl("https://a.example/api/v1")};
  // 500 ms is below one whole second, so the list and its stamp are saved but no interval is
  // written.
  runSync(store.saveApiBaseUris(list, 500ms));
  EXPECT_TRUE(preferences.contains(kBaseUrls));
  EXPECT_TRUE(preferences.contains(kBaseUrlsUpdatedAt));
  EXPECT_FALSE(preferences.contains(kRefreshInterval));

  runSync(store.saveApiBaseUris(list, 1900ms));  // fractions are cut off
  EXPECT_EQ(preferences.getInt(kRefreshInterval), 1);
  runSync(store.saveApiBaseUris(list, std::nullopt));
  // Neither a missing interval nor zero overwrites the stored 1.
  runSync(store.saveApiBaseUris(list, 0ms));
  EXPECT_EQ(preferences.getInt(kRefreshInterval), 1);
}

// A damaged stored value above the limit, up to the largest int64, reads back as
// kMaxRefreshInterval instead of wrapping.
TEST_F(ControlPlaneStoreTest, DamagedStoredRefreshIntervalIsClampedNotOverflowed) {
  const auto most = MarluneApiBootstrapConfig::kMaxRefreshInterval;
  for (const std::int64_t stored :
       {std::numeric_limits<std::int64_t>::max(), static_cast<std::int64_t>(most.count()) + 1}) {
    SCOPED_TRACE(stored);
    preferences.preload(kRefreshInterval, stored);
    const auto interval = runSync(store.apiBootstrapRefreshInterval());
    ASSERT_TRUE(interval.has_value());
    EXPECT_EQ(*interval, most);
    // What callers do with it next must not overflow either.
    EXPECT_GT(std::chrono::milliseconds(*interval).count(), 0);
  }
}

TEST_F(ControlPlaneStoreTest, ReadingTheListTrimsValidatesAndDropsRepeats) {
  preferences.preload(kBaseUrls,
                      Json::array({" https://a.example/api/v1/ ", "http://public.example",
                                   "https://a.example/api/v1", "", "ftp://a.example",
                                   "HTTP://LOCALHOST/", "https://b.example:8443/v1"}));
  EXPECT_EQ(
      texts(runSync(store.apiBaseUris())),
      QStringList({"https://a.example/api/v1", "http://localhost/", "https://b.example:8443/v1"}));

  // One string stored where a list belongs reads as no list, not as a one-element list.
  preferences.preload(kBaseUrls, "https://a.example/api/v1");  // not a list
  EXPECT_TRUE(runSync(store.apiBaseUris()).isEmpty());
}

TEST_F(ControlPlaneStoreTest, StoredTimeAndIntervalReadLeniently) {
  // Offsets are honoured: 02:30 at +02:00 is 00:30 UTC. Text that is no time reads as none.
  preferences.preload(kBaseUrlsUpdatedAt, "2026-01-01T02:30:00+02:00");
  EXPECT_EQ(runSync(store.apiBaseUrisUpdatedAt()),
            QDateTime(QDate(2026, 1, 1), QTime(0, 30), QTimeZone::utc()));
  preferences.preload(kBaseUrlsUpdatedAt, "yesterday");
  EXPECT_EQ(runSync(store.apiBaseUrisUpdatedAt()), std::nullopt);

  struct Case {
    const char* name;
    Json stored;
    std::optional<std::chrono::seconds> expected;
  };
  // Only a positive integer counts; zero, a negative number and a number stored as text all read
  // as none.
  const Case cases[] = {
      {"positive", 3600, 3600s},
      {"zero", 0, std::nullopt},
      {"negative", -5, std::nullopt},
      {"text", "900", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    preferences.preload(kRefreshInterval, c.stored);
    EXPECT_EQ(runSync(store.apiBootstrapRefreshInterval()), c.expected);
  }
}

// --- access summary ---

TEST_F(ControlPlaneStoreTest, SummaryIsStoredUnwrappedWithItsStampInADocumentOfItsOwn) {
  // The backend answer's "data" wrapper is removed before storing.
  runSync(store.saveAccessSummary(Json::parse(R"({"data":{"servers":[{"id":1}],"plan":"free"}})")));

  // The stored bytes are compared exactly, so the key order (updated_at before summary) and the
  // compact form both matter; no settings key is written at all.
  EXPECT_EQ(preferences.documentContents().at(kSummaryDocument),
            R"({"updated_at":"2026-01-01T00:00:00.000Z","summary":{"servers":[{"id":1}],)"
            R"("plan":"free"}})");
  EXPECT_TRUE(preferences.keys().isEmpty());
  EXPECT_EQ(runSync(store.accessSummary()), Json::parse(R"({"servers":[{"id":1}],"plan":"free"})"));
  EXPECT_EQ(runSync(store.accessSummaryUpdatedAt()), time.now());
}

// An object holding `lists` nested lists, and the deepest such text the JSON reader accepts.
QByteArray nestedObject(int lists) {
  return "{\"x\":" + QByteArray(lists, '[') + QByteArray(lists, ']') + '}';
}
// Grows the nesting until one more list makes the reader throw FormatError, and returns the last
// count that still parsed; the loop ends only through that throw.
int deepestAccepted() {
  int lists = 1;
  for (;; ++lists) {
    try {
      common::parseJson(nestedObject(lists + 1));
    } catch (const FormatError&) {
      return lists;
    }
  }
}

// What the reader accepts from the backend, the store reads back, or refuses to keep: never one
// that is stored and then fails to parse (and is removed) at the next read.
TEST_F(ControlPlaneStoreTest, ASummaryAtTheReadersDepthLimitIsReadBackOrRefused) {
  // The stored document wraps the answer in one more object, so one level below the reader's limit
  // must be kept and readable, while at the limit itself the save may instead throw and leave no
  // document.
  const int deepest = deepestAccepted();
  for (const int lists : {deepest - 1, deepest}) {
    SCOPED_TRACE(lists);
    // Each depth starts from empty preferences, so a refused save cannot be hidden by the document
    // the previous one left.
    preferences = MemoryPreferencesStore();
    const Json answer = common::parseJson(nestedObject(lists));
    bool kept = true;
    try {
      runSync(store.saveAccessSummary(answer));
    } catch (const FormatError&) {
      kept = false;
    }
    if (kept) {
      EXPECT_EQ(runSync(store.accessSummary()), answer);
    } else {
      EXPECT_FALSE(preferences.documentContents().contains(kSummaryDocument));
    }
    // Room for the stored time is found a level below the limit.
    EXPECT_TRUE(kept || lists == deepest);
  }
}

// An empty object, an object with an empty data, and a list all count as no summary; saving any of
// them removes what was stored, in either form.
TEST_F(ControlPlaneStoreTest, SavingAnEmptySummaryClearsTheStoredOne) {
  for (const auto form : kSummaryForms) {
    for (const char* answer : {R"({})", R"({"data":{}})", R"([1,2])"}) {
      SCOPED_TRACE(std::string(formName(form)) + " " + answer);
      preloadSummary(form, R"({"plan":"old"})", QStringLiteral("2026-01-01T00:00:00.000Z"));
      runSync(store.saveAccessSummary(Json::parse(answer)));
      EXPECT_FALSE(summaryKept());
    }
  }
}

TEST_F(ControlPlaneStoreTest, SummaryOfAnOlderBuildIsMovedIntoItsDocumentOnce) {
  // A stamp a minute old keeps the moved summary fresh.
  const QString stamp = common::isoUtcText(time.now().addSecs(-60));
  preloadSummary(SummaryForm::olderKeys, R"({"plan":"free"})", stamp);

  EXPECT_EQ(runSync(store.accessSummary()), Json::parse(R"({"plan":"free"})"));
  EXPECT_TRUE(summaryKept());
  EXPECT_EQ(runSync(store.accessSummaryUpdatedAt()), common::parseIsoTime(stamp));
  // One document write: the move happens on the first read, and reading the stamp afterwards
  // writes nothing more.
  EXPECT_EQ(preferences.documentWriteCount(), 1);
}

// When the move cannot be written, the read fails with the store's error and the older keys
// remain, so nothing is lost; once writes work again the next read completes the move.
TEST_F(ControlPlaneStoreTest, OlderKeysStayWhenTheirDocumentCannotBeWritten) {
  preloadSummary(SummaryForm::olderKeys, R"({"plan":"free"})", common::isoUtcText(time.now()));
  preferences.failWrites(QStringLiteral("disk full"));
  EXPECT_EQ(runSyncErrorText(store.accessSummary()), "disk full");
  EXPECT_TRUE(preferences.contains(kSummaryKey));
  EXPECT_TRUE(preferences.contains(kSummaryUpdatedAt));

  preferences.failWrites(std::nullopt);
  EXPECT_EQ(runSync(store.accessSummary()), Json::parse(R"({"plan":"free"})"));
  EXPECT_TRUE(summaryKept());
}

// Fresh up to and including 24 h exactly; a stamp in the future or one that is no time counts as
// expired, and an expired summary is removed on the read.
TEST_F(ControlPlaneStoreTest, SummaryLivesExactlyTwentyFourHours) {
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> age;  // nothing: no valid time stamp stored
    bool fresh;
  };
  const Case cases[] = {
      {"just saved", 0ms, true},
      {"exactly 24 h", 24h, true},
      {"24 h and 1 ms", 24h + 1ms, false},
      {"one minute in the future", -1min, false},
      {"no time stamp", std::nullopt, false},
  };
  for (const auto form : kSummaryForms) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(formName(form)) + " " + c.name);
      // The stamp is the age subtracted from now, so the negative age of the future case yields a
      // later time.
      preloadSummary(form, R"({"plan":"free"})",
                     c.age ? common::isoUtcText(time.now().addMSecs(-c.age->count()))
                           : QStringLiteral("not a time"));

      const std::optional<Json> summary = runSync(store.accessSummary());

      EXPECT_EQ(summary.has_value(), c.fresh);
      EXPECT_EQ(summaryKept(), c.fresh);
    }
  }
  // A document without any stamp is expired as well.
  preloadSummary(SummaryForm::document, R"({"plan":"free"})", std::nullopt);
  EXPECT_EQ(runSync(store.accessSummary()), std::nullopt);
  EXPECT_FALSE(summaryKept());
}

// Same boundary driven by the clock: at 24 h the summary still reads, a second later it is gone
// and removed.
TEST_F(ControlPlaneStoreTest, SummaryExpiresAsVirtualTimePasses) {
  runSync(store.saveAccessSummary(Json::parse(R"({"plan":"free"})")));
  time.advance(24h);
  EXPECT_TRUE(runSync(store.accessSummary()).has_value());
  time.advance(1s);
  EXPECT_EQ(runSync(store.accessSummary()), std::nullopt);
  EXPECT_FALSE(summaryKept());
}

// Only an undecodable stored summary is removed; JSON null, a list or an empty object read as none
// but stay stored. In document form these three decode into the summary field.
TEST_F(ControlPlaneStoreTest, StoredSummaryThatIsNoObjectReadsAsNone) {
  struct Case {
    const char* name;
    QString text;
    bool cleared;
  };
  const Case cases[] = {
      {"undecodable", QStringLiteral("{\"plan\":"), true},
      {"JSON null", QStringLiteral("null"), false},
      {"JSON list", QStringLiteral("[{\"plan\":\"free\"}]"), false},
      {"empty object", QStringLiteral("{}"), false},
  };
  for (const auto form : kSummaryForms) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(formName(form)) + " " + c.name);
      preloadSummary(form, c.text, common::isoUtcText(time.now()));

      EXPECT_EQ(runSync(store.accessSummary()), std::nullopt);
      EXPECT_EQ(summaryKept(), !c.cleared);
    }
  }
}

// An empty string under the older key counts as no summary: the read leaves the stamp in place and
// writes neither keys nor documents.
TEST_F(ControlPlaneStoreTest, NoStoredSummaryClearsNothing) {
  preferences.preload(kSummaryUpdatedAt, common::isoUtcText(time.now()));
  preferences.preload(kSummaryKey, "");
  EXPECT_EQ(runSync(store.accessSummary()), std::nullopt);
  EXPECT_TRUE(preferences.contains(kSummaryUpdatedAt));
  EXPECT_EQ(preferences.writeCount(), 0);
  EXPECT_EQ(preferences.documentWriteCount(), 0);
}

// --- the catalog index beside the summary ---

const QString kIndexDocument = QStringLiteral("marlunevpn.access_summary_index");

// The fixture is a backend answer with its "data" wrapper.
Json fixtureAnswer() { return catalog_test::loadFixture("access_summary.json"); }

// The catalog a warm start would otherwise decode and map from the stored summary.
ControlPlaneCatalog fullStoredCatalog(ControlPlaneStore& store) {
  const std::optional<Json> summary = runSync(store.accessSummary());
  if (!summary) throw std::runtime_error("no stored summary");
  return control_plane::catalogFromSummary(*summary, true);
}

// Whether the store maps the answer itself (nullptr) or is handed a catalog mapped from the whole
// answer, the index it writes must read back as the catalog the full mapping gives.
TEST_F(ControlPlaneStoreTest, StoringTheSummaryWritesTheIndexAWarmReadGivesTheSameCatalog) {
  // Mapped by the store itself, and handed over by the caller that mapped it already.
  for (const bool handedOver : {false, true}) {
    SCOPED_TRACE(handedOver ? "handed over" : "mapped by the store");
    preferences = MemoryPreferencesStore();
    const Json answer = fixtureAnswer();
    runSync(store.saveAccessSummary(answer, handedOver
                                                ? std::make_shared<const ControlPlaneCatalog>(
                                                      control_plane::catalogFromSummary(answer))
                                                : nullptr));

    ASSERT_TRUE(preferences.documentContents().contains(kIndexDocument));
    const std::optional<ControlPlaneCatalog> indexed = runSync(store.indexedCatalog());
    ASSERT_TRUE(indexed);
    expectSameCatalog(*indexed, fullStoredCatalog(store));
  }
}

// The index serves only while it names the summary now stored and that summary is fresh;
// summaryKept tells whether the full summary still reads in each case.
TEST_F(ControlPlaneStoreTest, AnIndexThatDoesNotNameTheStoredFreshSummaryIsNotUsed) {
  struct Case {
    const char* name;
    std::function<void()> after;
    bool summaryKept;
  };
  const Case cases[] = {
      {"summary stored again without an index (another build)",
       [this] {
         // Advancing a second gives the rewritten document a stamp unlike the one present when the
         // index was written, besides its other content.
         time.advance(1s);
         const Json document = {{"updated_at", common::isoUtcText(time.now()).toStdString()},
                                {"summary", {{"plan", "free"}}}};
         preferences.preloadDocument(kSummaryDocument, QByteArray::fromStdString(document.dump()));
       },
       true},
      {"summary kept under an older build's keys",
       [this] {
         runSync(preferences.removeDocument(kSummaryDocument));
         preferences.preload(kSummaryKey, R"({"plan":"free"})");
         preferences.preload(kSummaryUpdatedAt, common::isoUtcText(time.now()));
       },
       true},
      {"index damaged",
       [this] { preferences.preloadDocument(kIndexDocument, "{\"version\":1,\"texts\":"); }, true},
      {"index of another version",
       [this] {
         // The version is in the index's first line, the JSON before its texts and numbers.
         const QByteArray stored = preferences.documentContents().at(kIndexDocument);
         // Only the head line is rewritten; everything from the newline on is kept byte for byte,
         // so the version is the sole difference.
         const qsizetype lineEnd = stored.indexOf('\n');
         Json head = Json::parse(stored.left(lineEnd).toStdString());
         head["version"] = control_plane::kCatalogIndexVersion + 1;
         preferences.preloadDocument(kIndexDocument,
                                     QByteArray::fromStdString(head.dump()) + stored.mid(lineEnd));
       },
       true},
      {"summary expired", [this] { time.advance(24h + 1ms); }, false},
      {"summary gone", [this] { runSync(preferences.removeDocument(kSummaryDocument)); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts empty and saves the fixture, which writes both summary and index before the
    // change.
    preferences = MemoryPreferencesStore();
    runSync(store.saveAccessSummary(fixtureAnswer()));
    c.after();

    EXPECT_EQ(runSync(store.indexedCatalog()), std::nullopt);
    // The whole summary still serves.
    EXPECT_EQ(runSync(store.accessSummary()).has_value(), c.summaryKept);
  }
}

// Every path that removes the summary also removes the index, so no index outlives the summary it
// was made from.
TEST_F(ControlPlaneStoreTest, WhateverRemovesTheSummaryRemovesItsIndex) {
  struct Case {
    const char* name;
    std::function<void()> remove;
  };
  const Case cases[] = {
      {"cleared", [this] { runSync(store.clearAccessSummary()); }},
      {"an empty summary stored", [this] { runSync(store.saveAccessSummary(Json::object())); }},
      {"expired and read",
       [this] {
         // 25 h is past the 24 h lifetime, and the read that finds it expired does the removing.
         time.advance(25h);
         runSync(store.accessSummary());
       }},
      {"a summary stored that has no index",
       [this] {
         // Only the outer data is unwrapped, leaving a summary for which no index is written; the
         // earlier index must not survive it.
         runSync(store.saveAccessSummary(Json::parse(R"({"data":{"data":{"regions":[]}}})")));
       }},
      {"the local reset", [this] { runSync(MarluneLocalReset(preferences, secure).clearAll()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    preferences = MemoryPreferencesStore();
    runSync(store.saveAccessSummary(fixtureAnswer()));
    ASSERT_TRUE(preferences.documentContents().contains(kIndexDocument));
    c.remove();
    EXPECT_FALSE(preferences.documentContents().contains(kIndexDocument));
  }
}

// On the real file store: a link standing where the index goes is neither written through nor
// read, and the app works on from the summary.
TEST(ControlPlaneStoreFileTest, ALinkInTheIndexsPlaceIsLeftAloneAndTheSummaryServes) {
  // A symbolic link stands at the path of the index file, pointing at a file whose content must
  // stay "decoy".
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString decoy = folder.filePath(QStringLiteral("decoy.json"));
  {
    QFile file(decoy);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("decoy");
  }
  // The file name is the document name plus .json, the path the test expects the file store to use
  // for the index document.
  const QString link = folder.filePath(QStringLiteral("marlunevpn.access_summary_index.json"));
  ASSERT_TRUE(QFile::link(decoy, link));
  const QString settings = folder.filePath(QStringLiteral("preferences.json"));
  std::vector<std::string> logged;
  // Collects each logged line; the first argument is ignored.
  const LogSink log = [&logged](const QString&, const QString& line) {
    logged.push_back(line.toStdString());
  };
  MemorySecureStore secure;
  VirtualTime time;
  const Json answer = fixtureAnswer();
  {
    // Scoped so this store and its preferences are gone before the files are checked, as at the
    // end of a run.
    platform::JsonFilePreferencesStore preferences(settings, log);
    ControlPlaneStore store(preferences, secure, time);
    runSync(store.saveAccessSummary(answer));
  }

  QFile file(decoy);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "decoy");
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  // Refusing the link is not silent: some logged line names its path.
  EXPECT_THAT(logged, Contains(HasSubstr(link.toStdString())));
  // The next start.
  platform::JsonFilePreferencesStore preferences(settings, log);
  ControlPlaneStore store(preferences, secure, time);
  EXPECT_EQ(runSync(store.indexedCatalog()), std::nullopt);
  // The expected catalog is mapped from the answer's data, the part the store keeps as the
  // summary.
  expectSameCatalog(fullStoredCatalog(store),
                    control_plane::catalogFromSummary(answer.at("data"), true));
}

// --- installation id ---

TEST_F(ControlPlaneStoreTest, InstallationIdIsMadeOnceInItsFormAndKept) {
  // The form is "mrl-", then at least 13 digits of milliseconds since the epoch, then 32 lowercase
  // hex digits.
  static const QRegularExpression kForm(QStringLiteral("^mrl-(\\d{13,})-[0-9a-f]{32}$"));

  // Two calls before either has finished still agree.
  auto first = store.installationId();
  // Both tasks are made before either is awaited, yet they must agree, so the first calls never
  // each make an id of their own.
  auto second = store.installationId();
  const QString id = runSync(std::move(first));
  EXPECT_EQ(runSync(std::move(second)), id);

  const auto match = kForm.match(id);
  ASSERT_TRUE(match.hasMatch()) << id.toStdString();
  // The digits are virtual now in milliseconds.
  EXPECT_EQ(match.captured(1).toLongLong(), time.now().toMSecsSinceEpoch());
  EXPECT_EQ(preferences.getString(QStringLiteral("marlunevpn.installation_id")), id);

  // A later call returns the stored id however much time has passed.
  time.advance(1h);
  EXPECT_EQ(runSync(store.installationId()), id);

  // Another installation at the same moment gets another id.
  MemoryPreferencesStore otherPreferences;
  // Same clock and same secure store, so the time part matches; only the hex part can tell the two
  // ids apart.
  ControlPlaneStore other(otherPreferences, secure, time);
  EXPECT_NE(runSync(other.installationId()), id);
}

TEST_F(ControlPlaneStoreTest, StoredInstallationIdIsReturnedUnchangedAndAnEmptyOneReplaced) {
  // A stored id is returned even when it is not in the form; only an empty one is replaced with a
  // new id.
  preferences.preload(QStringLiteral("marlunevpn.installation_id"), "legacy-id");
  EXPECT_EQ(runSync(store.installationId()), "legacy-id");

  preferences.preload(QStringLiteral("marlunevpn.installation_id"), "");
  EXPECT_TRUE(runSync(store.installationId()).startsWith(QStringLiteral("mrl-")));
}

// --- guest credential ---

TEST_F(ControlPlaneStoreTest, GuestCredentialRoundTripsWithAndWithoutExpiry) {
  // The expiry is given at +01:00 and stored as the same instant in UTC, 11:00; the token is
  // stored with its spaces.
  const QDateTime expiry(QDate(2026, 2, 1), QTime(12, 0), QTimeZone(3600));
  runSync(store.saveGuestCredential(StoredCredential(QStringLiteral(" guest-token "), expiry)));
  EXPECT_EQ(secure.entries().at(kGuestToken), " guest-token ");
  EXPECT_EQ(secure.entries().at(kGuestExpiresAt), "2026-02-01T11:00:00.000Z");
  auto read = runSync(store.guestCredential());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->token(), " guest-token ");  // untrimmed
  // QDateTime equality compares instants, so the value read back equals the +01:00 one.
  EXPECT_EQ(read->expiresAt(), expiry);

  // A credential without expiry removes the stored expiry entry instead of leaving the old one
  // beside the new token.
  runSync(store.saveGuestBootstrap(
      GuestBootstrap(StoredCredential(QStringLiteral("next-token")), Json::object())));
  EXPECT_FALSE(secure.entries().contains(kGuestExpiresAt));
  read = runSync(store.guestCredential());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->token(), "next-token");
  EXPECT_EQ(read->expiresAt(), std::nullopt);

  // Clearing removes both secure entries.
  runSync(store.clearGuestBootstrap());
  EXPECT_TRUE(secure.entries().empty());
  EXPECT_EQ(runSync(store.guestCredential()), std::nullopt);
}

TEST_F(ControlPlaneStoreTest, GuestCredentialReadsLeniently) {
  // An empty token means no credential even when a valid expiry is stored.
  secure.preload(kGuestToken, "");
  secure.preload(kGuestExpiresAt, "2026-02-01T00:00:00.000Z");
  EXPECT_EQ(runSync(store.guestCredential()), std::nullopt);

  secure.preload(kGuestToken, "guest-token");
  // An expiry that is no time is dropped while the token is still returned.
  secure.preload(kGuestExpiresAt, "soon");
  const auto read = runSync(store.guestCredential());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->expiresAt(), std::nullopt);
}

// Each store's failure text reaches the caller unchanged: the secure store's from a read, the
// preferences' from a save.
TEST_F(ControlPlaneStoreTest, ErrorsOfTheStoresPropagate) {
  secure.failWith(QStringLiteral("secure store unavailable"));
  EXPECT_EQ(runSyncErrorText(store.guestCredential()), "secure store unavailable");
  preferences.failWrites(QStringLiteral("disk full"));
  EXPECT_EQ(runSyncErrorText(store.saveApiBaseUris({QUrl("https://a.example/api/v1")}, 60s)),
            "disk full");
}

// --- local reset ---

TEST(MarluneLocalResetTest, RemovesOnlyThisApplicationsPreferencesAndWipesTheSecureStore) {
  // Six removals: the four keys and two documents whose names start with "marlunevpn.", matched
  // with the dot and case-sensitively. The secure store is wiped with one deleteAll, whatever its
  // entries are named.
  MemoryPreferencesStore preferences;
  MemorySecureStore secure;
  for (const char* key : {"marlunevpn.theme_mode", "marlunevpn.api.base_urls",
                          "marlunevpn.help_center.cache", "marlunevpn.account.user"}) {
    preferences.preload(QString::fromLatin1(key), "x");
  }
  // The cached documents beside the settings count like keys.
  preferences.preloadDocument(QStringLiteral("marlunevpn.access_summary"), "{}");
  preferences.preloadDocument(QStringLiteral("marlunevpn.help_center"), "{}");
  preferences.preloadDocument(QStringLiteral("other.app.document"), "{}");
  preferences.preload(QStringLiteral("other.app.setting"), true);
  // No dot after the prefix here, and a different case below, so both settings stay.
  preferences.preload(QStringLiteral("marlunevpnsettings"), 1);
  preferences.preload(QStringLiteral("MARLUNEVPN.upper"), 1);
  secure.preload(QStringLiteral("marlunevpn.secure.guest_token"), "guest");
  secure.preload(QStringLiteral("marlunevpn.secure.wireguard.de.private"), "key");

  const MarluneLocalResetResult result = runSync(MarluneLocalReset(preferences, secure).clearAll());

  EXPECT_EQ(result.removedKeys(), 6);
  EXPECT_TRUE(result.secureStorageCleared());
  EXPECT_THAT(preferences.keys(),
              UnorderedElementsAre("other.app.setting", "marlunevpnsettings", "MARLUNEVPN.upper"));
  EXPECT_THAT(preferences.documents(), UnorderedElementsAre("other.app.document"));
  EXPECT_EQ(secure.deleteAllCount(), 1);
  EXPECT_TRUE(secure.entries().empty());
}

// Preferences whose removals each wait a moment of virtual time before they happen.
class SlowRemovingPreferences final : public platform::PreferencesStore {
 public:
  SlowRemovingPreferences(MemoryPreferencesStore& inner, VirtualTime& time)
      : inner_(inner), time_(time) {}
  std::optional<bool> getBool(const QString& k) const override { return inner_.getBool(k); }
  std::optional<std::int64_t> getInt(const QString& k) const override { return inner_.getInt(k); }
  std::optional<QString> getString(const QString& k) const override { return inner_.getString(k); }
  std::optional<QStringList> getStringList(const QString& k) const override {
    return inner_.getStringList(k);
  }
  bool contains(const QString& k) const override { return inner_.contains(k); }
  QStringList keys() const override { return inner_.keys(); }
  QCoro::Task<> setBool(const QString& k, bool v) override { return inner_.setBool(k, v); }
  QCoro::Task<> setInt(const QString& k, std::int64_t v) override { return inner_.setInt(k, v); }
  QCoro::Task<> setString(const QString& k, const QString& v) override {
    return inner_.setString(k, v);
  }
  QCoro::Task<> setStringList(const QString& k, const QStringList& v) override {
    return inner_.setStringList(k, v);
  }
  // The removal happens only after the sleep, so nothing is gone until the virtual time is
  // advanced.
  QCoro::Task<> remove(const QString& key) override {
    co_await time_.sleep(1ms);
    co_await inner_.remove(key);
  }
  QCoro::Task<std::optional<QByteArray>> document(QString name) override {
    return inner_.document(std::move(name));
  }
  QCoro::Task<> setDocument(QString name, QByteArray content) override {
    return inner_.setDocument(std::move(name), std::move(content));
  }
  QCoro::Task<bool> removeDocument(QString name) override {
    co_await time_.sleep(1ms);
    co_return co_await inner_.removeDocument(std::move(name));
  }
  QStringList documents() const override { return inner_.documents(); }

 private:
  MemoryPreferencesStore& inner_;
  VirtualTime& time_;
};

TEST(MarluneLocalResetTest, TheResetObjectMayGoAwayWhileItsCallRuns) {
  MemoryPreferencesStore memory;
  VirtualTime time;
  SlowRemovingPreferences preferences(memory, time);
  MemorySecureStore secure;
  memory.preload(QStringLiteral("marlunevpn.theme_mode"), "dark");
  memory.preload(QStringLiteral("marlunevpn.installation_id"), "mrl-1");
  secure.preload(QStringLiteral("marlunevpn.secure.guest_token"), "guest");

  // Shared with the driver so the outcome outlives the scope that holds the reset object.
  auto state = std::make_shared<testing_support::RunSyncState<MarluneLocalResetResult>>();
  {
    MarluneLocalReset reset(preferences, secure);
    // Starts the task and records its outcome into state without waiting, unlike runSync; the
    // reset object is destroyed at the closing brace while the task is still pending.
    testing_support::runSyncDriver(reset.clearAll(), state);
  }
  // Not done yet: the removals are still waiting on virtual time.
  ASSERT_FALSE(state->done);
  // Advancing 2 ms lets the waiting removals run to the end after their reset object is gone.
  time.advance(2ms);

  ASSERT_TRUE(state->done);
  ASSERT_FALSE(state->error);
  // Two removed: the theme mode and the installation id.
  EXPECT_EQ(state->value->removedKeys(), 2);
  EXPECT_TRUE(memory.keys().isEmpty());
  EXPECT_TRUE(secure.entries().empty());
}

TEST(MarluneLocalResetTest, AFailedRemovalPropagatesBeforeTheSecureStoreIsTouched) {
  MemoryPreferencesStore preferences;
  MemorySecureStore secure;
  preferences.preload(QStringLiteral("marlunevpn.theme_mode"), "dark");
  // With writes failing, the first removal fails the reset.
  preferences.failWrites(QStringLiteral("disk full"));

  EXPECT_EQ(runSyncErrorText(MarluneLocalReset(preferences, secure).clearAll()), "disk full");
  // deleteAll is never called, so a failed reset of the preferences leaves the secure store as it
  // was.
  EXPECT_EQ(secure.deleteAllCount(), 0);
}

}  // namespace
