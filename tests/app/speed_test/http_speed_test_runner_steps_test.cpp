// The speed-test runner step by step on virtual time, against a scripted streaming client: the
// latency probes and their pauses, where the stopwatches start, the 220 ms progress spacing,
// the upload's writes and flushes, the status ranges, and cancelling while a wait is pending.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <set>

#include "app/speed_test/http_speed_test_runner.h"
#include "platform/async.h"
#include "support/run_sync.h"
#include "support/virtual_time.h"

using platform::HttpStream;
using platform::HttpStreamClient;
using platform::HttpStreamLimits;
using platform::HttpStreamRequest;
using platform::HttpStreamResponse;
using platform::HttpTransportError;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;

namespace {

// What the fake service does for one request; every wait takes virtual time.
struct Exchange {
  int status = 200;
  ms headAfter{0};                            // from asking for the head to getting it
  ms bodyAfter{0};                            // readAll
  // readChunk waits each gap in turn and then hands over that many bytes of 'x'; past the last
  // entry it returns no chunk at once, so an empty list is a body without data.
  std::vector<std::pair<ms, qint64>> chunks;  // gap before each chunk, its size
  // Each flush waits this long on the shared line, so a close during it fails the flush at once.
  ms flushTakes{0};
  ms writeTakes{0};  // on the runner's stopwatch only: writing does not wait
};

// One request as the fake saw it.
struct Seen {
  HttpStreamRequest request;
  ms openedAt{0};
  std::vector<qint64> flushedAt;  // bytes written when each flush began
  qint64 written = 0;
  int writes = 0;
  std::set<const char*> buffers;  // distinct data of the written chunks
  // Set by the first write only: the byte at index i must equal i % 251, so byte 251 must be 0
  // again; an empty first chunk counts as the pattern.
  bool firstWriteIsPattern = false;
  // Overwritten by each call to response(): whether all the bytes announced in bodyLength, or none
  // when it is unset, had been written when the head was asked for.
  bool headAskedWhenComplete = false;
};

// Shared by a client and its streams: closing fails every pending wait at once.
struct Line {
  explicit Line(VirtualTime& t) : time(t) {}
  VirtualTime& time;
  bool closed = false;
  // Completers of waits started on this line; close() completes and clears them, waking each
  // waiter early.
  std::vector<platform::Completer<>> pending;

  void close() {
    closed = true;
    // closed is set before the waiters are woken, so each resumed wait sees it and throws, and any
    // wait begun afterwards throws before it registers.
    for (const auto& waiter : std::exchange(pending, {})) waiter.complete(std::monostate{});
  }

  // Takes d of virtual time unless the line closes first; in both cases it throws the transport
  // error "Operation canceled" if the line is closed when it resumes.
  QCoro::Task<> wait(ms d) {
    if (closed) throw HttpTransportError(QStringLiteral("Operation canceled"));
    platform::Completer<> done;
    pending.push_back(done);
    platform::TimerHandle timer = time.singleShot(d, [done] { done.complete(std::monostate{}); });
    co_await done;
    // Cancels the timer of a wait ended by close(), so no timer stays behind to keep virtual time
    // advancing after the run has failed.
    timer.cancel();
    if (closed) throw HttpTransportError(QStringLiteral("Operation canceled"));
  }
};

// Plays one Exchange for the runner and records what happened into a Seen owned by the fixture; it
// shares the client's Line, so closing the client fails its pending waits.
class ScriptedStream final : public HttpStream {
 public:
  ScriptedStream(std::shared_ptr<Line> line, Exchange exchange, Seen& seen, ms& stopwatchExtra)
      : line_(std::move(line)),
        exchange_(std::move(exchange)),
        seen_(seen),
        stopwatchExtra_(stopwatchExtra) {}

