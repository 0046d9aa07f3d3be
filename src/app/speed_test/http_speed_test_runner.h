// Measures latency, jitter, download and upload throughput against one speed-test endpoint, on
// an HTTP client of its own per run that is force-closed when the run ends, however it ends.
#pragma once

#include <qcoro/qcorotask.h>

#include <QtGlobal>
#include <chrono>
#include <functional>
#include <memory>

#include "app/speed_test/speed_test_cancellation.h"
#include "app/speed_test/speed_test_endpoint.h"
#include "app/speed_test/speed_test_phase.h"
#include "app/speed_test/speed_test_result.h"
#include "platform/http_stream.h"

namespace platform {
class Clock;
class Timers;
}  // namespace platform

class HttpSpeedTestRunner {
 public:
  // Called with ping and the latency in ms, or download/upload and the Mbps so far.
  using ProgressCallback = std::function<void(SpeedTestPhase phase, double value)>;

  // Opening a request (connecting, TLS, sending the head) must finish within this.
  static constexpr std::chrono::milliseconds kOpenLimit{6000};
  // A response head, reading a latency or upload answer, a flush of the upload body, and the
  // gap between two download chunks each get this long.
  static constexpr std::chrono::milliseconds kResponseLimit{18000};

  static constexpr int kLatencySamples = 5;
  static constexpr std::chrono::milliseconds kLatencyGap{120};
  static constexpr qint64 kDownloadBytes = 25'165'824;  // 24 MiB
  static constexpr qint64 kUploadBytes = 6'291'456;     // 6 MiB
  static constexpr qint64 kUploadBufferBytes = 65'536;  // one buffer, written again and again
  static constexpr qint64 kUploadFlushBytes = 262'144;  // wait for the socket this often
  // At most one progress report per phase this often (plus the final figure), so the screen
  // redraws four or five times a second.
  static constexpr std::chrono::milliseconds kReportInterval{220};

  // `clock` times the measurements, `timers` the pause between latency samples; both, and the
  // runner itself, must outlive every run. `makeClient` gives each run its own HTTP client.
  HttpSpeedTestRunner(SpeedTestEndpoint endpoint, const platform::Clock& clock,
                      platform::Timers& timers, platform::HttpStreamClientFactory makeClient,
                      std::chrono::milliseconds openLimit = kOpenLimit,
                      std::chrono::milliseconds responseLimit = kResponseLimit);

  const SpeedTestEndpoint& endpoint() const { return endpoint_; }

  // One whole test. Reports (ping, 0), (ping, median), (download, 0), download progress and its
  // final figure, (upload, 0), upload progress and its final figure. Raises
  // SpeedTestCancelledException when it notices the cancellation, TimeoutError when a limit
  // passes, HttpTransportError for connection failures (also for one that the cancellation's
  // forced close caused), "No successful latency samples", "Download failed: HTTP <status>",
  // "Download returned no data" and "Upload failed: HTTP <status>".
  QCoro::Task<SpeedTestResult> run(std::shared_ptr<SpeedTestCancellation> cancellation,
                                   ProgressCallback onProgress);

 private:
  QCoro::Task<std::vector<std::int64_t>> measureLatency(
      std::shared_ptr<platform::HttpStreamClient> client,
      std::shared_ptr<SpeedTestCancellation> cancellation);
  QCoro::Task<double> measureDownload(std::shared_ptr<platform::HttpStreamClient> client,
                                      std::shared_ptr<SpeedTestCancellation> cancellation,
                                      ProgressCallback onProgress);
  QCoro::Task<double> measureUpload(std::shared_ptr<platform::HttpStreamClient> client,
                                    std::shared_ptr<SpeedTestCancellation> cancellation,
                                    ProgressCallback onProgress);

  SpeedTestEndpoint endpoint_;
  const platform::Clock& clock_;
  platform::Timers& timers_;
  platform::HttpStreamClientFactory makeClient_;
  platform::HttpStreamLimits limits_;
};
