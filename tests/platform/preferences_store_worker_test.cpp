// The preferences store with a document worker: a large document's file is written there, and
// while it is, reads give what was last set, a later change of it waits behind it, and the file
// ends as the last change made it, whatever each job meets on the disk.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/files.h"
#include "platform/preferences_store.h"
#include "support/held_worker.h"
#include "support/run_sync.h"

namespace {

using platform::JsonFilePreferencesStore;
using testing_support::HeldWorker;
using testing_support::runSync;

const QString kName = QStringLiteral("marlunevpn.summary");

// Large enough for the worker.
QByteArray big(char fill) { return QByteArray(300 * 1024, fill); }

QCoro::Task<> markDone(QCoro::Task<> task, std::shared_ptr<bool> done) {
  co_await std::move(task);
  *done = true;
}

QCoro::Task<> removal(JsonFilePreferencesStore& store, QString name) {
  co_await store.removeDocument(std::move(name));
}

class PreferencesStoreWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.path() + QStringLiteral("/prefs/settings.json");
    file_ = dir_.path() + QStringLiteral("/prefs/") + kName + QStringLiteral(".json");
    store_ = open();
    store_->setDocumentWorker(&worker_);
  }

  std::unique_ptr<JsonFilePreferencesStore> open() {
    return std::make_unique<JsonFilePreferencesStore>(
        path_, [this](const QString& level, const QString&) { levels_.append(level); });
  }

  // A store with the worker over an empty folder, for the next row of a table.
  void reopenEmpty() {
    store_.reset();
    running_.clear();
    QDir(dir_.path()).removeRecursively();
    store_ = open();
    store_->setDocumentWorker(&worker_);
  }

  std::optional<QByteArray> onDisk() const {
    QFile file(file_);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
  }

  std::optional<QByteArray> read() { return runSync(store_->document(kName)); }

  // Starts a change and keeps its task running; true in `done` once it has completed.
  std::shared_ptr<bool> start(QCoro::Task<> change) {
    auto done = std::make_shared<bool>(false);
    running_.push_back(markDone(std::move(change), done));
    return done;
  }

  QTemporaryDir dir_;
  QString path_;
  QString file_;
  HeldWorker worker_;
  std::unique_ptr<JsonFilePreferencesStore> store_;
  QStringList levels_;
  std::vector<QCoro::Task<>> running_;
};

// The class of overlaps: each row a run of changes made while earlier ones are still on the
// worker, what reads and the names give meanwhile, and what the file holds once all have run.
// `letGo` and `lend` take the worker from the store and give it back between changes.
struct Change {
  enum Kind { write, remove, letGo, lend } kind;
  QByteArray content;
};

struct OverlapCase {
  const char* name;
  std::optional<QByteArray> before;  // the file when the changes start
  std::vector<Change> changes;
  std::size_t heldJobs;             // what went to the worker
  std::optional<QByteArray> after;  // the read meanwhile and the file at the end
};

