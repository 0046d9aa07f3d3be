// The catalog mapper's own pieces, shared by its files and by nothing else: the readers of the
// summary, the tag list being written, and the steps the mapping is made of (protocols offered
// by a location, its access and grouping tags, the profiles). Not part of the API.
#pragma once

#include <QHash>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/api/control_plane/json.h"
#include "app/api/control_plane/profile_tags.h"
#include "vpn_domain/models/vpn_profile.h"

namespace control_plane::catalog_mapping {

namespace tags = profile_tags;
using std::int64_t;

const Json& nullJson();

// Values made while mapping (completed server records, merged protocol payloads), kept until the
// mapping ends: what refers to them, and the caches that know objects by address, stay valid.
using JsonArena = std::deque<Json>;

// ---- small readers ------------------------------------------------------------------------

// The first key of `object` whose readString is present.
std::optional<QString> readFirstString(const Json& object,
                                       std::initializer_list<std::string_view> keys);

// The first member among `keys` that is an object (even an empty one).
const Json* firstObject(const Json& object, std::initializer_list<std::string_view> keys);

inline std::optional<QString> intText(const std::optional<int64_t>& value) {
  if (!value) return std::nullopt;
  return QString::number(*value);
}

inline std::optional<QString> upper(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return text->toUpper();
}

// The prefix, the separator and the number in decimal (as QString::number writes it), made in one
// allocation: a catalog of thousands of servers writes a number tag or key for most of them.
QString prefixedNumber(QLatin1String prefix, QLatin1String separator, int64_t value);

// tags::tag(key, QString::number(value)).
inline QString intTag(QLatin1String key, int64_t value) {
  return prefixedNumber(key, QLatin1String(":"), value);
}

// A list's items as trimmed texts (empty and null items dropped); another value as one text.
QStringList stringList(const Json& value);

// A list's items that are (or parse as) integers; another value as one integer.
std::vector<int64_t> intList(const Json& value);

// Lower case a-z and digits joined by single "-"; nothing when no such character is left.
std::optional<QString> stableSlug(const QString& text);

bool isEmptyValue(const Json& value);

// Equal in kind as well as in value. nlohmann's == takes 7.0 for 7 and -0.0 for 0, which the
// readers tell apart (readInt and readBool give nothing for a real, and a value kept as received
// is written in its own form), so what is worked out of a payload is shared only on this.
bool identical(const Json& a, const Json& b);

inline std::size_t mixHash(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// A hash that identical values share.
std::size_t identityHash(const Json& value);

std::optional<int64_t> guestSpeedLimitKbps(const Json& access);

std::optional<int64_t> guestDailyDataLimitMb(const Json& access);

// ---- tag list -----------------------------------------------------------------------------

class TagWriter {
 public:
  TagWriter() : tags_(&own_) {}
  // Writes into `buffer`, emptied first: a list kept from profile to profile, so that only the
  // finished list is allocated, at its size (a large allocation per profile costs the most).
  explicit TagWriter(QStringList& buffer) : tags_(&buffer) { buffer.clear(); }

  void bare(QLatin1String word) { tags_->push_back(QString(word)); }
  void add(QLatin1String key, const QString& value) { tags_->push_back(tags::tag(key, value)); }
  void addIf(QLatin1String key, const std::optional<QString>& value) {
    if (value) add(key, *value);
  }
  void addIf(QLatin1String key, const std::optional<int64_t>& value) {
    if (value) tags_->push_back(intTag(key, *value));
  }
  void addText(QString tagText) { tags_->push_back(std::move(tagText)); }
  void addTexts(const QStringList& texts) { tags_->append(texts); }
  QStringList take() {
    QStringList out(tags_->cbegin(), tags_->cend());
    tags_->clear();
    return out;
  }

 private:
  QStringList own_;
  QStringList* tags_;
};

// The protocol a payload's type stands for, else its config format's.
VpnProtocol protocolFor(const QString& type, const std::optional<QString>& configFormat);

// ---- protocols a location offers -------------------------------------------------------------

// The payload with the lowest rank; the earlier one among equals.
const Json& preferredProtocolPayload(const JsonObjectRefs& list);

// The top-level protocols by id, slug and type, built once per summary.
struct ProtocolIndex {
  explicit ProtocolIndex(const JsonObjectRefs& protocols);
  QHash<int64_t, const Json*> byId;
  QHash<QString, const Json*> bySlug;
  QHash<QString, const Json*> byType;
};

// The protocols a region's servers offer and those the region names by type, one entry per
// protocol identity, repeated reports merged; made of the document and of `arena`.
JsonObjectRefs availableProtocolsForRegion(const Json& region, const ProtocolIndex& index,
                                           const JsonObjectRefs& regionServers, JsonArena& arena);

// ---- access, filters, groups, categories --------------------------------------------------

// Access rights from each object, its "access" and its "access_policy"; an identical tag is
// written once, so one key may carry different values from different objects.
void accessTierTags(TagWriter& out, const JsonObjectRefs& objects);
void connectFilterTags(TagWriter& out, const Json& filters);
JsonObjectRefs groupsForRegion(const Json& region, const JsonObjectRefs& regionServers,
                               JsonArena& arena);
JsonObjectRefs categoriesForRegion(const Json& region, const JsonObjectRefs& regionServers);
void categoryTags(TagWriter& out, const JsonObjectRefs& categories);
// "City, CC", the city alone without a code, or the region's name without a city.
std::optional<QString> regionLabel(const Json& region, const QString& countryCode);
QString countryCodeOf(const Json& region);
QString countryOrDefault(const QString& countryCode);

// ---- profiles -----------------------------------------------------------------------------

// Region profiles, each followed by its exact-server profiles, the recommended regions first.
std::vector<VpnProfile> profilesFromRegions(const JsonObjectRefs& regions,
                                            const JsonObjectRefs& protocols,
                                            const JsonObjectRefs& servers,
                                            const Json& recommendation);
// One profile per server that offers a protocol.
std::vector<VpnProfile> profilesFromServers(const JsonObjectRefs& servers);

}  // namespace control_plane::catalog_mapping
