// Stored-state cost of the whole client over a development backend: the files written (one write
// = one file replaced or appended, whichever store) and their bytes per settings change and per
// warm start-up, beside one bare write of the same preferences file as the reference. The
// diagnostics log is not a store and is not counted.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "support/folder_writes.h"
#include "whole_app.h"

using namespace std::chrono_literals;
using testing_support::FolderWrites;

namespace {

// The stores are done when the disk has seen nothing new for this long.
constexpr int kQuietMs = 400;
constexpr int kSettleLimitMs = 30000;

// Waits until no store has written for kQuietMs; gives the milliseconds until the last write.
qint64 settle(FolderWrites& writes) {
  QElapsedTimer clock;
  clock.start();
  int seen = writes.peek();
  qint64 last = 0;
  QElapsedTimer quiet;
  quiet.start();
  while (quiet.elapsed() < kQuietMs && clock.elapsed() < kSettleLimitMs) {
    QTest::qWait(20);
    if (const int now = writes.peek(); now != seen) {
      seen = now;
      last = clock.elapsed();
      quiet.restart();
    }
  }
  return last;
}

// Files beside the stores that are none: locks and the diagnostics log.
QStringList notStores() { return {QStringLiteral("*.lock"), QStringLiteral("diagnostics*.log")}; }

struct Folder {
  QTemporaryDir dir;
  QString client() const { return dir.path() + QStringLiteral("/client"); }
  QStringList stores() const { return {client()}; }
};

bool startAndLoad(whole_app::Client& c) {
  c.start();
  return QTest::qWaitFor([&] { return c.logHas(QStringLiteral("Catalog loaded: ")); }, 30000);
}

void report(benchmark::State& state, const FolderWrites::Count& total, int runs,
            const FolderWrites::Count& reference) {
  state.counters["writes"] = double(total.writes) / runs;
  state.counters["KB"] = double(total.bytes) / runs / 1024.0;
  state.counters["ref_writes"] = reference.writes;
  state.counters["ref_KB"] = double(reference.bytes) / 1024.0;
  state.counters["KB_vs_ref"] =
      reference.bytes > 0 ? double(total.bytes) / runs / double(reference.bytes) : 0;
  state.SetLabel(total.files.mid(0, 24).join(u' ').toStdString());
}

// Adds one run's writes to the tally; the first run's file names are kept for the label.
void tally(FolderWrites::Count& total, const FolderWrites::Count& run, int& runs) {
  total.writes += run.writes;
  total.bytes += run.bytes;
  if (runs++ == 0) total.files = run.files;
}

// One bare write of a small key to the client's own preferences file.
FolderWrites::Count referenceWrite(whole_app::Client& c, FolderWrites& writes) {
  writes.take();
  bool done = false;
  auto wait = [](platform::PreferencesStore* store, bool* finished) -> QCoro::Task<> {
    co_await store->setBool(QStringLiteral("bench.reference"), true);
    *finished = true;
  };
  platform::fireAndForget(wait(&c.roots.preferences, &done));
  static_cast<void>(QTest::qWaitFor([&] { return done; }, kSettleLimitMs));
  settle(writes);
  return writes.take();
}

void BM_SettingsChange(benchmark::State& state) {
  dev_backend::DevBackend backend{dev_backend::Options{}};
  backend.start();
  Folder folder;
  whole_app::Client c(backend, folder.client());
  if (!startAndLoad(c)) {
    state.SkipWithError("the catalog did not load");
    return;
  }
  FolderWrites writes(folder.stores(), notStores());
  settle(writes);
  writes.take();
  FolderWrites::Count total;
  int runs = 0;
  bool on = false;
  for (auto _ : state) {
    on = !on;
    c.page->setShowNotifications(on);
    state.SetIterationTime(double(settle(writes)) / 1000.0);
    tally(total, writes.take(), runs);
  }
  report(state, total, runs, referenceWrite(c, writes));
}

void BM_WarmStartUp(benchmark::State& state) {
  dev_backend::DevBackend backend{dev_backend::Options{}};
  backend.start();
  Folder folder;
  {
    whole_app::Client cold(backend, folder.client());
    if (!startAndLoad(cold)) {
      state.SkipWithError("the catalog did not load");
      return;
    }
    FolderWrites writes(folder.stores(), notStores());
    settle(writes);
    cold.stop();
  }
  FolderWrites writes(folder.stores(), notStores());
  FolderWrites::Count total;
  FolderWrites::Count reference;
  int runs = 0;
  for (auto _ : state) {
    writes.take();
    whole_app::Client c(backend, folder.client());
    if (!startAndLoad(c)) {
      state.SkipWithError("the catalog did not load");
      return;
    }
    state.SetIterationTime(double(settle(writes)) / 1000.0);
    tally(total, writes.take(), runs);
    if (runs == 1) reference = referenceWrite(c, writes);
    c.stop();
  }
  report(state, total, runs, reference);
}

BENCHMARK(BM_SettingsChange)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmStartUp)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    qputenv(var, QFile::encodeName(home.path() + u'/' + QString::fromLatin1(var)));
  }
  // No session bus: the secure store keeps its entries in its encrypted file.
  qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName("unix:path=" + home.path() + "/no-bus"));
  QStandardPaths::setTestModeEnabled(true);
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