TEST_F(PreferencesStoreWorkerTest, OverlappingChangesOfADocumentEndAsTheLastOneMadeIt) {
  const std::vector<OverlapCase> cases = {
      {"one large write", std::nullopt, {{Change::write, big('a')}}, 1, big('a')},
      {"a large write over an old file", QByteArray("{}"), {{Change::write, big('a')}}, 1,
       big('a')},
      {"two large writes", std::nullopt,
       {{Change::write, big('a')}, {Change::write, big('b')}}, 2, big('b')},
      {"a small write after a large one follows it", std::nullopt,
       {{Change::write, big('a')}, {Change::write, "{\"small\":1}"}}, 2,
       QByteArray("{\"small\":1}")},
      {"a removal after a large write follows it", QByteArray("{}"),
       {{Change::write, big('a')}, {Change::remove, {}}}, 2, std::nullopt},
      {"a write after that removal", std::nullopt,
       {{Change::write, big('a')}, {Change::remove, {}}, {Change::write, "{\"c\":3}"}}, 3,
       QByteArray("{\"c\":3}")},
      {"small writes and removals stay on the main thread", QByteArray("{}"),
       {{Change::write, "{\"a\":1}"}, {Change::remove, {}}, {Change::write, "{\"b\":2}"}}, 0,
       QByteArray("{\"b\":2}")},
      // The worker let go of while it holds a write: later changes still follow that write.
      {"a small write after the worker was let go", std::nullopt,
       {{Change::write, big('a')}, {Change::letGo, {}}, {Change::write, "{\"small\":1}"}}, 1,
       QByteArray("{\"small\":1}")},
      {"a removal after the worker was let go", QByteArray("{}"),
       {{Change::write, big('a')}, {Change::letGo, {}}, {Change::remove, {}}}, 1, std::nullopt},
      {"a write and a removal after the worker was let go", std::nullopt,
       {{Change::write, big('a')}, {Change::letGo, {}}, {Change::write, "{\"b\":2}"},
        {Change::remove, {}}, {Change::write, "{\"c\":3}"}}, 1, QByteArray("{\"c\":3}")},
      {"a large write once the worker is lent again", std::nullopt,
       {{Change::write, big('a')}, {Change::letGo, {}}, {Change::write, "{\"b\":2}"},
        {Change::lend, {}}, {Change::write, big('c')}}, 1, big('c')},
  };
  for (const OverlapCase& c : cases) {
    SCOPED_TRACE(c.name);
    reopenEmpty();
    if (c.before) runSync(store_->setDocument(kName, *c.before));
    std::vector<std::shared_ptr<bool>> done;
    for (const Change& change : c.changes) {
      if (change.kind == Change::letGo || change.kind == Change::lend) {
        store_->setDocumentWorker(change.kind == Change::lend ? &worker_ : nullptr);
        continue;
      }
      done.push_back(start(change.kind == Change::write ? store_->setDocument(kName, change.content)
                                                        : removal(*store_, kName)));
    }
    ASSERT_EQ(worker_.held(), c.heldJobs);
    // Meanwhile: the last change is what reads give, and the file is as it was.
    EXPECT_EQ(read(), c.after);
    EXPECT_EQ(store_->documents().contains(kName), c.after.has_value());
    if (c.heldJobs > 0) {
      EXPECT_EQ(onDisk(), c.before);
      EXPECT_FALSE(*done.back());
    }
    // One job at a time: the file goes through every change in order, and reads never go back.
    while (worker_.runNext()) EXPECT_EQ(read(), c.after);
    EXPECT_EQ(onDisk(), c.after);
    EXPECT_EQ(read(), c.after);
    for (const auto& finished : done) EXPECT_TRUE(*finished);
    // And a new store reads it so too.
    store_ = open();
    EXPECT_EQ(read(), c.after);
  }
  EXPECT_FALSE(levels_.contains(QStringLiteral("error")));
}

// The class of job ends: each row a run of changes whose jobs the worker runs or fails (a job
// that raises, or a worker that cannot run it). However a job ends, its change stops being
// pending: reads then give what the disk or memory holds, a write that did not reach the disk is
// kept in memory and said once, a removal that did not happen raises as one on the main thread
// does, and the next small change is made at once, not queued behind a change that never ends.
struct PendingEndChange {
  enum Kind { write, remove } kind;
  QByteArray content;
  bool jobFails;  // what the worker does with its job
};

// How the task of a change ended.
enum class PendingEndOutcome { completed, raised, removedOne, removedNone };

struct PendingEndCase {
  const char* name;
  std::optional<QByteArray> before;
  std::vector<PendingEndChange> changes;  // each sent to the worker
  std::optional<QByteArray> read;         // once every job has ended
  std::optional<QByteArray> file;
  std::vector<PendingEndOutcome> outcomes;
  int errors;  // lines said
};

QCoro::Task<> recordPendingEnd(QCoro::Task<> write, std::shared_ptr<PendingEndOutcome> out) {
  try {
    co_await std::move(write);
    *out = PendingEndOutcome::completed;
  } catch (const std::exception&) {
    *out = PendingEndOutcome::raised;
  }
}

QCoro::Task<> recordPendingEnd(QCoro::Task<bool> removal, std::shared_ptr<PendingEndOutcome> out) {
  try {
    *out = co_await std::move(removal) ? PendingEndOutcome::removedOne
                                       : PendingEndOutcome::removedNone;
  } catch (const std::exception&) {
    *out = PendingEndOutcome::raised;
  }
}

