// Idle cost of the whole app: the app offscreen over the development backend (in a process of
// its own), warm, in each state, and an empty QMainWindow program as the reference; each reads
// its own CPU time over the same span (MARLUNE_IDLE_SECONDS, 30 by default) once it settled.
// Reports the share of one core each used and the app's ratio to the reference.
#include <benchmark/benchmark.h>

#include "probe_runner.h"

namespace {

int seconds() {
  const char* s = std::getenv("MARLUNE_IDLE_SECONDS");
  return s ? std::max(1, std::atoi(s)) : 30;
}

struct Setup {
  Setup() : folder(probe::temporaryFolder()), backend(MARLUNE_DEV_BACKEND, folder) {
    probe::run({MARLUNE_APP_PROBE, "close", folder + "/app", backend.origin()});
    const auto empty = probe::run({MARLUNE_EMPTY_WINDOW, "idle", std::to_string(seconds())});
    referencePercent = empty.at("cpu")[0] / empty.at("cpu")[1] * 100;
  }
  ~Setup() { probe::removeFolder(folder); }
  std::string folder;
  probe::Backend backend;
  double referencePercent = 0;
};

Setup& setup() {
  static Setup shared;
  return shared;
}

void idle(benchmark::State& state, const char* mode, double goalPercent) {
  Setup& s = setup();
  double percent = 0;
  for (auto _ : state) {
    const auto app = probe::run({MARLUNE_APP_PROBE, mode, s.folder + "/app", s.backend.origin(),
                                 std::to_string(seconds())});
    if (!app.count("cpu")) {
      state.SkipWithError("the probe did not report");
      return;
    }
    percent = app.at("cpu")[0] / app.at("cpu")[1] * 100;
    state.SetIterationTime(app.at("cpu")[0] / 1000.0);
  }
  state.counters["cpu_pct"] = percent;
  state.counters["goal_pct"] = goalPercent;
  state.counters["empty_window_pct"] = s.referencePercent;
  state.counters["x_empty"] = s.referencePercent > 0 ? percent / s.referencePercent : 0;
}

struct Case {
  const char* name;
  const char* mode;
  double goalPercent;
};
const Case kCases[] = {
    {"idle/visible_disconnected", "idle-visible", 1.0},
    {"idle/connected_pulse", "idle-connected", 5.0},
    {"idle/hidden", "idle-hidden", 0.5},
    {"idle/minimised", "idle-minimised", 0.5},
};

const bool registered = [] {
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark(c.name, idle, c.mode, c.goalPercent)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
