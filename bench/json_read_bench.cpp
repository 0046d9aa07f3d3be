// The product's JSON reader (common::parseJson, with its depth limit) beside a plain parse of the
// same text: one list of N small objects, the two timed in turn within each iteration so that a
// busy machine slows both alike. The ratio should stay flat as N grows.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QByteArray>
#include <chrono>
#include <string>

#include "common/json.h"

namespace {

QByteArray listText(int count) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) {
    list.push_back(Json{{"id", i},
                        {"slug", "server-" + std::to_string(i)},
                        {"load", i % 97},
                        {"tags", Json::array({"p2p", "streaming"})}});
  }
  return QByteArray::fromStdString(list.dump());
}

std::chrono::nanoseconds threadTime() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Run with --benchmark_repetitions for the spread.
void BM_ReadToPlainParseRatio(benchmark::State& state) {
  const QByteArray text = listText(static_cast<int>(state.range(0)));
  std::chrono::nanoseconds plain{}, read{};
  for (auto _ : state) {
    // Each value is gone before the other is built: the second of two live values would take
    // fresh pages from the system and lose a third of its time to it, whichever reader it is.
    auto start = threadTime();
    {
      Json a = Json::parse(text.constBegin(), text.constEnd());
      plain += threadTime() - start;
      benchmark::DoNotOptimize(a);
    }
    start = threadTime();
    {
      Json b = common::parseJson(text);
      read += threadTime() - start;
      benchmark::DoNotOptimize(b);
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["plain_ms"] = std::chrono::duration<double, std::milli>(plain).count() / n;
  state.counters["read_ms"] = std::chrono::duration<double, std::milli>(read).count() / n;
  state.counters["read_to_plain"] =
      std::chrono::duration<double>(read) / std::chrono::duration<double>(plain);
}
BENCHMARK(BM_ReadToPlainParseRatio)
    ->ArgName("objects")
    ->Arg(10'000)
    ->Arg(40'000)
    ->Arg(80'000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
