// The parser's entry point, its recognition order and the five share links, each turned into a
// sing-box document. The JSON branch is vpn_config_parser_json.cpp.
#include "vpn_config_parser/vpn_config_parser_impl.h"

#include <QStringDecoder>
#include <QUrl>
#include <algorithm>

#include "common/errors.h"
#include "common/json.h"
#include "common/text.h"
#include "vpn_config_parser/json_values.h"
#include "vpn_config_parser/openvpn_config_validator.h"
#include "vpn_config_parser/wireguard_config_validator.h"

using vpn_config_parser::member;
using vpn_config_parser::memberInteger;

namespace {

// The port of a link that names none (or port 0).
constexpr std::int64_t kDefaultLinkPort = 443;
// The port of a Shadowsocks host part whose port is missing or unreadable.
constexpr std::int64_t kDefaultShadowsocksPort = 8388;
// The longest scheme looked at, "hysteria2://".
constexpr qsizetype kLongestSchemeLength = 12;

const char kUnsupported[] = "Unsupported or unrecognized VPN config";
const char kWireGuardJson[] =
    "Native WireGuard imports must use wg-quick [Interface]/[Peer] configs. Sing-box WireGuard "
    "JSON outbounds are not supported.";

QString fromUtf8Strict(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) throw FormatError(QStringLiteral("Invalid UTF-8 data."));
  return text;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent escapes decoded, then the bytes read as UTF-8; a stray "%" or bad UTF-8 fails. In form
// style a "+" is a space (and "%2B" a plus).
QString percentDecode(QStringView text, bool plusIsSpace) {
  if (!text.contains(u'%') && !(plusIsSpace && text.contains(u'+'))) return text.toString();
  const QByteArray in = text.toUtf8();
  QByteArray out;
  out.reserve(in.size());
  for (qsizetype i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '%') {
      const int high = i + 2 < in.size() ? hexDigit(in[i + 1]) : -1;
      const int low = high >= 0 ? hexDigit(in[i + 2]) : -1;
      if (low < 0) throw FormatError(QStringLiteral("Invalid percent escape."));
      out.append(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.append(plusIsSpace && c == '+' ? ' ' : c);
    }
  }
  return fromUtf8Strict(out);
}

// The text before the first "#": a link's name is never used, and names often hold spaces and
// emoji that a strict URI parser refuses.
QString withoutFragment(const QString& link) {
  const qsizetype hash = link.indexOf(u'#');
  return hash < 0 ? link : link.first(hash);
}

// Qt's reason for refusing a URI. Its error text goes on to quote the whole link and its user
// info, which hold the credential, so that part is cut.
QString uriError(const QUrl& url) {
  QString reason = url.errorString();
  const qsizetype source = reason.indexOf(u"; source was");
  if (source >= 0) reason.truncate(source);
  return reason;
}

// Form-style query: "+" is a space, a parameter without "=" has the empty value, one without a
// name is dropped, and the last of a repeated name counts.
QHash<QString, QString> parseQuery(const QString& query) {
  QHash<QString, QString> params;
  for (const QStringView piece : QStringView(query).split(u'&')) {
    const qsizetype eq = piece.indexOf(u'=');
    const QStringView name = eq < 0 ? piece : piece.first(eq);
    if (name.isEmpty()) continue;
    params.insert(percentDecode(name, true),
                  eq < 0 ? QString() : percentDecode(piece.sliced(eq + 1), true));
  }
  return params;
}

// What the URI-shaped links (VLESS, Trojan, Hysteria2) share.
struct UriLink {
  QString credential;
  QString host;
  std::int64_t port;
  QHash<QString, QString> params;
};

// The host of a link QUrl accepted, as written in it: QUrl reads old IPv4 shorthands ("127.1",
// "0x7f.0.0.1", "2130706433") as addresses and writes them as dotted quads, where to a URI they
// are registered names, and it leaves an IPv6 zone's "%25" escaped. Host names in lower case,
// international ones in their ASCII form (as QUrl gives them); IPv6 literals without brackets,
// their zone decoded.
QString writtenHost(const QString& link, const QUrl& url) {
  // The authority runs from "//" to the path, the query or the end; the host follows the user
  // info's "@" (the credential holds none unescaped) and ends at the port's ":".
  QStringView authority = QStringView(link).sliced(link.indexOf(u"://") + 3);
  for (qsizetype i = 0; i < authority.size(); ++i) {
    if (authority[i] == u'/' || authority[i] == u'?' || authority[i] == u'#') {
      authority.truncate(i);
      break;
    }
  }
  authority = authority.sliced(authority.lastIndexOf(u'@') + 1);
  if (authority.startsWith(u'[')) {
    const QStringView literal = authority.sliced(1, authority.indexOf(u']') - 1);
    const qsizetype zone = literal.indexOf(u"%25");
    if (zone < 0) return literal.toString().toLower();
    return literal.first(zone).toString().toLower() + u'%' +
           percentDecode(literal.sliced(zone + 3), false);
  }
  const qsizetype colon = authority.indexOf(u':');
  const QStringView name = colon < 0 ? authority : authority.first(colon);
  const bool ascii =
      std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; });
  if (ascii) return name.toString().toLower();
  // The name's ASCII form, taken as a name too: full-width "１２７.１" maps to "127.1", which
  // the URL's own host would again give as a dotted quad.
  const QString ace = QString::fromLatin1(QUrl::toAce(name.toString()));
  return ace.isEmpty() ? url.host(QUrl::EncodeUnicode) : ace;
}

