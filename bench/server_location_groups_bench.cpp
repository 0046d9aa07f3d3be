// The location list's rules on a large catalog (1,000 locations with 5,000 exact servers), and
// the browser's rebuild for one keystroke in its search field on that catalog.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>

#include "app/api/control_plane/profile_tags.h"
#include "app/ui/locations/server_browser.h"
#include "app/ui/locations/server_location_groups.h"
#include "platform/clock.h"

namespace {

constexpr int kLocations = 1000;
constexpr int kExactPerLocation = 5;
constexpr int kCategories = 12;
constexpr int kCountries = 60;

// Joins a tag key and value as "key:value".
QString tag(QLatin1String key, const QString& value) { return key + QLatin1Char(':') + value; }

// Builds one catalog entry: `exact` of -1 makes a location entry whose id is its region slug,
// while `exact` of 0 or more makes an exact server with location-kind and server-name tags. For
// example, server(42, 3) gives id "region-42-node-3", server name "City 42 node 3" and category
// (42 + 3 + 1) % 12 = 10, so "cat-10".
VpnServer server(int location, int exact) {
  namespace t = profile_tags;
  const QString region = QStringLiteral("region-%1").arg(location);
  // Country wraps at kCountries, so locations 7, 67, 127 and so on share "Country 7".
  const QString country = QStringLiteral("Country %1").arg(location % kCountries);
  const QString city = QStringLiteral("City %1").arg(location);
  const bool isExact = exact >= 0;
  const QString id = isExact ? QStringLiteral("%1-node-%2").arg(region).arg(exact) : region;
  QStringList tags = {QString(t::kBackend),
                      tag(t::kRegionSlug, region),
                      tag(t::kRegionId, QString::number(location)),
                      tag(t::kCountryName, country),
                      tag(t::kRegionName, city),
                      tag(t::kLocationName, city),
                      tag(t::kGroupName, QStringLiteral("Pool %1").arg(location % 3))};
  if (isExact) {
    tags << tag(t::kLocationKind, QString(t::kLocationKindServer))
         << tag(t::kServerName, QStringLiteral("%1 node %2").arg(city).arg(exact));
  }
  // With `exact` at -1 this reduces to location % kCategories, so a location entry and its exact
  // servers land in different categories.
  const int c = (location + exact + 1) % kCategories;
  tags << tag(t::kCategorySlug, QStringLiteral("cat-%1").arg(c))
       << tag(t::kCategoryName, QStringLiteral("Category %1").arg(c));
  // Load runs from 20 to 99, repeating every 80 locations.
  return VpnServer(VpnProfile(id, id, VpnProtocol::wireGuard, country, city, QString(), QString(),
                              tags, false, {}),
                   20 + location % 80, ServerHealthStatus::online);
}

// Location entries first, then their exact servers, as the catalog lists them.
const std::vector<VpnServer>& catalog() {
  // Built once on first use and shared by every benchmark here: 1,000 location entries followed by
  // 5,000 exact servers, 6,000 in all.
  static const std::vector<VpnServer> servers = [] {
    std::vector<VpnServer> all;
    all.reserve(kLocations * (1 + kExactPerLocation));
    for (int l = 0; l < kLocations; ++l) all.push_back(server(l, -1));
    for (int l = 0; l < kLocations; ++l) {
      for (int e = 0; e < kExactPerLocation; ++e) all.push_back(server(l, e));
    }
    return all;
  }();
  return servers;
}

void BM_GroupServersByLocation(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ui::groupServersByLocation(catalog()));
}
BENCHMARK(BM_GroupServersByLocation)->Unit(benchmark::kMillisecond);

// The query, or a category slug when it begins with '#'. The rows are grouped once, as the
// browser keeps them between keystrokes.
void filter(benchmark::State& state, const char* what) {
  // Grouping happens outside the loop so only the filter is timed.
  const auto rows = ui::groupServersByLocation(catalog());
  const QString text = QString::fromUtf8(what);
  // "#cat-3" becomes category "cat-3" with an empty query; any other text is the query with no
  // category.
  const std::optional<QString> category =
      text.startsWith(u'#') ? std::optional<QString>(text.mid(1)) : std::nullopt;
  const QString query = category ? QString() : text;
  std::size_t kept = 0;
  for (auto _ : state) {
    auto result = ui::filterServerLocationGroups(rows, category, query);
    kept = result.size();
    benchmark::DoNotOptimize(result);
  }
  // Reports how many rows the last filter kept.
  state.counters["rows"] = static_cast<double>(kept);
}
BENCHMARK_CAPTURE(filter, no_filter, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filter, query_one_letter, "c")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filter, query_city, "city 42")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filter, query_one_exact_server, "city 420 node 3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filter, query_no_match, "atlantis")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filter, category, "#cat-3")->Unit(benchmark::kMillisecond);

// The first search on freshly grouped rows, which makes the rows' search texts.
void BM_FirstSearchAfterGrouping(benchmark::State& state) {
  for (auto _ : state) {
    // Both grouping and clearing are paused out of the timing, so only the first filter over
    // freshly grouped rows is measured.
    state.PauseTiming();
    auto rows = ui::groupServersByLocation(catalog());
    state.ResumeTiming();
    benchmark::DoNotOptimize(
        ui::filterServerLocationGroups(rows, std::nullopt, QStringLiteral("city 42")));
    state.PauseTiming();
    rows.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstSearchAfterGrouping)->Unit(benchmark::kMillisecond);

void BM_ServerCategories(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ui::serverCategories(catalog()));
}
BENCHMARK(BM_ServerCategories)->Unit(benchmark::kMillisecond);

// One keystroke in the dashboard's browser: filter, sections and the rows in view rebuilt.
void BM_BrowserKeystroke(benchmark::State& state) {
  platform::QtTimers timers;
  ui::ServerBrowser browser(
      {QStringLiteral("Locations"), catalog(), QStringLiteral("auto"), std::nullopt, true, true},
      {}, timers);
  // A fixed size keeps the number of rows in view the same on every keystroke.
  browser.resize(380, 760);
  browser.show();
  // Lets the first show and layout finish before the timed loop starts.
  QCoreApplication::processEvents();
  const QString texts[] = {QStringLiteral("c"),
                           QStringLiteral("ci"),
                           QStringLiteral("cit"),
                           QStringLiteral("city"),
                           QStringLiteral("city 4"),
                           QStringLiteral("city 42"),
                           QString()};
  std::size_t i = 0;
  for (auto _ : state) {
    // Cycles through seven texts, typing "city 42" one letter at a time; the seventh, an empty
    // text, clears the search.
    browser.searchField()->setText(texts[i++ % std::size(texts)]);
    QCoreApplication::processEvents();
    // Deletes objects queued with deleteLater, so their cost falls within the keystroke that
    // queued them instead of piling up across iterations.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
BENCHMARK(BM_BrowserKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Defaults to the offscreen platform so the widgets run without a display, unless the caller set
  // a platform. QApplication rather than QCoreApplication is needed for the browser's widgets.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
