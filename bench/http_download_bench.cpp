// A cold start's catalog download over loopback: the development backend's access summary for
// 10,000 servers (about 13 MB of JSON) fetched through the Qt HTTP transport with the limits an
// API request sets, beside a fixed answer of the same size read through the transport and
// straight off a QNetworkReply, so one run shows what the server's answering and the
// transport's own reading each cost.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "await_task.h"
#include "common/json.h"
#include "dev_backend.h"
#include "platform/clock.h"
#include "platform/http_transport.h"

namespace {

using namespace std::chrono_literals;

constexpr int kCatalogServers = 10000;
constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kAnswerBytes = 13 * kMiB;
// What an API request allows: the client's answer cap and its time-outs.
constexpr qint64 kApiCap = 32 * kMiB;
constexpr auto kApiTimeout = 30s;
constexpr auto kApiAttemptLimit = 30s + 512s;

using bench::await;

platform::HttpRequest apiRequest(QUrl url) {
  platform::HttpRequest request;
  request.url = std::move(url);
  request.timeout = kApiTimeout;
  request.bodyStall = kApiTimeout;
  request.exchangeLimit = kApiAttemptLimit;
  request.maxBodyBytes = kApiCap;
  return request;
}

void BM_AccessSummaryFromTheDevBackend(benchmark::State& state) {
  dev_backend::Options options;
  options.servers = kCatalogServers;
  dev_backend::DevBackend backend(options);
  backend.start();
  const QString base = QString::fromStdString(backend.baseUrls().front());
  platform::QtTimers timers;
  platform::QtHttpTransport transport(timers);

  platform::HttpRequest bootstrap = apiRequest(QUrl(base + QStringLiteral("/guest/bootstrap")));
  bootstrap.method = "POST";
  bootstrap.headers = {{"Content-Type", "application/json"}};
  bootstrap.body = R"({"installation_id":"bench","platform":"linux"})";
  const Json guest = Json::parse(await(transport.send(bootstrap)).body.toStdString());
  const QByteArray credential =
      QByteArray::fromStdString(guest["data"]["credential"]["token"].get<std::string>());

  qint64 bytes = 0;
  for (auto _ : state) {
    platform::HttpRequest summary = apiRequest(QUrl(base + QStringLiteral("/access/summary")));
    summary.headers = {{"X-Device-Credential", credential}};
    const platform::HttpResponse response = await(transport.send(summary));
    if (response.statusCode != 200) {
      state.SkipWithError(("status " + std::to_string(response.statusCode)).c_str());
      break;
    }
    bytes += response.body.size();
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_AccessSummaryFromTheDevBackend)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// Serves one fixed answer of a media type the server does not compress, so what is timed is
// the reading alone.
class AnswerServer {
 public:
  explicit AnswerServer(qint64 bytes) : body_(static_cast<size_t>(bytes), ' ') {
    server_.Get("/answer", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(body_, "application/octet-stream");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~AnswerServer() {
    server_.stop();
    thread_.join();
  }
  QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/answer").arg(port_)); }

 private:
  std::string body_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

void BM_FixedAnswerThroughTheTransport(benchmark::State& state) {
  AnswerServer server(kAnswerBytes);
  platform::QtTimers timers;
  platform::QtHttpTransport transport(timers);
  for (auto _ : state) {
    const platform::HttpResponse response = await(transport.send(apiRequest(server.url())));
    if (response.body.size() != kAnswerBytes) {
      state.SkipWithError("the answer came back short");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kAnswerBytes);
}
BENCHMARK(BM_FixedAnswerThroughTheTransport)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The ceiling: the same answer read off a QNetworkReply as it arrives.
void BM_FixedAnswerOffAPlainReply(benchmark::State& state) {
  AnswerServer server(kAnswerBytes);
  QNetworkAccessManager manager;
  for (auto _ : state) {
    QNetworkReply* reply = manager.get(QNetworkRequest(server.url()));
    qint64 bytes = 0;
    bool done = false;
    QObject::connect(reply, &QNetworkReply::readyRead, [&] { bytes += reply->readAll().size(); });
    QObject::connect(reply, &QNetworkReply::finished, [&] { done = true; });
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    bytes += reply->readAll().size();
    delete reply;
    if (bytes != kAnswerBytes) {
      state.SkipWithError("the answer came back short");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kAnswerBytes);
}
BENCHMARK(BM_FixedAnswerOffAPlainReply)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
