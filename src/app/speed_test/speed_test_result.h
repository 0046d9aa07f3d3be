// What a finished speed test measured, each figure rounded to a whole number.
#pragma once

#include <cstdint>

// The runner builds this only after latency, download and upload all succeed, passing figures
// already rounded with roundToWhole. Equality compares all four fields.
class SpeedTestResult {
 public:
  SpeedTestResult(std::int64_t pingMs, std::int64_t jitterMs, std::int64_t downloadMbps,
                  std::int64_t uploadMbps)
      : pingMs_(pingMs),
        jitterMs_(jitterMs),
        downloadMbps_(downloadMbps),
        uploadMbps_(uploadMbps) {}

  std::int64_t pingMs() const { return pingMs_; }
  std::int64_t jitterMs() const { return jitterMs_; }
  std::int64_t downloadMbps() const { return downloadMbps_; }
  std::int64_t uploadMbps() const { return uploadMbps_; }

  bool operator==(const SpeedTestResult& other) const = default;

 private:
  std::int64_t pingMs_;
  std::int64_t jitterMs_;
  std::int64_t downloadMbps_;
  std::int64_t uploadMbps_;
};
