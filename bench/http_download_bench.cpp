// A large answer (the size of a big access summary) read over loopback through the Qt HTTP
// transport with the limits an API request sets, beside the same answer uncapped and read
// straight off a QNetworkReply, so one run shows what the transport's own reading costs.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/http_transport.h"

namespace {

using namespace std::chrono_literals;

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kAnswerBytes = 13 * kMiB;
// What an API request allows: the client's answer cap and its time-outs.
constexpr qint64 kApiCap = 32 * kMiB;
constexpr auto kApiTimeout = 30s;

// Serves one fixed answer as one piece, as the development backend serves its summary.
class AnswerServer {
 public:
  explicit AnswerServer(qint64 bytes) : body_(static_cast<size_t>(bytes), 'x') {
    server_.Get("/summary", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(body_, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~AnswerServer() {
    server_.stop();
    thread_.join();
  }
  QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/summary").arg(port_)); }

 private:
  std::string body_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// Runs the event loop until the task is done; its result, or its error rethrown.
template <class T>
T await(QCoro::Task<T> task) {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
  auto driver = [](QCoro::Task<T> t, std::optional<T>& v, std::exception_ptr& e,
                   bool& d) -> QCoro::Task<> {
    try {
      v.emplace(co_await std::move(t));
    } catch (...) {
      e = std::current_exception();
    }
    d = true;
  };
  auto running = driver(std::move(task), value, error, done);
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}

void runTransport(benchmark::State& state, bool capped) {
  AnswerServer server(kAnswerBytes);
  platform::QtTimers timers;
  platform::QtHttpTransport transport(timers);
  for (auto _ : state) {
    platform::HttpRequest request;
    request.url = server.url();
    request.timeout = kApiTimeout;
    if (capped) {
      request.bodyStall = kApiTimeout;
      request.exchangeLimit = 600s;
      request.maxBodyBytes = kApiCap;
    }
    const platform::HttpResponse response = await(transport.send(request));
    if (response.body.size() != kAnswerBytes) {
      state.SkipWithError(("status " + std::to_string(response.statusCode) + ", answer of " +
                           std::to_string(response.body.size()) + " bytes")
                              .c_str());
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kAnswerBytes);
}

void BM_TransportCappedAnswer(benchmark::State& state) { runTransport(state, true); }
BENCHMARK(BM_TransportCappedAnswer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_TransportUncappedAnswer(benchmark::State& state) { runTransport(state, false); }
BENCHMARK(BM_TransportUncappedAnswer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The ceiling: the same answer read off a QNetworkReply as it arrives.
void BM_PlainQtAnswer(benchmark::State& state) {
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
      state.SkipWithError(("answer of " + std::to_string(bytes) + " bytes").c_str());
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kAnswerBytes);
}
BENCHMARK(BM_PlainQtAnswer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
