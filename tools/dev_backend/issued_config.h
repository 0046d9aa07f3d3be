// Tunnel configurations as the service issues them: WireGuard and AmneziaWG texts with the
// client's placeholders, OpenVPN with runtime credentials, VLESS and Hysteria2 share links. Every
// endpoint is the dev backend itself, which answers the nodes' handshake.
#pragma once

#include <string>

#include "catalog.h"

namespace dev_backend {

struct IssuedConfig {
  Json clientConfig;        // text
  std::string format;       // client_config_format
  Json runtimeCredentials;  // object, possibly empty
  // The proxy credential the client's engine proves at the handshake (its SHA-256 is sent);
  // empty for WireGuard kinds, which prove the client's public key instead.
  std::string proxyCredential;
};

IssuedConfig issuedConfig(const Protocol& protocol, const Server& server, const std::string& host,
                          int port, const std::string& profileId, SeededRandom& random);

// Lower-case hexadecimal SHA-256 of the text.
std::string sha256Hex(const std::string& text);

}  // namespace dev_backend