  void write(QByteArray chunk) override {
    // Writing after the client closed fails at once, with the same error as a wait cut short.
    if (line_->closed) throw HttpTransportError(QStringLiteral("Operation canceled"));
    if (seen_.writes == 0) {
      bool pattern = true;
      for (qsizetype i = 0; i < chunk.size(); ++i) {
        pattern = pattern && static_cast<unsigned char>(chunk.at(i)) == i % 251;
      }
      seen_.firstWriteIsPattern = pattern;
    }
    ++seen_.writes;
    seen_.written += chunk.size();
    // Writing takes no virtual time; writeTakes is added to the runner's stopwatch only, so
    // progress checks after writes can see time pass.
    stopwatchExtra_ += exchange_.writeTakes;
    // Only the data pointer is kept, so a set of one means every write handed over the same
    // buffer.
    seen_.buffers.insert(chunk.constData());
  }
  QCoro::Task<> flush() override {
    // Recorded before waiting, so each entry is the body length written when that flush began.
    seen_.flushedAt.push_back(seen_.written);
    const ms takes = exchange_.flushTakes;
    co_await line_->wait(takes);
  }
  QCoro::Task<HttpStreamResponse> response() override {
    // An unset bodyLength counts as 0, so a GET that wrote nothing also records true.
    seen_.headAskedWhenComplete = seen_.written == seen_.request.bodyLength.value_or(0);
    const ms after = exchange_.headAfter;
    co_await line_->wait(after);
    HttpStreamResponse out;
    out.statusCode = exchange_.status;
    co_return out;
  }
  QCoro::Task<std::optional<QByteArray>> readChunk() override {
    if (next_ == exchange_.chunks.size()) co_return std::nullopt;
    const ms gap = exchange_.chunks[next_].first;
    const qint64 size = exchange_.chunks[next_].second;
    // next_ advances before the wait, so a read cut short by close() does not replay its chunk.
    ++next_;
    co_await line_->wait(gap);
    co_return QByteArray(size, 'x');
  }
  QCoro::Task<QByteArray> readAll() override {
    const ms after = exchange_.bodyAfter;
    co_await line_->wait(after);
    co_return QByteArray();
  }
  void close() override {}
  qint64 bytesSent() const override { return seen_.written; }
  qint64 bytesReceived() const override { return 0; }

 private:
  std::shared_ptr<Line> line_;
  Exchange exchange_;
  Seen& seen_;
  ms& stopwatchExtra_;
  size_t next_ = 0;
};

class StepsTest : public ::testing::Test {
 protected:
  // Five quick probes, a small download and an instant upload unless a test says otherwise.
  StepsTest() : probes(5, Exchange{200, 10ms, 0ms, {}, 0ms}) { download.chunks = {{0ms, 1000}}; }

  // Made by the runner's factory; every client of one fixture writes into the same seen, probes
  // and closes.
  class ScriptedClient final : public HttpStreamClient {
   public:
    explicit ScriptedClient(StepsTest& test)
        : test_(test), line_(std::make_shared<Line>(test.time)) {}
    QCoro::Task<std::unique_ptr<HttpStream>> open(HttpStreamRequest request) override {
      // After close(), opening fails with a StateError rather than a transport error.
      if (line_->closed) throw StateError(QStringLiteral("HTTP client is closed"));
      // The deque keeps this reference valid while later requests append their records.
      Seen& seen = test_.seen.emplace_back();
      seen.request = request;
      seen.openedAt = test_.time.elapsed();
      // POST plays upload, a GET with query bytes=0 plays the next probe, and any other request
      // plays download; the exchange is copied when the stream opens, and a sixth probe would make
      // at() throw out_of_range.
      Exchange exchange = request.method == "POST"           ? test_.upload
                          : request.url.query() == "bytes=0" ? test_.probes.at(test_.probeCount++)
                                                             : test_.download;
      co_return std::make_unique<ScriptedStream>(line_, std::move(exchange), seen,
                                                 test_.clock.extra);
    }
    void close() override {
      ++test_.closes;
      line_->close();
    }
    bool isClosed() const override { return line_->closed; }

   private:
    StepsTest& test_;
    std::shared_ptr<Line> line_;
  };

