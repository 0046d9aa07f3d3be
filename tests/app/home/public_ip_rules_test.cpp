// The address pattern of the public-IP lookup, the stale-baseline test and the echo list.
#include "app/home/public_ip_rules.h"

#include <gtest/gtest.h>

namespace {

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

TEST(PublicIpRulesTest, EchoServicesComeFromTheBuildSettingInOrder) {
  const auto urls = home::publicIpEchoUrls();
  ASSERT_EQ(urls.size(), 3);
  EXPECT_EQ(urls[0], QUrl(QStringLiteral("https://api.ipify.org")));
  EXPECT_EQ(urls[1], QUrl(QStringLiteral("https://icanhazip.com")));
  EXPECT_EQ(urls[2], QUrl(QStringLiteral("https://ifconfig.me/ip")));
}

}  // namespace
