// The arithmetic of the speed test: median and jitter of latency samples, throughput, and the
// rounding every reported figure goes through.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

// The middle sample, or the mean of the two middle ones for an even count; 0 without samples.
double latencyMedian(std::vector<std::int64_t> samples);

// The mean absolute difference between successive samples in the order measured; 0 for fewer
// than two.
double latencyJitter(const std::vector<std::int64_t>& samples);

// Megabits per second: bytes x 8 / seconds / 1,000,000; 0 when no time has passed.
double throughputMbps(std::int64_t bytes, std::chrono::microseconds elapsed);

// To the nearest whole number, halves away from zero (15.5 -> 16, -15.5 -> -16).
std::int64_t roundToWhole(double value);
