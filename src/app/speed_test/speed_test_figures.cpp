// Median, jitter, throughput and rounding of the speed test.
#include "app/speed_test/speed_test_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// The samples are taken by value, so sorting leaves the caller's measured order intact for
// latencyJitter. For example, 10, 20, 30, 40 gives (20+30)/2 = 25.
double latencyMedian(std::vector<std::int64_t> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const size_t middle = samples.size() / 2;
  if (samples.size() % 2 == 1) return static_cast<double>(samples[middle]);
  return (static_cast<double>(samples[middle - 1]) + static_cast<double>(samples[middle])) / 2;
}

double latencyJitter(const std::vector<std::int64_t>& samples) {
  if (samples.size() < 2) return 0;
  double sum = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    sum += static_cast<double>(std::llabs(samples[i] - samples[i - 1]));
  }
  return sum / static_cast<double>(samples.size() - 1);
}

// For example, 25,165,824 bytes in 2,000,000 µs give 25,165,824 × 8 / 2 / 1,000,000 ≈ 100.66 Mbps.
double throughputMbps(std::int64_t bytes, std::chrono::microseconds elapsed) {
  if (elapsed.count() <= 0) return 0;
  const double seconds = static_cast<double>(elapsed.count()) / 1'000'000.0;
  return static_cast<double>(bytes) * 8.0 / seconds / 1'000'000.0;
}

std::int64_t roundToWhole(double value) { return std::llround(value); }
