// Decoding a profile's tags in one pass.
#include "app/home/home_profile_helpers.h"

#include <QVarLengthArray>
#include <array>
#include <iterator>
#include <utility>
#include <vector>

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

// Positions in the table of kept keys, by key length.
using KeysByLength = std::vector<std::vector<std::ptrdiff_t>>;

}  // namespace

std::optional<QString> tagValue(const QStringList& tags, QLatin1String key) {
  const auto value = tagValueView(tags, key);
  return value ? std::optional<QString>(value->toString()) : std::nullopt;
}

std::optional<QStringView> tagValueView(const QStringList& tags, QLatin1String key) {
  for (const QString& tag : tags) {
    if (const auto value = valueOfTag(tag, key)) return value;
  }
  return std::nullopt;
}

QStringList tagValues(const QStringList& tags, QLatin1String key) {
  return profile_tags::tagValues(tags, key);
}

ProfileTagView::ProfileTagView(const VpnProfile& profile) : ProfileTagView(profile.tags()) {}

ProfileTagView::ProfileTagView(const QStringList& tagList) : tags_(tagList) {
  // A kept key and where its value goes: one of the single fields or one of the lists.
  struct Kept {
    QLatin1String key;
    std::optional<QString> ProfileTagView::*single;
    int list;  // the place in kLists, or -1 for a single field
  };
  static QStringList ProfileTagView::*const kLists[] = {&ProfileTagView::groupNames_,
                                                        &ProfileTagView::categorySlugs_,
                                                        &ProfileTagView::categoryNames_};
  // Member pointers name private fields, so the tables live inside a member.
  static const Kept kKept[] = {
      {tags::kLocationKind, &ProfileTagView::locationKind_, -1},
      {tags::kSelection, &ProfileTagView::selection_, -1},
      {tags::kServerId, &ProfileTagView::serverId_, -1},
      {tags::kServerSlug, &ProfileTagView::serverSlug_, -1},
      {tags::kServerName, &ProfileTagView::serverName_, -1},
      {tags::kRegionId, &ProfileTagView::regionId_, -1},
      {tags::kRegionSlug, &ProfileTagView::regionSlug_, -1},
      {tags::kRegionName, &ProfileTagView::regionName_, -1},
      {tags::kRegionLabel, &ProfileTagView::regionLabel_, -1},
      {tags::kCountryName, &ProfileTagView::countryName_, -1},
      {tags::kLocationName, &ProfileTagView::locationName_, -1},
      {tags::kFilterRegionSlug, &ProfileTagView::filterRegionSlug_, -1},
      {tags::kProtocolId, &ProfileTagView::protocolId_, -1},
      {tags::kProtocolSlug, &ProfileTagView::protocolSlug_, -1},
      {tags::kProtocolType, &ProfileTagView::protocolType_, -1},
      {tags::kProfileId, &ProfileTagView::profileId_, -1},
      {tags::kGroupName, nullptr, 0},
      {tags::kCategorySlug, nullptr, 1},
      {tags::kCategoryName, nullptr, 2},
  };
  // The kept keys by their length: a catalog profile carries some fifty tags, most of them with
  // keys kept by no field, and a large catalog makes a view per server, so each tag is checked
  // against the one or two keys of its key's length instead of against all of them.
  static const KeysByLength byLength = [] {
    KeysByLength table;
    for (const Kept& kept : kKept) {
      const auto size = static_cast<std::size_t>(kept.key.size());
      if (size >= table.size()) table.resize(size + 1);
      table[size].push_back(&kept - kKept);
    }
    return table;
  }();

  // Gathered first and made into lists of their final size: growing three lists tag by tag
  // took more time than the rest of the view.
  std::array<QVarLengthArray<QString, 4>, std::size(kLists)> listed;
  // Through a const list: a loop over the member itself made the list a copy of its own.
  for (const QString& tag : std::as_const(tags_)) {
    const auto colon = colonOf(tag);
    if (!colon) {
      backend_ = backend_ || tag == tags::kBackend;
      recommended_ = recommended_ || tag == tags::kBackendRecommended;
      developerImport_ = developerImport_ || tag == tags::kDeveloperImport;
      continue;
    }
    if (static_cast<std::size_t>(*colon) >= byLength.size()) continue;
    // The value is copied out only for a key that is kept.
    const QStringView key = QStringView(tag).left(*colon);
    for (const std::ptrdiff_t at : byLength[static_cast<std::size_t>(*colon)]) {
      const Kept& kept = kKept[at];
      if (key != kept.key) continue;
      if (kept.single) {
        auto& field = this->*kept.single;
        if (!field) field = tag.mid(*colon + 1);
      } else if (tag.size() > *colon + 1) {
        listed[static_cast<std::size_t>(kept.list)].push_back(tag.mid(*colon + 1));
      }
      break;
    }
  }
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (!listed[i].isEmpty()) this->*kLists[i] = QStringList(listed[i].begin(), listed[i].end());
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