UriLink parseUriLink(const QString& link, const char* missingCredential, const char* missingHost) {
  const QUrl url(withoutFragment(link), QUrl::StrictMode);
  if (!url.isValid()) throw FormatError(uriError(url));
  UriLink out;
  out.credential = percentDecode(url.userInfo(QUrl::FullyEncoded), false);
  if (out.credential.isEmpty()) throw FormatError(QString::fromUtf8(missingCredential));
  out.host = writtenHost(link, url);
  if (out.host.isEmpty()) throw FormatError(QString::fromUtf8(missingHost));
  const int port = url.port();
  out.port = port > 0 ? port : kDefaultLinkPort;
  out.params = parseQuery(url.query(QUrl::FullyEncoded));
  return out;
}

QString param(const QHash<QString, QString>& params, const char* name) {
  return params.value(QString::fromLatin1(name));
}

bool hasParam(const QHash<QString, QString>& params, const char* name) {
  return params.contains(QString::fromLatin1(name));
}

// The first parameter that is present, even when it is empty.
QString firstPresent(const QHash<QString, QString>& params, const char* name,
                     const char* fallback) {
  return hasParam(params, name) ? param(params, name) : param(params, fallback);
}

Json proxyOutbound(const char* type, const QString& server, std::int64_t port) {
  Json outbound = Json::object();
  outbound["type"] = type;
  outbound["tag"] = "proxy";
  outbound["server"] = server;
  outbound["server_port"] = port;
  return outbound;
}

// A VMess payload field that must be text when present; absent and null read as empty.
QString vmessText(const Json& payload, const char* key) {
  const Json* value = member(payload, key);
  if (value == nullptr || value->is_null()) return {};
  if (!value->is_string()) {
    throw TypeError(
        QStringLiteral("VMess link field \"%1\" is not a text.").arg(QLatin1StringView(key)));
  }
  return value->get<QString>();
}

// Whether the text form of a value is "1", without writing out nested values.
bool isTextFormOne(const Json* value) {
  if (value == nullptr) return false;
  if (value->is_string()) return value->get_ref<const std::string&>() == "1";
  if (value->is_number_unsigned()) return value->get<std::uint64_t>() == 1;
  if (value->is_number_integer()) return value->get<std::int64_t>() == 1;
  return false;  // reals read "1.0", everything else is no "1" either
}

// The payload's JSON. The parser's error quotes the text it last read, which may be part of the
// UUID, so that quote is cut.
Json parseVmessPayload(const QByteArray& payload) {
  try {
    return common::parseJson(payload);
  } catch (const FormatError& e) {
    QString message = e.message();
    const qsizetype quote = message.indexOf(u"; last read:");
    if (quote >= 0) message.truncate(quote);
    throw FormatError(message);
  }
}

}  // namespace

