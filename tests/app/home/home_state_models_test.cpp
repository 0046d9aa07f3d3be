// The location entry's derived texts, read from the catalog's tag vocabulary.
#include "app/home/home_state_models.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::Eq;

// Checks how VpnServer turns a profile's tags, city and country into its display name, subtitle,
// access-pool name, group name, exact-server flag and category slugs, and how its latency label
// and copyWith treat health and latency. profileWith fixes every profile field except the tags,
// city and country, so each row's expectations depend only on what it varies. The tests are tables
// walked in a loop, with SCOPED_TRACE naming the failing row.
VpnProfile profileWith(QStringList tags, QString city = QStringLiteral("Lisbon"),
                       QString country = QStringLiteral("PT")) {
  return VpnProfile(QStringLiteral("p1"), QStringLiteral("Name"), VpnProtocol::wireGuard, country,
                    city, QStringLiteral("PT"), QString(), std::move(tags), false, {});
}

// One row: the tags given to the profile and the five getter results expected from them; an empty
// accessPoolName means no usable group-name value was found.
struct GetterCase {
  const char* name;
  QStringList tags;
  QString displayName;
  QString subtitle;
  std::optional<QString> accessPoolName;
  QString groupName;
  bool isExactServer;
};

TEST(VpnServerTest, GettersReadTheTagsInTheirOrderOfPreference) {
  // Rows trace the preference order: with no name tags the city and country show and the group is
  // Profiles; a bare backend tag groups by country; a server-kind location puts the server name
  // first and sets isExactServer; empty tag values still count as present and give empty texts;
  // group names skip empty values and join the first two, so Gold, empty, Silver, Bronze gives
  // "Gold, Silver"; a key is matched whole, so a longer key or a longer value ("servers") counts
  // as absent.
  const GetterCase kCases[] = {
      {"no name tags: city, country, Profiles",
       {},
       "Lisbon",
       "PT",
       std::nullopt,
       "Profiles",
       false},
      {"backend without names groups by country",
       {"backend"},
       "Lisbon",
       "PT",
       std::nullopt,
       "PT",
       false},
      {"imported config",
       {"developer-import"},
       "Lisbon",
       "PT · Imported config",
       std::nullopt,
       "Imported configs",
       false},
      {"location name before server name on a region",
       {"backend", "backend-location-kind:region", "backend-server-name:srv-1",
        "backend-location-name:Lisbon North", "backend-country-name:Portugal"},
       "Lisbon North",
       "Portugal",
       std::nullopt,
       "Portugal",
       false},
      {"exact server shows its server name first",
       {"backend-location-kind:server", "backend-location-name:Lisbon North",
        "backend-server-name:srv-1", "backend-region-name:Iberia"},
       "srv-1",
       "Iberia",
       std::nullopt,
       "Iberia",
       true},
      {"server name of a region when no location name",
       {"backend-server-name:srv-2", "backend-region-label:EU"},
       "srv-2",
       "PT",
       std::nullopt,
       "EU",
       false},
      {"an empty name tag is present",
       {"backend-location-name:", "backend-country-name:"},
       "",
       "",
       std::nullopt,
       "",
       false},
      {"first two of three access pools",
       {"backend-group-name:Gold", "backend-group-name:", "backend-group-name:Silver",
        "backend-group-name:Bronze", "backend-country-name:Portugal"},
       "Lisbon",
       "Portugal",
       "Gold, Silver",
       "Gold, Silver",
       false},
      {"a key that only starts like another is not it",
       {"backend-country-names:X", "backend-location-kind:servers"},
       "Lisbon",
       "PT",
       std::nullopt,
       "Profiles",
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // No latency and the ready status are the same for every row, so only the tags vary between
    // cases.
    const VpnServer server(profileWith(c.tags), std::nullopt, ServerHealthStatus::ready);
    EXPECT_THAT(server.displayName(), Eq(c.displayName));
    EXPECT_THAT(server.subtitle(), Eq(c.subtitle));
    EXPECT_THAT(server.accessPoolName(), Eq(c.accessPoolName));
    EXPECT_THAT(server.groupName(), Eq(c.groupName));
    EXPECT_THAT(server.isExactServer(), Eq(c.isExactServer));
  }
}

// Three slug tags with an empty middle value: categorySlugs keeps streaming then p2p in tag order
// and drops the empty one.
TEST(VpnServerTest, CategorySlugsKeepTagOrderWithoutEmptyValues) {
  const VpnServer server(profileWith({"backend-category-slug:streaming",
                                      "backend-category-slug:", "backend-category-slug:p2p"}),
                         std::nullopt, ServerHealthStatus::ready);
  EXPECT_THAT(server.categorySlugs(), Eq(QStringList{"streaming", "p2p"}));
  // profileTagValue gives only the first value of a key, here streaming of the two kept slugs, and
  // nullopt for a key the profile does not carry.
  EXPECT_THAT(profileTagValue(server.profile(), QLatin1String("backend-category-slug")),
              Eq(std::optional<QString>("streaming")));
  EXPECT_THAT(profileTagValue(server.profile(), QLatin1String("backend-location-kind")),
              Eq(std::nullopt));
}

TEST(VpnServerTest, LatencyLabelPerHealthAndMeasuredLatencyWins) {
  struct LabelCase {
    ServerHealthStatus status;
    std::optional<int> latency;
    QString label;
  };
  // Without a measurement the label follows the status, and online reads Ready just like ready;
  // any measured value, even 0, becomes "<n>ms" whatever the status, as the checking row with 7
  // shows.
  const LabelCase kCases[] = {
      {ServerHealthStatus::noConfig, std::nullopt, "No config"},
      {ServerHealthStatus::ready, std::nullopt, "Ready"},
      {ServerHealthStatus::checking, std::nullopt, "Checking"},
      {ServerHealthStatus::online, std::nullopt, "Ready"},
      {ServerHealthStatus::pingUnavailable, std::nullopt, "No ping"},
      {ServerHealthStatus::online, 42, "42ms"},
      {ServerHealthStatus::pingUnavailable, 0, "0ms"},
      {ServerHealthStatus::checking, 7, "7ms"},
  };
  for (const auto& c : kCases) {
    // The status is named through toString so a failing row can be told apart from the others.
    SCOPED_TRACE(toString(c.status).toStdString());
    EXPECT_THAT(VpnServer(profileWith({}), c.latency, c.status).latencyLabel(), Eq(c.label));
  }
}

TEST(VpnServerTest, CopyWithKeepsClearsOrSetsTheLatency) {
  const VpnServer measured(profileWith({"backend"}), 30, ServerHealthStatus::online);
  // Given only a status, copyWith keeps the latency: 30 stays 30 while the status becomes
  // checking.
  const auto kept = measured.copyWith(ServerHealthStatus::checking);
  EXPECT_THAT(kept.latencyMs(), Eq(std::optional<int>(30)));
  EXPECT_THAT(kept.healthStatus(), Eq(ServerHealthStatus::checking));
  // An explicitly empty optional clears the latency rather than keeping it.
  EXPECT_THAT(
      measured.copyWith(ServerHealthStatus::pingUnavailable, std::optional<int>()).latencyMs(),
      Eq(std::nullopt));
  // A given value replaces the latency, and the profile is carried over unchanged.
  const auto set = measured.copyWith(ServerHealthStatus::online, std::optional<int>(12));
  EXPECT_THAT(set.latencyMs(), Eq(std::optional<int>(12)));
  EXPECT_THAT(set.profile(), Eq(measured.profile()));
}

}  // namespace