  // The runner's stopwatch: virtual time plus what synchronous work "took".
  struct Stopwatch final : platform::Clock {
    explicit Stopwatch(VirtualTime& t) : time(t) {}
    QDateTime now() const override { return time.now(); }
    // Only elapsed() includes the extra: 100 ms of virtual time after three writes of 75 ms reads
    // as 325 ms.
    ms elapsed() const override { return time.elapsed() + extra; }
    VirtualTime& time;
    ms extra{0};
  };

  // Each runner gets a fresh ScriptedClient from its factory; the limits the runner passes are
  // ignored.
  HttpSpeedTestRunner runner() {
    return HttpSpeedTestRunner(
        SpeedTestEndpoint::withBase(QStringLiteral("Scripted"), QUrl("https://speed.test")), clock,
        time, [this](const HttpStreamLimits&) { return std::make_unique<ScriptedClient>(*this); });
  }

  HttpSpeedTestRunner::ProgressCallback recorder() {
    return [this](SpeedTestPhase phase, double value) {
      // The time kept is the runner's stopwatch, so report times include write costs.
      reports.push_back({phase, value, clock.elapsed()});
    };
  }

  template <class T>
  T drive(QCoro::Task<T> task) {
    return driveOnVirtualTime(time, std::move(task));
  }

  std::exception_ptr driveError(QCoro::Task<SpeedTestResult> task) {
    return driveOnVirtualTimeError(time, std::move(task));
  }

  // The text of an HttpTransportError; "" for none, "other" for another kind of error.
  static std::string transportErrorText(const std::exception_ptr& error) {
    if (!error) return {};
    try {
      std::rethrow_exception(error);
    } catch (const HttpTransportError& e) {
      return e.what();
    } catch (...) {
      return "other";
    }
  }

  struct Reported {
    SpeedTestPhase phase;
    double value;
    ms at;
  };
  std::vector<Reported> of(SpeedTestPhase phase) const {
    std::vector<Reported> out;
    for (const auto& r : reports) {
      if (r.phase == phase) out.push_back(r);
    }
    return out;
  }
  // "upload" finds the first POST; any other kind finds the first GET that is not a probe; if none
  // is found it throws out_of_range naming the kind.
  const Seen& the(const char* kind) const {
    for (const auto& s : seen) {
      const bool probe = s.request.url.query() == "bytes=0";
      if (std::string(kind) == "upload" ? s.request.method == "POST"
                                        : s.request.method == "GET" && !probe) {
        return s;
      }
    }
    throw std::out_of_range(kind);
  }

