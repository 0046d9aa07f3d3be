// Protocol options of a location and the matching of the stored preference.
#include "app/home/protocol_options.h"

#include <QByteArray>
#include <QSet>
#include <QStringDecoder>

#include "app/api/control_plane/catalog_mapper.h"
#include "app/api/control_plane/json.h"
#include "app/home/home_profile_helpers.h"
#include "common/errors.h"
#include "common/json.h"

// Stores the values as given; the key is unique within a list only because
// protocolPreferenceOptionsFromProtocols drops repeated keys.
ProtocolPreferenceOption::ProtocolPreferenceOption(QString key, VpnProtocol protocol, QString label,
                                                   ControlPlaneProtocol backendProtocol)
    : key_(std::move(key)),
      protocol_(protocol),
      label_(std::move(label)),
      backendProtocol_(std::move(backendProtocol)) {}

namespace {

// Option tags are base64url without padding when this client's mapper wrote them; other writers
// use the standard alphabet or keep the padding, so both are read.
std::optional<QByteArray> decodeBase64Either(const QString& value) {
  // toLatin1 turns characters outside Latin-1 into '?', so the round-trip comparison rejects such
  // input instead of decoding a changed string.
  QByteArray text = value.toLatin1();
  if (QString::fromLatin1(text) != value) return std::nullopt;
  // Mapping the standard alphabet onto the URL-safe one lets a single decode below read both.
  text.replace('+', '-').replace('/', '_');
  while (text.endsWith('=')) text.chop(1);
  // Once padding is stripped, a length of 4n+1 leaves one character carrying only 6 bits, which no
  // base64 encoder produces.
  if (text.size() % 4 == 1) return std::nullopt;
  while (text.size() % 4 != 0) text.append('=');
  auto decoded = QByteArray::fromBase64Encoding(
      text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return *decoded;
}

ProtocolPreferenceOptions optionsFromCatalog(const std::vector<ControlPlaneProtocol>& catalog,
                                             const home::ProfileTagView& view) {
  const QStringList& idList = view.availableProtocolIds();
  const QStringList& slugList = view.availableProtocolSlugs();
  // Ids and slugs must match exactly; only types are compared case-insensitively, both sides
  // lowered.
  const QSet<QString> ids(idList.begin(), idList.end());
  const QSet<QString> slugs(slugList.begin(), slugList.end());
  QSet<QString> types;
  for (const QString& type : view.availableProtocolTypes()) {
    types.insert(type.toLower());
  }
  std::vector<ControlPlaneProtocol> kept;
  for (const ControlPlaneProtocol& protocol : catalog) {
    // The numeric id is compared as its decimal text, so id 3 matches the tag value "3".
    const bool byId = protocol.id() && ids.contains(QString::number(*protocol.id()));
    const bool bySlug = protocol.slug() && slugs.contains(*protocol.slug());
    const bool byType = types.contains(protocol.protocolType().toLower());
    // Catalog order is kept, not tag order, and a protocol matching by more than one tag is still
    // kept once.
    if (byId || bySlug || byType) kept.push_back(protocol);
  }
  return home::protocolPreferenceOptionsFromProtocols(kept);
}

}  // namespace

ProtocolPreferenceOptions protocolPreferenceOptionsForProfile(
    const std::vector<ControlPlaneProtocol>& catalogProtocols, const VpnProfile& profile) {
  const home::ProfileTagView view(profile);
  std::vector<ControlPlaneProtocol> decoded;
  // Tags that fail to decode are skipped silently.
  for (const QString& value : view.availableProtocolOptions()) {
    if (auto protocol = home::protocolFromAvailableOptionTag(value)) {
      decoded.push_back(std::move(*protocol));
    }
  }
  // The catalog is used only when no tag decodes, so one good tag among many bad ones suppresses
  // the catalog fallback.
  if (decoded.empty()) return optionsFromCatalog(catalogProtocols, view);
  return home::protocolPreferenceOptionsFromProtocols(decoded);
}

ProtocolPreferenceOptions protocolPreferenceOptionsForProfile(
    const std::vector<ControlPlaneProtocol>& catalogProtocols,
    const std::optional<VpnProfile>& profile) {
  if (!profile) return {};
  return protocolPreferenceOptionsForProfile(catalogProtocols, *profile);
}

namespace home {

QString backendProtocolPreferenceKey(const ControlPlaneProtocol& protocol) {
  // An id wins even when a slug is also set, and an empty slug falls through to the type key.
  if (protocol.id()) return QStringLiteral("backend:") + QString::number(*protocol.id());
  if (protocol.slug() && !protocol.slug()->isEmpty()) {
    return QStringLiteral("backend-slug:") + *protocol.slug();
  }
  // Two protocols without id or slug that share type and name get the same key, so they collapse
  // into one option.
  return QStringLiteral("backend-type:") + protocol.protocolType() + u':' + protocol.name();
}

std::optional<ControlPlaneProtocol> protocolFromAvailableOptionTag(const QString& value) {
  const auto bytes = decodeBase64Either(value);
  if (!bytes) return std::nullopt;
  // A stateless decoder reports invalid UTF-8 through hasError() instead of letting replacement
  // characters through.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8(*bytes);
  if (utf8.hasError()) return std::nullopt;
  Json json;
  try {
    json = common::parseJson(text);
  } catch (const FormatError&) {
    return std::nullopt;
  }
  if (!json.is_object()) return std::nullopt;
  return control_plane::protocolFromPayload(json);
}

ProtocolPreferenceOptions protocolPreferenceOptionsFromProtocols(
    const std::vector<ControlPlaneProtocol>& protocols) {
  ProtocolPreferenceOptions options;
  QSet<QString> seen;
  for (const ControlPlaneProtocol& protocol : protocols) {
    QString key = backendProtocolPreferenceKey(protocol);
    // The first protocol with a key wins; later ones with that key are dropped along with their
    // access records.
    if (seen.contains(key)) continue;
    seen.insert(key);
    options.emplace_back(std::move(key), protocol.protocol(), protocol.name(), protocol);
  }
  return options;
}

std::optional<ProtocolPreferenceOption> selectedProtocolOption(
    const ProtocolPreferenceOptions& options, const std::optional<QString>& preferenceKey,
    const std::optional<VpnProtocol>& preferenceProtocol) {
  // A key match beats a protocol match even when an option with the stored protocol comes earlier;
  // a stored key absent from the list falls through to the protocol.
  if (preferenceKey) {
    for (const auto& option : options) {
      if (option.key() == *preferenceKey) return option;
    }
  }
  if (preferenceProtocol) {
    for (const auto& option : options) {
      if (option.protocol() == *preferenceProtocol) return option;
    }
  }
  return std::nullopt;
}

QString issuedProtocolLabel(const IssuedProfile& issued) {
  const Json& protocol = control_plane::field(control_plane::dataMap(issued.data()), "protocol");
  if (auto name = control_plane::readString(protocol, "name")) return *name;
  if (auto slug = control_plane::readString(protocol, "slug")) return *slug;
  // Neither name nor slug could be read from the issued data, so the issued profile's own protocol
  // is used.
  return label(issued.profile().protocol());
}

std::optional<QString> regionSlugForProfile(const VpnProfile& profile) {
  const ProfileTagView view(profile);
  // The region slug tag is preferred; the filter's region slug is only the fallback.
  if (view.regionSlug()) return view.regionSlug();
  return view.filterRegionSlug();
}

}  // namespace home
