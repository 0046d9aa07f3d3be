// wg-quick recognition and validation: sections, their settings and the required keys.
#include "vpn_config_parser/wireguard_config_validator.h"

#include <optional>

#include "common/errors.h"
#include "vpn_config_parser/config_lines.h"

namespace {

// Pairs the key that the lookup uses with the name that the error message shows for it.
struct RequiredKey {
  const char16_t* key;    // lower-cased, as the scan stores it
  const char16_t* label;  // as the message names it
};

// The checks run in this order, so when both keys are absent the error names PrivateKey.
constexpr RequiredKey kInterfaceKeys[] = {
    {u"privatekey", u"PrivateKey"},
    {u"address", u"Address"},
};

// Each peer is checked against these in order; the label is used as it stands, giving for example
// "missing Peer PublicKey in [Peer] 1."
constexpr RequiredKey kPeerKeys[] = {
    {u"publickey", u"Peer PublicKey"},
    {u"endpoint", u"Endpoint"},
    {u"allowedips", u"AllowedIPs"},
};

// The lower-cased name of a section header line ("[Peer]" -> "peer"), or nothing.
std::optional<QString> sectionName(QStringView line) {
  // The size test rejects a bare "[", which both starts and ends with the bracket. "[]" passes and
  // yields an empty name, which matches no known section.
  if (!line.startsWith(u'[') || !line.endsWith(u']') || line.size() < 2) return std::nullopt;
  return line.sliced(1, line.size() - 2).trimmed().toString().toLower();
}

bool isMissing(const QHash<QString, QString>& settings, const char16_t* key) {
  // QHash::value gives an empty string for an absent key, so "Endpoint =" with nothing after it
  // counts as missing, just like no Endpoint line at all.
  return settings.value(QString::fromUtf16(key)).isEmpty();
}

}  // namespace

// Only the presence of each header counts; their order, how often they appear and what follows
// them are ignored, so "[Peer]" before "[Interface]" still qualifies.
bool WireGuardConfigValidator::isWireGuardConfig(const QString& text) const {
  // Only the headers decide, so this skips building the settings maps.
  bool hasInterface = false;
  bool hasPeer = false;
  vpn_config_parser::forEachConfigLine(text, [&](QStringView line) {
    if (const auto name = sectionName(line)) {
      if (*name == u"interface") hasInterface = true;
      if (*name == u"peer") hasPeer = true;
    }
  });
  return hasInterface && hasPeer;
}

// Checks run from section presence to interface keys to each peer's keys, and the first failure
// throws; passing all of them returns the empty result.
WireGuardConfigValidation WireGuardConfigValidator::validate(const QString& text) const {
  const WireGuardSections sections = parseSections(text);
  if (!sections.hasInterface) {
    throw FormatError(QStringLiteral("WireGuard config is missing an [Interface] section."));
  }
  // parseSections adds a map for every [Peer] header, so a settingless [Peer] passes here and
  // fails at its first required key instead.
  if (sections.peers.isEmpty()) {
    throw FormatError(QStringLiteral("WireGuard config is missing a [Peer] section."));
  }
  for (const auto& required : kInterfaceKeys) {
    if (isMissing(sections.interface, required.key)) {
      throw FormatError(QStringLiteral("WireGuard config is missing %1 in [Interface].")
                            .arg(QString::fromUtf16(required.label)));
    }
  }
  // Peers are numbered from 1 in the message, so a third peer without AllowedIPs reports "missing
  // AllowedIPs in [Peer] 3."
  for (qsizetype i = 0; i < sections.peers.size(); ++i) {
    for (const auto& required : kPeerKeys) {
      if (isMissing(sections.peers[i], required.key)) {
        throw FormatError(QStringLiteral("WireGuard config is missing %1 in [Peer] %2.")
                              .arg(QString::fromUtf16(required.label))
                              .arg(i + 1));
      }
    }
  }
  return {};
}

// Repeated [Interface] headers feed one shared map, while each [Peer] header opens a fresh map. A
// key that repeats within a map keeps its last value.
WireGuardConfigValidator::WireGuardSections WireGuardConfigValidator::parseSections(
    const QString& text) {
  WireGuardSections sections;
  // The map that settings go to: none before the first header and in unknown sections, whose
  // settings are ignored.
  enum class Current { none, interface, peer };
  Current current = Current::none;
  vpn_config_parser::forEachConfigLine(text, [&](QStringView line) {
    if (const auto name = sectionName(line)) {
      if (*name == u"interface") {
        sections.hasInterface = true;
        current = Current::interface;
      } else if (*name == u"peer") {
        sections.peers.append(Settings());
        current = Current::peer;
      } else {
        current = Current::none;
      }
      return;
    }
    // eq is -1 when the line has no '=' and 0 when the line starts with one; both lines are
    // skipped, as are settings outside [Interface] and [Peer].
    const qsizetype eq = line.indexOf(u'=');
    if (eq <= 0 || current == Current::none) return;
    // Keys are lower-cased so "PrivateKey" and "privatekey" both match the required-key tables.
    const QString key = line.first(eq).trimmed().toString().toLower();
    if (key.isEmpty()) return;
    // Only the first '=' splits the line, so a base64 value keeps its padding: "PublicKey = abc="
    // stores "abc=".
    QStringView value = line.sliced(eq + 1);
    // A '#' anywhere in the value ends it: "Endpoint = host:51820 # main" stores "host:51820".
    if (const qsizetype hash = value.indexOf(u'#'); hash >= 0) value = value.first(hash);
    // last() always has a map here, because current becomes peer only right after a peer map is
    // appended.
    Settings& settings = current == Current::interface ? sections.interface : sections.peers.last();
    settings.insert(key, value.trimmed().toString());
  });
  return sections;
}

// Peers without an endpoint, or with an empty one, are skipped; with no peers at all the result is
// an empty string.
QString WireGuardConfigValidator::firstEndpoint(const WireGuardSections& sections) {
  for (const auto& peer : sections.peers) {
    QString endpoint = peer.value(QStringLiteral("endpoint"));
    if (!endpoint.isEmpty()) return endpoint;
  }
  return {};
}
