// The value rules of the connect road as tables: failure texts, the offline test on error texts,
// the limit of one verification check, the stage mapping and the public-IP clearing rule.
#include "app/home/connect_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/json.h"

namespace {

using namespace std::chrono_literals;
using S = ConnectionStateType;
using Stage = VpnConnectionStage;

// The native attempt's failure text is the snapshot's last error with the outer spaces trimmed, so
// "  Gone. " becomes "Gone.".
TEST(ConnectRulesTest, FailureTextsOfTheNativeAttempt) {
  EXPECT_EQ(home::nativeDisconnectedConnectFailure(VpnConnectionSnapshot(
                Stage::disconnected, std::nullopt, QStringLiteral("  Gone. "))),
            "Gone.");
  // An error that is absent and one of a single space both give the fixed stopped-before-connected
  // sentence, so a blank error counts as none.
  for (const auto& error :
       {std::optional<QString>(), std::optional<QString>(QStringLiteral(" "))}) {
    EXPECT_EQ(home::nativeDisconnectedConnectFailure(
                  VpnConnectionSnapshot(Stage::disconnected, std::nullopt, error)),
              "Native VPN tunnel stopped before reporting connected.");
  }
  // A disconnected snapshot passes its last error through as the interruption reason, while a
  // reconnecting one with no error gets the bringing-it-back sentence.
  EXPECT_EQ(home::interruptedTunnelReason(VpnConnectionSnapshot(
                Stage::disconnected, std::nullopt, QStringLiteral("The node went away."))),
            "The node went away.");
  EXPECT_EQ(home::interruptedTunnelReason(VpnConnectionSnapshot(Stage::reconnecting)),
            "The MarluneVPN tunnel stopped. MarluneVPN is bringing it back.");

  struct TextCase {
    const char* name;
    std::exception_ptr error;
    QString text;
  };
  // A platform error shows its message, or its code ("busy") when the message is empty. An
  // unsupported error shows its message, or the bridge-unavailable sentence. Any other error shows
  // its own text.
  const TextCase kCases[] = {
      {"platform error with a message",
       std::make_exception_ptr(PlatformError(QStringLiteral("busy"), QStringLiteral("Busy."))),
       "Busy."},
      {"platform error without one", std::make_exception_ptr(PlatformError("busy", QString())),
       "busy"},
      {"unsupported with a message",
       std::make_exception_ptr(UnsupportedError(QStringLiteral("Not here."))), "Not here."},
      {"unsupported without one", std::make_exception_ptr(UnsupportedError(QString())),
       "Native VPN bridge is unavailable."},
      {"anything else", std::make_exception_ptr(StateError(QStringLiteral("Odd."))), "Odd."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(home::connectFailureText(c.error), c.text);
  }
}

// Each phrase is upper-cased and put behind "Error: ", so the check has to match in any case and
// anywhere in the text.
TEST(ConnectRulesTest, TransportPhrasesMeanNoNetworkInAnyCase) {
  const char* kPhrases[] = {
      "network is unreachable",
      "no route to host",
      "not connected to internet",
      "host is down",
      "failed host lookup",
      "nodename nor servname",
      "connection refused",
      "connection reset",
      "connection timed out",
      "timed out",
      "socketexception",
      "handshakeexception",
      "network_eof_error",
      "keepalive_timeout",
      "dns",
      "resolve",
  };
  for (const char* phrase : kPhrases) {
    SCOPED_TRACE(phrase);
    EXPECT_TRUE(home::looksLikeNetworkTransportError(QStringLiteral("Error: ") +
                                                     QString::fromLatin1(phrase).toUpper()));
  }
  // "DNS" inside a longer sentence counts, but "Handshake refused." matches no phrase on the list.
  // The text of a TimeoutError on the snapshot read must not be taken for a lost network either.
  EXPECT_TRUE(home::looksLikeNetworkTransportError("Failed DNS lookup: a.test"));
  EXPECT_FALSE(home::looksLikeNetworkTransportError("Handshake refused."));
  EXPECT_FALSE(home::looksLikeNetworkTransportError(
      TimeoutError(3s, QStringLiteral("the connection snapshot")).what()));
}

// A request of at least 5 s gets 2 s more (30 s gives 32 s, 5 s gives 7 s). Anything shorter gets
// exactly 5 s without the extra 2 s, so 4999 ms and 3 s both give 5 s.
TEST(ConnectRulesTest, OneCheckMayTakeTheWorstCaseRequestPlusTwoSecondsAndAtLeastFive) {
  EXPECT_EQ(home::connectionVerificationAttemptTimeout(30s), 32s);
  EXPECT_EQ(home::connectionVerificationAttemptTimeout(5s), 7s);
  EXPECT_EQ(home::connectionVerificationAttemptTimeout(4999ms), 5s);
  EXPECT_EQ(home::connectionVerificationAttemptTimeout(3s), 5s);
}

// When the backend reports the address it saw, the line adds that address and the address from
// before connecting. With no baseline the earlier one reads "unknown". When the backend saw none,
// the line ends after the reason even if a baseline is known.
TEST(ConnectRulesTest, VerificationFailureLineNamesBothAddressesWhenTheBackendSawOne) {
  const home::ConnectionVerificationResult seen(false, QStringLiteral("Still the same."),
                                                QStringLiteral("203.0.113.5"));
  EXPECT_EQ(home::verificationFailureLine(2, 5, seen, QStringLiteral("203.0.113.5")),
            "VPN verification attempt 2/5 failed: Still the same. Backend saw 203.0.113.5; "
            "before connecting this device was 203.0.113.5.");
  EXPECT_EQ(home::verificationFailureLine(5, 5, seen, std::nullopt),
            "VPN verification attempt 5/5 failed: Still the same. Backend saw 203.0.113.5; "
            "before connecting this device was unknown.");
  const home::ConnectionVerificationResult unseen(false, QStringLiteral("No answer."),
                                                  std::nullopt);
  EXPECT_EQ(home::verificationFailureLine(1, 5, unseen, QStringLiteral("203.0.113.5")),
            "VPN verification attempt 1/5 failed: No answer.");
}

TEST(ConnectRulesTest, StageMapping) {
  // Each row holds the engine's stage, the current state, whether a tunnel is wanted, whether a
  // verification is pending, whether a verified connect may be shown, and the expected next state.
  struct MapCase {
    Stage stage;
    S current;
    bool wanted;
    bool pending;
    bool allowVerified;
    S next;
  };
  // A pending verification holds the state at verifying until allowVerified lets a connected stage
  // through. Disconnecting reads as connecting while the tunnel is still wanted and as
  // disconnected once it is not. Reconnecting during a pending verification maps to connecting
  // unless allowVerified is set.
  const MapCase kCases[] = {
      {Stage::preparing, S::disconnected, true, false, false, S::connecting},
      {Stage::connecting, S::verifying, true, true, false, S::verifying},
      {Stage::disconnecting, S::connected, true, false, false, S::connecting},
      {Stage::disconnecting, S::verifying, true, true, false, S::verifying},
      {Stage::disconnecting, S::connected, false, false, false, S::disconnected},
      {Stage::connected, S::connecting, true, true, false, S::verifying},
      {Stage::connected, S::verifying, true, true, true, S::connected},
      {Stage::connected, S::disconnected, true, false, false, S::connected},
      {Stage::reconnecting, S::verifying, true, true, false, S::connecting},
      {Stage::reconnecting, S::verifying, true, true, true, S::reconnecting},
      {Stage::reconnecting, S::connected, true, false, false, S::reconnecting},
      {Stage::error, S::connected, true, false, false, S::error},
      {Stage::disconnected, S::connected, true, false, false, S::disconnected},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << name(c.stage).toStdString() << " from "
                                      << name(c.current).toStdString() << " wanted=" << c.wanted
                                      << " pending=" << c.pending << " allow=" << c.allowVerified);
    EXPECT_EQ(home::nextConnectionState(c.stage, c.current, c.wanted, c.pending, c.allowVerified),
              c.next);
  }
}

TEST(ConnectRulesTest, SnapshotsClearThePublicIpLeavingATunnelOrEnteringOneOrAnError) {
  struct ClearCase {
    S prev;
    S next;
    bool clears;
  };
  // The IP is cleared on the way from disconnected into connecting or error, from reconnecting to
  // disconnected, and from verifying to connected. It is kept when the state does not change, and
  // on moves from error to disconnected or into reconnecting.
  const ClearCase kCases[] = {
      {S::connected, S::connected, false},      {S::disconnected, S::error, true},
      {S::error, S::disconnected, false},       {S::disconnected, S::reconnecting, false},
      {S::error, S::reconnecting, false},       {S::disconnected, S::connecting, true},
      {S::reconnecting, S::disconnected, true}, {S::verifying, S::connected, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message()
                 << name(c.prev).toStdString() << " -> " << name(c.next).toStdString());
    EXPECT_EQ(home::snapshotClearsPublicIp(c.prev, c.next), c.clears);
  }
}

TEST(ConnectRulesTest, SessionClock) {
  const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
  // Elapsed seconds round down, so 59 999 ms gives 59, and a time before the start gives 0 rather
  // than a negative count.
  EXPECT_EQ(home::elapsedSecondsSince(start, start.addMSecs(59'999)), 59);
  EXPECT_EQ(home::elapsedSecondsSince(start, start.addSecs(-5)), 0);
  EXPECT_EQ(home::connectedAtFromSnapshot(VpnConnectionSnapshot(Stage::connected, std::nullopt,
                                                                std::nullopt, 1'700'000'000'000)),
            start);
  // A connected-at value that is missing or zero gives no start time, so the session clock does
  // not count from the epoch.
  for (const auto millis : {std::optional<std::int64_t>(), std::optional<std::int64_t>(0)}) {
    EXPECT_EQ(home::connectedAtFromSnapshot(
                  VpnConnectionSnapshot(Stage::connected, std::nullopt, std::nullopt, millis)),
              std::nullopt);
  }
}

}  // namespace