TEST_F(PreferencesStoreWorkerTest, AChangeStopsBeingPendingHoweverItsJobEnds) {
  using O = PendingEndOutcome;
  const PendingEndChange remove{PendingEndChange::remove, {}, false};
  const PendingEndChange failedRemove{PendingEndChange::remove, {}, true};
  const std::vector<PendingEndCase> cases = {
      {"a write and a removal that run", QByteArray("{}"),
       {{PendingEndChange::write, big('a'), false}, remove}, std::nullopt, std::nullopt,
       {O::completed, O::removedOne}, 0},
      {"a write the worker fails is kept in memory", std::nullopt,
       {{PendingEndChange::write, big('a'), true}}, big('a'), std::nullopt, {O::completed}, 1},
      {"a write the worker fails over an old file", QByteArray("{}"),
       {{PendingEndChange::write, big('a'), true}}, big('a'), QByteArray("{}"), {O::completed}, 1},
      {"a failed write under a later one that runs", std::nullopt,
       {{PendingEndChange::write, big('a'), true}, {PendingEndChange::write, big('b'), false}},
       big('b'), big('b'), {O::completed, O::completed}, 1},
      {"a removal the worker fails leaves the written file", std::nullopt,
       {{PendingEndChange::write, big('a'), false}, failedRemove}, big('a'), big('a'),
       {O::completed, O::raised}, 1},
      {"a second removal while the first waits removes nothing", QByteArray("{}"),
       {{PendingEndChange::write, big('a'), false}, remove, remove}, std::nullopt, std::nullopt,
       {O::completed, O::removedOne, O::removedNone}, 0},
      {"a second removal after a failed one removes the file", std::nullopt,
       {{PendingEndChange::write, big('a'), false}, failedRemove, remove}, std::nullopt,
       std::nullopt, {O::completed, O::raised, O::removedOne}, 1},
  };
  for (const PendingEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    reopenEmpty();
    levels_.clear();
    if (c.before) runSync(store_->setDocument(kName, *c.before));
    std::vector<std::shared_ptr<PendingEndOutcome>> outcomes;
    for (const PendingEndChange& change : c.changes) {
      auto out = std::make_shared<PendingEndOutcome>(PendingEndOutcome::raised);
      outcomes.push_back(out);
      if (change.kind == PendingEndChange::write) {
        running_.push_back(recordPendingEnd(store_->setDocument(kName, change.content), out));
      } else {
        running_.push_back(recordPendingEnd(store_->removeDocument(kName), out));
      }
    }
    ASSERT_EQ(worker_.held(), c.changes.size());
    for (const PendingEndChange& change : c.changes) {
      if (change.jobFails) {
        ASSERT_TRUE(worker_.failNext(std::make_exception_ptr(std::runtime_error("worker gone"))));
      } else {
        ASSERT_TRUE(worker_.runNext());
      }
    }
    std::vector<PendingEndOutcome> ended;
    for (const auto& out : outcomes) ended.push_back(*out);
    EXPECT_EQ(ended, c.outcomes);
    EXPECT_EQ(read(), c.read);
    EXPECT_EQ(store_->documents().contains(kName), c.read.has_value());
    EXPECT_EQ(onDisk(), c.file);
    EXPECT_EQ(levels_.count(QStringLiteral("error")), c.errors);
    // Nothing is left pending: a small change is made at once and reaches the disk.
    const auto small = start(store_->setDocument(kName, "{\"small\":1}"));
    EXPECT_EQ(worker_.held(), 0u);
    worker_.runAll();
    EXPECT_TRUE(*small);
    EXPECT_EQ(onDisk(), QByteArray("{\"small\":1}"));
    EXPECT_EQ(read(), QByteArray("{\"small\":1}"));
  }
}

TEST_F(PreferencesStoreWorkerTest, AnEarlierWriteThatFinishesNeverOvertakesALaterOne) {
  const auto first = start(store_->setDocument(kName, big('a')));
  const auto second = start(store_->setDocument(kName, big('b')));
  ASSERT_TRUE(worker_.runNext());
  // The first is on disk and done; reads still give the second, which is on its way.
  EXPECT_TRUE(*first);
  EXPECT_FALSE(*second);
  EXPECT_EQ(onDisk(), big('a'));
  EXPECT_EQ(read(), big('b'));
  ASSERT_TRUE(worker_.runNext());
  EXPECT_TRUE(*second);
  EXPECT_EQ(onDisk(), big('b'));
}

TEST_F(PreferencesStoreWorkerTest, ALinkPutInTheFilesPlaceWhileTheWriteWaitsIsNotWrittenThrough) {
  const QString decoy = dir_.path() + QStringLiteral("/decoy");
  {
    QFile file(decoy);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("decoy");
  }
  const auto done = start(store_->setDocument(kName, big('a')));
  ASSERT_TRUE(QDir().mkpath(QFileInfo(file_).absolutePath()));
  ASSERT_TRUE(QFile::link(decoy, file_));
  worker_.runAll();
  EXPECT_TRUE(*done);
  EXPECT_EQ(platform::storedKind(file_), platform::StoredKind::link);
  QFile file(decoy);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("decoy"));
  // Refused, said once, and kept in memory for this run.
  EXPECT_EQ(levels_.count(QStringLiteral("error")), 1);
  EXPECT_EQ(read(), big('a'));
  EXPECT_TRUE(store_->documents().contains(kName));
}

TEST_F(PreferencesStoreWorkerTest, AWriteTheWorkerFinishesAfterTheStoreWentStillReachesDisk) {
  running_.push_back(store_->setDocument(kName, big('a')));
  store_.reset();
  worker_.runAll();
  EXPECT_EQ(onDisk(), big('a'));
  store_ = open();
  EXPECT_EQ(read(), big('a'));
}

TEST_F(PreferencesStoreWorkerTest, WithoutAWorkerEveryDocumentIsWrittenAtOnce) {
  store_->setDocumentWorker(nullptr);
  runSync(store_->setDocument(kName, big('a')));
  EXPECT_EQ(worker_.held(), 0u);
  EXPECT_EQ(onDisk(), big('a'));
}

}  // namespace
