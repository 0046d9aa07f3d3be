// The speed-test run: five latency probes, one streamed download and one streamed upload, with
// cancellation checks between every step.
//
// No co_await below has a lambda or a braced temporary among its arguments: g++ 12 destroys
// such temporaries twice.
#include "app/speed_test/http_speed_test_runner.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "app/speed_test/speed_test_figures.h"
#include "platform/clock.h"

namespace {

using platform::HttpStream;
using platform::HttpStreamClient;
using platform::HttpStreamRequest;
using platform::HttpTransportError;

// Statuses 200 to 399 count as an answer, so a redirect such as 304 is timed like a 200, while 404
// or 500 is not.
bool isAnswer(int status) { return status >= 200 && status <= 399; }

// Every probe and download must reach the service, not a cache on the way.
HttpStreamRequest noCacheGet(const QUrl& url) {
  HttpStreamRequest request;
  request.url = url;
  request.headers = {{"cache-control", "no-store"}, {"pragma", "no-cache"}};
  return request;
}

// An empty callback is allowed; reports are then dropped.
void report(const HttpSpeedTestRunner::ProgressCallback& onProgress, SpeedTestPhase phase,
            double value) {
  if (onProgress) onProgress(phase, value);
}

}  // namespace

// The response limit fills both of the last two slots of the limits that every client made for a
// run receives.
HttpSpeedTestRunner::HttpSpeedTestRunner(SpeedTestEndpoint endpoint, const platform::Clock& clock,
                                         platform::Timers& timers,
                                         platform::HttpStreamClientFactory makeClient,
                                         std::chrono::milliseconds openLimit,
                                         std::chrono::milliseconds responseLimit)
    : endpoint_(std::move(endpoint)),
      clock_(clock),
      timers_(timers),
      makeClient_(std::move(makeClient)),
      limits_{openLimit, responseLimit, responseLimit} {}

QCoro::Task<SpeedTestResult> HttpSpeedTestRunner::run(
    std::shared_ptr<SpeedTestCancellation> cancellation, ProgressCallback onProgress) {
  // Each run gets a fresh client, so closing it on cancel or at the end touches no other run.
  std::shared_ptr<HttpStreamClient> client = makeClient_(limits_);
  std::optional<SpeedTestResult> result;
  std::exception_ptr error;
  // Every failure is caught and rethrown only after the client is detached and closed, so no
  // connection outlives a failed or cancelled run. If attach throws because the run was already
  // cancelled, detach finds nothing to remove.
  try {
    cancellation->attach(client);
    cancellation->throwIfCancelled();
    report(onProgress, SpeedTestPhase::ping, 0);
    const std::vector<std::int64_t> samples = co_await measureLatency(client, cancellation);
    // Five samples 30, 32, 35, 31, 40 give median 32 and jitter (2+3+4+9)/4 = 4.5, which rounds to
    // 5.
    const std::int64_t ping = roundToWhole(latencyMedian(samples));
    const std::int64_t jitter = roundToWhole(latencyJitter(samples));
    cancellation->throwIfCancelled();
    report(onProgress, SpeedTestPhase::ping, static_cast<double>(ping));

    report(onProgress, SpeedTestPhase::download, 0);
    const double download = co_await measureDownload(client, cancellation, onProgress);
    report(onProgress, SpeedTestPhase::upload, 0);
    const double upload = co_await measureUpload(client, cancellation, onProgress);
    result.emplace(ping, jitter, roundToWhole(download), roundToWhole(upload));
  } catch (...) {
    error = std::current_exception();
  }
  // No connection outlives the run.
  cancellation->detach(client);
  client->close();
  if (error) std::rethrow_exception(error);
  // Without an error the try block reached emplace, so result is set here.
  co_return *result;
}

QCoro::Task<std::vector<std::int64_t>> HttpSpeedTestRunner::measureLatency(
    std::shared_ptr<HttpStreamClient> client, std::shared_ptr<SpeedTestCancellation> cancellation) {
  std::vector<std::int64_t> samples;
  const HttpStreamRequest request = noCacheGet(endpoint_.latencyUri());
  for (int i = 0; i < kLatencySamples; ++i) {
    // A sample spans the whole request, connection set-up included; the median damps that.
    const auto started = clock_.elapsed();
    cancellation->throwIfCancelled();
    std::unique_ptr<HttpStream> stream = co_await client->open(request);
    cancellation->throwIfCancelled();
    const auto head = co_await stream->response();
    co_await stream->readAll();
    cancellation->throwIfCancelled();
    const auto elapsed = clock_.elapsed() - started;
    // The stream is dropped before the pause, not after it.
    stream.reset();
    // Another status loses only this sample.
    if (isAnswer(head.statusCode)) samples.push_back(std::max<std::int64_t>(1, elapsed.count()));
    // There is no pause after the last sample.
    if (i + 1 < kLatencySamples) co_await timers_.sleep(kLatencyGap);
  }
  // Only five non-answer statuses in a row end the run here; any transport error or timeout has
  // already thrown.
  if (samples.empty()) throw HttpTransportError(QStringLiteral("No successful latency samples"));
  co_return samples;
}

