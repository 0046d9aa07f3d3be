// Decoding a profile's tags in one pass.
#include "app/home/home_profile_helpers.h"

#include "app/api/control_plane/profile_tags.h"
#include "vpn_domain/models/vpn_profile.h"

namespace home {

namespace {

namespace tags = profile_tags;

// The key of a "key:value" tag and where its value starts; nothing for a bare word.
std::optional<qsizetype> colonOf(const QString& tag) {
  const qsizetype colon = tag.indexOf(u':');
  if (colon < 0) return std::nullopt;
  return colon;
}

struct SingleKey {
  QLatin1String key;
  std::optional<QString> ProfileTagView::*field;
};

struct ListKey {
  QLatin1String key;
  QStringList ProfileTagView::*field;
};

}  // namespace

std::optional<QString> tagValue(const QStringList& tags, QLatin1String key) {
  for (const QString& tag : tags) {
    if (tag.size() > key.size() && tag.startsWith(key) && tag[key.size()] == u':') {
      return tag.mid(key.size() + 1);
    }
  }
  return std::nullopt;
}

QStringList tagValues(const QStringList& tags, QLatin1String key) {
  return profile_tags::tagValues(tags, key);
}

ProfileTagView::ProfileTagView(const VpnProfile& profile) : ProfileTagView(profile.tags()) {}

ProfileTagView::ProfileTagView(const QStringList& tagList) : tags_(tagList) {
  // Member pointers name private fields, so the tables live inside a member.
  static const SingleKey kSingles[] = {
      {tags::kLocationKind, &ProfileTagView::locationKind_},
      {tags::kSelection, &ProfileTagView::selection_},
      {tags::kServerId, &ProfileTagView::serverId_},
      {tags::kServerSlug, &ProfileTagView::serverSlug_},
      {tags::kServerName, &ProfileTagView::serverName_},
      {tags::kRegionId, &ProfileTagView::regionId_},
      {tags::kRegionSlug, &ProfileTagView::regionSlug_},
      {tags::kRegionName, &ProfileTagView::regionName_},
      {tags::kRegionLabel, &ProfileTagView::regionLabel_},
      {tags::kRegionCity, &ProfileTagView::regionCity_},
      {tags::kCountryName, &ProfileTagView::countryName_},
      {tags::kLocationName, &ProfileTagView::locationName_},
      {tags::kFilterRegionSlug, &ProfileTagView::filterRegionSlug_},
      {tags::kProtocolId, &ProfileTagView::protocolId_},
      {tags::kProtocolSlug, &ProfileTagView::protocolSlug_},
      {tags::kProtocolType, &ProfileTagView::protocolType_},
      {tags::kProfileId, &ProfileTagView::profileId_},
  };
  static const ListKey kLists[] = {
      {tags::kGroupName, &ProfileTagView::groupNames_},
      {tags::kCategorySlug, &ProfileTagView::categorySlugs_},
      {tags::kCategoryName, &ProfileTagView::categoryNames_},
  };

  for (const QString& tag : tags_) {
    const auto colon = colonOf(tag);
    if (!colon) {
      backend_ = backend_ || tag == tags::kBackend;
      recommended_ = recommended_ || tag == tags::kBackendRecommended;
      issued_ = issued_ || tag == tags::kBackendIssued;
      developerImport_ = developerImport_ || tag == tags::kDeveloperImport;
      continue;
    }
    // The value is copied out only for a key that is kept.
    const QStringView key = QStringView(tag).left(*colon);
    bool matched = false;
    for (const auto& single : kSingles) {
      if (key != single.key) continue;
      auto& field = this->*single.field;
      if (!field) field = tag.mid(*colon + 1);
      matched = true;
      break;
    }
    if (matched) continue;
    for (const auto& list : kLists) {
      if (key != list.key) continue;
      if (tag.size() > *colon + 1) (this->*list.field).push_back(tag.mid(*colon + 1));
      break;
    }
  }
}

namespace {

const QStringList& decodedOnce(std::optional<QStringList>& list, const QStringList& tags,
                               QLatin1String key) {
  if (!list) list = tagValues(tags, key);
  return *list;
}

}  // namespace

const QStringList& ProfileTagView::availableProtocolOptions() const {
  return decodedOnce(availableProtocolOptions_, tags_, tags::kAvailableProtocolOption);
}
const QStringList& ProfileTagView::availableProtocolIds() const {
  return decodedOnce(availableProtocolIds_, tags_, tags::kAvailableProtocolId);
}
const QStringList& ProfileTagView::availableProtocolSlugs() const {
  return decodedOnce(availableProtocolSlugs_, tags_, tags::kAvailableProtocolSlug);
}
const QStringList& ProfileTagView::availableProtocolTypes() const {
  return decodedOnce(availableProtocolTypes_, tags_, tags::kAvailableProtocolType);
}

bool ProfileTagView::isExactServer() const {
  return locationKind_ == QString(tags::kLocationKindServer);
}

}  // namespace home
