// The small operations on the control-plane records: credential usability at its edges,
// candidate labels, the recommended server and the visitor status.
#include "app/api/control_plane/types.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTimeZone>

#include "app/api/control_plane/visitor_status.h"
#include "common/json.h"

namespace {

const QDateTime kNow(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc());

// The cases pin the edge of usability: an expiry counts only when strictly more than 300 s remain
// after `kNow`, so 300.001 s passes while exactly 300 s fails. A missing expiry never blocks use.
// A token that is empty or holds only whitespace is refused even with an hour left.
TEST(StoredCredentialTest, IsUsableNeedsATokenAndMoreThanFiveMinutesLeft) {
  struct Case {
    const char* name;
    QString token;
    std::optional<QDateTime> expiresAt;
    bool usable;
  };
  // In the zone case, `kNow` plus 301 s shifted to UTC+1 is the same instant shown as 13:05:01. It
  // must still count as 301 s ahead, so usability depends on the instant and not on the clock
  // fields.
  const Case cases[] = {
      {"no expiry", QStringLiteral("tok"), std::nullopt, true},
      {"expires in 301 s", QStringLiteral("tok"), kNow.addSecs(301), true},
      {"expires in 300.001 s", QStringLiteral("tok"), kNow.addMSecs(300'001), true},
      {"expires in exactly 300 s", QStringLiteral("tok"), kNow.addSecs(300), false},
      {"expires in 299 s", QStringLiteral("tok"), kNow.addSecs(299), false},
      {"expired", QStringLiteral("tok"), kNow.addSecs(-10), false},
      {"expiry in another zone, 301 s ahead", QStringLiteral("tok"),
       kNow.addSecs(301).toTimeZone(QTimeZone(3600)), true},
      {"empty token", QString(), std::nullopt, false},
      {"token of blanks", QStringLiteral("  \t "), kNow.addSecs(3600), false},
  };
  for (const auto& c : cases) {
    // Each loop pass is tagged with its case name so that a failure names the row that broke.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StoredCredential(c.token, c.expiresAt).isUsable(kNow), c.usable);
  }
}

// Each half of the label falls back in turn. The server half uses the name, then the slug, then
// the id, then the word "server". The protocol half does the same and ends with "protocol". Blank
// texts are skipped, and ids given as numbers or texts are trimmed, so " 3 " gives "3".
TEST(ConnectionFallbackCandidateTest, LabelNamesServerAndProtocol) {
  struct Case {
    const char* name;
    const char* raw;
    const char* label;
  };
  const Case cases[] = {
      {"names", R"({"server_name": "Berlin 2", "server_slug": "de-2", "protocol_name": "WireGuard",
                   "protocol_slug": "wg"})",
       "Berlin 2 / WireGuard"},
      {"slugs", R"({"server_slug": "de-2", "server_id": 4, "protocol_slug": "wg"})", "de-2 / wg"},
      {"server id and protocol slug", R"({"server_id": 12, "protocol_slug": "wg"})", "12 / wg"},
      {"ids as texts", R"({"server_id": "12", "protocol_id": " 3 "})", "12 / 3"},
      {"blank names fall through", R"({"server_name": " ", "server_id": 5, "protocol_name": ""})",
       "5 / protocol"},
      {"nothing", R"({})", "server / protocol"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the third constructor argument varies; the leading 1 and the empty object stay fixed
    // for every case.
    EXPECT_EQ(ConnectionFallbackCandidate(1, Json::object(), Json::parse(c.raw)).label(), c.label);
  }
}

TEST(ControlPlaneCatalogTest, RecommendedServerIdIsTheTextFormOfTheServerId) {
  struct Case {
    const char* name;
    const char* recommendation;
    std::optional<QString> expected;
  };
  // The id gives text only when it is a JSON number or string, and a real number keeps its decimal
  // form (7.0 gives "7.0"). A null, object or list id, a missing id, and a server that is not an
  // object all give no value.
  const Case cases[] = {
      {"integer id", R"({"server": {"id": 7}})", QStringLiteral("7")},
      {"text id", R"({"server": {"id": "de-7"}})", QStringLiteral("de-7")},
      {"null id", R"({"server": {"id": null}})", std::nullopt},
      {"object id", R"({"server": {"id": {"value": 7}}})", std::nullopt},
      {"list id", R"({"server": {"id": [7]}})", std::nullopt},
      {"real id", R"({"server": {"id": 7.0}})", QStringLiteral("7.0")},
      {"no id", R"({"server": {"slug": "de-7"}})", std::nullopt},
      {"server is a text", R"({"server": "de-7"})", std::nullopt},
      {"no server", R"({"region_slug": "de"})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every part of the catalog is empty except the last argument, the connection recommendation,
    // which alone drives the expected id.
    const ControlPlaneCatalog catalog({}, {}, Json::object(), QStringLiteral("x"), Json::object(),
                                      {}, false, Json::parse(c.recommendation));
    EXPECT_EQ(catalog.recommendedServerId(), c.expected);
  }
}

TEST(ControlPlaneCatalogTest, EmptyCatalogSaysAccessUnavailable) {
  const auto catalog = ControlPlaneCatalog::empty();
  EXPECT_TRUE(catalog.profiles().empty());
  EXPECT_TRUE(catalog.protocols().empty());
  EXPECT_TRUE(catalog.dnsProfiles().empty());
  EXPECT_EQ(catalog.data(), Json::object());
  EXPECT_EQ(catalog.securityPolicy(), Json::object());
  EXPECT_EQ(catalog.connectionRecommendation(), Json::object());
  // The empty catalog carries a fixed account label, is never stale, and yields no recommended
  // server.
  EXPECT_EQ(catalog.accountLabel(), "Access unavailable");
  EXPECT_FALSE(catalog.isStale());
  EXPECT_EQ(catalog.recommendedServerId(), std::nullopt);
}

TEST(ControlPlaneProtocolTest, WithoutAccessItSharesTheEmptyRecord) {
  const ControlPlaneProtocol protocol(VpnProtocol::wireGuard, QStringLiteral("WireGuard"), nullptr,
                                      3, QStringLiteral("wg"), QStringLiteral("wireguard"));
  // This compares addresses, so a protocol built with a null access gets the one shared empty
  // record returned by `empty()`, not a fresh object.
  EXPECT_EQ(&protocol.access(), ControlPlaneProtocolAccess::empty().get());
  EXPECT_EQ(protocol.access().canConnect(), std::nullopt);
  EXPECT_EQ(protocol.access().raw(), Json::object());
}

TEST(ControlPlaneExceptionTest, TextFormIsTheMessage) {
  const ControlPlaneException error(QStringLiteral("Device credential is unavailable."));
  EXPECT_STREQ(error.what(), "Device credential is unavailable.");
  EXPECT_EQ(error.message(), "Device credential is unavailable.");
}

TEST(VisitorNetworkStatusTest, FromJsonTrustsOnlyTheBooleanTrue) {
  struct Case {
    const char* name;
    const char* json;
    bool behind;
    std::optional<QString> ip;
  };
  // Only a JSON boolean true marks the visitor as behind; the text "true" and the number 1 do not.
  // The visitor IP is trimmed, and when it is blank or missing the user IP is used. The
  // matched-source and matched-server members are ignored.
  const Case cases[] = {
      {"behind, visitor ip", R"({"is_behind_marlune": true, "visitor_ip": " 203.0.113.9 "})", true,
       QStringLiteral("203.0.113.9")},
      {"text true", R"({"is_behind_marlune": "true", "visitor_ip": "203.0.113.9"})", false,
       QStringLiteral("203.0.113.9")},
      {"number 1", R"({"is_behind_marlune": 1})", false, std::nullopt},
      {"false, user ip only", R"({"is_behind_marlune": false, "user_ip": "198.51.100.1"})", false,
       QStringLiteral("198.51.100.1")},
      {"blank visitor ip falls back", R"({"visitor_ip": "  ", "user_ip": "198.51.100.1"})", false,
       QStringLiteral("198.51.100.1")},
      {"match details have no effect",
       R"({"is_behind_marlune": true, "matched_source": "node", "matched_server": {"id": 1}})",
       true, std::nullopt},
      {"empty", R"({})", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto status = VisitorNetworkStatus::fromJson(Json::parse(c.json));
    EXPECT_EQ(status.isBehindMarlune(), c.behind);
    EXPECT_EQ(status.visitorIp(), c.ip);
  }
}

}  // namespace
