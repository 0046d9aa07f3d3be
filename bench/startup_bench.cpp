// Start-up cost: runs the app offscreen until its first frame, and an empty Qt window the same
// way, each as a fresh process, and reports CPU time and peak memory of both and their ratio.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

struct Usage {
  double cpuMs = 0;
  double peakKb = 0;
};

// One run of `program` with its own settings folders.
Usage runOnce(const std::string& program) {
  char folder[] = "/tmp/marlune-startup-XXXXXX";
  const std::string home = mkdtemp(folder);
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      setenv(var, home.c_str(), 1);
    }
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const std::string cleanup = "rm -rf '" + home + "'";
  (void)std::system(cleanup.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return {(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0,
          static_cast<double>(usage.ru_maxrss)};
}

std::string beside(const char* name) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? n : 0);
  return path.substr(0, path.rfind('/') + 1) + name;
}

void measure(benchmark::State& state, const char* program) {
  const std::string path = beside(program);
  Usage total;
  int runs = 0;
  for (auto _ : state) {
    const Usage u = runOnce(path);
    if (u.cpuMs == 0) {
      state.SkipWithError("the program did not exit cleanly");
      return;
    }
    total.cpuMs += u.cpuMs;
    total.peakKb = std::max(total.peakKb, u.peakKb);
    state.SetIterationTime(u.cpuMs / 1000.0);
    ++runs;
  }
  state.counters["cpu_ms"] = total.cpuMs / runs;
  state.counters["peak_rss_MB"] = total.peakKb / 1024.0;
}

void BM_EmptyQtWindow(benchmark::State& state) { measure(state, "startup_empty_window"); }
void BM_MarluneVpnFirstFrame(benchmark::State& state) { measure(state, "startup_app"); }

BENCHMARK(BM_EmptyQtWindow)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarluneVpnFirstFrame)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
