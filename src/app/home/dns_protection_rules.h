// What the screens show about DNS protection, from the threat toggles and the catalog's DNS
// profiles: the four feature chips, the one-line label and whether the family filter is offered.
#pragma once

#include <QString>
#include <vector>

#include "app/api/control_plane/types.h"
#include "common/json_fwd.h"

namespace home {

// One chip of the dashboard's DNS card.
struct DnsFeatureStatus {
  QString label;
  bool enabled = false;

  bool operator==(const DnsFeatureStatus&) const = default;
};

// "Ads", "Track", "Mal", "Fam" in this order, each on when its toggle is true (absent is off).
// Leak protection has no chip.
std::vector<DnsFeatureStatus> dnsFeatureStatuses(const Json& threatToggles);

// An empty profile map never matches; otherwise each of the four feature keys the profile
// states (leniently read as a bool) must equal the feature map's value.
bool featuresMatchProfile(const Json& features, const Json& profileFeatures);

// The name of the first catalog profile matching `features`; else "Blocking " with the words of
// the toggles that are on, or "Normal DNS" when none is.
QString dnsProtectionModeLabel(const Json& features, const Json& threatToggles,
                               const std::vector<ControlPlaneDnsProfile>& dnsProfiles);

// A catalog profile states "family_filter" (any value) or is slugged "family" / "family-filter".
bool supportsFamilyFilter(const std::vector<ControlPlaneDnsProfile>& dnsProfiles);

}  // namespace home
