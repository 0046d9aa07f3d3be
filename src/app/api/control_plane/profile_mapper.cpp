// Issued profiles: the configuration pipeline, its rewrite steps and the profile built around the
// result.
#include "app/api/control_plane/profile_mapper.h"

#include <QRegularExpression>
#include <algorithm>
#include <exception>

#include "app/api/control_plane/catalog_mapper.h"
#include "app/api/control_plane/json.h"
#include "app/api/control_plane/profile_tags.h"
#include "common/errors.h"
#include "vpn_config_parser/vpn_config_parser_impl.h"

namespace control_plane {

namespace {

// Used when the backend's DNS policy names no server.
const QStringList kDefaultDnsServers = {QStringLiteral("8.8.8.8"), QStringLiteral("8.8.4.4")};

// The tag of the TUN inbound in both the sing-box and the Xray output. isAppOwnedXrayRouteRule
// matches this tag to find the rules this code wrote, so changing it leaves rules already written
// unrecognised.
constexpr char kTunTag[] = "marlune-tun";
constexpr int kTunMtu = 1500;
constexpr int kDnsPort = 53;

// These are the keys of the private-key map and the only values protocolKeyOf returns.
const QString kProtocolKeyWireGuard = QStringLiteral("wireguard");
const QString kProtocolKeyAmneziaWg = QStringLiteral("amneziawg");

// Placeholders the backend leaves for values only this device or node preparation knows.
const QString kClientPlaceholderPrefix = QStringLiteral("{{client.");
// Each placeholder is replaced only when a value is found for it. One left in makes clientConfig
// throw at its "{{" check.
const QString kClientPrivateKeyPlaceholder = QStringLiteral("{{client.private_key}}");
const QString kClientAddressPlaceholder = QStringLiteral("{{client.address}}");
const QString kServerWireGuardKeyPlaceholder = QStringLiteral("{{server.wireguard_public_key}}");
const QString kServerAmneziaWgKeyPlaceholder = QStringLiteral("{{server.amneziawg_public_key}}");

// Only trailing whitespace is removed; leading indentation and inner blank lines stay.
QString trimmedEnd(const QString& text) {
  qsizetype end = text.size();
  while (end > 0 && text.at(end - 1).isSpace()) --end;
  return text.left(end);
}

// The servers each trimmed, blank ones dropped; the default pair when that leaves none.
QStringList effectiveDnsServers(const QStringList& servers) {
  QStringList out;
  for (const QString& server : servers) {
    const QString t = server.trimmed();
    if (!t.isEmpty()) out.push_back(t);
  }
  return out.isEmpty() ? kDefaultDnsServers : out;
}

// The text as a JSON object with a non-empty "outbounds" list, else nothing.
std::optional<Json> documentWithOutbounds(const QString& text) {
  // A parse error of any std::exception kind reads as no document, and callers then return the
  // text unchanged.
  Json document;
  try {
    document = common::parseJson(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!document.is_object()) return std::nullopt;
  const Json& outbounds = field(document, "outbounds");
  if (!outbounds.is_array() || outbounds.empty()) return std::nullopt;
  return document;
}

// Sets a member in place when present, appended otherwise. Only for objects this file built or
// copied.
void setMember(Json& object, const char* key, Json value) { object[key] = std::move(value); }

// The lower-cased, trimmed "protocol" of an Xray outbound when it names a proxy.
bool isXrayProxyOutbound(const Json& outbound) {
  if (!outbound.is_object()) return false;
  // Compared after trimming and lower-casing, so " VLESS " counts as a proxy.
  const QString protocol = scalarText(field(outbound, "protocol")).trimmed().toLower();
  return !protocol.isEmpty() && protocol != u"freedom" && protocol != u"blackhole" &&
         protocol != u"dns";
}

// The "type" of a sing-box outbound when it names a proxy; nothing for direct, block, dns and
// outbounds without a type.
std::optional<QString> singBoxProxyType(const Json& outbound) {
  if (!outbound.is_object()) return std::nullopt;
  const Json& type = field(outbound, "type");
  // The type is compared exactly as written, without trimming or case folding.
  if (type.is_null()) return std::nullopt;
  QString text = scalarText(type);
  if (text == u"direct" || text == u"block" || text == u"dns") return std::nullopt;
  return text;
}

// ---- WireGuard ----

std::optional<QString> protocolKeyOf(const QString& type) {
  // Case-insensitive: "WireGuard" gives "wireguard", and any other type gives nothing.
  const QString lower = type.toLower();
  if (lower == kProtocolKeyWireGuard) return kProtocolKeyWireGuard;
  if (lower == kProtocolKeyAmneziaWg) return kProtocolKeyAmneziaWg;
  return std::nullopt;
}

// The answer's protocol_type wins, then the catalog's first protocol-type tag, then a WireGuard
// catalog protocol. AmneziaWG is chosen only by an explicit type or tag.
std::optional<QString> wireGuardProtocolKeyOfData(const Json& data,
                                                  const VpnProfile& catalogProfile) {
  if (auto type = readString(asMapRef(field(data, "protocol")), "protocol_type")) {
    if (auto key = protocolKeyOf(*type)) return key;
  }
  const QStringList tagged =
      profile_tags::tagValues(catalogProfile.tags(), profile_tags::kProtocolType);
  if (!tagged.isEmpty()) {
    if (auto key = protocolKeyOf(tagged.first())) return key;
  }
  if (catalogProfile.protocol() == VpnProtocol::wireGuard) return kProtocolKeyWireGuard;
  return std::nullopt;
}

// The node-preparation address wins over every address in the answer. After it come
// runtime_credentials' client_address and address, then data's client_address, then
// client.address.
std::optional<QString> clientAddress(const Json& data, const Json& nodePrepare) {
  const Json& credentials = asMapRef(field(data, "runtime_credentials"));
  if (auto v = readString(nodePrepare, "client_address")) return v;
  if (auto v = readString(credentials, "client_address")) return v;
  if (auto v = readString(credentials, "address")) return v;
  if (auto v = readString(data, "client_address")) return v;
  return readString(asMapRef(field(data, "client")), "address");
}

// A DNS setting of an [Interface] section; the key is matched in upper case only.
const QRegularExpression& dnsLinePattern() {
  static const QRegularExpression kPattern(QStringLiteral("^\\s*DNS\\s*="));
  return kPattern;
}

// ---- OpenVPN ----

const QRegularExpression& inlineCredentialsPattern() {
  // A lazy match across line breaks, so it spans one block, from an opening tag to the first
  // closing tag.
  static const QRegularExpression kPattern(
      QStringLiteral("<auth-user-pass>[\\s\\S]*?</auth-user-pass>"),
      QRegularExpression::CaseInsensitiveOption);
  return kPattern;
}

// A bare "auth-user-pass" line. ANYCRLF lets "$" stop before a CR too, so CR LF texts match.
const QRegularExpression& bareCredentialsLinePattern() {
  static const QRegularExpression kPattern(
      QStringLiteral("(*ANYCRLF)^[ \\t]*auth-user-pass[ \\t]*$"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
  return kPattern;
}

const QRegularExpression& openingTagPattern() {
  // Matched against trimmed lines. The captured name, lower-cased by the caller, marks the lines
  // that follow as belonging to an inline block.
  static const QRegularExpression kPattern(QStringLiteral("^<([A-Za-z0-9_-]+)>$"));
  return kPattern;
}

const QRegularExpression& closingTagPattern() {
  static const QRegularExpression kPattern(QStringLiteral("^</[A-Za-z0-9_-]+>$"));
  return kPattern;
}

// Lines split at LF, CR LF or CR; a final line break is followed by one empty line, so an
// appended directive comes after a blank line.
QStringList splitLines(const QString& text) {
  static const QRegularExpression kBreak(QStringLiteral("\\r\\n|\\r|\\n"));
  return text.split(kBreak);
}

QString withoutQuotes(QString text) {
  // Strips at most one leading and one trailing quote, of either kind, and does not require the
  // two to match.
  if (text.startsWith(u'"') || text.startsWith(u'\'')) text.remove(0, 1);
  if (text.endsWith(u'"') || text.endsWith(u'\'')) text.chop(1);
  return text;
}

// Drops auth-nocache and adds "pull-filter ignore auth-nocache" unless present: with
// auth-nocache the client forgets the embedded credentials and every reconnect fails.
QString preserveEmbeddedOpenVpnCredentials(const QString& text) {
  static const QRegularExpression kSpaces(QStringLiteral("\\s+"));
  QStringList kept;
  QString currentBlock;
  bool pullFilterSeen = false;
  // Lines inside inline blocks such as <ca> are kept verbatim, so certificate or key text is never
  // read as a directive.
  for (const QString& line : splitLines(text)) {
    const QString t = line.trimmed();
    if (const auto open = openingTagPattern().match(t); open.hasMatch()) {
      currentBlock = open.captured(1).toLower();
      kept.push_back(line);
      continue;
    }
    if (closingTagPattern().match(t).hasMatch()) {
      kept.push_back(line);
      currentBlock.clear();
      continue;
    }
    if (!currentBlock.isEmpty() || t.isEmpty() || t.startsWith(u'#') || t.startsWith(u';')) {
      kept.push_back(line);
      continue;
    }
    // Directive names are compared lower-cased, and the pull-filter argument is rejoined and
    // unquoted, so pull-filter ignore "auth-nocache" counts as present.
    const QStringList pieces = t.split(kSpaces);
    const QString directive = pieces.first().toLower();
    if (directive == u"auth-nocache") continue;
    if (pieces.size() >= 3 && directive == u"pull-filter" && pieces.at(1).toLower() == u"ignore" &&
        withoutQuotes(pieces.mid(2).join(u' ')).toLower() == u"auth-nocache") {
      pullFilterSeen = true;
    }
    kept.push_back(line);
  }
  if (!pullFilterSeen) kept.push_back(QStringLiteral("pull-filter ignore auth-nocache"));
  // Trailing blank lines collapse into exactly one final line break, and line breaks inside the
  // text become LF whatever the input used.
  return trimmedEnd(kept.join(u'\n')) + u'\n';
}

// ---- sing-box ----

std::optional<QString> firstProxyOutboundTag(const Json& outbounds) {
  // Stops at the first proxy outbound: if that outbound has no tag the result is nothing, even
  // when a later proxy has one.
  for (const Json& outbound : outbounds) {
    if (!singBoxProxyType(outbound)) continue;
    const Json& tag = field(outbound, "tag");
    if (tag.is_null()) return std::nullopt;
    return scalarText(tag);
  }
  return std::nullopt;
}

bool isIpv4Address(const QString& text) {
  const QStringList pieces = text.split(u'.');
  if (pieces.size() != 4) return false;
  for (const QString& piece : pieces) {
    if (piece.isEmpty() || piece.size() > 3) return false;
    if (piece.size() > 1 && piece.startsWith(u'0')) return false;
    for (const QChar c : piece) {
      if (c < u'0' || c > u'9') return false;
    }
    if (piece.toInt() > 255) return false;
  }
  return true;
}

bool isPlainIpv6Address(const QString& text) {
  if (!text.contains(u':')) return false;
  return std::all_of(text.begin(), text.end(), [](QChar c) {
    return c == u':' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') ||
           (c >= u'A' && c <= u'F');
  });
}

// The proxy servers' own addresses, so the tunnel's packets to them do not loop into the TUN.
// Host names are left to the engine, which resolves them outside the tunnel.
QStringList proxyEndpointExclusions(const Json& outbounds) {
  QStringList out;
  for (const Json& outbound : outbounds) {
    if (!singBoxProxyType(outbound)) continue;
    const QString server = scalarText(field(outbound, "server")).trimmed();
    if (server.isEmpty()) continue;
    if (isIpv4Address(server)) {
      out.push_back(server + QStringLiteral("/32"));
    } else if (isPlainIpv6Address(server)) {
      out.push_back(server + QStringLiteral("/128"));
    }
  }
  out.removeDuplicates();
  std::sort(out.begin(), out.end());
  return out;
}

Json singBoxTunInbound(const QStringList& exclusions) {
  // A fixed TUN inbound. route_exclude_address is written only when at least one proxy endpoint is
  // an IP literal.
  Json inbound = Json::object();
  inbound["type"] = "tun";
  inbound["tag"] = kTunTag;
  inbound["address"] = Json::array({"172.19.0.1/30", "fdfe:dcba:9876::1/126"});
  inbound["mtu"] = kTunMtu;
  inbound["dns_mode"] = "hijack";
  inbound["auto_route"] = true;
  inbound["stack"] = "mixed";
  if (!exclusions.isEmpty()) inbound["route_exclude_address"] = common::jsonStringList(exclusions);
  return inbound;
}

Json marluneDnsBlock(const QStringList& dnsServers, const std::optional<QString>& proxyTag) {
  Json servers = Json::array();
  const QStringList effective = effectiveDnsServers(dnsServers);
  // One TCP server per effective address. The first tag has no suffix and later tags end in -2, -3
  // and so on, so "final" always names the first server.
  for (qsizetype i = 0; i < effective.size(); ++i) {
    Json server = Json::object();
    server["type"] = "tcp";
    server["tag"] =
        i == 0 ? QStringLiteral("marlune-dns") : QStringLiteral("marlune-dns-%1").arg(i + 1);
    server["server"] = effective.at(i);
    server["server_port"] = kDnsPort;
    // With a non-empty proxy tag, the DNS servers are reached through that proxy outbound; without
    // one they are reached directly.
    if (proxyTag && !proxyTag->isEmpty()) server["detour"] = *proxyTag;
    servers.push_back(std::move(server));
  }
  Json dns = Json::object();
  dns["servers"] = std::move(servers);
  dns["final"] = "marlune-dns";
  dns["strategy"] = "ipv4_only";
  dns["timeout"] = "5s";
  return dns;
}

bool isSniffRule(const Json& rule) { return field(rule, "action") == "sniff"; }

bool isDnsHijackRule(const Json& rule) {
  return field(rule, "protocol") == "dns" && field(rule, "action") == "hijack-dns";
}

Json marluneRouteRules(const Json& route) {
  // The sniff rule and the DNS hijack rule always come first, and copies of them among the old
  // rules are dropped, so rewriting an already rewritten route gives the same list.
  Json rules = Json::array();
  rules.push_back(Json{{"action", "sniff"}});
  rules.push_back(Json{{"protocol", "dns"}, {"action", "hijack-dns"}});
  const Json& existing = field(route, "rules");
  if (!existing.is_array()) return rules;
  for (const Json& rule : existing) {
    // Rules that are not objects are dropped as well.
    if (!rule.is_object() || isSniffRule(rule) || isDnsHijackRule(rule)) continue;
    rules.push_back(rule);
  }
  return rules;
}

// ---- Xray ----

QString firstXrayProxyOutboundTag(const Json& outbounds) {
  // Returns the first proxy outbound's trimmed tag, or "proxy" when that tag is blank or no
  // outbound is a proxy.
  for (const Json& outbound : outbounds) {
    if (!isXrayProxyOutbound(outbound)) continue;
    const QString tag = scalarText(field(outbound, "tag")).trimmed();
    return tag.isEmpty() ? QStringLiteral("proxy") : tag;
  }
  return QStringLiteral("proxy");
}

// A rule counts as written by this code when it is a field rule from the TUN tag with a non-blank
// outbound. withMarluneXrayRuntime drops such rules before adding its own.
bool isAppOwnedXrayRouteRule(const Json& rule) {
  if (!rule.is_object()) return false;
  const Json& inboundTag = field(rule, "inboundTag");
  if (!inboundTag.is_array()) return false;
  const bool fromTun = std::any_of(inboundTag.begin(), inboundTag.end(),
                                   [](const Json& tag) { return tag == kTunTag; });
  return fromTun && field(rule, "type") == "field" &&
         !scalarText(field(rule, "outboundTag")).trimmed().isEmpty();
}

Json xrayTunInbound(const QStringList& servers, bool tunOwnsSystemRouting) {
  Json settings = Json::object();
  settings["name"] = "marlune-xray0";
  settings["MTU"] = kTunMtu;
  // Gateway, DNS and system routing are set only when the TUN owns the routing table, which
  // issuedVpnProfile chooses for Windows clients only.
  if (tunOwnsSystemRouting) {
    settings["gateway"] = Json::array({"172.19.0.1/30"});
    settings["dns"] = common::jsonStringList(servers);
    settings["autoSystemRoutingTable"] = Json::array({"0.0.0.0/0"});
    settings["autoOutboundsInterface"] = "auto";
  }
  Json sniffing = Json::object();
  sniffing["enabled"] = true;
  sniffing["destOverride"] = Json::array({"http", "tls", "quic"});
  Json inbound = Json::object();
  inbound["tag"] = kTunTag;
  inbound["protocol"] = "tun";
  inbound["settings"] = std::move(settings);
  inbound["sniffing"] = std::move(sniffing);
  return inbound;
}

// ---- The issue answer ----

QStringList dnsPolicyServers(const Json& policy) {
  QStringList out;
  const Json& servers = field(policy, "servers");
  if (servers.is_array()) {
    for (const Json& server : servers) {
      // A null or structured entry is no address; its text would break every configuration.
      if (server.is_null() || server.is_object() || server.is_array()) continue;
      const QString t = scalarText(server).trimmed();
      if (!t.isEmpty()) out.push_back(t);
    }
    return out;
  }
  const auto csv = readString(policy, "servers_csv");
  if (!csv) return out;
  for (const QString& piece : csv->split(u',')) {
    const QString t = piece.trimmed();
    if (!t.isEmpty()) out.push_back(t);
  }
  return out;
}

QString configFormat(const Json& data) {
  // Lower-cased so that the comparisons below ignore case; an absent format reads as empty.
  return readString(data, "client_config_format").value_or(QString()).toLower();
}

QString clientConfig(const Json& data, const Json& privateKeys, const QStringList& dnsServers,
                     const VpnProfile& catalogProfile, const Json& nodePrepare) {
  // A non-null client_config_outbound takes precedence over client_config. It is parsed first, and
  // its text is replaced by the parser's raw configuration before the rewrites run.
  const Json& outbound = field(data, "client_config_outbound");
  const bool envelope = !outbound.is_null();
  const Json& raw = envelope ? outbound : field(data, "client_config");

  QString text;
  // A string is used as it is and an object or array is serialized. Any other type leaves the text
  // empty, which throws below.
  if (raw.is_string()) {
    text = raw.get<QString>();
  } else if (raw.is_object() || raw.is_array()) {
    text = common::jsonText(raw);
  }
  if (text.trimmed().isEmpty()) {
    throw ControlPlaneException(QStringLiteral("Backend returned an empty VPN config."));
  }

  std::optional<VpnProtocol> envelopeProtocol;
  if (envelope) {
    try {
      const ParsedVpnConfig parsed = VpnConfigParser().parse(text);
      envelopeProtocol = parsed.protocol();
      text = parsed.rawConfig();
    } catch (const FormatError& e) {
      throw ControlPlaneException(
          QStringLiteral("Backend returned unsupported client_config_outbound: ") + e.message());
    }
  }

  // Placeholders are filled before the unresolved check below; otherwise every issued template
  // would be rejected.
  const auto protocolKey = wireGuardProtocolKeyOfData(data, catalogProfile);
  text = withWireGuardClientValues(text, privateKeys, protocolKey, data, nodePrepare);
  text = withWireGuardDnsPolicy(text, dnsServers, protocolKey);

  // %7B%7B is "{{" percent-encoded, so placeholders inside URL-encoded text are caught too.
  if (text.contains(u"{{") || text.contains(u"%7B%7B")) {
    throw ControlPlaneException(
        QStringLiteral("Backend returned a VPN config with unresolved placeholders."));
  }

  const QString format = configFormat(data);
  // OpenVPN is chosen by the declared format. Xray is chosen by the parsed envelope, by the
  // document's outbounds or by the declared format. Everything else goes to the sing-box rewrite,
  // which leaves non-JSON text such as a WireGuard INI unchanged.
  if (format == u"openvpn") {
    return withOpenVpnCredentials(text, asMapRef(field(data, "runtime_credentials")));
  }
  if (envelopeProtocol == VpnProtocol::xray || isXrayConfig(text) || format == u"xray" ||
      format == u"xray_outbound") {
    // Here the TUN never owns routing; issuedVpnProfile applies the Xray rewrite again with the
    // platform's choice.
    return withMarluneXrayRuntime(text, dnsServers, false);
  }
  return withMarluneSingBoxInbound(text, dnsServers);
}

// The second parse never fails outward: a configuration only some other engine understands is
// kept as it is and its protocol read from the answer.
std::optional<ParsedVpnConfig> tryParse(const QString& text,
                                        const std::optional<QString>& fallbackName) {
  // Any exception, not only a format error, yields nothing.
  try {
    return VpnConfigParser().parse(text, fallbackName);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

VpnProtocol fallbackProtocol(const Json& protocol, const Json& data, VpnProtocol catalogProtocol) {
  // The declared protocol type wins, then the config format, then the catalog's protocol; both
  // wireguard and amneziawg map to WireGuard.
  const QString type = readString(protocol, "protocol_type").value_or(QString()).toLower();
  const QString format = configFormat(data);
  if (type == u"wireguard" || type == u"amneziawg") return VpnProtocol::wireGuard;
  if (type == u"openvpn") return VpnProtocol::openVpn;
  if (type == u"vless") return VpnProtocol::vless;
  if (type == u"vmess") return VpnProtocol::vmess;
  if (type == u"trojan") return VpnProtocol::trojan;
  if (type == u"shadowsocks") return VpnProtocol::shadowsocks;
  if (type == u"hysteria2") return VpnProtocol::hysteria2;
  if (type == u"xray") return VpnProtocol::xray;
  if (format == u"openvpn") return VpnProtocol::openVpn;
  if (format == u"wireguard") return VpnProtocol::wireGuard;
  if (format == u"xray" || format == u"xray_outbound") return VpnProtocol::xray;
  return catalogProtocol;
}

QString displayName(const Json& server, const Json& protocol) {
  // Example: server "Oslo 1" and protocol "WireGuard" give "Oslo 1 · WireGuard". Without a server
  // name, a fixed default name is used.
  QString name = readString(server, "name").value_or(QStringLiteral("Marlune server"));
  if (auto protocolName = readString(protocol, "name")) {
    name += QStringLiteral(" \u00B7 ") + *protocolName;
  }
  return name;
}

}  // namespace

std::optional<QString> wireGuardProtocolKey(const Json& issueAnswer,
                                            const VpnProfile& catalogProfile) {
  // Makes the same choice clientConfig makes, read through the answer's optional "data" wrapper.
  return wireGuardProtocolKeyOfData(dataMap(issueAnswer), catalogProfile);
}

QString profileId(const Json& issueAnswer) {
  // Empty text when the answer has no profile_id.
  return readString(dataMap(issueAnswer), "profile_id").value_or(QString());
}

QString withWireGuardClientValues(const QString& text, const Json& privateKeys,
                                  const std::optional<QString>& protocolKey, const Json& data,
                                  const Json& nodePrepare) {
  // Without any known placeholder, the text is returned untouched and the key maps are not read.
  if (!text.contains(kClientPlaceholderPrefix) && !text.contains(kServerWireGuardKeyPlaceholder) &&
      !text.contains(kServerAmneziaWgKeyPlaceholder)) {
    return text;
  }
  std::optional<QString> privateKey;
  // The private key is looked up under the protocol key, for example "amneziawg". Without a
  // protocol key the private-key placeholder stays, and clientConfig then rejects the config.
  if (protocolKey) privateKey = readString(privateKeys, protocolKey->toStdString());
  const auto address = clientAddress(data, nodePrepare);
  const auto serverKey = readString(nodePrepare, "server_public_key");

  QString out = text;
  if (privateKey) out.replace(kClientPrivateKeyPlaceholder, *privateKey);
  if (address) out.replace(kClientAddressPlaceholder, *address);
  // Both server-key placeholders take the same key from node preparation.
  if (serverKey) {
    out.replace(kServerWireGuardKeyPlaceholder, *serverKey);
    out.replace(kServerAmneziaWgKeyPlaceholder, *serverKey);
  }
  return out;
}

QString withWireGuardDnsPolicy(const QString& text, const QStringList& dnsServers,
                               const std::optional<QString>& protocolKey) {
  if (!protocolKey || !text.contains(u"[Interface]")) return text;
  const QString dnsLine =
      QStringLiteral("DNS = ") + effectiveDnsServers(dnsServers).join(QStringLiteral(", "));
  // Line breaks are normalized to LF for splitting, and restored as CR LF when the input had any
  // CR LF.
  const bool crlf = text.contains(u"\r\n");
  QString normalized = text;
  normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));

  QStringList out;
  bool inInterface = false;
  bool written = false;
  for (const QString& line : normalized.split(u'\n')) {
    const QString t = line.trimmed();
    if (t.startsWith(u'[') && t.endsWith(u']')) {
      // When an [Interface] section ends without a DNS line, the policy line is inserted just
      // before the next section header.
      if (inInterface && !written) {
        out.push_back(dnsLine);
        written = true;
      }
      inInterface = t.toLower() == u"[interface]";
      out.push_back(line);
      continue;
    }
    // The first DNS line in the section is replaced and later ones are dropped. written stays set,
    // so a later [Interface] section gets no DNS line.
    if (inInterface && dnsLinePattern().match(line).hasMatch()) {
      if (!written) out.push_back(dnsLine);
      written = true;
      continue;
    }
    out.push_back(line);
  }
  // When the [Interface] section is the last one, the line goes at the end.
  if (inInterface && !written) out.push_back(dnsLine);
  return out.join(crlf ? QStringLiteral("\r\n") : QStringLiteral("\n"));
}

QString withOpenVpnCredentials(const QString& text, const Json& runtimeCredentials) {
  // When the credentials are already inline, only the auth-nocache handling is applied.
  if (inlineCredentialsPattern().match(text).hasMatch()) {
    return preserveEmbeddedOpenVpnCredentials(text);
  }
  const auto username = readString(runtimeCredentials, "username");
  const auto password = readString(runtimeCredentials, "password");
  // Without both a username and a password, the text is returned as it is and auth-nocache is left
  // untouched.
  if (!username || !password) return text;

  const QString block = QStringLiteral("<auth-user-pass>\n") + *username + u'\n' + *password +
                        QStringLiteral("\n</auth-user-pass>");
  QString result;
  // The first bare auth-user-pass line is replaced by the inline block; without such a line, the
  // block is appended after the trimmed text.
  if (const auto line = bareCredentialsLinePattern().match(text); line.hasMatch()) {
    QString replaced = text;
    replaced.replace(line.capturedStart(), line.capturedLength(), block);
    result = trimmedEnd(replaced) + u'\n';
  } else {
    result = trimmedEnd(text) + u'\n' + block + u'\n';
  }
  return preserveEmbeddedOpenVpnCredentials(result);
}

bool isXrayConfig(const QString& text) {
  Json document;
  try {
    document = common::parseJson(text);
  } catch (const std::exception&) {
    return false;
  }
  // Any outbound that names a proxy in Xray's "protocol" member counts. Outbounds that give their
  // kind only in "type", as sing-box outbounds do, read as not Xray.
  const Json& outbounds = field(document, "outbounds");
  if (!outbounds.is_array()) return false;
  return std::any_of(outbounds.begin(), outbounds.end(), isXrayProxyOutbound);
}

QString withMarluneSingBoxInbound(const QString& text, const QStringList& dnsServers) {
  try {
    const auto document = documentWithOutbounds(text);
    // Text that is not a JSON object with outbounds, such as a WireGuard or OpenVPN text, is
    // returned unchanged.
    if (!document) return text;
    const Json& outbounds = field(*document, "outbounds");
    const auto proxyTag = firstProxyOutboundTag(outbounds);

    const Json& oldRoute = field(*document, "route");
    // The route keeps its other members. The interface-binding members are removed and interface
    // auto-detection is switched on instead.
    Json route = oldRoute.is_object() ? oldRoute : Json::object();
    route.erase("default_interface");
    route.erase("default_mark");
    setMember(route, "auto_detect_interface", true);
    setMember(route, "rules", marluneRouteRules(oldRoute));
    // An existing final outbound is kept; otherwise, traffic that matches no rule goes to the
    // first proxy.
    if (!route.contains("final") && proxyTag && !proxyTag->isEmpty()) {
      setMember(route, "final", *proxyTag);
    }

    Json result = *document;
    // Any inbounds in the backend config are replaced by the single TUN inbound, and its dns block
    // by this code's block.
    result.erase("inbounds");
    setMember(result, "dns", marluneDnsBlock(dnsServers, proxyTag));
    setMember(result, "inbounds",
              Json::array({singBoxTunInbound(proxyEndpointExclusions(outbounds))}));
    setMember(result, "route", std::move(route));
    return common::jsonPrettyText(result);
  } catch (const std::exception&) {
    return text;
  }
}

QString withMarluneXrayRuntime(const QString& text, const QStringList& dnsServers,
                               bool tunOwnsSystemRouting) {
  try {
    const auto document = documentWithOutbounds(text);
    if (!document) return text;
    const QString proxyTag = firstXrayProxyOutboundTag(field(*document, "outbounds"));
    // Used both for the dns servers and for the TUN inbound's dns, with the default pair included
    // when the policy names none.
    const QStringList servers = effectiveDnsServers(dnsServers);

    Json dns = Json::object();
    dns["queryStrategy"] = "UseIPv4";
    dns["servers"] = common::jsonStringList(servers);

    const Json& oldRouting = field(*document, "routing");
    Json routing = oldRouting.is_object() ? oldRouting : Json::object();
    // A domainStrategy from the backend is kept; IPIfNonMatch only fills in a missing or null one.
    if (field(routing, "domainStrategy").is_null()) {
      setMember(routing, "domainStrategy", "IPIfNonMatch");
    }
    Json rules = Json::array();
    Json tunRule = Json::object();
    tunRule["type"] = "field";
    tunRule["inboundTag"] = Json::array({kTunTag});
    tunRule["outboundTag"] = proxyTag;
    rules.push_back(std::move(tunRule));
    // The TUN-to-proxy rule comes first, and old rules of the same shape are dropped, so repeated
    // rewrites do not stack them.
    if (const Json& oldRules = field(routing, "rules"); oldRules.is_array()) {
      for (const Json& rule : oldRules) {
        if (!isAppOwnedXrayRouteRule(rule)) rules.push_back(rule);
      }
    }
    setMember(routing, "rules", std::move(rules));

    Json result = *document;
    // dns and inbounds are replaced wholesale; other top-level members, such as outbounds, stay as
    // the backend sent them.
    setMember(result, "dns", std::move(dns));
    setMember(result, "inbounds", Json::array({xrayTunInbound(servers, tunOwnsSystemRouting)}));
    setMember(result, "routing", std::move(routing));
    return common::jsonPrettyText(result);
  } catch (const std::exception&) {
    return text;
  }
}

VpnProfile issuedVpnProfile(const Json& privateKeys, const Json& nodePrepare,
                            const Json& issueAnswer, const VpnProfile& catalogProfile,
                            const QString& clientPlatform) {
  const Json& data = dataMap(issueAnswer);
  // The answer's profile_id, else the catalog profile's id; the tags below carry the same id.
  const QString id = readString(data, "profile_id").value_or(catalogProfile.id());
  const Json& server = asMapRef(field(data, "server"));
  const Json& protocol = asMapRef(field(data, "protocol"));
  const Json& policy = asMapRef(field(data, "dns_policy"));
  const Json& region = asMapRef(field(server, "region"));

  const QStringList dnsServers = dnsPolicyServers(policy);
  // Throws ControlPlaneException on an empty config or unresolved placeholders, and nothing below
  // runs then.
  const QString config = clientConfig(data, privateKeys, dnsServers, catalogProfile, nodePrepare);
  const auto parsed = tryParse(config, readString(server, "name"));
  const QString body = parsed ? parsed->rawConfig() : config;
  // Case-insensitive: "Windows" and "windows" both let the Xray TUN own system routing.
  const bool tunOwnsSystemRouting = clientPlatform.toLower() == u"windows";
  // The runtime rewrite runs a second time on the parsed body. Xray gets this platform's routing
  // choice; anything else goes to the sing-box rewrite, which leaves non-JSON text unchanged.
  const QString finalConfig = parsed && parsed->protocol() == VpnProtocol::xray
                                  ? withMarluneXrayRuntime(body, dnsServers, tunOwnsSystemRouting)
                                  : withMarluneSingBoxInbound(body, dnsServers);

  const auto countryCode = readString(region, "country_code");
  // The city falls back from city_name to the region's name, then the server's name, then the
  // catalog city.
  QString city =
      readString(region, "city_name")
          .value_or(readString(region, "name")
                        .value_or(readString(server, "name").value_or(catalogProfile.city())));

  // The catalog tags come first, followed by the backend-issued marker, the profile id, and the
  // DNS policy's slug and mode when present.
  QStringList tags = catalogProfile.tags();
  tags.push_back(QString(profile_tags::kBackendIssued));
  tags.push_back(profile_tags::tag(profile_tags::kProfileId, id));
  const auto slug = readString(policy, "profile_slug");
  const auto mode = readString(policy, "mode");
  if (slug) tags.push_back(profile_tags::tag(profile_tags::kDnsPolicySlug, *slug));
  if (mode) tags.push_back(profile_tags::tag(profile_tags::kDnsPolicyMode, *mode));

  // Country and flag both come from the region's country code, upper-cased. Without one, the
  // catalog's country and flag emoji are used, also upper-cased.
  return VpnProfile(
      id, displayName(server, protocol),
      parsed ? parsed->protocol() : fallbackProtocol(protocol, data, catalogProfile.protocol()),
      countryCode.value_or(catalogProfile.country()).toUpper(), std::move(city),
      countryCode.value_or(catalogProfile.flagEmoji()).toUpper(), finalConfig, std::move(tags),
      catalogProfile.isPremium(), dnsServers, readString(policy, "name"), mode);
}

IssuedProfile issuedProfile(const MarluneApiIdentity& identity, const Json& issueAnswer,
                            const VpnProfile& catalogProfile, const Json& privateKeys,
                            const Json& nodePrepare, const QString& clientPlatform,
                            const std::optional<Json>& fallbackPublicKeys) {
  VpnProfile profile =
      issuedVpnProfile(privateKeys, nodePrepare, issueAnswer, catalogProfile, clientPlatform);
  std::vector<ConnectionFallbackCandidate> candidates;
  // Fallback candidates are built only when fallback public keys were given; otherwise the list is
  // empty.
  if (fallbackPublicKeys)
    candidates = fallbackCandidatesFromProfile(issueAnswer, *fallbackPublicKeys);
  // The answer is stored as its data payload.
  return IssuedProfile(identity, profileId(issueAnswer), std::move(profile), dataMap(issueAnswer),
                       nodePrepare, std::move(candidates));
}

}  // namespace control_plane