QCoro::Task<double> HttpSpeedTestRunner::measureDownload(
    std::shared_ptr<HttpStreamClient> client, std::shared_ptr<SpeedTestCancellation> cancellation,
    ProgressCallback onProgress) {
  cancellation->throwIfCancelled();
  const HttpStreamRequest request = noCacheGet(endpoint_.downloadUriForBytes(kDownloadBytes));
  std::unique_ptr<HttpStream> stream = co_await client->open(request);
  cancellation->throwIfCancelled();
  const auto head = co_await stream->response();
  // A bad status fails the run before the clock starts.
  if (!isAnswer(head.statusCode)) {
    throw HttpTransportError(QStringLiteral("Download failed: HTTP %1").arg(head.statusCode));
  }

  // Timed from the response head, so connection set-up does not count against throughput.
  const auto started = clock_.preciseElapsed();
  auto lastReport = started;
  qint64 bytes = 0;
  while (true) {
    const std::optional<QByteArray> chunk = co_await stream->readChunk();
    // No chunk means the body has ended.
    if (!chunk) break;
    cancellation->throwIfCancelled();
    bytes += chunk->size();
    const auto now = clock_.preciseElapsed();
    // With the 220 ms interval, chunks arriving every 50 ms give a report about every fifth chunk.
    if (now - lastReport >= kReportInterval) {
      report(onProgress, SpeedTestPhase::download, throughputMbps(bytes, now - started));
      lastReport = now;
    }
  }
  stream.reset();
  const auto elapsed = clock_.preciseElapsed() - started;
  // An empty body raises an error instead of reporting 0 Mbps.
  if (bytes == 0) throw HttpTransportError(QStringLiteral("Download returned no data"));
  const double mbps = throughputMbps(bytes, elapsed);
  report(onProgress, SpeedTestPhase::download, mbps);
  co_return mbps;
}

QCoro::Task<double> HttpSpeedTestRunner::measureUpload(
    std::shared_ptr<HttpStreamClient> client, std::shared_ptr<SpeedTestCancellation> cancellation,
    ProgressCallback onProgress) {
  cancellation->throwIfCancelled();
  HttpStreamRequest request;
  request.method = "POST";
  request.url = endpoint_.uploadUri();
  request.headers = {{"Content-Type", "application/octet-stream"}};
  request.bodyLength = kUploadBytes;
  std::unique_ptr<HttpStream> stream = co_await client->open(request);

  QByteArray buffer(kUploadBufferBytes, Qt::Uninitialized);
  // The single buffer repeats the byte values 0 to 250 and is written again for each step.
  for (qint64 i = 0; i < kUploadBufferBytes; ++i) buffer[i] = static_cast<char>(i % 251);

  // Timed from before the first byte; the answer's wait counts too.
  const auto started = clock_.preciseElapsed();
  auto lastReport = started;
  qint64 written = 0;
  while (written < kUploadBytes) {
    cancellation->throwIfCancelled();
    // With 6 MiB sent in 64 KiB pieces, all 96 writes are full; a shorter tail is cut from the
    // buffer only when the sizes do not divide evenly.
    const qint64 n = std::min(kUploadBufferBytes, kUploadBytes - written);
    stream->write(n == kUploadBufferBytes ? buffer : buffer.first(n));
    written += n;
    // With 256 KiB flushes, every fourth write waits for the socket, which makes 24 flushes. The
    // final write always flushes.
    if (written % kUploadFlushBytes == 0 || written == kUploadBytes) {
      co_await stream->flush();
      cancellation->throwIfCancelled();
    }
    const auto now = clock_.preciseElapsed();
    if (now - lastReport >= kReportInterval) {
      report(onProgress, SpeedTestPhase::upload, throughputMbps(written, now - started));
      lastReport = now;
    }
  }
  // The answer is awaited only after the whole body is written, and its wait falls inside the
  // timed span.
  const auto head = co_await stream->response();
  co_await stream->readAll();
  cancellation->throwIfCancelled();
  const auto elapsed = clock_.preciseElapsed() - started;
  stream.reset();
  if (!isAnswer(head.statusCode)) {
    throw HttpTransportError(QStringLiteral("Upload failed: HTTP %1").arg(head.statusCode));
  }
  // The loop leaves written equal to kUploadBytes, so the full size is used.
  const double mbps = throughputMbps(kUploadBytes, elapsed);
  report(onProgress, SpeedTestPhase::upload, mbps);
  co_return mbps;
}
