// Maps the access summary to catalog profiles, protocols, DNS profiles, the security policy and
// the account label, and catalog profiles back to issue selections. The summary can hold tens of
// thousands of servers: it is read in place through references and indexed once per call.
// The mapping itself is made in the files beside it (catalog_mapping.h).
#include "app/api/control_plane/catalog_mapper.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <utility>

#include "app/api/control_plane/catalog_mapping.h"
#include "app/api/control_plane/json.h"
#include "app/api/control_plane/profile_tags.h"

namespace control_plane {

using namespace catalog_mapping;

namespace {

// Returned both when a plan text holds only separators or white space and when no plan, tier or
// known identity is found, so the two cases read the same to the user.
const QString kAccessUnavailable = QStringLiteral("Access unavailable");

// protocol_type, else config_format, else "singbox".
QString protocolTypeOf(const Json& payload) {
  // protocol_type is tried before config_format, so a payload with both keeps its type; "singbox"
  // is used only when neither gives a string.
  if (auto type = readFirstString(payload, {"protocol_type", "config_format"})) return *type;
  return QStringLiteral("singbox");
}

std::shared_ptr<const ControlPlaneProtocolAccess> protocolAccessFromPayload(const Json& payload) {
  // A missing or empty access object gives ControlPlaneProtocolAccess::empty() instead of a new
  // allocation; otherwise the raw access object is kept beside the fields read from it.
  const Json& access = asMapRef(field(payload, "access"));
  if (access.empty()) return ControlPlaneProtocolAccess::empty();
  return std::make_shared<const ControlPlaneProtocolAccess>(
      readBool(access, "can_connect"), readBool(access, "guest_allowed"),
      readString(access, "reason"), guestSpeedLimitKbps(access), guestDailyDataLimitMb(access),
      access);
}

// ---- account label ------------------------------------------------------------------------

std::optional<QString> planLabelFromMap(const Json& plan) {
  // A non-object or an empty object gives nothing, so the caller moves on to the next place a plan
  // may be; the keys are tried in this order, display_name first.
  if (!plan.is_object() || plan.empty()) return std::nullopt;
  return readFirstString(plan, {"display_name", "name", "label", "title", "tier", "slug", "code"});
}

QString capitalizeWord(const QString& word) {
  if (word.isEmpty()) return word;
  // Only the first character is raised and the rest lowered: "pRO" becomes "Pro".
  return word.left(1).toUpper() + word.mid(1).toLower();
}

// "team_yearly" → "Team Yearly plan"; "PRO-PLAN" → "Pro Plan".
QString normalizePlanLabel(const QString& text) {
  static const QRegularExpression kSeparators(QStringLiteral("[_-]+"));
  static const QRegularExpression kWhiteSpace(QStringLiteral("\\s+"));
  // Each run of "_" and "-" becomes one space before trimming, so "_team__yearly-" reads "team
  // yearly".
  const QString spaced = QString(text).replace(kSeparators, QStringLiteral(" ")).trimmed();
  if (spaced.isEmpty()) return kAccessUnavailable;
  QStringList words = spaced.split(kWhiteSpace);
  for (QString& word : words) word = capitalizeWord(word);
  const QString label = words.join(u' ');
  // The test ignores case and matches "plan" anywhere in the label, so "Team Plan" and also
  // "Planet" get no " plan" suffix.
  if (label.toLower().contains(QStringLiteral("plan"))) return label;
  return label + QStringLiteral(" plan");
}

// ---- selections ---------------------------------------------------------------------------

// Tag key to value; the last tag of a key wins.
using TagMap = QHash<QString, QString>;

// Tags without a colon are skipped; the key is the text before the first colon and the value all
// after it, so "k:a:b" maps "k" to "a:b", and a later tag of the same key replaces the earlier
// value.
TagMap tagMapOf(const VpnProfile& profile) {
  TagMap map;
  for (const QString& tag : profile.tags()) {
    const auto colon = tag.indexOf(u':');
    if (colon < 0) continue;
    map.insert(tag.left(colon), tag.mid(colon + 1));
  }
  return map;
}

std::optional<QString> tagText(const TagMap& map, QLatin1String key) {
  const auto it = map.constFind(QString(key));
  // An empty value counts as missing, so a tag such as "k:" yields nothing.
  if (it == map.constEnd() || it->isEmpty()) return std::nullopt;
  return *it;
}

// Tags carry numbers in decimal, so only decimal reads back (no "0x" form).
std::optional<int64_t> tagInt(const TagMap& map, QLatin1String key) {
  const auto it = map.constFind(QString(key));
  if (it == map.constEnd()) return std::nullopt;
  bool ok = false;
  // Base 10 only, so "0x1F" fails; a value outside the qlonglong range also fails and yields
  // nothing.
  const qlonglong value = it->toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return static_cast<int64_t>(value);
}

bool hasKeys(const Json& clientPublicKeys) {
  // An empty keys object counts as no keys, so no "client_public_keys" member is written for it.
  return clientPublicKeys.is_object() && !clientPublicKeys.empty();
}

// The region's connect filters, else the location itself.
Json connectFiltersForProfile(const TagMap& map) {
  // Explicit filter tags win: when any is present only they are copied. Otherwise the location's
  // own tags are used: server slug, else server id, else region slug or id plus the primary
  // category. Example: only a region slug "de" and a primary category "p2p" give
  // {"selection_mode":"auto","region_slug":"de","server_category_slug":"p2p"}.
  Json filters = Json::object();
  // Read with constFind, not tagText, so an empty mode value is copied as is and is not replaced
  // by "auto" below.
  if (const auto it = map.constFind(QString(tags::kFilterSelectionMode)); it != map.constEnd()) {
    filters["selection_mode"] = *it;
  }
  const auto copyInt = [&](QLatin1String key, const char* name) {
    if (auto value = tagInt(map, key)) filters[name] = *value;
  };
  const auto copyText = [&](QLatin1String key, const char* name) {
    if (auto value = tagText(map, key)) filters[name] = *value;
  };
  copyInt(tags::kFilterRegionId, "region_id");
  copyText(tags::kFilterRegionSlug, "region_slug");
  copyInt(tags::kFilterServerId, "server_id");
  copyText(tags::kFilterServerSlug, "server_slug");
  copyInt(tags::kFilterServerCategoryId, "server_category_id");
  copyText(tags::kFilterServerCategorySlug, "server_category_slug");
  copyInt(tags::kFilterProtocolId, "protocol_id");
  copyText(tags::kFilterProtocolSlug, "protocol_slug");
  if (!filters.empty()) {
    // A filter set without a mode tag still states a mode, defaulting to "auto".
    if (!filters.contains("selection_mode")) filters["selection_mode"] = "auto";
    return filters;
  }

  filters["selection_mode"] = "auto";
  if (auto slug = tagText(map, tags::kServerSlug)) {
    filters["server_slug"] = *slug;
    return filters;
  }
  if (auto id = tagInt(map, tags::kServerId)) {
    filters["server_id"] = *id;
    return filters;
  }
  if (auto slug = tagText(map, tags::kRegionSlug)) {
    filters["region_slug"] = *slug;
  } else if (auto id = tagInt(map, tags::kRegionId)) {
    filters["region_id"] = *id;
  }
  if (auto category = tagText(map, tags::kPrimaryCategorySlug)) {
    filters["server_category_slug"] = *category;
  }
  return filters;
}

// The preferred protocol as protocol_slug or protocol_id, when the location offers it.
Json preferredProtocolFilter(const VpnProfile& profile,
                             const std::optional<ControlPlaneProtocol>& protocol) {
  Json filter = Json::object();
  // With no preferred protocol (Auto) the filter stays empty, and callers read an empty filter as
  // "no protocol fixed".
  if (!protocol) return filter;
  const QStringList slugs = tags::tagValues(profile.tags(), tags::kAvailableProtocolSlug);
  const QStringList ids = tags::tagValues(profile.tags(), tags::kAvailableProtocolId);
  const QStringList types = tags::tagValues(profile.tags(), tags::kAvailableProtocolType);
  const QString type = protocol->protocolType().toLower();
  // Types are compared ignoring case, while slugs and ids must match exactly.
  const bool offeredByType = std::any_of(types.cbegin(), types.cend(),
                                         [&type](const QString& t) { return t.toLower() == type; });
  const auto& slug = protocol->slug();
  const auto& id = protocol->id();
  const bool hasSlug = slug && !slug->isEmpty();
  // Any one match is enough. Example: preferred slug "wg-fast" is not among the slug tags but the
  // location lists type "wireguard" and the protocol's type is "WireGuard", so it counts as
  // offered and the filter carries protocol_slug "wg-fast".
  const bool offered = (hasSlug && slugs.contains(*slug)) ||
                       (id && ids.contains(QString::number(*id))) || offeredByType;
  if (!offered) return filter;
  // The slug wins over the id; a protocol offered only by type that has neither slug nor id still
  // gives an empty filter.
  if (hasSlug) {
    filter["protocol_slug"] = *slug;
  } else if (id) {
    filter["protocol_id"] = *id;
  }
  return filter;
}

std::optional<QString> preferredClientPublicKey(const std::optional<ControlPlaneProtocol>& protocol,
                                                const Json& keys) {
  if (!protocol || !hasKeys(keys)) return std::nullopt;
  const QString type = protocol->protocolType().toLower();
  // The amneziawg test must come first: protocolFor maps "amneziawg" to VpnProtocol::wireGuard, so
  // the branch below would otherwise hand an AmneziaWG protocol the wireguard key. WireGuard falls
  // back to the amneziawg key; other protocols get no single key.
  if (type == u"amneziawg") return readString(keys, "amneziawg");
  if (type == u"wireguard" || protocol->protocol() == VpnProtocol::wireGuard) {
    if (auto key = readString(keys, "wireguard")) return key;
    return readString(keys, "amneziawg");
  }
  return std::nullopt;
}

std::optional<Json> selectionForFallbackCandidate(const Json& candidate, const Json& keys) {
  const auto serverId = readInt(candidate, "server_id");
  const auto serverSlug = readString(candidate, "server_slug");
  const auto protocolId = readInt(candidate, "protocol_id");
  const auto protocolSlug = readString(candidate, "protocol_slug");
  // A candidate needs a server (id or slug) and a protocol (id or slug); without both it gives
  // nothing and is skipped by the caller.
  if ((!serverId && !serverSlug) || (!protocolId && !protocolSlug)) return std::nullopt;
  Json selection = Json::object();
  selection["selection_mode"] = "manual";
  // Ids win over slugs when both are present, for the server and for the protocol alike.
  if (serverId) {
    selection["server_id"] = *serverId;
  } else {
    selection["server_slug"] = *serverSlug;
  }
  if (protocolId) {
    selection["protocol_id"] = *protocolId;
  } else {
    selection["protocol_slug"] = *protocolSlug;
  }
  const QString type = readString(candidate, "protocol_type").value_or(QString()).toLower();
  std::optional<QString> key;
  // Each type takes only its own key; a missing key leaves client_public_key out rather than
  // falling back to the other type's key.
  if (type == u"wireguard") key = readString(keys, "wireguard");
  if (type == u"amneziawg") key = readString(keys, "amneziawg");
  if (key) selection["client_public_key"] = *key;
  return selection;
}

}  // namespace

// ---- public functions ---------------------------------------------------------------------

std::vector<VpnProfile> profilesFromSummary(const Json& summary) {
  const Json& data = dataMap(summary);
  const JsonObjectRefs regions = asMapListView(field(data, "regions"));
  const JsonObjectRefs servers = asMapListView(field(data, "servers"));
  // Regions take precedence: a summary with any region gives no bare server profiles, and the
  // protocols and the recommendation are read only on this path.
  if (!regions.empty()) {
    return profilesFromRegions(regions, asMapListView(field(data, "protocols")), servers,
                               asMapRef(field(data, "connection_recommendation")));
  }
  return profilesFromServers(servers);
}

std::vector<ControlPlaneProtocol> protocolsFromSummary(const Json& summary) {
  // When "data" is itself an array it is read as the protocol list; otherwise the list is the data
  // object's "protocols".
  const Json& wrapped = field(summary, "data");
  const JsonObjectRefs payloads = wrapped.is_array()
                                      ? asMapListView(wrapped)
                                      : asMapListView(field(dataMap(summary), "protocols"));
  std::vector<ControlPlaneProtocol> out;
  out.reserve(payloads.size());
  for (const Json* payload : payloads) out.push_back(protocolFromPayload(*payload));
  return out;
}

ControlPlaneProtocol protocolFromPayload(const Json& payload) {
  const QString type = protocolTypeOf(payload);
  auto configFormat = readString(payload, "config_format");
  const VpnProtocol protocol = protocolFor(type, configFormat);
  // The name falls back from "name" to "slug" to the label of the mapped protocol.
  QString name = readFirstString(payload, {"name", "slug"}).value_or(label(protocol));
  return ControlPlaneProtocol(protocol, std::move(name), protocolAccessFromPayload(payload),
                              readInt(payload, "id"), readString(payload, "slug"), type,
                              std::move(configFormat), readString(payload, "category"),
                              readString(payload, "description"));
}

std::vector<ControlPlaneDnsProfile> dnsProfilesFromSummary(const Json& summary) {
  const Json& data = dataMap(summary);
  const Json& security = asMapRef(field(data, "security"));
  std::vector<ControlPlaneDnsProfile> out;
  for (const Json* candidate :
       {&field(data, "dns_profiles"), &field(data, "dnsProfiles"),
        &field(data, "dns_profile_options"), &field(security, "dns_profiles"),
        &field(security, "dnsProfiles")}) {
    const JsonObjectRefs payloads = asMapListView(*candidate);
    if (payloads.empty()) continue;
    for (const Json* payload : payloads) out.push_back(dnsProfileFromPayload(*payload));
    // Only the first non-empty list among the five places is read; later places are ignored even
    // when they hold other profiles.
    break;
  }
  return out;
}

ControlPlaneDnsProfile dnsProfileFromPayload(const Json& payload) {
  auto slug = readFirstString(payload, {"slug", "key"});
  // The name falls back through "name", "label", then the slug or key, then "DNS profile".
  QString name = readFirstString(payload, {"name", "label"})
                     .value_or(slug.value_or(QStringLiteral("DNS profile")));
  Json features = Json::object();
  // A "features" object is copied whole; otherwise each of the four flags is copied only when
  // present at the top level, so an absent flag stays absent rather than reading false.
  if (const Json& given = field(payload, "features"); given.is_object()) {
    features = given;
  } else {
    for (const char* key : {"ad_blocker", "tracker_blocker", "malware_shield", "family_filter"}) {
      if (payload.is_object() && payload.contains(key)) features[key] = field(payload, key);
    }
  }
  return ControlPlaneDnsProfile(std::move(name), std::move(slug), std::move(features));
}

Json securityPolicyFromSummary(const Json& summary) {
  const Json& data = dataMap(summary);
  // Even an empty object matches, so an empty "security_policy" hides a filled "security".
  if (const Json* policy = firstObject(data, {"security_policy", "security", "policy"})) {
    return *policy;
  }
  return Json::object();
}

QString accountLabelFromSummary(const Json& summary) {
  const Json& data = dataMap(summary);
  const Json& subscription = asMapRef(field(data, "subscription"));
  const Json& entitlement = asMapRef(field(data, "entitlement"));
  const Json& access = asMapRef(field(data, "access"));

  // Plan objects are tried first, then plain texts, then the identity. Example: data {"plan":
  // "team_yearly"} is skipped here as not an object, then read as text below, giving "Team Yearly
  // plan".
  for (const Json* plan :
       {&field(data, "plan"), &field(data, "current_plan"), &field(data, "subscription_plan"),
        &field(subscription, "plan"), &field(entitlement, "plan"), &field(access, "plan")}) {
    if (auto name = planLabelFromMap(*plan)) return normalizePlanLabel(*name);
  }
  const std::pair<const Json*, const char*> planTexts[] = {
      {&data, "plan"},
      {&data, "current_plan"},
      {&data, "subscription_plan"},
      {&data, "plan_name"},
      {&data, "plan_label"},
      {&data, "subscription_plan_name"},
      {&subscription, "plan_name"},
      {&subscription, "plan_label"},
      {&entitlement, "plan_name"},
      {&entitlement, "plan_label"},
      // Without a plan name, the tier names the plan.
      {&data, "tier"},
      {&data, "access_tier"},
      {&data, "account_tier"},
      {&subscription, "tier"},
      {&entitlement, "tier"},
  };
  for (const auto& [object, key] : planTexts) {
    if (auto name = readString(*object, key)) return normalizePlanLabel(*name);
  }

  // The identity is compared in lower case, so "Guest" and "GUEST" both give "Guest mode"; an
  // unknown identity gives kAccessUnavailable.
  const QString identity = readString(data, "identity").value_or(QString()).toLower();
  if (identity == u"guest") return QStringLiteral("Guest mode");
  if (identity == u"user" || identity == u"account" || identity == u"registered" ||
      identity == u"authenticated") {
    return QStringLiteral("Account active");
  }
  return kAccessUnavailable;
}

ControlPlaneCatalog catalogFromSummary(const Json& summary, bool isStale) {
  const Json& data = dataMap(summary);
  return ControlPlaneCatalog(profilesFromSummary(summary), protocolsFromSummary(summary), data,
                             accountLabelFromSummary(summary), securityPolicyFromSummary(summary),
                             dnsProfilesFromSummary(summary), isStale,
                             asMap(field(data, "connection_recommendation")));
}

Json selectionForProfile(const VpnProfile& profile, const Json& clientPublicKeys,
                         const std::optional<ControlPlaneProtocol>& preferredProtocol) {
  // Built once and read by every step below; the last tag of a key wins.
  const TagMap map = tagMapOf(profile);
  const auto serverSlug = tagText(map, tags::kServerSlug);
  const auto serverId = tagInt(map, tags::kServerId);
  const Json protocolFilter = preferredProtocolFilter(profile, preferredProtocol);
  const auto preferredKey = preferredClientPublicKey(preferredProtocol, clientPublicKeys);

  Json selection = Json::object();
  // A region leaves the server to the backend, so the whole keys object is sent rather than one
  // key.
  if (map.value(QString(tags::kSelection)) == tags::kSelectionAuto) {
    // A region: its filters, narrowed to the preferred protocol; the backend picks the server
    // and so the key.
    selection = connectFiltersForProfile(map);
    for (const auto& [key, value] : protocolFilter.items()) selection[key] = value;
    if (hasKeys(clientPublicKeys)) selection["client_public_keys"] = clientPublicKeys;
    return selection;
  }
  // A profile with neither a region selection tag nor a server slug or id gets a plain auto
  // selection.
  if (!serverSlug && !serverId) {
    selection["selection_mode"] = "auto";
    if (hasKeys(clientPublicKeys)) selection["client_public_keys"] = clientPublicKeys;
    return selection;
  }
  // An exact server: manual only when the protocol is fixed too.
  selection["selection_mode"] = protocolFilter.empty() ? "auto" : "manual";
  if (serverSlug) {
    selection["server_slug"] = *serverSlug;
  } else {
    selection["server_id"] = *serverId;
  }
  for (const auto& [key, value] : protocolFilter.items()) selection[key] = value;
  if (protocolFilter.empty()) {
    if (hasKeys(clientPublicKeys)) selection["client_public_keys"] = clientPublicKeys;
  } else if (preferredKey) {
    selection["client_public_key"] = *preferredKey;
  }
  return selection;
}

std::vector<ConnectionFallbackCandidate> fallbackCandidatesFromProfile(const Json& issueResponse) {
  // An empty keys object stands for no keys held, so no candidate carries client_public_key.
  return fallbackCandidatesFromProfile(issueResponse, Json::object());
}

std::vector<ConnectionFallbackCandidate> fallbackCandidatesFromProfile(
    const Json& issueResponse, const Json& clientPublicKeys) {
  const Json& data = dataMap(issueResponse);
  const Json& selection = asMapRef(field(data, "selection"));
  // An empty list under the selection is the backend's final word.
  const Json& nested = field(selection, "fallback_candidates");
  const JsonObjectRefs candidates =
      asMapListView(nested.is_null() ? field(data, "fallback_candidates") : nested);
  std::vector<ConnectionFallbackCandidate> out;
  for (const Json* candidate : candidates) {
    auto candidateSelection = selectionForFallbackCandidate(*candidate, clientPublicKeys);
    if (!candidateSelection) continue;
    // Numbers count only the kept candidates, so they stay consecutive from 1 even when some are
    // skipped; the raw candidate is kept beside its selection.
    out.emplace_back(static_cast<int>(out.size()) + 1, std::move(*candidateSelection), *candidate);
  }
  return out;
}

}  // namespace control_plane
