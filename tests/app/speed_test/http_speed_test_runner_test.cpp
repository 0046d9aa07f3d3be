// The speed-test runner against a local speed-test server: the figures of a known transfer, the
// progress it reports, its failures, its limits and cancellation closing the connection.
#include "app/speed_test/http_speed_test_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "support/run_sync.h"
#include "support/server_driven_clock.h"
#include "support/streaming_http_server.h"

using platform::HttpStreamClient;
using platform::HttpStreamLimits;
using platform::HttpTransportError;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::StartsWith;
using testing_support::ServerDrivenClock;
using testing_support::spinUntil;

using namespace std::chrono_literals;

namespace {

// Counts what the runner does with its HTTP client.
struct ClientLog {
  int made = 0;
  int opened = 0;
  int closed = 0;
  HttpStreamLimits limits;
};

class WatchedClient final : public HttpStreamClient {
 public:
  WatchedClient(std::unique_ptr<HttpStreamClient> inner, std::shared_ptr<ClientLog> log)
      : inner_(std::move(inner)), log_(std::move(log)) {}
  QCoro::Task<std::unique_ptr<platform::HttpStream>> open(
      platform::HttpStreamRequest request) override {
    ++log_->opened;
    return inner_->open(std::move(request));
  }
  void close() override {
    ++log_->closed;
    inner_->close();
  }
  bool isClosed() const override { return inner_->isClosed(); }

 private:
  std::unique_ptr<HttpStreamClient> inner_;
  std::shared_ptr<ClientLog> log_;
};

using Report = std::pair<SpeedTestPhase, double>;

class HttpSpeedTestRunnerTest : public ::testing::Test {
 protected:
  void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  HttpSpeedTestRunner runner(const platform::Clock& clock,
                             std::chrono::milliseconds responseLimit = 5s) {
    auto log = clients;
    auto factory = [this,
                    log](const HttpStreamLimits& limits) -> std::unique_ptr<HttpStreamClient> {
      ++log->made;
      log->limits = limits;
      return std::make_unique<WatchedClient>(
          std::make_unique<platform::QtHttpStreamClient>(timers, limits), log);
    };
    return HttpSpeedTestRunner(SpeedTestEndpoint::withBase(QStringLiteral("Local"), server.url({})),
                               clock, timers, factory, 2s, responseLimit);
  }

  HttpSpeedTestRunner::ProgressCallback recorder() {
    return [this](SpeedTestPhase phase, double value) { reports.emplace_back(phase, value); };
  }

  // The phases of `reports` with the values that the protocol fixes (0 at each start, the final
  // figure at each end), dropping the intermediate progress.
  std::vector<Report> fixedReports() const {
    std::vector<Report> out;
    for (size_t i = 0; i < reports.size(); ++i) {
      const bool last = i + 1 == reports.size() || reports[i + 1].first != reports[i].first;
      const bool first = i == 0 || reports[i - 1].first != reports[i].first;
      if (first || last) out.push_back(reports[i]);
    }
    return out;
  }

  bool serverSawHangUp(const std::string& path) { return server.sawHangUp(path); }

