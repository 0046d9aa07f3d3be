// The speed test's arithmetic and small values: median, jitter, throughput, rounding, the
// endpoint's addresses and the phase texts.
#include "app/speed_test/speed_test_figures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/speed_test/speed_test_endpoint.h"
#include "app/speed_test/speed_test_phase.h"

using namespace std::chrono_literals;

namespace {

// One row of the table below: the latency samples in measured order, the exact median and jitter
// expected, and the whole numbers those two must round to for display.
struct SamplesCase {
  const char* name;
  std::vector<std::int64_t> samples;
  double median;
  double jitter;
  std::int64_t reportedPing;
  std::int64_t reportedJitter;
};

TEST(SpeedTestFiguresTest, MedianAndJitterOfLatencySamples) {
  // The cases bear out jitter as the mean absolute step between neighbours in measured order. For
  // {20, 40, 30, 30, 50} the steps are 20, 10, 0 and 20, so 50 / 4 = 12.5, shown as 13. For {9, 1,
  // 5, 3} the steps are 8, 4 and 2, giving 14/3, shown as 5. The sorted middle pair 3 and 5 gives
  // that row's median of 4. One sample and no samples both give a jitter of 0.
  const SamplesCase kCases[] = {
      {"one sample has no jitter", {23}, 23, 0, 23, 0},
      {"two samples: mean and difference", {14, 17}, 15.5, 3, 16, 3},
      {"odd count takes the middle, jitter in measured order",
       {20, 40, 30, 30, 50},
       30,
       12.5,
       30,
       13},
      {"even count averages the middle two", {9, 1, 5, 3}, 4, 14.0 / 3, 4, 5},
      {"floor of 1 ms samples", {1, 1, 1, 1, 1}, 1, 0, 1, 0},
      {"no samples", {}, 0, 0, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(latencyMedian(c.samples), c.median);
    EXPECT_DOUBLE_EQ(latencyJitter(c.samples), c.jitter);
    // Rounding is checked on the computed figures, not on the table's own values, so a computed
    // median of 15.5 must display as 16.
    EXPECT_EQ(roundToWhole(latencyMedian(c.samples)), c.reportedPing);
    EXPECT_EQ(roundToWhole(latencyJitter(c.samples)), c.reportedJitter);
  }
}

TEST(SpeedTestFiguresTest, RoundingTakesHalvesAwayFromZero) {
  // Halves go away from zero on both sides: 12.5 becomes 13 and -2.5 becomes -3, which rules out
  // rounding halves to even.
  const std::pair<double, std::int64_t> kCases[] = {
      {15.5, 16}, {12.5, 13}, {100.66, 101}, {100.49, 100}, {-2.5, -3}, {0.49, 0}, {0, 0},
  };
  for (const auto& [value, expected] : kCases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(roundToWhole(value), expected);
  }
}

TEST(SpeedTestFiguresTest, ThroughputInMegabitsPerSecond) {
  struct Case {
    const char* name;
    std::int64_t bytes;
    std::chrono::microseconds elapsed;
    double mbps;
  };
  // Megabits are decimal and each byte is eight bits: 25,165,824 × 8 = 201,326,592 bits over 2 s
  // is 100,663,296 bit/s, or 100.663296 Mbps. An elapsed time of zero or below yields 0 rather
  // than a division by zero or a negative rate.
  const Case kCases[] = {
      {"24 MiB in 2 s", 25'165'824, 2s, 100.663296},
      {"6 MiB in half a second", 6'291'456, 500ms, 100.663296},
      {"a megabyte in a second is 8 Mbps", 1'000'000, 1s, 8},
      {"microseconds count", 1'000, 1000us, 8},
      {"no time passed", 1'000, 0us, 0},
      {"negative time", 1'000, -5us, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(throughputMbps(c.bytes, c.elapsed), c.mbps);
  }
  // The same 100.663296 Mbps must round up to 101 for display.
  EXPECT_EQ(roundToWhole(throughputMbps(25'165'824, 2s)), 101);
}

TEST(SpeedTestEndpointTest, AddressesOnABaseAndTheBuiltInService) {
  // Only the scheme, host and port of the base are kept; its path /ignored appears in none of the
  // addresses below.
  const auto local =
      SpeedTestEndpoint::withBase(QStringLiteral("Local"), QUrl("http://127.0.0.1:8080/ignored"));
  EXPECT_EQ(local.name(), "Local");
  // The latency probe is the download address asking for zero bytes.
  EXPECT_EQ(local.latencyUri(), QUrl("http://127.0.0.1:8080/__down?bytes=0"));
  EXPECT_EQ(local.downloadUri(), QUrl("http://127.0.0.1:8080/__down"));
  EXPECT_EQ(local.uploadUri(), QUrl("http://127.0.0.1:8080/__up"));
  EXPECT_EQ(local.downloadUriForBytes(25'165'824),
            QUrl("http://127.0.0.1:8080/__down?bytes=25165824"));

  // Any query of the download address gives way to the single byte count.
  const SpeedTestEndpoint withQuery(QStringLiteral("Q"), QUrl("https://h.example/x"),
                                    QUrl("https://h.example/__down?bytes=7&tag=a"),
                                    QUrl("https://h.example/__up"));
  // The whole query, bytes=7 and tag=a alike, is replaced, leaving only bytes=0.
  EXPECT_EQ(withQuery.downloadUriForBytes(0), QUrl("https://h.example/__down?bytes=0"));

  // Only the shape of the built-in addresses is pinned here, not the host itself.
  const auto& builtIn = SpeedTestEndpoint::cloudflare();
  EXPECT_EQ(builtIn.name(), "Cloudflare Edge");
  EXPECT_EQ(builtIn.latencyUri().scheme(), "https");
  EXPECT_FALSE(builtIn.latencyUri().host().isEmpty());
  EXPECT_EQ(builtIn.latencyUri().path(), "/__down");
  EXPECT_EQ(builtIn.latencyUri().query(), "bytes=0");
  EXPECT_EQ(builtIn.uploadUri().path(), "/__up");
}

TEST(SpeedTestEndpointTest, HostSettingBecomesABase) {
  // A bare host or host:port gets https, surrounding blanks are trimmed and an explicit https is
  // kept. In these cases http survives only for the loopback names, whatever their letter case.
  const std::pair<const char*, const char*> kCases[] = {
      {"speed.cloudflare.com", "https://speed.cloudflare.com"},
      {" speed.example:8443 ", "https://speed.example:8443"},
      {"https://speed.example", "https://speed.example"},
      {"http://127.0.0.1:8790", "http://127.0.0.1:8790"},
      {"http://LOCALHOST:8790", "http://LOCALHOST:8790"},
      // Plain http leaves this machine only as https.
      {"http://speed.example:8790", "https://speed.example:8790"},
  };
  for (const auto& [setting, base] : kCases) {
    SCOPED_TRACE(setting);
    EXPECT_EQ(SpeedTestEndpoint::baseForHost(QString::fromLatin1(setting)), QUrl(base));
  }
}

TEST(SpeedTestPhaseTest, NamesAndStatusTexts) {
  // Each row gives the phase, its stable name, the status text shown to the user, and whether the
  // phase counts as running; only ping, download and upload do.
  const std::tuple<SpeedTestPhase, const char*, QString, bool> kCases[] = {
      {SpeedTestPhase::idle, "idle", QStringLiteral("Ready to test"), false},
      {SpeedTestPhase::ping, "ping", QStringLiteral("Measuring latency\u2026"), true},
      {SpeedTestPhase::download, "download", QStringLiteral("Testing download\u2026"), true},
      {SpeedTestPhase::upload, "upload", QStringLiteral("Testing upload\u2026"), true},
      {SpeedTestPhase::done, "done", QStringLiteral("Test complete"), false},
      {SpeedTestPhase::failed, "failed", QStringLiteral("Test failed"), false},
      {SpeedTestPhase::cancelled, "cancelled", QStringLiteral("Test stopped"), false},
  };
  for (const auto& [phase, text, statusText, running] : kCases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(name(phase), text);
    EXPECT_EQ(label(phase), statusText);
    // toString prefixes the plain name with the enum's type name and a dot.
    EXPECT_EQ(toString(phase), QStringLiteral("SpeedTestPhase.") + text);
    EXPECT_EQ(speedTestPhaseFromName(text), phase);
    EXPECT_EQ(isRunning(phase), running);
  }
  // Name lookup is case-sensitive: Ping with a capital does not match ping.
  EXPECT_EQ(speedTestPhaseFromName("Ping"), std::nullopt);
}

}  // namespace
