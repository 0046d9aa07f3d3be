// What a profile's tags say about its backend location, decoded once. The catalog mapper writes
// the tags ("key:value" texts and a few bare words); the controller's rules and the screens read
// them through this view, so no one parses tag text again.
#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <optional>

class VpnProfile;

namespace home {

// The text after "key:" of the first tag that starts with it (possibly empty); nothing when no
// tag has the key.
std::optional<QString> tagValue(const QStringList& tags, QLatin1String key);
// The non-empty texts after "key:" of every such tag, in tag order.
QStringList tagValues(const QStringList& tags, QLatin1String key);
// As tagValue, read in place: the view is valid while the tag list's texts live. For rules that
// run over every server of a large catalog without decoding their tags.
std::optional<QStringView> tagValueView(const QStringList& tags, QLatin1String key);
// The text after "key:" when `tag` is of that key (possibly empty), read in place. Inline and
// compared by hand: the screens' rules ask it of every tag of every server of a large catalog.
// Compared from the end: the keys share their start ("backend-") and differ in their last word.
inline std::optional<QStringView> valueOfTag(const QString& tag, QLatin1String key) {
  const qsizetype n = key.size();
  if (tag.size() <= n || tag.at(n) != u':') return std::nullopt;
  const QChar* text = tag.constData();
  const char* keyText = key.data();
  for (qsizetype i = n - 1; i >= 0; --i) {
    if (text[i].unicode() != static_cast<uchar>(keyText[i])) return std::nullopt;
  }
  return QStringView(tag).mid(n + 1);
}

class ProfileTagView {
 public:
  explicit ProfileTagView(const QStringList& tags);
  explicit ProfileTagView(const VpnProfile& profile);

  // Any key, for tags the typed readers below do not cover.
  std::optional<QString> value(QLatin1String key) const { return tagValue(tags_, key); }
  QStringList values(QLatin1String key) const { return tagValues(tags_, key); }
  const QStringList& tags() const { return tags_; }

  // Bare words.
  bool isBackend() const { return backend_; }  // a catalog or issued backend profile
  bool isRecommended() const { return recommended_; }
  bool isDeveloperImport() const { return developerImport_; }

  // Single values: the first tag of the key, present even when its value is empty.
  const std::optional<QString>& locationKind() const { return locationKind_; }
  // A single server of a region, as opposed to the region (location) itself.
  bool isExactServer() const;
  const std::optional<QString>& selection() const { return selection_; }
  const std::optional<QString>& serverId() const { return serverId_; }
  const std::optional<QString>& serverSlug() const { return serverSlug_; }
  const std::optional<QString>& serverName() const { return serverName_; }
  const std::optional<QString>& regionId() const { return regionId_; }
  const std::optional<QString>& regionSlug() const { return regionSlug_; }
  const std::optional<QString>& regionName() const { return regionName_; }
  const std::optional<QString>& regionLabel() const { return regionLabel_; }
  const std::optional<QString>& countryName() const { return countryName_; }
  const std::optional<QString>& locationName() const { return locationName_; }
  const std::optional<QString>& filterRegionSlug() const { return filterRegionSlug_; }
  const std::optional<QString>& protocolId() const { return protocolId_; }
  const std::optional<QString>& protocolSlug() const { return protocolSlug_; }
  const std::optional<QString>& protocolType() const { return protocolType_; }
  const std::optional<QString>& profileId() const { return profileId_; }

  // Repeated values: every non-empty value of the key, in tag order.
  const QStringList& groupNames() const { return groupNames_; }
  const QStringList& categorySlugs() const { return categorySlugs_; }
  const QStringList& categoryNames() const { return categoryNames_; }
  // One entry per protocol the location offers; an option is the protocol as base64url JSON.
  // Decoded when first asked for: only connecting reads them, and a large catalog's location
  // list builds a view per server.
  const QStringList& availableProtocolOptions() const;
  const QStringList& availableProtocolIds() const;
  const QStringList& availableProtocolSlugs() const;
  const QStringList& availableProtocolTypes() const;

 private:
  QStringList tags_;
  bool backend_ = false;
  bool recommended_ = false;
  bool developerImport_ = false;
  std::optional<QString> locationKind_;
  std::optional<QString> selection_;
  std::optional<QString> serverId_;
  std::optional<QString> serverSlug_;
  std::optional<QString> serverName_;
  std::optional<QString> regionId_;
  std::optional<QString> regionSlug_;
  std::optional<QString> regionName_;
  std::optional<QString> regionLabel_;
  std::optional<QString> countryName_;
  std::optional<QString> locationName_;
  std::optional<QString> filterRegionSlug_;
  std::optional<QString> protocolId_;
  std::optional<QString> protocolSlug_;
  std::optional<QString> protocolType_;
  std::optional<QString> profileId_;
  QStringList groupNames_;
  QStringList categorySlugs_;
  QStringList categoryNames_;
  mutable std::optional<QStringList> availableProtocolOptions_;
  mutable std::optional<QStringList> availableProtocolIds_;
  mutable std::optional<QStringList> availableProtocolSlugs_;
  mutable std::optional<QStringList> availableProtocolTypes_;
};

}  // namespace home
