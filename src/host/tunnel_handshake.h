// Where a tunnel configuration's server is and what the client proves to it: the simulated
// engine's stand-in for a tunnel's key exchange is one HTTP GET to that endpoint at
// "/handshake?key=<proof>". The proof is the WireGuard public key of the configuration's private
// key, or, for tunnels that authenticate with a shared secret (OpenVPN, VLESS, VMess, Trojan,
// Shadowsocks, Hysteria2), the SHA-256 of that secret in hexadecimal: the secret itself never
// travels in a URL.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace host {

struct HandshakeTarget {
  QString host;
  int port = 0;
  QString key;
};

// The endpoint and proof of a configuration as the engine runs it (a wg-quick or OpenVPN text,
// or a sing-box or Xray document), read by the configuration parser's own rules; nothing when
// the parser refuses it, or it names no endpoint or has nothing to prove.
std::optional<HandshakeTarget> handshakeTarget(const QString& rawConfig);

// "http://host:port/handshake?key=..." (with "/handshake/close" when the tunnel goes down).
QUrl handshakeUrl(const HandshakeTarget& target, bool closing = false);

}  // namespace host
