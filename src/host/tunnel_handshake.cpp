// Reads a configuration's endpoint and handshake proof.
#include "host/tunnel_handshake.h"

#include <QCryptographicHash>
#include <QStringList>
#include <QUrlQuery>

#include "common/errors.h"
#include "common/json.h"
#include "host/wire_guard_keys.h"
#include "vpn_config_parser/config_lines.h"
#include "vpn_config_parser/vpn_config_parser_impl.h"
#include "vpn_config_parser/wireguard_config_validator.h"

namespace host {

namespace {

// Hashes the UTF-8 bytes of the secret and returns the digest as 64 lowercase hex characters, so
// the proof has a fixed length whatever the secret's length.
QString sha256Hex(const QString& secret) {
  return QString::fromLatin1(
      QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// "host:port" or "[v6]:port"; nothing without a usable port.
std::optional<std::pair<QString, int>> splitEndpoint(const QString& text) {
  // The last colon is the split point, so "[fd00::1]:51820" yields host "fd00::1" and port 51820
  // once the brackets are stripped; a colon at index 0 means an empty host, so it is refused at
  // once.
  const qsizetype colon = text.lastIndexOf(u':');
  if (colon <= 0) return std::nullopt;
  QString host = text.left(colon).trimmed();
  if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
  bool ok = false;
  // The port must be all digits after trimming and fall within 1..65535, so "host:0", "host:70000"
  // and "host:abc" all give nothing.
  const int port = text.mid(colon + 1).trimmed().toInt(&ok);
  if (!ok || port <= 0 || port > 65535 || host.isEmpty()) return std::nullopt;
  return std::make_pair(host, port);
}

std::optional<HandshakeTarget> wireGuardTarget(const QString& text) {
  const auto sections = WireGuardConfigValidator::parseSections(text);
  const auto hostPort = splitEndpoint(WireGuardConfigValidator::firstEndpoint(sections));
  if (!hostPort) return std::nullopt;
  // With AbortOnBase64DecodingErrors a malformed key decodes to an empty array, which the length
  // check below then rejects.
  const QByteArray secret =
      QByteArray::fromBase64(sections.interface.value(QStringLiteral("privatekey")).toLatin1(),
                             QByteArray::AbortOnBase64DecodingErrors);
  // Only a 32-byte key goes on, because x25519PublicKey throws for any other length.
  if (secret.size() != 32) return std::nullopt;
  const QString publicKey = QString::fromLatin1(x25519PublicKey(secret).toBase64());
  return HandshakeTarget{hostPort->first, hostPort->second, publicKey};
}

std::optional<HandshakeTarget> openVpnTarget(const QString& text) {
  QString block;
  QStringList credentials;  // the inline block's lines: the user name, then the password
  // The first callback remembers the lowercased name of the block being read, so the second
  // collects only the lines that sit inside an auth-user-pass block.
  vpn_config_parser::forEachOpenVpnLine(
      text, [&](QStringView name) { block = name.toString().toLower(); },
      [&](QStringView line) {
        if (block == u"auth-user-pass") credentials.append(line.toString());
      },
      [](QStringView, QStringView) {});
  const auto remote = vpn_config_parser::firstOpenVpnRemote(text);
  // Both a remote and at least two credential lines are needed; the proof hashes the second line,
  // the password, and any further lines are ignored.
  if (!remote || credentials.size() < 2) return std::nullopt;
  return HandshakeTarget{remote->host, remote->port, sha256Hex(credentials[1])};
}

// Gives an empty string when the value is not an object, the key is missing, or the member is not
// a string, so callers only test for emptiness.
QString textOf(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<QString>() : QString();
}

// Accepts an integer or a numeric string ("443" gives 443); anything else, or an unparsable
// string, gives 0, which callers treat as no port.
int portOf(const Json& object, const char* key) {
  if (!object.is_object()) return 0;
  const auto it = object.find(key);
  if (it == object.end()) return 0;
  if (it->is_number_integer()) return it->get<int>();
  if (it->is_string()) return it->get<QString>().toInt();
  return 0;
}

// The first entry of a list member that is an object, or null.
const Json* firstObject(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array() || it->empty() || !it->front().is_object()) {
    return nullptr;
  }
  return &it->front();
}

std::optional<HandshakeTarget> documentTarget(const Json& document) {
  const auto outbounds = document.find("outbounds");
  if (outbounds == document.end() || !outbounds->is_array()) return std::nullopt;
  // Outbounds are tried in order and the first one that yields a complete target wins.
  for (const Json& outbound : *outbounds) {
    // sing-box: the server and its credential on the outbound itself.
    const QString server = textOf(outbound, "server");
    const int serverPort = portOf(outbound, "server_port");
    // An outbound with a server but no uuid or password is not refused here; it falls through to
    // the settings checks below.
    if (!server.isEmpty() && serverPort > 0) {
      QString secret = textOf(outbound, "uuid");
      if (secret.isEmpty()) secret = textOf(outbound, "password");
      if (!secret.isEmpty()) return HandshakeTarget{server, serverPort, sha256Hex(secret)};
    }
    // Xray: "vnext" (VLESS, VMess) or "servers" (Trojan, Shadowsocks) in the settings.
    const Json settings =
        outbound.is_object() ? outbound.value("settings", Json::object()) : Json();
    // A vnext entry needs an address, a positive port and a user id; the id is what gets hashed.
    if (const Json* next = firstObject(settings, "vnext")) {
      const Json* user = firstObject(*next, "users");
      const QString id = user ? textOf(*user, "id") : QString();
      if (!textOf(*next, "address").isEmpty() && portOf(*next, "port") > 0 && !id.isEmpty()) {
        return HandshakeTarget{textOf(*next, "address"), portOf(*next, "port"), sha256Hex(id)};
      }
    }
    if (const Json* entry = firstObject(settings, "servers")) {
      const QString password = textOf(*entry, "password");
      if (!textOf(*entry, "address").isEmpty() && portOf(*entry, "port") > 0 &&
          !password.isEmpty()) {
        return HandshakeTarget{textOf(*entry, "address"), portOf(*entry, "port"),
                               sha256Hex(password)};
      }
    }
  }
  // Reached also for an empty outbounds array.
  return std::nullopt;
}

}  // namespace

std::optional<HandshakeTarget> handshakeTarget(const QString& rawConfig) {
  // Read as the parser reads it: its recognition picks the reader, and the texts it passes on
  // are read by its own scans. What it refuses, the engine does not run.
  std::optional<ParsedVpnConfig> parsed;
  try {
    // Only Error is caught around parsing; a refused configuration yields no target.
    parsed = VpnConfigParser().parse(rawConfig);
  } catch (const Error&) {
    return std::nullopt;
  }
  switch (parsed->protocol()) {
    case VpnProtocol::wireGuard:
      try {
        return wireGuardTarget(parsed->rawConfig());
      } catch (const std::exception&) {
        return std::nullopt;  // a private key x25519 cannot take
      }
    case VpnProtocol::openVpn:
      return openVpnTarget(parsed->rawConfig());
    default:
      try {
        // Every other protocol's text is read as a JSON document, and a document that is not an
        // object yields nothing.
        const Json document = common::parseJson(parsed->rawConfig());
        return document.is_object() ? documentTarget(document) : std::nullopt;
      } catch (const std::exception&) {
        return std::nullopt;
      }
  }
}

QUrl handshakeUrl(const HandshakeTarget& target, bool closing) {
  QUrl url;
  url.setScheme(QStringLiteral("http"));
  url.setHost(target.host);
  // The port is always set, so even port 80 appears in the URL.
  url.setPort(target.port);
  url.setPath(closing ? QStringLiteral("/handshake/close") : QStringLiteral("/handshake"));
  // Base64 keys hold "+", "/" and "=": each is escaped so the node reads the key back exactly.
  url.setQuery(QStringLiteral("key=") + QString::fromLatin1(QUrl::toPercentEncoding(target.key)),
               QUrl::StrictMode);
  return url;
}

}  // namespace host
