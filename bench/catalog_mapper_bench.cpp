// Mapping a large access summary (10,000 servers in 500 regions) beside reading the same document
// as the client reads an answer, so one run shows what the mapping costs relative to the read;
// a plain parse of the text is shown as the floor. Then the summaries in a real service's shapes
// (catalog_shapes.h) from 1,000 to 20,000 servers, each mapped beside a parse of its own text.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "app/api/control_plane/catalog_mapper.h"
#include "app/api/marlune_api_response.h"
#include "catalog_shapes.h"
#include "common/json.h"

namespace {

using catalog_shapes::kServersPerRegion;
using catalog_shapes::protocolObject;
using catalog_shapes::Shape;

constexpr int kRegions = 500;

// Regions list their servers by reference (completed from the top-level list) or, with
// `byReference` false, are matched to the servers by region id.
std::string summaryText(bool byReference) {
  Json protocols = Json::array();
  protocols.push_back(protocolObject(3, "wg", "wireguard", 2, true));
  protocols.push_back(protocolObject(5, "vless-reality", "vless", 1, false));
  protocols.push_back(protocolObject(7, "awg", "amneziawg", 3, true));

  Json servers = Json::array();
  Json regions = Json::array();
  for (int r = 0; r < kRegions; ++r) {
    const std::string regionSlug = "region-" + std::to_string(r);
    Json references = Json::array();
    for (int s = 0; s < kServersPerRegion; ++s) {
      const int id = r * kServersPerRegion + s + 1;
      Json server = Json::object();
      server["id"] = id;
      server["slug"] = regionSlug + "-" + std::to_string(s);
      server["name"] = "Server " + std::to_string(id);
      server["region_id"] = r + 1;
      Json serverProtocols = Json::array();
      serverProtocols.push_back(protocols[0]);
      serverProtocols.push_back(protocols[s % 2 == 0 ? 1 : 2]);
      server["protocols"] = std::move(serverProtocols);
      server["categories"] = Json::array({Json{{"slug", "streaming"}, {"name", "Streaming"}}});
      server["server_group"] = Json{{"slug", "group-" + std::to_string(r % 7)},
                                    {"name", "Group " + std::to_string(r % 7)},
                                    {"id", r % 7}};
      server["load"] = s * 3;
      servers.push_back(std::move(server));
      references.push_back(Json{{"id", id}});
    }
    Json region = Json::object();
    region["id"] = r + 1;
    region["slug"] = regionSlug;
    region["name"] = "Region " + std::to_string(r);
    region["city_name"] = "City " + std::to_string(r);
    region["country_code"] = "de";
    region["country_name"] = "Germany";
    region["servers_count"] = kServersPerRegion;
    region["healthy_servers_count"] = kServersPerRegion;
    if (byReference) region["servers"] = std::move(references);
    regions.push_back(std::move(region));
  }

  Json data = Json::object();
  data["identity"] = "guest";
  data["plan"] = Json{{"display_name", "team_yearly"}};
  data["protocols"] = std::move(protocols);
  data["regions"] = std::move(regions);
  data["servers"] = std::move(servers);
  data["connection_recommendation"] = Json{{"region_slug", "region-250"}};
  Json summary = Json::object();
  summary["data"] = std::move(data);
  return summary.dump();
}

const std::string& referencedText() {
  static const std::string kText = summaryText(true);
  return kText;
}

const std::string& matchedText() {
  static const std::string kText = summaryText(false);
  return kText;
}

void setCounters(benchmark::State& state, const std::string& text) {
  state.SetItemsProcessed(state.iterations() * kRegions * kServersPerRegion);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_ParseSummary(benchmark::State& state) {
  const std::string& text = referencedText();
  for (auto _ : state) {
    Json summary = Json::parse(text);
    benchmark::DoNotOptimize(summary);
  }
  setCounters(state, text);
}
BENCHMARK(BM_ParseSummary)->Unit(benchmark::kMillisecond);

void BM_ProfilesFromSummaryByReference(benchmark::State& state) {
  const Json summary = Json::parse(referencedText());
  for (auto _ : state) {
    auto profiles = control_plane::profilesFromSummary(summary);
    benchmark::DoNotOptimize(profiles);
  }
  setCounters(state, referencedText());
}
BENCHMARK(BM_ProfilesFromSummaryByReference)->Unit(benchmark::kMillisecond);

void BM_ProfilesFromSummaryByRegionId(benchmark::State& state) {
  const Json summary = Json::parse(matchedText());
  for (auto _ : state) {
    auto profiles = control_plane::profilesFromSummary(summary);
    benchmark::DoNotOptimize(profiles);
  }
  setCounters(state, matchedText());
}
BENCHMARK(BM_ProfilesFromSummaryByRegionId)->Unit(benchmark::kMillisecond);

// What the service does with a fresh answer: the whole catalog, its copy of the data included.
void BM_CatalogFromSummary(benchmark::State& state) {
  const Json summary = Json::parse(referencedText());
  for (auto _ : state) {
    auto catalog = control_plane::catalogFromSummary(summary);
    benchmark::DoNotOptimize(catalog);
  }
  setCounters(state, referencedText());
}
BENCHMARK(BM_CatalogFromSummary)->Unit(benchmark::kMillisecond);

// The same two, by region id: the catalog mapped from a document beside a parse of that
// document's own text.
void BM_ParseSummaryByRegionId(benchmark::State& state) {
  const std::string& text = matchedText();
  for (auto _ : state) {
    Json summary = Json::parse(text);
    benchmark::DoNotOptimize(summary);
  }
  setCounters(state, text);
}
BENCHMARK(BM_ParseSummaryByRegionId)->Unit(benchmark::kMillisecond);

void BM_CatalogFromSummaryByRegionId(benchmark::State& state) {
  const Json summary = Json::parse(matchedText());
  for (auto _ : state) {
    auto catalog = control_plane::catalogFromSummary(summary);
    benchmark::DoNotOptimize(catalog);
  }
  setCounters(state, matchedText());
}
BENCHMARK(BM_CatalogFromSummaryByRegionId)->Unit(benchmark::kMillisecond);

// This thread's processor time: a busy machine that takes the processor away for a while does
// not count against either side.
std::chrono::nanoseconds threadTime() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The answer as the API client holds it.
MarluneApiResponse answerOf(const std::string& text) {
  return MarluneApiResponse(200, QString::fromStdString(text),
                            QUrl(QStringLiteral("https://api.example.test/access/summary")));
}

void BM_ReadAnswerByRegionId(benchmark::State& state) {
  const MarluneApiResponse answer = answerOf(matchedText());
  for (auto _ : state) {
    Json summary = answer.json();
    benchmark::DoNotOptimize(summary);
  }
  setCounters(state, matchedText());
}
BENCHMARK(BM_ReadAnswerByRegionId)->Unit(benchmark::kMillisecond);

// Mapping time over the time of the client's own read of the answer, and the plain parse of
// its text (the floor a read can reach), all timed in turn within each iteration so that a
// busy machine slows them alike. Run with --benchmark_repetitions for its spread.
void BM_CatalogToParseRatioByRegionId(benchmark::State& state) {
  const std::string& text = matchedText();
  const MarluneApiResponse answer = answerOf(text);
  {
    // The first run pays for growing the heap; neither side should.
    const Json summary = answer.json();
    benchmark::DoNotOptimize(control_plane::catalogFromSummary(summary));
  }
  std::chrono::nanoseconds plain{}, reading{}, mapping{};
  for (auto _ : state) {
    const auto start = threadTime();
    Json floor = Json::parse(text);
    const auto parsed = threadTime();
    Json summary = answer.json();
    const auto read = threadTime();
    auto catalog = control_plane::catalogFromSummary(summary);
    const auto mapped = threadTime();
    benchmark::DoNotOptimize(floor);
    benchmark::DoNotOptimize(catalog);
    plain += parsed - start;
    reading += read - parsed;
    mapping += mapped - read;
  }
  const double n = static_cast<double>(state.iterations());
  const auto ms = [n](std::chrono::nanoseconds t) {
    return std::chrono::duration<double, std::milli>(t).count() / n;
  };
  state.counters["plain_parse_ms"] = ms(plain);
  state.counters["read_ms"] = ms(reading);
  state.counters["map_ms"] = ms(mapping);
  state.counters["read_to_plain"] =
      std::chrono::duration<double>(reading) / std::chrono::duration<double>(plain);
  state.counters["map_to_parse"] =
      std::chrono::duration<double>(mapping) / std::chrono::duration<double>(reading);
}
BENCHMARK(BM_CatalogToParseRatioByRegionId)->Unit(benchmark::kMillisecond)->Iterations(10);


// The whole catalog of each shape against a plain parse of the same text, timed in turn within
// each iteration; map_to_parse is the figure to hold at 2 or below at every size.
void BM_ShapeMapToParse(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  const int serverCount = static_cast<int>(state.range(1));
  const std::string text = catalog_shapes::summaryText(shape, serverCount);
  state.SetLabel(catalog_shapes::shapeName(shape));
  {
    // The first run pays for growing the heap; neither side should.
    const Json summary = Json::parse(text);
    benchmark::DoNotOptimize(control_plane::catalogFromSummary(summary));
  }
  std::chrono::nanoseconds parsing{}, mapping{};
  for (auto _ : state) {
    const auto start = threadTime();
    Json summary = Json::parse(text);
    const auto parsed = threadTime();
    auto catalog = control_plane::catalogFromSummary(summary);
    const auto mapped = threadTime();
    benchmark::DoNotOptimize(catalog);
    parsing += parsed - start;
    mapping += mapped - parsed;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["parse_ms"] = std::chrono::duration<double, std::milli>(parsing).count() / n;
  state.counters["map_ms"] = std::chrono::duration<double, std::milli>(mapping).count() / n;
  state.counters["map_to_parse"] =
      std::chrono::duration<double>(mapping) / std::chrono::duration<double>(parsing);
  state.counters["servers"] = serverCount;
}
BENCHMARK(BM_ShapeMapToParse)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1000, 5000, 10000, 20000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
