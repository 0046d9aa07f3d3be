// The parser's JSON branch: full sing-box and Xray documents are passed on, a single sing-box
// outbound and an issued-outbound envelope become complete documents.
#include <array>

#include "common/errors.h"
#include "common/json.h"
#include "vpn_config_parser/json_values.h"
#include "vpn_config_parser/vpn_config_parser_impl.h"

using vpn_config_parser::member;
using vpn_config_parser::memberInteger;
using vpn_config_parser::memberText;
using vpn_config_parser::textOrJson;

namespace {

// Deeper documents are not taken as configurations: copying and writing a JSON value recurse
// once per level (a few thousand levels overflow the stack), and the indented form grows with
// the square of the depth. Real configurations nest about a dozen levels.
constexpr int kMaxDocumentDepth = 128;

// Counts containers only, in one pass: a value directly inside the deepest of them still counts
// as within the bound.
bool nestsDeeperThan(const QByteArray& text, int limit) {
  // Depth is the number of containers open at the current byte, so "{"a":[1]}" peaks at 2;
  // brackets inside strings are not counted.
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    // Inside a string only an escape or the closing quote matters: a backslash makes the next byte
    // literal, so in "a\"[" the quote does not end the string and the bracket is never counted.
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // The scan stops at the first opener past the limit, so with the bound of 128 the 129th
      // nested "[" returns true without reading the rest.
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// The protocol of a sing-box outbound "type", compared exactly.
std::optional<VpnProtocol> singBoxProtocol(const Json* type) {
  // A type that is absent, null or not a string (a number, say) matches no protocol.
  if (type == nullptr || !type->is_string()) return std::nullopt;
  struct Entry {
    const char* type;
    VpnProtocol protocol;
  };
  static constexpr std::array<Entry, 7> kTypes = {{
      {"vless", VpnProtocol::vless},
      {"vmess", VpnProtocol::vmess},
      {"trojan", VpnProtocol::trojan},
      {"shadowsocks", VpnProtocol::shadowsocks},
      {"hysteria2", VpnProtocol::hysteria2},
      {"wireguard", VpnProtocol::wireGuard},
      {"openvpn", VpnProtocol::openVpn},
  }};
  // The comparison is exact and case-sensitive: "VLESS" or " vless" finds no entry.
  const auto& text = type->get_ref<const std::string&>();
  for (const auto& entry : kTypes) {
    if (text == entry.type) return entry.protocol;
  }
  return std::nullopt;
}

// Xray names its outbounds by "protocol"; these three carry no proxy.
bool isXrayProxyProtocol(const Json& outbound) {
  // The name is trimmed and lower-cased first, so " Freedom " counts as a non-proxy too; an empty
  // name counts as no protocol at all.
  const Json* protocol = member(outbound, "protocol");
  if (protocol == nullptr || protocol->is_null()) return false;
  const QString name = textOrJson(*protocol).trimmed().toLower();
  return !name.isEmpty() && name != u"freedom" && name != u"blackhole" && name != u"dns";
}

// The Xray pass runs over the whole list before the sing-box pass, so a list holding a sing-box
// "vless" type and an Xray "protocol": "vmess" entry is reported as xray. A list with neither,
// such as only direct outbounds, falls back to singBox.
VpnProtocol documentProtocol(const Json& outbounds) {
  for (const Json& outbound : outbounds) {
    if (outbound.is_object() && isXrayProxyProtocol(outbound)) return VpnProtocol::xray;
  }
  for (const Json& outbound : outbounds) {
    if (!outbound.is_object()) continue;
    if (const auto protocol = singBoxProtocol(member(outbound, "type"))) return *protocol;
  }
  return VpnProtocol::singBox;
}

// An object, or the first object of a list; nothing otherwise.
const Json* objectOrFirstObject(const Json* value) {
  // Xray allows vnext and users as either an object or a list: from [1, {"id": "x"}] the object is
  // returned and the number skipped.
  if (value == nullptr) return nullptr;
  if (value->is_object()) return value;
  if (value->is_array()) {
    for (const Json& element : *value) {
      if (element.is_object()) return &element;
    }
  }
  return nullptr;
}

// Builds a JSON array of strings, in the order given.
Json textList(std::initializer_list<const char*> items) {
  Json list = Json::array();
  for (const char* item : items) list.push_back(item);
  return list;
}

}  // namespace

std::optional<VpnConfigParser::SingBoxConfig> VpnConfigParser::normalizeSingBoxConfig(
    const QString& text) {
  // The byte scan runs before the parser, so over-deep text is refused without being parsed.
  const QByteArray utf8 = text.toUtf8();
  if (nestsDeeperThan(utf8, kMaxDocumentDepth)) return std::nullopt;
  Json root;
  try {
    root = common::parseJsonWithDepthLimit(utf8);
  } catch (const Json::exception&) {
    // A syntax error is no error here: the text is simply not a JSON configuration.
    return std::nullopt;
  }
  // A top-level array or scalar is no configuration either, so it falls through the same way as a
  // syntax error.
  if (!root.is_object()) return std::nullopt;

  std::optional<SingBoxConfig> built;
  // The order of the branches sets precedence: a root holding both client_config_outbound and
  // outbounds is read as an envelope, and a root with an "outbound" object is itself the envelope,
  // its format and engine read from the root.
  if (const Json* envelope = member(root, "client_config_outbound");
      envelope != nullptr && envelope->is_object()) {
    built = normalizeClientConfigOutbound(*envelope);
  } else if (const Json* outbound = member(root, "outbound");
             outbound != nullptr && outbound->is_object()) {
    built = normalizeClientConfigOutbound(root);
  } else if (const Json* outbounds = member(root, "outbounds");
             outbounds != nullptr && outbounds->is_array()) {
    // A full document is passed on as the caller's trimmed text, not written again from the parsed
    // value.
    return SingBoxConfig{documentProtocol(*outbounds), text};  // within the bound, checked above
  } else if (const auto protocol = singBoxProtocol(member(root, "type"))) {
    // A bare outbound such as {"type": "trojan", ...} is wrapped with a direct outbound and a
    // route whose final is its tag.
    built = SingBoxConfig{*protocol, documentText(singBoxDocument(root))};
  } else {
    return std::nullopt;
  }
  // The document around the outbound adds levels: one the bound would refuse when it is read
  // again (by the engine too) is no configuration either.
  if (nestsDeeperThan(built->text.toUtf8(), kMaxDocumentDepth)) return std::nullopt;
  return built;
}

VpnConfigParser::SingBoxConfig VpnConfigParser::normalizeClientConfigOutbound(
    const Json& envelope) {
  // Unlike the branches above, a missing or non-object outbound here throws rather than returning
  // nothing, so such a text gets this message and not the general unsupported one.
  const Json* outbound = member(envelope, "outbound");
  if (outbound == nullptr || !outbound->is_object()) {
    throw FormatError(QStringLiteral("client_config_outbound is missing outbound object."));
  }
  const QString format = memberText(envelope, "format").toLower();
  const QString engine = memberText(envelope, "engine").toLower();
  // Xray is checked first: format "singbox_outbound" together with engine "xray" takes the Xray
  // path.
  if (format == u"xray_outbound" || engine == u"xray") return normalizeXrayOutbound(*outbound);

  if (format == u"singbox_outbound_json" || format == u"sing-box_outbound_json" ||
      format == u"singbox_outbound" || engine == u"singbox" || engine == u"sing-box") {
    const Json* type = member(*outbound, "type");
    const auto protocol = singBoxProtocol(type);
    if (!protocol) {
      // The message names the offending type as text, or "null" when the outbound has none.
      throw FormatError(QStringLiteral("Unsupported sing-box outbound type: %1.")
                            .arg(type == nullptr ? QStringLiteral("null") : textOrJson(*type)));
    }
    return {*protocol, documentText(singBoxDocument(*outbound))};
  }
  // Only the format is named, so an envelope with an unknown engine and no format reads
  // "(missing)".
  throw FormatError(QStringLiteral("Unsupported client_config_outbound format: %1.")
                        .arg(format.isEmpty() ? QStringLiteral("(missing)") : format));
}

VpnConfigParser::SingBoxConfig VpnConfigParser::normalizeXrayOutbound(const Json& outbound) {
  const QString protocol = memberText(outbound, "protocol").toLower();
  // Only VLESS is taken; the protocol is lower-cased first, so "VLESS" passes.
  if (protocol != u"vless") {
    throw FormatError(QStringLiteral("Unsupported Xray outbound protocol: %1.").arg(protocol));
  }
  return normalizeXrayVlessOutbound(outbound);
}

VpnConfigParser::SingBoxConfig VpnConfigParser::normalizeXrayVlessOutbound(const Json& outbound) {
  // A missing or non-object settings is replaced by an empty object, so it reaches the
  // settings.vnext error below.
  static const Json kNoSettings = Json::object();
  const Json* settings = member(outbound, "settings");
  if (settings == nullptr || !settings->is_object()) settings = &kNoSettings;
  const Json* vnext = objectOrFirstObject(member(*settings, "vnext"));
  if (vnext == nullptr) {
    throw FormatError(QStringLiteral("Xray VLESS outbound is missing settings.vnext."));
  }
  const QString address = memberText(*vnext, "address").trimmed();
  const auto port = memberInteger(*vnext, "port");
  // A port of 0, a negative one or one that is absent fails the same way as an empty address.
  if (address.isEmpty() || !port || *port <= 0) {
    throw FormatError(QStringLiteral("Xray VLESS outbound is missing vnext address or port."));
  }
  const Json* user = objectOrFirstObject(member(*vnext, "users"));
  if (user == nullptr || memberText(*user, "id").trimmed().isEmpty()) {
    throw FormatError(QStringLiteral("Xray VLESS outbound is missing user id."));
  }
  // These checks only guard; the document carries the caller's outbound as it is, not one rebuilt
  // from the checked values.
  return {VpnProtocol::xray, documentText(xrayDocument(outbound))};
}

Json VpnConfigParser::xrayDocument(const Json& outbound) {
  const QString tag = vpn_config_parser::outboundTag(outbound);
  // The copy keeps every other field of the outbound; only its tag is set.
  Json proxy = outbound;
  proxy["tag"] = tag;  // replaced in place, or appended last

  Json log = Json::object();
  log["loglevel"] = "warning";

  Json dns = Json::object();
  dns["queryStrategy"] = "UseIPv4";
  dns["servers"] = textList({"8.8.8.8", "8.8.4.4"});

  Json tunSettings = Json::object();
  tunSettings["name"] = "marlune-xray0";
  tunSettings["MTU"] = 1500;
  Json sniffing = Json::object();
  sniffing["enabled"] = true;
  sniffing["destOverride"] = textList({"http", "tls", "quic"});
  Json tun = Json::object();
  tun["tag"] = "marlune-tun";
  tun["protocol"] = "tun";
  tun["settings"] = std::move(tunSettings);
  tun["sniffing"] = std::move(sniffing);
  Json inbounds = Json::array();
  inbounds.push_back(std::move(tun));

  Json direct = Json::object();
  direct["tag"] = "direct";
  direct["protocol"] = "freedom";
  Json block = Json::object();
  block["tag"] = "block";
  block["protocol"] = "blackhole";
  Json outbounds = Json::array();
  // The proxy is listed first, ahead of the freedom and blackhole outbounds.
  outbounds.push_back(std::move(proxy));
  outbounds.push_back(std::move(direct));
  outbounds.push_back(std::move(block));

  Json rule = Json::object();
  rule["type"] = "field";
  rule["inboundTag"] = textList({"marlune-tun"});
  // This must equal the tag set on the proxy above, so that traffic from the tun inbound reaches
  // the proxy.
  rule["outboundTag"] = tag;
  Json rules = Json::array();
  rules.push_back(std::move(rule));
  Json routing = Json::object();
  routing["domainStrategy"] = "IPIfNonMatch";
  routing["rules"] = std::move(rules);

  Json document = Json::object();
  document["log"] = std::move(log);
  document["dns"] = std::move(dns);
  document["inbounds"] = std::move(inbounds);
  document["outbounds"] = std::move(outbounds);
  document["routing"] = std::move(routing);
  return document;
}