ParsedVpnConfig VpnConfigParser::parse(const QString& text,
                                       const std::optional<QString>& /*fallbackName*/) const {
  const QString t = text.trimmed();
  const QString scheme = t.first(std::min(t.size(), kLongestSchemeLength)).toLower();
  if (scheme.startsWith(u"vless://")) return parseVless(t);
  if (scheme.startsWith(u"vmess://")) return parseVmess(t);
  if (scheme.startsWith(u"trojan://")) return parseTrojan(t);
  if (scheme.startsWith(u"ss://")) return parseShadowsocks(t);
  if (scheme.startsWith(u"hy2://") || scheme.startsWith(u"hysteria2://")) return parseHysteria2(t);

  // wg-quick and OpenVPN texts are only checked; the engine gets them exactly as given.
  const WireGuardConfigValidator wireGuard;
  if (wireGuard.isWireGuardConfig(t)) {
    wireGuard.validate(t);
    return {VpnProtocol::wireGuard, text};
  }
  const OpenVpnConfigValidator openVpn;
  if (openVpn.isOpenVpnConfig(t)) {
    openVpn.validate(t);
    return {VpnProtocol::openVpn, text};
  }

  const auto json = normalizeSingBoxConfig(t);
  if (!json) throw FormatError(QString::fromUtf8(kUnsupported));
  if (json->protocol == VpnProtocol::wireGuard)
    throw FormatError(QString::fromUtf8(kWireGuardJson));
  return {json->protocol, json->text};
}

ParsedVpnConfig VpnConfigParser::parseVless(const QString& link) {
  const UriLink uri =
      parseUriLink(link, "VLESS link is missing a UUID.", "VLESS link is missing a server host.");
  Json outbound = proxyOutbound("vless", uri.host, uri.port);
  outbound["uuid"] = uri.credential;
  const QString flow = param(uri.params, "flow");
  if (!flow.isEmpty()) outbound["flow"] = flow;
  const QString security = param(uri.params, "security").toLower();
  const bool reality = security == u"reality";
  if (auto tls = tlsFromParams(uri.params, security == u"tls" || reality, uri.host, reality)) {
    outbound["tls"] = std::move(*tls);
  }
  if (auto transport = transportFromParams(param(uri.params, "type"), uri.params)) {
    outbound["transport"] = std::move(*transport);
  }
  return {VpnProtocol::vless, documentText(singBoxDocument(std::move(outbound)))};
}

ParsedVpnConfig VpnConfigParser::parseVmess(const QString& link) {
  const QString payload = withoutFragment(link.sliced(link.indexOf(u"://") + 3));
  const QByteArray json = decodeBase64(payload);
  fromUtf8Strict(json);  // only to refuse bytes that are no UTF-8
  const Json vmess = parseVmessPayload(json);
  if (!vmess.is_object())
    throw FormatError(QStringLiteral("VMess link payload is not valid JSON."));

  const QString server = vmessText(vmess, "add");
  const QString uuid = vmessText(vmess, "id");
  if (server.isEmpty()) throw FormatError(QStringLiteral("VMess link is missing a server host."));
  if (uuid.isEmpty()) throw FormatError(QStringLiteral("VMess link is missing a UUID."));

  const std::int64_t port = memberInteger(vmess, "port").value_or(kDefaultLinkPort);
  QString security = vmessText(vmess, "scy");
  const QString securityField = vmessText(vmess, "security");
  if (security.isEmpty()) security = securityField;
  if (security.isEmpty()) security = QStringLiteral("auto");
  const std::int64_t alterId = memberInteger(vmess, "aid").value_or(0);
  const bool tlsEnabled = vmessText(vmess, "tls").toLower() == u"tls";
  const QString sni = vmessText(vmess, "sni");
  const bool insecure = isTextFormOne(member(vmess, "allowInsecure"));
  Params transportParams;
  for (const char* key : {"path", "host", "serviceName"}) {
    const QString value = vmessText(vmess, key);
    if (!value.isEmpty()) transportParams.insert(QString::fromLatin1(key), value);
  }
  const QString network = vmessText(vmess, "net");

  Json outbound = proxyOutbound("vmess", server, port);
  outbound["uuid"] = uuid;
  outbound["security"] = security;
  outbound["alter_id"] = alterId;
  if (tlsEnabled) outbound["tls"] = tlsFromValues(sni.isEmpty() ? server : sni, insecure, {});
  if (auto transport = transportFromParams(network, transportParams)) {
    outbound["transport"] = std::move(*transport);
  }
  return {VpnProtocol::vmess, documentText(singBoxDocument(std::move(outbound)))};
}

