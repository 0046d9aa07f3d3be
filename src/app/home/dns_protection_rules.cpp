// DNS protection as the dashboard and the settings page show it.
#include "app/home/dns_protection_rules.h"

#include <QStringList>
#include <string_view>

#include "app/api/control_plane/json.h"

namespace home {

namespace {

// A key whose value is not a JSON boolean counts as off, just like an absent key.
bool toggleOn(const Json& toggles, std::string_view key) {
  const Json& value = control_plane::field(toggles, key);
  return value.is_boolean() && value.get<bool>();
}

// The feature keys a DNS profile is compared on.
constexpr std::string_view kMatchedFeatures[] = {"ad_blocker", "tracker_blocker", "malware_shield",
                                                 "family_filter"};

// Pairs a threat toggle key with the word the label shows for it; only "tracker" changes, to
// "trackers".
struct ToggleWord {
  std::string_view toggle;
  const char* word;
};
constexpr ToggleWord kBlockingWords[] = {
    {"ads", "ads"}, {"tracker", "trackers"}, {"malware", "malware"}, {"family", "family"}};

}  // namespace

// The chips read the threat toggles, not the feature map that profiles are matched on.
std::vector<DnsFeatureStatus> dnsFeatureStatuses(const Json& threatToggles) {
  return {
      {QStringLiteral("Ads"), toggleOn(threatToggles, "ads")},
      {QStringLiteral("Track"), toggleOn(threatToggles, "tracker")},
      {QStringLiteral("Mal"), toggleOn(threatToggles, "malware")},
      {QStringLiteral("Fam"), toggleOn(threatToggles, "family")},
  };
}

bool featuresMatchProfile(const Json& features, const Json& profileFeatures) {
  if (!profileFeatures.is_object() || profileFeatures.empty()) return false;
  for (const std::string_view key : kMatchedFeatures) {
    const std::optional<bool> stated = control_plane::readBool(profileFeatures, key);
    // A key the profile leaves unstated never breaks the match: a profile of {"ad_blocker": true}
    // matches any features with ad_blocker on, whatever the other three say.
    if (stated && *stated != toggleOn(features, key)) return false;
  }
  return true;
}

QString dnsProtectionModeLabel(const Json& features, const Json& threatToggles,
                               const std::vector<ControlPlaneDnsProfile>& dnsProfiles) {
  // The first match in catalog order wins, so the order decides between overlapping profiles.
  for (const auto& profile : dnsProfiles) {
    if (featuresMatchProfile(features, profile.features())) return profile.name();
  }
  QStringList words;
  for (const auto& [toggle, word] : kBlockingWords) {
    // The words follow the table's order: with ads and malware on, the label is "Blocking ads,
    // malware".
    if (toggleOn(threatToggles, toggle)) words << QString::fromLatin1(word);
  }
  if (words.isEmpty()) return QStringLiteral("Normal DNS");
  return QStringLiteral("Blocking ") + words.join(QStringLiteral(", "));
}

bool supportsFamilyFilter(const std::vector<ControlPlaneDnsProfile>& dnsProfiles) {
  for (const auto& profile : dnsProfiles) {
    // Only the key's presence counts, so "family_filter": false still offers the filter.
    if (profile.features().is_object() && profile.features().contains("family_filter")) {
      return true;
    }
    const QString slug = profile.slug().value_or(QString());
    if (slug == u"family" || slug == u"family-filter") return true;
  }
  return false;
}

}  // namespace home
