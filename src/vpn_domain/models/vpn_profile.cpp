// The profile's map form in both directions, and its hash.
#include "vpn_domain/models/vpn_profile.h"

#include <QHashFunctions>

#include "common/errors.h"
#include "common/json.h"

namespace {

// Marked noreturn so callers can read the value right after the type check without an else branch.
[[noreturn]] void wrongType(const char* key, const char* expected) {
  throw TypeError(QStringLiteral("VpnProfile \"%1\" must be %2.").arg(key, expected));
}

// Only an absent or null key takes the fallback; an empty string that is present is kept as "".
QString textOr(const Json& map, const char* key, const QString& fallback) {
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) return fallback;
  if (!it->is_string()) wrongType(key, "a text");
  return it->get<QString>();
}

std::optional<QString> optionalText(const Json& map, const char* key) {
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) wrongType(key, "a text");
  return it->get<QString>();
}

// The text items of a list, in order; other items are dropped.
QStringList textItems(const Json& map, const char* key, bool skipBlank) {
  QStringList out;
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) return out;
  if (!it->is_array()) wrongType(key, "a list");
  for (const auto& item : *it) {
    if (!item.is_string()) continue;
    QString text = item.get<QString>();
    if (skipBlank && text.trimmed().isEmpty()) continue;
    out.append(std::move(text));
  }
  return out;
}

}  // namespace

VpnProfile::VpnProfile(QString id, QString name, VpnProtocol protocol, QString country,
                       QString city, QString flagEmoji, QString rawConfig, QStringList tags,
                       bool isPremium, QStringList dnsServers, std::optional<QString> dnsPolicyName,
                       std::optional<QString> dnsPolicyMode)
    : id_(std::move(id)),
      name_(std::move(name)),
      protocol_(protocol),
      country_(std::move(country)),
      city_(std::move(city)),
      flagEmoji_(std::move(flagEmoji)),
      rawConfig_(std::move(rawConfig)),
      tags_(std::move(tags)),
      isPremium_(isPremium),
      dnsServers_(std::move(dnsServers)),
      dnsPolicyName_(std::move(dnsPolicyName)),
      dnsPolicyMode_(std::move(dnsPolicyMode)) {}

VpnProfile VpnProfile::fromMap(const Json& map) {
  if (!map.is_object()) throw TypeError(QStringLiteral("VpnProfile map must be an object."));
  // protocol never throws: a value that is absent, not a text or has an unknown name reads as
  // singBox.
  VpnProtocol protocol = VpnProtocol::singBox;
  if (const auto it = map.find("protocol"); it != map.end() && it->is_string()) {
    protocol = vpnProtocolFromName(it->get<QString>()).value_or(VpnProtocol::singBox);
  }
  bool isPremium = false;
  // A null isPremium counts as absent; any other non-bool, such as 1, raises TypeError.
  if (const auto it = map.find("isPremium"); it != map.end() && !it->is_null()) {
    if (!it->is_boolean()) wrongType("isPremium", "a bool");
    isPremium = it->get<bool>();
  }
  // Defaults fill the gaps: an empty id and rawConfig, "Imported profile", "Unknown" for country
  // and city, and the white flag. Blank tags are kept, but blank DNS servers are dropped.
  return VpnProfile(
      textOr(map, "id", QString()), textOr(map, "name", QStringLiteral("Imported profile")),
      protocol, textOr(map, "country", QStringLiteral("Unknown")),
      textOr(map, "city", QStringLiteral("Unknown")), textOr(map, "flagEmoji", kDefaultFlagEmoji),
      textOr(map, "rawConfig", QString()), textItems(map, "tags", false), isPremium,
      textItems(map, "dnsServers", true), optionalText(map, "dnsPolicyName"),
      optionalText(map, "dnsPolicyMode"));
}

// Writes every field each time except the two DNS policy texts, which are left out when absent, so
// fromMap reads them back as nullopt.
Json VpnProfile::toMap() const {
  Json map = Json::object();
  map["id"] = id_;
  map["name"] = name_;
  // The global qualifier is needed because the member name() would otherwise hide the free
  // name(VpnProtocol).
  map["protocol"] = ::name(protocol_);
  map["country"] = country_;
  map["city"] = city_;
  map["flagEmoji"] = flagEmoji_;
  map["rawConfig"] = rawConfig_;
  map["tags"] = common::jsonStringList(tags_);
  map["isPremium"] = isPremium_;
  map["dnsServers"] = common::jsonStringList(dnsServers_);
  if (dnsPolicyName_) map["dnsPolicyName"] = *dnsPolicyName_;
  if (dnsPolicyMode_) map["dnsPolicyMode"] = *dnsPolicyMode_;
  return map;
}

bool VpnProfile::hasConfig() const { return !rawConfig_.trimmed().isEmpty(); }

// Combines all twelve fields that the defaulted operator== compares, so equal profiles always hash
// equal.
size_t qHash(const VpnProfile& p, size_t seed) {
  QtPrivate::QHashCombine combine;
  size_t h = seed;
  h = combine(h, p.id());
  h = combine(h, p.name());
  h = combine(h, static_cast<int>(p.protocol()));
  h = combine(h, p.country());
  h = combine(h, p.city());
  h = combine(h, p.flagEmoji());
  h = combine(h, p.rawConfig());
  for (const auto& t : p.tags()) h = combine(h, t);
  // Each list's size follows its items, which marks where the list ends, so items cannot shift
  // between neighbouring fields and still give the same sequence.
  h = combine(h, p.tags().size());
  h = combine(h, p.isPremium());
  for (const auto& d : p.dnsServers()) h = combine(h, d);
  h = combine(h, p.dnsServers().size());
  // The presence flag keeps nullopt and an empty string apart, matching operator==, which treats
  // them as different even though value_or gives "" for both.
  h = combine(h, p.dnsPolicyName().has_value());
  h = combine(h, p.dnsPolicyName().value_or(QString()));
  h = combine(h, p.dnsPolicyMode().has_value());
  h = combine(h, p.dnsPolicyMode().value_or(QString()));
  return h;
}