  VirtualTime time;
  Stopwatch clock{time};
  std::vector<Exchange> probes;
  Exchange download;
  Exchange upload;
  size_t probeCount = 0;
  std::deque<Seen> seen;  // stable addresses: streams write into their record
  int closes = 0;
  std::vector<Reported> reports;
  std::shared_ptr<SpeedTestCancellation> cancellation = std::make_shared<SpeedTestCancellation>();
};

TEST_F(StepsTest, LatencyProbesTheirPausesAndFigures) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, ms>> probes;  // status and time to the head
    std::int64_t ping;
    std::int64_t jitter;
  };
  // Case one keeps the 200 answers of 14 and 17 ms: 15.5 rounds to 16 and their difference is 3.
  // In case two the expected 30 is the middle of the sorted times, while their mean is 34; the
  // jitter averages the differences in arrival order, 20, 10, 0 and 20, to 12.5, rounded to 13. In
  // case four, 400 is the only status that is not an answer.
  const Case kCases[] = {
      {"two answers of 14 and 17 ms: mean and difference",
       {{200, 14ms}, {500, 30ms}, {200, 17ms}, {404, 8ms}, {199, 5ms}},
       16,
       3},
      {"jitter in the order measured",
       {{200, 20ms}, {200, 40ms}, {200, 30ms}, {200, 30ms}, {200, 50ms}},
       30,
       13},
      {"one answer has no jitter",
       {{503, 1ms}, {503, 1ms}, {200, 23ms}, {503, 1ms}, {503, 1ms}},
       23,
       0},
      {"instant answers count 1 ms; 2xx and 3xx are answers",
       {{204, 0ms}, {301, 0ms}, {399, 0ms}, {400, 0ms}, {302, 0ms}},
       1,
       0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Time is not rewound between cases, so each case measures from its own start.
    seen.clear();
    reports.clear();
    probeCount = 0;
    const ms start = time.elapsed();
    for (size_t i = 0; i < 5; ++i) {
      probes[i].status = c.probes[i].first;
      probes[i].headAfter = c.probes[i].second;
    }
    auto speedTest = runner();
    const SpeedTestResult result = drive(speedTest.run(cancellation, recorder()));
    EXPECT_EQ(result.pingMs(), c.ping);
    EXPECT_EQ(result.jitterMs(), c.jitter);
    const auto pings = of(SpeedTestPhase::ping);
    // Ping reports only 0 at its start and the final figure.
    ASSERT_EQ(pings.size(), 2u);
    EXPECT_EQ(pings[0].value, 0);
    EXPECT_EQ(pings[1].value, static_cast<double>(c.ping));

    // 120 ms after each of the first four probes, none after the fifth.
    ASSERT_EQ(seen.size(), 7u);
    ms expected = start;
    for (size_t i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(seen[i].openedAt, expected);
      EXPECT_EQ(seen[i].request.url, QUrl("https://speed.test/__down?bytes=0"));
      // The next probe opens after this probe's head plus the pause; in case one the probes open
      // at 0, 134, 284, 421 and 549 ms past the start, and the download at 554.
      expected += c.probes[i].second + (i < 4 ? 120ms : 0ms);
    }
    EXPECT_EQ(the("download").openedAt, expected);
  }
}

TEST_F(StepsTest, NoProbeAnswerFailsTheRunBeforeTheDownload) {
  // The statuses become 500, 199, 500, 400 and 500, none of them in 200 to 399.
  for (auto& p : probes) p.status = 500;
  probes[1].status = 199;
  probes[3].status = 400;
  auto speedTest = runner();
  const auto error = driveError(speedTest.run(cancellation, recorder()));
  EXPECT_EQ(transportErrorText(error), "No successful latency samples");
  // The download is never opened, and the run's client is closed once.
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(closes, 1);
}

TEST_F(StepsTest, DownloadIsTimedFromItsHeadAndReportedEvery220Ms) {
  // Chunks arrive 100, 219, 220, 439, 440 and 700 ms after the head, which takes 50 ms.
  download.headAfter = 50ms;
  download.chunks = {{100ms, 1'000'000}, {119ms, 1'000'000}, {1ms, 1'000'000},
                     {219ms, 1'000'000}, {1ms, 1'000'000},   {260ms, 1'000'000}};
  auto speedTest = runner();
  const SpeedTestResult result = drive(speedTest.run(cancellation, recorder()));

  const auto downloads = of(SpeedTestPhase::download);
  const ms head = the("download").openedAt + 50ms;
  std::vector<ms> at;
  std::vector<double> values;
  for (const auto& r : downloads) {
    at.push_back(r.at - head);
    values.push_back(r.value);
  }
  // -50 ms is the zero report made at the open, before the head. The chunk at 219 ms is not
  // reported but the one at 220 is; 440 is 220 ms after that report, and the sixth chunk comes 260
  // ms later, at 700, followed by the final figure at the same time.
  EXPECT_THAT(at, ElementsAre(-50ms, 220ms, 440ms, 700ms, 700ms));
  ASSERT_EQ(values.size(), 5u);
  EXPECT_EQ(values[0], 0);
  // By 220 ms three chunks, 3 MB, are in: 3e6 * 8 / 0.22 s is about 109 Mbit/s.
  EXPECT_DOUBLE_EQ(values[1], 3e6 * 8 / 0.22 / 1e6);
  EXPECT_DOUBLE_EQ(values[2], 5e6 * 8 / 0.44 / 1e6);
  EXPECT_DOUBLE_EQ(values[3], 6e6 * 8 / 0.7 / 1e6);
  EXPECT_DOUBLE_EQ(values[4], 6e6 * 8 / 0.7 / 1e6);  // the final figure
  EXPECT_EQ(result.downloadMbps(), 69);              // 68.57...

  const Seen& d = the("download");
  // 25165824 bytes is 24 MiB.
  EXPECT_EQ(d.request.url, QUrl("https://speed.test/__down?bytes=25165824"));
  EXPECT_THAT(d.request.headers,
              ElementsAre(std::pair<QByteArray, QByteArray>("cache-control", "no-store"),
                          std::pair<QByteArray, QByteArray>("pragma", "no-cache")));
}

