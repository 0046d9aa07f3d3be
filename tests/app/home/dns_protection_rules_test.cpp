// DNS protection as shown: the chips, the label with catalog profiles and the family filter.
#include "app/home/dns_protection_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/home/home_preference_store.h"
#include "common/json.h"

namespace {

using ::testing::ElementsAre;
using ::testing::Eq;

// The toggles as the preferences derive them, with the listed ones on.
Json toggles(std::initializer_list<const char*> on) {
  HomePreferences prefs;
  // copyWithThreat returns a new value rather than changing prefs, so reassigning it is what adds
  // up the toggles.
  for (const char* key : on) prefs = prefs.copyWithThreat(QString::fromLatin1(key), true);
  return prefs.threatToggles();
}

ControlPlaneDnsProfile dnsProfile(const char* name, Json features,
                                  std::optional<QString> slug = std::nullopt) {
  return ControlPlaneDnsProfile(QString::fromLatin1(name), std::move(slug), std::move(features));
}

QString label(std::initializer_list<const char*> on,
              const std::vector<ControlPlaneDnsProfile>& profiles = {}) {
  const Json t = toggles(on);
  // The label is computed from features that come from the same toggles it is given.
  return home::dnsProtectionModeLabel(home::dnsProtectionFeatures(t), t, profiles);
}

TEST(DnsFeatureStatusesTest, FourChipsInOrderWithoutLeak) {
  using home::DnsFeatureStatus;
  // "leak" is a toggle with no chip of its own. The four chips keep a fixed order, and only
  // malware is on.
  EXPECT_THAT(home::dnsFeatureStatuses(toggles({"malware", "leak"})),
              ElementsAre(DnsFeatureStatus{"Ads", false}, DnsFeatureStatus{"Track", false},
                          DnsFeatureStatus{"Mal", true}, DnsFeatureStatus{"Fam", false}));
  // An empty toggle map yields all four chips, all off.
  EXPECT_THAT(home::dnsFeatureStatuses(Json::object()),
              ElementsAre(DnsFeatureStatus{"Ads", false}, DnsFeatureStatus{"Track", false},
                          DnsFeatureStatus{"Mal", false}, DnsFeatureStatus{"Fam", false}));
}

TEST(DnsProtectionModeLabelTest, WithoutCatalogProfilesNamesTheBlockedKinds) {
  // A leak toggle alone blocks none of the four kinds, so it still reads as normal DNS.
  EXPECT_THAT(label({}), Eq("Normal DNS"));
  EXPECT_THAT(label({"leak"}), Eq("Normal DNS"));
  EXPECT_THAT(label({"ads", "family"}), Eq("Blocking ads, family"));
  // The kinds are listed in the fixed order ads, trackers, malware, family, whatever order the
  // toggles were given in.
  EXPECT_THAT(label({"family", "malware", "tracker", "ads"}),
              Eq("Blocking ads, trackers, malware, family"));
}

TEST(DnsProtectionModeLabelTest, FirstMatchingCatalogProfileNamesIt) {
  // Profiles are tried in order and the first match names the label. "Empty" can never match, and
  // "Ad block" states only ad_blocker.
  const std::vector<ControlPlaneDnsProfile> profiles = {
      dnsProfile("Empty", Json::object()),
      dnsProfile("Ad block", Json{{"ad_blocker", true}}),
      dnsProfile("Everything", Json{{"ad_blocker", "TRUE"},
                                    {"tracker_blocker", "1"},
                                    {"malware_shield", true},
                                    {"family_filter", true}}),
  };
  struct Case {
    const char* name;
    std::initializer_list<const char*> on;
    const char* label;
  };
  // Tracker alone does not match "Ad block", because that profile states ads on. It does not match
  // "Everything" either. So the label falls back to listing the kinds.
  const Case kCases[] = {
      {"ads alone", {"ads"}, "Ad block"},
      {"ads with others still takes the first match", {"ads", "tracker", "family"}, "Ad block"},
      {"nothing on: the empty map never matches", {}, "Normal DNS"},
      {"tracker without ads", {"tracker"}, "Blocking trackers"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The 4th case shows that, with no profile matching, the plural kind name is used.
    EXPECT_THAT(label(c.on, profiles), Eq(c.label));
  }
  // Lenient values: every feature stated as text or bool.
  EXPECT_THAT(label({"ads", "tracker", "malware", "family"}, {profiles[0], profiles[2]}),
              Eq("Everything"));
}

TEST(FeaturesMatchProfileTest, ComparesOnlyTheStatedFeatureKeys) {
  // Only ads is on among the four features.
  const Json features = home::dnsProtectionFeatures(toggles({"ads"}));
  struct Case {
    const char* name;
    Json profile;
    bool matches;
  };
  // Only the four feature keys are compared; other keys are ignored. An empty map or a non-map
  // never matches. Text values read "1" as on and "0" as off. A value that is neither, such as
  // "yes", is skipped, as if the key were absent. Stating malware on fails against features where
  // malware is off.
  const Case kCases[] = {
      {"empty map", Json::object(), false},
      {"not a map", Json::array(), false},
      {"states none of the four", Json{{"safe_search", true}}, true},
      {"ads stated false", Json{{"ad_blocker", "false"}}, false},
      {"ads stated 1", Json{{"ad_blocker", "1"}}, true},
      {"family stated 0", Json{{"family_filter", "0"}}, true},
      {"unreadable value is not compared", Json{{"ad_blocker", "yes"}}, true},
      {"malware stated true", Json{{"ad_blocker", true}, {"malware_shield", true}}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(home::featuresMatchProfile(features, c.profile), Eq(c.matches));
  }
}

TEST(SupportsFamilyFilterTest, KeyOrSlugOffersTheFilter) {
  struct Case {
    const char* name;
    std::vector<ControlPlaneDnsProfile> profiles;
    bool offered;
  };
  // Having the family_filter key is enough, even when its value is false. Slugs must be exactly
  // "family" or "family-filter", so "family-plus" does not count.
  const Case kCases[] = {
      {"no profiles", {}, false},
      {"family key even when false", {dnsProfile("A", Json{{"family_filter", false}})}, true},
      {"slug family", {dnsProfile("A", Json::object(), QStringLiteral("family"))}, true},
      {"slug family-filter",
       {dnsProfile("A", Json::object(), QStringLiteral("family-filter"))},
       true},
      {"other slugs and keys",
       {dnsProfile("A", Json{{"ad_blocker", true}}, QStringLiteral("family-plus"))},
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(home::supportsFamilyFilter(c.profiles), Eq(c.offered));
  }
}

}  // namespace
