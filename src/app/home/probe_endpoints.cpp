// Probe hosts from configuration texts. The JSON readers stop at the first value of the wrong
// kind rather than guessing past it.
#include "app/home/probe_endpoints.h"

#include <QRegularExpression>
#include <QStringList>

#include "common/json.h"
#include "common/text.h"
#include "vpn_config_parser/config_lines.h"
#include "vpn_config_parser/wireguard_config_validator.h"
#include "vpn_domain/models/vpn_profile.h"

namespace home {

namespace {

// A wrong-kind value: the search ends with none.
struct WrongKind {};

// A text member in lower case; absent and null count as empty.
QString lowerText(const Json& object, const char* key) {
  // A non-string value throws WrongKind, which ends the whole outbound search in the caller's
  // catch.
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_string()) throw WrongKind{};
  return it->get<QString>().toLower();
}

// Same kind rules as lowerText, but case is kept and absent stays distinct from empty.
std::optional<QString> textMember(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw WrongKind{};
  return it->get<QString>();
}

// An integer, or a value whose text form reads as one.
std::optional<std::int64_t> portValue(const Json& value) {
  // Null counts as absent; integers pass straight through, and every other kind, strings included,
  // is read from its text form by parseIntegerLiteral, so this never throws WrongKind.
  if (value.is_null()) return std::nullopt;
  if (value.is_number_integer()) return value.get<std::int64_t>();
  const QString text =
      value.is_string() ? value.get<QString>() : QString::fromStdString(value.dump());
  return common::parseIntegerLiteral(text);
}

std::optional<std::int64_t> portMember(const Json& object, const char* key) {
  const auto it = object.find(key);
  // Unlike textMember, a null member reaches portValue, which gives none for it.
  if (it == object.end()) return std::nullopt;
  return portValue(*it);
}

std::optional<Json> outbounds(const QString& config) {
  Json document;
  // Any exception from parsing gives no endpoint; so do a document that is not an object and one
  // without an "outbounds" array.
  try {
    document = common::parseJson(config);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!document.is_object()) return std::nullopt;
  const auto it = document.find("outbounds");
  if (it == document.end() || !it->is_array()) return std::nullopt;
  return *it;
}

std::optional<ProbeEndpoint> endpointOf(const std::optional<QString>& host,
                                        const std::optional<std::int64_t>& port) {
  // The port only has to have been read; its value is not range-checked and is not kept in the
  // endpoint.
  if (!host || host->isEmpty() || !port) return std::nullopt;
  return ProbeEndpoint{*host};
}

}  // namespace

QString normalizeProbeHost(const QString& host) {
  QString text = host.trimmed();
  // One pair of brackets is stripped, so " [::1] " becomes "::1".
  if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')) && text.size() >= 2) {
    text = text.mid(1, text.size() - 2);
  }
  // Checked after stripping, so "[-x]" is refused as well.
  if (text.startsWith(QLatin1Char('-'))) return {};
  for (const QChar c : text) {
    if (c.isSpace() || c.category() == QChar::Other_Control) return {};
  }
  return text;
}

std::optional<std::pair<QString, std::int64_t>> parseHostPort(const QString& text) {
  const QString value = text.trimmed();
  if (value.isEmpty()) return std::nullopt;
  // The bracketed form is tried first, so "[::1]:51820" yields "::1" and 51820 instead of
  // splitting inside the address.
  static const QRegularExpression bracketed(QStringLiteral(R"(^\[([^\]]+)\]:(\d+)$)"));
  if (const auto match = bracketed.match(value); match.hasMatch()) {
    const auto port = common::parseIntegerLiteral(match.captured(2));
    if (!port) return std::nullopt;
    return std::pair{match.captured(1), *port};
  }
  // Otherwise the split is at the last colon, so "a:b:443" gives "a:b" and 443; a colon at the
  // very start or end gives none.
  const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
  if (colon <= 0 || colon == value.size() - 1) return std::nullopt;
  const auto port = common::parseIntegerLiteral(value.mid(colon + 1));
  if (!port) return std::nullopt;
  return std::pair{value.left(colon), *port};
}

std::optional<ProbeEndpoint> openVpnProbeEndpoint(const QString& config) {
  // The server the engine dials, read by the parser's own scan.
  const auto remote = vpn_config_parser::firstOpenVpnRemote(config);
  if (!remote) return std::nullopt;
  return ProbeEndpoint{remote->host};
}