ParsedVpnConfig VpnConfigParser::parseTrojan(const QString& link) {
  const UriLink uri = parseUriLink(link, "Trojan link is missing a password.",
                                   "Trojan link is missing a server host.");
  Json outbound = proxyOutbound("trojan", uri.host, uri.port);
  outbound["password"] = uri.credential;
  // Trojan runs over TLS unless the link says otherwise.
  const QString security = hasParam(uri.params, "security")
                               ? param(uri.params, "security").toLower()
                               : QStringLiteral("tls");
  if (auto tls = tlsFromParams(uri.params, security != u"none", uri.host, false)) {
    outbound["tls"] = std::move(*tls);
  }
  if (auto transport = transportFromParams(param(uri.params, "type"), uri.params)) {
    outbound["transport"] = std::move(*transport);
  }
  return {VpnProtocol::trojan, documentText(singBoxDocument(std::move(outbound)))};
}

ParsedVpnConfig VpnConfigParser::parseHysteria2(const QString& link) {
  const UriLink uri = parseUriLink(link, "Hysteria2 link is missing a password.",
                                   "Hysteria2 link is missing a server host.");
  Json outbound = proxyOutbound("hysteria2", uri.host, uri.port);
  outbound["password"] = uri.credential;
  outbound["tls"] = *tlsFromParams(uri.params, true, uri.host, false);
  return {VpnProtocol::hysteria2, documentText(singBoxDocument(std::move(outbound)))};
}

ParsedVpnConfig VpnConfigParser::parseShadowsocks(const QString& link) {
  // The label after "#" and the plugin query are not carried.
  QString body = withoutFragment(link.sliced(5));
  if (const qsizetype query = body.indexOf(u'?'); query >= 0) body.truncate(query);

  QString credentials;
  QString hostPart;
  if (const qsizetype at = body.indexOf(u'@'); at >= 0) {
    const QString userInfo = body.first(at);
    credentials = userInfo.contains(u':') ? percentDecode(userInfo, false)
                                          : fromUtf8Strict(decodeBase64(userInfo));
    hostPart = body.sliced(at + 1);
  } else {
    const QString decoded = fromUtf8Strict(decodeBase64(body));
    const qsizetype decodedAt = decoded.indexOf(u'@');
    if (decodedAt < 0) {
      throw FormatError(QStringLiteral("Shadowsocks link is missing server details."));
    }
    credentials = decoded.first(decodedAt);
    hostPart = decoded.sliced(decodedAt + 1);
  }
  // The host part ends at the path of the "host:port/?plugin=..." and "host:port/#name" forms.
  if (const qsizetype slash = hostPart.indexOf(u'/'); slash >= 0) hostPart.truncate(slash);

  const QStringList pieces = credentials.split(u':');
  if (pieces.size() < 2) {
    throw FormatError(QStringLiteral("Shadowsocks link has invalid credentials."));
  }
  const QString method = pieces.first();
  const QString password = pieces.sliced(1).join(u':');  // a password may hold colons
  const HostPort host = splitHostPort(hostPart);
  if (host.server.isEmpty()) {
    throw FormatError(QStringLiteral("Shadowsocks link is missing a server host."));
  }
  if (method.isEmpty() || password.isEmpty()) {
    throw FormatError(QStringLiteral("Shadowsocks credentials are incomplete."));
  }

  Json outbound = proxyOutbound("shadowsocks", host.server, host.port);
  outbound["method"] = method;
  outbound["password"] = password;
  return {VpnProtocol::shadowsocks, documentText(singBoxDocument(std::move(outbound)))};
}

VpnConfigParser::HostPort VpnConfigParser::splitHostPort(const QString& hostPart) {
  const QString h = percentDecode(hostPart, false);
  const auto portOf = [](QStringView text) {
    return common::parseIntegerLiteral(text).value_or(kDefaultShadowsocksPort);
  };
  if (h.startsWith(u'[')) {
    const qsizetype close = h.indexOf(u']');
    if (close <= 0) throw FormatError(QStringLiteral("Server host is malformed."));
    // The character right after "]" is taken to be the ":".
    const bool hasPort = h.size() - close - 1 >= 2;
    return {h.sliced(1, close - 1),
            hasPort ? portOf(QStringView(h).sliced(close + 2)) : kDefaultShadowsocksPort};
  }
  const qsizetype colon = h.lastIndexOf(u':');
  if (colon > 0) return {h.first(colon), portOf(QStringView(h).sliced(colon + 1))};
  return {h, kDefaultShadowsocksPort};
}

