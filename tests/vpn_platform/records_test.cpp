// Reading the bridge's records from engine maps: defaults, lenient fields and type errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTimeZone>

#include "common/errors.h"
#include "common/json.h"
#include "vpn_platform/network_path_snapshot.h"
#include "vpn_platform/platform_capabilities.h"
#include "vpn_platform/vpn_log_entry.h"
#include "vpn_platform/wire_guard_key_pair.h"

namespace {

// Reads PlatformCapabilities, WireGuardKeyPair, VpnLogEntry and VpnNetworkPathSnapshot from engine
// maps, pinning which fields default when absent or null, which are read leniently and which raise
// TypeError or RangeError. parse wraps Json::parse so the case tables can list maps as raw
// strings. Log entries are read against the fixed arrival time kArrival, which every timestamp
// case without a usable value falls back to.
Json parse(const char* text) { return Json::parse(text); }

// Given in UTC while entries must report local time, so the tests can see that the arrival time is
// converted too.
const QDateTime kArrival = QDateTime::fromMSecsSinceEpoch(1'767'225'600'000, QTimeZone::utc());

TEST(PlatformCapabilitiesTest, FlagsDefaultToFalseAndMustBeBools) {
  EXPECT_EQ(PlatformCapabilities::fromMap(Json::object()), PlatformCapabilities::none());
  // Null reads as false just like an absent flag, and unknown keys are ignored.
  const auto caps = PlatformCapabilities::fromMap(
      parse(R"({"supportsLifecycle": true, "supportsTrafficStats": null, "other": 1})"));
  EXPECT_TRUE(caps.supportsLifecycle());
  EXPECT_FALSE(caps.supportsTrafficStats());
  EXPECT_FALSE(caps.supportsSplitTunnel());

  // A present flag of any non-bool type, or a list instead of a map, throws TypeError.
  for (const char* bad : {R"({"supportsLifecycle": "true"})", R"({"supportsTrafficStats": 1})",
                          R"({"supportsSplitTunnel": {}})", R"([true])"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(PlatformCapabilities::fromMap(parse(bad)), TypeError);
  }
}

TEST(WireGuardKeyPairTest, KeysDefaultToEmptyAndMustBeTexts) {
  EXPECT_EQ(WireGuardKeyPair::fromMap(parse(R"({"privateKey": null})")),
            WireGuardKeyPair(QString(), QString()));
  EXPECT_EQ(WireGuardKeyPair::fromMap(parse(R"({"privateKey": "a", "publicKey": "b"})")),
            WireGuardKeyPair(QStringLiteral("a"), QStringLiteral("b")));
  // A non-text key raises TypeError whose message must not echo the offending value, so key
  // material cannot leak through error text.
  try {
    WireGuardKeyPair::fromMap(parse(R"({"privateKey": ["secret-bytes"], "publicKey": "b"})"));
    FAIL() << "no type error";
  } catch (const TypeError& e) {
    EXPECT_THAT(e.what(), ::testing::Not(::testing::HasSubstr("secret-bytes")));
  }
}

TEST(VpnLogEntryTest, TimestampIsReadLenientlyIntoLocalTime) {
  struct Case {
    const char* name;
    const char* map;
    std::optional<std::int64_t> expectedMillis;  // nothing: the arrival time
  };
  // Integers are taken as given and reals are truncated toward zero; a text counts only if, once
  // trimmed, it is a whole integer literal, hex included. A text with a fraction, a word, a bool
  // or a list falls back to the arrival time instead of raising, and both bounds of
  // 8640000000000000 are still accepted.
  const Case cases[] = {
      {"absent", R"({})", std::nullopt},
      {"null", R"({"timestamp": null})", std::nullopt},
      {"integer", R"({"timestamp": 1700000000123})", 1'700'000'000'123},
      {"negative integer", R"({"timestamp": -5})", -5},
      {"real truncated", R"({"timestamp": 1700000000123.9})", 1'700'000'000'123},
      {"negative real toward zero", R"({"timestamp": -1.9})", -1},
      {"text of digits", R"({"timestamp": "1700000000123"})", 1'700'000'000'123},
      {"text hex with spaces", R"({"timestamp": " 0x10 "})", 16},
      {"text with fraction", R"({"timestamp": "17.5"})", std::nullopt},
      {"word", R"({"timestamp": "now"})", std::nullopt},
      {"bool", R"({"timestamp": true})", std::nullopt},
      {"list", R"({"timestamp": [1]})", std::nullopt},
      {"largest moment", R"({"timestamp": 8640000000000000})", 8'640'000'000'000'000},
      {"earliest moment", R"({"timestamp": -8640000000000000})", -8'640'000'000'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entry = VpnLogEntry::fromMap(parse(c.map), kArrival);
    // Every case, including the arrival-time fallback, comes out in local time.
    EXPECT_EQ(entry.timestamp().timeSpec(), Qt::LocalTime);
    EXPECT_EQ(entry.timestamp().toMSecsSinceEpoch(),
              c.expectedMillis.value_or(kArrival.toMSecsSinceEpoch()));
  }
}

TEST(VpnLogEntryTest, TimestampOutsideTheDateRangeIsARangeError) {
  // One past either bound, a real beyond it, a digit text beyond it and the largest unsigned
  // 64-bit value all raise RangeError.
  for (const char* map :
       {R"({"timestamp": 8640000000000001})", R"({"timestamp": -8640000000000001})",
        R"({"timestamp": 9e15})", R"({"timestamp": "8640000000000001"})",
        R"({"timestamp": 18446744073709551615})"}) {
    SCOPED_TRACE(map);
    EXPECT_THROW(VpnLogEntry::fromMap(parse(map), kArrival), RangeError);
  }
  // A text beyond 64 bits is no integer literal at all: it reads as absent.
  EXPECT_EQ(
      VpnLogEntry::fromMap(parse(R"({"timestamp": "99999999999999999999"})"), kArrival).timestamp(),
      kArrival);
}

TEST(VpnLogEntryTest, LevelAndMessageDefaultAndMustBeTexts) {
  // A null level reads as the default info, and an absent message as an empty text.
  const auto entry = VpnLogEntry::fromMap(parse(R"({"level": null})"), kArrival);
  EXPECT_EQ(entry.level(), "info");
  EXPECT_EQ(entry.message(), "");
  const auto given = VpnLogEntry::fromMap(parse(R"({"level": "warn", "message": "m"})"), kArrival);
  EXPECT_EQ(given.level(), "warn");
  EXPECT_EQ(given.message(), "m");
  // A non-text level or message, or a top-level text instead of a map, throws TypeError.
  for (const char* bad : {R"({"level": 3})", R"({"message": false})", R"("text")"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(VpnLogEntry::fromMap(parse(bad), kArrival), TypeError);
  }
}

TEST(VpnNetworkPathStatusTest, ValuesMatchByExactName) {
  struct Case {
    const char* name;
    Json value;
    VpnNetworkPathStatus expected;
  };
  // Matching is by exact, case-sensitive name on a JSON string; anything else, even a list holding
  // a valid name, reads as unknown rather than raising.
  const Case cases[] = {
      {"satisfied", "satisfied", VpnNetworkPathStatus::satisfied},
      {"requires connection", "requiresConnection", VpnNetworkPathStatus::requiresConnection},
      {"unsatisfied", "unsatisfied", VpnNetworkPathStatus::unsatisfied},
      {"other case", "Satisfied", VpnNetworkPathStatus::unknown},
      {"null", nullptr, VpnNetworkPathStatus::unknown},
      {"number", 0, VpnNetworkPathStatus::unknown},
      {"list of the name", Json::array({"satisfied"}), VpnNetworkPathStatus::unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vpnNetworkPathStatusFromValue(c.value), c.expected);
  }
  // toString prefixes the type name, unlike the bare name read from a map.
  EXPECT_EQ(toString(VpnNetworkPathStatus::requiresConnection),
            "VpnNetworkPathStatus.requiresConnection");
}

TEST(VpnNetworkPathSnapshotTest, ReadsLenientlyAndNeverRaisesForAMap) {
  struct Case {
    const char* name;
    const char* map;
    VpnNetworkPathSnapshot expected;
  };
  using S = VpnNetworkPathStatus;
  // No case raises: status falls back to unknown, each flag is true only for a JSON true, and
  // interfaceType falls back to unknown for null or absence while a number becomes its text.
  const Case cases[] = {
      {"empty", R"({})", VpnNetworkPathSnapshot(S::unknown, false, QStringLiteral("unknown"))},
      {"requires connection, truthy number",
       R"({"status": "requiresConnection", "isReachable": 1})",
       VpnNetworkPathSnapshot(S::requiresConnection, false, QStringLiteral("unknown"))},
      {"all set",
       R"({"status": "satisfied", "isReachable": true, "interfaceType": "wifi",
           "isExpensive": true, "isConstrained": true, "timestampEpochMillis": 5})",
       VpnNetworkPathSnapshot(S::satisfied, true, QStringLiteral("wifi"), true, true)},
      {"flags as texts", R"({"isReachable": "true", "isExpensive": "yes", "isConstrained": 1})",
       VpnNetworkPathSnapshot(S::unknown, false, QStringLiteral("unknown"))},
      {"interface as number", R"({"interfaceType": 5})",
       VpnNetworkPathSnapshot(S::unknown, false, QStringLiteral("5"))},
      {"interface null", R"({"interfaceType": null, "status": null})",
       VpnNetworkPathSnapshot(S::unknown, false, QStringLiteral("unknown"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VpnNetworkPathSnapshot::fromMap(parse(c.map)), c.expected);
  }
}

}  // namespace