std::optional<ProbeEndpoint> wireGuardProbeEndpoint(const QString& config) {
  // The endpoint the engine dials: the first peer's, read by the parser's own scan (sections,
  // comment lines and trailing comments as it reads them).
  const QString endpoint =
      WireGuardConfigValidator::firstEndpoint(WireGuardConfigValidator::parseSections(config));
  // A configuration whose peers give no endpoint yields none before any splitting.
  if (endpoint.isEmpty()) return std::nullopt;
  const auto hostPort = parseHostPort(endpoint);
  if (!hostPort) return std::nullopt;
  // Only the host is kept; the port only had to read as an integer.
  return ProbeEndpoint{hostPort->first};
}

std::optional<ProbeEndpoint> singBoxProbeEndpoint(const QString& config) {
  const auto list = outbounds(config);
  if (!list) return std::nullopt;
  try {
    for (const Json& outbound : *list) {
      // Elements that are not objects are skipped, but a non-string type or server inside an
      // object ends the whole search.
      if (!outbound.is_object()) continue;
      const QString type = lowerText(outbound, "type");
      // A type that is absent, null or one of the local kinds is skipped; it is compared in lower
      // case, so "Direct" is skipped too.
      if (type.isEmpty() || type == QLatin1String("direct") || type == QLatin1String("block") ||
          type == QLatin1String("dns")) {
        continue;
      }
      const auto host = textMember(outbound, "server");
      // server_port decides whenever the key is present, even when null, and port is then not
      // consulted.
      const auto port = outbound.contains("server_port") ? portMember(outbound, "server_port")
                                                         : portMember(outbound, "port");
      // The first outbound with both a host and a port is returned; one lacking either moves the
      // search on.
      if (auto endpoint = endpointOf(host, port)) return endpoint;
    }
  } catch (const WrongKind&) {
  }
  return std::nullopt;
}

std::optional<ProbeEndpoint> xrayProbeEndpoint(const QString& config) {
  const auto list = outbounds(config);
  if (!list) return std::nullopt;
  try {
    for (const Json& outbound : *list) {
      if (!outbound.is_object()) continue;
      // A tag of direct or block skips the outbound whatever its protocol.
      const QString protocol = lowerText(outbound, "protocol");
      const QString tag = lowerText(outbound, "tag");
      if (protocol.isEmpty() || protocol == QLatin1String("freedom") ||
          protocol == QLatin1String("blackhole") || protocol == QLatin1String("dns") ||
          tag == QLatin1String("direct") || tag == QLatin1String("block")) {
        continue;
      }
      const auto settings = outbound.find("settings");
      // An outbound without settings, or whose vnext is not a non-empty array starting with an
      // object, is skipped; the search goes on.
      if (settings == outbound.end() || !settings->is_object()) continue;
      const auto vnext = settings->find("vnext");
      if (vnext == settings->end() || !vnext->is_array() || vnext->empty() ||
          !vnext->front().is_object()) {
        continue;
      }
      const Json& server = vnext->front();
      // Only the first vnext server of each outbound is considered.
      if (auto endpoint = endpointOf(textMember(server, "address"), portMember(server, "port"))) {
        return endpoint;
      }
    }
  } catch (const WrongKind&) {
  }
  return std::nullopt;
}

std::optional<ProbeEndpoint> probeEndpointForProfile(const VpnProfile& profile) {
  // Trimmed first, so a configuration of only white space gives none.
  const QString config = profile.rawConfig().trimmed();
  if (config.isEmpty()) return std::nullopt;
  std::optional<ProbeEndpoint> endpoint;
  // The sing-box reader serves singBox and each of the single-protocol kinds vless through
  // hysteria2.
  switch (profile.protocol()) {
    case VpnProtocol::openVpn:
      endpoint = openVpnProbeEndpoint(config);
      break;
    case VpnProtocol::wireGuard:
      endpoint = wireGuardProbeEndpoint(config);
      break;
    case VpnProtocol::xray:
      endpoint = xrayProbeEndpoint(config);
      break;
    case VpnProtocol::singBox:
    case VpnProtocol::vless:
    case VpnProtocol::vmess:
    case VpnProtocol::trojan:
    case VpnProtocol::shadowsocks:
    case VpnProtocol::hysteria2:
      endpoint = singBoxProbeEndpoint(config);
      break;
  }
  // The endpoint keeps its raw host; normalizing here only decides whether it is kept, and measure
  // normalizes again before running ping.
  if (!endpoint || normalizeProbeHost(endpoint->host).isEmpty()) return std::nullopt;
  return endpoint;
}

}  // namespace home