QByteArray VpnConfigParser::decodeBase64(const QString& text) {
  // Url-safe and unpadded forms are read as the standard form.
  QString standard = text.trimmed();
  standard.replace(u'-', u'+').replace(u'_', u'/');
  if (const qsizetype rest = standard.size() % 4; rest != 0) {
    standard.append(QString(4 - rest, u'='));
  }
  // Characters beyond Latin-1 become "?", which the decoder refuses like any other stray one.
  const auto result =
      QByteArray::fromBase64Encoding(standard.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  switch (result.decodingStatus) {
    case QByteArray::Base64DecodingStatus::Ok:
      return result.decoded;
    case QByteArray::Base64DecodingStatus::IllegalInputLength:
      throw FormatError(QStringLiteral("Invalid Base64 data: illegal length."));
    case QByteArray::Base64DecodingStatus::IllegalCharacter:
      throw FormatError(QStringLiteral("Invalid Base64 data: illegal character."));
    case QByteArray::Base64DecodingStatus::IllegalPadding:
      throw FormatError(QStringLiteral("Invalid Base64 data: illegal padding."));
  }
  throw FormatError(QStringLiteral("Invalid Base64 data."));
}

std::optional<Json> VpnConfigParser::tlsFromParams(const Params& params, bool enabled,
                                                   const QString& host, bool reality) {
  if (!enabled) return std::nullopt;
  // A present "sni" counts even when empty.
  const QString serverName = hasParam(params, "sni")    ? param(params, "sni")
                             : hasParam(params, "peer") ? param(params, "peer")
                                                        : host;
  const bool insecure = param(params, "allowInsecure") == u"1" || param(params, "insecure") == u"1";
  Json tls = tlsFromValues(serverName, insecure, param(params, "fp"));
  if (reality) {
    Json block = Json::object();
    block["enabled"] = true;
    const QString publicKey = firstPresent(params, "pbk", "publicKey");
    if (!publicKey.isEmpty()) block["public_key"] = publicKey;
    const QString shortId = firstPresent(params, "sid", "shortId");
    if (!shortId.isEmpty()) block["short_id"] = shortId;
    tls["reality"] = std::move(block);
  }
  return tls;
}

Json VpnConfigParser::tlsFromValues(const QString& serverName, bool insecure,
                                    const QString& fingerprint) {
  Json tls = Json::object();
  tls["enabled"] = true;
  if (!serverName.isEmpty()) tls["server_name"] = serverName;
  if (insecure) tls["insecure"] = true;
  if (!fingerprint.isEmpty()) {
    Json utls = Json::object();
    utls["enabled"] = true;
    utls["fingerprint"] = fingerprint;
    tls["utls"] = std::move(utls);
  }
  return tls;
}

std::optional<Json> VpnConfigParser::transportFromParams(const QString& type,
                                                         const Params& params) {
  const QString kind = type.toLower();
  const QString path = param(params, "path");
  const QString host = param(params, "host");
  Json transport = Json::object();
  if (kind == u"ws" || kind == u"websocket") {
    transport["type"] = "ws";
    if (!path.isEmpty()) transport["path"] = path;
    Json headers = Json::object();
    if (!host.isEmpty()) headers["Host"] = host;
    transport["headers"] = std::move(headers);
  } else if (kind == u"grpc") {
    transport["type"] = "grpc";
    const QString serviceName = firstPresent(params, "serviceName", "service_name");
    if (!serviceName.isEmpty()) transport["service_name"] = serviceName;
  } else if (kind == u"http" || kind == u"h2") {
    transport["type"] = "http";
    if (!path.isEmpty()) transport["path"] = path;
    if (!host.isEmpty()) transport["host"] = common::jsonStringList(host.split(u','));
  } else {
    return std::nullopt;  // tcp and anything unknown need no transport block
  }
  return transport;
}

Json VpnConfigParser::singBoxDocument(Json outbound) {
  const QString tag = vpn_config_parser::outboundTag(outbound);
  outbound["tag"] = tag;  // replaced in place, or appended last

  Json direct = Json::object();
  direct["type"] = "direct";
  direct["tag"] = "direct";
  Json outbounds = Json::array();
  outbounds.push_back(std::move(outbound));
  outbounds.push_back(std::move(direct));

  Json route = Json::object();
  route["auto_detect_interface"] = true;
  route["final"] = tag;

  Json document = Json::object();
  document["outbounds"] = std::move(outbounds);
  document["route"] = std::move(route);
  return document;
}

QString VpnConfigParser::documentText(const Json& document) {
  return common::jsonPrettyText(document);
}