TEST_F(StepsTest, UploadWritesOneBufferFlushesEvery256KiBAndReportsEvery220Ms) {
  // Each flush takes 55 ms, the answer 100 ms more.
  upload.flushTakes = 55ms;
  upload.headAfter = 100ms;
  auto speedTest = runner();
  const SpeedTestResult result = drive(speedTest.run(cancellation, recorder()));

  const Seen& u = the("upload");
  EXPECT_EQ(u.request.method, "POST");
  EXPECT_EQ(u.request.url, QUrl("https://speed.test/__up"));
  // 6291456 bytes, 6 MiB, is 96 writes of 65536 bytes.
  EXPECT_EQ(u.request.bodyLength, 6'291'456);
  EXPECT_EQ(platform::headerValue(u.request.headers, "content-type"), "application/octet-stream");
  EXPECT_EQ(u.writes, 96);
  EXPECT_EQ(u.written, 6'291'456);
  EXPECT_EQ(u.buffers.size(), 1u);  // the same 64 KiB written again and again
  EXPECT_TRUE(u.firstWriteIsPattern);
  std::vector<qint64> flushes;
  // A flush follows every four writes, 262144 bytes apart, 24 in all, the last at the full body.
  for (qint64 k = 1; k <= 24; ++k) flushes.push_back(k * 262'144);
  EXPECT_THAT(u.flushedAt, ElementsAreArray(flushes));
  EXPECT_TRUE(u.headAskedWhenComplete);

  // The stopwatch starts before the first write and includes the wait for the answer.
  const ms start = the("upload").openedAt;
  std::vector<ms> at;
  for (const auto& r : of(SpeedTestPhase::upload)) at.push_back(r.at - start);
  // Four flushes take 220 ms, so a report follows every fourth flush up to 1320 ms; the answer's
  // 100 ms brings the final report to 1420 ms.
  EXPECT_THAT(at, ElementsAre(0ms, 220ms, 440ms, 660ms, 880ms, 1100ms, 1320ms, 1420ms));
  const auto uploads = of(SpeedTestPhase::upload);
  EXPECT_DOUBLE_EQ(uploads[1].value, 1'048'576 * 8 / 0.22 / 1e6);
  EXPECT_DOUBLE_EQ(uploads.back().value, 6'291'456 * 8 / 1.42 / 1e6);
  // 6291456 * 8 / 1.42 s is 35.44 Mbit/s, rounded to 35.
  EXPECT_EQ(result.uploadMbps(), 35);  // 35.44...
}

TEST_F(StepsTest, UploadProgressIsCheckedAfterEveryWriteNotOnlyAfterFlushes) {
  // Each write takes 75 ms of the stopwatch, flushes none: 220 ms have passed after the third.
  upload.writeTakes = 75ms;
  auto speedTest = runner();
  drive(speedTest.run(cancellation, recorder()));
  const auto uploads = of(SpeedTestPhase::upload);
  ASSERT_GE(uploads.size(), 3u);
  const ms start = uploads[0].at;
  // Three writes take 225 ms and the next three bring 450 ms; 3 * 65536 bytes over 0.225 s is
  // about 6.99 Mbit/s.
  EXPECT_EQ(uploads[1].at - start, 225ms);
  EXPECT_DOUBLE_EQ(uploads[1].value, 3 * 65'536 * 8 / 0.225 / 1e6);
  EXPECT_EQ(uploads[2].at - start, 450ms);
}

TEST_F(StepsTest, StatusesFrom200To399AreAnswers) {
  struct Case {
    const char* name;
    int download;
    int upload;
    const char* error;  // nullptr: the run succeeds
  };
  const Case kCases[] = {
      {"399 download and 300 upload", 399, 300, nullptr},
      {"199 download", 199, 200, "Download failed: HTTP 199"},
      {"400 download", 400, 200, "Download failed: HTTP 400"},
      {"400 upload", 200, 400, "Upload failed: HTTP 400"},
      {"199 upload", 200, 199, "Upload failed: HTTP 199"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Only the probe index is reset; each case sets both statuses it needs.
    probeCount = 0;
    download.status = c.download;
    upload.status = c.upload;
    auto speedTest = runner();
    // No progress callback is passed, so the run must work without one.
    const auto error = driveError(speedTest.run(cancellation, {}));
    // A successful run gives no error, so the expected text is empty.
    EXPECT_EQ(transportErrorText(error), c.error ? c.error : "");
  }
}

TEST_F(StepsTest, CancellingWhileAWaitIsPending) {
  struct Case {
    const char* name;
    std::function<void(Exchange& download, Exchange& upload)> script;
    ms cancelAt;
    bool asCancellation;  // SpeedTestCancelledException rather than the closed client's error
    size_t requests;
    ms failedAt;
  };
  // Probes take 10 ms, so the download opens at 5 * 10 + 4 * 120 = 530 ms.
  const Case kCases[] = {
      {"in the pause between two probes: noticed before the next one opens",
       {},
       60ms,
       true,
       1,
       130ms},
      {"while the download head is awaited: fails at once",
       [](Exchange& d, Exchange&) { d.headAfter = 10s; }, 1000ms, false, 6, 1000ms},
      {"while an upload flush is awaited: fails at once",
       [](Exchange&, Exchange& u) { u.flushTakes = 10s; }, 1000ms, false, 7, 1000ms},
  };
  // Case one cancels at 60 ms, inside the pause from the first probe's head at 10 ms to 130 ms;
  // the run notices only when the pause ends, so it fails at 130 ms with one request. The other
  // two cancel at 1000 ms during a 10 s wait on the line, which the closed client ends at once
  // with its transport error.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    probeCount = 0;
    closes = 0;
    // An instant head and one 1000-byte chunk, so the download ends at 530 ms and the upload opens
    // then.
    download = Exchange{200, 0ms, 0ms, {{0ms, 1000}}, 0ms};
    upload = Exchange{};
    if (c.script) c.script(download, upload);
    auto stop = std::make_shared<SpeedTestCancellation>();
    const ms start = time.elapsed();
    // The cancel fires on virtual time, at start plus cancelAt.
    time.singleShot(c.cancelAt, [stop] { stop->cancel(); });
    auto speedTest = runner();
    const auto error = driveError(speedTest.run(stop, {}));
    // Time stops at the moment the run ended: nothing else was waiting.
    const ms failedAt = time.elapsed();
    ASSERT_TRUE(error);
    if (c.asCancellation) {
      EXPECT_THROW(std::rethrow_exception(error), SpeedTestCancelledException);
    } else {
      EXPECT_THROW(std::rethrow_exception(error), HttpTransportError);
    }
    EXPECT_EQ(failedAt - start, c.failedAt);
    EXPECT_EQ(seen.size(), c.requests);
    EXPECT_GE(closes, 1);
    // Four writes reach the first 262144-byte flush, whose 10 s wait is where the cancel lands.
    if (c.requests == 7) {
      EXPECT_EQ(the("upload").writes, 4);  // nothing written after the wait
    }
  }
}

}  // namespace
