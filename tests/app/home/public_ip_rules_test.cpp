// The address pattern of the public-IP lookup, the stale-baseline test and the echo list.
#include "app/home/public_ip_rules.h"

#include <gtest/gtest.h>

namespace {

// Shared by both tables: a body and the first address expected in it, or nullopt when none counts.
struct AddressCase {
  const char* name;
  QString body;
  std::optional<QString> expected;
};

TEST(PublicIpRulesTest, FindsTheFirstAddressInTheBody) {
  const AddressCase cases[] = {
      {"plain IPv4", "203.0.113.7", QStringLiteral("203.0.113.7")},
      {"surrounded by white space", "  \n203.0.113.7\n", QStringLiteral("203.0.113.7")},
      {"after a greeting", "Hello! Your address: 198.51.100.4 (cached)",
       QStringLiteral("198.51.100.4")},
      {"octet above 255 accepted unchanged", "999.1.2.300", QStringLiteral("999.1.2.300")},
      {"first of two", "1.2.3.4 5.6.7.8", QStringLiteral("1.2.3.4")},
      {"three groups only", "1.2.3", std::nullopt},
      {"inside a longer number run", "1.2.3.4567", std::nullopt},
      {"no address", "service unavailable", std::nullopt},
      {"empty", "", std::nullopt},
      {"full IPv6", "2001:0db8:0000:0000:0000:ff00:0042:8329",
       QStringLiteral("2001:0db8:0000:0000:0000:ff00:0042:8329")},
      {"compressed IPv6 whole", "2001:db8::1", QStringLiteral("2001:db8::1")},
      {"compressed IPv6 with four groups", "2001:db8:1234:5600::1",
       QStringLiteral("2001:db8:1234:5600::1")},
      {"IPv6 after text", "ip=2001:db8::1\n", QStringLiteral("2001:db8::1")},
      {"IPv6 before an IPv4", "2001:db8::2 then 1.2.3.4", QStringLiteral("2001:db8::2")},
      {"IPv4 before an IPv6", "1.2.3.4 then 2001:db8::2", QStringLiteral("1.2.3.4")},
      {"a time is no address", "12:34:56", std::nullopt},
      {"too many groups is no address", "1:2:3:4:5:6:7:8:9", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is traced by name so that a failing row can be told apart.
    EXPECT_EQ(home::findPublicIp(c.body), c.expected);
  }
}

// Echo services that answer 2xx with a page or an error text instead of the address.
TEST(PublicIpRulesTest, OnlyAWholeTokenCountsAsAnAddress) {
  // An address must stand as a whole token. The "::" in CSS selectors and scoped names is not
  // taken, and neither is text glued to a word or a dotted version string. One closing full stop
  // is allowed but two are not. An IPv4 address may have a port after it or a label with a colon
  // before it, while "addr:2001:db8::1" is rejected.
  const AddressCase cases[] = {
      {"CSS pseudo-element", "a::before{content:''}", std::nullopt},
      {"CSS pseudo-element in a list", "ul li::after { clear: both }", std::nullopt},
      {"CSS vendor pseudo-element", "p::-moz-selection{color:red}", std::nullopt},
      {"scoped error name", "Error::Forbidden", std::nullopt},
      {"HTML error page",
       "<!DOCTYPE html><html><head><style>h1::first-line{font:bold}</style></head>"
       "<body><h1>403 Forbidden</h1><p>Request id: dead:beef-42</p></body></html>",
       std::nullopt},
      {"address in an HTML page", "<html><body><pre>203.0.113.9</pre></body></html>",
       QStringLiteral("203.0.113.9")},
      {"IPv6 address in an HTML page", "<td class=\"ip\">2001:db8::7</td>",
       QStringLiteral("2001:db8::7")},
      {"IPv6 ending a sentence", "Your IP address is 2001:db8:85a3:0:0:8a2e:370:7334.",
       QStringLiteral("2001:db8:85a3:0:0:8a2e:370:7334")},
      {"IPv4 ending a sentence", "Your IP address is 203.0.113.7.", QStringLiteral("203.0.113.7")},
      {"IPv4 with an embedded tail", "ip: ::ffff:198.51.100.3",
       QStringLiteral("::ffff:198.51.100.3")},
      {"JSON answer", R"({"ip":"2001:db8::5","country":"DE"})", QStringLiteral("2001:db8::5")},
      {"glued to a word", "ip203.0.113.7", std::nullopt},
      {"glued to a label by a colon", "addr:2001:db8::1", std::nullopt},
      {"a version is no address", "nginx/1.25.3.1-alpine", std::nullopt},
      {"two full stops", "203.0.113.7..", std::nullopt},
      {"IPv4 followed by a port", "203.0.113.7:443", QStringLiteral("203.0.113.7")},
      {"IPv4 after a label and a colon", "ip:203.0.113.7", QStringLiteral("203.0.113.7")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(home::findPublicIp(c.body), c.expected);
  }
}

TEST(PublicIpRulesTest, AnAddressIsStaleOnlyWhileConnectedAndEqualToTheBaseline) {
  const QString base = QStringLiteral("203.0.113.7");
  EXPECT_TRUE(home::isStaleConnectedPublicIp(QStringLiteral(" 203.0.113.7 "), true, base));
  EXPECT_FALSE(home::isStaleConnectedPublicIp(base, false, base));
  EXPECT_FALSE(home::isStaleConnectedPublicIp(base, true, std::nullopt));
  EXPECT_FALSE(home::isStaleConnectedPublicIp(QStringLiteral("198.51.100.1"), true, base));
}

// While disconnected or in error, the trimmed shown address becomes the baseline. When connected
// the result is nullopt, so the old baseline stays, and a blank or missing address also gives
// nullopt.
TEST(PublicIpRulesTest, TheBaselineBeforeConnectIsTheShownAddressWhileNoTunnelIsUp) {
  struct Case {
    const char* name;
    std::optional<QString> publicIp;
    ConnectionStateType state;
    std::optional<QString> expected;
  } cases[] = {
      {"disconnected", QStringLiteral(" 203.0.113.7\n"), ConnectionStateType::disconnected,
       QStringLiteral("203.0.113.7")},
      {"error", QStringLiteral("203.0.113.7"), ConnectionStateType::error,
       QStringLiteral("203.0.113.7")},
      {"connected keeps the old one", QStringLiteral("198.51.100.1"),
       ConnectionStateType::connected, std::nullopt},
      {"nothing shown", std::nullopt, ConnectionStateType::disconnected, std::nullopt},
      {"blank", QStringLiteral("  "), ConnectionStateType::disconnected, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(home::baselineBeforeConnect(c.publicIp, c.state), c.expected);
  }
}

// The echo list holds exactly three URLs, in this fixed order, which is the order the lookup asks
// them.
TEST(PublicIpRulesTest, EchoServicesComeFromTheBuildSettingInOrder) {
  const auto urls = home::publicIpEchoUrls();
  ASSERT_EQ(urls.size(), 3);
  EXPECT_EQ(urls[0], QUrl(QStringLiteral("https://api.ipify.org")));
  EXPECT_EQ(urls[1], QUrl(QStringLiteral("https://icanhazip.com")));
  EXPECT_EQ(urls[2], QUrl(QStringLiteral("https://ifconfig.me/ip")));
}

}  // namespace
