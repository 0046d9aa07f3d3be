// The speed-test runner on loopback: one whole run per iteration against a local speed-test
// server that paces its download, with the runner's download figure set beside the bytes and
// time the server itself measured for the same transfer.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/speed_test/http_speed_test_runner.h"
#include "await_task.h"
#include "platform/clock.h"
#include "support/streaming_http_server.h"

namespace {

using namespace std::chrono_literals;

using bench::await;

// A realistic line: the server paces its chunks at 400 Mbit/s, so a run takes about half a
// second instead of a few milliseconds of loopback burst that a scheduler hiccup distorts.
constexpr double kPacedBitsPerSecond = 400e6;

// The server's own figure for its last download: body bytes over first to last body byte.
double serverDownloadMbps(const StreamingHttpServer& server) {
  const StreamingTransfer download = server.transfersTo("/__down").back();
  const double seconds =
      std::chrono::duration<double>(download.endedAt - download.firstByteAt).count();
  return static_cast<double>(download.bytes) * 8 / seconds / 1e6;
}

void setRatioCounters(benchmark::State& state, const char* name, std::vector<double> ratios) {
  std::sort(ratios.begin(), ratios.end());
  const std::size_t n = ratios.size();
  const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
  state.counters[std::string(name) + "_min"] = ratios.front();
  state.counters[std::string(name) + "_median"] = median;
  state.counters[std::string(name) + "_max"] = ratios.back();
}

void pace(StreamingHttpServer& server) {
  server.script([](StreamingScript& s) { s.downloadBitsPerSecond = kPacedBitsPerSecond; });
}

void BM_LoopbackRunAgainstServerMeasurement(benchmark::State& state) {
  StreamingHttpServer server;
  pace(server);
  platform::QtTimers timers;
  platform::SystemClock clock;
  HttpSpeedTestRunner runner(
      SpeedTestEndpoint::withBase(QStringLiteral("Loopback"), server.url({})), clock, timers,
      platform::qtHttpStreamClientFactory(timers));
  double runnerMbps = 0;
  double serverMbps = 0;
  double uploadMbps = 0;
  double serverBytes = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    double lastDownload = 0;
    auto onProgress = [&lastDownload](SpeedTestPhase phase, double value) {
      if (phase == SpeedTestPhase::download) lastDownload = value;
    };
    const SpeedTestResult result =
        await(runner.run(std::make_shared<SpeedTestCancellation>(), onProgress));
    const double serverFigure = serverDownloadMbps(server);
    runnerMbps += lastDownload;
    serverMbps += serverFigure;
    serverBytes += static_cast<double>(server.transfersTo("/__down").back().bytes);
    uploadMbps += static_cast<double>(result.uploadMbps());
    ratios.push_back(lastDownload / serverFigure);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["runner_download_mbps"] = runnerMbps / n;
  state.counters["server_download_mbps"] = serverMbps / n;
  // 1 when runner and server agree; both time the body from its first byte (the runner from
  // the head, which comes with it) to its last.
  setRatioCounters(state, "runner_to_server", ratios);
  state.counters["server_bytes"] = serverBytes / n;
  state.counters["runner_upload_mbps"] = uploadMbps / n;
}
BENCHMARK(BM_LoopbackRunAgainstServerMeasurement)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

// The ceiling: the same 24 MiB read straight off a QNetworkReply, timed from its head, beside the
// server's own figure. The runner cannot beat this; the gap to it is what the runner costs.
void BM_PlainQtDownloadAgainstServerMeasurement(benchmark::State& state) {
  StreamingHttpServer server;
  pace(server);
  double clientMbps = 0;
  double serverMbps = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    QNetworkAccessManager manager;
    QNetworkRequest request(
        server.url(QStringLiteral("/__down?bytes=%1").arg(HttpSpeedTestRunner::kDownloadBytes)));
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QNetworkReply* reply = manager.get(request);
    QElapsedTimer sinceHead;
    qint64 bytes = 0;
    bool done = false;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, [&] { sinceHead.start(); });
    QObject::connect(reply, &QNetworkReply::readyRead, [&] { bytes += reply->readAll().size(); });
    QObject::connect(reply, &QNetworkReply::finished, [&] { done = true; });
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double seconds = static_cast<double>(sinceHead.nsecsElapsed()) / 1e9;
    delete reply;
    const double clientFigure = static_cast<double>(bytes) * 8 / seconds / 1e6;
    const double serverFigure = serverDownloadMbps(server);
    clientMbps += clientFigure;
    serverMbps += serverFigure;
    ratios.push_back(clientFigure / serverFigure);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["client_download_mbps"] = clientMbps / n;
  state.counters["server_download_mbps"] = serverMbps / n;
  setRatioCounters(state, "client_to_server", ratios);
}
BENCHMARK(BM_PlainQtDownloadAgainstServerMeasurement)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