  StreamingHttpServer server;
  platform::QtTimers timers;
  platform::SystemClock systemClock;
  std::shared_ptr<ClientLog> clients = std::make_shared<ClientLog>();
  std::shared_ptr<SpeedTestCancellation> cancellation = std::make_shared<SpeedTestCancellation>();
  std::vector<Report> reports;
};

TEST_F(HttpSpeedTestRunnerTest, ReportsTheFiguresOfAKnownTransfer) {
  // 24 MiB arrive in 2 s and 6 MiB leave in 0.5 s of the runner's stopwatch; latency answers
  // take no time at all and count as 1 ms.
  ServerDrivenClock clock;
  std::atomic<int> readsAtHead{0};
  server.script([&](StreamingScript& s) {
    s.onDownloadHead = [&](long asked) {
      if (asked == 0) return;
      clock.set(1000ms);
      readsAtHead = clock.reads();
    };
    s.beforeLastDownloadChunk = [&] {
      // The stopwatch starts once the head is in; only then does the last chunk move it.
      for (int i = 0; i < 5000 && clock.reads() == readsAtHead; ++i) {
        std::this_thread::sleep_for(1ms);
      }
      clock.set(3000ms);
    };
    s.afterUploadBody = [&] { clock.set(3500ms); };
  });
  auto speedTest = runner(clock);

  const SpeedTestResult result = runSync(speedTest.run(cancellation, recorder()), 20s);
  EXPECT_EQ(result, SpeedTestResult(1, 0, 101, 101));
  EXPECT_THAT(
      fixedReports(),
      ElementsAre(Pair(SpeedTestPhase::ping, 0), Pair(SpeedTestPhase::ping, 1),
                  Pair(SpeedTestPhase::download, 0), Pair(SpeedTestPhase::download, 100.663296),
                  Pair(SpeedTestPhase::upload, 0), Pair(SpeedTestPhase::upload, 100.663296)));

  const auto downs = server.transfersTo("/__down");
  ASSERT_EQ(downs.size(), 6u);
  for (size_t i = 0; i < downs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(downs[i].query, i < 5 ? "bytes=0" : "bytes=25165824");
    EXPECT_EQ(downs[i].header("cache-control"), "no-store");
    EXPECT_EQ(downs[i].header("pragma"), "no-cache");
  }
  EXPECT_EQ(downs[5].bytes, 25'165'824);
  const auto up = server.transfersTo("/__up").at(0);
  EXPECT_EQ(up.bytes, 6'291'456);
  EXPECT_TRUE(up.patternOk);
  EXPECT_EQ(up.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(up.header("Content-Length"), "6291456");

  // One client for the run, with the run's limits, closed at its end.
  EXPECT_EQ(clients->made, 1);
  EXPECT_EQ(clients->opened, 7);
  EXPECT_EQ(clients->closed, 1);
  EXPECT_EQ(clients->limits.open, 2s);
  EXPECT_EQ(clients->limits.response, 5s);
  EXPECT_EQ(clients->limits.stall, 5s);
}

TEST_F(HttpSpeedTestRunnerTest, ProgressDuringATransferIsThrottled) {
  // Paced so the download takes well over a second of the real clock: 384 chunks, 2 ms apart.
  server.script([](StreamingScript& s) { s.chunkPause = 2ms; });
  std::vector<std::chrono::steady_clock::time_point> at;
  auto onProgress = [&](SpeedTestPhase phase, double value) {
    reports.emplace_back(phase, value);
    if (phase == SpeedTestPhase::download) at.push_back(std::chrono::steady_clock::now());
  };
  auto speedTest = runner(systemClock);
  runSync(speedTest.run(cancellation, onProgress), 30s);

  std::vector<double> values;
  for (const auto& [phase, value] : reports) {
    if (phase == SpeedTestPhase::download) values.push_back(value);
  }
  ASSERT_GE(values.size(), 5u);  // the start, at least three in between, the final figure
  EXPECT_EQ(values.front(), 0);
  // Between the first and the last report, one per 220 ms at most. The runner's stopwatch has
  // whole milliseconds and is read a moment before each call, so allow for both here; the exact
  // spacing is checked on virtual time.
  for (size_t i = 2; i + 1 < at.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(at[i] - at[i - 1], 218ms);
    EXPECT_GT(values[i], 0);
  }
}

TEST_F(HttpSpeedTestRunnerTest, FailuresOfEachPhase) {
  struct Case {
    const char* name;
    std::function<void(StreamingScript&)> script;
    std::string error;
    size_t downloads;  // requests that reached "/__down", latency probes included
    size_t uploads;
  };
  const Case kCases[] = {
      {"no latency answer succeeds", [](StreamingScript& s) { s.latencyStatus = 500; },
       "No successful latency samples", 5, 0},
      {"download refused", [](StreamingScript& s) { s.downloadStatus = 503; },
       "Download failed: HTTP 503", 6, 0},
      {"download without a byte", [](StreamingScript& s) { s.downloadCap = 0; },
       "Download returned no data", 6, 0},
      {"upload refused",
       [](StreamingScript& s) {
         s.downloadCap = 1000;
         s.uploadStatus = 500;
       },
       "Upload failed: HTTP 500", 6, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StreamingHttpServer fresh;
    fresh.script(c.script);
    HttpSpeedTestRunner speedTest(
        SpeedTestEndpoint::withBase(QStringLiteral("Local"), fresh.url({})), systemClock, timers,
        platform::qtHttpStreamClientFactory(timers), 2s, 5s);
    const auto error = runSyncError(speedTest.run(cancellation, {}), 20s);
    ASSERT_TRUE(error);
    try {
      std::rethrow_exception(error);
    } catch (const HttpTransportError& e) {
      EXPECT_EQ(e.what(), c.error);
    }
    EXPECT_EQ(fresh.transfersTo("/__down").size(), c.downloads);
    EXPECT_EQ(fresh.transfersTo("/__up").size(), c.uploads);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(HttpSpeedTestRunnerTest, OneFailedProbeOnlyLosesItsSample) {
  // The latency probes see 500 only while the flag is up: the first probe fails, the rest count.
  std::atomic<int> probes{0};
  server.script([&](StreamingScript& s) {
    s.downloadCap = 1000;
    s.onDownloadHead = [&](long) {
      if (++probes == 1) server.script([](StreamingScript& t) { t.latencyStatus = 200; });
    };
    s.latencyStatus = 500;
  });
  auto speedTest = runner(systemClock);
  runSync(speedTest.run(cancellation, recorder()), 20s);
  EXPECT_EQ(server.transfersTo("/__down").size(), 6u);
}

TEST_F(HttpSpeedTestRunnerTest, AStalledDownloadTimesOutAndDropsItsConnection) {
  server.script([](StreamingScript& s) { s.stallDownloadBody = true; });
  auto speedTest = runner(systemClock, 300ms);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(runSync(speedTest.run(cancellation, {}), 10s), TimeoutError);
  // Five probes with four 120 ms pauses, then the 300 ms stall limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_TRUE(serverSawHangUp("/__down"));
  EXPECT_EQ(clients->closed, 1);
}

TEST_F(HttpSpeedTestRunnerTest, CancellingDuringTheDownloadClosesItsConnectionAtOnce) {
  server.script([](StreamingScript& s) { s.chunkPause = 3ms; });
  // Pressed from the event loop once the download is under way, as the stop button is; or
  // from inside the progress call, while the reply that woke the run is still signalling.
  for (const bool fromTheProgressCall : {false, true}) {
    SCOPED_TRACE(fromTheProgressCall ? "from the progress call" : "from the event loop");
    clients = std::make_shared<ClientLog>();
    auto speedTest = runner(systemClock);
    auto stop = std::make_shared<SpeedTestCancellation>();
    auto onProgress = [this, stop, fromTheProgressCall](SpeedTestPhase phase, double value) {
      if (phase != SpeedTestPhase::download || value <= 0) return;
      if (fromTheProgressCall) {
        stop->cancel();
      } else {
        timers.singleShot(0ms, [stop] { stop->cancel(); });
      }
    };
    const auto error = runSyncError(speedTest.run(stop, onProgress), 20s);
    ASSERT_TRUE(error);
    // The forced close fails the pending read with the client's own error.
    EXPECT_THROW(std::rethrow_exception(error), HttpTransportError);
    EXPECT_TRUE(serverSawHangUp("/__down"));
    EXPECT_LT(server.transfersTo("/__down").back().bytes, 25'165'824);
    EXPECT_TRUE(server.transfersTo("/__up").empty());
    EXPECT_EQ(clients->closed, 2);  // by the cancellation, then by the run's end
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(HttpSpeedTestRunnerTest, CancellingBeforeOrBetweenPhasesRaisesTheCancellation) {
  {
    SCOPED_TRACE("cancelled before the run");
    cancellation->cancel();
    auto speedTest = runner(systemClock);
    EXPECT_THROW(runSync(speedTest.run(cancellation, recorder())), SpeedTestCancelledException);
    EXPECT_EQ(clients->opened, 0);
    EXPECT_GE(clients->closed, 1);
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(server.transfers().empty());
  }
  for (SpeedTestPhase at : {SpeedTestPhase::download, SpeedTestPhase::upload}) {
    SCOPED_TRACE(toString(at).toStdString());
    server.script([](StreamingScript& s) { s.downloadCap = 1000; });
    auto stop = std::make_shared<SpeedTestCancellation>();
    auto onProgress = [stop, at](SpeedTestPhase phase, double value) {
      if (phase == at && value == 0) stop->cancel();
    };
    auto speedTest = runner(systemClock);
    const auto before = server.transfers().size();
    EXPECT_THROW(runSync(speedTest.run(stop, onProgress), 10s), SpeedTestCancelledException);
    // Nothing of the cancelled phase reached the server.
    const auto after = server.transfers();
    const auto& last = after.back();
    EXPECT_EQ(after.size() - before, at == SpeedTestPhase::download ? 5u : 6u);
    EXPECT_EQ(last.path, "/__down");
  }
}

TEST_F(HttpSpeedTestRunnerTest, ARefusedConnectionEndsTheRun) {
  int port = 0;
  {
    StreamingHttpServer gone;
    port = gone.port();
  }
  HttpSpeedTestRunner speedTest(
      SpeedTestEndpoint::withBase(QStringLiteral("Gone"),
                                  QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port))),
      systemClock, timers, platform::qtHttpStreamClientFactory(timers));
  EXPECT_THAT(runSyncErrorText(speedTest.run(cancellation, {})), StartsWith("Connection refused"));
}

}  // namespace
