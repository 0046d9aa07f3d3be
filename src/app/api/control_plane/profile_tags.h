// The profile tag vocabulary: what catalog and issued profiles carry about their backend location
// as "key:value" texts (and a few bare words). The catalog mapper writes them; the selection
// builder, the controller, the screens and the native engine read them back, so every file
// names a tag through these constants.
#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringList>

namespace profile_tags {

// Bare words (no colon).
inline constexpr QLatin1String kBackend{"backend"};  // a catalog or issued profile
inline constexpr QLatin1String kBackendRecommended{"backend-recommended"};
inline constexpr QLatin1String kBackendIssued{"backend-issued"};
inline constexpr QLatin1String kDeveloperImport{"developer-import"};

// What kind of location a catalog profile is, and how it is selected when issuing.
inline constexpr QLatin1String kLocationKind{"backend-location-kind"};
inline constexpr QLatin1String kLocationKindRegion{"region"};
inline constexpr QLatin1String kLocationKindServer{"server"};
inline constexpr QLatin1String kSelection{"backend-selection"};
inline constexpr QLatin1String kSelectionAuto{"auto"};
inline constexpr QLatin1String kSelectionManual{"manual"};

// The region's connect filters, echoed back when issuing.
inline constexpr QLatin1String kFilterSelectionMode{"backend-filter-selection-mode"};
inline constexpr QLatin1String kFilterRegionId{"backend-filter-region-id"};
inline constexpr QLatin1String kFilterRegionSlug{"backend-filter-region-slug"};
inline constexpr QLatin1String kFilterServerId{"backend-filter-server-id"};
inline constexpr QLatin1String kFilterServerSlug{"backend-filter-server-slug"};
inline constexpr QLatin1String kFilterServerCategoryId{"backend-filter-server-category-id"};
inline constexpr QLatin1String kFilterServerCategorySlug{"backend-filter-server-category-slug"};
inline constexpr QLatin1String kFilterProtocolId{"backend-filter-protocol-id"};
inline constexpr QLatin1String kFilterProtocolSlug{"backend-filter-protocol-slug"};

// The location itself.
inline constexpr QLatin1String kServerId{"backend-server-id"};
inline constexpr QLatin1String kServerSlug{"backend-server-slug"};
inline constexpr QLatin1String kServerName{"backend-server-name"};
inline constexpr QLatin1String kRegionId{"backend-region-id"};
inline constexpr QLatin1String kRegionSlug{"backend-region-slug"};
inline constexpr QLatin1String kRegionName{"backend-region-name"};
inline constexpr QLatin1String kCountryName{"backend-country-name"};
inline constexpr QLatin1String kRegionCity{"backend-region-city"};
inline constexpr QLatin1String kRegionLabel{"backend-region-label"};
inline constexpr QLatin1String kLocationName{"backend-location-name"};
inline constexpr QLatin1String kServersCount{"backend-servers-count"};
inline constexpr QLatin1String kHealthyServersCount{"backend-healthy-servers-count"};

// The default protocol of the location.
inline constexpr QLatin1String kDefaultProtocolId{"backend-default-protocol-id"};
inline constexpr QLatin1String kDefaultProtocolSlug{"backend-default-protocol-slug"};
inline constexpr QLatin1String kProtocolId{"backend-protocol-id"};
inline constexpr QLatin1String kProtocolSlug{"backend-protocol-slug"};
inline constexpr QLatin1String kProtocolType{"backend-protocol-type"};
inline constexpr QLatin1String kDefaultProtocolName{"backend-default-protocol-name"};
inline constexpr QLatin1String kDefaultProtocolCategory{"backend-default-protocol-category"};

// Groups and categories.
inline constexpr QLatin1String kGroupName{"backend-group-name"};
inline constexpr QLatin1String kGroupSlug{"backend-group-slug"};
inline constexpr QLatin1String kGroupId{"backend-group-id"};
inline constexpr QLatin1String kCategorySlug{"backend-category-slug"};
inline constexpr QLatin1String kCategoryName{"backend-category-name"};
inline constexpr QLatin1String kPrimaryCategorySlug{"backend-primary-category-slug"};

// Access rights the backend reported; one key may occur with several values.
inline constexpr QLatin1String kCanConnect{"backend-can-connect"};
inline constexpr QLatin1String kGuestAllowed{"backend-guest-allowed"};
inline constexpr QLatin1String kAccessReason{"backend-access-reason"};
inline constexpr QLatin1String kGuestSpeedLimitKbps{"backend-guest-speed-limit-kbps"};
inline constexpr QLatin1String kGuestDailyDataLimitMb{"backend-guest-daily-data-limit-mb"};

// One set per protocol the location offers; the option is the protocol object as base64url JSON.
inline constexpr QLatin1String kAvailableProtocolOption{"backend-available-protocol-option"};
inline constexpr QLatin1String kAvailableProtocolId{"backend-available-protocol-id"};
inline constexpr QLatin1String kAvailableProtocolType{"backend-available-protocol-type"};
inline constexpr QLatin1String kAvailableProtocolSlug{"backend-available-protocol-slug"};
inline constexpr QLatin1String kAvailableProtocolName{"backend-available-protocol-name"};

// Written on issued profiles.
inline constexpr QLatin1String kProfileId{"backend-profile-id"};
inline constexpr QLatin1String kDnsPolicySlug{"dns-policy-slug"};
inline constexpr QLatin1String kDnsPolicyMode{"dns-policy-mode"};

// "key:value".
QString tag(QLatin1String key, const QString& value);

// The values of every tag "key:..." in tag order, empty values left out. Only tags that continue
// with a colon match, so "backend-region-slug" does not read "backend-region-slugs:x".
QStringList tagValues(const QStringList& tags, QLatin1String key);

}  // namespace profile_tags
