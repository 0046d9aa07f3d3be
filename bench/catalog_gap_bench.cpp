// How long the main thread's event loop stops while a catalog loads: the longest gap between the
// turns of a 1 ms timer during a refresh of the access summary (10,000 servers of each shape,
// fetched from a server on 127.0.0.1, decoded, mapped and stored) and during a warm start's read
// of the 10,000 stored. Each runs with the worker the app uses and, for comparison in the same
// run, with one that does the work on the main thread.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <map>
#include <thread>

#include "app/api/control_plane/service.h"
#include "app/api/control_plane/store.h"
#include "await_task.h"
#include "catalog_shapes.h"
#include "platform/clock.h"
#include "platform/http_transport.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "platform/system_info.h"
#include "platform/worker.h"

namespace {

using catalog_shapes::Shape;

constexpr int kServers = 10000;

// The work on the calling thread, as it ran before the worker.
class MainThreadWorker final : public platform::Worker {
 protected:
  QCoro::Task<> runJob(std::function<void()> job) override {
    job();
    co_return;
  }
};

class MemorySecrets final : public platform::SecureStore {
 public:
  void preload(const QString& key, const QString& value) { entries_[key] = value; }
  QCoro::Task<std::optional<QString>> read(QString key) override {
    const auto it = entries_.find(key);
    co_return it == entries_.end() ? std::nullopt : std::optional<QString>(it->second);
  }
  QCoro::Task<> write(QString key, QString value) override {
    entries_[key] = value;
    co_return;
  }
  QCoro::Task<> remove(QString key) override {
    entries_.erase(key);
    co_return;
  }
  QCoro::Task<> deleteAll() override {
    entries_.clear();
    co_return;
  }

 private:
  std::map<QString, QString> entries_;
};

// Serves one summary text at /api/v1/access/summary.
class SummaryServer {
 public:
  explicit SummaryServer(std::string text) : text_(std::move(text)) {
    server_.Get("/api/v1/access/summary", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(text_, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~SummaryServer() {
    server_.stop();
    thread_.join();
  }
  QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(port_)); }

 private:
  std::string text_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// The longest time between two turns of a 1 ms timer while `task` runs and its result is let go
// of, as the app lets go of a catalog: on the worker.
template <class T>
double longestGapMs(QCoro::Task<T> task, platform::Worker& worker) {
  QElapsedTimer clock;
  clock.start();
  qint64 last = clock.nsecsElapsed();
  qint64 longest = 0;
  QTimer ticks;
  ticks.setTimerType(Qt::PreciseTimer);
  ticks.setInterval(1);
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  ticks.start();
  T result = bench::await(std::move(task));
  benchmark::DoNotOptimize(result);
  bench::await(worker.release(std::move(result)));
  longest = std::max(longest, clock.nsecsElapsed() - last);
  return static_cast<double>(longest) / 1e6;
}

struct Installation {
  explicit Installation(const QUrl& base, platform::Worker& worker)
      : preferences(folder.filePath(QStringLiteral("settings.json")), {}),
        store(preferences, secrets, clock),
        service(MarluneApiConfig(base, {}), {},
                MarluneClientMetadata(QStringLiteral("MarluneVPN"),
                                      QStringLiteral("org.marlunevpn.app"), QStringLiteral("1.0"),
                                      QStringLiteral("1"), QStringLiteral("linux"),
                                      QStringLiteral("1"), QStringLiteral("x64"),
                                      QStringLiteral("en_US"), QStringLiteral("6.4"),
                                      QStringLiteral("release"), 8),
                store, ControlPlaneService::Platform{http, clock, secrets, preferences, systemInfo,
                                                     worker}),
        worker(worker) {
    secrets.preload(QStringLiteral("marlunevpn.secure.guest_token"), QStringLiteral("guest-token"));
    // As the app does: the stored summary's file is written on the worker too.
    preferences.setDocumentWorker(&worker);
  }
  QTemporaryDir folder;
  platform::QtTimers timers;
  platform::SystemClock clock;
  platform::QtHttpTransport http{timers};
  platform::QtSystemInfo systemInfo;
  MemorySecrets secrets;
  platform::JsonFilePreferencesStore preferences;
  ControlPlaneStore store;
  ControlPlaneService service;
  platform::Worker& worker;
};

platform::Worker& workerFor(bool offMainThread) {
  static platform::QtWorker worker;
  static MainThreadWorker mainThread;
  if (offMainThread) return worker;
  return mainThread;
}

// Args: shape, 1 with the app's worker or 0 with the work on the main thread.
void BM_RefreshGap(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  const bool offMainThread = state.range(1) != 0;
  SummaryServer server(catalog_shapes::summaryText(shape, kServers));
  Installation app(server.base(), workerFor(offMainThread));
  std::vector<double> gaps;
  for (auto _ : state) {
    gaps.push_back(longestGapMs(app.service.bootstrapCatalogData(false), app.worker));
  }
  std::sort(gaps.begin(), gaps.end());
  state.counters["longest_gap_ms"] = gaps[gaps.size() / 2];
  state.SetLabel(std::string(catalog_shapes::shapeName(shape)) +
                 (offMainThread ? " worker" : " main thread"));
}
BENCHMARK(BM_RefreshGap)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// A warm start's read of the stored catalog: from its index, and from the stored summary itself
// (what a start falls back to when the index does not match).
void BM_WarmStartGap(benchmark::State& state) {
  const bool offMainThread = state.range(0) != 0;
  const bool fromIndex = state.range(1) != 0;
  SummaryServer server(catalog_shapes::summaryText(Shape::accessAndIds, kServers));
  Installation app(server.base(), workerFor(offMainThread));
  bench::await(app.service.bootstrapCatalogData(false));
  std::vector<double> gaps;
  for (auto _ : state) {
    gaps.push_back(fromIndex ? longestGapMs(app.service.cachedCatalogToShow(), app.worker)
                             : longestGapMs(app.service.cachedCatalogData(), app.worker));
  }
  std::sort(gaps.begin(), gaps.end());
  state.counters["longest_gap_ms"] = gaps[gaps.size() / 2];
  state.SetLabel(std::string(fromIndex ? "index" : "summary") +
                 (offMainThread ? " worker" : " main thread"));
}
BENCHMARK(BM_WarmStartGap)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
