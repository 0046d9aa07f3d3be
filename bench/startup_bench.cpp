// Start-up and close of the whole app: the app (application root, controller, stores in a
// temp folder, the development backend on loopback, a warm start with a stored guest
// credential) against an empty QMainWindow program built the same way, each a fresh offscreen
// process, alternating in one run. Reports the medians of CPU and wall time to the first frame
// and to the first frame with the stored catalog's rows, and their ratios to the empty window's
// first frame; then how long closing the window takes until the process has ended. The start-up
// runs twice: with the development catalog (about eighty servers) and with 10,000 servers
// stored, the size a real service's summary has.
#include <benchmark/benchmark.h>

#include <memory>

#include "probe_runner.h"

namespace {

struct Setup {
  explicit Setup(int servers = 0)
      : folder(probe::temporaryFolder()), backend(MARLUNE_DEV_BACKEND, folder, servers) {
    // The first start signs the guest in and stores the catalog; every run after it is warm.
    probe::run({MARLUNE_APP_PROBE, "close", folder + "/app", backend.origin()});
  }
  ~Setup() { probe::removeFolder(folder); }
  std::string folder;
  probe::Backend backend;
};

// One stored state per catalog size, kept for the whole run.
Setup& setup(int servers = 0) {
  static std::map<int, std::unique_ptr<Setup>> shared;
  auto& s = shared[servers];
  if (!s) s = std::make_unique<Setup>(servers);
  return *s;
}

// The argument is the catalog's server count (0: the development catalog).
void BM_StartUp(benchmark::State& state) {
  Setup& s = setup(static_cast<int>(state.range(0)));
  std::map<std::string, std::vector<double>> figures;
  for (auto _ : state) {
    const auto empty = probe::run({MARLUNE_EMPTY_WINDOW});
    const auto app =
        probe::run({MARLUNE_APP_PROBE, "startup", s.folder + "/app", s.backend.origin()});
    if (!empty.count("first_frame") || !app.count("rows")) {
      state.SkipWithError("a probe did not report");
      return;
    }
    figures["empty_cpu"].push_back(empty.at("first_frame")[0]);
    figures["empty_wall"].push_back(empty.at("first_frame")[1]);
    figures["frame_cpu"].push_back(app.at("first_frame")[0]);
    figures["frame_wall"].push_back(app.at("first_frame")[1]);
    figures["rows_cpu"].push_back(app.at("rows")[0]);
    figures["rows_wall"].push_back(app.at("rows")[1]);
    state.SetIterationTime(app.at("rows")[1] / 1000.0);
  }
  std::map<std::string, double> m;
  for (const auto& [name, values] : figures) {
    m[name] = probe::median(values);
    state.counters[name + "_ms"] = m[name];
  }
  state.counters["frame_cpu_x"] = m["frame_cpu"] / m["empty_cpu"];
  state.counters["frame_wall_x"] = m["frame_wall"] / m["empty_wall"];
  state.counters["rows_cpu_x"] = m["rows_cpu"] / m["empty_cpu"];
  state.counters["rows_wall_x"] = m["rows_wall"] / m["empty_wall"];
}

// From the window's close to the process's end: the event loop's end, the app's teardown,
// and the rest (the Qt application and the process's exit).
void BM_Close(benchmark::State& state) {
  Setup& s = setup();
  std::vector<double> total, loop, teardown;
  for (auto _ : state) {
    const auto app =
        probe::run({MARLUNE_APP_PROBE, "close", s.folder + "/app", s.backend.origin()});
    const double ended = probe::monotonicMs();
    if (!app.count("closing") || !app.count("close")) {
      state.SkipWithError("the probe did not report");
      return;
    }
    total.push_back(ended - app.at("closing")[0]);
    loop.push_back(app.at("close")[0]);
    teardown.push_back(app.at("close")[1]);
    state.SetIterationTime(total.back() / 1000.0);
  }
  state.counters["close_total_ms"] = probe::median(total);
  state.counters["loop_end_ms"] = probe::median(loop);
  state.counters["teardown_ms"] = probe::median(teardown);
}

BENCHMARK(BM_StartUp)
    ->ArgName("servers")
    ->Arg(0)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Close)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
